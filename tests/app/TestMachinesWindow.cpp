/*
 * Drives the Machines window through the fixture of MachinesWindowSupport.h and checks what it
 * shows and what it runs. Commands go to a recording runner as "/usr/bin/true <command> <id>"
 * lines, and dialogs go to a responder installed with AlertPresenter::setResponder. Folder and
 * terminal requests go to a RecordingWorkspace set as the shared workspace. Several tests rewrite
 * the machine index and wait with QTRY_* up to 15 s for the window to pick the change up. cleanup
 * resets the shared workspace and the responder, so no test sees another's fakes.
 */
#include "OutputWindowController.h"
#include "Fakes.h"
#include "TestMain.h"
#include "MachinesWindowSupport.h"

class TestMachinesWindow : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;

private Q_SLOTS:
    // Runs before each test. The shared workspace takes ownership, and m_workspace stays as a
    // non-owning pointer for reading its calls and setting its result. It is only valid until
    // cleanup replaces the shared workspace.
    void init()
    {
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        AlertPresenter::setResponder({});
    }

    void titleCountsRunningMachines()
    {
        Fixture f({{"aaa1111111", "web", "running", "/p/web"},
                   {"bbb2222222", "db", "running", "/p/db"},
                   {"ccc3333333", "ci", "saved", "/p/ci"}});
        // Two of the three machines are "running"; "saved" does not count toward the title.
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Machines — 2 running"));
        QCOMPARE(f.window->tableView()->model()->rowCount(), 3);
    }

    // The same rules as the tray's rows: a selection enables what any selected machine allows.
    void enablingFollowsTheSelection_data()
    {
        // The machines of fourStates, as the tests below use them: aaa1111111 web running in
        // /p/web, bbb2222222 db poweroff in /p/shop, ccc3333333 ci saved on libvirt, and
        // ddd4444444 legacy aborted in /p/old.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("nothing selected") << QStringList{} << QStringList{};
        QTest::newRow("running") << QStringList{"aaa1111111"}
                                 << QStringList{"halt", "reload", "suspend", "provision", "destroy",
                                                "ssh",  "rdp",    "share",   "reveal"};
        QTest::newRow("poweroff") << QStringList{"bbb2222222"}
                                  << QStringList{"up", "reload", "provision", "destroy", "reveal"};
        // On libvirt: a saved machine goes on with Resume or Up, and is not paused again.
        QTest::newRow("saved") << QStringList{"ccc3333333"}
                               << QStringList{"up",     "halt",    "reload",
                                              "resume", "destroy", "reveal"};
        QTest::newRow("aborted") << QStringList{"ddd4444444"}
                                 << QStringList{"up",        "halt",    "reload", "suspend",
                                                "provision", "destroy", "reveal"};
        // Enabled means the union: running adds halt, suspend, ssh, rdp and share, and poweroff
        // adds up. The list keeps the fixed command order, not the order of the selection.
        QTest::newRow("running and poweroff")
            << QStringList{"aaa1111111", "bbb2222222"}
            << QStringList{"up",      "halt", "reload", "suspend", "provision",
                           "destroy", "ssh",  "rdp",    "share",   "reveal"};
    }
    void enablingFollowsTheSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, enabled);
        Fixture f(fourStates());
        f.window->selectMachines(selected);
        QCOMPARE(f.window->selectedMachineIds(), selected);
        QCOMPARE(enabledCommands(*f.window), enabled);
    }

    void commandsRunOncePerMachineThatAllowsThem_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("commandLines");
        // Commands are run only for the selected machines whose state allows them. Each run is one
        // recorded line ending in the machine's id.
        QTest::newRow("up skips the running machine")
            << "up" << QStringList{"aaa1111111", "bbb2222222", "ccc3333333"}
            << QStringList{"/usr/bin/true up bbb2222222", "/usr/bin/true up ccc3333333"};
        QTest::newRow("halt") << "halt" << QStringList{"aaa1111111", "bbb2222222"}
                              << QStringList{"/usr/bin/true halt aaa1111111"};
        // Lines follow index order, not selection order: ddd4444444 was selected first but runs
        // second.
        QTest::newRow("reload all selected")
            << "reload" << QStringList{"ddd4444444", "aaa1111111"}
            << QStringList{"/usr/bin/true reload aaa1111111", "/usr/bin/true reload ddd4444444"};
        QTest::newRow("resume only saved") << "resume" << QStringList{"aaa1111111", "ccc3333333"}
                                           << QStringList{"/usr/bin/true resume ccc3333333"};
        QTest::newRow("provision") << "provision" << QStringList{"bbb2222222"}
                                   << QStringList{"/usr/bin/true provision bbb2222222"};
        QTest::newRow("rdp only running") << "rdp" << QStringList{"aaa1111111", "bbb2222222"}
                                          << QStringList{"/usr/bin/true rdp aaa1111111"};
    }
    void commandsRunOncePerMachineThatAllowsThem()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, commandLines);
        Fixture f(fourStates());
        int alerts = 0;
        // Answers 1 to any question, but these commands must not ask at all; the counter has to
        // stay at 0.
        AlertPresenter::setResponder([&alerts](QWidget*, const Alert&) {
            ++alerts;
            return AlertResponse{1};
        });
        f.window->selectMachines(selected);
        f.window->commandAction(command)->trigger();
        QCOMPARE(f.runner->commandLines(), commandLines);
        QCOMPARE(alerts, 0);
    }

    void destroyingSeveralAsksFirst_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("destroyed");
        // Button 0 confirms and destroys both selected machines; button 1 cancels and runs
        // nothing.
        QTest::newRow("Destroy") << 0 << 2;
        QTest::newRow("Cancel") << 1 << 0;
    }
    void destroyingSeveralAsksFirst()
    {
        QFETCH(int, button);
        QFETCH(int, destroyed);
        Fixture f(fourStates());
        QList<Alert> asked;
        AlertPresenter::setResponder([&](QWidget*, const Alert& alert) {
            asked.append(alert);
            return AlertResponse{button};
        });
        f.window->selectMachines({"aaa1111111", "ddd4444444"});
        f.window->commandAction(QStringLiteral("destroy"))->trigger();
        // Waits until the answer has actually been delivered, since the answer arrives later, as
        // it would from a shown box, before the runner's calls are counted.
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().messageText, QStringLiteral("Destroy these 2 Vagrant machines?"));
        // The question lists every machine it will destroy as "• name — folder".
        QVERIFY(asked.first().informativeText.contains(QStringLiteral("• web — /p/web")));
        QVERIFY(asked.first().informativeText.contains(QStringLiteral("• legacy — /p/old")));
        QCOMPARE(f.runner->calls.size(), destroyed);
    }

    // No machines: the window says so and how they come, and All Machines is off; the first
    // machine that arrives turns both around.
    void emptyStateSaysHowMachinesAppear()
    {
        // Starts with no machines. Like the other fixtures passed true here, the test then
        // rewrites the index and waits for the window to follow it.
        Fixture f({}, true);
        f.window->resize(900, 360);
        f.window->show();
        auto* empty = f.window->findChild<QLabel*>(QStringLiteral("lblEmpty"));
        QVERIFY(empty);
        QVERIFY(empty->isVisible());
        QVERIFY(empty->text().contains(QStringLiteral("Run “vagrant up” in a project folder")));
        QVERIFY(test::showsAllItsText(f.window.get()));
        test::saveScreenshot(f.window.get(), QStringLiteral("machines-window-empty"));
        auto allEnabled = [&f] {
            QStringList enabled;
            for (QAction* action :
                 f.window->findChild<QMenu*>(QStringLiteral("menuAllMachines"))->actions()) {
                if (action->isEnabled() && !action->isSeparator())
                    enabled.append(action->text());
            }
            return enabled;
        };
        QCOMPARE(allEnabled(), QStringList());

        // Writing an index with one machine has to hide the empty-state label once the window has
        // reloaded.
        QVERIFY(test::writeIndex({{"aaa1111111", "web", "running", "/p/web"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!empty->isVisible(), 15000);
        QCOMPARE(allEnabled().size(), 8); // the seven commands and Refresh States

        // A filter that hides every row says that instead.
        f.window->filterField()->setText(QStringLiteral("nothing like it"));
        // With a filter that matches no row, the same label comes back with a message naming the
        // filter text.
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No machine matches “nothing like it”."));
    }

    // What cannot be read of the index is said above the list, which keeps every other
    // machine; the line goes when the index reads again.
    void indexProblemsAreSaid()
    {
        Fixture f({{"aaa1111111", "web", "running", "/p/web"}}, true);
        f.window->resize(900, 360);
        f.window->show();
        auto* line = f.window->findChild<QLabel*>(QStringLiteral("lblIndexProblem"));
        QVERIFY(line);
        QVERIFY(!line->isVisible());
        const QString index = f.helper->pathToMachineIndex();

        // Three entries: web has a stray byte in its name but is kept, db lacks a comma and is
        // left out, and ci is fine. That leaves 2 rows and one line naming bbb2222222.
        QVERIFY(test::writeFile(index, "{\"machines\":{\"aaa1111111\":{\"name\":\"web\xFF\"},"
                                       "\"bbb2222222\":{\"name\":\"db\" \"state\":1},"
                                       "\"ccc3333333\":{\"name\":\"ci\"}}}"));
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), 15000);
        QCOMPARE(line->text(), QStringLiteral("The entry “bbb2222222” of Vagrant's machine index "
                                              "was left out: it is not valid JSON (byte 69)."));
        QCOMPARE(f.window->tableView()->model()->rowCount(), 2);
        QVERIFY(test::showsAllItsText(f.window.get()));
        test::saveScreenshot(f.window.get(), QStringLiteral("machines-window-entry-left-out"));

        // Now the whole index is unreadable. The line switches to the file-level message, but the
        // 2 rows read before are kept and not cleared.
        QVERIFY(test::writeFile(index, "\x7f"
                                       "ELF"));
        QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("cannot be read")), 15000);
        QCOMPARE(line->text(),
                 QStringLiteral("Vagrant's machine index (~/.vagrant.d/data/machine-index/index) "
                                "cannot be read: it is not valid JSON (byte 1)."));
        QCOMPARE(f.window->tableView()->model()->rowCount(), 2);

        // A readable index hides the line again and replaces the list, leaving 1 row.
        QVERIFY(test::writeIndex({{"aaa1111111", "web", "running", "/p/web"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), 15000);
        QCOMPARE(f.window->tableView()->model()->rowCount(), 1);
    }

    void sameNamesAreToldApartByFolder()
    {
        Fixture f({{"aaa1111111", "web", "running", "/p/shop"},
                   {"bbb2222222", "web", "poweroff", "/p/blog"},
                   {"ccc3333333", "ci", "saved", "/p/ci"}});
        const QAbstractItemModel& model = *f.window->filterModel();
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.index(row, MachineTableModel::NameColumn).data().toString());
        // Only names that appear twice get their folder appended; "ci" is unique and stays bare.
        QCOMPARE(names, (QStringList{"web (/p/shop)", "web (/p/blog)", "ci"}));
    }

    void sshShareAndReveal()
    {
        Fixture f(fourStates());
        // Only aaa1111111 is running, so ssh yields one runInTerminal. Reveal yields a showFolder
        // for each selected machine: /p/web, then db's /p/shop.
        f.window->selectMachines({"aaa1111111", "bbb2222222"});
        f.window->commandAction(QStringLiteral("ssh"))->trigger();
        f.window->commandAction(QStringLiteral("reveal"))->trigger();
        QStringList calls;
        for (const RecordingWorkspace::Call& call : m_workspace->calls)
            calls.append(call.kind + u' ' + call.target);
        // SSH only for the running machine; both folders revealed, in index order.
        QCOMPARE(calls.size(), 3);
        QVERIFY(calls.at(0).startsWith(QStringLiteral("runInTerminal ")));
        QCOMPARE(calls.mid(1), (QStringList{"showFolder /p/web", "showFolder /p/shop"}));
    }

    // No file manager showed the folder: the window that asked says so.
    void showInFilesWithoutAFileManagerSaysSo()
    {
        Fixture f(fourStates());
        QList<QPair<QWidget*, Alert>> alerts;
        AlertPresenter::setResponder([&alerts](QWidget* window, const Alert& alert) {
            alerts.append({window, alert});
            return AlertResponse{};
        });
        // Makes every workspace call report failure, so Show in Files has to raise an alert.
        m_workspace->result = false;
        f.window->selectMachines({"bbb2222222"});
        f.window->commandAction(QStringLiteral("reveal"))->trigger();
        QCOMPARE(alerts.size(), 1);
        // The alert is parented to the Machines window that issued the command.
        QCOMPARE(alerts.first().first, f.window.get());
        QCOMPARE(alerts.first().second.messageText,
                 QStringLiteral("The project folder could not be shown."));
        QCOMPARE(alerts.first().second.informativeText,
                 QStringLiteral("No file manager opened “/p/shop”."));
    }

    // No terminal ran the session: the Machines window says so.
    void sshWithoutATerminalSaysSo()
    {
        Fixture f(fourStates());
        QList<Alert> alerts;
        AlertPresenter::setResponder([&alerts](QWidget*, const Alert& alert) {
            alerts.append(alert);
            return AlertResponse{};
        });
        m_workspace->result = false;
        f.window->selectMachines({"aaa1111111"});
        f.window->commandAction(QStringLiteral("ssh"))->trigger();
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().messageText,
                 QStringLiteral("The SSH session could not be opened."));

        // As the user sees it on a system without any terminal.
        QTemporaryDir empty;
        QString reason;
        {
            // An empty PATH and no TERMINAL leave a real DesktopWorkspace without any terminal to
            // use. Its reason text is then shown in the real message box for the screenshot. Both
            // variables are restored at the end of the block.
            const test::ScopedEnvironment path("PATH", QFile::encodeName(empty.path()));
            const test::ScopedEnvironment terminal("TERMINAL", std::nullopt);
            QVERIFY(!DesktopWorkspace().runInTerminal(QStringLiteral("/nonexistent"), &reason));
        }
        std::unique_ptr<QMessageBox> box(
            AlertPresenter::createMessageBox(nullptr, sshFailureAlert(reason)));
        test::saveScreenshot(box.get(), QStringLiteral("ssh-no-terminal"));
    }

    // The index watcher cannot be made (no file descriptor left for inotify): the window says
    // once that its list will not follow, and shows the machines as read.
    void unwatchableIndexIsSaidOnce()
    {
        test::writeIndex({{"aaa1111111", "web", "running", "/p/web"}});
        std::unique_ptr<VagrantHelper> helper;
        {
            // Lowers the soft limit on open files to 256 and fills every free descriptor with
            // /dev/null. The helper is therefore built while no descriptor is left for its index
            // watch.
            rlimit old{};
            QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
            rlimit tight = old;
            tight.rlim_cur = 256;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
            QList<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.append(fd);
            // Must be created inside this block, before the descriptors are closed and the old
            // limit is restored. Otherwise the watch could succeed.
            helper = std::make_unique<VagrantHelper>(test::quietOptions(true));
            for (const int fd : taken)
                ::close(fd);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        }
        QVERIFY(!helper->cdEventsIndex());
        QVERIFY(!helper->indexWatchError().isEmpty());
        // The index itself is still read and its one machine listed. Only following later changes
        // fails, which the notice reports.
        helper->loadEnvironments();
        MachinesWindowController window(TheMenu::sharedInstance(), *helper);
        auto* notice = window.findChild<QLabel*>(QStringLiteral("lblIndexNotice"));
        QVERIFY(notice);
        QVERIFY2(notice->text().startsWith(
                     QStringLiteral("Vesk cannot follow changes to Vagrant's machines")),
                 qPrintable(notice->text()));
        QCOMPARE(window.tableView()->model()->rowCount(), 1);
        window.resize(760, 300);
        test::saveScreenshot(&window, QStringLiteral("machines-window-index-notice"));
    }

    void menusOfferTheTraysCommands()
    {
        Fixture f(fourStates());
        bool applicationMenuFilled = false;
        // The provider is called when it is set, filling the application menu at once.
        f.window->setApplicationMenuProvider([&](QMenu* menu) {
            applicationMenuFilled = true;
            menu->addAction(QStringLiteral("About Vesk"));
        });
        QVERIFY(applicationMenuFilled);
        auto titles = [](QMenu* menu) {
            QStringList result;
            for (QAction* action : menu->actions()) {
                result.append(action->isSeparator()
                                  ? QStringLiteral("-")
                                  : action->text() + (action->shortcut().isEmpty()
                                                          ? QString()
                                                          : u'\t' + action->shortcut().toString()));
            }
            return result;
        };
        QMenuBar* bar = f.window->menuBar();
        QStringList menus;
        for (QAction* action : bar->actions())
            menus.append(action->text());
        // The first menu is the application menu, filled by the provider, so the comparison starts
        // at the second.
        QCOMPARE(menus.mid(1), (QStringList{"&View", "&Machine", "&All Machines", "&Updates"}));
        QCOMPARE(titles(f.window->findChild<QMenu*>(QStringLiteral("menuMachine"))),
                 (QStringList{"Power On\tCtrl+B",
                              "Power Off\tCtrl+H",
                              "Reboot\tCtrl+R",
                              "Pause\tCtrl+P",
                              "Resume\tCtrl+Shift+R",
                              "Provision\tCtrl+Shift+P",
                              "Destroy\tCtrl+Shift+Del",
                              "-",
                              "SSH\tCtrl+T",
                              "RDP\tCtrl+Shift+T",
                              "Share\tCtrl+Shift+L",
                              "-",
                              "Show in Files\tCtrl+Shift+F",
                              "-",
                              "Remove from List",
                              "-",
                              "Filter Machines\tCtrl+F",
                              "-",
                              "Prune Vagrant Cache...",
                              "-",
                              "Close Window\tCtrl+W"}));
        QCOMPARE(titles(f.window->findChild<QMenu*>(QStringLiteral("menuAllMachines"))),
                 (QStringList{"Power On", "Power Off", "Reboot", "Pause", "Resume", "Provision",
                              "Destroy", "-", "Refresh States"}));
        QCOMPARE(titles(f.window->findChild<QMenu*>(QStringLiteral("menuUpdates"))),
                 QStringList{"No Updates Available"});
        // The toolbar and the context menu carry the same commands; Remove from List, for
        // machines whose folders are gone, only the menus.
        QCOMPARE(f.window->contextMenu()->actions().size(), 15);
        QVERIFY(!f.window->findChild<QToolBar*>()->actions().contains(
            f.window->commandAction(QStringLiteral("remove"))));
        QVERIFY(f.window->findChild<QToolBar*>()->actions().contains(
            f.window->commandAction(QStringLiteral("up"))));

        // All Machines asks before destroying, as in the tray.
        QList<Alert> asked;
        AlertPresenter::setResponder([&](QWidget*, const Alert& alert) {
            asked.append(alert);
            // Answers 1, which cancels: the All Machines Destroy question names all 4 machines and
            // nothing is run.
            return AlertResponse{1};
        });
        QMenu* all = f.window->findChild<QMenu*>(QStringLiteral("menuAllMachines"));
        for (QAction* action : all->actions()) {
            if (action->text() == QStringLiteral("Destroy"))
                action->trigger();
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().messageText, QStringLiteral("Destroy all 4 Vagrant machines?"));
        QCOMPARE(f.runner->calls.size(), 0);
        // The first All Machines entry, Power On, records one call for each of the fixture's four
        // machines.
        all->actions().first()->trigger();
        QCOMPARE(f.runner->calls.size(), 4);
        // Prune asks first, as in the tray; Cancel runs nothing.
        const qsizetype before = f.runner->calls.size();
        for (QAction* action :
             f.window->findChild<QMenu*>(QStringLiteral("menuMachine"))->actions()) {
            if (action->text() == QStringLiteral("Prune Vagrant Cache..."))
                action->trigger();
        }
        // Prune asks a second question, which is also cancelled, so the runner's call count is
        // unchanged.
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked.last().messageText, QStringLiteral("Prune Vagrant's list of machines?"));
        QCOMPARE(f.runner->calls.size(), before);
    }

    void filterNarrowsTheRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nothing") << "" << QStringList{"web", "db", "ci", "legacy"};
        // Matching ignores case: "LEG" finds legacy. The folder, the box, the provider and the
        // state are searched as well as the name.
        QTest::newRow("by name") << "LEG" << QStringList{"legacy"};
        QTest::newRow("by folder") << "/p/shop" << QStringList{"db"};
        QTest::newRow("by box") << "bookworm" << QStringList{"web"};
        QTest::newRow("by provider") << "libvirt" << QStringList{"ci"};
        QTest::newRow("by state") << "saved" << QStringList{"ci"};
        QTest::newRow("by part of a path") << "/p/" << QStringList{"web", "db", "ci", "legacy"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void filterNarrowsTheRows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        Fixture f(fourStates());
        f.window->show();
        QTest::keyClicks(f.window->filterField(), text);
        QStringList shown;
        const QAbstractItemModel* model = f.window->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, MachineTableModel::NameColumn).data().toString());
        QCOMPARE(shown, names);
        // Escape empties the filter field and brings back all 4 rows.
        QTest::keyClick(f.window->filterField(), Qt::Key_Escape);
        QCOMPARE(f.window->filterField()->text(), QString());
        QCOMPARE(model->rowCount(), 4);
    }

    void filteredOutMachinesAreNotCommanded()
    {
        Fixture f(fourStates());
        f.window->selectMachines({"aaa1111111", "bbb2222222"});
        f.window->filterField()->setText(QStringLiteral("db"));
        // Filtering out web also drops it from the selection, so reload runs only for db.
        QCOMPARE(f.window->selectedMachineIds(), QStringList{"bbb2222222"});
        f.window->commandAction(QStringLiteral("reload"))->trigger();
        QCOMPARE(f.runner->commandLines(), QStringList{"/usr/bin/true reload bbb2222222"});
    }

    // The window follows the index by itself and keeps what the user was looking at.
    void selectionAndScrollKeptAcrossReloads_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::newRow("states change") << "states" << QStringList{"m010", "m030"};
        QTest::newRow("a machine above goes") << "remove m005" << QStringList{"m010", "m030"};
        QTest::newRow("a selected machine goes") << "remove m010" << QStringList{"m030"};
        QTest::newRow("machines arrive") << "add" << QStringList{"m010", "m030"};
        QTest::newRow("the index reorders") << "reverse" << QStringList{"m010", "m030"};
    }
    void selectionAndScrollKeptAcrossReloads()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, selectedAfter);
        QList<Machine> machines;
        // Ids m000 to m079, zero-padded to 3 digits. 80 rows in a 300-pixel-high window are enough
        // for a scroll bar.
        for (int i = 0; i < 80; ++i)
            machines.append({QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
                             QStringLiteral("machine %1").arg(i), QStringLiteral("poweroff"),
                             QStringLiteral("/p/%1").arg(i)});
        Fixture f(machines, true);
        f.window->resize(700, 300);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->selectMachines({"m010", "m030"});
        QScrollBar* scroll = f.window->tableView()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();
        QVERIFY(position > 0);

        if (change == QLatin1String("states")) {
            for (Machine& machine : machines)
                machine.state = QStringLiteral("running");
        } else if (change.startsWith(QLatin1String("remove "))) {
            // "remove " has 7 characters, so mid(7) of "remove m010" gives "m010".
            const QString id = change.mid(7);
            machines.removeIf([&id](const Machine& m) { return m.id == id; });
        } else if (change == QLatin1String("add")) {
            machines.prepend({"new1", "new one", "running", "/p/new1"});
            machines.append({"new2", "new two", "running", "/p/new2"});
        } else {
            std::reverse(machines.begin(), machines.end());
        }
        QVERIFY(test::writeIndex(machines));
        // Waits first for the row count and then for the first id to match the new file, so the
        // comparisons below run after the reload.
        QTRY_COMPARE_WITH_TIMEOUT(f.window->tableView()->model()->rowCount(), int(machines.size()),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(f.window->machineModel()->machineId(0), machines.first().id,
                                  15000);
        if (change == QLatin1String("states"))
            QTRY_COMPARE_WITH_TIMEOUT(f.window->windowTitle(),
                                      QStringLiteral("Machines — 80 running"), 15000);
        // The selection is kept by id. It is listed in table order, so after the reverse, m030
        // comes before m010.
        QCOMPARE(f.window->selectedMachineIds(),
                 change == QLatin1String("reverse")
                     ? QStringList(selectedAfter.rbegin(), selectedAfter.rend())
                     : selectedAfter);
        // The scroll position has to be exactly where it was, even though rows above it were added
        // or removed.
        QCOMPARE(scroll->value(), position);
    }

    // While Vesk's own command works on a machine (a vagrant that waits, as one asking a
    // question does), its rows in the tray and in the window say what the command does and
    // offer none of the commands that vagrant would refuse on the locked machine. A document's
    // Up is matched to its machine by the folder. When the command ends, the state is back.
    void aMachineAtWorkSaysSo()
    {
        QTemporaryDir bin;
        const QString vagrant = bin.filePath(QStringLiteral("vagrant"));
        // A vagrant that waits for a line on stdin. It keeps the command running until stopCommand
        // ends it.
        QVERIFY(test::writeFile(vagrant, "#!/bin/sh\nread answer\n"));
        QVERIFY(QFile::setPermissions(vagrant, QFile::ReadOwner | QFile::ExeOwner));
        Fixture f({{"aaa1111111", "web", "running", "/p/web"},
                   {"bbb2222222", "db", "poweroff", "/p/db"}});
        // With no recording runner and this script as the only candidate, the helper runs real
        // processes, and vagrantIsInstalled has to find the script.
        f.helper->setCommandRunner(nullptr);
        f.helper->setVagrantCandidates({vagrant});
        QVERIFY(f.helper->vagrantIsInstalled());
        // A machine's tray rows: its caption, then the commands offered.
        const auto trayRows = [&f](int machine) {
            const QList<MenuItemModel>& items = f.menu->menuModel().at(machine).submenu;
            QStringList titles{items.first().title};
            for (const MenuItemModel& item : items.mid(1)) {
                if (!item.separator && item.enabled)
                    titles.append(item.title);
            }
            return titles;
        };
        const QAbstractItemModel& table = *f.window->tableView()->model();
        f.window->selectMachines({QStringLiteral("aaa1111111")});
        QCOMPARE(trayRows(0).first(), QStringLiteral("Running"));

        // While halt runs, the tray caption and the table's state cell say "Powering Off...". Only
        // ssh, rdp, share and reveal stay enabled for that machine.
        f.helper->haltEnvironment(f.helper->environments().value(QStringLiteral("aaa1111111")));
        OutputWindowController* halting = f.helper->outputWindows().last();
        QTRY_COMPARE(trayRows(0),
                     (QStringList{"Powering Off...", "SSH", "RDP", "Share", "Show in Files"}));
        QTRY_COMPARE(tableRows(table).first(),
                     QStringLiteral("Powering Off...|web|virtualbox||/p/web"));
        QCOMPARE(enabledCommands(*f.window), (QStringList{"ssh", "rdp", "share", "reveal"}));
        // The other machine is free.
        QCOMPARE(trayRows(1).first(), QStringLiteral("Poweroff"));

        // The .vesk file lies in /p/db, which is db's folder, so db becomes the machine at work:
        // "Powering On..." with only Show in Files offered.
        f.helper->upVeskFileURL(QUrl::fromLocalFile(QStringLiteral("/p/db/db.vesk")));
        OutputWindowController* upping = f.helper->outputWindows().last();
        QTRY_COMPARE(trayRows(1), (QStringList{"Powering On...", "Show in Files"}));

        // Stopping both commands makes their output windows' titles start with "Error: ". The rows
        // then go back to the states read from the index.
        halting->stopCommand();
        upping->stopCommand();
        QTRY_VERIFY(halting->windowTitle().startsWith(QStringLiteral("Error: ")) &&
                    upping->windowTitle().startsWith(QStringLiteral("Error: ")));
        QTRY_COMPARE(tableRows(table).first(), QStringLiteral("Running|web|virtualbox||/p/web"));
        // The menu is rebuilt a turn of the event loop after the window.
        QTRY_COMPARE(trayRows(1).first(), QStringLiteral("Poweroff"));
        QCOMPARE(enabledCommands(*f.window),
                 (QStringList{"halt", "reload", "suspend", "provision", "destroy", "ssh", "rdp",
                              "share", "reveal"}));
        // Closes the two output windows the helper opened, which this test does not own.
        for (OutputWindowController* window : {halting, upping})
            window->close();
    }

    void screenshots()
    {
        QList<Machine> machines;
        const QStringList states{"running", "poweroff", "saved", "aborted"};
        const QStringList boxes{"debian/bookworm64", "ubuntu/jammy64", "hashicorp/bionic64",
                                "generic/alpine318"};
        const QStringList projects{"shop", "blog", "ci", "legacy", "api"};
        // The id is i as two hex digits followed by "abcdef0123"; every fifth machine is named
        // "default"; states cycle through four; libvirt is used when i % 7 == 3. Example i = 3: id
        // "03abcdef0123", name "legacy-3", aborted, folder /home/dev/work/legacy0, box
        // hashicorp/bionic64, libvirt.
        for (int i = 0; i < 40; ++i) {
            const QString project = projects.at(i % projects.size());
            machines.append({QStringLiteral("%1abcdef0123").arg(i, 2, 16, QLatin1Char('0')),
                             i % 5 == 0 ? QStringLiteral("default")
                                        : QStringLiteral("%1-%2").arg(project).arg(i),
                             states.at(i % 4),
                             QStringLiteral("/home/dev/work/%1%2").arg(project).arg(i / 5),
                             boxes.at(i % 4), i % 7 == 3 ? "libvirt" : "virtualbox"});
        }
        Fixture f(machines);
        f.window->setApplicationMenuProvider(
            [](QMenu* menu) { menu->addAction(QStringLiteral("About Vesk")); });
        f.window->resize(900, 560);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->selectMachines({machines.at(2).id});
        test::saveScreenshot(f.window.get(), QStringLiteral("machines-window"));
        f.window->filterField()->setText(QStringLiteral("shop"));
        test::saveScreenshot(f.window.get(), QStringLiteral("machines-window-filtered"));
        f.window->filterField()->clear();
        // Shows the notice for running without a tray, so it can be captured in the last
        // screenshot.
        f.window->setNoTrayNoticeVisible(true);
        test::saveScreenshot(f.window.get(), QStringLiteral("machines-window-no-tray"));
    }
};

VESK_TEST(TestMachinesWindow)
#include "TestMachinesWindow.moc"
