/*
 * Drives the real vagrant through one shared VagrantHelper, with a fake provider copied into each
 * project, and checks what the output window does. It covers a question or hidden password
 * answered in its txtAnswer field, progress kept on one line and shown in the piProgress bar, and
 * the Stop button ending a command that waits. initTestCase skips the whole class when vagrant is
 * missing, and otherwise builds the helper with index watching off. Each test then makes a fresh
 * project, opens it with up(), and polls the window title until ended() sees Complete or Error.
 * One test runs its own vagrant box add against a throttled local HTTP server instead.
 */
#include "TestMain.h"
#include "VagrantE2ESupport.h"

// Commands that talk back, with the real vagrant and the test provider: a question answered in
// the window, a hidden answer, progress in place, and Stop.
class TestInteractiveE2E : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 90000;
    // Built once in initTestCase and used by every test.
    std::unique_ptr<VagrantHelper> m_helper;
    // Numbers the project folders. It is pre-incremented, so the first call makes p1 and the third
    // makes p3, and no data row reuses a folder an earlier row wrote to.
    int m_projects = 0;

    // A project folder whose one machine "web" up-s with these provider settings.
    QString project(const QString& settings)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/talk/p%1").arg(++m_projects);
        // An empty string means the folder could not be made.
        if (!QDir().mkpath(folder))
            return {};
        // The Vagrantfile loads the provider with require_relative, so it must sit beside the
        // Vagrantfile in the project folder.
        QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                    folder + QStringLiteral("/fake_provider.rb"));
        // Box update checks and the default synced folder are off, so only the provider settings,
        // placed as %1 inside the vesk_fake block, decide what up does.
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

    // Opens web.vesk in the folder through the helper and returns the window that appeared. It
    // returns nullptr unless the window count rose by exactly one, so a test fails on
    // QVERIFY(window) instead of watching an older window.
    OutputWindowController* up(const QString& folder)
    {
        const qsizetype windows = m_helper->outputWindows().size();
        m_helper->upVeskFileURL(QUrl::fromLocalFile(folder + QStringLiteral("/web.vesk")));
        return m_helper->outputWindows().size() == windows + 1 ? m_helper->outputWindows().last()
                                                               : nullptr;
    }

    // Success and failure both end a command, so callers check afterwards which prefix the title
    // has.
    static bool ended(OutputWindowController* window)
    {
        return window->windowTitle().startsWith(QStringLiteral("Complete: ")) ||
               window->windowTitle().startsWith(QStringLiteral("Error: "));
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        // The setting becomes, for example, fake.ask_hidden = "Password for the share:", and the
        // provider asks that question.
        const QString question = hidden ? QStringLiteral("Password for the share:")
                                        : QStringLiteral("Which interface should the bridge use?");
        const QString answer = hidden ? QStringLiteral("s3cret-Pa55") : QStringLiteral("enp3s0");
        const QString folder = project(
            QStringLiteral("    fake.%1 = \"%2\"")
                .arg(hidden ? QStringLiteral("ask_hidden") : QStringLiteral("ask"), question));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        // The answer field is checked only once the question shows. QTRY on echoMode lets the
        // switch to Password arrive after the text.
        QTRY_VERIFY_WITH_TIMEOUT(window->outputText().contains(question), kTimeout);
        QVERIFY(test::child<QLineEdit>(window, QStringLiteral("txtAnswer"))->isVisible());
        QTRY_COMPARE(test::child<QLineEdit>(window, QStringLiteral("txtAnswer"))->echoMode(),
                     hidden ? QLineEdit::Password : QLineEdit::Normal);
        test::saveScreenshot(window, hidden ? QStringLiteral("output-window-hidden-answer")
                                            : QStringLiteral("output-window-question"));
        // Typing and Return send the answer. The provider writes what it read to answers.txt,
        // which is checked below.
        QTest::keyClicks(test::child<QLineEdit>(window, QStringLiteral("txtAnswer")), answer);
        QTest::keyClick(test::child<QLineEdit>(window, QStringLiteral("txtAnswer")),
                        Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), kTimeout);
        QVERIFY2(window->windowTitle().startsWith(QStringLiteral("Complete: ")),
                 qPrintable(window->outputText()));
        // The provider recorded exactly what was typed.
        QCOMPARE(test::readFile(folder + QStringLiteral("/answers.txt")), answer.toUtf8() + '\n');
        // A hidden answer never shows; an open one is echoed as a terminal does.
        QCOMPARE(window->outputText().contains(answer), !hidden);
        // Once the command ends, the field is emptied and hidden, so nothing typed stays behind.
        QVERIFY(test::child<QLineEdit>(window, QStringLiteral("txtAnswer"))->text().isEmpty());
        QVERIFY(!test::child<QLineEdit>(window, QStringLiteral("txtAnswer"))->isVisible());
        if (!hidden)
            test::saveScreenshot(window, QStringLiteral("output-window-answered"));
    }

    void progressIsOneLineAndABar()
    {
        // The provider reports 20 steps 0.15 s apart, about 3 s in all. That is long enough for 50
        // ms polling to see several values.
        const QString folder =
            project(QStringLiteral("    fake.progress = 20\n    fake.progress_delay = 0.15"));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        QList<int> seen;
        QTRY_VERIFY_WITH_TIMEOUT(window->progress().has_value(), kTimeout);
        QVERIFY(test::child<QProgressBar>(window, QStringLiteral("piProgress"))->isVisible());
        // Polls every 50 ms until the title ends and records each new percentage once. The fourth
        // distinct value triggers a screenshot while the bar is part way.
        while (!ended(window)) {
            const std::optional<int> now = window->progress();
            if (now && (seen.isEmpty() || seen.last() != *now)) {
                seen.append(*now);
                if (seen.size() == 4)
                    test::saveScreenshot(window, QStringLiteral("output-window-progress"));
            }
            QTest::qWait(50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), kTimeout);
        // At least three distinct values, in non-decreasing order: the bar moved forward and never
        // back.
        QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        // One line that was updated in place, no escape codes, no trail of old percentages.
        const QString text = window->outputText();
        QVERIFY2(text.count(QStringLiteral("Progress:")) <= 1, qPrintable(text));
        QVERIFY(!text.contains(QChar(0x1b)));
        QVERIFY(text.contains(QStringLiteral("Download finished.")));
        // The bar hides again once the command ends.
        QVERIFY(!test::child<QProgressBar>(window, QStringLiteral("piProgress"))->isVisible());
    }

    // vagrant's own download of a box, from a slow server on loopback: one progress line that
    // is updated in place, and a bar that moves.
    void aSlowBoxDownloadIsOneLineAndABar()
    {
        // A box archive is built on the spot from metadata naming the vesk_fake provider and a
        // disk image.
        QTemporaryDir box;
        QVERIFY(test::writeFile(box.filePath(QStringLiteral("metadata.json")),
                                "{\"provider\":\"vesk_fake\"}"));
        // Random bytes barely compress, so the gzipped box stays near 3 MiB. At 600 KiB/s that is
        // about 3072 / 600 ≈ 5 s of download, long enough for several progress updates.
        QByteArray filler(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < filler.size(); ++i)
            filler[i] = char(QRandomGenerator::global()->generate());
        QVERIFY(test::writeFile(box.filePath(QStringLiteral("disk.img")), filler));
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-czf"), box.filePath(QStringLiteral("slow.box")),
                   QStringLiteral("-C"), box.path(), QStringLiteral("metadata.json"),
                   QStringLiteral("disk.img")});
        // A timeout and a non-zero exit from tar both fail the test.
        QVERIFY(tar.waitForFinished(30000) && tar.exitCode() == 0);
        test::LocalHttpServer server;
        QVERIFY(server.listen());
        test::LocalHttpServer::Response download;
        download.body = test::readFile(box.filePath(QStringLiteral("slow.box")));
        download.headers = {{"Content-Type", "application/octet-stream"}};
        download.bytesPerSecond = 600 * 1024;
        server.setResponse(QStringLiteral("/slow.box"), download);
        // Loopback is kept out of any proxy, in both spellings of the variable, so vagrant fetches
        // from the local server directly.
        const test::ScopedEnvironment noProxy("no_proxy", QByteArray("127.0.0.1,localhost"));
        const test::ScopedEnvironment noProxyUpper("NO_PROXY", QByteArray("127.0.0.1,localhost"));

        // No project is involved, so the task and its window are made here rather than through
        // up(). The server URL is single-quoted inside bash -c.
        auto* task = new QProcess;
        task->setProgram(QStringLiteral("/bin/bash"));
        task->setArguments(
            {QStringLiteral("-c"), QStringLiteral("vagrant box add --name slow/box '%1'")
                                       .arg(server.url(QStringLiteral("/slow.box")).toString())});
        auto* window = new OutputWindowController;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Adding slow/box..."));
        bool done = false;
        // The callback sets done, which ends the polling loop below.
        m_helper->runTask(task, window, [&done] { done = true; }, {});
        QList<int> seen;
        const QPointer<OutputWindowController> guard(window);
        // Waits for either the first progress value or the end, so a download too quick to show
        // progress fails on the count of values rather than hanging.
        QTRY_VERIFY_WITH_TIMEOUT(done || window->progress().has_value(), kTimeout);
        while (!done) {
            // Each new value must also be the visible bar's value, so the bar follows
            // window->progress().
            if (window->progress() && (seen.isEmpty() || seen.last() != *window->progress())) {
                seen.append(*window->progress());
                QVERIFY(
                    test::child<QProgressBar>(window, QStringLiteral("piProgress"))->isVisible());
                QCOMPARE(test::child<QProgressBar>(window, QStringLiteral("piProgress"))->value(),
                         seen.last());
                if (seen.size() == 3)
                    test::saveScreenshot(window, QStringLiteral("output-window-download"));
            }
            QTest::qWait(50);
        }
        QVERIFY2(window->windowTitle().startsWith(QStringLiteral("Complete: ")),
                 qPrintable(window->outputText()));
        QVERIFY2(seen.size() >= 3, qPrintable(window->outputText()));
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QTRY_VERIFY(window->outputText().contains(QStringLiteral("Successfully added box")));
        const QString text = window->outputText();
        QVERIFY2(text.count(QStringLiteral("Progress:")) <= 1, qPrintable(text));
        QVERIFY(!text.contains(QChar(0x1b)));
        // WA_DeleteOnClose makes this close delete the window.
        window->close();
    }

    void stopEndsAWaitingCommand()
    {
        // With this setting the provider prints Waiting until interrupted and blocks.
        const QString folder = project(QStringLiteral("    fake.wait = true"));
        OutputWindowController* window = up(folder);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("Waiting until interrupted")), kTimeout);
        // Timing starts at the click. The title wait allows 30 s, so a stop slower than 20 s still
        // fails with its elapsed time in the message.
        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(test::child<QPushButton>(window, QStringLiteral("btnStop")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(window), 30000);
        QVERIFY2(stopping.elapsed() < 20000, qPrintable(QString::number(stopping.elapsed())));
        // A stopped command ends as an error. The provider's own cleanup line is kept, and
        // Stopped. comes last.
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("Error: ")));
        QTRY_VERIFY(window->outputText().trimmed().endsWith(QStringLiteral("Stopped.")));
        QVERIFY(window->outputText().contains(QStringLiteral("Interrupted: cleaning up.")));
    }
};

VESK_TEST(TestInteractiveE2E)
#include "TestInteractiveE2E.moc"
