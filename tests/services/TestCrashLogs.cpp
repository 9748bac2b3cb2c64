/*
 * Checks how crash and hang logs are found and offered for feedback. Each test gets a fresh
 * temporary folder whose "user" and "computer" subfolders are the two library folders searched.
 * Test rows describe files in a compact text form. makeFiles turns them into real files, each
 * holding its own relative path as contents and dated relative to m_now. CrashLogFinder is tested
 * for which logs it lists and in what order, and for picking the newest log's contents.
 * OpenFeedback is tested for showing the crash panel once and recording when it last checked.
 */
#include "TestMain.h"
#include "FeedbackSupport.h"

class TestCrashLogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Neither folder is created here, so a test that writes no files searches folders that do not
    // exist.
    QString user() const { return m_dir->path() + QStringLiteral("/user"); }
    QString computer() const { return m_dir->path() + QStringLiteral("/computer"); }

    // Files as "user|computer:relative/path@age in seconds" ("@-" leaves the date as written).
    QDateTime m_now = QDateTime::currentDateTime().addSecs(-3600);

    // For "user:Logs/CrashReporter/vesk_x.crash@100" the file goes to
    // user()/Logs/CrashReporter/vesk_x.crash. Its contents are "Logs/CrashReporter/vesk_x.crash"
    // and its modification time is m_now minus 100 seconds. The newest test relies on the contents
    // being the relative path.
    void makeFiles(const QStringList& files)
    {
        for (const QString& entry : files) {
            const QString where = entry.section(u':', 0, 0);
            const QString rest = entry.section(u':', 1);
            const QString relative = rest.section(u'@', 0, 0);
            const int age = rest.section(u'@', 1).toInt();
            const QString path =
                (where == QStringLiteral("user") ? user() : computer()) + u'/' + relative;
            QVERIFY(test::writeFile(path, relative.toUtf8()));
            // The file is opened again because QFile::setFileTime only works on an open file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(m_now.addSecs(-age), QFileDevice::FileModificationTime));
        }
    }

    // Strips the temporary folder prefix, so expected lists can be written as "user/..." or
    // "computer/..." wherever the temporary folder lives.
    QStringList relative(const QStringList& paths) const
    {
        QStringList list;
        for (const QString& path : paths)
            list.append(QString(path).replace(m_dir->path() + u'/', QString()));
        return list;
    }

private Q_SLOTS:
    void init()
    {
        // A new folder per test, and cleared user defaults, so settings stored by one test do not
        // reach the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        UserDefaults::standard().clear();
    }

    void discovery_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("checkedSecondsAgo"); // -1: never checked
        QTest::addColumn<QStringList>("found");

        const QStringList mixed{
            QStringLiteral("user:Logs/CrashReporter/vesk_2024-05-01-101010.crash@100"),
            QStringLiteral("user:Logs/CrashReporter/vesk_2024-05-02-101010.crash@10"),
            QStringLiteral("user:Logs/HangReporter/vesk/hang-1.hang@50"),
            QStringLiteral("computer:Logs/CrashReporter/vesk_2024-05-03-101010.crash@5"),
            QStringLiteral("computer:Logs/HangReporter/vesk/deep/hang-2.hang@200"),
        };
        // Order shown: the user folder comes before the computer folder, and within each,
        // CrashReporter logs come before HangReporter logs. Hang logs are also found in deeper
        // subfolders below HangReporter/vesk.
        QTest::newRow("never checked: every crash and hang log, user's first")
            << mixed << -1
            << QStringList{
                   QStringLiteral("user/Logs/CrashReporter/vesk_2024-05-01-101010.crash"),
                   QStringLiteral("user/Logs/CrashReporter/vesk_2024-05-02-101010.crash"),
                   QStringLiteral("user/Logs/HangReporter/vesk/hang-1.hang"),
                   QStringLiteral("computer/Logs/CrashReporter/vesk_2024-05-03-101010.crash"),
                   QStringLiteral("computer/Logs/HangReporter/vesk/deep/hang-2.hang")};
        // With the check 60 seconds before m_now, the files aged 100 and 200 seconds are older and
        // dropped, while those aged 10, 50 and 5 remain.
        QTest::newRow("only logs since the last check")
            << mixed << 60
            << QStringList{
                   QStringLiteral("user/Logs/CrashReporter/vesk_2024-05-02-101010.crash"),
                   QStringLiteral("user/Logs/HangReporter/vesk/hang-1.hang"),
                   QStringLiteral("computer/Logs/CrashReporter/vesk_2024-05-03-101010.crash")};
        // A file dated exactly at the check time (age 30, check 30) is listed and one a second
        // older is not, so the comparison includes equality.
        QTest::newRow("same modification time as the check counts")
            << QStringList{QStringLiteral("user:Logs/CrashReporter/vesk_a.crash@30"),
                           QStringLiteral("user:Logs/CrashReporter/vesk_b.crash@31")}
            << 30 << QStringList{QStringLiteral("user/Logs/CrashReporter/vesk_a.crash")};
        // Only CrashReporter files named "vesk_" plus something ending exactly in ".crash", and
        // ".hang" files under HangReporter/vesk, qualify.
        QTest::newRow("other programs, other extensions, no underscore")
            << QStringList{QStringLiteral("user:Logs/CrashReporter/other_1.crash@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesk_1.log@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesk_1.crash.txt@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesktool_1.crash@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesk-1.crash@1"),
                           QStringLiteral("user:Logs/HangReporter/other/x.hang@1"),
                           QStringLiteral("user:Logs/HangReporter/vesk/x.crash@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesk_ok.crash@1")}
            << -1 << QStringList{QStringLiteral("user/Logs/CrashReporter/vesk_ok.crash")};
        // The "vesk_" prefix is tested on the path below CrashReporter. A subfolder named vesk_sub
        // qualifies its files, while a matching file name inside another subfolder does not.
        QTest::newRow("names are matched from the CrashReporter folder")
            << QStringList{QStringLiteral("user:Logs/CrashReporter/old/vesk_1.crash@1"),
                           QStringLiteral("user:Logs/CrashReporter/vesk_sub/1.crash@1")}
            << -1 << QStringList{QStringLiteral("user/Logs/CrashReporter/vesk_sub/1.crash")};
        // Missing folders give an empty list rather than a failure.
        QTest::newRow("no folders at all") << QStringList() << -1 << QStringList();
    }
    void discovery()
    {
        QFETCH(QStringList, files);
        QFETCH(int, checkedSecondsAgo);
        QFETCH(QStringList, found);
        makeFiles(files);
        const CrashLogFinder finder(QStringLiteral("vesk"), {user(), computer()});
        // A negative row value maps to no previous check, which lists every qualifying log
        // whatever its age.
        const std::optional<QDateTime> since =
            checkedSecondsAgo < 0 ? std::nullopt
                                  : std::optional<QDateTime>(m_now.addSecs(-checkedSecondsAgo));
        QCOMPARE(relative(finder.crashLogsSince(since)), found);
    }

    void newest_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<std::optional<QString>>("contents");
        QTest::newRow("the newest")
            << QStringList{QStringLiteral("user:a.crash@20"), QStringLiteral("user:b.crash@5"),
                           QStringLiteral("user:c.crash@30")}
            << std::optional<QString>(QStringLiteral("b.crash"));
        // a and b share age 5 and c is older. The later of the tied pair, b, wins, as its contents
        // "b.crash" show.
        QTest::newRow("same modification time: the later in the list")
            << QStringList{QStringLiteral("user:a.crash@5"), QStringLiteral("user:b.crash@5"),
                           QStringLiteral("user:c.crash@9")}
            << std::optional<QString>(QStringLiteral("b.crash"));
        // An empty list yields no contents rather than an empty string.
        QTest::newRow("none") << QStringList() << std::optional<QString>();
    }
    void newest()
    {
        QFETCH(QStringList, files);
        QFETCH(std::optional<QString>, contents);
        makeFiles(files);
        QStringList paths;
        // Paths are passed in the row's order, which decides ties. Each file sits directly in the
        // user folder.
        for (const QString& entry : files)
            paths.append(user() + u'/' + entry.section(u':', 1).section(u'@', 0, 0));
        QCOMPARE(CrashLogFinder::latestCrashLogContents(paths), contents);
    }

    void offeredOncePerCrash()
    {
        // The hang log (10 seconds old) is newer than the crash log (20 seconds old), so its
        // contents end the crash description checked below.
        makeFiles({QStringLiteral("user:Logs/CrashReporter/vesk_1.crash@20"),
                   QStringLiteral("user:Logs/HangReporter/vesk/1.hang@10")});
        OpenFeedback::Options options;
        options.controller.appName = QStringLiteral("vesk");
        options.libraryFolders = {user(), computer()};
        OpenFeedback feedback(options);
        QVERIFY(!feedback.lastCrashCheckTime());

        // Taken just before the call, with a second of slack, as a lower bound for the check time
        // the call must record.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(feedback.presentFeedbackPanelIfCrashed());
        OFController* window = feedback.windowController();
        QVERIFY(window->isVisible());
        QVERIFY(window->crashReportMode());
        QCOMPARE(window->selectedTab(), OFController::BugTab);
        // The newest log: the hang log.
        QVERIFY(window->findChild<QPlainTextEdit*>(QStringLiteral("txtCrashDescription"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("\n\nLogs/HangReporter/vesk/1.hang")));
        QVERIFY(feedback.lastCrashCheckTime());
        QVERIFY(*feedback.lastCrashCheckTime() >= before);

        // Nothing new since: not offered again, and the check time moves on.
        window->close();
        // Both logs are dated before the check just recorded, so the second call finds nothing and
        // the closed window stays hidden.
        QVERIFY(!feedback.presentFeedbackPanelIfCrashed());
        QVERIFY(!window->isVisible());
    }

    // Even when the folders do not exist and nothing is found, the call records a check time and
    // leaves the window hidden.
    void noLogsRecordsTheCheckOnly()
    {
        OpenFeedback::Options options;
        options.controller.appName = QStringLiteral("vesk");
        options.libraryFolders = {user(), computer()};
        OpenFeedback feedback(options);
        QVERIFY(!feedback.presentFeedbackPanelIfCrashed());
        QVERIFY(feedback.lastCrashCheckTime());
        QVERIFY(!feedback.windowController()->isVisible());
    }
};

VESK_TEST(TestCrashLogs)
#include "TestCrashLogs.moc"
