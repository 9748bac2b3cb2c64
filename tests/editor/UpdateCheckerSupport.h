/*
 * Shared pieces for update-checker tests. Meta-type declarations let std::optional<qint64> and
 * UpdateDecision serve as data-table columns and travel in QVariants. RecordingDelegate logs every
 * delegate callback under a short name. For newVersion and noUpdate it also keeps the checker's
 * found version, and for newVersion the fetched bytes, so a test can check both which callbacks
 * came and what the checker reported.
 */
#pragma once

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include "HTTPRequests.h"
#include "LocalHttpServer.h"
#include "UpdateTestSupport.h"
#include "UserDefaults.h"
#include "VeskDocumentUpdateChecker.h"

using namespace vesk;

using vesk::test::kOtherUUID;
using vesk::test::kUUID;
using vesk::test::LocalHttpServer;
using vesk::test::veskDocument;

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(vesk::UpdateDecision)

// Records which delegate operation was sent; implements all of them.
class RecordingDelegate : public QObject, public VeskDocumentUpdateCheckerDelegate
{
public:
    // Callback names in the order they arrived; comparing the whole list shows that no extra
    // callback was sent.
    QStringList calls;
    QByteArray data;
    std::optional<qint64> found;

    // Keeps the data passed in and reads the found version from the checker at the moment of the
    // call.
    void newVersionAvilableForUpdateChecker(VeskDocumentUpdateChecker* c,
                                            const QByteArray& d) override
    {
        calls.append(QStringLiteral("newVersion"));
        data = d;
        found = c->foundVersion();
    }
    void noUpdateAvailableForUpdateChecker(VeskDocumentUpdateChecker* c) override
    {
        calls.append(QStringLiteral("noUpdate"));
        found = c->foundVersion();
    }
    void mismatchedUUIDForUpdateChecker(VeskDocumentUpdateChecker*) override
    {
        calls.append(QStringLiteral("mismatchedUUID"));
    }
    void updateCheckFailedForUpdateChecker(VeskDocumentUpdateChecker*) override
    {
        calls.append(QStringLiteral("failed"));
    }
    void noRemoteURLDefinedForUpdateCheker(VeskDocumentUpdateChecker*) override
    {
        calls.append(QStringLiteral("noRemoteURL"));
    }
    void loadedVeskDocumentWasInvalidForUpdateChecker(VeskDocumentUpdateChecker*) override
    {
        calls.append(QStringLiteral("invalid"));
    }
};
