/*
 * Checks the uninstall flow: the app delegate asks once before destroying every indexed machine,
 * runs one forced destroy per machine through a recording command runner, and opens the bundled
 * uninstall script in a terminal only after the last destroy completes. helperWith reloads the
 * shared helper from a fresh index and hands it a new recording runner, while init and cleanup
 * install and drop a recording workspace that captures terminal launches. Alerts answers each
 * confirmation with the button at its index, so 0 destroys and 1 cancels.
 */
#include "Fakes.h"
#include "TestMain.h"
#include "UninstallSupport.h"

class TestUninstall : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;
    // Both objects are owned by what they were handed to; these pointers are kept only to read the
    // recorded calls and are replaced in each test.
    RecordingCommandRunner* m_runner = nullptr;

    // The shared machine list, reloaded from a fresh index, with commands recorded.
    VagrantHelper& helperWith(const QList<Machine>& machines)
    {
        writeIndex(machines);
        VagrantHelper& helper = VagrantHelper::sharedInstance();
        // Every expected command line below starts with this candidate path.
        helper.setVagrantCandidates({QStringLiteral("/usr/bin/true")});
        helper.vagrantIsInstalled();
        helper.loadEnvironments();
        // The folders are made up: nothing is missing.
        for (const VagrantEnvironmentPtr& machine : helper.environmentsArray())
            machine->setFolderMissing(false);
        // A new runner on each call, owned by the helper, so commands recorded in one test never
        // show up in the next.
        m_runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(m_runner));
        return helper;
    }
    // Only the workspace's runInTerminal calls; their target is the path of the script opened in
    // the terminal.
    QList<RecordingWorkspace::Call> terminalCalls() const
    {
        QList<RecordingWorkspace::Call> calls;
        for (const RecordingWorkspace::Call& call : m_workspace->calls) {
            if (call.kind == QStringLiteral("runInTerminal"))
                calls.append(call);
        }
        return calls;
    }

private Q_SLOTS:
    void init()
    {
        m_workspace = new RecordingWorkspace;
        // The shared workspace takes ownership; cleanup clears it so the next test starts with an
        // empty call list.
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // The helper's runner is dropped here, so m_runner must not be used again until the next
        // helperWith replaces it.
        VagrantHelper::sharedInstance().setCommandRunner(nullptr);
    }

    void threeMachinesThenTheTool()
    {
        helperWith(kThreeMachines);
        Alerts alerts(0);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.uninstall();
        // QTRY keeps the event loop running until no answer is pending; every check below needs
        // the answer already handled.
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is

        // Asked once, naming every machine.
        QCOMPARE(alerts.shown.size(), 1);
        const Alert& asked = alerts.shown.first();
        QCOMPARE(asked.buttons, (list({"Destroy and Uninstall", "Cancel"})));
        for (const QString& line : {QStringLiteral("• web — /p/web"),
                                    QStringLiteral("• db — /p/db"), QStringLiteral("• ci — /p/ci")})
            QVERIFY2(asked.informativeText.contains(line), qPrintable(asked.informativeText));

        QCOMPARE(m_runner->commandLines(),
                 (list({"/usr/bin/true destroy -f aaa111", "/usr/bin/true destroy -f bbb222",
                        "/usr/bin/true destroy -f ccc333"})));
        // One group entry per destroy; the terminal waits until all three have left it.
        QCOMPARE(delegate.dispatchGroup().count(), 3);
        // Finishing out of order: the tool waits for the last one.
        m_runner->calls[1].completionHandler();
        m_runner->calls[0].completionHandler();
        // Two of three have completed, so the group still holds one and no terminal has opened.
        QVERIFY(terminalCalls().isEmpty());
        m_runner->calls[2].completionHandler();
        QCOMPARE(terminalCalls().size(), 1);

        // The script handed to the terminal must match the bundled resource byte for byte.
        const QString script = terminalCalls().first().target;
        QFile resource(QStringLiteral(":/uninstall-tools"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(test::readFile(script), resource.readAll());
        // Masked to the user, group and other bits: the script is readable, writable and
        // executable by the user alone.
        QCOMPARE(QFileInfo(script).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // Its folder grants nothing to group or others.
        QCOMPARE(QFileInfo(QFileInfo(script).path()).permissions() & 0x0077,
                 QFileDevice::Permissions());
    }

    void noMachinesOpensTheToolAtOnce()
    {
        // An empty index skips the question and the destroys and opens the tool straight away.
        helperWith({});
        Alerts alerts(0);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.uninstall();
        QVERIFY(alerts.shown.isEmpty());
        QVERIFY(m_runner->calls.isEmpty());
        QCOMPARE(terminalCalls().size(), 1);
    }

    void cancellingDestroysNothing()
    {
        helperWith(kThreeMachines);
        // Answering Cancel: one question, then no destroy, no terminal and nothing left in the
        // group.
        Alerts alerts(1);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.uninstall();
        QCOMPARE(alerts.shown.size(), 1);
        QVERIFY(m_runner->calls.isEmpty());
        QVERIFY(terminalCalls().isEmpty());
        QCOMPARE(delegate.dispatchGroup().count(), 0);
    }

    void destroyAllFromTheMenu_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("destroy") << 0
                                 << list({"/usr/bin/true destroy -f aaa111",
                                          "/usr/bin/true destroy -f bbb222",
                                          "/usr/bin/true destroy -f ccc333"});
        QTest::newRow("cancel") << 1 << QStringList{};
    }
    // Destroy in the menu's All Machines submenu asks with its own title and buttons; only the
    // first button runs the three destroys.
    void destroyAllFromTheMenu()
    {
        QFETCH(int, button);
        QFETCH(QStringList, commands);
        VagrantHelper& helper = helperWith(kThreeMachines);
        Alerts alerts(button);
        TheMenu menu(helper, false);
        const MenuItemModel* all = nullptr;
        for (const MenuItemModel& item : menu.menuModel()) {
            if (item.title == QStringLiteral("All Machines"))
                all = &item;
        }
        QVERIFY(all);
        for (const MenuItemModel& item : all->submenu) {
            if (item.title == QStringLiteral("Destroy"))
                item.trigger();
        }
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0);
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().messageText,
                 QStringLiteral("Destroy all 3 Vagrant machines?"));
        QCOMPARE(alerts.shown.first().buttons, (list({"Destroy", "Cancel"})));
        QVERIFY(alerts.shown.first().informativeText.contains(QStringLiteral("• db — /p/db")));
        QCOMPARE(m_runner->commandLines(), commands);
    }

    void screenshotOfTheConfirmation()
    {
        VagrantHelper& helper = helperWith(kThreeMachines);
        // The box is built from the same alert the uninstall asks with; this test owns it and
        // deletes it after the screenshot.
        QMessageBox* box = AlertPresenter::createMessageBox(
            nullptr, DestroyConfirmation::uninstallAlert(helper.environmentsArray()));
        box->show();
        test::saveScreenshot(box, QStringLiteral("uninstall-confirmation"));
        delete box;
    }
};

VESK_TEST(TestUninstall)
#include "TestUninstall.moc"
