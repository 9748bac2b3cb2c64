/*
 * Runs the built program's "machines" command as a child process and checks what it prints: the
 * aligned text listing, the JSON listing, and the stderr lines for index files that are missing,
 * broken, oversized or not regular files. Each test writes a Vagrant machine index under a
 * temporary home, then calls runMachines. runMachines gives the child that home and removes the
 * display variables, so the command must work headless. init clears that home's .vagrant.d before
 * every test, so no index carries over from one test to the next.
 */
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "TestSupport.h"

namespace {

// Result of one run. status stays -1 when the child did not exit normally, so a crash never
// compares equal to an expected exit code.
struct MachinesRun
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the real program as a script would: its own home, and no display at all.
MachinesRun runMachines(const QString& home, const QStringList& arguments)
{
    // The child inherits this process's environment, so a ScopedEnvironment set by a test
    // (VAGRANT_HOME, PATH) reaches it. Only HOME and the display variables are overridden here.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"),
                  QStringList{QStringLiteral("machines")} + arguments);
    // Stdout and stderr are read only after the wait, so the whole output of a finished run is
    // compared at once.
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The index path under the default Vagrant home, used when VAGRANT_HOME is not set.
QString indexIn(const QString& home)
{
    return home + QStringLiteral("/.vagrant.d/data/machine-index/index");
}

// Three machines, deliberately not in id order; the last one has only a name.
const QByteArray kIndex =
    R"({"version":1,"machines":{)"
    R"("f00ba4c1d2e3f4a5b6c7d8e9f0a1b2c3":{"local_data_path":"/home/u/Projects/web/.vagrant",)"
    R"("name":"default","provider":"virtualbox","state":"running","extra_data":{}},)"
    R"("0aa1":{"local_data_path":"/srv/my db/.vagrant","name":"db","provider":"libvirt",)"
    R"("state":"poweroff"},)"
    R"("c3c3c3c3c3":{"name":"worker"}}})";

} // namespace

class TestMachinesCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // Runs before every test function. It removes the default Vagrant home so an index written by
    // an earlier test cannot show up in this one.
    void init() { QDir(m_home.filePath(QStringLiteral(".vagrant.d"))).removeRecursively(); }

    // Columns are padded to their widest cell plus two spaces: the longest name "worker" has 6
    // characters, so "web" is followed by 5 spaces. Ids are cut to 7 characters ("f00ba4c1d2…"
    // becomes "f00ba4c"), and "0aa1" stays whole. The machine named "default" is listed by its
    // project folder's name, and paths lose the trailing "/.vagrant".
    void alignedLinesInIndexOrder()
    {
        QVERIFY(vesk::test::writeFile(indexIn(m_home.path()), kIndex));
        const MachinesRun run = runMachines(m_home.path(), {});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 0);
        // The made-up folders are not on this computer: said instead of their old states.
        QCOMPARE(run.out, QStringLiteral(
                              "web     f00ba4c  folder-missing  virtualbox  /home/u/Projects/web\n"
                              "db      0aa1     folder-missing  libvirt     /srv/my db\n"
                              "worker  c3c3c3c  -               -           -\n"));
    }

    // Vagrant's home where VAGRANT_HOME says; a machine whose folder is there shows its state.
    void vagrantHomeIsHonoured()
    {
        // Both folders sit inside the temporary home, so QTemporaryDir removes them when the test
        // object goes away.
        const QString vagrantHome = m_home.filePath(QStringLiteral("big-disk/vagrant"));
        const QString project = m_home.filePath(QStringLiteral("projects/web"));
        QVERIFY(QDir().mkpath(project));
        QVERIFY(vesk::test::writeFile(
            vagrantHome + QStringLiteral("/data/machine-index/index"),
            R"({"version":1,"machines":{"abc123":{"local_data_path":")" + project.toUtf8() +
                R"(/.vagrant","name":"default","provider":"libvirt","state":"running"}}})"));
        // Set in the test process and inherited by the child through systemEnvironment. The index
        // exists only under this path, so listing "web" proves the variable was followed.
        const vesk::test::ScopedEnvironment home("VAGRANT_HOME", vagrantHome.toUtf8());
        const MachinesRun run = runMachines(m_home.path(), {});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QStringLiteral("web  abc123  running  libvirt  %1\n").arg(project));
    }

    // The JSON keeps the index's own name and state next to the friendly name. folderMissing is
    // true exactly where a path is given, because none of these folders exist; the worker has no
    // path, so it gets nulls and false.
    void json()
    {
        QVERIFY(vesk::test::writeFile(indexIn(m_home.path()), kIndex));
        const MachinesRun run = runMachines(m_home.path(), {QStringLiteral("--json")});
        QCOMPARE(run.status, 0);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const auto machine = [](const char* id, const char* name, const char* friendlyName,
                                QJsonValue state, QJsonValue provider, QJsonValue path) {
            return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                               {QStringLiteral("name"), QString::fromUtf8(name)},
                               {QStringLiteral("friendlyName"), QString::fromUtf8(friendlyName)},
                               {QStringLiteral("state"), state},
                               {QStringLiteral("provider"), provider},
                               {QStringLiteral("path"), path},
                               {QStringLiteral("folderMissing"), !path.isNull()}};
        };
        const QJsonValue null(QJsonValue::Null);
        const QJsonArray expected{machine("f00ba4c1d2e3f4a5b6c7d8e9f0a1b2c3", "default", "web",
                                          QStringLiteral("running"), QStringLiteral("virtualbox"),
                                          QStringLiteral("/home/u/Projects/web")),
                                  machine("0aa1", "db", "db", QStringLiteral("poweroff"),
                                          QStringLiteral("libvirt"), QStringLiteral("/srv/my db")),
                                  machine("c3c3c3c3c3", "worker", "worker", null, null, null)};
        QCOMPARE(document.array(), expected);
    }

    // An index that cannot be read lists nothing but says why; the status stays 0, since
    // nothing the user asked for failed.
    void absentOrBrokenIndexIsAnEmptyList_data()
    {
        // An empty value means no index file is written at all.
        QTest::addColumn<QByteArray>("index"); // empty: no file at all
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("said");
        // Half of kIndex cuts the JSON in the middle of an entry, which the command reports as
        // ending too early.
        const QByteArray truncated = kIndex.left(kIndex.size() / 2);
        const QString cannot = QStringLiteral("vesk: ~/.vagrant.d/data/machine-index/index: "
                                              "cannot be read: ");
        // A missing index prints nothing on stderr, while a broken one explains itself; both exit
        // with 0 and print an empty list.
        QTest::newRow("no index") << QByteArray() << ""
                                  << "" << QString();
        QTest::newRow("no index, json") << QByteArray() << "--json"
                                        << "[\n]\n"
                                        << QString();
        QTest::newRow("truncated index") << truncated << ""
                                         << "" << cannot + "it ends too early\n";
        QTest::newRow("truncated index, json") << truncated << "--json"
                                               << "[\n]\n"
                                               << cannot + "it ends too early\n";
        QTest::newRow("machines not an object") << QByteArray(R"({"machines":[1]})") << "--json"
                                                << "[\n]\n"
                                                << cannot + "its “machines” is not an object\n";
        // Byte positions count from 1: the bytes {"machines":{"a":{} take positions 1 to 19, so
        // the stray \xff is byte 20.
        QTest::newRow("an invalid byte between entries")
            << QByteArray("{\"machines\":{\"a\":{}\xff}}") << ""
            << "" << cannot + "it is not valid JSON (byte 20)\n";
        // The very first byte already fails, hence byte 1.
        QTest::newRow("garbage") << QByteArray("\x7f"
                                               "ELF\x02\x01")
                                 << ""
                                 << "" << cannot + "it is not valid JSON (byte 1)\n";
    }
    void absentOrBrokenIndexIsAnEmptyList()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, option);
        QFETCH(QString, output);
        QFETCH(QString, said);
        // Only non-empty rows write a file, which keeps "no index" distinct from an empty file.
        if (!index.isEmpty())
            QVERIFY(vesk::test::writeFile(indexIn(m_home.path()), index));
        const MachinesRun run =
            runMachines(m_home.path(), option.isEmpty() ? QStringList() : QStringList{option});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, output);
        QCOMPARE(run.err, said);
    }

    void indexOverTheSizeLimitIsSaid()
    {
        QFile index(indexIn(m_home.path()));
        QVERIFY(vesk::test::writeFile(index.fileName(), kIndex));
        // Resizing adds a hole without writing data, so a 65 MiB file costs no disk. The command
        // has to refuse it by size ("larger") instead of reading it.
        QVERIFY(index.resize(65 * 1024 * 1024)); // sparse: nothing is written
        const MachinesRun run = runMachines(m_home.path(), {});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral(
                     "vesk: ~/.vagrant.d/data/machine-index/index: cannot be read: ")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("larger")), qPrintable(run.err));
    }

    // One entry that cannot be read hides no other machine: it is left out and said. Text
    // that is not UTF-8 reads as U+FFFD; bidirectional controls are shown escaped, so a row
    // cannot read reversed, while the JSON keeps the exact text.
    void entriesAreReadOneByOne()
    {
        // Five entries: aa11 has a stray byte after "café", bb22 lacks the comma between its
        // members, cc33 holds U+202E as raw UTF-8, the id "d\xFF" is not UTF-8, and ee55 has
        // U+2067 and U+2069 as JSON escapes.
        const QByteArray index = "{\"machines\":{"
                                 "\"aa11\":{\"name\":\"caf\xC3\xA9\xFF\",\"state\":\"running\"},"
                                 "\"bb22\":{\"name\":\"x\" \"state\":\"running\"},"
                                 "\"cc33\":{\"name\":\"a\xE2\x80\xAE"
                                 "b\",\"provider\":\"libvirt\"},"
                                 "\"d\xFF\":{\"name\":\"lost\"},"
                                 "\"ee55\":{\"name\":\"\\u2067db\\u2069\"}}}";
        QVERIFY(vesk::test::writeFile(indexIn(m_home.path()), index));
        const MachinesRun text = runMachines(m_home.path(), {});
        QCOMPARE(text.status, 0);
        QCOMPARE(text.out, QStringLiteral("café\uFFFD           aa11  running  -        -\n"
                                          "a\\u202eb        cc33  -        libvirt  -\n"
                                          "\\u2067db\\u2069  ee55  -        -        -\n"));
        QCOMPARE(text.err,
                 QStringLiteral("vesk: The entry “bb22” of Vagrant's machine index was left out: "
                                "it is not valid JSON (byte 76).\n"
                                "vesk: An entry of Vagrant's machine index was left out: its id "
                                "is not valid UTF-8.\n"));
        const MachinesRun json = runMachines(m_home.path(), {QStringLiteral("--json")});
        QCOMPARE(json.status, 0);
        const QJsonArray machines = QJsonDocument::fromJson(json.out.toUtf8()).array();
        // The same three entries survive in JSON. There the names keep the real control characters
        // that the text listing escaped.
        QCOMPARE(machines.size(), 3);
        QCOMPARE(machines.at(1)[QStringLiteral("name")].toString(), QStringLiteral("a\u202eb"));
        QCOMPARE(machines.at(2)[QStringLiteral("name")].toString(),
                 QStringLiteral("\u2067db\u2069"));
    }

    // An index that is not a regular file is read as no index: the command neither blocks on a
    // FIFO nor reads a device for ever.
    void specialIndexFilesAreEmptyLists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("folder") << "folder";
    }
    void specialIndexFilesAreEmptyLists()
    {
        QFETCH(QString, kind);
        const QString index = indexIn(m_home.path());
        QVERIFY(QDir().mkpath(QFileInfo(index).path()));
        // A FIFO would block an open for reading, /dev/zero never ends, and a directory cannot be
        // read as a file. Each one has to come out as an empty list.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), index));
        else
            QVERIFY(QDir().mkpath(index));
        // Times the whole run. A blocked child would only end at runMachines' 30-second wait, so
        // staying under 10 seconds shows it did not block.
        QElapsedTimer timer;
        timer.start();
        const MachinesRun run = runMachines(m_home.path(), {QStringLiteral("--json")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QStringLiteral("[\n]\n"));
        QVERIFY2(timer.elapsed() < 10000, "the command blocked");
    }

    // Names come from other programs' files: in the text listing a control character is shown,
    // never sent to the terminal, and a newline cannot split a row. The JSON keeps the text.
    void controlCharactersAreShownNotSent()
    {
        // The name holds ESC, BEL and a newline. Sent as they are, they could retitle the terminal
        // and start a fake second row.
        const QString name = QStringLiteral("evil\x1b]0;owned\x07\nfake row");
        const QJsonObject machine{
            {QStringLiteral("name"), name},
            {QStringLiteral("provider"), QStringLiteral("libvirt\tx")},
            {QStringLiteral("state"), QStringLiteral("running")},
            {QStringLiteral("local_data_path"), QStringLiteral("/srv/a\rb/.vagrant")}};
        const QJsonObject index{
            {QStringLiteral("version"), 1},
            {QStringLiteral("machines"), QJsonObject{{QStringLiteral("ab12"), machine}}}};
        QVERIFY(vesk::test::writeFile(indexIn(m_home.path()), QJsonDocument(index).toJson()));
        const MachinesRun text = runMachines(m_home.path(), {});
        QCOMPARE(text.status, 0);
        // Each control character turns into a visible escape: \x1b, \x07, \n, the tab in the
        // provider as \t and the carriage return in the path as \r. Everything stays on one line.
        QCOMPARE(text.out,
                 QStringLiteral("evil\\x1b]0;owned\\x07\\nfake row  ab12  folder-missing  "
                                "libvirt\\tx  /srv/a\\rb\n"));
        const MachinesRun json = runMachines(m_home.path(), {QStringLiteral("--json")});
        const QJsonArray machines = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(machines.at(0)[QStringLiteral("name")].toString(), name);
    }

    // --refresh asks the vagrant the windows would run, also where the search path does not
    // reach (~/.local/bin here, with nothing on the search path).
    void refreshFindsVagrantWhereItIsInstalled()
    {
        const QString project = m_home.filePath(QStringLiteral("projects/web"));
        QVERIFY(QDir().mkpath(project));
        QVERIFY(vesk::test::writeFile(
            indexIn(m_home.path()),
            R"({"machines":{"abc123":{"local_data_path":")" + project.toUtf8() +
                R"(/.vagrant","name":"default","provider":"libvirt","state":"running"}}})"));
        const QString vagrant = m_home.filePath(QStringLiteral(".local/bin/vagrant"));
        QVERIFY(vesk::test::writeFile(vagrant, R"(#!/bin/sh
echo "$@" >> "$HOME/called"
)"));
        // Owner read and execute only, as the shell needs to read the script in order to run it.
        QVERIFY(QFile::setPermissions(vagrant, QFile::ReadOwner | QFile::ExeOwner));
        QTemporaryDir emptyPath;
        // The search path points at an empty folder, so the only vagrant to be found is the one
        // under ~/.local/bin.
        const vesk::test::ScopedEnvironment path("PATH", emptyPath.path().toUtf8());
        const MachinesRun run = runMachines(m_home.path(), {QStringLiteral("--refresh")});
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.err.contains(QStringLiteral("vagrant was not found")), qPrintable(run.err));
        QVERIFY(vesk::test::readFile(m_home.filePath(QStringLiteral("called"))).contains("status"));
    }

    void unknownOption()
    {
        const MachinesRun run = runMachines(m_home.path(), {QStringLiteral("--xml")});
        // Exit status 2 for a usage error, with the usage text on stderr and nothing on stdout.
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QString());
        QVERIFY(run.err.contains(QStringLiteral("vesk machines [--json]")));
    }
};

VESK_TEST(TestMachinesCommand)
#include "TestMachinesCommand.moc"
