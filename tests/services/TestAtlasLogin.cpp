/*
 * Tests the Atlas login flow end to end against a local HTTP server: the login window is filled in
 * and submitted, and the test checks its busy state, the alert shown, whether the token was stored
 * and what state the window is left in. Further tests check the exact form body sent and that
 * signing up opens a URL through a recording workspace. init installs a fresh server and a shared
 * RecordingWorkspace before each test, and cleanup removes both.
 */
#include "Fakes.h"
#include "TestMain.h"
#include "AtlasSupport.h"

class TestAtlasLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LocalHttpServer> m_server;
    // Owned by Workspace after init; the raw pointer is only for reading the recorded calls.
    RecordingWorkspace* m_workspace = nullptr;

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        auto workspace = std::make_unique<RecordingWorkspace>();
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
    }
    void cleanup()
    {
        // The shared workspace is cleared first so the recording fake does not reach the next
        // test.
        Workspace::setShared(nullptr);
        m_server.reset();
    }

    void login_data()
    {
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QByteArray>("token");

        const QString failed = QStringLiteral("Could Not Sign Into Atlas");
        // Only a JSON object with a text "token" counts as success, and the alert title tells
        // success from failure.
        QTest::newRow("token received")
            << LocalHttpServer::Response::json(R"({"success":true,"token":"Qx7.abc-DEF"})")
            << QString() << QStringLiteral("Logged Into Atlas") << QByteArray("Qx7.abc-DEF");
        QTest::newRow("200 without token") << LocalHttpServer::Response::json(R"({"success":true})")
                                           << QString() << failed << QByteArray();
        QTest::newRow("token that is not text")
            << LocalHttpServer::Response::json(R"({"token":42})") << QString() << failed
            << QByteArray();
        QTest::newRow("reply that is not an object")
            << LocalHttpServer::Response::json(R"(["token"])") << QString() << failed
            << QByteArray();
        QTest::newRow("401") << LocalHttpServer::Response::json(
                                    R"({"errors":["Invalid login or password."]})", 401)
                             << QString() << failed << QByteArray();
        QTest::newRow("server error page")
            << LocalHttpServer::Response::text("<html>oops</html>", 500) << QString() << failed
            << QByteArray();
        // This row builds its Response directly instead of through json or text, so that the
        // request gets no answer.
        QTest::newRow("no answer")
            << LocalHttpServer::Response{0, {}, {}, 0, true} << QString() << failed << QByteArray();
        // A token that cannot be stored is not a login: vagrant share would not find it.
        QTest::newRow("data folder is a file")
            << LocalHttpServer::Response::json(R"({"token":"abc"})")
            << QStringLiteral("data folder is a file") << failed << QByteArray();
        // Read and execute without write permission, so the token file cannot be created in the
        // folder.
        QTest::newRow("read-only data folder")
            << LocalHttpServer::Response::json(R"({"token":"abc"})")
            << QStringLiteral("read-only data folder") << failed << QByteArray();
    }
    void login()
    {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(QString, obstacle);
        QFETCH(QString, alert);
        QFETCH(QByteArray, token);

        AlertRecorder alerts;
        m_server->setResponse(QStringLiteral("/api/v1/authenticate"), response);
        AtlasHelper helper(optionsFor(m_home->path(), m_server.get()));
        const QString folder = helper.pathToAtlasTokenDirectory();
        if (obstacle == QStringLiteral("data folder is a file")) {
            QVERIFY(test::writeFile(folder, "not a folder"));
        } else if (obstacle == QStringLiteral("read-only data folder")) {
            // The root user writes despite the permissions, so this row could not fail.
            if (::geteuid() == 0)
                QSKIP("permissions do not hold back root");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        helper.showLoginUI();
        QPointer<AtlasLoginWindowController> window = helper.loginWindowController();
        QVERIFY(window);
        QTest::keyClicks(test::child<QLineEdit>(window, QStringLiteral("txtUsername")),
                         QStringLiteral("jane"));
        QTest::keyClicks(test::child<QLineEdit>(window, QStringLiteral("txtPassword")),
                         QStringLiteral("secret"));
        QTest::mouseClick(test::child<QPushButton>(window, QStringLiteral("btnLogin")),
                          Qt::LeftButton);

        // Busy while the request runs.
        QVERIFY(window->networkActivity());
        QVERIFY(!test::child<QLineEdit>(window, QStringLiteral("txtUsername"))->isEnabled());
        QVERIFY(!test::child<QLineEdit>(window, QStringLiteral("txtPassword"))->isEnabled());
        QVERIFY(!test::child<QPushButton>(window, QStringLiteral("btnLogin"))->isEnabled());
        QVERIFY(test::child<QProgressBar>(window, QStringLiteral("spinner"))->isVisible());

        QTRY_COMPARE(alerts.alerts.size(), 1);
        // Waits until no alert answer is still pending, so the window state checked below reflects
        // the answer.
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        const Alert shown = alerts.alerts.first();
        QCOMPARE(shown.messageText, alert);
        QCOMPARE(shown.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(shown.icon, QMessageBox::Information);
        const bool success = !token.isEmpty();
        QCOMPARE(shown.informativeText,
                 success ? QStringLiteral("You are now logged into Hashicorp Atlas and can share "
                                          "your virtual machines.")
                         : QStringLiteral("An error occurred while attempting to sign into "
                                          "Atlas. Please try again."));

        // Write permission is restored before the checks, and so that the temporary home can be
        // deleted; for the other rows this call fails harmlessly.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QCOMPARE(helper.userIsLoggedInToAtlas(), success);
        if (success) {
            QCOMPARE(test::readFile(helper.pathToAtlasToken()), token);
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(helper.pathToAtlasToken()).constData(), &info), 0);
            // A token stored by logging in must also be readable and writable by the owner alone.
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
            // Dismissing the alert closed the window.
            QVERIFY(!helper.loginWindowController());
        } else {
            // The window stays, with the fields as typed and ready for another try.
            QVERIFY(window && window->isVisible());
            QVERIFY(!window->networkActivity());
            QVERIFY(test::child<QLineEdit>(window, QStringLiteral("txtUsername"))->isEnabled());
            QVERIFY(test::child<QPushButton>(window, QStringLiteral("btnLogin"))->isEnabled());
            QVERIFY(!test::child<QProgressBar>(window, QStringLiteral("spinner"))->isVisible());
            QCOMPARE(test::child<QLineEdit>(window, QStringLiteral("txtUsername"))->text(),
                     QStringLiteral("jane"));
            QCOMPARE(test::child<QLineEdit>(window, QStringLiteral("txtPassword"))->text(),
                     QStringLiteral("secret"));
            // The failure alert is shown for the login window.
            QCOMPARE(alerts.windows.first(), window.data());
        }
    }

    void requestCarriesTheCredentialsAsTyped()
    {
        m_server->setResponse(QStringLiteral("/api/v1/authenticate"),
                              LocalHttpServer::Response::json(R"({"token":"t"})"));
        AtlasHelper helper(optionsFor(m_home->path(), m_server.get()));
        bool completed = false;
        bool failed = false;
        // Calls the helper directly; the third argument is run on success and the fourth on
        // failure, so the test waits until one of them fires.
        helper.loginToAtlasWithUsername(
            QStringLiteral("jane doe@example.com"), QStringLiteral(" p=a&s+s%é "),
            [&completed] { completed = true; }, [&failed] { failed = true; });
        QTRY_VERIFY(completed || failed);
        QVERIFY(completed);
        QCOMPARE(m_server->requests().size(), 1);
        const LocalHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/v1/authenticate"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Form encoding with brackets escaped, blanks as %20 rather than +, é as its UTF-8 bytes,
        // and the password's leading and trailing blanks kept.
        QCOMPARE(request.body, QByteArray("user%5Blogin%5D=jane%20doe%40example.com"
                                          "&user%5Bpassword%5D=%20p%3Da%26s%2Bs%25%C3%A9%20"));
    }

    void signUpOpensTheAtlasSite()
    {
        AtlasHelper helper(optionsFor(m_home->path(), m_server.get()));
        AtlasLoginWindowController window(helper);
        window.show();
        QTest::mouseClick(test::child<QPushButton>(&window, QStringLiteral("btnSignUp")),
                          Qt::LeftButton);
        // The click opens the sign-up URL through the shared workspace, so it is recorded instead
        // of opening a browser.
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().kind, QStringLiteral("openUrl"));
        QCOMPARE(m_workspace->calls.first().target, helper.signUpUrl());
        // The sign-up URL is built on the configured host, here the local server.
        QVERIFY(helper.signUpUrl().startsWith(helper.host()));
    }

    void screenshot()
    {
        AtlasHelper helper(optionsFor(m_home->path(), m_server.get()));
        AtlasLoginWindowController window(helper);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The user name field has the focus when the window opens.
        QCOMPARE(QApplication::focusWidget(),
                 test::child<QLineEdit>(&window, QStringLiteral("txtUsername")));
        QTest::keyClicks(test::child<QLineEdit>(&window, QStringLiteral("txtUsername")),
                         QStringLiteral("jane"));
        // The first picture shows the window idle with only the user name typed.
        QVERIFY(!test::saveScreenshot(&window, QStringLiteral("services-atlas-login")).isEmpty());
        test::child<QLineEdit>(&window, QStringLiteral("txtPassword"))
            ->setText(QStringLiteral("secret"));
        // Turns on the busy look by hand for the second picture without sending a request.
        window.setNetworkActivity(true);
        QVERIFY(
            !test::saveScreenshot(&window, QStringLiteral("services-atlas-login-busy")).isEmpty());
    }
};

VESK_TEST(TestAtlasLogin)
#include "TestAtlasLogin.moc"
