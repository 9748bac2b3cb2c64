/*
 * Tests SoftwareUpdater against a LocalHttpServer that serves a JSON feed naming a version and a
 * download page. init gives each test fresh UserDefaults in a temporary ini file and a fresh
 * server, and makeUpdater points an updater at the feed with current version 1.9.3. A check emits
 * checkStarted, then checkFinished with an UpdateCheckResult and a flag. The flag is true after
 * checkForUpdates and false for a scheduled check. The tests cover feed validation, network
 * failures, scheduling from the last check time stored in the defaults, and a user check joining a
 * background one already under way.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "LocalHttpServer.h"
#include "SoftwareUpdater.h"
#include "TestMain.h"
#include "UserDefaults.h"

using namespace vesk;
using test::LocalHttpServer;
using Status = UpdateCheckResult::Status;

namespace {

// JSON written with single quotes, which stand for double quotes.
QByteArray js(const char* text)
{
    // Only the quote characters change; for example, {'version': '2.0'} becomes {"version":
    // "2.0"}.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestSoftwareUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Rebuilt in init and released in cleanup, so no test sees another's stored check time.
    std::unique_ptr<UserDefaults> m_defaults;
    // Rebuilt in init and released in cleanup, so no test sees another's registered responses or
    // recorded requests.
    std::unique_ptr<LocalHttpServer> m_server;

    std::unique_ptr<SoftwareUpdater> makeUpdater()
    {
        auto updater = std::make_unique<SoftwareUpdater>(*m_defaults);
        // The path must match the one each test registers with setResponse; the server answers any
        // other path with 404.
        updater->setFeedUrl(m_server->url(QStringLiteral("/vesk/update.json")));
        updater->setCurrentVersion(QStringLiteral("1.9.3"));
        return updater;
    }

private Q_SLOTS:
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("u.ini")));
        // Every test uses the same ini path, so clear removes values an earlier test stored there.
        m_defaults->clear();
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        m_server.reset();
        m_defaults.reset();
    }

    void userCheck_data()
    {
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("page");
        using R = LocalHttpServer::Response;
        // The statuses are kept as ints so they can serve as data-table columns.
        const int upToDate = int(Status::UpToDate);
        const int available = int(Status::UpdateAvailable);
        const int failed = int(Status::Failed);
        QTest::newRow("same version")
            << R::json(js("{'version': '1.9.3', 'url': 'https://example.org/get'}")) << upToDate
            << "1.9.3"
            << "https://example.org/get";
        // "1.9" is older than "1.9.3", so the result is up to date, yet the feed's version and
        // page are still reported.
        QTest::newRow("older feed")
            << R::json(js("{'version': '1.9', 'url': 'https://example.org/get'}")) << upToDate
            << "1.9"
            << "https://example.org/get";
        // Parts are compared as numbers: 10 > 9 in the second part, so 1.10.0 is newer than 1.9.3,
        // even though "1.10.0" sorts before "1.9.3" as text.
        QTest::newRow("newer version, compared numerically")
            << R::json(js("{'version': '1.10.0', 'url': 'https://example.org/get/1.10'}"))
            << available << "1.10.0"
            << "https://example.org/get/1.10";
        QTest::newRow("malformed JSON") << R::json(js("{'version': '2.0', ")) << failed << ""
                                        << "";
        QTest::newRow("not an object") << R::json(js("['2.0']")) << failed << ""
                                       << "";
        // The version must be a string; the number 2 fails the check.
        QTest::newRow("version is a number")
            << R::json(js("{'version': 2, 'url': 'https://example.org/'}")) << failed << ""
            << "";
        QTest::newRow("version is not one")
            << R::json(js("{'version': 'soon', 'url': 'https://example.org/'}")) << failed << ""
            << "";
        QTest::newRow("no page") << R::json(js("{'version': '2.0'}")) << failed << ""
                                 << "";
        // The download page must be a web URL; a file: URL fails the check.
        QTest::newRow("page that is not a web page")
            << R::json(js("{'version': '2.0', 'url': 'file:///etc/passwd'}")) << failed << ""
            << "";
        QTest::newRow("404") << R::text("gone", 404) << failed << ""
                             << "";
        // Status 500 fails the check even though the body names a newer version, so the body is
        // ignored on an error status.
        QTest::newRow("server error with a valid body")
            << R::json(js("{'version': '9.0', 'url': 'https://example.org/'}"), 500) << failed << ""
            << "";
        R dropped;
        // The server closes the connection without sending any answer.
        dropped.dropConnection = true;
        QTest::newRow("connection dropped") << dropped << failed << ""
                                            << "";
        // A body padded past 200 KiB by the filler value fails even though its JSON is valid.
        QTest::newRow("far too large")
            << R::json(QByteArray(js("{'version': '2.0', 'url': 'https://example.org/', 'x': '")) +
                       QByteArray(200 * 1024, 'a') + "\"}")
            << failed << ""
            << "";
    }
    void userCheck()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(int, status);
        QFETCH(QString, latest);
        QFETCH(QString, page);
        m_server->setResponse(QStringLiteral("/vesk/update.json"), response);
        auto updater = makeUpdater();
        QSignalSpy started(updater.get(), &SoftwareUpdater::checkStarted);
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);

        updater->checkForUpdates();
        // checkStarted is emitted during checkForUpdates itself, before any reply, and carries
        // true for this call.
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toBool(), true);
        // isChecking stays true until checkFinished. QTRY_COMPARE runs the event loop so the reply
        // can arrive.
        QVERIFY(updater->isChecking());
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!updater->isChecking());

        const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.currentVersion, QStringLiteral("1.9.3"));
        QCOMPARE(result.latestVersion, latest);
        QCOMPARE(result.downloadPage.toString(), page);
        // An error text is present exactly when the status is Failed.
        QCOMPARE(result.error.isEmpty(), status != int(Status::Failed));
        // The check time is stored even when the check failed.
        QVERIFY(updater->lastUpdateCheckDate().has_value());

        // Qt re-sends a GET once when the connection drops before any answer.
        QVERIFY(!m_server->requests().isEmpty());
        // Every request, including a possible resend, must be a GET for the feed path whose
        // User-Agent is "Vesk/" followed by the current version.
        for (const LocalHttpServer::Request& request : m_server->requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.path, QStringLiteral("/vesk/update.json"));
            QCOMPARE(request.header("User-Agent"), QByteArray("Vesk/1.9.3"));
        }
    }

    void connectionRefused()
    {
        // A port that was free a moment ago: nothing listens there now.
        QTcpServer probe;
        // The system picks a free port; closing the probe leaves nothing listening, so the
        // connection is refused rather than answered.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        auto updater = makeUpdater();
        // Replaces the feed URL, so the local server receives nothing in this test.
        updater->setFeedUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port)));
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);
        updater->checkForUpdates();
        QTRY_COMPARE(finished.count(), 1);
        const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
        QCOMPARE(result.status, Status::Failed);
        QVERIFY(!result.error.isEmpty());
    }

    void firstLaunchWaitsAWholeInterval()
    {
        auto updater = makeUpdater();
        // With automatic checks off, there is no next check time.
        QVERIFY(!updater->nextScheduledCheck());
        updater->setAutomaticallyChecksForUpdates(true);
        updater->setUpdateCheckInterval(43200);
        // With no stored last check, the next check is set a whole interval away. 43200 s is 12
        // hours, so more than 43000 s remain and no request has been sent.
        const std::optional<QDateTime> next = updater->nextScheduledCheck();
        QVERIFY(next.has_value());
        QVERIFY(QDateTime::currentDateTimeUtc().secsTo(*next) > 43000);
        QVERIFY(m_server->requests().isEmpty());
        // Turning automatic checks off clears the schedule again.
        updater->setAutomaticallyChecksForUpdates(false);
        QVERIFY(!updater->nextScheduledCheck());
    }

    void overdueCheckRunsAndIsRearmed()
    {
        m_server->setResponse(QStringLiteral("/vesk/update.json"),
                              LocalHttpServer::Response::json(
                                  js("{'version': '2.0', 'url': 'https://example.org/2.0'}")));
        // A last check two days ago is well past the 12-hour interval, so enabling automatic
        // checks starts a check right away.
        m_defaults->setValue(
            QStringLiteral("SULastCheckTime"),
            QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODateWithMs));
        auto updater = makeUpdater();
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);
        updater->setUpdateCheckInterval(43200);
        updater->setAutomaticallyChecksForUpdates(true);
        QTRY_COMPARE(finished.count(), 1);
        // false marks this as a scheduled check, not one the user asked for.
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(finished.at(0).at(0).value<UpdateCheckResult>().status, Status::UpdateAvailable);
        QCOMPARE(m_server->requests().size(), 1);
        // The next check waits a full interval from this one.
        const std::optional<QDateTime> next = updater->nextScheduledCheck();
        QVERIFY(next.has_value());
        QVERIFY(QDateTime::currentDateTimeUtc().secsTo(*next) > 43000);
        // The stored check time was replaced with this check's time, less than an hour ago.
        QVERIFY(updater->lastUpdateCheckDate()->secsTo(QDateTime::currentDateTimeUtc()) < 3600);
    }

    void userAskingDuringBackgroundCheckSharesIt()
    {
        auto response = LocalHttpServer::Response::json(
            js("{'version': '1.9.3', 'url': 'https://example.org/'}"));
        // The 300 ms delay keeps the background request open while the user asks.
        response.delayMs = 300;
        m_server->setResponse(QStringLiteral("/vesk/update.json"), response);
        auto updater = makeUpdater();
        QSignalSpy finished(updater.get(), &SoftwareUpdater::checkFinished);
        updater->checkForUpdatesInBackground();
        // Waits until the server has seen the background request, so the user's call really
        // arrives during it.
        QTRY_COMPARE(m_server->requests().size(), 1);
        updater->checkForUpdates();
        QTRY_COMPARE(finished.count(), 1);
        // There is only one checkFinished and one request: the user's call joins the running
        // check, and the finish carries true.
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(m_server->requests().size(), 1);
    }
};

VESK_TEST(TestSoftwareUpdater)
#include "TestSoftwareUpdater.moc"
