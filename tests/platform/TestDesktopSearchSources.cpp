/*
 * Tests the desktop file search by putting shell scripts named after each indexing tool into a
 * temporary folder that becomes the whole PATH. The index service names are registered, or not, on
 * a private D-Bus session bus. Each row installs its scripts, runs a full search for ".vesk" and
 * checks which source answered, the sorted results and how many sources failed. Every script
 * writes its arguments to a file beside itself, so theToolsAreAskedForTheSuffix can check the
 * exact queries. The last test calls the home-folder walk directly to check that it skips the
 * trash and other file systems.
 */
#include <unistd.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopSearch.h"
#include "TestMain.h"
#include "TestSupport.h"

using namespace vesk;

// The desktop's own search, with stand-ins for its tools on PATH: which one is asked, what it
// is asked, and what happens when it fails.
class TestDesktopSearchSources : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    // PATH as it was before initTestCase, put back in cleanupTestCase. In between, init narrows
    // PATH to the script folder, so installed tools are never found.
    QByteArray m_oldPath;
    test::PrivateSessionBus m_bus;
    // Service names registered by the current test. cleanup unregisters them, so the next row
    // starts with no index running.
    QStringList m_owned;

    // Because a connection named "index" was opened in initTestCase, connectToBus returns that
    // same connection and ignores the address argument.
    QDBusConnection index() const
    {
        return QDBusConnection::connectToBus(QString(), QStringLiteral("index"));
    }

    // A stand-in that records its arguments, one per line, then runs `body`.
    void tool(const QString& name, const QByteArray& body)
    {
        // The script starts with a shebang, prints each argument on its own line into "$0.args"
        // (its own path plus .args), then runs the row's body.
        const QString path = m_bin.filePath(name);
        QVERIFY(test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body));
        // Read, write and execute for the owner only is enough to run the script.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // SkipEmptyParts drops the empty piece after the final newline, so the list holds only the
    // arguments.
    QStringList argumentsOf(const QString& name) const
    {
        return QString::fromUtf8(test::readFile(m_bin.filePath(name + QStringLiteral(".args"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The source that answered, the sorted result paths, and one text for each source that failed.
    struct Answer
    {
        QString source;
        QStringList results;
        QStringList failures;
    };
    // Runs one real search and waits for finishedGathering. If it times out, the empty Answer
    // makes the comparisons fail. Failures are read through a cast to JoinedDesktopSearch, so
    // create() must return that type.
    static Answer search()
    {
        std::unique_ptr<DesktopSearch> search = DesktopSearch::create();
        QSignalSpy finished(search.get(), &DesktopSearch::finishedGathering);
        search->start(QStringLiteral(".vesk"));
        if (!finished.wait(20000))
            return {};
        QStringList results = search->results();
        results.sort();
        return {search->source(), results,
                static_cast<JoinedDesktopSearch*>(search.get())->failures()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A session bus of the test's own, where the desktop's index services are names that
        // the test owns or not.
        const QByteArray address = m_bus.start();
        QVERIFY2(!address.isEmpty(), "dbus-daemon could not be started");
        // This opens the named connection on the private bus. index() reuses it later.
        QVERIFY(QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("index"))
                    .isConnected());
        m_oldPath = qgetenv("PATH");
        // 1500 is shorter than the 20000 that search() waits, so the row whose script sleeps is
        // passed over in time.
        DesktopSearch::setToolTimeout(1500);
        // The walk finds this file in every row, and no script lists it unless the row says so.
        QVERIFY(test::writeFile(QDir::homePath() + QStringLiteral("/projects/walked.vesk"), "{}"));
    }
    void init()
    {
        // Only the stand-ins of the row are installed.
        for (const QString& name : QDir(m_bin.path()).entryList(QDir::Files))
            QFile::remove(m_bin.filePath(name));
        // Only the script folder is on PATH, so a tool without a script in the row cannot be
        // found.
        qputenv("PATH", m_bin.path().toUtf8());
    }
    void cleanup()
    {
        // std::as_const keeps the range-for from detaching m_owned.
        for (const QString& name : std::as_const(m_owned))
            index().unregisterService(name);
        m_owned.clear();
    }
    void cleanupTestCase()
    {
        qputenv("PATH", m_oldPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("index"));
    }

    void eachSourceAndItsFallBack_data()
    {
        QTest::addColumn<QStringList>("tools");   // name=body pairs, in the order written
        QTest::addColumn<QStringList>("running"); // index services on the bus
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("failures");

        const QString walked = QDir::homePath() + QStringLiteral("/projects/walked.vesk");
        // The output imitates an index tool: a "Results:" line followed by indented file URLs. The
        // expected paths are decoded ("%%20" reaches the output as %20 and becomes a space), the
        // suffix match ignores case (.VESK is kept), and notes.txt is dropped.
        const QString urls = "printf 'Results:\\n  file:///srv/a.vesk\\n"
                             "  file:///srv/b%%20c,d.VESK\\n  file:///srv/notes.txt\\n'";
        // Registering these names on the private bus is what makes the index count as running.
        const QStringList gnome{"org.freedesktop.LocalSearch3",
                                "org.freedesktop.Tracker3.Miner.Files"};
        // tinysparql answers first, so the other scripts, which exit with 3, decide nothing, and
        // the source is reported as "localsearch".
        QTest::newRow("GNOME's LocalSearch comes first")
            << QStringList{"tinysparql=" + urls, "tracker3=exit 3", "plocate=exit 3"} << gnome
            << "localsearch" << QStringList{"/srv/a.vesk", "/srv/b c,d.VESK"} << 0;
        QTest::newRow("older GNOME: Tracker")
            << QStringList{"tracker3=" + urls} << gnome << "tracker3"
            << QStringList{"/srv/a.vesk", "/srv/b c,d.VESK"} << 0;
        // The index and the walk both find walked.vesk, and it must appear only once.
        QTest::newRow("a file both find is listed once")
            << QStringList{"tracker3=printf 'Results:\\n  file://" + QDir::homePath() +
                           "/projects/walked.vesk\\n'"}
            << gnome << "tracker3" << QStringList{walked} << 0;
        // No service name is registered, so neither index answers although its script is present.
        // Two failures are expected, and only the walk supplies results.
        QTest::newRow("an index that is not running is not woken")
            << QStringList{"tinysparql=" + urls, "tracker3=" + urls} << QStringList{} << "walk"
            << QStringList{walked} << 2;
        // A "Results:" line with no files counts as one failure, and the search moves on to
        // plocate. plocate's output is NUL-separated, which matches the -0 flag checked below.
        QTest::newRow("an index that finds nothing hands over")
            << QStringList{"tracker3=printf 'Results:\\n'", "plocate=printf '/srv/i.vesk\\0'"}
            << gnome << "plocate" << QStringList{"/srv/i.vesk"} << 1;
        // vesk-notes.txt contains "vesk" but does not end with the suffix, so only k.vesk is kept.
        QTest::newRow("Tracker fails, KDE's Baloo answers")
            << QStringList{"tracker3=echo 'Could not connect' >&2; exit 1",
                           "baloosearch=printf '/srv/k.vesk\\n/srv/vesk-notes.txt\\n'"}
            << gnome << "baloosearch" << QStringList{"/srv/k.vesk"} << 1;
        // A message on stderr with exit status 0 and no results still counts as a failure.
        QTest::newRow("a complaint and nothing found is a failure")
            << QStringList{"tracker3=echo 'The name is not activatable' >&2",
                           "plocate=printf '/srv/l.vesk\\0'"}
            << gnome << "plocate" << QStringList{"/srv/l.vesk"} << 1;
        // Trash and hidden-folder paths are filtered out of an index's answer too, not only out of
        // the walk.
        QTest::newRow("trash and hidden folders of an answer are left out")
            << QStringList{"baloosearch=printf '" + QDir::homePath() +
                           "/.local/share/Trash/files/old.vesk\\n" + QDir::homePath() +
                           "/.cache/x.vesk\\n" + QDir::homePath() + "/web/site.vesk\\n'"}
            << QStringList{} << "baloosearch" << QStringList{QDir::homePath() + "/web/site.vesk"}
            << 0;
        QTest::newRow("locate without a database: the walk")
            << QStringList{"plocate=echo 'plocate.db: No such file or directory' >&2; exit 1"}
            << QStringList{} << "walk" << QStringList{walked} << 1;
        // Exit status 1 with no output is taken as a successful empty answer: there are no
        // failures and the source stays plocate.
        QTest::newRow("locate matched nothing: no documents")
            << QStringList{"plocate=exit 1"} << QStringList{} << "plocate" << QStringList{} << 0;
        // exec makes sleep replace the shell, so the timeout ends the sleeping process itself.
        // kill -SEGV $$ crashes the shell. Both count as failures before locate answers.
        QTest::newRow("a tool that hangs or crashes is passed over")
            << QStringList{"tracker3=exec sleep 30", "baloosearch=kill -SEGV $$",
                           "locate=printf '/srv/m.vesk\\0'"}
            << gnome << "locate" << QStringList{"/srv/m.vesk"} << 2;
        QTest::newRow("no tool: the walk")
            << QStringList{} << QStringList{} << "walk" << QStringList{walked} << 0;
    }
    void eachSourceAndItsFallBack()
    {
        QFETCH(QStringList, tools);
        QFETCH(QStringList, running);
        // Each name is added to m_owned as soon as it is registered, so cleanup frees it even if a
        // later check in this row fails.
        for (const QString& name : running) {
            QVERIFY(index().registerService(name));
            m_owned.append(name);
        }
        for (const QString& entry : tools) {
            // The entry is split at the first '=' only, so a body may contain '='.
            const qsizetype at = entry.indexOf(u'=');
            tool(entry.left(at), entry.mid(at + 1).toUtf8());
        }
        // With PATH holding only the script folder, "exec sleep 30" would not find sleep, so a
        // link to /bin/sleep is added for that row only.
        if (tools.join(u' ').contains(QStringLiteral("sleep")))
            QVERIFY(
                QFile::link(QStringLiteral("/bin/sleep"), m_bin.filePath(QStringLiteral("sleep"))));
        QFETCH(int, failures);
        QFETCH(QString, source);
        QFETCH(QStringList, results);
        const Answer answer = search();
        QVERIFY2(answer.failures.size() == failures, qPrintable(answer.failures.join(u'\n')));
        // The walk of the home folder runs beside every index, which covers only its folders:
        // the document outside them is found in the same round, and each file once.
        const QString walked = QDir::homePath() + QStringLiteral("/projects/walked.vesk");
        // The walk always runs, so the expected source is "walk" alone or the index name plus " +
        // walk", for example "tracker3 + walk".
        QCOMPARE(answer.source, source == QLatin1String("walk") ? source : source + " + walk");
        // walked.vesk is added unless the row already expects it, then the list is sorted, as
        // search() does.
        if (!results.contains(walked))
            results.append(walked);
        results.sort();
        QCOMPARE(answer.results, results);
    }

    // Both services are registered and every script fails, so the search asks each tool in turn
    // and each one records its arguments.
    void theToolsAreAskedForTheSuffix()
    {
        for (const char* name :
             {"org.freedesktop.LocalSearch3", "org.freedesktop.Tracker3.Miner.Files"}) {
            QVERIFY(index().registerService(QString::fromLatin1(name)));
            m_owned.append(QString::fromLatin1(name));
        }
        for (const char* name : {"tinysparql", "tracker3", "baloosearch6", "plocate"})
            tool(QString::fromLatin1(name), "exit 1");
        search();
        const QStringList sparql = argumentsOf(QStringLiteral("tinysparql"));
        // tinysparql gets the query command with the LocalSearch3 service. Its last argument is
        // the SPARQL text, which must match the lower-cased URL against the suffix.
        QCOMPARE(sparql.mid(0, 3),
                 (QStringList{"query", "--dbus-service", "org.freedesktop.LocalSearch3"}));
        QVERIFY2(sparql.last().contains(QStringLiteral("STRENDS(LCASE(?url), \".vesk\")")),
                 qPrintable(sparql.last()));
        const QStringList tracker = argumentsOf(QStringLiteral("tracker3"));
        QCOMPARE(tracker.mid(0, 4),
                 (QStringList{"sparql", "--dbus-service", "org.freedesktop.Tracker3.Miner.Files",
                              "--query"}));
        // baloosearch6 gets the suffix without its dot.
        QCOMPARE(argumentsOf(QStringLiteral("baloosearch6")), QStringList{"vesk"});
        // plocate is asked for a case-insensitive match on the base name, with NUL-separated
        // output.
        QCOMPARE(argumentsOf(QStringLiteral("plocate")), (QStringList{"-i", "-b", "-0", "*.vesk"}));
    }

    void theWalkStaysOnItsFileSystemAndOutOfTheTrash()
    {
        QTemporaryDir tree;
        const QString root = tree.path();
        QVERIFY(test::writeFile(root + QStringLiteral("/web/site.vesk"), "{}"));
        // A trash that is not hidden, as XDG_DATA_HOME may put it.
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // XDG_DATA_HOME points inside the tree, so the trash at data/Trash is in a folder that is
        // not hidden. It must still be skipped, while data/kept.vesk beside it is found.
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        QVERIFY(test::writeFile(root + QStringLiteral("/data/Trash/files/old.vesk"), "{}"));
        QVERIFY(test::writeFile(root + QStringLiteral("/data/kept.vesk"), "{}"));
        // Another file system below the root (a network share or a disk, say).
        const QString mount = root + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(mount));
        // Mounting needs root. Otherwise mnt stays an empty folder on the same file system.
        const bool mounted =
            ::geteuid() == 0 && QProcess::execute(QStringLiteral("/bin/mount"),
                                                  {"-t", "tmpfs", "vesk-test", mount}) == 0;
        if (mounted)
            QVERIFY(test::writeFile(mount + QStringLiteral("/elsewhere.vesk"), "{}"));

        // Never set, so the walk runs to completion.
        const std::atomic_bool cancelled = false;
        QStringList found = WalkDesktopSearch::walk({root}, QStringLiteral(".vesk"), cancelled);
        found.sort();
        // Unmounting before the QCOMPARE matters because a failing compare returns at once and
        // would leave the tmpfs mounted.
        if (mounted)
            QProcess::execute(QStringLiteral("/bin/umount"), {mount});
        qputenv("XDG_DATA_HOME", oldData);
        QCOMPARE(found, (QStringList{root + QStringLiteral("/data/kept.vesk"),
                                     root + QStringLiteral("/web/site.vesk")}));
        // The skip comes after the compare, so the trash part has been checked even without a
        // mount.
        if (!mounted)
            QSKIP("No file system could be mounted here: only the trash was tried");
    }
};

VESK_TEST(TestDesktopSearchSources)
#include "TestDesktopSearchSources.moc"
