/*
 * Runs VagrantHelper end to end against the installed vagrant binary, using a fixture Vagrantfile
 * and fake provider copied into a project folder under the home directory. Qt Test runs the slots
 * in declaration order and they share state: initTestCase builds the helper and subscribes to
 * index changes, then later slots bring up the web and db machines, change their states, try a
 * failing halt, and finally destroy web. Each command goes through run, which waits for the
 * completion handler and returns the one output window it opened. Output and machine states arrive
 * later through the event loop, so checks poll them, and m_notes counts are taken before a command
 * and compared after.
 */
#include "TestMain.h"
#include "VagrantE2ESupport.h"

// Drives the real vagrant through VagrantHelper, with a test-only provider that needs no
// hypervisor, and follows the machine index that vagrant itself rewrites.
class TestVagrantE2E : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 60000;
    // The output is appended through the event loop, and its last read may still be on its way
    // when the command's end is reported.
    static constexpr int kOutputTimeout = 10000;

    // Created in initTestCase; m_observer only serves as the receiver of the notification
    // subscription.
    std::unique_ptr<VagrantHelper> m_helper;
    QObject m_observer;
    // Every index snapshot delivered by NOTE_MACHINE_INDEX_CHANGED, in arrival order.
    QList<VagrantEnvironmentDictionary> m_notes;
    QString m_project;

    // Linear search of the helper's current list by name, returning the first match; nullopt when
    // no machine has that name, so a polled comparison simply fails until the machine appears.
    std::optional<QString> stateOf(const QString& name) const
    {
        for (const VagrantEnvironmentPtr& machine : m_helper->environmentsArray()) {
            if (machine->name() == name)
                return machine->stateString();
        }
        return std::nullopt;
    }

    // Same search returning the record itself, or nullptr when absent.
    VagrantEnvironmentPtr machineNamed(const QString& name) const
    {
        for (const VagrantEnvironmentPtr& machine : m_helper->environmentsArray()) {
            if (machine->name() == name)
                return machine;
        }
        return nullptr;
    }

    // Starts a command, waits for its end and returns its window.
    OutputWindowController* run(const std::function<void(VagrantHelper::CompletionHandler)>& start)
    {
        // Counted before starting, so exactly one new window identifies this command's window.
        const qsizetype windows = m_helper->outputWindows().size();
        bool done = false;
        start([&done] { done = true; });
        // qWaitFor keeps the event loop running, so vagrant's output and completion can be
        // delivered; nullptr after 60 seconds or when the window count did not grow by exactly
        // one.
        if (!QTest::qWaitFor([&done] { return done; }, kTimeout))
            return nullptr;
        if (m_helper->outputWindows().size() != windows + 1)
            return nullptr;
        OutputWindowController* window = m_helper->outputWindows().last();
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips every test in the class.
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/vagrant")))
            QSKIP("vagrant is not installed at /usr/bin/vagrant");
        // Nothing may reach the network, and only the fake provider is chosen.
        test::useTestVagrantEnvironment();

        // A project folder whose name needs quoting in a shell.
        m_project = QDir::homePath() + QStringLiteral("/projects/it's a $project");
        QVERIFY(QDir().mkpath(m_project));
        // QFile::copy does not overwrite, so this fails if the files are already in the folder.
        for (const char* name : {"Vagrantfile", "fake_provider.rb"}) {
            const QString file = QString::fromLatin1(name);
            QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/") + file,
                                m_project + u'/' + file));
        }

        m_helper = std::make_unique<VagrantHelper>();
        // An empty list confirms nothing is known before the first up.
        QCOMPARE(m_helper->pathToVagrant(), QStringLiteral("/usr/bin/vagrant"));
        QVERIFY(m_helper->environmentsArray().isEmpty());
        // Subscribed before any command, so every later index rewrite is recorded.
        NotificationCenter::defaultCenter().observe(
            NOTE_MACHINE_INDEX_CHANGED, &m_observer, [this](const QVariant& object) {
                m_notes.append(object.value<VagrantEnvironmentDictionary>());
            });
    }

    void upBothMachinesOfTheProject()
    {
        // One vesk path in the project is expected to bring up both machines, web and db.
        OutputWindowController* window = run([this](auto done) {
            m_helper->upVeskFileURL(
                QUrl::fromLocalFile(m_project + QStringLiteral("/machines.vesk")), done);
        });
        QVERIFY(window);
        // The VERIFY2 form prints the whole output when the line never appears.
        QTRY_VERIFY2_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("==> web: Starting the fake machine")),
            qPrintable(window->outputText()), kOutputTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("==> db: Starting the fake machine")),
            kOutputTimeout);
        // The title is the status, the vesk file name and the action.
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: machines.vesk - Upping..."));
        test::saveScreenshot(window, QStringLiteral("output-window-real"));

        QTRY_VERIFY_WITH_TIMEOUT(stateOf(QStringLiteral("web")) == QStringLiteral("running") &&
                                     stateOf(QStringLiteral("db")) == QStringLiteral("running"),
                                 kTimeout);
        QVERIFY(!m_notes.isEmpty());
        // The newest notification must carry the same machine ids the helper now holds.
        QCOMPARE(m_notes.last().ids(), m_helper->environments().ids());
        QCOMPARE(m_helper->numberOfRunningMachines(), 2u);
        const VagrantEnvironmentPtr web = machineNamed(QStringLiteral("web"));
        QCOMPARE(web->path(), m_project);
        QCOMPARE(web->provider(), QStringLiteral("vesk_fake"));
        // The hex id is expected to be 32 characters long.
        QCOMPARE(web->hexId()->size(), 32);
    }

    // Rows run in order on the same machines: db is suspended, then resumed, so it ends running,
    // which destroyRemovesTheMachine relies on.
    void haltSuspendResume_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("state");
        QTest::newRow("halt web") << "halt"
                                  << "web"
                                  << "Complete: web - Powering Off..."
                                  << "==> web: Powering off the fake machine..."
                                  << "poweroff";
        QTest::newRow("suspend db") << "suspend"
                                    << "db"
                                    << "Complete: db - Pausing..."
                                    << "==> db: Suspending the fake machine..."
                                    << "saved";
        QTest::newRow("resume db") << "resume"
                                   << "db"
                                   << "Complete: db - Resuming..."
                                   << "==> db: Resuming the fake machine..."
                                   << "running";
    }
    void haltSuspendResume()
    {
        QFETCH(QString, command);
        QFETCH(QString, machine);
        QFETCH(QString, title);
        QFETCH(QString, said);
        QFETCH(QString, state);

        const VagrantEnvironmentPtr before = machineNamed(machine);
        QVERIFY(before);
        const std::optional<QString> oldState = before->stateString();
        const qsizetype notes = m_notes.size();
        // Any command other than halt or suspend falls through to resume.
        OutputWindowController* window = run([&](auto done) {
            if (command == QLatin1String("halt"))
                m_helper->haltEnvironment(before, done);
            else if (command == QLatin1String("suspend"))
                m_helper->suspendEnvironment(before, done);
            else
                m_helper->resumeEnvironment(before, done);
        });
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), title);
        QTRY_VERIFY2_WITH_TIMEOUT(window->outputText().contains(said),
                                  qPrintable(window->outputText()), kOutputTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().endsWith(QStringLiteral("===== COMPLETE =====")), kOutputTimeout);

        // Compares the optional state with the expected string, retrying until it matches or 60
        // seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(machine), state, kTimeout);
        QVERIFY(m_notes.size() > notes);
        // The newest snapshot, looked up by this machine's hex id, already holds the new state.
        QCOMPARE(m_notes.last().value(*before->hexId())->stateString(), state);
        // The record held from before the change keeps its old values.
        QCOMPARE(before->stateString(), oldState);
        // A fresh lookup returns a different record, so the helper replaces records instead of
        // changing them in place.
        QVERIFY(machineNamed(machine) != before);
    }

    void failingCommandEndsInError()
    {
        // A record with a hex id that vagrant's index does not list, so vagrant rejects the halt.
        auto unknown = std::make_shared<VagrantEnvironment>();
        unknown->setHexId(QStringLiteral("0000000000000000000000000000dead"));
        unknown->setName(QStringLiteral("ghost"));
        OutputWindowController* window =
            run([&](auto done) { m_helper->haltEnvironment(unknown, done); });
        QVERIFY(window);
        // A failed command gives the title an Error prefix, with the record's name.
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: ghost - Powering Off..."));
        // vagrant's own complaint, from its standard error.
        QTRY_VERIFY2_WITH_TIMEOUT(window->outputText().contains(QStringLiteral(
                                      "A Vagrant environment or target machine is required")),
                                  qPrintable(window->outputText()), kOutputTimeout);
        // The completion marker appears only when the command succeeds.
        QVERIFY(!window->outputText().contains(QStringLiteral("COMPLETE")));
    }

    void destroyRemovesTheMachine()
    {
        const VagrantEnvironmentPtr web = machineNamed(QStringLiteral("web"));
        QVERIFY(web);
        const qsizetype notes = m_notes.size();
        OutputWindowController* window =
            run([&](auto done) { m_helper->destroyEnvironment(web, done); });
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: web - Destroying..."));
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("==> web: Destroying the fake machine")),
            kOutputTimeout);

        // Polls until web's hex id is gone from the helper's environments.
        QTRY_VERIFY_WITH_TIMEOUT(!m_helper->environments().contains(*web->hexId()), kTimeout);
        QVERIFY(m_notes.size() > notes);
        // Only db is left, still running after the resume row.
        QCOMPARE(m_helper->environments().size(), 1);
        QCOMPARE(stateOf(QStringLiteral("db")), QStringLiteral("running"));
        QCOMPARE(m_helper->numberOfRunningMachines(), 1u);
    }
};

VESK_TEST(TestVagrantE2E)
#include "TestVagrantE2E.moc"
