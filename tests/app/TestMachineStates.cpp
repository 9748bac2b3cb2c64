#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "AlertPresenter.h"
#include "Fakes.h"
#include "MachineStateCheck.h"
#include "MachinesWindowController.h"
#include "OutputWindowController.h"
#include "Paths.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "VagrantHome.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

namespace {

constexpr int kTimeout = 180000;

const MenuItemModel* row(const QList<MenuItemModel>& items, const QString& title)
{
    for (const MenuItemModel& item : items) {
        if (!item.separator && item.title == title)
            return &item;
    }
    return nullptr;
}

} // namespace

// The machines as they really are, with the real vagrant and the test provider: Vagrant's home
// wherever VAGRANT_HOME puts it, states asked for again after a restart and on Refresh (never
// more than two vagrants at once), and folders that are gone.
// The application's helper (no check at start) with its tray menu and a Machines window shown.
struct Shown
{
    static VagrantHelper::Options options()
    {
        VagrantHelper::Options options;
        options.checkAfterRestart = false;
        return options;
    }
    VagrantHelper helper{options()};
    TheMenu menu{helper, false};
    MachinesWindowController window{menu, helper};
    Shown() { window.show(); }
};

class TestMachineStates : public QObject
{
    Q_OBJECT

    QString m_vagrantHome;
    QString m_project;
    QString m_counter; // where the counting wrapper keeps its numbers
    QString m_bin;
    static constexpr int kMachines = 20;

    // Runs the real vagrant in the project, to its end.
    static bool vagrant(const QString& folder, const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("/usr/bin/vagrant"), arguments);
        if (!process.waitForFinished(kTimeout) || process.exitCode() != 0) {
            qWarning("%s", process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    // Whether a `vagrant status` of this test's runs somewhere, stopped or not.
    static bool vagrantStatusRuns()
    {
        // Read from /proc: a fresh system need not have pgrep.
        const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& pid : processes) {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (pid.front().isDigit() && file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(QByteArrayLiteral("/usr/bin/vagrant\0status")))
                return true;
        }
        return false;
    }

    // What the provider will say about a machine, whatever the index says.
    bool setProviderState(const QString& machine, const char* state)
    {
        return test::writeFile(
            m_project + QStringLiteral("/.vagrant/machines/%1/vesk_fake/fake_state").arg(machine),
            state);
    }

    QString stateOf(VagrantHelper& helper, const QString& name)
    {
        for (const VagrantEnvironmentPtr& machine : helper.environmentsArray()) {
            if (machine->name() == name)
                return machine->stateString().value_or(QString());
        }
        return {};
    }

    // The texts of a row of the Machines window, found by the machine's name.
    static QStringList windowRow(MachinesWindowController& window, const QString& name)
    {
        const QAbstractItemModel* model = window.tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < model->columnCount(); ++column)
                texts.append(model->index(row, column).data().toString());
            if (texts.contains(name))
                return texts;
        }
        return {};
    }

    bool statesAre(VagrantHelper& helper, std::initializer_list<const char*> machines,
                   const char* state)
    {
        for (const char* machine : machines) {
            if (stateOf(helper, QString::fromLatin1(machine)) != QLatin1String(state))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/vagrant")))
            QSKIP("vagrant is not installed at /usr/bin/vagrant");
        test::useTestVagrantEnvironment();
        // Vagrant's home away from ~/.vagrant.d, as on a larger disk.
        m_vagrantHome = QDir::homePath() + QStringLiteral("/big-disk/vagrant-home");
        qputenv("VAGRANT_HOME", QFile::encodeName(m_vagrantHome));
        QCOMPARE(vagrantHome(), m_vagrantHome);

        // One project with twenty machines, all brought up.
        m_project = QDir::homePath() + QStringLiteral("/projects/farm");
        QVERIFY(QDir().mkpath(m_project));
        QVERIFY(
            QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                        m_project + QStringLiteral("/fake_provider.rb")));
        QByteArray vagrantfile = "require_relative \"fake_provider\"\n"
                                 "Vagrant.configure(\"2\") do |config|\n"
                                 "  config.vm.box_check_update = false\n"
                                 "  config.vm.synced_folder \".\", \"/vagrant\", disabled: true\n";
        for (int i = 0; i < kMachines; ++i)
            vagrantfile += "  config.vm.define \"m" + QByteArray::number(i) + "\"\n";
        vagrantfile += "end\n";
        QVERIFY(test::writeFile(m_project + QStringLiteral("/Vagrantfile"), vagrantfile));
        QVERIFY(vagrant(m_project, {QStringLiteral("up")}));
        QVERIFY(QFileInfo::exists(m_vagrantHome + QStringLiteral("/data/machine-index/index")));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.vagrant.d/data")));

        // A vagrant on PATH that counts how many of it run at once.
        m_bin = QDir::homePath() + QStringLiteral("/bin");
        m_counter = QDir::homePath() + QStringLiteral("/counter");
        QVERIFY(QDir().mkpath(m_counter));
        QVERIFY(test::writeFile(
            m_bin + QStringLiteral("/vagrant"),
            "#!/bin/bash\nd='" + m_counter.toUtf8() +
                "'\n[ -n \"$VESK_TEST_VAGRANT_FAILS\" ] && { echo \"$VESK_TEST_VAGRANT_FAILS\" "
                ">&2; "
                "exit 1; }\nexec 9>>\"$d/lock\"\nflock 9\nn=$(( $(cat \"$d/now\" 2>/dev/null || "
                "echo 0) + "
                "1 ))\n"
                "echo $n >\"$d/now\"\nm=$(cat \"$d/max\" 2>/dev/null || echo 0)\n"
                "[ $n -gt $m ] && echo $n >\"$d/max\"\necho x >>\"$d/runs\"\nflock -u 9\n"
                "/usr/bin/vagrant \"$@\"\nstatus=$?\nflock 9\n"
                "echo $(( $(cat \"$d/now\") - 1 )) >\"$d/now\"\nflock -u 9\nexit $status\n"));
        QVERIFY(QFile::setPermissions(m_bin + QStringLiteral("/vagrant"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_bin) + ':' + qgetenv("PATH"));
    }

    // Machines made with VAGRANT_HOME set are the ones listed.
    void vagrantsHomeIsRead()
    {
        VagrantHelper::Options options;
        options.watchIndex = false;
        VagrantHelper helper(options);
        QCOMPARE(helper.pathToMachineIndex(),
                 m_vagrantHome + QStringLiteral("/data/machine-index/index"));
        QCOMPARE(helper.environments().size(), kMachines);
        QCOMPARE(helper.numberOfRunningMachines(), uint(kMachines));
        QCOMPARE(helper.pathToVagrant(), m_bin + QStringLiteral("/vagrant"));
        // The tray and the Machines window list them.
        TheMenu menu(helper, false);
        MachinesWindowController window(menu, helper);
        for (int i = 0; i < kMachines; ++i) {
            const QString name = QStringLiteral("farm/m%1").arg(i);
            QVERIFY2(row(menu.menuModel(), name), qPrintable(name));
            QVERIFY2(!windowRow(window, name).isEmpty(), qPrintable(name));
        }
    }

    // An index older than the computer's start says "running" for machines that are off: they
    // are asked for by themselves, and the list says what is true, without a click.
    void statesAreCheckedAfterARestart()
    {
        for (const char* machine : {"m0", "m1", "m2"})
            QVERIFY(setProviderState(QString::fromLatin1(machine), "poweroff"));
        const std::optional<QDateTime> boot = systemBootTime();
        QVERIFY(boot);
        QFile index(vagrantMachineIndexPath());
        QVERIFY(index.open(QIODevice::ReadWrite));
        QVERIFY(index.setFileTime(boot->addSecs(-3600), QFileDevice::FileModificationTime));
        index.close();
        QFile::remove(m_counter + QStringLiteral("/max"));

        VagrantHelper helper; // as the application makes it: watching, checking after a restart
        TheMenu menu(helper, false);
        MachinesWindowController window(menu, helper);
        window.show();
        QTRY_VERIFY(helper.stateCheck() && helper.stateCheck()->isRunning());
        // Not counted as running while they are asked for.
        QVERIFY(helper.numberOfRunningMachines() < uint(kMachines));
        // The menu follows on the next turn of the event loop.
        const auto caption = [&menu] {
            const MenuItemModel* first = row(menu.menuModel(), QStringLiteral("farm/m0"));
            return first ? first->submenu.first().title : QString();
        };
        QTRY_COMPARE(caption(), QStringLiteral("Checking..."));
        // The Machines window says the same.
        QTRY_VERIFY(windowRow(window, QStringLiteral("farm/m0")).contains(u"Checking..."));
        // Nothing is offered on a state that may be untrue: no SSH to a machine that is off.
        const auto enabled = [&menu](const QString& title) {
            const MenuItemModel* first = row(menu.menuModel(), QStringLiteral("farm/m0"));
            for (const MenuItemModel& item : first ? first->submenu : QList<MenuItemModel>()) {
                if (item.title == title)
                    return item.enabled;
            }
            return false;
        };
        if (caption() == QStringLiteral("Checking..."))
            QVERIFY(!enabled(QStringLiteral("SSH")));

        QTRY_VERIFY_WITH_TIMEOUT(!helper.stateCheck()->isRunning(), kTimeout);
        // Vagrant writes its index once per machine it asks about; the list follows each write,
        // so the machines of one vagrant can show their new states one after the other.
        QTRY_VERIFY_WITH_TIMEOUT(statesAre(helper, {"m0", "m1", "m2"}, "poweroff"), 30000);
        QCOMPARE(stateOf(helper, QStringLiteral("m5")), QStringLiteral("running"));
        QCOMPARE(helper.numberOfRunningMachines(), uint(kMachines - 3));
        QTRY_VERIFY(enabled(QStringLiteral("Power On")) && !enabled(QStringLiteral("SSH")));
        QTRY_VERIFY(windowRow(window, QStringLiteral("farm/m0")).contains(caption()));
        QVERIFY(!windowRow(window, QStringLiteral("farm/m0")).contains(u"Checking..."));
        QVERIFY(helper.stateCheckProblem().isEmpty());
        QVERIFY(test::readFile(m_counter + QStringLiteral("/max")).trimmed().toInt() <= 2);
        // The index itself says so now.
        QVERIFY(test::readFile(vagrantMachineIndexPath()).contains("poweroff"));
    }

    // Refresh asks for every machine, never more than two vagrants at once, and ends with every
    // state right; the Machines window says how far it is.
    void refreshChecksEveryMachine()
    {
        for (const char* machine : {"m10", "m11"})
            QVERIFY(setProviderState(QString::fromLatin1(machine), "saved"));
        QFile::remove(m_counter + QStringLiteral("/max"));
        QFile::remove(m_counter + QStringLiteral("/runs"));
        Shown shown;
        VagrantHelper& helper = shown.helper;
        MachinesWindowController& window = shown.window;
        window.findChild<QAction*>(QStringLiteral("actionRefresh"))->trigger();
        auto* line = window.findChild<QLabel*>(QStringLiteral("lblCheck"));
        QVERIFY(line);
        QTRY_VERIFY(line->isVisible());
        QVERIFY2(line->text().startsWith(QStringLiteral("Checking ")) &&
                     line->text().endsWith(QStringLiteral(" of 20 machines...")),
                 qPrintable(line->text()));
        test::saveScreenshot(&window, QStringLiteral("machines-window-refresh"));
        QTRY_VERIFY_WITH_TIMEOUT(!helper.stateCheck()->isRunning(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(statesAre(helper, {"m10", "m11"}, "saved"), 30000);
        // Every other machine as its provider has it: three off since the restart, the rest on.
        for (int i = 0; i < kMachines; ++i) {
            const QString name = QStringLiteral("m%1").arg(i);
            const char* state = i < 3 ? "poweroff" : (i == 10 || i == 11) ? "saved" : "running";
            QCOMPARE(stateOf(helper, name), QLatin1String(state));
        }
        // Five machines of the one project to each vagrant: four vagrants, two at a time.
        QCOMPARE(test::readFile(m_counter + QStringLiteral("/runs")).count('x'),
                 kMachines / MachineStateCheck::kMachinesPerVagrant);
        QCOMPARE(test::readFile(m_counter + QStringLiteral("/max")).trimmed().toInt(), 2);
        QTRY_VERIFY(!line->isVisible());
    }

    // F5 starts the same check from the keyboard; Stop ends it before every vagrant has run.
    void f5RefreshesAndStopEndsIt()
    {
        QFile::remove(m_counter + QStringLiteral("/runs"));
        Shown shown;
        VagrantHelper& helper = shown.helper;
        MachinesWindowController& window = shown.window;
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTest::keyClick(window.tableView(), Qt::Key_F5);
        QTRY_VERIFY(helper.stateCheck() && helper.stateCheck()->isRunning());
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("btnStopCheck"));
        QTRY_VERIFY(stop && stop->isVisible());
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!helper.stateCheck()->isRunning(), 30000);
        QVERIFY(!stop->isVisible());
        // Two vagrants had started; the two batches after them never did.
        QVERIFY(test::readFile(m_counter + QStringLiteral("/runs")).count('x') <
                kMachines / MachineStateCheck::kMachinesPerVagrant);
        // A vagrant that its stopped shell had already started may still end its work and
        // write the index; the next test starts after it.
        QTRY_VERIFY_WITH_TIMEOUT(!vagrantStatusRuns(), kTimeout);
    }

    // A check that fails keeps what Vagrant recorded and says why in the window's line.
    void aFailedCheckIsSaid()
    {
        Shown shown;
        VagrantHelper& helper = shown.helper;
        MachinesWindowController& window = shown.window;
        const QString before = stateOf(helper, QStringLiteral("m7"));
        const test::ScopedEnvironment fails("VESK_TEST_VAGRANT_FAILS",
                                            "The machine is locked by another vagrant");
        window.findChild<QAction*>(QStringLiteral("actionRefresh"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(helper.stateCheck() && !helper.stateCheck()->isRunning(),
                                 kTimeout);
        auto* line = window.findChild<QLabel*>(QStringLiteral("lblCheck"));
        QTRY_VERIFY(line->isVisible());
        QVERIFY2(line->text().startsWith(QStringLiteral(
                     "The state of 20 machines could not be checked, so the list shows what "
                     "Vagrant last recorded: ")),
                 qPrintable(line->text()));
        // One reason is said once, with the machines it stopped.
        QVERIFY2(line->text().endsWith(QStringLiteral(" 15 more)")), qPrintable(line->text()));
        QCOMPARE(line->text().count(QStringLiteral("The machine is locked by another vagrant")), 1);
        QCOMPARE(stateOf(helper, QStringLiteral("m7")), before);
        test::saveScreenshot(&window, QStringLiteral("machines-window-check-failed"));
    }

    // A project folder that is gone: "Folder missing", only Remove from List, which prunes it.
    // Prune says first what Vagrant forgets, Cancel the default: Cancel leaves Vagrant's list
    // as it was, byte for byte.
    void pruneAsksFirst()
    {
        const QByteArray index = test::readFile(vagrantMachineIndexPath());
        QList<Alert> asked;
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert);
            return AlertResponse{alert.defaultButton};
        });
        const auto answered = qScopeGuard([] { AlertPresenter::setResponder({}); });
        Shown shown;
        const MenuItemModel* prune =
            row(shown.menu.menuModel(), QStringLiteral("Prune Vagrant Cache..."));
        QVERIFY(prune && prune->enabled);
        prune->trigger();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().messageText, QStringLiteral("Prune Vagrant's list of machines?"));
        QVERIFY2(asked.first().informativeText.startsWith(
                     QStringLiteral("No machine's folder is gone.\n\nVagrant also forgets every "
                                    "machine its provider cannot see at this moment")),
                 qPrintable(asked.first().informativeText));
        QCOMPARE(asked.first().buttons,
                 (QStringList{QStringLiteral("Prune"), QStringLiteral("Cancel")}));
        QCOMPARE(asked.first().defaultButton, 1);
        std::unique_ptr<QMessageBox> box(AlertPresenter::createMessageBox(nullptr, asked.first()));
        test::saveScreenshot(box.get(), QStringLiteral("alert-prune"));
        QTest::qWait(300);
        QCOMPARE(test::readFile(vagrantMachineIndexPath()), index);
        QCOMPARE(shown.helper.environments().size(), kMachines);
        QCOMPARE(shown.helper.outputWindows().size(), 0);
    }

    // SSH from the Machines window to one machine of a project of many: the terminal's script
    // names it, so the real vagrant goes on to that machine instead of asking which one.
    void sshNamesTheMachineInAProjectOfMany()
    {
        auto* workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(workspace));
        const auto restore = qScopeGuard([] { Workspace::setShared(nullptr); });
        Shown shown;
        QString id;
        for (const VagrantEnvironmentPtr& machine : shown.helper.environmentsArray()) {
            if (machine->name() == QLatin1String("m3"))
                id = machine->hexId().value_or(QString());
        }
        QVERIFY(!id.isEmpty());
        shown.window.selectMachines({id});
        QAction* ssh = shown.window.commandAction(QStringLiteral("ssh"));
        QVERIFY(ssh && ssh->isEnabled());
        ssh->trigger();
        QTRY_COMPARE(workspace->calls.size(), 1);
        QCOMPARE(workspace->calls.first().kind, QStringLiteral("runInTerminal"));
        // As the terminal runs it; the test provider has no SSH, so vagrant says so of the
        // machine it went to, and the script keeps its words on screen until Return (here:
        // the end of its input).
        QProcess terminal;
        terminal.setProcessChannelMode(QProcess::MergedChannels);
        terminal.setStandardInputFile(QProcess::nullDevice());
        terminal.start(workspace->calls.first().target, {});
        QVERIFY(terminal.waitForFinished(kTimeout));
        const QString output = QString::fromUtf8(terminal.readAll());
        QVERIFY2(!output.contains(QStringLiteral("requires a specific VM name")),
                 qPrintable(output));
        QVERIFY2(output.contains(
                     QStringLiteral("Vagrant attempted to call the action 'ssh' on the provider")),
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("\"vagrant ssh m3\"")), qPrintable(output));
    }

    // A machine's own command ends with its new state in its row at once, not when the index
    // watcher's latency (3 s) has passed ("Complete: … Powering Off..." beside "Running").
    void aCommandsEndShowsTheNewStateAtOnce()
    {
        QVERIFY(vagrant(m_project, {QStringLiteral("up"), QStringLiteral("m11")}));
        Shown shown;
        QTRY_COMPARE(stateOf(shown.helper, QStringLiteral("m11")), QStringLiteral("running"));
        QString id;
        for (const VagrantEnvironmentPtr& machine : shown.helper.environmentsArray()) {
            if (machine->name() == QLatin1String("m11"))
                id = machine->hexId().value_or(QString());
        }
        shown.window.selectMachines({id});
        QAction* halt = shown.window.commandAction(QStringLiteral("halt"));
        QVERIFY(halt && halt->isEnabled());
        halt->trigger();
        QTRY_COMPARE(shown.helper.outputWindows().size(), 1);
        QPointer<OutputWindowController> output = shown.helper.outputWindows().first();
        QTRY_VERIFY_WITH_TIMEOUT(output->windowTitle().startsWith(QStringLiteral("Complete:")),
                                 kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(shown.helper, QStringLiteral("m11")),
                                  QStringLiteral("poweroff"), 1000);
        output->close();
    }

    void aFolderThatIsGone()
    {
        const QString gone = QDir::homePath() + QStringLiteral("/projects/gone");
        QVERIFY(QDir().mkpath(gone));
        QVERIFY(
            QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                        gone + QStringLiteral("/fake_provider.rb")));
        QVERIFY(test::writeFile(gone + QStringLiteral("/Vagrantfile"),
                                "require_relative \"fake_provider\"\n"
                                "Vagrant.configure(\"2\") do |config|\n"
                                "  config.vm.synced_folder \".\", \"/vagrant\", disabled: true\n"
                                "  config.vm.define \"lost\"\nend\n"));
        QVERIFY(vagrant(gone, {QStringLiteral("up")}));

        VagrantHelper::Options options;
        options.checkAfterRestart = false;
        VagrantHelper helper(options);
        TheMenu menu(helper, false);
        MachinesWindowController window(menu, helper);
        window.show();
        // A reading that caught vagrant rewriting its index is made again a moment later.
        QTRY_VERIFY2_WITH_TIMEOUT(
            row(menu.menuModel(), QStringLiteral("lost")),
            qPrintable(helper.indexProblem() + u'\n' + test::readFile(vagrantMachineIndexPath())),
            10000);
        QCOMPARE(stateOf(helper, QStringLiteral("lost")), QStringLiteral("running"));
        const uint running = helper.numberOfRunningMachines();

        // Deleted while the windows show it: the row says so at once, without a Refresh, and
        // the machine no longer counts as running.
        QVERIFY(QDir(gone).removeRecursively());
        QTRY_VERIFY2(windowRow(window, QStringLiteral("lost")).contains(u"Folder missing"),
                     qPrintable(windowRow(window, QStringLiteral("lost")).join(u'|')));
        QCOMPARE(helper.numberOfRunningMachines(), running - 1);
        QCOMPARE(window.windowTitle(), MachinesWindowController::titleForRunningCount(running - 1));
        const MenuItemModel* lost = row(menu.menuModel(), QStringLiteral("lost"));
        QTRY_VERIFY((lost = row(menu.menuModel(), QStringLiteral("lost"))) &&
                    lost->submenu.first().title == QLatin1String("Folder missing"));
        QVERIFY(!row(lost->submenu, QStringLiteral("Power Off"))->enabled);
        const MenuItemModel* remove = row(lost->submenu, QStringLiteral("Remove from List"));
        QVERIFY(remove && remove->enabled);
        // The healthy ones do not offer it.
        QVERIFY(!row(row(menu.menuModel(), QStringLiteral("farm/m5"))->submenu,
                     QStringLiteral("Remove from List")));
        {
            // All Machines works on the machines that have their folder (it would only fail in
            // `cd` for the other); the commands are recorded, not run.
            VagrantHelper recorded(options);
            QTRY_COMPARE_WITH_TIMEOUT(recorded.environments().size(), kMachines + 1, 10000);
            auto runner = std::make_unique<RecordingCommandRunner>();
            runner->completeAtOnce = true;
            const RecordingCommandRunner* commands = runner.get();
            recorded.setCommandRunner(std::move(runner));
            TheMenu all(recorded, false);
            const MenuItemModel* allMachines = row(all.menuModel(), QStringLiteral("All Machines"));
            QVERIFY(allMachines);
            row(allMachines->submenu, QStringLiteral("Power Off"))->trigger();
            QCOMPARE(commands->calls.size(), kMachines);
            QVERIFY2(!commands->commandLines().join(u'\n').contains(QStringLiteral("gone")),
                     qPrintable(commands->commandLines().join(u'\n')));
        }

        QStringList asked;
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert.messageText + u'|' + alert.informativeText);
            return AlertResponse{0};
        });
        const auto answered = qScopeGuard([] { AlertPresenter::setResponder({}); });
        remove->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, kTimeout);
        QVERIFY2(asked.first().startsWith(QStringLiteral("Remove “lost” from the list?|Its project "
                                                         "folder ~/projects/gone is gone.")),
                 qPrintable(asked.first()));
        QTRY_VERIFY_WITH_TIMEOUT(!row(menu.menuModel(), QStringLiteral("lost")), kTimeout);
        QCOMPARE(helper.environments().size(), kMachines);
        // Its window is named for what was asked, and says what Vagrant forgot.
        OutputWindowController* output = helper.outputWindows().last();
        QTRY_COMPARE(output->windowTitle(),
                     QStringLiteral("Complete: Removing “lost” from the List..."));
        QTRY_VERIFY2(
            output->outputText().contains(QStringLiteral("Vagrant forgot one machine: lost.")),
            qPrintable(output->outputText()));
    }
};

VESK_TEST(TestMachineStates)
#include "TestMachineStates.moc"
