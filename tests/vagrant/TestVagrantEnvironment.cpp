/*
 * Checks how one machine record, built by record() from an id, name, path and optional state word,
 * turns its provider and state word into a numeric state, the commands it allows, a caption, and
 * whether it outlives a restart. It also checks the record's friendly name, short id, description
 * and Vagrantfile check. Each data-driven slot fills a QTest table in its _data method, and the
 * matching slot fetches one row, builds a record and compares. allowedCommands flattens the nine
 * can* predicates into one string, so a row states the whole set at once. The last pair tests the
 * path helpers on their own.
 */
#include "TestMain.h"
#include "VagrantSupport.h"

// The commands a machine allows, in the rows' order: "up halt reload ...".
static QString allowedCommands(const VagrantEnvironment& machine)
{
    QStringList actual;
    // The order of this array fixes the order of words in the result, so every expected string in
    // the tables must list its commands in this same order.
    const std::pair<const char*, bool> rules[] = {
        {"up", machine.canUp()},           {"halt", machine.canHalt()},
        {"reload", machine.canReload()},   {"suspend", machine.canSuspend()},
        {"resume", machine.canResume()},   {"provision", machine.canProvision()},
        {"destroy", machine.canDestroy()}, {"ssh", machine.canSSH()},
        {"share", machine.canShare()}};
    for (const auto& [name, can] : rules) {
        if (can)
            actual.append(QString::fromLatin1(name));
    }
    // A machine that allows nothing gives an empty string, since joining an empty list adds no
    // blank.
    return actual.join(u' ');
}

class TestVagrantEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateRules_data()
    {
        // An optional lets a row tell an absent state word (nullopt) from an empty one; the two
        // rows at the end expect the same result for both.
        QTest::addColumn<std::optional<QString>>("stateString");
        QTest::addColumn<int>("state");
        // up, halt, reload, suspend, resume, provision, destroy, ssh, share
        QTest::addColumn<QString>("allowed");

        // Wraps a literal as a present optional, so the rows stay on one line.
        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        QTest::newRow("poweroff") << s("poweroff") << 0 << "up reload provision destroy";
        QTest::newRow("running") << s("running") << 1
                                 << "halt reload suspend provision destroy ssh share";
        QTest::newRow("saved") << s("saved") << 2
                               << "up halt reload suspend resume provision destroy";
        // State words are matched case by case: "Running" is not taken as "running" and gets the
        // same state and commands as "aborted" or any unknown word.
        QTest::newRow("capital Running")
            << s("Running") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("aborted") << s("aborted") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("not_created")
            << s("not_created") << 3 << "up halt reload suspend provision destroy";
        // An empty word falls into the same case as an unknown one, and so does a missing word in
        // the next row.
        QTest::newRow("empty") << s("") << 3 << "up halt reload suspend provision destroy";
        QTest::newRow("absent") << std::optional<QString>() << 3
                                << "up halt reload suspend provision destroy";
    }
    void stateRules()
    {
        QFETCH(std::optional<QString>, stateString);
        QFETCH(int, state);
        QFETCH(QString, allowed);

        // No provider is set here; the "virtualbox" rows in providerStates expect the same results
        // for the same words.
        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("id"), QStringLiteral("web"), QStringLiteral("/p"), stateString);
        // state() returns an enum; the int cast lets QCOMPARE match it against the table's int
        // column.
        QCOMPARE(int(machine->state()), state);
        QCOMPARE(allowedCommands(*machine), allowed);
    }

    // Each provider's own words, as Vagrant writes them into the index (its short description:
    // blanks between words): the state Vesk counts, what it allows, the row's caption, and
    // whether a machine in it outlives the computer. VirtualBox keeps Vagrant's rules above.
    void providerStates_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("survivesRestart");

        // Named command sets the rows pick from: noPause is running without suspend, and anyState
        // keeps only up, halt and destroy for words whose state is unclear.
        const QString running = QStringLiteral("halt reload suspend provision destroy ssh share");
        const QString noPause = QStringLiteral("halt reload provision destroy ssh share");
        const QString off = QStringLiteral("up reload destroy");
        const QString paused = QStringLiteral("up halt reload resume destroy");
        const QString anyState = QStringLiteral("up halt destroy");
        // vbOther is the set stateRules expects for an unrecognised word, reused by the
        // "virtualbox" rows that are neither running nor poweroff.
        const QString vbOther = QStringLiteral("up halt reload suspend provision destroy");
        // allowed is a QString and not a char pointer because the rows take it from the named sets
        // above.
        const struct
        {
            const char* provider;
            const char* word;
            int state;
            QString allowed;
            const char* caption;
            bool survives;
        } rows[] = {
            {"libvirt", "running", 1, running, "Running", false},
            {"libvirt", "shutoff", 0, off, "Shut Off", true},
            {"libvirt", "paused", 2, paused, "Paused", false},
            {"libvirt", "pmsuspended", 2, paused, "Suspended", false},
            {"libvirt", "crashed", 3, off, "Crashed", true},
            {"libvirt", "not created", 3, QStringLiteral("up destroy"), "Not Created", true},
            // Words in passing, or of a state vagrant-libvirt made up: only what is safe.
            {"libvirt", "shutting down", 3, anyState, "Shutting Down", true},
            {"libvirt", "preparing", 3, anyState, "Preparing", true},
            {"libvirt", "inaccessible", 3, anyState, "Inaccessible", true},
            {"docker", "running", 1, noPause, "Running", false},
            {"docker", "stopped", 0, off, "Stopped", true},
            {"docker", "host state unknown", 3, anyState, "Host State Unknown", true},
            {"vmware_desktop", "not running", 0, off, "Not Running", true},
            {"vmware_desktop", "suspended", 2, paused, "Suspended", true},
            {"hyperv", "Running", 1, running, "Running", false},
            {"hyperv", "Off", 0, off, "Off", true},
            {"hyperv", "Paused", 2, paused, "Paused", false},
            {"hyperv", "Saved", 2, off, "Saved", true},
            {"parallels", "stopped", 0, off, "Stopped", true},
            {"parallels", "suspended", 2, paused, "Suspended", true},
            {"qemu", "running", 1, noPause, "Running", false},
            {"qemu", "stopped", 0, off, "Stopped", true},
            {"vesk_fake", "poweroff", 0, off, "Powered Off", true},
            {"vesk_fake", "saved", 2, paused, "Saved", true},
            {"someday", "frobnicated", 3, anyState, "Frobnicated", true},
            {"virtualbox", "running", 1, running, "Running", false},
            {"virtualbox", "poweroff", 0, QStringLiteral("up reload provision destroy"), "Poweroff",
             true},
            {"virtualbox", "paused", 3, vbOther, "Paused", true},
            {"virtualbox", "not created", 3, vbOther, "Not Created", true},
            {"virtualbox", "Running", 3, vbOther, "Running", true},
        };
        // Each row is named "provider word", e.g. "hyperv Saved". Case counts per provider:
        // "hyperv Running" expects state 1, while "virtualbox Running" expects 3. The same state
        // can differ in commands too: "hyperv Paused" and "hyperv Saved" both expect 2, but with
        // the paused and off sets.
        for (const auto& row : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(row.provider),
                                                                 QString::fromLatin1(row.word))))
                << QString::fromLatin1(row.provider) << QString::fromLatin1(row.word) << row.state
                << row.allowed << QString::fromLatin1(row.caption) << row.survives;
    }
    void providerStates()
    {
        QFETCH(QString, provider);
        QFETCH(QString, word);
        QFETCH(int, state);
        QFETCH(QString, allowed);
        QFETCH(QString, caption);
        QFETCH(bool, survivesRestart);

        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("id"), QStringLiteral("web"), QStringLiteral("/p"), word);
        // The provider is set after the record exists, so the checks below pass only if state(),
        // the commands and the caption take the provider set here into account.
        machine->setProvider(provider);
        QCOMPARE(int(machine->state()), state);
        QCOMPARE(allowedCommands(*machine), allowed);
        // Known words have their own caption (e.g. "poweroff" is "Powered Off" for "vesk_fake" but
        // "Poweroff" for "virtualbox"), and an unknown word from an unknown provider is
        // capitalised word by word, as in "Frobnicated".
        QCOMPARE(machine->stateCaption(), caption);
        // In these rows it is false only for running words and for the paused words of "libvirt"
        // and "hyperv"; every other word, known or not, expects true.
        QCOMPARE(machine->stateMeaning().survivesRestart, survivesRestart);
    }

    void friendlyName_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("friendlyName");
        const auto s = [](const char* text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        // An absent optional: a row expecting it shows that friendlyName() gives no name at all,
        // not an empty string.
        const std::optional<QString> none;
        // Only the exact name "default" is replaced by the last folder of the path; "db" and
        // "Default" are kept as they are.
        QTest::newRow("default uses the folder")
            << s("default") << s("/Users/u/Projects/web") << s("web");
        QTest::newRow("named machine") << s("db") << s("/Users/u/Projects/web") << s("db");
        // With no path there is no folder to fall back on, so a "default" machine has no friendly
        // name.
        QTest::newRow("default without path") << s("default") << none << none;
        QTest::newRow("no name") << none << s("/Users/u/Projects/web") << none;
        QTest::newRow("Default is not special") << s("Default") << s("/p/web") << s("Default");
        QTest::newRow("default, folder with blank")
            << s("default") << s("/p/my web") << s("my web");
    }
    void friendlyName()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, friendlyName);
        // This record() call takes only id, name and path.
        QCOMPARE(record(QStringLiteral("id"), name, path)->friendlyName(), friendlyName);
    }

    void shortId_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("shortId");
        // The first seven characters are kept: "0123456789abcdef…" gives "0123456". A shorter id
        // is kept whole, and an absent one gives an empty string.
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
        QCOMPARE(record(id, QStringLiteral("web"), std::nullopt)->shortId(), shortId);
    }

    void description()
    {
        const VagrantEnvironmentPtr full =
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p/web"));
        full->setProvider(QStringLiteral("virtualbox"));
        // Fields are joined by ", " in the order id, name, provider, state word, path; the record
        // built without a state argument reports "running".
        QCOMPARE(full->description(), QStringLiteral("abc, web, virtualbox, running, /p/web"));
        const VagrantEnvironmentPtr sparse =
            record(QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt);
        // Each absent field is written as "(null)".
        QCOMPARE(sparse->description(), QStringLiteral("abc, (null), (null), (null), (null)"));
    }

    void vagrantFileExists()
    {
        // QTemporaryDir removes the folder when the slot returns.
        QTemporaryDir folder;
        const VagrantEnvironmentPtr machine =
            record(QStringLiteral("abc"), QStringLiteral("web"), folder.path());
        // The same record is asked before and after the file is written, so the answer comes from
        // the disk at each call.
        QVERIFY(!machine->vagrantFileExists());
        QVERIFY(test::writeFile(folder.filePath(QStringLiteral("Vagrantfile")), "# empty\n"));
        QVERIFY(machine->vagrantFileExists());
        // A record with no path has no folder to look in and reports false.
        QVERIFY(!record(QStringLiteral("abc"), QStringLiteral("web"), std::nullopt)
                     ->vagrantFileExists());
    }

    void pathComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("last");
        // Both functions split at the last separator after dropping trailing slashes; a doubled
        // slash counts as one, as the next rows show.
        QTest::newRow("data folder") << "/Users/u/Projects/web/.vagrant"
                                     << "/Users/u/Projects/web"
                                     << ".vagrant";
        QTest::newRow("trailing slash") << "/a/web/.vagrant/"
                                        << "/a/web"
                                        << ".vagrant";
        QTest::newRow("double slash") << "/a//web"
                                      << "/a"
                                      << "web";
        // A top-level item keeps "/" as its parent, and "/" itself is both its own parent and its
        // own last part.
        QTest::newRow("top level") << "/web"
                                   << "/"
                                   << "web";
        QTest::newRow("root") << "/"
                              << "/"
                              << "/";
        // With no slash there is no parent, so the parent is empty; empty input gives empty for
        // both.
        QTest::newRow("relative") << "web"
                                  << ""
                                  << "web";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void pathComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(QString, last);
        QCOMPARE(deletingLastPathComponent(path), parent);
        QCOMPARE(lastPathComponent(path), last);
    }
};

// The .moc include after VESK_TEST brings in the code moc generates for this Q_OBJECT class, which
// is declared in this .cpp.
VESK_TEST(TestVagrantEnvironment)
#include "TestVagrantEnvironment.moc"
