/*
 * Tests AtlasHelper on its own: where it keeps the login token, how it writes and removes it, how
 * it watches the data folder and announces changes, and how it manages its single login window.
 * Each test gets a fresh temporary home and cleared user defaults, and the token path follows from
 * the VAGRANT_HOME value set by optionsFor or set directly.
 */
#include "Settings.h"
#include "TestMain.h"
#include "VagrantHome.h"
#include "AtlasSupport.h"

class TestAtlasHelper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // Clears stored settings so the user name and any chosen home from another test do not
        // carry over.
        UserDefaults::standard().clear();
    }

    void paths()
    {
        AtlasHelper helper(optionsFor(m_home->path()));
        // The token lives under VAGRANT_HOME, here home/.vagrant.d, in data/vagrant_login_token,
        // and the authentication URL is the host followed by /api/v1/authenticate.
        QCOMPARE(helper.pathToAtlasToken(),
                 m_home->path() + QStringLiteral("/.vagrant.d/data/vagrant_login_token"));
        QCOMPARE(helper.pathToAtlasTokenDirectory(),
                 m_home->path() + QStringLiteral("/.vagrant.d/data"));
        QCOMPARE(helper.authenticationUrl(),
                 QStringLiteral("http://127.0.0.1:9/api/v1/authenticate"));
    }

    void loggedInMeansTheTokenFileExists_data()
    {
        QTest::addColumn<bool>("createFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("no file") << false << QByteArray() << false;
        QTest::newRow("a token") << true << QByteArray("abc") << true;
        QTest::newRow("an empty file written by another program") << true << QByteArray() << true;
        // Being logged in depends only on the file existing; empty or unreadable content still
        // counts.
        QTest::newRow("anything at all") << true << QByteArray("\x00\xff not a token", 15) << true;
    }
    void loggedInMeansTheTokenFileExists()
    {
        QFETCH(bool, createFile);
        QFETCH(QByteArray, content);
        QFETCH(bool, loggedIn);
        AtlasHelper helper(optionsFor(m_home->path()));
        if (createFile)
            QVERIFY(test::writeFile(helper.pathToAtlasToken(), content));
        QCOMPARE(helper.userIsLoggedInToAtlas(), loggedIn);
    }

    void writeTokenIsExactAndOwnerOnly()
    {
        AtlasHelper helper(optionsFor(m_home->path()));
        // An older token readable by everyone is replaced as a whole, and is no longer readable.
        QVERIFY(test::writeFile(helper.pathToAtlasToken(), "old token, much longer than the new"));
        // Makes the old file readable by group and others, so the test can show writeToken drops
        // those bits.
        QVERIFY(QFile::setPermissions(helper.pathToAtlasToken(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadOther | QFileDevice::ReadGroup));
        QVERIFY(helper.writeToken(QStringLiteral("tökén")));
        QCOMPARE(test::readFile(helper.pathToAtlasToken()), QStringLiteral("tökén").toUtf8());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(helper.pathToAtlasToken()).constData(), &info), 0);
        // Masking with 07777 keeps only the permission bits, which must be read and write for the
        // owner alone.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        // No temporary file is left next to it.
        QCOMPARE(QDir(helper.pathToAtlasTokenDirectory()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("vagrant_login_token")});
    }

    void logoutRemovesTokenAndUserName()
    {
        AtlasHelper helper(optionsFor(m_home->path()));
        settings::atlasUsername.setValue(QStringLiteral("jane"));
        QVERIFY(helper.writeToken(QStringLiteral("abc")));
        helper.logoutOfAtlas();
        QVERIFY(!helper.userIsLoggedInToAtlas());
        // Logging out also removes the stored user name, so its key has no value at all.
        QVERIFY(!UserDefaults::standard().value(settings::atlasUsername.key()).isValid());
        // Logging out twice is harmless.
        helper.logoutOfAtlas();
        QVERIFY(!helper.userIsLoggedInToAtlas());
    }

    void changesInTheDataFolderAreAnnounced()
    {
        int posted = 0;
        QObject context;
        NotificationCenter::defaultCenter().observe(NOTE_ATLAS_LOGIN_CHANGED, &context,
                                                    [&posted](const QVariant&) { ++posted; });
        // The folder does not exist yet: Vagrant (or our login) makes it later.
        AtlasHelper helper(optionsFor(m_home->path(), nullptr, true));
        QVERIFY(helper.cdEventsAtlas());
        QCOMPARE(posted, 0);

        QVERIFY(helper.writeToken(QStringLiteral("abc")));
        // flushSynchronously delivers pending file events on each poll, and 15 seconds allows for
        // slow event delivery.
        QTRY_VERIFY_WITH_TIMEOUT((helper.cdEventsAtlas()->flushSynchronously(), posted > 0), 15000);

        // A change below the folder (Vagrant's machine index) counts as well.
        const int before = posted;
        // Writing a file in a subfolder also triggers a notification, so the watch covers the
        // whole tree.
        QVERIFY(test::writeFile(
            helper.pathToAtlasTokenDirectory() + QStringLiteral("/machine-index/index"), "{}"));
        QTRY_VERIFY_WITH_TIMEOUT((helper.cdEventsAtlas()->flushSynchronously(), posted > before),
                                 15000);
    }

    // Vagrant's home chosen anew in Preferences: the token is read and watched there.
    void anotherHomeIsWatched()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        // VAGRANT_HOME points straight at the first folder, so the data folder is first/data with
        // no .vagrant.d in between.
        const test::ScopedEnvironment home("VAGRANT_HOME", QFile::encodeName(first.path()));
        AtlasHelper::Options options;
        options.host = QStringLiteral("http://127.0.0.1:9");
        AtlasHelper helper(options);
        QVERIFY(helper.cdEventsAtlas());
        QCOMPARE(helper.pathToAtlasTokenDirectory(), first.path() + QStringLiteral("/data"));

        int posted = 0;
        QObject context;
        NotificationCenter::defaultCenter().observe(NOTE_ATLAS_LOGIN_CHANGED, &context,
                                                    [&posted](const QVariant&) { ++posted; });
        // A home chosen in Preferences overrides VAGRANT_HOME once vagrantHomeChanged is called;
        // the guard clears the choice afterwards.
        setChosenVagrantHome(second.path());
        const auto restore = qScopeGuard([] { setChosenVagrantHome(QString()); });
        helper.vagrantHomeChanged();
        // The change is announced at once, without waiting for a file event.
        QCOMPARE(posted, 1); // the login state may differ there
        // Only the new data folder is watched; the old one is dropped.
        QCOMPARE(helper.cdEventsAtlas()->watchedURLs(),
                 QList<QUrl>{QUrl::fromLocalFile(second.path() + QStringLiteral("/data"))});
        QVERIFY(helper.writeToken(QStringLiteral("abc")));
        QVERIFY(QFileInfo::exists(second.path() + QStringLiteral("/data/vagrant_login_token")));
        QTRY_VERIFY_WITH_TIMEOUT((helper.cdEventsAtlas()->flushSynchronously(), posted > 1), 15000);
    }

    void oneLoginWindowAtATime()
    {
        AtlasHelper helper(optionsFor(m_home->path()));
        QVERIFY(!helper.loginWindowController());
        helper.showLoginUI();
        // QPointer becomes null when the window is deleted, which shows that closing destroys the
        // window and does not just hide it.
        QPointer<AtlasLoginWindowController> first = helper.loginWindowController();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        helper.showLoginUI();
        // A second request brings back the same window instead of opening another.
        QCOMPARE(helper.loginWindowController(), first.data());

        // Closing forgets it; the next request builds a fresh window.
        first->close();
        // The helper forgets the controller as soon as it closes, while the deletion happens
        // later, hence the polling check.
        QVERIFY(!helper.loginWindowController());
        QTRY_VERIFY(!first);
        helper.showLoginUI();
        QVERIFY(helper.loginWindowController());
        QVERIFY(helper.loginWindowController()->isVisible());
    }
};

VESK_TEST(TestAtlasHelper)
#include "TestAtlasHelper.moc"
