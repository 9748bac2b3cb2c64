#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopSearch.h"
#include "TestMain.h"
#include "TestSupport.h"

using namespace vesk;

namespace {

const QString kMiner = QStringLiteral("/usr/libexec/tracker-miner-fs-3");

} // namespace

// GNOME's file index for real: tracker-miner-fs indexes a private home on a private session bus,
// and the search for documents finds what it indexed and, in the same round, what lies outside
// its folders.
class TestTrackerSearch : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    QProcess m_miner;
    // The index leaves out everything under /tmp, where the tests' homes are, and where a
    // clone may be built too.
    static QString homeTemplate()
    {
        const QString build = QStringLiteral(VESK_BINARY_DIR);
        const QString parent =
            build == QLatin1String("/tmp") || build.startsWith(QLatin1String("/tmp/"))
                ? QStringLiteral("/var/tmp")
                : build;
        return parent + QStringLiteral("/tracker-home-XXXXXX");
    }
    QTemporaryDir m_home{homeTemplate()};

    QString home(const QString& path) const { return QDir::homePath() + u'/' + path; }

    QStringList indexed() const
    {
        QProcess query;
        query.start(QStringLiteral("tracker3"),
                    {QStringLiteral("sparql"), QStringLiteral("--dbus-service"),
                     QStringLiteral("org.freedesktop.Tracker3.Miner.Files"),
                     QStringLiteral("--query"),
                     QStringLiteral("SELECT ?url WHERE { ?file a nfo:FileDataObject ; nie:url ?url "
                                    ". FILTER(STRENDS(?url, \".vesk\")) }")});
        query.waitForFinished(10000);
        return QString::fromUtf8(query.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(kMiner) ||
            QStandardPaths::findExecutable(QStringLiteral("tracker3")).isEmpty())
            QSKIP("tracker-miner-fs and tracker3 are not installed (scripts/setup.sh)");
        QVERIFY2(!m_bus.start().isEmpty(), "dbus-daemon could not be started");
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", home(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", home(QStringLiteral(".cache")).toUtf8());
        // The home as GNOME has it: the user's folders named, the index in its defaults except
        // that it starts at once instead of after 15 seconds.
        QVERIFY(test::writeFile(home(QStringLiteral(".config/user-dirs.dirs")),
                                "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
        QVERIFY(test::writeFile(home(QStringLiteral(".config/glib-2.0/settings/keyfile")),
                                "[org/freedesktop/tracker3/miner/files]\ninitial-sleep=0\n"));
        QVERIFY(test::writeFile(home(QStringLiteral("Documents/indexed.vesk")), "{}"));
        // Where developers keep projects, outside the index's folders.
        QVERIFY(test::writeFile(home(QStringLiteral("projects/shop/walked.vesk")), "{}"));

        // The index and its command-line client read their schemas and ontology from the
        // system's data folders.
        qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        m_miner.setProcessEnvironment(environment);
        m_miner.setProcessChannelMode(QProcess::ForwardedChannels);
        m_miner.start(kMiner, {});
        QVERIFY(m_miner.waitForStarted());
        // Asked before it has its name, the bus would start a second one. A fresh index reads its
        // ontology first, which takes a while on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                     QStringLiteral("org.freedesktop.Tracker3.Miner.Files")),
                                 60000);
        // In wall time (Qt 6.4's QTRY_* counts only its waits, and each query takes a while),
        // a query a second, leaving the cores to the indexer.
        const auto listed = [this] {
            if (indexed().join(u' ').contains(QStringLiteral("indexed.vesk")))
                return true;
            QTest::qWait(1000);
            return false;
        };
        QVERIFY2(QTest::qWaitFor(listed, 180000),
                 "the index never listed the document in three minutes");
    }
    void cleanupTestCase()
    {
        m_miner.terminate();
        if (!m_miner.waitForFinished(5000))
            m_miner.kill();
    }

    void indexAndWalkInOneRound()
    {
        QVERIFY2(!indexed().join(u' ').contains(QStringLiteral("walked.vesk")),
                 "the index reached the projects folder: nothing is left to the walk");
        std::unique_ptr<DesktopSearch> search = DesktopSearch::create();
        QSignalSpy finished(search.get(), &DesktopSearch::finishedGathering);
        search->start(QStringLiteral(".vesk"));
        QVERIFY(finished.wait(30000));
        QStringList results = search->results();
        results.sort();
        QCOMPARE(results, QStringList({home(QStringLiteral("Documents/indexed.vesk")),
                                       home(QStringLiteral("projects/shop/walked.vesk"))}));
        QVERIFY2(search->source().contains(QStringLiteral("tracker3")),
                 qPrintable(search->source()));
        QCOMPARE(static_cast<JoinedDesktopSearch*>(search.get())->failures(), QStringList());
    }
};

VESK_TEST(TestTrackerSearch)
#include "TestTrackerSearch.moc"
