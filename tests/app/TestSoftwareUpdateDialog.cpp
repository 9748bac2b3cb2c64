/*
 * Tests the update dialog that SoftwareUpdatePresenter shows for a SoftwareUpdater, serving the
 * update feed from a local HTTP server. init builds fresh UserDefaults, a server and an updater
 * that points at /update.json and reports version 1.9.3. It also installs a RecordingWorkspace as
 * the shared Workspace, so opening a download page is recorded rather than performed. A check the
 * user asked for shows the dialog at once and changes its title when the result arrives. A
 * background check shows a dialog only for a newer version. Three tests save screenshots of the
 * exposed dialog.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Fakes.h"
#include "LocalHttpServer.h"
#include "SoftwareUpdateDialog.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;
using test::LocalHttpServer;

namespace {

QByteArray feed(const char* version, const char* page)
{
    return QByteArray("{\"version\": \"") + version + "\", \"url\": \"" + page + "\"}";
}

} // namespace

class TestSoftwareUpdateDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<SoftwareUpdater> m_updater;
    // Not owned: Workspace::setShared takes the object, and this pointer is kept only to read the
    // recorded calls.
    RecordingWorkspace* m_workspace = nullptr;

    // Reads the dialog's lblTitle label. The label must exist, because the result of findChild is
    // dereferenced unchecked; message() below does the same for lblMessage.
    QString title(SoftwareUpdateDialog* dialog)
    {
        return dialog->findChild<QLabel*>(QStringLiteral("lblTitle"))->text();
    }
    QString message(SoftwareUpdateDialog* dialog)
    {
        return dialog->findChild<QLabel*>(QStringLiteral("lblMessage"))->text();
    }

private Q_SLOTS:
    void init()
    {
        // The same file is reopened in each init and cleared, so no stored setting carries over
        // from an earlier test.
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("u.ini")));
        m_defaults->clear();
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        m_updater = std::make_unique<SoftwareUpdater>(*m_defaults);
        // Points the updater at this test's server, using the URL the listening server reports.
        m_updater->setFeedUrl(m_server->url(QStringLiteral("/update.json")));
        // Sets a fixed current version, so every feed below is compared against 1.9.3.
        m_updater->setCurrentVersion(QStringLiteral("1.9.3"));
        auto workspace = std::make_unique<RecordingWorkspace>();
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
    }
    // The RecordingWorkspace goes with the shared workspace here, so m_workspace must not be read
    // until the next init replaces it.
    void cleanup()
    {
        Workspace::setShared(nullptr);
        m_updater.reset();
        m_server.reset();
    }

    void upToDate()
    {
        m_server->setResponse(QStringLiteral("/update.json"),
                              LocalHttpServer::Response::json(feed("1.9.3", "https://e.org/")));
        SoftwareUpdatePresenter presenter(*m_updater);
        // A check the user asked for creates the dialog synchronously, before the reply arrives.
        // That is why the next lines can read "Checking for updates…" before polling for the
        // result.
        m_updater->checkForUpdates();
        QVERIFY(presenter.dialog());
        QCOMPARE(title(presenter.dialog()), QStringLiteral("Checking for updates…"));
        QTRY_COMPARE(title(presenter.dialog()), QStringLiteral("You’re up to date!"));
        QCOMPARE(message(presenter.dialog()),
                 QStringLiteral("Vesk 1.9.3 is currently the newest version available."));
        // With no newer version there is nothing to download, so the download button stays hidden.
        QVERIFY(!presenter.dialog()
                     ->findChild<QPushButton*>(QStringLiteral("btnDownload"))
                     ->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(presenter.dialog()));
        test::saveScreenshot(presenter.dialog(), QStringLiteral("updater-up-to-date"));
    }

    void newerVersionOpensItsPage()
    {
        m_server->setResponse(QStringLiteral("/update.json"),
                              LocalHttpServer::Response::json(
                                  feed("1.10.0", "https://vesk.example.org/download/1.10.0")));
        SoftwareUpdatePresenter presenter(*m_updater);
        m_updater->checkForUpdates();
        // 1.10.0 must count as newer than 1.9.3, so versions are compared part by part as numbers,
        // not as text, where "1.10" would sort first.
        QTRY_COMPARE(title(presenter.dialog()),
                     QStringLiteral("A new version of Vesk is available!"));
        QCOMPARE(message(presenter.dialog()),
                 QStringLiteral("Vesk 1.10.0 is now available — you have 1.9.3. Would you like "
                                "to download it now?"));
        QVERIFY(QTest::qWaitForWindowExposed(presenter.dialog()));
        test::saveScreenshot(presenter.dialog(), QStringLiteral("updater-newer-version"));

        auto* download = presenter.dialog()->findChild<QPushButton*>(QStringLiteral("btnDownload"));
        QVERIFY(download->isVisible());
        // Clicking Download must open the feed's url through the shared workspace exactly once.
        // Afterwards the dialog is either gone or hidden, and the final check accepts both.
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.at(0).kind, QStringLiteral("openUrl"));
        QCOMPARE(m_workspace->calls.at(0).target,
                 QStringLiteral("https://vesk.example.org/download/1.10.0"));
        QTRY_VERIFY(!presenter.dialog() || !presenter.dialog()->isVisible());
    }

    void failureIsShownToTheUserWhoAsked()
    {
        // A 404 is reported in the dialog, with the status code in its message, because the user
        // started this check.
        m_server->setResponse(QStringLiteral("/update.json"),
                              LocalHttpServer::Response::text("nope", 404));
        SoftwareUpdatePresenter presenter(*m_updater);
        m_updater->checkForUpdates();
        QTRY_COMPARE(title(presenter.dialog()), QStringLiteral("Update Error!"));
        QVERIFY(message(presenter.dialog()).contains(QStringLiteral("404")));
        QVERIFY(QTest::qWaitForWindowExposed(presenter.dialog()));
        test::saveScreenshot(presenter.dialog(), QStringLiteral("updater-error"));
    }

    // A check that runs by itself stays silent unless it finds a newer version.
    void backgroundChecks_data()
    {
        // Each row sets what the server returns and whether a dialog must exist after the check.
        // 2.0 is newer than 1.9.3, so only that row expects one.
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<bool>("shown");
        QTest::newRow("up to date")
            << LocalHttpServer::Response::json(feed("1.9.3", "https://e.org/")) << false;
        QTest::newRow("failure") << LocalHttpServer::Response::text("nope", 500) << false;
        QTest::newRow("newer version")
            << LocalHttpServer::Response::json(feed("2.0", "https://e.org/2")) << true;
    }
    void backgroundChecks()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(bool, shown);
        m_server->setResponse(QStringLiteral("/update.json"), response);
        SoftwareUpdatePresenter presenter(*m_updater);
        // The spy exists before the check starts, so the checkFinished emission cannot be missed.
        QSignalSpy finished(m_updater.get(), &SoftwareUpdater::checkFinished);
        m_updater->checkForUpdatesInBackground();
        // Unlike checkForUpdates, a background check creates no dialog up front.
        QVERIFY(!presenter.dialog());
        QTRY_COMPARE(finished.count(), 1);
        // For an up-to-date result or a failure the dialog pointer stays null even after the check
        // has finished.
        QCOMPARE(presenter.dialog() != nullptr, shown);
        if (shown)
            QVERIFY(presenter.dialog()->isVisible());
    }
};

VESK_TEST(TestSoftwareUpdateDialog)
#include "TestSoftwareUpdateDialog.moc"
