// A Vesk editor that types into an untitled document and is then killed, or one that starts
// after such a death and says what it recovered. The crash test runs it as two processes.
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "QsciWidgets.h"

#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "DocumentRecovery.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

using namespace vesk;

namespace {

// Writes one compact JSON line and flushes at once, so the parent process still reads it when this
// one is killed right after.
void print(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Empty when the banner label is missing or its container is hidden, so a hidden banner reads the
// same as no banner.
QString bannerText(VeskDocument* document)
{
    auto* label = document->window()->findChild<QLabel*>(QStringLiteral("lblDocumentBanner"));
    return label && !label->parentWidget()->isHidden() ? label->text() : QString();
}

// What a user would see of the document: box name, bootstrap script, title, edited state and
// banner.
QJsonObject shown(VeskDocument* document)
{
    return {{QStringLiteral("box"), document->vcVesk()->txtBoxName()->text()},
            {QStringLiteral("script"), document->vcBoot()->getCode()},
            {QStringLiteral("title"), document->displayName()},
            {QStringLiteral("edited"), document->isDocumentEdited()},
            {QStringLiteral("banner"), bannerText(document)}};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    DocumentController documents;
    // A 100 ms autosave delay makes the typed text reach the recovery file quickly.
    documents.setAutosaveDelay(100);

    if (mode == QLatin1String("crash")) {
        VeskDocument* document = documents.newDocument();
        QLineEdit* box = document->vcVesk()->txtBoxName();
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("crash/box"));
        document->showBootstrap();
        QsciScintilla* script = document->vcBoot()->aceView();
        script->setFocus();
        QTest::keyClicks(script, QStringLiteral("echo typed before the crash"));
        // The recovery copy is named after the document's recovery id inside the recovery folder.
        const QString file =
            DocumentRecovery::folder() + u'/' + document->recoveryId() + QStringLiteral(".vesk");
        // Dies only once the autosave has put both edits on disk, as a crash after it would.
        const bool stored = QTest::qWaitFor(
            [&] {
                // Polled for up to 10 s; an unreadable file counts as not stored yet, and both
                // typed texts must be present.
                QFile recovery(file);
                if (!recovery.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray data = recovery.readAll();
                return data.contains("crash/box") && data.contains("echo typed before the crash");
            },
            10000);
        print(shown(document));
        // SIGKILL cannot be caught, so no shutdown code runs, just as in a real crash. Exit code 1
        // means the edits never reached disk.
        if (stored)
            std::raise(SIGKILL);
        return 1;
    }
    if (mode == QLatin1String("restore")) {
        const int restored = documents.restoreRecoveredDocuments();
        // Reports the first restored document's state, or only the count when nothing was
        // restored.
        QJsonObject result = restored > 0 ? shown(documents.documents().first()) : QJsonObject();
        result.insert(QStringLiteral("restored"), restored);
        print(result);
        return 0;
    }
    // Exit code 2 marks a missing or unknown mode.
    return 2;
}
