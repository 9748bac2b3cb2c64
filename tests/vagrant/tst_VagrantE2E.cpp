/*
 * Runs the installed vagrant against a fake provider from the fixtures and checks what
 * VagrantHelper and its output windows show. TestVagrantE2E's slots run in declaration order and
 * share one project and one helper: the up slot starts web and db, then halt, suspend and resume
 * work on those machines, and destroy removes web. Each of these commands goes through run(),
 * which starts a helper command with a completion handler, waits for it and returns the single new
 * output window. TestInteractiveE2E builds a fresh one-machine project per test, with provider
 * settings that make vagrant ask a question, report progress or wait until stopped. Its tests then
 * drive the window's answer field, progress bar and Stop button.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

#include "LocalHttpServer.h"
#include "NotificationCenter.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantHelper.h"

using namespace vesk;

// Drives the real vagrant through VagrantHelper, with a test-only provider that needs no
// hypervisor, and follows the machine index that vagrant itself rewrites.
class TestVagrantE2E : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 60000;

    // Created in initTestCase; a QSKIP there skips every other slot of the class, so no slot meets
    // a null helper.
    std::unique_ptr<VagrantHelper> m_helper;
    // Context object for the notification observer; it lives as long as the test object, so the
    // observer stays registered through all slots.
    QObject m_observer;
    // Every machine-index dictionary posted while the class runs, in arrival order. Tests note the
    // size before a command to prove that a new one arrived, and read last() for the newest index.
    QList<VagrantEnvironmentDictionary> m_notes;
    // Shared by all slots; set once in initTestCase.
    QString m_project;

    // Linear search by name; the first match wins. Returns nullopt when no machine has that name,
    // which the polling comparisons treat as not yet matching.
    std::optional<QString> stateOf(const QString& name) const
    {
        for (const VagrantEnvironmentPtr& machine : m_helper->environmentsArray()) {
            if (machine->name() == name)
                return machine->stateString();
        }
        return std::nullopt;
    }

    // Same search as stateOf but returns the record itself, or nullptr. Callers compare these
    // pointers to tell a replaced record from the one they held.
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
        // Counted before starting, so the check below proves that this command opened exactly one
        // window.
        const qsizetype windows = m_helper->outputWindows().size();
        bool done = false;
        // The handler only sets a local flag. qWaitFor keeps the event loop running while it polls
        // that flag.
        start([&done] { done = true; });
        // A timeout yields nullptr, which every caller rejects with QVERIFY.
        if (!QTest::qWaitFor([&done] { return done; }, kTimeout))
            return nullptr;
        // Zero new windows or more than one also yields nullptr.
        if (m_helper->outputWindows().size() != windows + 1)
            return nullptr;
        // The newest window is taken to be the last one in the list.
        OutputWindowController* window = m_helper->outputWindows().last();
        // The output is appended through the event loop, ahead of anything queued after it.
        QTest::qWait(100);
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The path is fixed because the test later requires the helper to find vagrant exactly
        // here.
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/vagrant")))
            QSKIP("vagrant is not installed at /usr/bin/vagrant");
        // Nothing may reach the network, and only the fake provider is chosen.
        test::useTestVagrantEnvironment();

        // A project folder whose name needs quoting in a shell.
        m_project = QDir::homePath() + QStringLiteral("/projects/it's a $project");
        // mkpath also succeeds when the folder already exists.
        QVERIFY(QDir().mkpath(m_project));
        // QFile::copy does not overwrite, so these checks fail if the files are already in the
        // folder.
        for (const char* name : {"Vagrantfile", "fake_provider.rb"}) {
            const QString file = QString::fromLatin1(name);
            // VESK_FIXTURES_DIR is joined to the literal at compile time, giving the fixture
            // folder path.
            QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/") + file,
                                m_project + u'/' + file));
        }

        m_helper = std::make_unique<VagrantHelper>();
        QCOMPARE(m_helper->pathToVagrant(), QStringLiteral("/usr/bin/vagrant"));
        // A fresh helper in the test environment must report no machines before anything is up.
        QVERIFY(m_helper->environmentsArray().isEmpty());
        // Each posted index arrives as a QVariant holding a VagrantEnvironmentDictionary, and is
        // unpacked and stored.
        NotificationCenter::defaultCenter().observe(
            NOTE_MACHINE_INDEX_CHANGED, &m_observer, [this](const QVariant& object) {
                m_notes.append(object.value<VagrantEnvironmentDictionary>());
            });
    }

    void upBothMachinesOfTheProject()
    {
        // The URL points at machines.vesk inside the project folder. The expected window title
        // below carries that file name.
        OutputWindowController* window = run([this](auto done) {
            m_helper->upVeskFileURL(
                QUrl::fromLocalFile(m_project + QStringLiteral("/machines.vesk")), done);
        });
        QVERIFY(window);
        // On failure, QVERIFY2 prints the whole output, so the vagrant log is visible.
        QVERIFY2(
            window->outputText().contains(QStringLiteral("==> web: Starting the fake machine")),
            qPrintable(window->outputText()));
        QVERIFY(window->outputText().contains(QStringLiteral("==> db: Starting the fake machine")));
        // A title starting with "Complete: " marks success; the failing test expects "Error: "
        // instead.
        QCOMPARE(window->windowTitle(), QStringLiteral("Complete: machines.vesk - Upping..."));
        test::saveScreenshot(window, QStringLiteral("output-window-real"));

        // The states come from the machine index that vagrant rewrites. The index can settle after
        // the command ends, so this polls.
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(QStringLiteral("web")) == QStringLiteral("running") &&
                                     stateOf(QStringLiteral("db")) == QStringLiteral("running"),
                                 kTimeout);
        QVERIFY(!m_notes.isEmpty());
        // The last notification and the helper's own table must list the same machines.
        QCOMPARE(m_notes.last().ids(), m_helper->environments().ids());
        QCOMPARE(m_helper->numberOfRunningMachines(), 2u);
        const VagrantEnvironmentPtr web = machineNamed(QStringLiteral("web"));
        QCOMPARE(web->path(), m_project);
        QCOMPARE(web->provider(), QStringLiteral("vesk_fake"));
        // A machine's hex id is 32 characters, as vagrant's index uses it.
        QCOMPARE(web->hexId()->size(), 32);
    }

    // Rows run in this order on what the up test left. Halting web gives poweroff, suspending db
    // gives saved, and resuming db gives running again. That leaves web powered off and db
    // running, which destroyRemovesTheMachine relies on.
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

        // Held across the command, to show afterwards that the helper replaces records instead of
        // changing them.
        const VagrantEnvironmentPtr before = machineNamed(machine);
        QVERIFY(before);
        const std::optional<QString> oldState = before->stateString();
        const qsizetype notes = m_notes.size();
        // run calls this lambda before returning, so capturing command and before by reference is
        // enough.
        OutputWindowController* window = run([&](auto done) {
            // Any command other than halt or suspend resumes the machine.
            if (command == QLatin1String("halt"))
                m_helper->haltEnvironment(before, done);
            else if (command == QLatin1String("suspend"))
                m_helper->suspendEnvironment(before, done);
            else
                m_helper->resumeEnvironment(before, done);
        });
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), title);
        QVERIFY2(window->outputText().contains(said), qPrintable(window->outputText()));
        // A successful run ends its output with this marker.
        QVERIFY(window->outputText().endsWith(QStringLiteral("===== COMPLETE =====")));

        QTRY_COMPARE_WITH_TIMEOUT(stateOf(machine), state, kTimeout);
        QVERIFY(m_notes.size() > notes);
        // The newest notification is keyed by hex id, and its record for this machine already
        // holds the new state.
        QCOMPARE(m_notes.last().value(*before->hexId())->stateString(), state);
        // The record held from before the change keeps its old values.
        QCOMPARE(before->stateString(), oldState);
        // After the index changed, the helper holds a new record for the machine, distinct from
        // the one held before.
        QVERIFY(machineNamed(machine) != before);
    }

    void failingCommandEndsInError()
    {
        // A machine vagrant has never indexed: a made-up hex id and name, so vagrant itself must
        // fail the command.
        auto unknown = std::make_shared<VagrantEnvironment>();
        unknown->setHexId(QStringLiteral("0000000000000000000000000000dead"));
        unknown->setName(QStringLiteral("ghost"));
        OutputWindowController* window =
            run([&](auto done) { m_helper->haltEnvironment(unknown, done); });
        QVERIFY(window);
        // A failed command gets the "Error: " prefix with the same action suffix a halt would
        // show.
        QCOMPARE(window->windowTitle(), QStringLiteral("Error: ghost - Powering Off..."));
        // The completion marker is written only on success.
        QVERIFY(!window->outputText().contains(QStringLiteral("COMPLETE")));
        // vagrant's own complaint, from its standard error.
        QVERIFY2(window->outputText().contains(
                     QStringLiteral("A Vagrant environment or target machine is required")),
                 qPrintable(window->outputText()));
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
        QVERIFY(
            window->outputText().contains(QStringLiteral("==> web: Destroying the fake machine")));

        // Polls until web's hex id leaves the index that vagrant rewrites.
        QTRY_VERIFY_WITH_TIMEOUT(!m_helper->environments().contains(*web->hexId()), kTimeout);
        QVERIFY(m_notes.size() > notes);
        // Only db remains, still running after the resume row.
        QCOMPARE(m_helper->environments().size(), 1);
        QCOMPARE(stateOf(QStringLiteral("db")), QStringLiteral("running"));
        QCOMPARE(m_helper->numberOfRunningMachines(), 1u);
    }
};

// Commands that talk back, with the real vagrant and the test provider: a question answered in
// the window, a hidden answer, progress in place, and Stop.
class TestInteractiveE2E : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 90000;
    // Built in initTestCase with index watching switched off.
    std::unique_ptr<VagrantHelper> m_helper;
    // Gives each project its own folder: the first call makes p1, the next p2, and so on.
    int m_projects = 0;

    // A project folder whose one machine "web" up-s with these provider settings.
    QString project(const QString& settings)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/talk/p%1").arg(++m_projects);
        // An empty string signals that the folder could not be made.
        if (!QDir().mkpath(folder))
            return {};
        // The provider script sits next to the Vagrantfile so that require_relative finds it.
        QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                    folder + QStringLiteral("/fake_provider.rb"));
        // One machine named web, with no box update check and no synced folder. The caller's
        // settings lines go inside the vesk_fake provider block as given, so they bring their own
        // indentation.
        const QString vagrantfile =
            QStringLiteral("require_relative \"fake_provider\"\n"
                           "Vagrant.configure(\"2\") do |config|\n"
                           "  config.vm.box_check_update = false\n"
                           "  config.vm.synced_folder \".\", \"/vagrant\", disabled: true\n"
                           "  config.vm.define \"web\"\n"
                           "  config.vm.provider :vesk_fake do |fake|\n%1\n  end\n"
                           "end\n")
                .arg(settings);
        test::writeFile(folder + QStringLiteral("/Vagrantfile"), vagrantfile.toUtf8());
        return folder;
    }

    OutputWindowController* up(const QString& folder)
    {
        const qsizetype windows = m_helper->outputWindows().size();
        // No completion handler is passed. The window is returned while vagrant still runs, and
        // tests poll it.
        m_helper->upVeskFileURL(QUrl::fromLocalFile(folder + QStringLiteral("/web.vesk")));
        return m_helper->outputWindows().size() == windows + 1 ? m_helper->outputWindows().last()
                                                               : nullptr;
    }

    // True once the title shows either end state, success or failure.
    static bool ended(OutputWindowController* window)
    {
        return window->windowTitle().startsWith(QStringLiteral("Complete: ")) ||
               window->windowTitle().startsWith(QStringLiteral("Error: "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Found on PATH here, unlike the fixed path the first class requires.
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        test::useTestVagrantEnvironment();
        VagrantHelper::Options options;
        options.watchIndex = false;
        m_helper = std::make_unique<VagrantHelper>(options);
    }

    void questionsAreAnsweredInTheWindow_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("a question") << false;
        QTest::newRow("a password") << true;
    }
    void questionsAreAnsweredInTheWindow()
    {
        QFETCH(bool, hidden);
        const QString question = hidden ? QStringLiteral("Password for the share:")
                                        : QStringLiteral("Which interface should the bridge use?");
        const QString answer = hidden ? QStringLiteral("s3cret-Pa55") : QStringLiteral("enp3s0");
        // For the open question this yields the line    fake.ask = "Which interface should the
        // bridge use?"   and the hidden case uses fake.ask_hidden.
        const QString folder = project(
            QStringLiteral("    fake.%1 = \"%2\"")
                .arg(hidden ? QStringLiteral("ask_hidden") : QStringLiteral("ask"), question));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        // Waits until vagrant has printed the question.
        QTRY_VERIFY_WITH_TIMEOUT(window->outputText().contains(question), kTimeout);
        QVERIFY(window->answerField()->isVisible());
        // Polled because the echo mode may switch after the question text appears.
        QTRY_COMPARE(window->answerField()->echoMode(),
                     hidden ? QLineEdit::Password : QLineEdit::Normal);
        test::saveScreenshot(window, hidden ? QStringLiteral("output-window-hidden-answer")
                                            : QStringLiteral("output-window-question"));
        // Typing, then Return, sends the answer to vagrant.
        QTest::keyClicks(window->answerField(), answer);
        QTest::keyClick(window->answerField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), kTimeout);
        QVERIFY2(window->windowTitle().startsWith(QStringLiteral("Complete: ")),
                 qPrintable(window->outputText()));
        // The provider recorded exactly what was typed.
        QCOMPARE(test::readFile(folder + QStringLiteral("/answers.txt")), answer.toUtf8() + '\n');
        // A hidden answer never shows; an open one is echoed as a terminal does.
        QCOMPARE(window->outputText().contains(answer), !hidden);
        // After sending, the field is emptied and hidden again.
        QVERIFY(window->answerField()->text().isEmpty());
        QVERIFY(!window->answerField()->isVisible());
        if (!hidden)
            test::saveScreenshot(window, QStringLiteral("output-window-answered"));
    }

    void progressIsOneLineAndABar()
    {
        const QString folder =
            project(QStringLiteral("    fake.progress = 20\n    fake.progress_delay = 0.15"));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        QList<int> seen;
        // Waits for the first progress value before sampling.
        QTRY_VERIFY_WITH_TIMEOUT(window->progress().has_value(), kTimeout);
        QVERIFY(window->progressBar()->isVisible());
        // Samples every 50 ms while the command runs and progress is shown, keeping only values
        // that differ from the previous sample.
        while (!ended(window) && window->progress()) {
            if (seen.isEmpty() || seen.last() != *window->progress())
                seen.append(*window->progress());
            // Exactly one screenshot, taken when the fourth distinct value is seen.
            if (seen.size() == 4)
                test::saveScreenshot(window, QStringLiteral("output-window-progress"));
            QTest::qWait(50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), kTimeout);
        // At least three distinct values must be seen, and sorted order means progress never went
        // backwards.
        QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        // One line that was updated in place, no escape codes, no trail of old percentages.
        const QString text = window->outputText();
        QVERIFY2(text.count(QStringLiteral("Progress:")) <= 1, qPrintable(text));
        QVERIFY(!text.contains(QChar(0x1b)));
        QVERIFY(text.contains(QStringLiteral("Download finished.")));
        // Once the command ends, the bar is hidden.
        QVERIFY(!window->progressBar()->isVisible());
    }

    // vagrant's own download of a box, from a slow server on loopback: one progress line that
    // is updated in place, and a bar that moves.
    void aSlowBoxDownloadIsOneLineAndABar()
    {
        // The folder and the box built in it are removed when the test returns.
        QTemporaryDir box;
        QVERIFY(test::writeFile(box.filePath(QStringLiteral("metadata.json")),
                                "{\"provider\":\"vesk_fake\"}"));
        // Random bytes barely compress, so the box stays near 3 MiB. At 600 KiB per second that is
        // about 3 × 1024 / 600 ≈ 5.1 s of download, long enough to sample progress.
        QByteArray filler(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < filler.size(); ++i)
            filler[i] = char(QRandomGenerator::global()->generate());
        QVERIFY(test::writeFile(box.filePath(QStringLiteral("disk.img")), filler));
        // With -C, metadata.json and disk.img sit at the archive's top level.
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), box.filePath(QStringLiteral("slow.box")),
                   QStringLiteral("-C"), box.path(), QStringLiteral("metadata.json"),
                   QStringLiteral("disk.img")});
        QVERIFY(tar.waitForFinished(30000) && tar.exitCode() == 0);
        test::LocalHttpServer server;
        QVERIFY(server.listen());
        test::LocalHttpServer::Response download;
        download.body = test::readFile(box.filePath(QStringLiteral("slow.box")));
        download.headers = {{"Content-Type", "application/octet-stream"}};
        download.bytesPerSecond = 600 * 1024;
        server.setResponse(QStringLiteral("/slow.box"), download);
        // Both spellings are set for the test's scope, so vagrant reaches the loopback server
        // directly.
        const test::ScopedEnvironment noProxy("no_proxy", QByteArray("127.0.0.1,localhost"));
        const test::ScopedEnvironment noProxyUpper("NO_PROXY", QByteArray("127.0.0.1,localhost"));

        auto* task = new QProcess;
        task->setProgram(QStringLiteral("/bin/bash"));
        // The URL is single-quoted in the bash command line.
        task->setArguments(
            {QStringLiteral("-c"), QStringLiteral("vagrant box add --name slow/box '%1'")
                                       .arg(server.url(QStringLiteral("/slow.box")).toString())});
        auto* window = new OutputWindowController;
        // With this attribute, close() at the end also deletes the window.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Adding slow/box..."));
        bool done = false;
        m_helper->runTask(task, window, [&done] { done = true; }, {});
        QList<int> seen;
        const QPointer<OutputWindowController> guard(window);
        // Stops waiting once progress appears, or when the command has already finished.
        QTRY_VERIFY_WITH_TIMEOUT(done || window->progress().has_value(), kTimeout);
        while (!done) {
            // Each new value must show on the visible bar as the same number.
            if (window->progress() && (seen.isEmpty() || seen.last() != *window->progress())) {
                seen.append(*window->progress());
                QVERIFY(window->progressBar()->isVisible());
                QCOMPARE(window->progressBar()->value(), seen.last());
                if (seen.size() == 3)
                    test::saveScreenshot(window, QStringLiteral("output-window-download"));
            }
            QTest::qWait(50);
        }
        QVERIFY2(window->windowTitle().startsWith(QStringLiteral("Complete: ")),
                 qPrintable(window->outputText()));
        QVERIFY2(seen.size() >= 3, qPrintable(window->outputText()));
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        // Polled because the last output may arrive after the completion handler has run.
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("Successfully added box")));
        const QString text = window->outputText();
        QVERIFY2(text.count(QStringLiteral("Progress:")) <= 1, qPrintable(text));
        QVERIFY(!text.contains(QChar(0x1b)));
        window->close();
    }

    void stopEndsAWaitingCommand()
    {
        const QString folder = project(QStringLiteral("    fake.wait = true"));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("Waiting until interrupted")), kTimeout);
        // Times from the Stop click until the window shows an end state.
        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(window->stopButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), 30000);
        // The command must end within 20 s of Stop; the wait above allows 30 s.
        QVERIFY2(stopping.elapsed() < 20000, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        // Polled because the stop message may be appended after the title changes.
        QTRY_VERIFY(window->outputText().trimmed().endsWith(QStringLiteral("Stopped.")));
        QVERIFY(window->outputText().contains(QStringLiteral("Interrupted: cleaning up.")));
    }
};

// Registers both classes. The moc include is needed because the Q_OBJECT classes are declared in
// this .cpp file.
VESK_TEST(TestVagrantE2E)
VESK_TEST(TestInteractiveE2E)
#include "tst_VagrantE2E.moc"
