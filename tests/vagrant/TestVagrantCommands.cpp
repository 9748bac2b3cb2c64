/*
 * Tests VagrantHelper end to end: finding the vagrant and VirtualBox executables among candidate
 * paths, building each machine or document command's line and window title, and reporting results
 * in output windows. Many tests run a real fake vagrant script, wait in runToEnd() for the
 * completion handler, then inspect the newest OutputWindowController. Others install a
 * RecordingCommandRunner so the command is captured without running. Rows with quotes, dollars,
 * backquotes, line breaks and leading dashes check that ids and folders arrive exactly as named,
 * even when the executable's own path needs quoting. init() clears user defaults and
 * FAKE_VAGRANT_STATUS before every test.
 */
#include <QHostAddress>
#include <QTcpServer>

#include "Fakes.h"
#include "Settings.h"
#include "TestMain.h"
#include "VagrantSupport.h"

class TestVagrantCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    // Writes the fake vagrant once per subfolder of the shared folder and reuses it afterwards,
    // since m_folder lives for the whole test case.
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
        int calls = 0;
        // The handler only counts calls. The wait polls that count with the event loop running for
        // up to 20 seconds, and a timeout gives nullptr.
        start([&calls] { ++calls; });
        if (!QTest::qWaitFor([&calls] { return calls > 0; }, 20000))
            return nullptr;
        // One more pass of the event loop lets events queued alongside the completion be handled
        // before the window is inspected.
        QCoreApplication::processEvents();
        if (completions)
            *completions = calls;
        // The newest output window, or nullptr when the command opened none.
        return helper.outputWindows().isEmpty() ? nullptr : helper.outputWindows().last();
    }

private Q_SLOTS:
    // A failed command's window says in one line what went wrong and offers what Vesk can do:
    // here, a port in use in a project that has its document.
    void failuresAreExplainedUnderTheOutput_data()
    {
        QTest::addColumn<bool>("document");
        QTest::newRow("project with a document") << true;
        QTest::newRow("project without one") << false;
    }
    void failuresAreExplainedUnderTheOutput()
    {
        QFETCH(bool, document);
        // Each row uses its own folder, because m_folder is shared by every row and test.
        const QString project = m_folder.filePath(document ? QStringLiteral("ports/with")
                                                           : QStringLiteral("ports/without"));
        QVERIFY(QDir().mkpath(project));
        // Writing the document gives the project one, which this row expects to show the "Open
        // Document" action.
        if (document)
            QVERIFY(test::writeFile(project + QStringLiteral("/web.vesk"), "{\"veskVersion\":2}"));
        const QString vagrant = m_folder.filePath(QStringLiteral("ports/vagrant"));
        // The fake writes vagrant's port-collision text to stderr, wrapped in red colour codes and
        // spread over several lines, then exits 1. The explanation must still find port 8080 in
        // it.
        QVERIFY(writeExecutable(
            vagrant,
            "#!/bin/sh\necho \"Bringing machine 'default' up with 'virtualbox' provider...\"\n"
            "printf '\\033[0;31mVagrant cannot forward the specified ports on this VM, since "
            "they\\nwould collide with some other application that is already listening\\non "
            "these ports. The forwarded port to 8080 is already in use\\non the host "
            "machine.\\033[0m\\n' >&2\nexit 1\n"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        QStringList opened;
        // Records the paths instead of opening documents, so the button's effect can be compared.
        helper.setDocumentOpener([&opened](const QString& path) { opened.append(path); });
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.upVeskFileURL(QUrl::fromLocalFile(project + QStringLiteral("/web.vesk")), done);
        });
        QVERIFY(window);
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        // QTRY lets the explanation appear some time after the window is returned.
        QTRY_VERIFY(window->failureExplanation().startsWith(
            QStringLiteral("Port 8080 on this computer is already used")));
        auto* action = window->findChild<QPushButton*>(QStringLiteral("btnFailureAction"));
        QVERIFY(action);
        // isVisibleTo the window rather than isVisible, so the check does not depend on the window
        // being shown on screen.
        QCOMPARE(action->isVisibleTo(window), document);
        if (document) {
            QCOMPARE(action->text(), QStringLiteral("Open Document"));
            // Waits for the last line of output before the screenshot, so the picture holds the
            // whole message.
            QTRY_VERIFY(window->outputText().contains(QStringLiteral("on the host machine.")));
            test::saveScreenshot(window, QStringLiteral("output-window-failure-explained"));
            QTest::mouseClick(action, Qt::LeftButton);
            QCOMPARE(opened, QStringList{project + QStringLiteral("/web.vesk")});
        }
    }

    // vagrant ends with status 0 though nothing was done: the provider declined, or the port a
    // forward of vagrant-libvirt's was given is held by another program (said even when a
    // long provisioning followed the forward's line).
    void statusZeroIsNotAlwaysSuccess_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("forward"); // who holds the forward's port: none, ssh, other
        QTest::addColumn<QString>("explanation");
        QTest::newRow("declined")
            << "==> default: Domain is not running. Please run `vagrant up` or `vagrant resume` "
               "first."
            << "none"
            << "Nothing was done: the machine is not running.";
        QTest::newRow("done") << "==> default: Suspending domain..."
                              << "none"
                              << "";
        // said is empty for the forward rows, because the test builds that output itself once the
        // port is known.
        QTest::newRow("port held by another program, then a long provisioning")
            << ""
            << "other"
            << "Port %1 on this computer is held by another program";
        QTest::newRow("port held by the forward") << ""
                                                  << "ssh"
                                                  << "";
    }
    void statusZeroIsNotAlwaysSuccess()
    {
        QFETCH(QString, said);
        QFETCH(QString, forward);
        QFETCH(QString, explanation);
        QTcpServer listener;
        // A listener on a free port stands in for the forwarded port. Its number fills both
        // vagrant's output and the pid file's name.
        QVERIFY(listener.listen(QHostAddress::AnyIPv4));
        const quint16 port = listener.serverPort();
        // The data tag names the folder, so each row gets a project of its own.
        const QString project =
            m_folder.filePath(QStringLiteral("zero/") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(project));
        QProcess idle;
        // The recorded pid decides who holds the port. The test's own pid means the forward itself
        // holds it, which is fine; a sleep process's pid means another program holds it.
        if (forward != QLatin1String("none")) {
            // vagrant-libvirt writes down the ssh that forwards the port; here the listener's
            // process is that ssh, or another one is.
            qint64 pid = QCoreApplication::applicationPid();
            if (forward == QLatin1String("other")) {
                idle.start(QStringLiteral("sleep"), {QStringLiteral("60")});
                QVERIFY(idle.waitForStarted());
                pid = idle.processId();
            }
            // vagrant-libvirt's per-machine pid file for the forward, named after the host port.
            QVERIFY(test::writeFile(
                project +
                    QStringLiteral("/.vagrant/machines/default/libvirt/pids/ssh_%1.pid").arg(port),
                QByteArray::number(pid)));
            // The forward's line comes first and 2000 provisioning lines follow, so the port must
            // be remembered across a long output.
            said = QStringLiteral("==> default: Forwarding ports...\n==> default: 22 (guest) => %1 "
                                  "(host) (adapter eth0)\n==> default: Running provisioner: "
                                  "shell...\n")
                       .arg(port);
        }
        const QString vagrant = project + QStringLiteral("/vagrant");
        // The text is printed inside single quotes, which keeps the backquotes in the "declined"
        // row from running as a command.
        QVERIFY(writeExecutable(
            vagrant, "#!/bin/sh\nprintf '%s\\n' '" + said.toUtf8() + "'\n" +
                         (forward == QLatin1String("none")
                              ? QByteArray()
                              : "i=0; while [ $i -lt 2000 ]; do echo \"    default: step $i of "
                                "a long provisioning\"; i=$((i+1)); done\n") +
                         "exit 0\n"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.upVeskFileURL(QUrl::fromLocalFile(project + QStringLiteral("/web.vesk")), done);
        });
        QVERIFY(window);
        if (explanation.isEmpty()) {
            // With no explanation expected, the title says Complete and the explanation is empty.
            QCOMPARE(window->windowTitle(), QStringLiteral("Complete: web.vesk - Upping..."));
            QCOMPARE(window->failureExplanation(), QString());
        } else {
            QCOMPARE(window->windowTitle(), QStringLiteral("Error: web.vesk - Upping..."));
            // %1 in the expected text is replaced by the listener's port.
            QTRY_VERIFY2(window->failureExplanation().startsWith(explanation.arg(port)),
                         qPrintable(window->failureExplanation()));
        }
        // Ends the sleep process. In rows where it never started, kill does nothing.
        idle.kill();
        idle.waitForFinished();
    }

    void init()
    {
        // Clears stored defaults, so a setting changed by one test does not reach the next.
        UserDefaults::standard().clear();
        qunsetenv("FAKE_VAGRANT_STATUS");
    }
    void cleanup() { qunsetenv("FAKE_VAGRANT_STATUS"); }

    // Order is preference, with later entries winning over earlier ones, as executableDetection's
    // "both" row shows. mid(4) skips the first four VirtualBox candidates, which this test leaves
    // open.
    void defaultsAreTheFixedLocations()
    {
        // /usr/local/bin still wins over /usr/bin; the user's own over both.
        QCOMPARE(VagrantHelper::defaultVagrantCandidates(),
                 (QStringList{QStringLiteral("/opt/vagrant/bin/vagrant"),
                              QStringLiteral("/usr/bin/vagrant"),
                              QStringLiteral("/usr/local/bin/vagrant"),
                              QDir::homePath() + QStringLiteral("/.local/bin/vagrant")}));
        // VirtualBox's web service or, where an install has none, VBoxManage.
        QCOMPARE(VagrantHelper::defaultVBoxCandidates().mid(4),
                 (QStringList{QStringLiteral("/usr/bin/vboxwebsrv"),
                              QStringLiteral("/usr/bin/VBoxManage"),
                              QStringLiteral("/usr/local/bin/vboxwebsrv"),
                              QStringLiteral("/usr/local/bin/VBoxManage")}));
    }

    // The executables the user's search path finds come before every fixed place.
    void searchPathComesFirst_data()
    {
        QTest::addColumn<QString>("folder"); // on PATH, holding vagrant and VBoxManage
        QTest::newRow("~/.local/bin") << ".local/bin";
        QTest::newRow("/opt/vagrant/bin") << "opt/vagrant/bin";
    }
    void searchPathComesFirst()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        const QString bin = root.filePath(folder);
        QVERIFY(writeExecutable(bin + QStringLiteral("/vagrant"), "#!/bin/sh\n"));
        QVERIFY(writeExecutable(bin + QStringLiteral("/VBoxManage"), "#!/bin/sh\n"));
        // PATH for this test has the temporary folder ahead of the system folders.
        const test::ScopedEnvironment path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        VagrantHelper::Options options;
        options.watchIndex = false;
        VagrantHelper helper(options);
        // Found through PATH even though no candidate names this folder.
        QCOMPARE(helper.pathToVagrant(), bin + QStringLiteral("/vagrant"));
        QVERIFY(helper.virtualBoxIsInstalled());
        // VBoxManage found on PATH counts as VirtualBox being installed.
        QCOMPARE(helper.pathToVBox(), bin + QStringLiteral("/VBoxManage"));
        // Commands run what was found.
        QVERIFY(helper.vagrantIsInstalled());
    }

    void executableDetection_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        // The candidates list /usr/bin first, yet the /usr/local/bin copy is chosen when both
        // exist.
        QTest::newRow("both: /usr/local/bin wins")
            << QStringList{QStringLiteral("usr/bin"), QStringLiteral("usr/local/bin")}
            << "usr/local/bin";
        QTest::newRow("only /usr/bin") << QStringList{QStringLiteral("usr/bin")} << "usr/bin";
        QTest::newRow("only /usr/local/bin")
            << QStringList{QStringLiteral("usr/local/bin")} << "usr/local/bin";
        QTest::newRow("none") << QStringList{} << "";
    }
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
        // Both checks follow the same folders, since each row writes vagrant and vboxwebsrv
        // together.
        QCOMPARE(helper.vagrantIsInstalled(), !found.isEmpty());
        QCOMPARE(helper.virtualBoxIsInstalled(), !found.isEmpty());
        if (found.isEmpty()) {
            // The paths are optional: when nothing is found they are std::nullopt, not an empty
            // string.
            QCOMPARE(helper.pathToVagrant(), std::nullopt);
            QCOMPARE(helper.pathToVBox(), std::nullopt);
        } else {
            QCOMPARE(helper.pathToVagrant(), root.filePath(found + QStringLiteral("/vagrant")));
            QCOMPARE(helper.pathToVBox(), root.filePath(found + QStringLiteral("/vboxwebsrv")));
        }
    }

    // Once the candidates change to a missing file, vagrantIsInstalled turns false, but
    // pathToVagrant still gives the last path found.
    void lostExecutableKeepsTheOldPath()
    {
        const QString vagrant = fakeVagrantIn(QStringLiteral("keep"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        QCOMPARE(helper.pathToVagrant(), vagrant);
        helper.setVagrantCandidates({m_folder.filePath(QStringLiteral("gone/vagrant"))});
        QVERIFY(!helper.vagrantIsInstalled());
        QCOMPARE(helper.pathToVagrant(), vagrant);
    }

    void commandLines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("commandLine"); // VAGRANT stands for the executable
        QTest::addColumn<QString>("title");
        // Machine commands pass the record's id as the last argument. The title's "web" comes from
        // the record's folder /p/web, not from its name "default".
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
        // destroy is the only one that adds -f, so vagrant does not stop to ask for confirmation.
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
        // Document commands cd into the double-quoted project folder, then run vagrant with no id;
        // the title names the document.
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
        // Quarrow.vesk runs in a Quarrow folder beside its parent, as in the SSH tests; the title
        // still names the document.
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
        // prune takes no id and has a fixed title.
        QTest::newRow("prune") << "prune"
                               << ""
                               << "VAGRANT global-status --prune"
                               << "Pruning Vagrant Box Cache...";
    }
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
        // Both candidates exist, so usrLocal is the one expected on every command line.
        options.vagrantCandidates = {usrBin, usrLocal};
        options.watchIndex = false;
        VagrantHelper helper(options);
        // setCommandRunner takes ownership. runner stays a plain pointer so the recorded calls can
        // be read afterwards.
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));

        const VagrantEnvironmentPtr web =
            record(QStringLiteral("abc123"), QStringLiteral("default"), QStringLiteral("/p/web"));
        const QUrl document = QUrl::fromLocalFile(argument);
        using Command =
            void (VagrantHelper::*)(const VagrantEnvironmentPtr&, VagrantHelper::CompletionHandler,
                                    VagrantHelper::OutputHandler);
        // Member-function pointers sharing one signature, so a single table dispatches every
        // machine-command row.
        const QHash<QString, Command> machineCommands{
            {QStringLiteral("up"), &VagrantHelper::upEnvironment},
            {QStringLiteral("suspend"), &VagrantHelper::suspendEnvironment},
            {QStringLiteral("resume"), &VagrantHelper::resumeEnvironment},
            {QStringLiteral("halt"), &VagrantHelper::haltEnvironment},
            {QStringLiteral("destroy"), &VagrantHelper::destroyEnvironment},
            {QStringLiteral("reload"), &VagrantHelper::reloadEnvironment},
            {QStringLiteral("provision"), &VagrantHelper::provisionEnvironment},
            {QStringLiteral("rdp"), &VagrantHelper::rdpEnvironment}};
        // Empty completion and output handlers: only the recorded command is checked.
        if (machineCommands.contains(command))
            (helper.*machineCommands.value(command))(web, {}, {});
        else if (command == QLatin1String("upVesk"))
            helper.upVeskFileURL(document);
        else if (command == QLatin1String("reloadVesk"))
            helper.reloadVeskFileURL(document);
        else
            helper.pruneVagrantWithCompletionHandler();

        QCOMPARE(runner->calls.size(), 1);
        // VAGRANT in the row stands for usrLocal, so "VAGRANT up abc123" becomes usrLocal followed
        // by " up abc123".
        QCOMPARE(runner->calls.first().command.commandLine,
                 QString(commandLine).replace(QStringLiteral("VAGRANT"), usrLocal));
        QCOMPARE(runner->calls.first().command.title, title);
        // A recorded command opens no window and starts no task helper.
        QVERIFY(helper.outputWindows().isEmpty());
        QVERIFY(helper.taskHelpers().isEmpty());
    }

    void shellQuote_data()
    {
        QTest::addColumn<QString>("value");
        // bare means shellQuote must return the value unchanged.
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
        // Quoting cannot stop a word from being read as an option, so "-f" stays bare. Ids like
        // that are refused before they reach vagrant, as idThatLooksLikeAnOptionIsRefused shows.
        QTest::newRow("leading dash") << "-f" << true;
        QTest::newRow("non-ASCII") << "caf\u00e9" << false;
    }
    void shellQuote()
    {
        QFETCH(QString, value);
        QFETCH(bool, bare);
        const QString quoted = vesk::shellQuote(value);
        // The quoted form equals the value exactly when no quoting is needed.
        QCOMPARE(quoted == value, bare);
        QProcess bash;
        // bash must read the quoted form back as one word. printf '%s|' ends it with a bar, so
        // empty values, trailing blanks and line breaks show.
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + quoted});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), value + u'|');

        // The form meant for use inside double quotes must give back the same value from bash.
        const QString inDoubleQuotes = shellQuoteInDoubleQuotes(value);
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + inDoubleQuotes});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), value + u'|');
    }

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
    void hostileIdsRunExactlyWhatTheyName()
    {
        QFETCH(QString, id);
        // The executable's own path is hostile too.
        const QString vagrant = fakeVagrantIn(QStringLiteral("bin dir/it's $x"));
        // The fake sits in a folder whose name has a blank, a single quote and $x, so the
        // executable's own path needs quoting too.
        VagrantHelper helper(optionsWithVagrant(vagrant));
        const QString canary = m_folder.filePath(QStringLiteral("PWNED"));
        const QString oldCwd = QDir::currentPath();
        // The current folder is m_folder, where a stray "touch PWNED" would create the canary.
        QDir::setCurrent(m_folder.path());
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            helper.destroyEnvironment(record(id, QStringLiteral("web"), QStringLiteral("/p")),
                                      done);
        });
        QDir::setCurrent(oldCwd);
        QVERIFY(window);
        // The completion line marks the end of the output.
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("===== COMPLETE =====")));
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: web - Destroying..."));
        const FakeRun run = parseFakeRun(window->outputText());
        // The id arrives as one argument, unchanged, even when it is empty.
        QCOMPARE(run.arguments, (QStringList{QStringLiteral("destroy"), QStringLiteral("-f"), id}));
        QVERIFY(!QFileInfo::exists(canary));
    }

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
    void hostileFoldersRunExactlyWhereTheyName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, document);
        const QString project = m_folder.filePath(QStringLiteral("projects/") + folder);
        QVERIFY(QDir().mkpath(project));
        // A Quarrow.vesk document in Stuff runs in projects/Quarrow instead, so that folder is
        // created for the cd to succeed.
        const QString expected = document == QLatin1String("Quarrow.vesk")
                                     ? m_folder.filePath(QStringLiteral("projects/Quarrow"))
                                     : project;
        QVERIFY(QDir().mkpath(expected));
        const QString vagrant = fakeVagrantIn(QStringLiteral("bin"));
        VagrantHelper helper(optionsWithVagrant(vagrant));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        OutputWindowController* window = runToEnd(helper, [&](auto done) {
            // The document file itself is never written; only its folder matters for the command.
            helper.upVeskFileURL(QUrl::fromLocalFile(project + u'/' + document), done);
        });
        QDir::setCurrent(oldCwd);
        QVERIFY(window);
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("===== COMPLETE =====")));
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Complete: ") + document + QStringLiteral(" - Upping..."));
        const FakeRun run = parseFakeRun(window->outputText());
        // vagrant ran in exactly the named folder, with "up" as its only argument.
        QCOMPARE(run.cwd, expected);
        QCOMPARE(run.arguments, QStringList{QStringLiteral("up")});
        QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("PWNED"))));
    }

    void completionAndErrorTitles_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("closed");
        // Auto-close hides the window only on success. A failure stays visible whatever the
        // setting.
        QTest::newRow("success") << 0 << false << "Complete: web - Powering Off..." << false;
        QTest::newRow("success, auto-close")
            << 0 << true << "Complete: web - Powering Off..." << true;
        QTest::newRow("failure") << 1 << false << "Error: web - Powering Off..." << false;
        QTest::newRow("failure never closes")
            << 3 << true << "Error: web - Powering Off..." << false;
    }
    void completionAndErrorTitles()
    {
        QFETCH(int, status);
        QFETCH(bool, autoClose);
        QFETCH(QString, title);
        QFETCH(bool, closed);
        // Sets the fake's exit status for this row; cleanup() unsets it again.
        qputenv("FAKE_VAGRANT_STATUS", QByteArray::number(status));
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        QStringList chunks;
        int completions = 0;
        // Both handlers are given: completions counts the end, and chunks collects the output
        // passed to the caller.
        helper.haltEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p")),
            [&completions] { ++completions; },
            [&chunks](const QString& chunk) { chunks.append(chunk); });
        QCOMPARE(helper.outputWindows().size(), 1);
        OutputWindowController* window = helper.outputWindows().first();
        QVERIFY(window->isVisible());
        // Before completion, the title has no Complete or Error prefix.
        QCOMPARE(window->windowTitle(), QStringLiteral("web - Powering Off..."));
        QCOMPARE(helper.taskHelpers().size(), 1);
        // Read when the command ends, not when it starts.
        settings::autoCloseOutputWindow.setValue(autoClose);

        // Waits up to 20 seconds for the real fake to finish.
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(!window->isVisible(), closed);
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("arg=abc")));
        // The completion line follows the output through the event loop, a moment later.
        if (status == 0)
            QTRY_VERIFY(window->outputText().endsWith(QStringLiteral("\n===== COMPLETE =====")));
        // A short pause gives any late completion line time to appear before checking that
        // failures got none.
        QTest::qWait(100);
        QCOMPARE(window->outputText().endsWith(QStringLiteral("\n===== COMPLETE =====")),
                 status == 0);
        // On success, "=====" appears twice, both times in the single completion line; a failure
        // adds none.
        QCOMPARE(window->outputText().count(QStringLiteral("=====")), status == 0 ? 2 : 0);
        // The caller sees the command's own output, not the completion line.
        QVERIFY(chunks.join(QString()).contains(QStringLiteral("arg=halt\narg=abc\n")));
        QVERIFY(!chunks.join(QString()).contains(QStringLiteral("=====")));
        // The completion handler still ran exactly once after the extra wait.
        QCOMPARE(completions, 1);
    }

    // The document's folder is gone: the cd error shows and the command ends in an error,
    // without vagrant running in whatever folder Vesk itself is in.
    void documentCommandInARemovedFolderFails()
    {
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("gone"));
        // Created and then removed, so the path is real but missing.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir(folder).removeRecursively());
        int completions = 0;
        helper.upVeskFileURL(QUrl::fromLocalFile(folder + QStringLiteral("/web.vesk")),
                             [&completions] { ++completions; }, {});
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
        OutputWindowController* window = helper.outputWindows().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: web.vesk - Upping..."));
        // The shell's cd error is shown, and the missing "arg=up" proves the fake never ran.
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("No such file or directory")));
        QVERIFY2(!window->outputText().contains(QStringLiteral("arg=up")),
                 qPrintable(window->outputText()));
    }

    // An id that begins with "-" would be an option to vagrant: refused, never passed.
    void idThatLooksLikeAnOptionIsRefused()
    {
        VagrantHelper helper(optionsWithVagrant(fakeVagrantIn(QStringLiteral("bin"))));
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        int completions = 0;
        helper.destroyEnvironment(
            record(QStringLiteral("--force"), QStringLiteral("web"), QStringLiteral("/p")),
            [&completions] { ++completions; }, {});
        // Completion still arrives through the event loop even though nothing ran.
        QTRY_COMPARE(completions, 1);
        QVERIFY(runner->calls.isEmpty());
        OutputWindowController* window = helper.outputWindows().first();
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        QTRY_VERIFY(window->outputText().contains(
            QStringLiteral("The machine id “--force” begins with “-”")));
    }

    void vagrantNotFound()
    {
        VagrantHelper::Options options;
        // Candidates under "none" that do not exist yet; fakeVagrantIn creates one of them further
        // down.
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
        // No runner call and no task: the missing executable is reported without starting
        // anything.
        QVERIFY(runner->calls.isEmpty());
        QVERIFY(helper.taskHelpers().isEmpty());
        QCOMPARE(helper.outputWindows().size(), 1);
        OutputWindowController* window = helper.outputWindows().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: Pruning Vagrant Box Cache..."));
        QVERIFY(window->isVisible());
        QTRY_VERIFY(!window->outputText().isEmpty());
        QVERIFY(window->outputText().contains(QStringLiteral("Vagrant was not found")));
        // The message names every candidate that was tried.
        for (const QString& candidate : options.vagrantCandidates)
            QVERIFY(window->outputText().contains(candidate));
        QVERIFY(!window->outputText().contains(QStringLiteral("COMPLETE")));
        // The caller's output handler received exactly the window's text.
        QCOMPARE(output, window->outputText());
        // After a pause, the completion count is still one.
        QTest::qWait(50);
        QCOMPARE(completions, 1);

        // Installed later: the next command finds it.
        const QString vagrant = fakeVagrantIn(QStringLiteral("none/usr/local/bin"));
        // The usr/local candidate now exists, so the same helper finds vagrant on this command
        // without being rebuilt.
        helper.haltEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("/p")));
        // commandLines gives the executable's path and arguments joined, with abc as the record's
        // id.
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
        // The name "default" with no folder leaves the title's name empty, hence the leading
        // blank.
        QCOMPARE(runner->calls.first().command.title, QStringLiteral(" - Upping..."));
    }
};

VESK_TEST(TestVagrantCommands)
#include "TestVagrantCommands.moc"
