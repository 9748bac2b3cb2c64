/*
 * Tests the Vagrant integration with Qt Test. It covers the state rules and naming of machine
 * records, reading and reloading the machine index under the home folder, building and running
 * vagrant commands, and the SSH terminal scripts. Helpers at the top build records, write index
 * entries and owner-only executables, and parse the output of kFakeVagrant, a bash script that
 * prints its folder and each argument on its own line. Four QObject classes are registered at the
 * end. Index tests wipe .vagrant.d before each test, command tests reset UserDefaults and
 * FAKE_VAGRANT_STATUS, and SSH tests install a RecordingWorkspace that captures each script before
 * it is run with QProcess.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include "CDEvents.h"
#include "MachineIndex.h"
#include "NotificationCenter.h"
#include "OutputWindowController.h"
#include "SSHHelper.h"
#include "ShellQuote.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VagrantEnvironment.h"
#include "VagrantHelper.h"
#include "Workspace.h"

using namespace vesk;

namespace {

// The location where the tests write index files and where they expect VagrantHelper to look, as
// missingIndexGivesNoMachines checks through pathToMachineIndex.
QString indexPath()
{
    return QDir::homePath() + QStringLiteral("/.vagrant.d/data/machine-index/index");
}

// Sets only id, name, path and state on a new record; each may be nullopt. The state defaults to
// "running", so records are running unless a caller passes another value; description's sparse
// record passes nullopt for all three to get "(null)" fields.
VagrantEnvironmentPtr record(const std::optional<QString>& id, const std::optional<QString>& name,
                             const std::optional<QString>& path,
                             const std::optional<QString>& state = QStringLiteral("running"))
{
    auto environment = std::make_shared<VagrantEnvironment>();
    environment->setHexId(id);
    environment->setName(name);
    environment->setPath(path);
    environment->setStateString(state);
    return environment;
}

// One machine entry of an index, as Vagrant writes it.
QByteArray entry(const QByteArray& name, const QByteArray& state, const QByteArray& dataPath)
{
    // The fields are spliced in without JSON escaping, so callers pass only text without quotes or
    // backslashes. The result is one object with no id key; callers prefix it with "\"id\":" and
    // join entries with commas inside "machines".
    return "{\"local_data_path\":\"" + dataPath + "\",\"name\":\"" + name +
           "\",\"provider\":\"virtualbox\",\"state\":\"" + state +
           "\",\"vagrantfile_name\":null,\"updated_at\":null,\"extra_data\":{}}";
}

// A stand-in for vagrant that prints where it runs and what it was given, one line each.
const QByteArray kFakeVagrant = "#!/bin/bash\n"
                                "printf 'cwd=%s\\n' \"$PWD\"\n"
                                "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                "exit \"${FAKE_VAGRANT_STATUS:-0}\"\n";

// Returns false if either the write or the permission change fails, so callers can QVERIFY it.
bool writeExecutable(const QString& path, const QByteArray& text)
{
    if (!test::writeFile(path, text))
        return false;
    // Replaces all permission bits with owner read, write and execute (0700); the execute bit lets
    // QProcess and bash start the script directly through its shebang.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

// What the fake vagrant printed: its folder and its arguments.
struct FakeRun
{
    // Text of the cwd= line, the $PWD the script saw when it started.
    QString cwd;
    // One entry per arg= line, in the order the script received them.
    QStringList arguments;
};

// Rebuilds a FakeRun from captured output. For example, "cwd=/p\narg=destroy\narg=x\ntouch
// PWNED\n" gives cwd "/p" and arguments ["destroy", "x\ntouch PWNED"], because the third line does
// not start a record and is joined to the last argument.
FakeRun parseFakeRun(const QString& output)
{
    FakeRun run;
    // Arguments may hold line breaks; a line that is not a new record continues the last one.
    QString* last = nullptr;
    QStringList lines = output.split(u'\n');
    // Split leaves an empty element after the final newline; without this removal the last record
    // would gain a spurious trailing "\n".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : std::as_const(lines)) {
        if (line.startsWith(QStringLiteral("cwd="))) {
            run.cwd = line.mid(4);
            last = &run.cwd;
        } else if (line.startsWith(QStringLiteral("arg="))) {
            run.arguments.append(line.mid(4));
            last = &run.arguments.last();
        } else if (line.startsWith(QStringLiteral("====="))) {
            break;
        } else if (last) {
            *last += u'\n' + line;
        }
    }
    return run;
}

// The permission bits of a file, as ls shows them.
int unixMode(const QString& path)
{
    struct stat info;
    // Returns -1 when stat fails, so a comparison with 0700 also fails for a missing path.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so a private folder compares equal to 0700 like a private file.
    return int(info.st_mode & 07777);
}

// Points VagrantHelper at exactly one vagrant executable and no VirtualBox candidates. Index
// watching is off, so only explicit loadEnvironments calls reread the index and the test's own
// writes trigger nothing.
VagrantHelper::Options optionsWithVagrant(const QString& vagrant)
{
    VagrantHelper::Options options;
    options.vagrantCandidates = {vagrant};
    options.vboxCandidates = {};
    options.watchIndex = false;
    return options;
}

} // namespace

// Checks VagrantEnvironment logic on records built in memory: the actions each state allows,
// friendly and short names, the description text, Vagrantfile detection, and the two
// path-component helpers.
class TestVagrantEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a state string with the numeric state expected from state() and the allowed
    // actions, joined in the fixed order named below. Matching is case-sensitive: "Running" falls
    // into 3 along with aborted, not_created, empty and absent. Only running allows ssh and share,
    // and only saved allows resume.
    void stateRules_data()
    {
        QTest::addColumn<std::optional<QString>>("stateString");
        QTest::addColumn<int>("state");
        // up, halt, reload, suspend, resume, provision, destroy, ssh, share
        QTest::addColumn<QString>("allowed");

        // Wraps a literal into the column's optional type; the absent row uses an empty
        // std::optional instead.
        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        QTest::newRow("poweroff") << s("poweroff") << 0 << "up reload provision destroy";
        QTest::newRow("running") << s("running") << 1
                                 << "halt reload suspend provision destroy ssh share";
        QTest::newRow("saved") << s("saved") << 2
                               << "up halt reload suspend resume provision destroy";
        QTest::newRow("capital Running")
            << s("Running") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("aborted") << s("aborted") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("not_created")
            << s("not_created") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("empty") << s("") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("absent") << std::optional<QString>() << 3
                                << "up halt reload suspend provision destroy";
    }
    // Builds the allowed list by walking rules in order and keeping each name whose predicate is
    // true, so both the set and the order must match the row. For example, poweroff keeps up,
    // reload, provision and destroy, giving "up reload provision destroy".
    void stateRules()
    {
        QFETCH(std::optional<QString>, stateString);
        QFETCH(int, state);
        QFETCH(QString, allowed);

        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("id"), QStringLiteral("web"), QStringLiteral("/p"), stateString);
        QCOMPARE(int(machine->state()), state);
        QStringList actual;
        // Every predicate is evaluated once, when the array is built; the array order fixes the
        // order of the joined string.
        const std::pair<const char*, bool> rules[] = {
            {"up", machine->canUp()},           {"halt", machine->canHalt()},
            {"reload", machine->canReload()},   {"suspend", machine->canSuspend()},
            {"resume", machine->canResume()},   {"provision", machine->canProvision()},
            {"destroy", machine->canDestroy()}, {"ssh", machine->canSSH()},
            {"share", machine->canShare()}};
        for (const auto& [name, can] : rules) {
            if (can)
                actual.append(QString::fromLatin1(name));
        }
        QCOMPARE(actual.join(u' '), allowed);
    }

    // Only the exact name "default" is replaced by the last component of the path; any other name,
    // including "Default", is kept. A default with no path, or a record with no name, gives
    // nullopt. A blank in the folder name is kept as is.
    void friendlyName_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("friendlyName");
        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        const std::optional<QString> none;
        QTest::newRow("default uses the folder")
            << s("default") << s("/Users/u/Projects/web") << s("web");
        QTest::newRow("named machine") << s("db") << s("/Users/u/Projects/web") << s("db");
        QTest::newRow("default without path") << s("default") << none << none;
        QTest::newRow("no name") << none << s("/Users/u/Projects/web") << none;
        QTest::newRow("Default is not special") << s("Default") << s("/p/web") << s("Default");
        QTest::newRow("default, folder with blank")
            << s("default") << s("/p/my web") << s("my web");
    }
    // The record keeps the default "running" state; only name and path affect the result.
    void friendlyName()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, friendlyName);
        QCOMPARE(record(QStringLiteral("id"), name, path)->friendlyName(), friendlyName);
    }

    // The short id is the first seven characters: the 32-character row gives "0123456", a shorter
    // id comes back whole, and an absent id gives an empty QString rather than nullopt.
    void shortId_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("shortId");
        QTest::newRow("32 characters")
            << std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef"))
            << "0123456";
        QTest::newRow("shorter than seven")
            << std::optional<QString>(QStringLiteral("abc")) << "abc";
        QTest::newRow("absent") << std::optional<QString>() << "";
    }
    void shortId()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, shortId);
        // No path is given because the short id depends only on the id.
        QCOMPARE(record(id, QStringLiteral("web"), std::nullopt)->shortId(), shortId);
    }

    // The expected text joins id, name, provider, state string and path with ", ", with "(null)"
    // for each absent field. The provider is set separately because record does not take one.
    void description()
    {
        const VagrantEnvironmentPtr full =
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p/web"));
        full->setProvider(QStringLiteral("virtualbox"));
        QCOMPARE(full->description(), QStringLiteral("abc, web, virtualbox, running, /p/web"));
        const VagrantEnvironmentPtr sparse =
            record(QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(sparse->description(), QStringLiteral("abc, (null), (null), (null), (null)"));
    }

    // The same record reports false and then true once a Vagrantfile is written into its folder,
    // so the check looks at the disk on each call. A record without a path reports false.
    void vagrantFileExists()
    {
        QTemporaryDir folder;
        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("abc"), QStringLiteral("web"), folder.path());
        QVERIFY(!machine->vagrantFileExists());
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("Vagrantfile")), "# empty\n"));
        QVERIFY(machine->vagrantFileExists());
        QVERIFY(!record(QStringLiteral("abc"), QStringLiteral("web"), std::nullopt)
                     ->vagrantFileExists());
    }

    // Rows for the free functions deletingLastPathComponent and lastPathComponent. Trailing
    // slashes are ignored, a double slash acts as one, the parent and last component of "/" are
    // both "/", a relative name has an empty parent, and an empty path gives empty results.
    void pathComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("last");
        QTest::newRow("data folder") << "/Users/u/Projects/web/.vagrant"
                                     << "/Users/u/Projects/web"
                                     << ".vagrant";
        QTest::newRow("trailing slash") << "/a/web/.vagrant/"
                                        << "/a/web"
                                        << ".vagrant";
        QTest::newRow("double slash") << "/a//web"
                                      << "/a"
                                      << "web";
        QTest::newRow("top level") << "/web"
                                   << "/"
                                   << "web";
        QTest::newRow("root") << "/"
                              << "/"
                              << "/";
        QTest::newRow("relative") << "web"
                                  << ""
                                  << "web";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    // Both functions take the same input, so each row checks the two halves of one split.
    void pathComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(QString, last);
        QCOMPARE(deletingLastPathComponent(path), parent);
        QCOMPARE(lastPathComponent(path), last);
    }
};

// Covers reading the machine index JSON with parseMachineIndex and loadMachineIndex, and
// VagrantHelper's loading, reloading, retrying and notifying when the index file changes.
class TestVagrantHelperIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so every test starts with no index and no .vagrant.d folder;
    // missingIndexGivesNoMachines depends on that.
    void init() { QDir(QDir::homePath() + QStringLiteral("/.vagrant.d")).removeRecursively(); }

    // A full entry with box data written directly inside extra_data. The id comes from the key
    // under "machines", and friendlyName is "web" because the name is "default" and the project
    // folder ends in "web".
    void readsEntries()
    {
        const QByteArray index =
            "{\"version\":1,\"machines\":{"
            "\"0123456789abcdef0123456789abcdef\":{\"local_data_path\":\"/Users/u/Projects/web/"
            ".vagrant\",\"name\":\"default\",\"provider\":\"virtualbox\",\"state\":\"running\","
            "\"extra_data\":{\"name\":\"hashicorp/bionic64\",\"provider\":\"virtualbox\","
            "\"version\":\"1.0.282\"},\"vagrantfile_path\":\"/Users/u/Projects/web\"}}}";
        // The parser takes raw bytes, so the same function serves these strings and file contents.
        const VagrantEnvironmentDictionary machines = parseMachineIndex(index);
        QCOMPARE(machines.ids(), QStringList{QStringLiteral("0123456789abcdef0123456789abcdef")});
        const VagrantEnvironmentPtr web = machines.value(machines.ids().first());
        QCOMPARE(web->hexId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(web->name(), QStringLiteral("default"));
        QCOMPARE(web->provider(), QStringLiteral("virtualbox"));
        QCOMPARE(web->stateString(), QStringLiteral("running"));
        QCOMPARE(web->path(), QStringLiteral("/Users/u/Projects/web"));
        QCOMPARE(web->friendlyName(), QStringLiteral("web"));
        QCOMPARE(web->boxName(), QStringLiteral("hashicorp/bionic64"));
        QCOMPARE(web->boxProvider(), QStringLiteral("virtualbox"));
        QCOMPARE(web->boxVersion(), QStringLiteral("1.0.282"));
    }

    // The ids and values come back as mmm, zzz, aaa, the order of the file, so the dictionary
    // keeps insertion order rather than a sorted or hashed order, and values() follows ids().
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
        // Dereferencing name() relies on every entry here having a name.
        for (const VagrantEnvironmentPtr& machine : machines.values())
            names.append(*machine->name());
        QCOMPARE(names,
                 (QStringList{QStringLiteral("m"), QStringLiteral("z"), QStringLiteral("a")}));
    }

    // Any JSON syntax error yields no machines at all: truncation, missing braces, trailing text
    // or comma, invalid UTF-8, a raw control character, a lone surrogate, deep nesting or a
    // leading zero. The same holds when the top level or "machines" is not an object. Only entries
    // that are not objects are skipped one by one. A byte order mark is accepted, escapes in keys
    // are decoded, and a repeated "machines" key takes its last value.
    void malformedIndex_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        // Opens the root and "machines" objects without closing them; the rows below trim or
        // extend it. Cutting nine bytes leaves the text ending inside the "extra_data" key.
        const QByteArray one = "{\"machines\":{\"abc\":" + entry("web", "running", "/p/.vagrant");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("truncated mid-rewrite") << one.left(one.size() - 9) << QStringList();
        QTest::newRow("missing closing braces") << one << QStringList();
        QTest::newRow("trailing garbage") << one + "}}x" << QStringList();
        QTest::newRow("trailing comma")
            << QByteArray("{\"machines\":{\"abc\":{},}}") << QStringList();
        QTest::newRow("top-level array") << QByteArray("[{\"machines\":{}}]") << QStringList();
        QTest::newRow("top-level string") << QByteArray("\"machines\"") << QStringList();
        QTest::newRow("machines is an array")
            << QByteArray("{\"machines\":[{\"name\":\"x\"}]}") << QStringList();
        QTest::newRow("machines is null") << QByteArray("{\"machines\":null}") << QStringList();
        QTest::newRow("no machines member") << QByteArray("{\"version\":1}") << QStringList();
        QTest::newRow("entry not an object")
            << "{\"machines\":{\"a\":\"running\",\"b\":" + entry("db", "running", "/p/.vagrant") +
                   ",\"c\":[1,2]}}"
            << QStringList{QStringLiteral("b")};
        QTest::newRow("invalid UTF-8 in a value")
            << QByteArray("{\"machines\":{\"a\":{\"name\":\"w\xC3\x28\"}}}") << QStringList();
        QTest::newRow("raw control character") << QByteArray("{\"machines\":{\"a\\u0000b\":{},"
                                                             "\"c\":{\"name\":\"x\ty\"}}}")
                                               << QStringList();
        QTest::newRow("lone surrogate escape")
            << QByteArray("{\"machines\":{\"\\udc00\":{}}}") << QStringList();
        // One hundred thousand nested brackets must give an empty result without a crash.
        QTest::newRow("nested too deep")
            << "{\"machines\":{\"a\":{}},\"x\":" + QByteArray(100000, '[') +
                   QByteArray(100000, ']') + "}"
            << QStringList();
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"machines\":{\"a\":{}}}")
                                         << QStringList{QStringLiteral("a")};
        QTest::newRow("escaped id and keys")
            << QByteArray("{\"mach\\u0069nes\":{\"caf\\u00e9 \\\"1\\\"\":{\"n\\u0061me\":\"x\"}}}")
            << QStringList{QStringLiteral("caf\u00e9 \"1\"")};
        QTest::newRow("later machines member wins")
            << QByteArray("{\"machines\":{\"a\":{}},\"machines\":{\"b\":{}}}")
            << QStringList{QStringLiteral("b")};
        QTest::newRow("numbers, literals and nesting elsewhere")
            << QByteArray("{\"v\":-1.5e+3,\"t\":[true,false,null,{\"x\":[0]}],\"machines\":{\"a\":"
                          "{\"u\":0.25,\"extra_data\":{\"box\":{\"name\":\"n\"}}}}}")
            << QStringList{QStringLiteral("a")};
        // "01" is not a valid JSON number, so the whole index is rejected even though "machines"
        // itself is well formed.
        QTest::newRow("bad number")
            << QByteArray("{\"v\":01,\"machines\":{\"a\":{}}}") << QStringList();
    }
    // Only the ids are compared; an empty list stands for a rejected index.
    void malformedIndex()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        QCOMPARE(parseMachineIndex(json).ids(), ids);
    }

    // An entry whose members have the wrong JSON types is kept under its id. Each mistyped member
    // reads as absent, an absent state makes state() Other, and an extra_data string gives no box.
    void wrongMemberTypes()
    {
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
        QCOMPARE(int(machine->state()), int(VagrantEnvironmentStateOther));
        QCOMPARE(machine->path(), std::nullopt);
        QCOMPARE(machine->boxName(), std::nullopt);
    }

    // Together with readsEntries, shows that box data is read both from extra_data itself and from
    // extra_data's box object.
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
        // value() is dereferenced directly, relying on the entry "abc" being parsed even though it
        // has no box.
        QCOMPARE(parseMachineIndex(deeper).value(QStringLiteral("abc"))->boxName(), std::nullopt);
    }

    // A default-constructed helper (index watching on) without .vagrant.d. Both paths are computed
    // under the home folder, there are no machines, and the watcher is set on the index folder
    // even though it does not exist yet.
    void missingIndexGivesNoMachines()
    {
        VagrantHelper helper;
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.vagrant.d")));
        QCOMPARE(helper.pathToMachineIndex(), indexPath());
        QCOMPARE(helper.pathToMachineIndexDirectory(),
                 QDir::homePath() + QStringLiteral("/.vagrant.d/data/machine-index"));
        QVERIFY(helper.environmentsArray().isEmpty());
        // The u suffix matches the unsigned count type that QCOMPARE needs to compare exactly.
        QCOMPARE(helper.numberOfRunningMachines(), 0u);
        // The folder that does not exist yet is watched all the same.
        QVERIFY(helper.cdEventsIndex());
        QCOMPARE(helper.cdEventsIndex()->watchedURLs(),
                 QList<QUrl>{QUrl::fromLocalFile(helper.pathToMachineIndexDirectory())});
    }

    // A folder at the index file's path must read as no machines rather than as an error.
    void indexThatIsAFolderGivesNoMachines()
    {
        // mkpath makes "index" itself a folder, not only its parent.
        QVERIFY(QDir().mkpath(indexPath()));
        QVERIFY(loadMachineIndex(indexPath()).isEmpty());
    }

    // Walks the reload cycle. A reload creates new record objects. A partial write keeps the last
    // good records and leads to one later read that posts a notification when it succeeds. A
    // second failure stops retrying. A removed file reads as empty.
    void reloadReplacesRecords()
    {
        QVERIFY(test::writeFile(
            indexPath(), "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") +
                             ",\"def\":" + entry("db", "Running", "/p/web/.vagrant") + "}}"));
        // The vagrant path does not exist; only the index is used here, and with watching off
        // every reload below is explicit.
        VagrantHelper helper(optionsWithVagrant(QStringLiteral("/nonexistent/vagrant")));
        QCOMPARE(helper.environments().size(), 2);
        QCOMPARE(helper.numberOfRunningMachines(), 1u); // "Running" is not running
        const VagrantEnvironmentPtr before = helper.environments().value(QStringLiteral("abc"));

        QVERIFY(test::writeFile(
            indexPath(),
            "{\"machines\":{\"abc\":" + entry("web", "poweroff", "/p/web/.vagrant") + "}}"));
        helper.loadEnvironments();
        const VagrantEnvironmentPtr after = helper.environments().value(QStringLiteral("abc"));
        QVERIFY(after);
        // The shared pointers differ and the old object still reads "running", so reloading
        // replaces records instead of changing them in place.
        QVERIFY(before != after);
        QCOMPARE(before->stateString(), QStringLiteral("running"));
        QCOMPARE(after->stateString(), QStringLiteral("poweroff"));
        QCOMPARE(helper.environments().ids(), QStringList{QStringLiteral("abc")});
        QCOMPARE(helper.numberOfRunningMachines(), 0u);

        // Caught halfway through Vagrant's rewrite: the records stay, and one more reading
        // shortly after finds the whole index and tells everyone.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QVERIFY(test::writeFile(indexPath(), "{\"machines\":{\"abc\":{\"name\":"));
        // False marks an index that could not be parsed, and the previous dictionary stays in
        // place.
        QVERIFY(!helper.loadEnvironments());
        QCOMPARE(helper.environments().value(QStringLiteral("abc")), after);
        QVERIFY(test::writeFile(
            indexPath(), "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") +
                             ",\"xyz\":" + entry("ci", "running", "/p/ci/.vagrant") + "}}"));
        // The test writes the whole index before the delayed read happens; QTRY_COMPARE polls
        // until that read has posted once.
        QTRY_COMPARE(posted.count(), 1);
        QCOMPARE(helper.environments().ids(),
                 (QStringList{QStringLiteral("abc"), QStringLiteral("xyz")}));

        // Still broken at the second look: still the old records, and no polling after that.
        QVERIFY(test::writeFile(indexPath(), "{\"machines\":"));
        QVERIFY(!helper.loadEnvironments());
        // Waiting three retry delays gives any further retry time to fire; the count staying at 1
        // shows there is none.
        QTest::qWait(3 * VagrantHelper::kIndexRetryDelay);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(helper.environments().size(), 2);

        // A removed index is no machines at all.
        QVERIFY(QFile::remove(indexPath()));
        // True: a missing file is a successful read of zero machines, unlike a broken one.
        QVERIFY(helper.loadEnvironments());
        QVERIFY(helper.environmentsArray().isEmpty());
    }

    // The spy exists before the helper, so a post from the constructor's read would be counted
    // too; neither that read nor the explicit one may post.
    void firstLoadPostsNothing()
    {
        QVERIFY(test::writeFile(
            indexPath(),
            "{\"machines\":{\"abc\":" + entry("web", "running", "/p/web/.vagrant") + "}}"));
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        VagrantHelper helper(optionsWithVagrant(QStringLiteral("/nonexistent/vagrant")));
        helper.loadEnvironments();
        QCOMPARE(helper.environments().size(), 1);
        QCOMPARE(posted.count(), 0);
    }

    // Writing the index makes the watched folder appear; the helper must reload and post
    // NOTE_MACHINE_INDEX_CHANGED with the new dictionary as the QVariant payload. The 20-second
    // timeout allows for slow file events.
    void indexChangeReloadsAndNotifies()
    {
        // Watched before the folder exists, as for a user who has never run Vagrant.
        VagrantHelper helper;
        QList<VagrantEnvironmentDictionary> objects;
        QObject observer;
        NotificationCenter::defaultCenter().observe(
            NOTE_MACHINE_INDEX_CHANGED, &observer, [&objects](const QVariant& object) {
                objects.append(object.value<VagrantEnvironmentDictionary>());
            });

        QVERIFY(test::writeFile(indexPath(), "{\"machines\":{\"abc\":" +
                                                 entry("web", "saved", "/p/web/.vagrant") + "}}"));
        // Waits until the latest payload holds one machine, not merely for any post, and then
        // checks that the helper's own dictionary agrees.
        QTRY_VERIFY_WITH_TIMEOUT(!objects.isEmpty() && objects.last().size() == 1, 20000);
        QCOMPARE(helper.environments().ids(), QStringList{QStringLiteral("abc")});
        QCOMPARE(helper.environments().value(QStringLiteral("abc"))->stateString(),
                 QStringLiteral("saved"));
        QCOMPARE(objects.last().value(QStringLiteral("abc"))->stateString(),
                 QStringLiteral("saved"));
    }
};

// Exercises VagrantHelper's command layer: locating the vagrant and VirtualBox executables, the
// shell command line and window title of each command, shell quoting, argument and folder handling
// in real child processes, and completion and error reporting in output windows. m_folder is one
// temporary folder shared by every test in the class, holding executables and projects.
class TestVagrantCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    // Writes kFakeVagrant into the given subfolder of m_folder only if nothing is there yet, so
    // tests asking for the same subfolder, such as "bin", reuse one script.
    QString fakeVagrantIn(const QString& subfolder)
    {
        const QString path = m_folder.filePath(subfolder + QStringLiteral("/vagrant"));
        if (!QFileInfo::exists(path))
            writeExecutable(path, kFakeVagrant);
        return path;
    }

    // Runs the command for real and waits until it has completed; returns the window.
    OutputWindowController*
    runToEnd(VagrantHelper& helper,
             const std::function<void(VagrantHelper::CompletionHandler)>& start,
             int* completions = nullptr)
    {
        // Starts the command through start with a handler that counts completions and waits up to
        // 20 seconds for the first one. Pending events are then processed so output that arrived
        // with the completion reaches the window. Returns null on timeout or when the helper has
        // no window; otherwise it returns the newest one.
        int calls = 0;
        start([&calls] { ++calls; });
        if (!QTest::qWaitFor([&calls] { return calls > 0; }, 20000))
            return nullptr;
        QCoreApplication::processEvents();
        if (completions)
            *completions = calls;
        return helper.outputWindows().isEmpty() ? nullptr : helper.outputWindows().last();
    }

private Q_SLOTS:
    // A failed command's window says in one line what went wrong and offers what Vesk can do:
    // here, a port in use in a project that has its document.
    void failuresAreExplainedUnderTheOutput_data()
    {
        // The two rows differ only in whether the project folder holds web.vesk, which decides
        // whether the action button shows.
        QTest::addColumn<bool>("document");
        QTest::newRow("project with a document") << true;
        QTest::newRow("project without one") << false;
    }
    // The script prints a bring-up line on stdout and, on stderr, the colored port-collision
    // message broken over several lines, then exits 1. The window must explain that port 8080 is
    // in use. With a document, the button reads "Open Document" and clicking it passes the
    // document path to the opener.
    void failuresAreExplainedUnderTheOutput()
    {
        QFETCH(bool, document);
        const QString project = m_folder.filePath(document ? QStringLiteral("ports/with")
                                                           : QStringLiteral("ports/without"));
        QVERIFY(QDir().mkpath(project));
        // Minimal document content; only the file's presence matters here.
        if (document)
            QVERIFY(test::writeFile(project + QStringLiteral("/web.vesk"), "{\"veskVersion\":2}"));
        const QString vagrant = m_folder.filePath(QStringLiteral("ports/vagrant"));
        QVERIFY(writeExecutable(
            vagrant,
            "#!/bin/sh\necho \"Bringing machine 'default' up with 'virtualbox' provider...\"\n"
            "printf '\\033[0;31mVagrant cannot forward the specified ports on this VM, since "
            "they\\nwould collide with some other application that is already listening\\non "
            "these ports. The forwarded port to 8080 is already in use\\non the host "
            "machine.\\033[0m\\n' >&2\nexit 1\n"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        QStringList opened;
        helper.setDocumentOpener([&opened](const QString& path) { opened.append(path); });
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.upVeskFileURL(QUrl::fromLocalFile(project + QStringLiteral("/web.vesk")), done);
        });
        QVERIFY(window);
        // Exit status 1 gives the "Error: " title prefix.
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        // Polled, because the explanation can follow the completion once the stderr text has been
        // read.
        QTRY_VERIFY(window->failureExplanation().startsWith(
            QStringLiteral("Port 8080 on this computer is already used")));
        auto* action = window->findChild<QPushButton*>(QStringLiteral("btnFailureAction"));
        QVERIFY(action);
        // isVisibleTo judges the button relative to the window, independent of whether the window
        // itself is on screen.
        QCOMPARE(action->isVisibleTo(window), document);
        if (document) {
            QCOMPARE(action->text(), QStringLiteral("Open Document"));
            QTRY_VERIFY(window->outputText().contains(QStringLiteral("on the host machine.")));
            test::saveScreenshot(window, QStringLiteral("output-window-failure-explained"));
            QTest::mouseClick(action, Qt::LeftButton);
            QCOMPARE(opened, QStringList{project + QStringLiteral("/web.vesk")});
        }
    }

    // Clearing stored defaults leaves auto-close and other settings unset. Unsetting
    // FAKE_VAGRANT_STATUS makes the script exit 0 unless a test sets a status.
    void init()
    {
        UserDefaults::standard().clear();
        qunsetenv("FAKE_VAGRANT_STATUS");
    }
    // Unset again after each test, so a status set by a test that failed early does not reach the
    // next one.
    void cleanup() { qunsetenv("FAKE_VAGRANT_STATUS"); }

    // The lists are compared exactly, so their order is part of what is checked;
    // executableDetection shows that a later existing candidate beats an earlier one.
    void defaultsAreTheFixedLocations()
    {
        // /usr/local/bin still wins over /usr/bin; the user's own over both.
        QCOMPARE(VagrantHelper::defaultVagrantCandidates(),
                 (QStringList{QStringLiteral("/opt/vagrant/bin/vagrant"),
                              QStringLiteral("/usr/bin/vagrant"),
                              QStringLiteral("/usr/local/bin/vagrant"),
                              QDir::homePath() + QStringLiteral("/.local/bin/vagrant")}));
        // mid(2) skips the first two VirtualBox candidates; only the rest of the list is compared.
        QCOMPARE(VagrantHelper::defaultVBoxCandidates().mid(2),
                 (QStringList{QStringLiteral("/usr/bin/vboxwebsrv"),
                              QStringLiteral("/usr/local/bin/vboxwebsrv")}));
    }

    // The executables the user's search path finds come before every fixed place.
    void searchPathComesFirst_data()
    {
        QTest::addColumn<QString>("folder"); // on PATH, holding vagrant and VBoxManage
        QTest::newRow("~/.local/bin") << ".local/bin";
        QTest::newRow("/opt/vagrant/bin") << "opt/vagrant/bin";
    }
    // PATH is set to a temporary folder holding vagrant and VBoxManage, followed by /usr/bin:/bin.
    // With default Options both are found there, so a PATH match beats the fixed candidates. The
    // row folders only mimic the fixed locations' names under the temporary root.
    void searchPathComesFirst()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        const QString bin = root.filePath(folder);
        QVERIFY(writeExecutable(bin + QStringLiteral("/vagrant"), "#!/bin/sh\n"));
        QVERIFY(writeExecutable(bin + QStringLiteral("/VBoxManage"), "#!/bin/sh\n"));
        const test::ScopedEnvironment path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        VagrantHelper::Options options;
        options.watchIndex = false;
        VagrantHelper helper(options);
        QCOMPARE(helper.pathToVagrant(), bin + QStringLiteral("/vagrant"));
        QVERIFY(helper.virtualBoxIsInstalled());
        QCOMPARE(helper.pathToVBox(), bin + QStringLiteral("/VBoxManage"));
        // Commands run what was found.
        QVERIFY(helper.vagrantIsInstalled());
    }

    void executableDetection_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        QTest::newRow("both: /usr/local/bin wins")
            << QStringList{QStringLiteral("usr/bin"), QStringLiteral("usr/local/bin")}
            << "usr/local/bin";
        QTest::newRow("only /usr/bin") << QStringList{QStringLiteral("usr/bin")} << "usr/bin";
        QTest::newRow("only /usr/local/bin")
            << QStringList{QStringLiteral("usr/local/bin")} << "usr/local/bin";
        QTest::newRow("none") << QStringList{} << "";
    }
    // The candidates list usr/bin before usr/local/bin. When both exist the later one wins; when
    // neither exists, both paths are nullopt and both installed checks are false.
    void executableDetection()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        QTemporaryDir root;
        for (const QString& folder : present) {
            QVERIFY(
                writeExecutable(root.filePath(folder + QStringLiteral("/vagrant")), "#!/bin/sh\n"));
            QVERIFY(writeExecutable(root.filePath(folder + QStringLiteral("/vboxwebsrv")),
                                    "#!/bin/sh\n"));
        }
        VagrantHelper::Options options;
        options.vagrantCandidates = {root.filePath(QStringLiteral("usr/bin/vagrant")),
                                     root.filePath(QStringLiteral("usr/local/bin/vagrant"))};
        options.vboxCandidates = {root.filePath(QStringLiteral("usr/bin/vboxwebsrv")),
                                  root.filePath(QStringLiteral("usr/local/bin/vboxwebsrv"))};
        options.watchIndex = false;
        VagrantHelper helper(options);
        QCOMPARE(helper.vagrantIsInstalled(), !found.isEmpty());
        QCOMPARE(helper.virtualBoxIsInstalled(), !found.isEmpty());
        if (found.isEmpty()) {
            QCOMPARE(helper.pathToVagrant(), std::nullopt);
            QCOMPARE(helper.pathToVBox(), std::nullopt);
        } else {
            QCOMPARE(helper.pathToVagrant(), root.filePath(found + QStringLiteral("/vagrant")));
            QCOMPARE(helper.pathToVBox(), root.filePath(found + QStringLiteral("/vboxwebsrv")));
        }
    }

    // After the candidates are replaced with a missing path, vagrantIsInstalled becomes false, but
    // pathToVagrant keeps reporting the path found earlier.
    void lostExecutableKeepsTheOldPath()
    {
        const QString vagrant = fakeVagrantIn(QStringLiteral("keep"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        QCOMPARE(helper.pathToVagrant(), vagrant);
        helper.setVagrantCandidates({m_folder.filePath(QStringLiteral("gone/vagrant"))});
        QVERIFY(!helper.vagrantIsInstalled());
        QCOMPARE(helper.pathToVagrant(), vagrant);
    }

    // VAGRANT stands for the chosen executable's path. Machine commands pass the id "abc123" and
    // take the title from the friendly name "web". Document commands cd into the project folder in
    // double quotes and take the title from the file name. A file named exactly Quarrow.vesk in
    // .../Library/Stuff runs in .../Library/Quarrow. destroy adds -f, and prune runs global-status
    // --prune.
    void commandLines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("commandLine"); // VAGRANT stands for the executable
        QTest::addColumn<QString>("title");
        QTest::newRow("up") << "up"
                            << ""
                            << "VAGRANT up abc123"
                            << "web - Upping...";
        QTest::newRow("suspend") << "suspend"
                                 << ""
                                 << "VAGRANT suspend abc123"
                                 << "web - Pausing...";
        QTest::newRow("resume") << "resume"
                                << ""
                                << "VAGRANT resume abc123"
                                << "web - Resuming...";
        QTest::newRow("halt") << "halt"
                              << ""
                              << "VAGRANT halt abc123"
                              << "web - Powering Off...";
        QTest::newRow("destroy") << "destroy"
                                 << ""
                                 << "VAGRANT destroy -f abc123"
                                 << "web - Destroying...";
        QTest::newRow("reload") << "reload"
                                << ""
                                << "VAGRANT reload abc123"
                                << "web - Restarting...";
        QTest::newRow("provision") << "provision"
                                   << ""
                                   << "VAGRANT provision abc123"
                                   << "web - Provisioning...";
        QTest::newRow("rdp") << "rdp"
                             << ""
                             << "VAGRANT rdp abc123"
                             << "web - Launching Remote Desktop...";
        QTest::newRow("up document") << "upVesk"
                                     << "/Users/u/Projects/web/web.vesk"
                                     << "cd \"/Users/u/Projects/web\" && VAGRANT up"
                                     << "web.vesk - Upping...";
        QTest::newRow("reload document") << "reloadVesk"
                                         << "/Users/u/Projects/web/web.vesk"
                                         << "cd \"/Users/u/Projects/web\" && VAGRANT reload"
                                         << "web.vesk - Restarting...";
        QTest::newRow("up document, blank in folder") << "upVesk"
                                                      << "/Users/u/My Projects/web.vesk"
                                                      << "cd \"/Users/u/My Projects\" && VAGRANT up"
                                                      << "web.vesk - Upping...";
        QTest::newRow("up Quarrow.vesk") << "upVesk"
                                         << "/Users/u/Library/Stuff/Quarrow.vesk"
                                         << "cd \"/Users/u/Library/Quarrow\" && VAGRANT up"
                                         << "Quarrow.vesk - Upping...";
        QTest::newRow("reload Quarrow.vesk") << "reloadVesk"
                                             << "/Users/u/Library/Stuff/Quarrow.vesk"
                                             << "cd \"/Users/u/Library/Quarrow\" && VAGRANT reload"
                                             << "Quarrow.vesk - Restarting...";
        QTest::newRow("quarrow.vesk is not special")
            << "upVesk"
            << "/Users/u/Library/Stuff/quarrow.vesk"
            << "cd \"/Users/u/Library/Stuff\" && VAGRANT up"
            << "quarrow.vesk - Upping...";
        QTest::newRow("prune") << "prune"
                               << ""
                               << "VAGRANT global-status --prune"
                               << "Pruning Vagrant Box Cache...";
    }
    // Both candidate locations hold kFakeVagrant, so the expected line uses the /usr/local/bin
    // one. A RecordingCommandRunner replaces the real one, so nothing runs; no output window or
    // task helper may be created.
    void commandLines()
    {
        QFETCH(QString, command);
        QFETCH(QString, argument);
        QFETCH(QString, commandLine);
        QFETCH(QString, title);

        // Both locations present: the /usr/local/bin one is used.
        QTemporaryDir root;
        const QString usrBin = root.filePath(QStringLiteral("usr/bin/vagrant"));
        const QString usrLocal = root.filePath(QStringLiteral("usr/local/bin/vagrant"));
        QVERIFY(writeExecutable(usrBin, kFakeVagrant));
        QVERIFY(writeExecutable(usrLocal, kFakeVagrant));
        VagrantHelper::Options options;
        options.vagrantCandidates = {usrBin, usrLocal};
        options.watchIndex = false;
        VagrantHelper helper(options);
        // The helper takes ownership through the unique_ptr; the raw pointer stays usable while
        // the helper lives and is used to read the recorded calls.
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));

        const VagrantEnvironmentPtr web =
            record(QStringLiteral("abc123"), QStringLiteral("default"), QStringLiteral("/p/web"));
        // Built for every row, but only the document rows use it; for machine rows the argument is
        // empty.
        const QUrl document = QUrl::fromLocalFile(argument);
        using Command =
            void (VagrantHelper::*)(const VagrantEnvironmentPtr&, VagrantHelper::CompletionHandler,
                                    VagrantHelper::OutputHandler);
        // Pointers to the member functions that share the signature (record, completion, output);
        // each is called with empty handlers.
        const QHash<QString, Command> machineCommands{
            {QStringLiteral("up"), &VagrantHelper::upEnvironment},
            {QStringLiteral("suspend"), &VagrantHelper::suspendEnvironment},
            {QStringLiteral("resume"), &VagrantHelper::resumeEnvironment},
            {QStringLiteral("halt"), &VagrantHelper::haltEnvironment},
            {QStringLiteral("destroy"), &VagrantHelper::destroyEnvironment},
            {QStringLiteral("reload"), &VagrantHelper::reloadEnvironment},
            {QStringLiteral("provision"), &VagrantHelper::provisionEnvironment},
            {QStringLiteral("rdp"), &VagrantHelper::rdpEnvironment}};
        if (machineCommands.contains(command))
            (helper.*machineCommands.value(command))(web, {}, {});
        else if (command == QLatin1String("upVesk"))
            helper.upVeskFileURL(document);
        else if (command == QLatin1String("reloadVesk"))
            helper.reloadVeskFileURL(document);
        else
            helper.pruneVagrantWithCompletionHandler();

        QCOMPARE(runner->calls.size(), 1);
        QCOMPARE(runner->calls.first().command.commandLine,
                 QString(commandLine).replace(QStringLiteral("VAGRANT"), usrLocal));
        QCOMPARE(runner->calls.first().command.title, title);
        QVERIFY(helper.outputWindows().isEmpty());
        QVERIFY(helper.taskHelpers().isEmpty());
    }

    // bare says whether shellQuote returns the value unchanged. Plain ASCII words without shell
    // syntax stay bare, including "-f", since a leading dash is not shell syntax. Empty and
    // non-ASCII values are quoted.
    void shellQuote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain id") << "0123456789abcdef" << true;
        QTest::newRow("plain path") << "/usr/local/bin/vagrant" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("single quote") << "it's" << false;
        QTest::newRow("only quotes") << "'''" << false;
        QTest::newRow("double quote") << "say \"hi\"" << false;
        QTest::newRow("dollar") << "$HOME" << false;
        QTest::newRow("command substitution") << "$(echo pwned)" << false;
        QTest::newRow("backquotes") << "`echo pwned`" << false;
        QTest::newRow("backslash") << "a\\b\\" << false;
        QTest::newRow("separators") << "a;b&&c|d" << false;
        QTest::newRow("line break") << "a\nb" << false;
        QTest::newRow("glob and tilde") << "~/*?[x]" << false;
        QTest::newRow("history bang") << "!!" << false;
        QTest::newRow("leading dash") << "-f" << true;
        QTest::newRow("non-ASCII") << "caf\u00e9" << false;
    }
    // Each quoted value goes through a real bash as printf '%s|' <quoted>, which must print the
    // original followed by one "|". A value read as two words would print two bars, and an empty
    // value must print just "|". The double-quote form is appended the same way, so for the blank
    // row it must supply its own quoting.
    void shellQuote()
    {
        QFETCH(QString, value);
        QFETCH(bool, bare);
        const QString quoted = vesk::shellQuote(value);
        QCOMPARE(quoted == value, bare);
        QProcess bash;
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + quoted});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), value + u'|');

        const QString inDoubleQuotes = shellQuoteInDoubleQuotes(value);
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + inDoubleQuotes});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), value + u'|');
    }

    // Each id is shell syntax; any that ran as code would create the PWNED canary in m_folder.
    void hostileIdsRunExactlyWhatTheyName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << "abc123";
        QTest::newRow("blank") << "abc 123";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("double quote") << "a\"b";
        QTest::newRow("command substitution") << "$(touch PWNED)";
        QTest::newRow("backquotes") << "`touch PWNED`";
        QTest::newRow("variable") << "$HOME";
        QTest::newRow("backslashes") << "a\\\\b\\";
        QTest::newRow("separator") << "x; touch PWNED";
        QTest::newRow("line break") << "x\ntouch PWNED";
        QTest::newRow("empty") << "";
    }
    // The executable's own path holds a blank, a quote and "$x". The current folder is moved into
    // m_folder so a created PWNED lands where the canary is checked. The script must receive
    // destroy, -f and the id as exactly three arguments; the empty row passes an empty third
    // argument.
    void hostileIdsRunExactlyWhatTheyName()
    {
        QFETCH(QString, id);
        // The executable's own path is hostile too.
        const QString vagrant = fakeVagrantIn(QStringLiteral("bin dir/it's $x"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        const QString canary = m_folder.filePath(QStringLiteral("PWNED"));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.destroyEnvironment(record(id, QStringLiteral("web"), QStringLiteral("/p")),
                                      done);
        });
        // Restored before any check, because a failing QVERIFY returns from the test and would
        // otherwise leave the process in m_folder.
        QDir::setCurrent(oldCwd);
        QVERIFY(window);
        // Polled, because the banner can reach the window after the completion handler has run.
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("===== COMPLETE =====")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: web - Destroying..."));
        const FakeRun run = parseFakeRun(window->outputText());
        QCOMPARE(run.arguments, (QStringList{QStringLiteral("destroy"), QStringLiteral("-f"), id}));
        QVERIFY(!QFileInfo::exists(canary));
    }

    // Project folder names made of shell syntax. The Quarrow row uses the special document name,
    // so the expected folder is the sibling projects/Quarrow. The %20 row shows that a literal
    // "%20" in a folder name is not decoded here.
    void hostileFoldersRunExactlyWhereTheyName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("document");
        QTest::newRow("plain") << "web"
                               << "web.vesk";
        QTest::newRow("blank") << "my web"
                               << "web.vesk";
        QTest::newRow("single quote") << "it's"
                                      << "web.vesk";
        QTest::newRow("double quote") << "say \"hi\""
                                      << "web.vesk";
        QTest::newRow("dollar") << "$HOME and $(touch PWNED)"
                                << "web.vesk";
        QTest::newRow("backquotes") << "`touch PWNED`"
                                    << "web.vesk";
        QTest::newRow("backslash") << "back\\slash\\"
                                   << "web.vesk";
        QTest::newRow("bang") << "wow!"
                              << "web.vesk";
        QTest::newRow("percent twenty stays") << "a%20b"
                                              << "web.vesk";
        QTest::newRow("line break") << "two\nlines"
                                    << "web.vesk";
        QTest::newRow("Quarrow") << "Stuff"
                                 << "Quarrow.vesk";
    }
    // For the Quarrow row both projects/Stuff and projects/Quarrow are created, and the script
    // must report projects/Quarrow as its folder. Every row must pass exactly one argument, "up",
    // and create no canary.
    void hostileFoldersRunExactlyWhereTheyName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, document);
        const QString project = m_folder.filePath(QStringLiteral("projects/") + folder);
        QVERIFY(QDir().mkpath(project));
        const QString expected = document == QLatin1String("Quarrow.vesk")
                                     ? m_folder.filePath(QStringLiteral("projects/Quarrow"))
                                     : project;
        QVERIFY(QDir().mkpath(expected));
        const QString vagrant = fakeVagrantIn(QStringLiteral("bin"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.upVeskFileURL(QUrl::fromLocalFile(project + u'/' + document), done);
        });
        QDir::setCurrent(oldCwd);
        QVERIFY(window);
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("===== COMPLETE =====")));
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Complete: ") + document + QStringLiteral(" - Upping..."));
        const FakeRun run = parseFakeRun(window->outputText());
        QCOMPARE(run.cwd, expected);
        QCOMPARE(run.arguments, QStringList{QStringLiteral("up")});
        QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("PWNED"))));
    }

    // Status 0 gives "Complete:", any other status gives "Error:" (the status 3 row shows it is
    // not only 1). Auto-close hides the window only after success.
    void completionAndErrorTitles_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("closed");
        QTest::newRow("success") << 0 << false << "Complete: web - Powering Off..." << false;
        QTest::newRow("success, auto-close")
            << 0 << true << "Complete: web - Powering Off..." << true;
        QTest::newRow("failure") << 1 << false << "Error: web - Powering Off..." << false;
        QTest::newRow("failure never closes")
            << 3 << true << "Error: web - Powering Off..." << false;
    }
    // The status reaches the child through the inherited environment. The window is visible with
    // its plain title as soon as haltEnvironment returns, so the command runs after the call.
    // After completion, the title, the visibility and the banner depend on the status, while the
    // output handler gets only the command's own text.
    void completionAndErrorTitles()
    {
        QFETCH(int, status);
        QFETCH(bool, autoClose);
        QFETCH(QString, title);
        QFETCH(bool, closed);
        qputenv("FAKE_VAGRANT_STATUS", QByteArray::number(status));
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        QStringList chunks;
        int completions = 0;
        helper.haltEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p")),
            [&completions] { ++completions; },
            [&chunks](const QString& chunk) { chunks.append(chunk); });
        QCOMPARE(helper.outputWindows().size(), 1);
        OutputWindowController* window = helper.outputWindows().first();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("web - Powering Off..."));
        QCOMPARE(helper.taskHelpers().size(), 1);
        // Read when the command ends, not when it starts.
        UserDefaults::standard().setValue(kAutoCloseOutputWindow, autoClose);

        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(!window->isVisible(), closed);
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("arg=abc")));
        // Processes output still queued, so the endsWith check sees the full text.
        QCoreApplication::processEvents();
        QCOMPARE(window->outputText().endsWith(QStringLiteral("\n===== COMPLETE =====")),
                 status == 0);
        // "===== COMPLETE =====" contains "=====" twice, so 2 means exactly one banner; failed
        // commands get none.
        QCOMPARE(window->outputText().count(QStringLiteral("=====")), status == 0 ? 2 : 0);
        // The caller sees the command's own output, not the completion line.
        QVERIFY(chunks.join(QString()).contains(QStringLiteral("arg=halt\narg=abc\n")));
        QVERIFY(!chunks.join(QString()).contains(QStringLiteral("=====")));
        QCOMPARE(completions, 1);
    }

    // The document's folder is gone: the cd error shows and the command ends in an error,
    // without vagrant running in whatever folder Vesk itself is in.
    void documentCommandInARemovedFolderFails()
    {
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(folder));
        // The folder is created and removed so its path looks ordinary but is missing when the
        // command starts.
        QVERIFY(QDir(folder).removeRecursively());
        int completions = 0;
        helper.upVeskFileURL(QUrl::fromLocalFile(folder + QStringLiteral("/web.vesk")),
                             [&completions] { ++completions; }, {});
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
        OutputWindowController* window = helper.outputWindows().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: web.vesk - Upping..."));
        // The shell's cd error must appear and "arg=up" must not, so vagrant never started in some
        // other folder; QVERIFY2 prints the output if it did.
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("No such file or directory")));
        QVERIFY2(!window->outputText().contains(QStringLiteral("arg=up")),
                 qPrintable(window->outputText()));
    }

    // An id that begins with "-" would be an option to vagrant: refused, never passed.
    void idThatLooksLikeAnOptionIsRefused()
    {
        // The runner records calls; they stay empty, so the refusal happens before any command is
        // handed over. An Error window still opens, the message quotes the id in curly quotes, and
        // the completion handler runs once.
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        int completions = 0;
        helper.destroyEnvironment(
            record(QStringLiteral("--force"), QStringLiteral("web"), QStringLiteral("/p")),
            [&completions] { ++completions; }, {});
        QTRY_COMPARE(completions, 1);
        QVERIFY(runner->calls.isEmpty());
        OutputWindowController* window = helper.outputWindows().first();
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        QTRY_VERIFY(window->outputText().contains(
            QStringLiteral("The machine id “--force” begins with “-”")));
    }

    // With no candidate present, prune reaches neither the runner nor a task helper, yet a visible
    // Error window lists each candidate tried and has no COMPLETE banner. The output handler gets
    // the same text, and the completion is reported once, after the call returns. The qWait(50)
    // leaves room for a second completion, which must not come.
    void vagrantNotFound()
    {
        VagrantHelper::Options options;
        options.vagrantCandidates = {
            m_folder.filePath(QStringLiteral("none/usr/bin/vagrant")),
            m_folder.filePath(QStringLiteral("none/usr/local/bin/vagrant"))};
        options.watchIndex = false;
        VagrantHelper helper(options);
        QCOMPARE(helper.pathToVagrant(), std::nullopt);
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));

        int completions = 0;
        QString output;
        helper.pruneVagrantWithCompletionHandler(
            [&completions] { ++completions; },
            [&output](const QString& chunk) { output += chunk; });
        QCOMPARE(completions, 0); // reported later, like any command's end
        QTRY_COMPARE(completions, 1);
        QVERIFY(runner->calls.isEmpty());
        QVERIFY(helper.taskHelpers().isEmpty());
        QCOMPARE(helper.outputWindows().size(), 1);
        OutputWindowController* window = helper.outputWindows().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: Pruning Vagrant Box Cache..."));
        QVERIFY(window->isVisible());
        QTRY_VERIFY(!window->outputText().isEmpty());
        QVERIFY(window->outputText().contains(QStringLiteral("Vagrant was not found")));
        for (const QString& candidate : options.vagrantCandidates)
            QVERIFY(window->outputText().contains(candidate));
        QVERIFY(!window->outputText().contains(QStringLiteral("COMPLETE")));
        QCOMPARE(output, window->outputText());
        QTest::qWait(50);
        QCOMPARE(completions, 1);

        // Installed later: the next command finds it.
        const QString vagrant = fakeVagrantIn(QStringLiteral("none/usr/local/bin"));
        helper.haltEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p")));
        // The script written into the second candidate's folder is used by the next command
        // without reconfiguring, so candidates are checked again per command; the plain path stays
        // unquoted.
        QCOMPARE(runner->commandLines(), QStringList{vagrant + QStringLiteral(" halt abc")});
    }

    void machinesCommandsOfUnnamedDefault()
    {
        // A "default" machine without a folder has no friendly name: the title keeps the rest.
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        helper.upEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("default"), std::nullopt));
        QCOMPARE(runner->calls.size(), 1);
        // The friendly name is nullopt, so the title has an empty prefix and starts with the blank
        // before the dash.
        QCOMPARE(runner->calls.first().command.title, QStringLiteral(" - Upping..."));
    }
};

// Tests SSHHelper's terminal scripts. Each ssh request writes a private bash script and hands it
// to the shared Workspace to run in a terminal; the script changes to the project folder and runs
// vagrant ssh. A RecordingWorkspace captures that handoff, and runScript then runs the script
// directly with m_bin, which holds kFakeVagrant, first on PATH.
class TestSSHHelper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_bin;
    // Non-owning: setShared owns the object after the move in init, and cleanup resets both so no
    // test sees the previous test's workspace.
    RecordingWorkspace* m_workspace = nullptr;

    // The script of the last request: each request writes a file of its own.
    QString scriptPath() const
    {
        // Empty when nothing has been recorded, which makes runScript start a process with no
        // program.
        return m_workspace && !m_workspace->calls.isEmpty() ? m_workspace->calls.last().target
                                                            : QString();
    }

    // Runs the written script as a terminal would, with a fake vagrant first on PATH.
    std::pair<int, QString> runScript()
    {
        // Channels are merged so messages on stderr and stdout arrive as one text. stdin is the
        // null device, so any read for the closing prompt ends at once. A 20-second timeout gives
        // -1 and empty output.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           m_bin->path() + QStringLiteral(":/usr/bin:/bin"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        // The script is started by path, relying on its shebang and owner execute bit.
        process.start(scriptPath(), {});
        if (!process.waitForFinished(20000))
            return {-1, QString()};
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

private Q_SLOTS:
    // Created once for the whole class, so m_bin and its vagrant script outlive each test.
    void initTestCase()
    {
        m_bin = std::make_unique<QTemporaryDir>();
        QVERIFY(writeExecutable(m_bin->filePath(QStringLiteral("vagrant")), kFakeVagrant));
    }
    // Each test gets a fresh RecordingWorkspace. Clearing stale scripts first lets
    // scriptIsPrivateAndHandedToTheTerminal expect exactly one file in the script folder.
    void init()
    {
        auto workspace = std::make_unique<RecordingWorkspace>();
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
        SSHHelper::removeStaleScripts();
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        m_workspace = nullptr;
    }

    // The same Quarrow rule as the command lines applies. In addition, "%20" in a document path is
    // decoded to a blank, so "my%20web" maps to "my web", while a real blank stays.
    void documentDirectory_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("directory");
        QTest::newRow("beside the document") << "/Users/u/Projects/web/web.vesk"
                                             << "/Users/u/Projects/web";
        QTest::newRow("Quarrow.vesk") << "/Users/u/Library/Stuff/Quarrow.vesk"
                                      << "/Users/u/Library/Quarrow";
        QTest::newRow("quarrow.vesk is not special") << "/Users/u/Library/Stuff/quarrow.vesk"
                                                     << "/Users/u/Library/Stuff";
        QTest::newRow("%20 becomes a blank") << "/Users/u/my%20web/web.vesk"
                                             << "/Users/u/my web";
        QTest::newRow("blank stays") << "/Users/u/my web/web.vesk"
                                     << "/Users/u/my web";
    }
    void documentDirectory()
    {
        QFETCH(QString, document);
        QFETCH(QString, directory);
        QCOMPARE(SSHHelper::projectDirectoryForVeskFileURL(QUrl::fromLocalFile(document)),
                 directory);
    }

    // One request makes one runInTerminal call whose target is the script. The script and its
    // folder are both 0700, and the folder holds only that file, hidden ones included. The script
    // is bash, sets project= to the folder path with no "{{path}}" left, and holds neither the
    // id's first seven characters nor the name.
    void scriptIsPrivateAndHandedToTheTerminal()
    {
        QTemporaryDir project;
        SSHHelper::sshEnvironment(record(QStringLiteral("0123456789abcdef"),
                                         QStringLiteral("secretname"), project.path()));
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().kind, QStringLiteral("runInTerminal"));
        QCOMPARE(m_workspace->calls.first().target, scriptPath());

        const QFileInfo folder(QFileInfo(scriptPath()).absolutePath());
        QCOMPARE(unixMode(folder.absoluteFilePath()), 0700);
        QCOMPARE(unixMode(scriptPath()), 0700);
        QVERIFY(QDir(folder.absoluteFilePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);

        const QString text = QString::fromUtf8(test::readFile(scriptPath()));
        QVERIFY(text.startsWith(QStringLiteral("#!/bin/bash\n")));
        QVERIFY(text.contains(QStringLiteral("project=") + project.path() + u'\n'));
        QVERIFY(!text.contains(QStringLiteral("{{path}}")));
        // Only the folder reaches the script.
        QVERIFY(!text.contains(QStringLiteral("0123456")));
        QVERIFY(!text.contains(QStringLiteral("secretname")));
    }

    // Folder names made of shell syntax, one with a leading dash, and a literal "%20" that comes
    // from a record rather than a document URL and so must not be decoded.
    void scriptRunsVagrantSshInTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "web";
        QTest::newRow("blank") << "my web";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("substitution") << "$(touch PWNED) `touch PWNED`";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("leading dash") << "-rf";
        QTest::newRow("literal %20 through a record") << "a%20b";
    }
    // The current folder moves into root so a PWNED made by the script would land where it is
    // checked. The script must exit 0, run in exactly the project folder, and pass only "ssh".
    void scriptRunsVagrantSshInTheFolder()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        const QString project = root.filePath(folder);
        QVERIFY(QDir().mkpath(project));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(root.path());
        SSHHelper::sshEnvironment(record(QStringLiteral("abc"), QStringLiteral("web"), project));
        const auto [status, output] = runScript();
        // Restored before the checks, because a failing QCOMPARE returns early and would leave the
        // process in root.
        QDir::setCurrent(oldCwd);
        QCOMPARE(status, 0);
        const FakeRun run = parseFakeRun(output);
        QCOMPARE(run.cwd, project);
        QCOMPARE(run.arguments, QStringList{QStringLiteral("ssh")});
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("PWNED"))));
    }

    // Only "my web" exists on disk; the script's folder shows that the "%20" in the document path
    // was decoded before cd.
    void documentWithPercentTwentyUsesTheBlank()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("my web"))));
        SSHHelper::sshVeskFileURL(
            QUrl::fromLocalFile(root.filePath(QStringLiteral("my%20web/web.vesk"))));
        const auto [status, output] = runScript();
        QCOMPARE(status, 0);
        QCOMPARE(parseFakeRun(output).cwd, root.filePath(QStringLiteral("my web")));
    }

    // When the folder is missing, the script exits 1, quotes the path in a "cannot be opened"
    // message and shows the Return prompt. When vagrant ssh exits 255, the script still exits 1
    // and reports that status.
    void failureKeepsAReadableMessage()
    {
        QTemporaryDir root;
        const QString missing = root.filePath(QStringLiteral("gone"));
        SSHHelper::sshEnvironment(record(QStringLiteral("abc"), QStringLiteral("web"), missing));
        std::pair<int, QString> result = runScript();
        QCOMPARE(result.first, 1);
        const QString& output = result.second;
        QVERIFY2(
            output.contains(QStringLiteral("\"") + missing + QStringLiteral("\" cannot be opened")),
            qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("Press Return to close this window.")));

        // vagrant ssh itself fails: its status is shown.
        qputenv("FAKE_VAGRANT_STATUS", "255");
        // runScript copies the system environment when it runs, so the status set just above
        // reaches the script's vagrant; it is unset again before the checks.
        SSHHelper::sshEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), root.path()));
        result = runScript();
        qunsetenv("FAKE_VAGRANT_STATUS");
        QCOMPARE(result.first, 1);
        QVERIFY2(result.second.contains(QStringLiteral("ended with status 255")),
                 qPrintable(result.second));
    }

    // Two requests in quick succession: each runs its own machine's session. A script goes
    // once its shell has it open; one that no terminal ran goes at the next start.
    void eachRequestHasItsOwnScript()
    {
        // The two requests give two distinct vesk-ssh files, both 0700, and the first still names
        // folder one.
        QTemporaryDir root;
        const QString one = root.filePath(QStringLiteral("one"));
        const QString two = root.filePath(QStringLiteral("two"));
        QVERIFY(QDir().mkpath(one) && QDir().mkpath(two));
        SSHHelper::sshEnvironment(record(QStringLiteral("a"), QStringLiteral("web"), one));
        SSHHelper::sshEnvironment(record(QStringLiteral("b"), QStringLiteral("db"), two));
        QCOMPARE(m_workspace->calls.size(), 2);
        const QString first = m_workspace->calls.at(0).target;
        const QString second = m_workspace->calls.at(1).target;
        QVERIFY(first != second);
        for (const QString& script : {first, second}) {
            QVERIFY(QFileInfo(script).fileName().startsWith(QStringLiteral("vesk-ssh")));
            QCOMPARE(unixMode(script), 0700);
        }
        QVERIFY(
            test::readFile(first).contains(QByteArray("project=" + QFile::encodeName(one) + '\n')));
        // runScript uses the last recorded call, so this runs the second script; afterward only
        // that one is gone, and the first is removed by removeStaleScripts.
        auto [status, output] = runScript(); // the second
        QCOMPARE(status, 0);
        QCOMPARE(parseFakeRun(output).cwd, two);
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(first));
        SSHHelper::removeStaleScripts();
        QVERIFY(!QFileInfo::exists(first));
    }

    void recordWithoutFolderOpensNothing()
    {
        // Without a folder, nothing is handed to the workspace.
        SSHHelper::sshEnvironment(record(QStringLiteral("a"), QStringLiteral("web"), std::nullopt));
        QVERIFY(m_workspace->calls.isEmpty());
    }

    // With XDG_RUNTIME_DIR unset, the script goes into $XDG_CACHE_HOME/vesk with a vesk-ssh-
    // prefix. A cache folder left at 0755 is set back to 0700.
    void withoutRuntimeFolderUsesAPrivateCacheFolder()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/vesk");
        // A folder left with loose modes is made private again.
        QVERIFY(QDir().mkpath(cache));
        QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 0755), 0);
        SSHHelper::sshEnvironment(
            record(QStringLiteral("a"), QStringLiteral("web"), QStringLiteral("/p")));
        // Restored before the checks, because a failing QCOMPARE returns early and would leave the
        // variable unset for later tests.
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(m_workspace->calls.size(), 1);
        QVERIFY(m_workspace->calls.first().target.startsWith(cache + QStringLiteral("/vesk-ssh-")));
        QCOMPARE(unixMode(cache), 0700);
        QCOMPARE(unixMode(m_workspace->calls.first().target), 0700);
    }
};

// Each test class is listed once here; the moc include after them is needed because the Q_OBJECT
// classes are declared in this .cpp file.
VESK_TEST(TestVagrantEnvironment)
VESK_TEST(TestVagrantHelperIndex)
VESK_TEST(TestVagrantCommands)
VESK_TEST(TestSSHHelper)
#include "tst_Vagrant.moc"
