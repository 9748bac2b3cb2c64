/*
 * Integration tests of VeskUpdateFinder and WalkDesktopSearch, using a temporary tree of files and
 * a LocalHttpServer on the loopback address. A search gathers document paths from the
 * DesktopSearch that the finder's factory makes, together with documents noted as known. Each
 * gathered document that names a remote URL is then fetched through HTTPRequests and judged;
 * newer, not-ignored ones become available updates and menu entries. The tests drive
 * beginSearching and wait on gatheringFinished and the network manager's finished signal. They
 * check which files count as the user's own, that stale answers are dropped, and how the next
 * search is scheduled.
 */
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopSearch.h"
#include "DocumentController.h"
#include "EditorTestSupport.h"
#include "Fakes.h"
#include "Settings.h"
#include "VeskDocument.h"
#include "HTTPRequests.h"
#include "LocalHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "UserDefaults.h"
#include "VeskUpdateFinder.h"

using namespace vesk;
using vesk::test::EditorWorld;
using vesk::test::kOtherUUID;
using vesk::test::kUUID;
using vesk::test::LocalHttpServer;
using vesk::test::veskDocument;

// Registers the entry list with Qt's meta-type system so values of it can be carried in a
// QVariant.
Q_DECLARE_METATYPE(QList<VeskUpdateFinder::Entry>)

// The finder with real searches of a temporary tree and real checks against 127.0.0.1.
class TestUpdateFinder : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    // Address on a port whose server was a local of initTestCase, so by the time tests run nothing
    // answers there; it stands for an unreachable remote.
    QUrl m_refused;

    QString url(const QString& path) const { return m_server.url(path).toString(); }

    // Builds a UUID-shaped string whose last group is n zero-padded to twelve digits, e.g. 7 gives
    // 00000000-0000-0000-0000-000000000007.
    static QString uuidFor(int n)
    {
        return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        LocalHttpServer closed;
        QVERIFY(closed.listen());
        m_refused = closed.url(QStringLiteral("/gone.vesk"));
    }
    // Every test starts with empty user defaults, so no ignore entries or known documents carry
    // over, and with an empty request log on the shared server.
    void init()
    {
        UserDefaults::standard().clear();
        m_server.clearRequests();
    }

    void walkFindsDocumentsInAnyCaseAndSkipsHiddenFolders()
    {
        QTemporaryDir tree;
        const QString root = tree.path();
        const QStringList wanted{root + QStringLiteral("/a/site.vesk"),
                                 root + QStringLiteral("/b/deep/er/UPPER.VESK"),
                                 root + QStringLiteral("/Mixed.Vesk")};
        // The wanted files vary depth and the case of the extension, so matching ".vesk" must
        // ignore case.
        for (const QString& path : wanted)
            QVERIFY(test::writeFile(path, "{}"));
        // Files the walk must skip: one inside a hidden folder, a hidden file, a name that only
        // contains the extension, and another extension.
        QVERIFY(test::writeFile(root + QStringLiteral("/.hidden/secret.vesk"), "{}"));
        QVERIFY(test::writeFile(root + QStringLiteral("/a/.dot.vesk"), "{}"));
        QVERIFY(test::writeFile(root + QStringLiteral("/a/site.vesk.bak"), "{}"));
        QVERIFY(test::writeFile(root + QStringLiteral("/a/notes.txt"), "{}"));
        // A symbolic link from a folder to itself; the walk must still finish and report each file
        // once, since the result must equal the wanted list exactly.
        QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/a/loop")));

        WalkDesktopSearch search({root});
        QSignalSpy finished(&search, &DesktopSearch::finishedGathering);
        search.start(QStringLiteral(".vesk"));
        // The walk reports asynchronously, so the test polls while processing events.
        QTRY_COMPARE(finished.size(), 1);
        QStringList found = search.results();
        found.sort();
        QStringList expected = wanted;
        expected.sort();
        QCOMPARE(found, expected);
    }

    void stoppedSearchNeverReports()
    {
        QTemporaryDir tree;
        QVERIFY(test::writeFile(tree.path() + QStringLiteral("/x.vesk"), "{}"));
        WalkDesktopSearch search({tree.path()});
        QSignalSpy finished(&search, &DesktopSearch::finishedGathering);
        search.start(QStringLiteral(".vesk"));
        // Stopping right after starting must suppress finishedGathering; the 100 ms wait gives a
        // late report time to show up.
        search.stop();
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
    }

    void listsOnlyNewerNotIgnoredDocuments()
    {
        // The tree lives under the home folder because documents outside it are not checked, as
        // the outside.vesk case below shows.
        QTemporaryDir tree(QDir::homePath() + QStringLiteral("/tree-XXXXXX"));
        const QString root = tree.path();
        // One document in the tree: its path below the root, its UUID and local revision, and the
        // revision and UUID its server answers with.
        struct Case
        {
            QString file;
            QString uuid;
            int local;
            std::optional<int> remote; // nothing: no remote URL
            QString remoteUUID;
        };
        // Outcomes the cases are meant to produce: web and db are newer, same is equal, ignored
        // offers the revision its ignore entry names, no-remote has no URL, mismatch answers
        // another UUID, and the hidden one is never walked.
        const QList<Case> cases{
            {QStringLiteral("web/site.vesk"), uuidFor(1), 1, 2, uuidFor(1)},
            {QStringLiteral("db/UPPER.VESK"), uuidFor(2), 3, 4, uuidFor(2)},
            {QStringLiteral("same/same.vesk"), uuidFor(3), 4, 4, uuidFor(3)},
            {QStringLiteral("ignored/ignored.vesk"), uuidFor(4), 1, 5, uuidFor(4)},
            {QStringLiteral("local/no-remote.vesk"), uuidFor(5), 1, std::nullopt, QString()},
            {QStringLiteral("other/mismatch.vesk"), uuidFor(6), 1, 9, kOtherUUID},
            {QStringLiteral(".hidden/hidden.vesk"), uuidFor(7), 1, 2, uuidFor(7)},
        };
        for (const Case& c : cases) {
            std::optional<QString> remoteURL;
            if (c.remote) {
                // Each remote copy is served at a path named after the local UUID, and the served
                // copy itself names no remote URL.
                const QString path = u'/' + c.uuid + QStringLiteral(".vesk");
                remoteURL = url(path);
                m_server.setResponse(path, LocalHttpServer::Response::text(veskDocument(
                                               c.remoteUUID, *c.remote, std::nullopt)));
            }
            QVERIFY(
                test::writeFile(root + u'/' + c.file, veskDocument(c.uuid, c.local, remoteURL)));
        }
        // One document points at the unreachable address and one is not JSON; both are noted but
        // can yield no update.
        QVERIFY(test::writeFile(root + QStringLiteral("/down/offline.vesk"),
                                veskDocument(uuidFor(8), 1, m_refused.toString())));
        QVERIFY(test::writeFile(root + QStringLiteral("/junk/broken.vesk"), "not json"));
        // The ignore entry gives uuid 4 revision 5, exactly the revision its server offers.
        settings::updateIgnores.setValue(QVariantMap{{uuidFor(4), 5}});

        HTTPRequests http;
        VeskUpdateFinder finder;
        // All of them were opened in Vesk once, but for the hidden one, which the walk skips.
        for (const Case& c : cases) {
            // The hidden document is left unnoted, so nothing can bring it into the search.
            if (!c.file.startsWith(u'.'))
                finder.noteDocument(root + u'/' + c.file);
        }
        finder.noteDocument(root + QStringLiteral("/down/offline.vesk"));
        finder.noteDocument(root + QStringLiteral("/junk/broken.vesk"));
        // Documents that are not the user's own are never checked, though each names a server
        // with a newer revision: one saved from a mail and never opened, one opened but outside
        // the home folder, and another user's.
        const auto served = [this](const QString& name) {
            // Serves revision 9 of one shared UUID at /name.vesk and returns a local revision-1
            // document that points there, so each of these would be an update if it were ever
            // checked.
            const QString path = u'/' + name + QStringLiteral(".vesk");
            m_server.setResponse(
                path, LocalHttpServer::Response::text(veskDocument(uuidFor(20), 9, std::nullopt)));
            return veskDocument(uuidFor(20), 1, url(path));
        };
        QVERIFY(test::writeFile(root + QStringLiteral("/Downloads/from-mail.vesk"),
                                served(QStringLiteral("mail"))));
        QTemporaryDir outside;
        QVERIFY(test::writeFile(outside.filePath(QStringLiteral("outside.vesk")),
                                served(QStringLiteral("outside"))));
        finder.noteDocument(outside.filePath(QStringLiteral("outside.vesk")));
        const QString theirs = root + QStringLiteral("/shared/theirs.vesk");
        QVERIFY(test::writeFile(theirs, served(QStringLiteral("theirs"))));
        finder.noteDocument(theirs);
        // Only root can hand the file to another user id. Otherwise theirs stays the user's own
        // and is checked like any other, which the counts below allow for.
        const bool root_ = ::getuid() == 0;
        if (root_)
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        // Replies are spied on through this HTTPRequests' network manager, so the finder must use
        // it for its checks.
        finder.setHTTPRequests(&http);
        finder.setSearchFactory(
            [root] { return std::make_unique<WalkDesktopSearch>(QStringList{root}); });
        QSignalSpy gathered(&finder, &VeskUpdateFinder::gatheringFinished);
        QSignalSpy replies(http.manager(), &QNetworkAccessManager::finished);
        QSignalSpy changed(&finder, &VeskUpdateFinder::changed);
        // changed fires once right away when a search begins, before anything is gathered.
        finder.beginSearching();
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(gathered.size(), 1);
        // Nine paths when theirs remains the user's: the eight documents noted in the tree, plus
        // theirs. from-mail was never noted and outside.vesk lies outside the home folder, so
        // neither is gathered.
        QCOMPARE(gathered.first().first().toStringList().size(), root_ ? 8 : 9);
        // Requests for the five documents with a remote URL, the unreachable one included.
        QTRY_COMPARE(replies.size(), root_ ? 6 : 7);
        // Gives queued handling of the last reply a turn before the results are read.
        QCoreApplication::processEvents();
        // None of the foreign documents reached the server. Theirs is only checked for this when
        // it really belongs to another user.
        for (const char* name : {"/mail.vesk", "/outside.vesk", "/theirs.vesk"}) {
            if (root_ || qstrcmp(name, "/theirs.vesk") != 0)
                QVERIFY2(m_server.requestsFor(QString::fromLatin1(name)).isEmpty(), name);
        }

        QStringList found = finder.availableUpdates();
        found.removeAll(theirs); // the user's own when the test cannot give it to another
        found.sort();
        QCOMPARE(found, (QStringList{root + QStringLiteral("/db/UPPER.VESK"),
                                     root + QStringLiteral("/web/site.vesk")}));
        // One change when the search began and one for each document that became an update: site,
        // UPPER, and theirs when it stays the user's.
        QCOMPARE(changed.size(), root_ ? 3 : 4);
        QList<VeskUpdateFinder::Entry> entries = finder.updatesMenuEntries();
        entries.removeIf([&theirs](const auto& entry) { return entry.path == theirs; });
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.title < b.title; });
        QCOMPARE(entries,
                 (QList<VeskUpdateFinder::Entry>{{QStringLiteral("UPPER.VESK - Update Available"),
                                                  root + QStringLiteral("/db/UPPER.VESK")},
                                                 {QStringLiteral("site.vesk - Update Available"),
                                                  root + QStringLiteral("/web/site.vesk")}}));
        QVERIFY(m_server.requestsFor(u'/' + uuidFor(7) + QStringLiteral(".vesk")).isEmpty());
        QVERIFY(finder.isNextSearchScheduled());
        // The next search is about kSearchInterval away; the one-minute margin absorbs the time
        // the test itself took.
        QVERIFY(finder.remainingUntilNextSearch() > VeskUpdateFinder::kSearchInterval - 60000);

        // A new search starts empty, so a stale entry never lingers.
        finder.beginSearching();
        QVERIFY(finder.availableUpdates().isEmpty());
        // Beginning a search also cancels the pending scheduled one until this search has
        // gathered.
        QVERIFY(!finder.isNextSearchScheduled());
    }

    void nothingFoundStillSearchesAgain()
    {
        QTemporaryDir empty;
        VeskUpdateFinder finder;
        int searches = 0;
        finder.setSearchFactory([&] {
            ++searches;
            return std::make_unique<WalkDesktopSearch>(QStringList{empty.path()});
        });
        // A 20 ms interval lets the scheduled follow-up run within the QTRY timeout, showing that
        // an empty search still schedules the next.
        finder.setSearchInterval(20);
        QSignalSpy gathered(&finder, &VeskUpdateFinder::gatheringFinished);
        finder.beginSearching();
        QTRY_VERIFY(gathered.size() >= 2);
        QVERIFY(searches >= 2);
        QVERIFY(finder.availableUpdates().isEmpty());
        QVERIFY(finder.updatesMenuEntries().isEmpty());
    }

    // Decision: answers of an earlier search's checks are dropped once a new search started.
    void answersOfAnEarlierSearchAreDropped()
    {
        // The document must be under the home folder to be checked at all.
        QTemporaryDir tree(QDir::homePath() + QStringLiteral("/tree-XXXXXX"));
        const QString file = tree.path() + QStringLiteral("/late.vesk");
        LocalHttpServer::Response slow =
            LocalHttpServer::Response::text(veskDocument(kUUID, 9, std::nullopt));
        // The 150 ms delay keeps the answer in flight when the second search begins.
        slow.delayMs = 150;
        m_server.setResponse(QStringLiteral("/late.vesk"), slow);
        QVERIFY(test::writeFile(file, veskDocument(kUUID, 1, url(QStringLiteral("/late.vesk")))));

        HTTPRequests http;
        VeskUpdateFinder finder;
        finder.noteDocument(file);
        finder.setHTTPRequests(&http);
        // The factory hands out one result list per search: first the file, then nothing, then
        // empty lists once these are used up.
        QList<QStringList> results{{file}, {}};
        finder.setSearchFactory([&] {
            return std::make_unique<FakeDesktopSearch>(results.isEmpty() ? QStringList{}
                                                                         : results.takeFirst());
        });
        QSignalSpy gathered(&finder, &VeskUpdateFinder::gatheringFinished);
        QSignalSpy replies(http.manager(), &QNetworkAccessManager::finished);
        finder.beginSearching();
        QTRY_COMPARE(gathered.size(), 1);
        QTRY_COMPARE(m_server.requestsFor(QStringLiteral("/late.vesk")).size(), 1);
        // Gone by the second search, which has nothing to check.
        QVERIFY(QFile::remove(file));
        // Starts the second search while the first search's check is still waiting for its delayed
        // answer.
        finder.beginSearching();
        QTRY_COMPARE(gathered.size(), 2);
        // The delayed reply does arrive, but it belonged to the first search, so nothing is
        // listed.
        QTRY_COMPARE(replies.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(finder.availableUpdates().isEmpty());

        // The same answer within its own search is listed.
        QVERIFY(test::writeFile(file, veskDocument(kUUID, 1, url(QStringLiteral("/late.vesk")))));
        // A third search finds the file again, and this time its own answer is listed.
        results = {{file}};
        finder.beginSearching();
        QTRY_COMPARE(replies.size(), 2);
        QTRY_COMPARE(finder.availableUpdates(), QStringList{file});
    }

    // Decision: a search started at launch or after an alert replaces the scheduled one.
    void newSearchReplacesTheScheduledOne()
    {
        // Counts factory calls, one per started search.
        VeskUpdateFinder finder;
        int searches = 0;
        finder.setSearchFactory([&] {
            ++searches;
            return std::make_unique<FakeDesktopSearch>(QStringList{});
        });
        QSignalSpy gathered(&finder, &VeskUpdateFinder::gatheringFinished);
        finder.beginSearching();
        QTRY_COMPARE(gathered.size(), 1);
        QVERIFY(finder.isNextSearchScheduled());
        finder.beginSearching(); // e.g. after an "Update Available" answer
        QVERIFY(!finder.isNextSearchScheduled());
        QTRY_COMPARE(gathered.size(), 2);
        QVERIFY(finder.isNextSearchScheduled());
        QCOMPARE(searches, 2);
        // A search stopped before it gathered never reports.
        finder.beginSearching();
        // Two searches back to back: the first is replaced before it gathers. Only one more
        // gatheringFinished arrives, though the factory ran twice, for four calls in all.
        finder.beginSearching();
        QTRY_COMPARE(gathered.size(), 3);
        // A short extra wait shows that no late report from the replaced search follows.
        QTest::qWait(20);
        QCOMPARE(gathered.size(), 3);
        QCOMPARE(searches, 4);
    }

    // Whatever the desktop search returns, documents Vesk saved or opened must be gathered.
    void documentsVeskSavesJoinEverySearch()
    {
        // Saved through the document window, as a user does, in the home folder.
        EditorWorld world;
        QTemporaryDir home(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        VeskDocument* document = world.controller().newDocument();
        const QString path = home.filePath(QStringLiteral("fresh/new.vesk"));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("fresh"))));
        world.panels.answer(path);
        QVERIFY(document->saveDocument());
        // Saving alone registers the path with the shared finder.
        QVERIFY(VeskUpdateFinder::sharedInstance().knownDocuments().contains(path));

        // The desktop's search does not know it yet, or fails altogether: it is checked anyway.
        const QList<DesktopSearch::Factory> searches{
            [] { return std::make_unique<FakeDesktopSearch>(QStringList{}); },
            [] { return std::make_unique<ChainedDesktopSearch>(QList<DesktopSearch::Factory>{}); },
        };
        // One search finds nothing and one chains no searches at all; in both, the noted document
        // is still gathered.
        for (const DesktopSearch::Factory& factory : searches) {
            VeskUpdateFinder finder;
            finder.noteDocument(path);
            // A noted path that no longer exists is left out of what is gathered.
            finder.noteDocument(home.filePath(QStringLiteral("deleted-since.vesk")));
            finder.setSearchFactory(factory);
            QSignalSpy gathered(&finder, &VeskUpdateFinder::gatheringFinished);
            finder.beginSearching();
            QTRY_COMPARE(gathered.size(), 1);
            QCOMPARE(gathered.first().first().toStringList(), QStringList{path});
            QVERIFY(finder.isNextSearchScheduled());
        }

        // Known from an earlier launch, and one file found through two paths is checked once.
        const QString link = home.filePath(QStringLiteral("linked"));
        // The link makes the saved file reachable through a second path.
        QVERIFY(QFile::link(home.filePath(QStringLiteral("fresh")), link));
        // This finder has nothing noted itself; the saved path is known already, and the search
        // reports the same file through the link.
        VeskUpdateFinder next;
        next.setSearchFactory([link] {
            return std::make_unique<FakeDesktopSearch>(
                QStringList{link + QStringLiteral("/new.vesk")});
        });
        QSignalSpy gathered(&next, &VeskUpdateFinder::gatheringFinished);
        next.beginSearching();
        QTRY_COMPARE(gathered.size(), 1);
        // Only the path the search reported appears, so the known path and the linked path are
        // taken as one file.
        QCOMPARE(gathered.first().first().toStringList(),
                 QStringList{link + QStringLiteral("/new.vesk")});

        // One opened in Vesk counts too.
        const QString opened = home.filePath(QStringLiteral("opened.vesk"));
        QVERIFY(test::writeFile(opened, veskDocument(kUUID, 1, std::nullopt)));
        QVERIFY(world.controller().openDocument(opened));
        // The document opened most recently comes first among the known documents.
        QCOMPARE(VeskUpdateFinder::sharedInstance().knownDocuments().first(), opened);
    }
};

VESK_TEST(TestUpdateFinder)
#include "TestUpdateFinder.moc"
