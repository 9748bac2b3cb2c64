/*
 * Tests reading Vagrant's machine index, the JSON file under ~/.vagrant.d/data/machine-index, and
 * VagrantHelper, which loads it, watches it and reloads it. parseMachineIndex and
 * readMachineIndexData turn raw bytes into a VagrantEnvironmentDictionary in the file's order.
 * readMachineIndexData also reports a failure that refuses the whole file and a list of entries
 * left out one by one. The helper slots work on the home folder: init() deletes ~/.vagrant.d
 * before every slot, and the tests write index files, set their times and wait for
 * NotificationCenter posts to see reloads.
 */
#include "Paths.h"
#include "TestMain.h"
#include "VagrantSupport.h"

class TestVagrantHelperIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each slot, so every test starts with no index and no folder;
    // missingIndexGivesNoMachines checks that the folder is gone.
    void init() { QDir(QDir::homePath() + QStringLiteral("/.vagrant.d")).removeRecursively(); }

    void readsEntries()
    {
        // One entry as Vagrant writes it, here with the box fields directly in extra_data.
        const QByteArray index =
            "{\"version\":1,\"machines\":{"
            "\"0123456789abcdef0123456789abcdef\":{\"local_data_path\":\"/Users/u/Projects/web/"
            ".vagrant\",\"name\":\"default\",\"provider\":\"virtualbox\",\"state\":\"running\","
            "\"extra_data\":{\"name\":\"hashicorp/bionic64\",\"provider\":\"virtualbox\","
            "\"version\":\"1.0.282\"},\"vagrantfile_path\":\"/Users/u/Projects/web\"}}}";
        const VagrantEnvironmentDictionary machines = parseMachineIndex(index);
        // The id is the key under "machines", not a member of the entry.
        QCOMPARE(machines.ids(), QStringList{QStringLiteral("0123456789abcdef0123456789abcdef")});
        const VagrantEnvironmentPtr web = machines.value(machines.ids().first());
        QCOMPARE(web->hexId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(web->name(), QStringLiteral("default"));
        QCOMPARE(web->provider(), QStringLiteral("virtualbox"));
        QCOMPARE(web->stateString(), QStringLiteral("running"));
        QCOMPARE(web->path(), QStringLiteral("/Users/u/Projects/web"));
        QCOMPARE(web->friendlyName(), QStringLiteral("web"));
        // The box comes straight from extra_data here; boxDataWhereVagrantWritesIt covers
        // extra_data -> box.
        QCOMPARE(web->boxName(), QStringLiteral("hashicorp/bionic64"));
        QCOMPARE(web->boxProvider(), QStringLiteral("virtualbox"));
        QCOMPARE(web->boxVersion(), QStringLiteral("1.0.282"));
    }

    void keepsIndexOrder()
    {
        // Not sorted either way, so a sorting reader would fail.
        const QByteArray index =
            "{\"machines\":{\"mmm\":" + entry("m", "running", "/p/m/.vagrant") +
            ",\"zzz\":" + entry("z", "saved", "/p/z/.vagrant") +
            ",\"aaa\":" + entry("a", "poweroff", "/p/a/.vagrant") + "}}";
        const VagrantEnvironmentDictionary machines = parseMachineIndex(index);
        QCOMPARE(machines.ids(), (QStringList{QStringLiteral("mmm"), QStringLiteral("zzz"),
                                              QStringLiteral("aaa")}));
        QStringList names;
        // values() is expected to follow the same order as ids().
        for (const VagrantEnvironmentPtr& machine : machines.values())
            names.append(*machine->name());
        QCOMPARE(names,
                 (QStringList{QStringLiteral("m"), QStringLiteral("z"), QStringLiteral("a")}));
    }

    void malformedIndex_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("leftOut"); // entries said to be left out; -1: nothing read
        // one leaves the entry open: the machines object and the outer object both lack their
        // closing braces.
        const QByteArray one = "{\"machines\":{\"abc\":" + entry("web", "running", "/p/.vagrant");
        // Errors in the syntax outside a single entry refuse the whole index: no ids and a
        // failure.
        QTest::newRow("empty file") << QByteArray() << QStringList() << -1;
        // Nine bytes fewer ends the text partway through the entry, as a read during a rewrite
        // would see it.
        QTest::newRow("truncated mid-rewrite") << one.left(one.size() - 9) << QStringList() << -1;
        QTest::newRow("missing closing braces") << one << QStringList() << -1;
        QTest::newRow("trailing garbage") << one + "}}x" << QStringList() << -1;
        QTest::newRow("trailing comma")
            << QByteArray("{\"machines\":{\"abc\":{},}}") << QStringList() << -1;
        QTest::newRow("top-level array")
            << QByteArray("[{\"machines\":{}}]") << QStringList() << -1;
        QTest::newRow("top-level string") << QByteArray("\"machines\"") << QStringList() << -1;
        // A machines member that is not an object refuses the whole index, while a null or missing
        // one is read as no machines and no failure.
        QTest::newRow("machines is an array")
            << QByteArray("{\"machines\":[{\"name\":\"x\"}]}") << QStringList() << -1;
        QTest::newRow("machines is null")
            << QByteArray("{\"machines\":null}") << QStringList() << 0;
        QTest::newRow("no machines member") << QByteArray("{\"version\":1}") << QStringList() << 0;
        // Entries that are not objects are left out and each one is counted, here 2, while the
        // object between them is kept.
        QTest::newRow("entry not an object")
            << "{\"machines\":{\"a\":\"running\",\"b\":" + entry("db", "running", "/p/.vagrant") +
                   ",\"c\":[1,2]}}"
            << QStringList{QStringLiteral("b")} << 2;
        // Invalid UTF-8 inside a value does not drop the entry.
        QTest::newRow("invalid UTF-8 in a value")
            << QByteArray("{\"machines\":{\"a\":{\"name\":\"w\xC3\x28\"}}}")
            << QStringList{QStringLiteral("a")} << 0;
        // An escaped NUL in an id and a raw tab in a value are both accepted, and the id keeps its
        // NUL.
        QTest::newRow("raw control character")
            << QByteArray("{\"machines\":{\"a\\u0000b\":{},"
                          "\"c\":{\"name\":\"x\ty\"}}}")
            << QStringList{QStringLiteral("a\0b"), QStringLiteral("c")} << 0;
        // An id with an unpaired surrogate escape is left out and counted once.
        QTest::newRow("lone surrogate escape")
            << QByteArray("{\"machines\":{\"\\udc00\":{}}}") << QStringList() << 1;
        // 100000 levels of arrays outside the machines go past the reader's depth and refuse the
        // whole index.
        QTest::newRow("nested too deep")
            << "{\"machines\":{\"a\":{}},\"x\":" + QByteArray(100000, '[') +
                   QByteArray(100000, ']') + "}"
            << QStringList() << -1;
        // A UTF-8 byte order mark at the very start is passed over.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"machines\":{\"a\":{}}}")
                                         << QStringList{QStringLiteral("a")} << 0;
        QTest::newRow("escaped id and keys")
            << QByteArray("{\"mach\\u0069nes\":{\"caf\\u00e9 \\\"1\\\"\":{\"n\\u0061me\":\"x\"}}}")
            << QStringList{QStringLiteral("caf\u00e9 \"1\"")} << 0;
        // As Vagrant's own reader (Ruby's JSON) and Qt's: the later of two members wins.
        QTest::newRow("an id given twice, then not a machine")
            << "{\"machines\":{\"abc\":" + entry("web", "running", "/p/.vagrant") +
                   ",\"b\":{},\"abc\":\"not a machine\"}}"
            << QStringList{QStringLiteral("b")} << 1;
        // With duplicate ids the later one wins; in the row before, the later "abc" is not an
        // object, so abc is left out and counted while b stays.
        QTest::newRow("an id given twice, both machines")
            << QByteArray("{\"machines\":{\"a\":{\"name\":\"x\"},\"a\":{\"name\":\"y\"}}}")
            << QStringList{QStringLiteral("a")} << 0;
        // The same rule holds for the machines member itself: only "b" from the second one is
        // read.
        QTest::newRow("later machines member wins")
            << QByteArray("{\"machines\":{\"a\":{}},\"machines\":{\"b\":{}}}")
            << QStringList{QStringLiteral("b")} << 0;
        QTest::newRow("numbers, literals and nesting elsewhere")
            << QByteArray("{\"v\":-1.5e+3,\"t\":[true,false,null,{\"x\":[0]}],\"machines\":{\"a\":"
                          "{\"u\":0.25,\"extra_data\":{\"box\":{\"name\":\"n\"}}}}}")
            << QStringList{QStringLiteral("a")} << 0;
        // A bad escape and a trailing comma inside one entry leave out only that entry, because
        // the reader still finds where that entry ends and goes on with "c".
        QTest::newRow("a broken entry among good ones")
            << QByteArray("{\"machines\":{\"a\":{},\"b\":{\"name\":\"x\\q\",\"s\":[1,]},\"c\":{}}}")
            << QStringList{QStringLiteral("a"), QStringLiteral("c")} << 1;
        // Here "c" becomes a member of b, and the outer object is never closed, so the file ends
        // early and nothing is read.
        QTest::newRow("a broken entry that never ends")
            << QByteArray("{\"machines\":{\"a\":{},\"b\":{\"name\":\"x\" ,\"c\":{}}}")
            << QStringList() << -1;
        // Bytes that are not UTF-8 in an id leave that id out, while raw control bytes in an id,
        // two rows below, are kept.
        QTest::newRow("an id that is not UTF-8")
            << QByteArray("{\"machines\":{\"\xFF\":{},\"c\":{}}}")
            << QStringList{QStringLiteral("c")} << 1;
        QTest::newRow("an escape JSON does not know, in an id")
            << QByteArray("{\"machines\":{\"a\\q\":{},\"c\":{\"name\":\"x\\qy\"}}}")
            << QStringList{QStringLiteral("c")} << 1;
        QTest::newRow("raw control characters in an id")
            << QByteArray("{\"machines\":{\"a\x01\":{},\"c\":{}}}")
            << QStringList{QStringLiteral("a\x01"), QStringLiteral("c")} << 0;
        // Outside any string an invalid byte is an error of the whole file.
        QTest::newRow("an invalid byte outside any text")
            << QByteArray("{\"machines\":{\"a\":{}}\xFF}") << QStringList() << -1;
        // "1.", "-.5" and "-0.e1" are accepted, while a leading zero as in "01" refuses the whole
        // index.
        QTest::newRow("numbers as loose as Qt reads them")
            << QByteArray("{\"v\":1.,\"w\":-.5,\"machines\":{\"a\":{\"x\":[2.,-0.e1]}}}")
            << QStringList{QStringLiteral("a")} << 0;
        QTest::newRow("bad number")
            << QByteArray("{\"v\":01,\"machines\":{\"a\":{}}}") << QStringList() << -1;
    }
    void malformedIndex()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        QFETCH(int, leftOut);
        const MachineIndexReading reading = readMachineIndexData(json);
        QCOMPARE(reading.machines.ids(), ids);
        QCOMPARE(reading.failure.has_value(), leftOut < 0);
        // -1 expects a failure and no left-out entries; any other count expects no failure and
        // that many left out.
        QCOMPARE(reading.leftOut.size(), std::max(leftOut, 0));
    }

    // Nesting past the reader's depth is said as such, whether arrays or objects: outside the
    // machines the whole index is refused, inside one machine only that machine is left out.
    void deepNestingIsSaid()
    {
        // 600 nested objects of the form {"k": … } around 1, and 600 nested arrays, both deeper
        // than the reader goes.
        const QByteArray objects =
            QByteArray(600, '{').replace("{", "{\"k\":") + "1" + QByteArray(600, '}');
        const QByteArray arrays = QByteArray(600, '[') + QByteArray(600, ']');
        for (const QByteArray& deep : {objects, arrays}) {
            const MachineIndexReading outside =
                readMachineIndexData("{\"x\":" + deep + ",\"machines\":{\"a\":{}}}");
            QVERIFY(outside.failure);
            QVERIFY2(outside.failure->contains(QStringLiteral("nested too deeply")),
                     qPrintable(*outside.failure));
            // The same depth inside machine "a" costs only that machine; "b" after it is still
            // read.
            const MachineIndexReading inside =
                readMachineIndexData("{\"machines\":{\"a\":{\"x\":" + deep + "},\"b\":{}}}");
            QVERIFY(!inside.failure);
            QCOMPARE(inside.machines.ids(), QStringList{QStringLiteral("b")});
            QCOMPARE(inside.leftOut.size(), 1);
            QVERIFY2(inside.leftOut.first().contains(QStringLiteral("nested too deeply")),
                     qPrintable(inside.leftOut.first()));
        }
    }

    // A U+FEFF that begins a text is part of it: only the file's first bytes can be a mark.
    void markThatBeginsAText()
    {
        // Only the first three bytes of the file are taken as a mark; the same bytes at the start
        // of an id, a name and a path stay as U+FEFF.
        const MachineIndexReading reading =
            readMachineIndexData("\xEF\xBB\xBF{\"machines\":{\"\xEF\xBB\xBF"
                                 "abc\":{\"name\":\"\xEF\xBB\xBFweb\","
                                 "\"local_data_path\":\"\xEF\xBB\xBF/p/.vagrant\"}}}");
        QCOMPARE(reading.machines.ids(), QStringList{QStringLiteral("\uFEFFabc")});
        const VagrantEnvironmentPtr machine = reading.machines.values().first();
        QCOMPARE(machine->name(), QStringLiteral("\uFEFFweb"));
        // path() is local_data_path without its last part "/.vagrant", and the U+FEFF at its start
        // is kept.
        QCOMPARE(machine->path(), QStringLiteral("\uFEFF/p"));
    }

    void wrongMemberTypes()
    {
        // Every member has the wrong JSON type; the entry is still read, and each such member
        // reads as absent instead of failing the entry.
        const QByteArray index = "{\"machines\":{\"abc\":{\"name\":7,\"provider\":null,\"state\":"
                                 "[\"running\"],\"local_data_path\":{\"p\":1},\"extra_data\":"
                                 "\"box\"}}}";
        const VagrantEnvironmentDictionary machines = parseMachineIndex(index);
        QCOMPARE(machines.ids(), QStringList{QStringLiteral("abc")});
        const VagrantEnvironmentPtr machine = machines.value(QStringLiteral("abc"));
        QCOMPARE(machine->hexId(), QStringLiteral("abc"));
        QCOMPARE(machine->name(), std::nullopt);
        QCOMPARE(machine->provider(), std::nullopt);
        QCOMPARE(machine->stateString(), std::nullopt);
        // An absent state word gives the same state as any unknown word.
        QCOMPARE(int(machine->state()), int(VagrantEnvironmentStateOther));
        QCOMPARE(machine->path(), std::nullopt);
        QCOMPARE(machine->boxName(), std::nullopt);
    }

    void boxDataWhereVagrantWritesIt()
    {
        // What Vagrant itself writes: the box inside "extra_data" -> "box". The Machines window
        // shows it, so it has to be read from there.
        const QByteArray index = "{\"machines\":{\"abc\":{\"name\":\"web\",\"state\":\"saved\","
                                 "\"extra_data\":{\"box\":{\"name\":\"n\",\"provider\":\"p\","
                                 "\"version\":\"1\"}}}}}";
        const VagrantEnvironmentPtr machine = parseMachineIndex(index).value(QStringLiteral("abc"));
        QVERIFY(machine);
        QCOMPARE(machine->boxName(), QStringLiteral("n"));
        QCOMPARE(machine->boxProvider(), QStringLiteral("p"));
        QCOMPARE(machine->boxVersion(), QStringLiteral("1"));
        QCOMPARE(machine->name(), QStringLiteral("web"));
        QCOMPARE(machine->stateString(), QStringLiteral("saved"));
        // Deeper still is nobody's box.
        const QByteArray deeper = "{\"machines\":{\"abc\":{\"extra_data\":{\"box\":{\"box\":"
                                  "{\"name\":\"n\"}}}}}}";
        // Only extra_data itself and extra_data -> box are looked at for the box.
        QCOMPARE(parseMachineIndex(deeper).value(QStringLiteral("abc"))->boxName(), std::nullopt);
    }

    void missingIndexGivesNoMachines()
    {
        // Built with default options, after init() has removed the folder.
        VagrantHelper helper;
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.vagrant.d")));
        QCOMPARE(helper.pathToMachineIndex(), indexPath());
        QCOMPARE(helper.pathToMachineIndexDirectory(),
                 QDir::homePath() + QStringLiteral("/.vagrant.d/data/machine-index"));
        QVERIFY(helper.environmentsArray().isEmpty());
        // numberOfRunningMachines returns an unsigned count, hence 0u.
        QCOMPARE(helper.numberOfRunningMachines(), 0u);
        // The folder that does not exist yet is watched all the same.
        QVERIFY(helper.cdEventsIndex());
        // The watch is on the index's folder, not on the index file.
        QCOMPARE(helper.cdEventsIndex()->watchedURLs(),
                 QList<QUrl>{QUrl::fromLocalFile(helper.pathToMachineIndexDirectory())});
    }

    void indexThatIsAFolderGivesNoMachines()
    {
        QVERIFY(QDir().mkpath(indexPath()));
        // An index path that is a folder gives no machines instead of an error.
        QVERIFY(loadMachineIndex(indexPath()).isEmpty());
    }

    void reloadReplacesRecords()
    {
        QVERIFY(test::writeFile(
            indexPath(), "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") +
                             ",\"def\":" + entry("db", "Running", "/p/web/.vagrant") + "}}"));
        // Made-up folders: only the state words count here.
        VagrantHelper::Options options = optionsWithVagrant(QStringLiteral("/nonexistent/vagrant"));
        // Turned off so the project folders named in the entries are not looked for.
        options.lookForFolders = false;
        VagrantHelper helper(options);
        QCOMPARE(helper.environments().size(), 2);
        QCOMPARE(helper.numberOfRunningMachines(), 1u); // "Running" is not running
        const VagrantEnvironmentPtr before = helper.environments().value(QStringLiteral("abc"));

        QVERIFY(test::writeFile(
            indexPath(),
            "{\"machines\":{\"abc\":" + entry("web", "poweroff", "/p/web/.vagrant") + "}}"));
        // The reload builds new records instead of changing the old ones: the pointer taken before
        // still holds the old state word, as the next lines check.
        helper.loadEnvironments();
        const VagrantEnvironmentPtr after = helper.environments().value(QStringLiteral("abc"));
        QVERIFY(after);
        QVERIFY(before != after);
        QCOMPARE(before->stateString(), QStringLiteral("running"));
        QCOMPARE(after->stateString(), QStringLiteral("poweroff"));
        QCOMPARE(helper.environments().ids(), QStringList{QStringLiteral("abc")});
        QCOMPARE(helper.numberOfRunningMachines(), 0u);

        // Caught halfway through Vagrant's rewrite: the records stay, and one more reading
        // shortly after finds the whole index and tells everyone.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // A cut-off index: loadEnvironments returns false and keeps the records of the last good
        // read.
        QVERIFY(test::writeFile(indexPath(), "{\"machines\":{\"abc\":{\"name\":"));
        QVERIFY(!helper.loadEnvironments());
        QCOMPARE(helper.environments().value(QStringLiteral("abc")), after);
        // No loadEnvironments call follows: QTRY_COMPARE waits for the helper to post on its own,
        // and that reading also brings in the new id "xyz".
        QVERIFY(test::writeFile(
            indexPath(), "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") +
                             ",\"xyz\":" + entry("ci", "running", "/p/ci/.vagrant") + "}}"));
        QTRY_COMPARE(posted.count(), 1);
        QCOMPARE(helper.environments().ids(),
                 (QStringList{QStringLiteral("abc"), QStringLiteral("xyz")}));

        // A retry that succeeded leaves no problem to report.
        QCOMPARE(helper.indexProblem(), QString());

        // Still broken at the second look: still the old records, once said why, and no
        // polling after that.
        QVERIFY(test::writeFile(indexPath(), "{\"machines\":"));
        QVERIFY(!helper.loadEnvironments());
        QTRY_COMPARE(posted.count(), 2);
        // Three retry delays without a second new post show the helper does not keep retrying.
        QTest::qWait(3 * VagrantHelper::kIndexRetryDelay);
        QCOMPARE(posted.count(), 2);
        QCOMPARE(helper.environments().size(), 2);
        // The problem names the file with ~ for the home folder and gives the reason the reading
        // failed.
        QCOMPARE(helper.indexProblem(),
                 QStringLiteral("Vagrant's machine index (~/.vagrant.d/data/machine-index/index) "
                                "cannot be read: it ends too early."));

        // A removed index is no machines at all, and nothing wrong.
        QVERIFY(QFile::remove(indexPath()));
        // With the index removed, loadEnvironments succeeds with no machines and the problem is
        // cleared.
        QVERIFY(helper.loadEnvironments());
        QVERIFY(helper.environmentsArray().isEmpty());
        QCOMPARE(helper.indexProblem(), QString());
    }

    // After the computer started again, the machines that lived in memory only are asked for:
    // running ones, and libvirt's paused ones (in QEMU's memory, gone with it); not a machine
    // shut off, nor VirtualBox's saved one (on disk).
    void machinesInMemoryAreCheckedAfterARestart()
    {
        // Each in a project folder of its own that is there: a check needs one.
        const auto machine = [](const char* name, const char* provider,
                                const char* state) -> QByteArray {
            // mkpath on a folder that is already there still succeeds, so building one entry twice
            // does no harm.
            const QString folder = QDir::homePath() + QStringLiteral("/p/") + QLatin1String(name);
            QDir().mkpath(folder);
            return QByteArray("{\"name\":\"") + name + "\",\"provider\":\"" + provider +
                   "\",\"state\":\"" + state + "\",\"local_data_path\":\"" +
                   QFile::encodeName(folder) + "/.vagrant\"}";
        };
        QVERIFY(test::writeFile(indexPath(),
                                "{\"machines\":{\"a\":" + machine("run", "libvirt", "running") +
                                    ",\"b\":" + machine("pause", "libvirt", "paused") +
                                    ",\"c\":" + machine("off", "libvirt", "shutoff") +
                                    ",\"d\":" + machine("vbox", "virtualbox", "saved") + "}}"));
        // The index is dated 60 seconds before the system booted, so its machine states come from
        // before the restart.
        const std::optional<QDateTime> boot = systemBootTime();
        QVERIFY(boot);
        QFile index(indexPath());
        QVERIFY(index.open(QIODevice::ReadWrite));
        QVERIFY(index.setFileTime(boot->addSecs(-60), QFileDevice::FileModificationTime));
        index.close();
        VagrantHelper::Options options = optionsWithVagrant(QStringLiteral("/bin/sleep"));
        options.lookForFolders = false;
        VagrantHelper helper(options);
        // With the two libvirt machines in memory, starting the checks must report success.
        QVERIFY(helper.checkStatesAfterRestart());
        QStringList checking;
        for (const QString& id : helper.environments().ids()) {
            if (helper.isCheckingState(id))
                checking.append(id);
        }
        // Compared as a list, so the checked ids must also come in index order.
        QCOMPARE(checking, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // Stops the checks this slot started before the helper goes out of scope.
        helper.stopStateChecks();
    }

    void firstLoadPostsNothing()
    {
        QVERIFY(test::writeFile(
            indexPath(),
            "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") + "}}"));
        // The spy exists before the helper, so a post made while the helper is being built would
        // be counted too.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        VagrantHelper helper(optionsWithVagrant(QStringLiteral("/nonexistent/vagrant")));
        helper.loadEnvironments();
        QCOMPARE(helper.environments().size(), 1);
        // Neither the first reading while the helper is built nor a reload of the unchanged index
        // posts.
        QCOMPARE(posted.count(), 0);
    }

    void indexChangeReloadsAndNotifies()
    {
        // Watched before the folder exists, as for a user who has never run Vagrant.
        VagrantHelper helper;
        QList<VagrantEnvironmentDictionary> objects;
        QObject observer;
        NotificationCenter::defaultCenter().observe(
            NOTE_MACHINE_INDEX_CHANGED, &observer, [&objects](const QVariant& object) {
                // The posted object is the newly read dictionary, so it can be checked apart from
                // the helper's own records.
                objects.append(object.value<VagrantEnvironmentDictionary>());
            });

        QVERIFY(test::writeFile(indexPath(), "{\"machines\":{\"abc\":" +
                                                 entry("web", "saved", "/p/web/.vagrant") + "}}"));
        // Allows up to 20 seconds, since the folder has to be made and noticed first; last() is
        // checked because more than one post may come.
        QTRY_VERIFY_WITH_TIMEOUT(!objects.isEmpty() && objects.last().size() == 1, 20000);
        QCOMPARE(helper.environments().ids(), QStringList{QStringLiteral("abc")});
        QCOMPARE(helper.environments().value(QStringLiteral("abc"))->stateString(),
                 QStringLiteral("saved"));
        // The dictionary that was posted holds the new state word as well as the helper.
        QCOMPARE(objects.last().value(QStringLiteral("abc"))->stateString(),
                 QStringLiteral("saved"));
    }
};

VESK_TEST(TestVagrantHelperIndex)
#include "TestVagrantHelperIndex.moc"
