/*
 * Runs a real vagrant up against a fake provider that blocks until interrupted, then hides its
 * output window with Keep Running and checks that the application menu's running-commands submenu
 * tracks it. Quit is then answered twice through a stubbed AlertPresenter responder. The default
 * answer, Cancel, leaves the command running and the terminator uncalled. Button 0 stops the
 * command and calls the terminator only after the command has ended. The terminator is replaced by
 * a counter so the test process itself never quits.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DocumentController.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"

using namespace vesk;

// A command kept running out of sight is never lost: the application menu lists it and brings
// its window back, and Quit asks once for all of them, then stops them and quits only when
// they have ended. With the real vagrant and the test provider, whose Up waits until stopped.
class TestRunningCommands : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 90000;

    // Builds a project in the test home whose Vagrantfile loads the fake provider with wait set,
    // so Up runs until interrupted, and the synced folder is disabled. The results of mkpath, copy
    // and writeFile are not checked, so a failure here shows up later as a timeout waiting for
    // output.
    static QString waitingProject()
    {
        const QString folder = QDir::homePath() + QStringLiteral("/running/web");
        QDir().mkpath(folder);
        QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                    folder + QStringLiteral("/fake_provider.rb"));
        test::writeFile(folder + QStringLiteral("/Vagrantfile"),
                        "require_relative \"fake_provider\"\n"
                        "Vagrant.configure(\"2\") do |config|\n"
                        "  config.vm.synced_folder \".\", \"/vagrant\", disabled: true\n"
                        "  config.vm.define \"web\"\n"
                        "  config.vm.provider :vesk_fake do |fake|\n"
                        "    fake.wait = true\n"
                        "  end\n"
                        "end\n");
        return folder;
    }

    // The submenu is found by object name, so the lookup does not depend on its position or title
    // in the menu.
    static QMenu* runningMenu(QMenu& application)
    {
        return application.findChild<QMenu*>(QStringLiteral("menuRunningCommands"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test is skipped rather than failed when no vagrant executable is on the path, since
        // it drives the real command.
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        test::useTestVagrantEnvironment();
    }

    void keptRunningIsListedAndQuitStopsItFirst()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        int terminated = 0;
        delegate.setTerminator([&terminated] { ++terminated; });
        QMenu application;
        delegate.populateApplicationMenu(&application);
        QMenu* running = runningMenu(application);
        QVERIFY(running);
        // With nothing running, the submenu's own action starts out disabled; the later checks
        // expect this to flip and then flip back.
        QVERIFY(!running->menuAction()->isEnabled());

        VagrantHelper& helper = VagrantHelper::sharedInstance();
        const QString folder = waitingProject();
        helper.upVeskFileURL(QUrl::fromLocalFile(folder + QStringLiteral("/web.vesk")));
        QVERIFY(!helper.outputWindows().isEmpty());
        // The last output window is the one upVeskFileURL just opened for this project.
        QPointer<OutputWindowController> window = helper.outputWindows().last();
        QTRY_VERIFY_WITH_TIMEOUT(
            window->outputText().contains(QStringLiteral("Waiting until interrupted")), kTimeout);

        // Closed with "Keep Running": out of sight, but listed.
        window->close();
        QMessageBox* question = nullptr;
        // Closing a window whose command is still running raises a child message box named
        // "alert"; the assignment inside QTRY_VERIFY is retried until that box exists and is
        // visible.
        QTRY_VERIFY((question = window->findChild<QMessageBox*>(QStringLiteral("alert"))) &&
                    question->isVisible());
        // The button is picked by its text rather than its position, so a change in button order
        // does not change which one is clicked.
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == QLatin1String("Keep Running"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(window->commandRunning());
        QVERIFY(running->menuAction()->isEnabled());
        QCOMPARE(running->actions().size(), 1);
        QCOMPARE(running->actions().first()->text(), window->windowTitle());
        running->actions().first()->trigger();
        QVERIFY(window->isVisible());

        // Quit asks once, Cancel the default: nothing stops, nothing quits.
        QList<Alert> asked;
        // The responder stands in for real dialogs. It records each alert and answers with the
        // alert's own default button, which the checks below expect to be Cancel at index 1.
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert);
            return AlertResponse{alert.defaultButton};
        });
        delegate.quit();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().messageText, QStringLiteral("A command is still running."));
        QVERIFY2(
            asked.first().informativeText.startsWith(QStringLiteral("• ") + window->windowTitle()),
            qPrintable(asked.first().informativeText));
        QCOMPARE(asked.first().buttons,
                 (QStringList{QStringLiteral("Stop All and Quit"), QStringLiteral("Cancel")}));
        QCOMPARE(asked.first().defaultButton, 1);
        // The recorded alert is rebuilt as a real message box only to save a screenshot of it,
        // then destroyed before the test goes on.
        std::unique_ptr<QMessageBox> box(AlertPresenter::createMessageBox(nullptr, asked.first()));
        test::saveScreenshot(box.get(), QStringLiteral("alert-quit-running"));
        box.reset();
        // The short wait gives a stop or quit that was wrongly started time to show before the
        // test asserts that neither happened.
        QTest::qWait(300);
        QVERIFY(window->commandRunning());
        QCOMPARE(terminated, 0);

        // "Stop All and Quit": the command is stopped, and only once it has ended does Vesk go.
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert);
            // Index 0 is "Stop All and Quit".
            return AlertResponse{0};
        });
        delegate.quit();
        QTRY_COMPARE(asked.size(), 2);
        // Checked right after the answer: the terminator must not run while the command is still
        // ending.
        QCOMPARE(terminated, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->commandRunning(), 30000);
        QTRY_COMPARE(terminated, 1);
        QVERIFY(window->outputText().contains(QStringLiteral("Interrupted: cleaning up.")));
        QVERIFY(!running->menuAction()->isEnabled());
        // Reset to an empty responder so the lambda does not outlive the local list asked, which
        // it captures by reference.
        AlertPresenter::setResponder({});
    }
};

VESK_TEST(TestRunningCommands)
#include "TestRunningCommands.moc"
