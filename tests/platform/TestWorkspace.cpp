/*
 * Tests how the desktop workspace finds a terminal and starts a script in it, and how the shared
 * workspace can be swapped for a recording fake. findTerminal is fed either a real PATH lookup
 * over a temporary folder of fake terminal scripts or a lookup over a fixed list of names, and its
 * command line is compared with the expected one. DesktopWorkspace::runInTerminal is then run
 * against fake terminals that record their arguments or leave a marker file. PATH, TERMINAL and
 * the chosen terminal setting are process-wide, so each test sets them through scoped objects that
 * restore them.
 */
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Fakes.h"
#include "Settings.h"
#include "Terminals.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "Workspace.h"

using namespace vesk;

class TestWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // init runs before every test function, so each one gets an empty folder of its own to
        // serve as PATH and no fake terminal leaks into the next test.
        m_bin = std::make_unique<QTemporaryDir>();
        QVERIFY(m_bin->isValid());
    }

    void terminalCommandPrefersTheUsersChoice_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("terminalVariable");
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<QStringList>("notExecutable");
        // A list holding only a name means the variable is unset, while an empty array means it is
        // set but blank; ScopedEnvironment sets or unsets TERMINAL accordingly.
        QTest::addColumn<QStringList>("expected"); // "SCRIPT" stands for the script's path

        using Env = std::optional<QByteArray>;
        auto list = [](std::initializer_list<const char*> items) {
            QStringList result;
            for (const char* item : items)
                result.append(QString::fromLatin1(item));
            return result;
        };
        // $TERMINAL is tried first when it names an installed program, and otherwise the search
        // falls through to the known terminals, here xterm.
        QTest::newRow("$TERMINAL first") << Env("myterm") << list({"myterm", "x-terminal-emulator"})
                                         << QStringList() << list({"myterm", "-e", "SCRIPT"});
        QTest::newRow("$TERMINAL not found")
            << Env("myterm") << list({"xterm"}) << QStringList() << list({"xterm", "-e", "SCRIPT"});
        QTest::newRow("empty $TERMINAL")
            << Env("") << list({"konsole"}) << QStringList() << list({"konsole", "-e", "SCRIPT"});
        // When no choice is made, x-terminal-emulator is preferred over other installed terminals
        // even though it is listed last here.
        QTest::newRow("x-terminal-emulator before the rest")
            << Env() << list({"xterm", "gnome-terminal", "x-terminal-emulator"}) << QStringList()
            << list({"x-terminal-emulator", "-e", "SCRIPT"});
        QTest::newRow("gnome-terminal runs what follows --")
            << Env() << list({"xterm", "gnome-terminal"}) << QStringList()
            << list({"gnome-terminal", "--", "SCRIPT"});
        QTest::newRow("xfce4-terminal uses -x")
            << Env() << list({"xfce4-terminal"}) << QStringList()
            << list({"xfce4-terminal", "-x", "SCRIPT"});
        QTest::newRow("kitty takes the program as it is")
            << Env() << list({"kitty", "xterm"}) << QStringList() << list({"kitty", "SCRIPT"});
        // A file without the execute bit is not found by QStandardPaths::findExecutable, so xterm
        // is chosen instead.
        QTest::newRow("a file that cannot run is passed over")
            << Env() << list({"xterm"}) << list({"x-terminal-emulator"})
            << list({"xterm", "-e", "SCRIPT"});
        // With no runnable terminal the command is empty rather than a guess.
        QTest::newRow("no terminal") << Env() << QStringList() << list({"xterm"}) << QStringList();
    }
    void terminalCommandPrefersTheUsersChoice()
    {
        QFETCH(std::optional<QByteArray>, terminalVariable);
        QFETCH(QStringList, executables);
        QFETCH(QStringList, notExecutable);
        QFETCH(QStringList, expected);
        // Runnable scripts get owner execute permission; the notExecutable files are written
        // plainly so the PATH lookup must skip them.
        for (const QString& name : std::as_const(executables))
            QVERIFY(writeScript(name, "#!/bin/sh\nexit 0\n"));
        for (const QString& name : std::as_const(notExecutable))
            QVERIFY(test::writeFile(m_bin->filePath(name), "#!/bin/sh\nexit 0\n"));
        // PATH holds only the temporary folder, so no real terminal on the machine can be picked.
        const test::ScopedEnvironment path("PATH", m_bin->path().toLocal8Bit());
        const test::ScopedEnvironment terminal("TERMINAL", terminalVariable);

        // The script path has blanks and must come out as a single argument, not split into words.
        const QString script = QStringLiteral("/tmp/folder with blanks/vesk-ssh.command");
        expected.replaceInStrings(QStringLiteral("SCRIPT"), script);
        // The lookup searches the real PATH through QStandardPaths, unlike the next test, which
        // uses a fixed list.
        const TerminalLookup lookup = findTerminal(
            script, QString(), qEnvironmentVariable("TERMINAL"),
            [](const QString& program) { return QStandardPaths::findExecutable(program); });
        QCOMPARE(lookup.command, expected);
    }

    // How each terminal is told to run the script, and what wins over what.
    void commandLineOfEachTerminal_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("terminalVariable");
        QTest::addColumn<QString>("expected"); // blank-separated, S for the script
        // Each known terminal, when it is the only one installed, and the arguments it needs
        // before the script: some take -e, some -x or --, and some take the script with no flag at
        // all.
        const char* rows[][2] = {
            {"xdg-terminal-exec", "xdg-terminal-exec S"},
            {"x-terminal-emulator", "x-terminal-emulator -e S"},
            {"gnome-terminal", "gnome-terminal -- S"},
            {"ptyxis", "ptyxis --new-window -- S"},
            {"kgx", "kgx -- S"},
            {"konsole", "konsole -e S"},
            {"xfce4-terminal", "xfce4-terminal -x S"},
            {"mate-terminal", "mate-terminal -x S"},
            {"tilix", "tilix -e S"},
            {"terminator", "terminator -x S"},
            {"foot", "foot S"},
            {"kitty", "kitty S"},
            {"alacritty", "alacritty -e S"},
            {"wezterm", "wezterm start -- S"},
            {"xterm", "xterm -e S"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString() << QString()
                                  << QString::fromLatin1(row[1]);
        // xdg-terminal-exec wins over xterm and konsole although it is named last in the installed
        // list.
        QTest::newRow("the desktop's choice before the common ones")
            << "xterm konsole xdg-terminal-exec"
            << ""
            << ""
            << "xdg-terminal-exec S";
        // A command chosen in Preferences is used with its own options, and the script is appended
        // after them.
        QTest::newRow("the user's choice wins") << "xterm konsole"
                                                << "konsole --hold -e"
                                                << ""
                                                << "konsole --hold -e S";
        // A chosen bare name of a known terminal gets that terminal's own flag ("--"), and the
        // choice beats $TERMINAL.
        QTest::newRow("a chosen bare terminal is told its own way") << "xterm gnome-terminal"
                                                                    << "gnome-terminal"
                                                                    << "xterm"
                                                                    << "gnome-terminal -- S";
        // If the chosen terminal is not installed, nothing is run, even though xterm is installed
        // and named by $TERMINAL.
        QTest::newRow("a chosen terminal that is gone, and no other") << "xterm"
                                                                      << "tilix -e"
                                                                      << "xterm"
                                                                      << "";
        QTest::newRow("$TERMINAL naming a known terminal") << "xterm foot"
                                                           << ""
                                                           << "foot"
                                                           << "foot S";
        // An unknown terminal named in $TERMINAL keeps its options as given; only the script is
        // appended.
        QTest::newRow("$TERMINAL with its own options") << "xterm myterm"
                                                        << ""
                                                        << "myterm --class vesk -e"
                                                        << "myterm --class vesk -e S";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "myterm"
                                 << "";
    }
    void commandLineOfEachTerminal()
    {
        QFETCH(QString, installed);
        QFETCH(QString, chosen);
        QFETCH(QString, terminalVariable);
        QFETCH(QString, expected);
        const QStringList programs = installed.split(u' ', Qt::SkipEmptyParts);
        const TerminalLookup lookup = findTerminal(
            QStringLiteral("S"), chosen, terminalVariable, [&](const QString& program) {
                return programs.contains(program) ? QStringLiteral("/usr/bin/") + program
                                                  : QString();
            });
        QCOMPARE(lookup.command.join(u' '), expected);
        // When nothing was chosen and nothing found, tried holds every known terminal plus one
        // more entry, which in the "nothing" row goes with the $TERMINAL value "myterm".
        if (expected.isEmpty() && chosen.isEmpty())
            QCOMPARE(lookup.tried.size(), 1 + int(knownTerminals().size()));
    }

    void runInTerminalStartsTheTerminal()
    {
        const QString record = m_bin->filePath(QStringLiteral("arguments.txt"));
        // The fake terminal writes its arguments to a .part file and then renames it, so the
        // record appears only once it is complete and the test never reads half a file.
        QVERIFY(writeScript(QStringLiteral("x-terminal-emulator"),
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.toLocal8Bit() +
                                ".part\"\nmv \"" + record.toLocal8Bit() + ".part\" \"" +
                                record.toLocal8Bit() + "\"\n"));
        // /usr/bin and /bin come after the fake folder so the script can run mv, while
        // x-terminal-emulator still resolves to the fake.
        const test::ScopedEnvironment path("PATH", m_bin->path().toLocal8Bit() + ":/usr/bin:/bin");
        const test::ScopedEnvironment terminal("TERMINAL", std::nullopt);

        DesktopWorkspace workspace;
        QVERIFY(workspace.runInTerminal(QStringLiteral("/tmp/my script.command")));
        // The terminal runs as a separate process, so the test polls until the record exists.
        QTRY_VERIFY(QFile::exists(record));
        // One argument per line: -e, then the path with its blank kept inside a single argument.
        QCOMPARE(test::readFile(record), QByteArray("-e\n/tmp/my script.command\n"));
    }

    void runInTerminalWithoutTerminalFails()
    {
        // PATH holds only the empty temporary folder and TERMINAL is unset, so no terminal can be
        // found.
        const test::ScopedEnvironment path("PATH", m_bin->path().toLocal8Bit());
        const test::ScopedEnvironment terminal("TERMINAL", std::nullopt);
        DesktopWorkspace workspace;
        QString reason;
        QVERIFY(!workspace.runInTerminal(QStringLiteral("/tmp/vesk-ssh.command"), &reason));
        // Only the start and end of the message are checked; the names listed between them follow
        // knownTerminals().
        QVERIFY2(reason.startsWith(QStringLiteral("No terminal was found: Vesk looked for "
                                                  "xdg-terminal-exec, x-terminal-emulator, "
                                                  "gnome-terminal,")) &&
                     reason.contains(QStringLiteral("xterm. Install a terminal, or choose yours in "
                                                    "Preferences...")),
                 qPrintable(reason));
    }

    // SSH with a terminal chosen in Preferences that is not installed says so; it does not
    // open another terminal instead.
    void theChosenTerminalMissingIsSaid()
    {
        const QString record = m_bin->filePath(QStringLiteral("ran.txt"));
        // A working x-terminal-emulator is installed so that starting it as a fallback would leave
        // a marker file.
        QVERIFY(writeScript(QStringLiteral("x-terminal-emulator"),
                            "#!/bin/sh\ntouch \"" + record.toLocal8Bit() + "\"\n"));
        const test::ScopedEnvironment path("PATH", m_bin->path().toLocal8Bit() + ":/usr/bin:/bin");
        const test::ScopedEnvironment terminal("TERMINAL", std::nullopt);
        settings::terminalCommand.setValue(QStringLiteral("tilix-not-here --window -e"));
        // The setting is process-wide, so it is reset even when a check fails.
        const auto restore = qScopeGuard([] { settings::terminalCommand.reset(); });
        DesktopWorkspace workspace;
        QString reason;
        QVERIFY(!workspace.runInTerminal(QStringLiteral("/tmp/vesk-ssh.command"), &reason));
        // Only the first word of the chosen command, the program, appears in the message.
        QCOMPARE(reason, QStringLiteral("The terminal chosen in Preferences, “tilix-not-here”, is "
                                        "not installed. Install it, or choose another one in "
                                        "Preferences... (in the Vesk menu)."));
        // Gives any terminal launched by mistake time to touch the marker before its absence is
        // checked.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(record));
    }

    void recordingWorkspaceStandsInForTheDesktop()
    {
        // setShared takes ownership, so a raw pointer is kept beforehand to read the recorded
        // calls.
        auto owned = std::make_unique<RecordingWorkspace>();
        RecordingWorkspace* recording = owned.get();
        Workspace::setShared(std::move(owned));
        // The guard clears the shared workspace even if a check fails, so later tests do not see
        // this fake.
        auto restore = qScopeGuard([] { Workspace::setShared(nullptr); });
        QCOMPARE(&Workspace::shared(), recording);

        QVERIFY(Workspace::shared().openUrl(QUrl(QStringLiteral("https://example.org/vesk/"))));
        // openUrl called without the second argument is recorded with activate set to true, as the
        // two checks further down confirm.
        QVERIFY(Workspace::shared().openUrl(QUrl(QStringLiteral("https://example.org/")), false));
        // From here on the fake reports failure, and each remaining call is still recorded.
        recording->result = false;
        QVERIFY(!Workspace::shared().openFile(QStringLiteral("/tmp/a.vesk")));
        QVERIFY(!Workspace::shared().revealFile(QStringLiteral("/tmp/Vagrantfile")));
        QVERIFY(!Workspace::shared().runInTerminal(QStringLiteral("/tmp/vesk-ssh.command")));

        QCOMPARE(recording->calls.size(), 5);
        const QStringList kinds = {QStringLiteral("openUrl"), QStringLiteral("openUrl"),
                                   QStringLiteral("openFile"), QStringLiteral("revealFile"),
                                   QStringLiteral("runInTerminal")};
        const QStringList targets = {
            QStringLiteral("https://example.org/vesk/"), QStringLiteral("https://example.org/"),
            QStringLiteral("/tmp/a.vesk"), QStringLiteral("/tmp/Vagrantfile"),
            QStringLiteral("/tmp/vesk-ssh.command")};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(recording->calls.at(i).kind, kinds.at(i));
            QCOMPARE(recording->calls.at(i).target, targets.at(i));
        }
        QCOMPARE(recording->calls.at(0).activate, true);
        QCOMPARE(recording->calls.at(1).activate, false);

        // The reset is done by hand so that the default can be checked: clearing the shared
        // workspace makes shared() return a DesktopWorkspace.
        restore.dismiss();
        Workspace::setShared(nullptr);
        QVERIFY(dynamic_cast<DesktopWorkspace*>(&Workspace::shared()));
    }

private:
    // Writes the content to the temporary folder and makes it readable, writable and runnable by
    // the owner only; returns false if either step fails.
    bool writeScript(const QString& name, const QByteArray& content)
    {
        const QString path = m_bin->filePath(name);
        return test::writeFile(path, content) &&
               QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<QTemporaryDir> m_bin;
};

VESK_TEST(TestWorkspace)
#include "TestWorkspace.moc"
