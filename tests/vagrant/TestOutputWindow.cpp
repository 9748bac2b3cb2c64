/*
 * Tests the output window controller through its public calls and through child widgets and timers
 * found by object name. Appended text reaches the view later through the event loop, so most
 * checks wait with the QTRY macros, or process events until the append timer is idle, before
 * reading outputText(). The cases cover how text is rewritten on the way in, order across threads,
 * the progress bar, scrolling, and routing keys and stop requests to a running command through the
 * CommandControls callbacks. They also cover the auto-close setting kept in the shared user
 * defaults, and the polling of a watched file. A screenshot helper saves two pictures of a filled
 * window.
 */
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "Settings.h"
#include "TestMain.h"
#include "TaskRunnerSupport.h"

// Each slot builds its own controller, so no window state carries from one test to the next; only
// the user default is shared, and it is reset around each one.
class TestOutputWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Resetting before and after every test, data rows included, lets the "unset reads false" row
    // rely on the setting being absent.
    void init() { settings::autoCloseOutputWindow.reset(); }
    void cleanup() { settings::autoCloseOutputWindow.reset(); }

    void appendsLaterInOrder_data()
    {
        QTest::addColumn<QStringList>("appends");
        // Without it, all appends are made back to back and may be merged into a single flush.
        QTest::addColumn<bool>("separately"); // each append shown before the next is made
        QTest::addColumn<QString>("expected");
        // Plain appends join with nothing between them: "abc" then "def" read back as "abcdef".
        QTest::newRow("no separator") << QStringList{QStringLiteral("abc"), QStringLiteral("def")}
                                      << false << QStringLiteral("abcdef");
        QTest::newRow("no separator, shown one by one")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")} << true
            << QStringLiteral("abcdef");
        // A null QString between two appends must neither add a line break nor split the
        // surrounding text.
        QTest::newRow("empty text changes nothing")
            << QStringList{QStringLiteral("abc"), QString(), QStringLiteral("def")} << true
            << QStringLiteral("abcdef");
        QTest::newRow("line breaks kept")
            << QStringList{QStringLiteral("one\n"), QStringLiteral("\ntwo\n")} << true
            << QStringLiteral("one\n\ntwo\n");
        // The completion marker is appended as it comes, with no line break put in front of it.
        QTest::newRow("completion line without breaks")
            << QStringList{QStringLiteral("==> default: done"),
                           QStringLiteral("===== COMPLETE =====")}
            << true << QStringLiteral("==> default: done===== COMPLETE =====");
        // The text before the tab is three characters wide, so the tab becomes five spaces to
        // reach column 8; the non-breaking space is not turned into a plain space.
        QTest::newRow("non-breaking space kept, tab to the next stop")
            << QStringList{QStringLiteral("a\u00A0b\tc")} << false
            << QStringLiteral("a\u00A0b     c");
        QTest::newRow("CR LF is one line break")
            << QStringList{QStringLiteral("a\r\nb\r\n")} << false << QStringLiteral("a\nb\n");
        // Each part is flushed on its own, so the window must remember a trailing CR until the
        // next append shows whether an LF follows it.
        QTest::newRow("CR LF split between appends")
            << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << true
            << QStringLiteral("a\nb");
        // A CR goes back to the start of the line, and the next text replaces it; the trailing CR
        // with nothing after it leaves "Progress: 20%" as the line.
        QTest::newRow("a progress line is updated in place")
            << QStringList{QStringLiteral("Progress: 10%\rProgress: 20%\r")} << false
            << QStringLiteral("Progress: 20%");
        // Both the colour codes and the title sequence ended by BEL are removed, leaving only the
        // printable text.
        QTest::newRow("escape sequences never show")
            << QStringList{QStringLiteral("\x1b[0;32mok\x1b[0m \x1b]0;title\x07"
                                          "done")}
            << false << QStringLiteral("ok done");
        // U+2028 and U+2029 are each read back as a plain "\n".
        QTest::newRow("line and paragraph separators end lines")
            << QStringList{QStringLiteral("a\u2028b\u2029c")} << false << QStringLiteral("a\nb\nc");
    }
    void appendsLaterInOrder()
    {
        QFETCH(QStringList, appends);
        QFETCH(bool, separately);
        QFETCH(QString, expected);
        OutputWindowController window;
        window.showWindow();
        auto* appendTimer = window.findChild<QTimer*>(QStringLiteral("appendTimer"));
        QVERIFY(appendTimer);
        for (const QString& text : std::as_const(appends)) {
            window.addOutput(text);
            // Even on the main thread the text arrives through the event loop.
            if (!text.isEmpty())
                QVERIFY(!window.outputText().endsWith(text));
            // Waiting for the append timer to go idle makes sure this part is in the view before
            // the next one is added, which the split CR LF row depends on.
            if (separately) {
                QCoreApplication::processEvents();
                QTRY_VERIFY(!appendTimer->isActive());
            }
        }
        // The last comparison retries until the queue is empty, so rows that do not set the flag
        // still see all of their text.
        QTRY_COMPARE(window.outputText(), expected);
    }

    void manyLinesReadBackExactly()
    {
        OutputWindowController window;
        window.showWindow();
        QString expected;
        // Line i has i % 7 x's and the number i, and ends with "\n" unless i % 11 == 0; i = 22,
        // for example, gives "x22" with no break, so the next line runs on after it.
        for (int i = 0; i < 500; ++i) {
            // Lines of every length, the empty one included, and a few appends that end mid-line.
            const QString line = QString(i % 7, u'x') + QString::number(i) +
                                 (i % 11 == 0 ? QStringLiteral("") : QStringLiteral("\n"));
            expected += line;
            window.addOutput(line);
            // A check every fifty appends compares text that is still partly queued, so any batch
            // that drops or repeats text shows up along the way.
            if (i % 50 == 0)
                QTRY_COMPARE(window.outputText(), expected);
        }
        QTRY_COMPARE(window.outputText(), expected);
    }

    // The window is never shown here: appends from a worker thread still have to reach the text,
    // and in order.
    void appendsFromAnotherThreadKeepTheirOrder()
    {
        OutputWindowController window;
        QString expected;
        for (int i = 0; i < 2000; ++i)
            expected += QString::number(i) + u',';
        // The lambda captures the window by reference; this is sound only because the thread is
        // joined by the wait below, before the window goes out of scope.
        std::unique_ptr<QThread> thread(QThread::create([&window] {
            for (int i = 0; i < 2000; ++i)
                window.addOutput(QString::number(i) + u',');
        }));
        thread->start();
        // If the wait times out, the test fails here and the thread is still running when the
        // unique_ptr destroys it.
        QVERIFY(thread->wait(kProcessTimeout));
        // The expected text is "0,1,2,...,1999,", so any reordering or lost call between the
        // thread and the GUI thread shows up as a mismatch.
        QTRY_COMPARE(window.outputText(), expected);
    }

    // The output comes to 100000 * 55 characters plus 488890 digits, 5988890 characters in all,
    // which is far more than a single flush.
    void largeOutputIsNeverTruncated()
    {
        OutputWindowController window;
        window.showWindow();
        QString expected;
        constexpr int lines = 100000;
        for (int i = 0; i < lines; ++i) {
            const QString line =
                QStringLiteral("    default: Line %1 of the provisioning script's output\n").arg(i);
            expected += line;
            window.addOutput(line);
        }
        // The length is polled until it matches, so the retries compare numbers rather than
        // strings of millions of characters; the full text is then compared only once.
        QTRY_COMPARE(window.outputText().size(), expected.size());
        QCOMPARE(window.outputText(), expected);
    }

    // Vagrant erases its progress line and writes the next percentage in two writes; the bar
    // holds its place through the gap and goes once another line takes over.
    void progressBarHoldsThroughAnErasedLine()
    {
        OutputWindowController window;
        window.showWindow();
        auto* appendTimer = window.findChild<QTimer*>(QStringLiteral("appendTimer"));
        auto* bar = test::child<QProgressBar>(&window, QStringLiteral("piProgress"));
        // Each pair holds an append and the progress value expected once it has been shown;
        // std::nullopt means the bar is hidden.
        const std::pair<QString, std::optional<int>> steps[] = {
            {QStringLiteral("==> default: Downloading\n"), std::nullopt},
            {QStringLiteral("\r\x1b[KProgress: 10% (Rate: 1M/s)"), 10},
            {QStringLiteral("\r\x1b[K"), 10},
            {QStringLiteral("Progress: 20% (Rate: 1M/s)"), 20},
            {QStringLiteral("\r\x1b[K"), 20},
            {QStringLiteral("Download finished.\n"), std::nullopt},
            {QStringLiteral("Progress: 30%"), 30},
            {QStringLiteral("\n"), std::nullopt},
            {QStringLiteral("Progress: 40%"), 40},
            {QStringLiteral("\rsomething else"), std::nullopt},
        };
        // The steps run in order: the erase-only writes keep 10 and then 20, while a finished line
        // ("\n"), another line of text or a CR followed by other text hides the bar again.
        for (const auto& [text, expected] : steps) {
            window.addOutput(text);
            // Every step is flushed before it is checked, because the rule depends on which text
            // has been shown so far.
            QCoreApplication::processEvents();
            QTRY_VERIFY(!appendTimer->isActive());
            QCOMPARE(window.progress(), expected);
            QCOMPARE(bar->isVisible(), expected.has_value());
        }
    }

    void scrollsToTheEnd()
    {
        OutputWindowController window;
        window.showWindow();
        // 400 lines are enough to make the view scroll, which the maximum > 0 check below
        // requires.
        for (int i = 0; i < 400; ++i)
            window.addOutput(QStringLiteral("==> default: line %1\n").arg(i));
        QScrollBar* bar =
            test::child<QPlainTextEdit>(&window, QStringLiteral("textView"))->verticalScrollBar();
        // Both conditions are needed: a maximum above zero only shows that the view can scroll,
        // while the last line shows that everything has been flushed.
        QTRY_VERIFY(bar->maximum() > 0 && window.outputText().endsWith(QStringLiteral("399\n")));
        // After the appends the bar sits at its maximum, so the view has followed the output to
        // the end.
        QCOMPARE(bar->value(), bar->maximum());
        // The user scrolls up to read: more output does not pull the view away.
        bar->setValue(10);
        for (int i = 0; i < 100; ++i)
            window.addOutput(QStringLiteral("==> default: more %1\n").arg(i));
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("more 99\n")));
        // Value 10 is kept exactly, not only "short of the end", so new text does not move a view
        // the user has scrolled.
        QCOMPARE(bar->value(), 10);
        // Back at the end, the view follows again.
        bar->setValue(bar->maximum());
        window.addOutput(QStringLiteral("===== COMPLETE ====="));
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("COMPLETE =====")));
        // After the user returns to the maximum, a single further append is enough for the view to
        // follow again.
        QCOMPARE(bar->value(), bar->maximum());
    }

    // As in a terminal, typing goes to the command even when the output was clicked (to
    // select some of it); copying, selecting and scrolling keys stay with the output, and a
    // click on Stop leaves the keyboard where it was.
    void typingInTheOutputGoesToTheCommand()
    {
        OutputWindowController window;
        window.showWindow();
        QByteArray written;
        bool ended = false;
        CommandControls controls;
        // The callbacks only record what happens: written gathers every byte sent to the command,
        // and ended records the end of its input.
        controls.write = [&written](const QByteArray& bytes) { written += bytes; };
        controls.endInput = [&ended] { ended = true; };
        // The command reports that it echoes its input; the rest of this test depends on that
        // report.
        controls.echoing = [] { return true; };
        window.commandStarted(controls);
        auto* view = test::child<QPlainTextEdit>(&window, QStringLiteral("textView"));
        auto* answer = test::child<QLineEdit>(&window, QStringLiteral("txtAnswer"));
        // The answer field appears only once a command has started, and the wait covers the show
        // being delivered through events.
        QTRY_VERIFY(answer->isVisible());

        view->setFocus(Qt::MouseFocusReason);
        // Select-all, copy and PageUp stay with the view, so the answer field is still empty after
        // them.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_PageUp);
        QCOMPARE(answer->text(), QString());
        // Printable keys typed into the focused view are moved to the answer field.
        QTest::keyClicks(view, QStringLiteral("yes"));
        QCOMPARE(answer->text(), QStringLiteral("yes"));
        QTest::keyClick(answer, Qt::Key_Return);
        // Return sends the answer with a "\n" added, here 4 bytes, "yes\n".
        QCOMPARE(written, QByteArray("yes\n"));

        view->setFocus(Qt::MouseFocusReason);
        // Ctrl+D in the view ends the command's input, as it would in a terminal, rather than
        // being sent as text.
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(ended);
        // With TabFocus a mouse click on Stop does not take the keyboard, so typing keeps going to
        // the command.
        QCOMPARE(test::child<QPushButton>(&window, QStringLiteral("btnStop"))->focusPolicy(),
                 Qt::TabFocus);
        window.commandEnded();
    }

    // The command's terminal is as wide as the window, and follows it when it is resized.
    void terminalFollowsTheWindowsSize()
    {
        OutputWindowController window;
        window.resize(600, 400);
        window.showWindow();
        QList<QSize> sizes;
        CommandControls controls;
        // Every report is kept, so the test can compare the first size with the latest one after
        // the window grows.
        controls.resize = [&sizes](int columns, int rows) { sizes.append(QSize(columns, rows)); };
        window.commandStarted(controls);
        // A size is reported soon after the command starts; the first one is taken as the baseline
        // for the 600x400 window.
        QTRY_VERIFY(!sizes.isEmpty());
        const QSize first = sizes.last();
        window.resize(1000, 700);
        // Growing to 1000x700 must produce a report with both more columns and more rows than the
        // baseline.
        QTRY_VERIFY(sizes.last().width() > first.width() && sizes.last().height() > first.height());
        window.commandEnded();
    }

    // Stop is Ctrl+C first; a second press, or 15 s later, the request to end; 5 s after that
    // the end. Closing the window asks, and "Stop" there is the first press.
    void stopGetsHarderStepByStep()
    {
        OutputWindowController window;
        window.showWindow();
        QStringList sent;
        CommandControls controls;
        controls.interrupt = [&sent] { sent.append(QStringLiteral("INT")); };
        controls.terminate = [&sent] { sent.append(QStringLiteral("TERM")); };
        controls.kill = [&sent] { sent.append(QStringLiteral("KILL")); };
        window.commandStarted(controls);
        auto* stop = test::child<QPushButton>(&window, QStringLiteral("btnStop"));
        QTRY_VERIFY(stop->isVisible());
        // The first press sends the interrupt and relabels the button "Stop Now".
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(sent, QStringList{QStringLiteral("INT")});
        QCOMPARE(stop->text(), QStringLiteral("Stop Now"));
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(sent, (QStringList{QStringLiteral("INT"), QStringLiteral("TERM")}));
        // After the second press the button is disabled, so no further click can send another
        // request.
        QVERIFY(!stop->isEnabled());
        // The end is due 5 s after the terminate request; waiting up to 8 s leaves room for timer
        // slack.
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 8000);
        QCOMPARE(sent.last(), QStringLiteral("KILL"));
        window.commandEnded();

        // Closed while running: the question's "Stop" stops it and hides the window.
        sent.clear();
        // The same controls start a second command on the same window, this time shown with show()
        // rather than showWindow().
        window.commandStarted(controls);
        window.show();
        QTRY_VERIFY(stop->isVisible());
        // While a command runs, closing the window does not close it; a question appears, found by
        // its object name "alert".
        window.close();
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = window.findChild<QMessageBox*>(QStringLiteral("alert"))) &&
                    question->isVisible());
        // The question names the window's own title in curly quotes.
        QCOMPARE(question->text(), QStringLiteral("Stop “%1”?").arg(window.windowTitle()));
        QPushButton* stopButton = nullptr;
        // The button is found by its label, since the question's buttons are reached only through
        // buttons().
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == QStringLiteral("Stop"))
                stopButton = qobject_cast<QPushButton*>(button);
        }
        QVERIFY(stopButton);
        QTest::mouseClick(stopButton, Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
        // Only the interrupt is sent: stopping from the question counts as the first press, and
        // the window is hidden at once.
        QCOMPARE(sent, QStringList{QStringLiteral("INT")});
        window.commandEnded();
    }

    // Closed from the keyboard: Ctrl+W asks about a running command (Escape then leaves it
    // alone, as a prompt may want it); once it has ended, Escape closes the window too.
    void closesFromTheKeyboard()
    {
        OutputWindowController window;
        window.showWindow();
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        // Empty controls are enough here, since the test only needs a command to be marked as
        // running.
        window.commandStarted(CommandControls{});
        auto* view = test::child<QPlainTextEdit>(&window, QStringLiteral("textView"));
        view->setFocus(Qt::MouseFocusReason);
        // While a command runs, Escape is left alone; after 100 ms the window is still shown and
        // no question has been raised.
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::qWait(100);
        QVERIFY(window.isVisible());
        QVERIFY(!window.findChild<QMessageBox*>(QStringLiteral("alert")));
        QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = window.findChild<QMessageBox*>(QStringLiteral("alert"))) &&
                    question->isVisible());
        // Rejecting the question keeps the command running, but the window is still hidden, as the
        // wait below shows.
        question->reject(); // Keep Running
        QTRY_VERIFY(!window.isVisible());
        window.commandEnded();

        // After the command has ended, either key closes the window at once, with no question; the
        // window is activated first so the shortcut reaches it.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W)}) {
            window.showWindow();
            window.activateWindow();
            QTRY_VERIFY(window.isActiveWindow());
            view->setFocus(Qt::MouseFocusReason);
            QTest::keySequence(view, keys);
            // The key sequence is given as the failure message, so a failure shows which of the
            // two keys did not close the window.
            QTRY_VERIFY2(!window.isVisible(), qPrintable(keys.toString()));
        }
    }

    void showWindowClearsTheText()
    {
        OutputWindowController window;
        // Output added before the window is shown is still taken and read back.
        window.addOutput(QStringLiteral("earlier output"));
        QTRY_COMPARE(window.outputText(), QStringLiteral("earlier output"));
        window.showWindow();
        // showWindow() empties the view straight away, without going through the event loop, and
        // shows the controller as a top-level window.
        QCOMPARE(window.outputText(), QString());
        QVERIFY(window.isVisible());
        QVERIFY(window.isWindow());
    }

    void checkBoxFollowsTheUserDefault_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("unset reads false") << false;
        QTest::newRow("set") << true;
    }
    void checkBoxFollowsTheUserDefault()
    {
        QFETCH(bool, stored);
        UserDefaults& defaults = UserDefaults::standard();
        // Only the "set" row writes the default, so the "unset" row reads the value left by
        // init().
        if (stored)
            defaults.setValue(settings::autoCloseOutputWindow.key(), true);
        OutputWindowController window;
        // A second window that shares the same user defaults checks that a change made in one is
        // shown in the other.
        OutputWindowController other;
        auto* box = window.findChild<QCheckBox*>(QStringLiteral("chkCloseWhenComplete"));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), stored);

        // The check box writes the default ...
        box->click();
        QCOMPARE(defaults.boolForKey(settings::autoCloseOutputWindow.key()), !stored);
        QCOMPARE(
            test::child<QCheckBox>(&other, QStringLiteral("chkCloseWhenComplete"))->isChecked(),
            !stored);
        // ... and shows it when someone else changes it.
        defaults.setValue(settings::autoCloseOutputWindow.key(), stored);
        QCOMPARE(box->isChecked(), stored);
        QCOMPARE(
            test::child<QCheckBox>(&other, QStringLiteral("chkCloseWhenComplete"))->isChecked(),
            stored);
        // The write went to disk at once.
        UserDefaults reread(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Vesk/Vesk.conf"));
        QCOMPARE(reread.boolForKey(settings::autoCloseOutputWindow.key()), stored);
    }

    void pollShowsTheWatchedFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("share.log"));
        QVERIFY(test::writeFile(path, "first version\n"));
        // The starting date is set 60 s in the past, so the dates set below, 5 to 30 s later,
        // never fall after the present.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(setModified(path, start));

        OutputWindowController window;
        window.setFilePathToWatch(path);
        // The file's date is read as soon as the path is set.
        QVERIFY(window.watchedFileModificationDate() == start);
        // This text is dropped by showWindow(), and the first poll then fills the view with the
        // file.
        window.addOutput(QStringLiteral("output before showing"));
        window.showWindow();
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // 1000 ms is checked first and only then shortened, so the poll interval the user sees is
        // still covered.
        timer->setInterval(20); // the rules, not the pace, are under test
        QTRY_COMPARE(window.outputText(), QStringLiteral("first version\n"));

        // A newer modification date replaces the whole text.
        QVERIFY(test::writeFile(path, "second version\n"));
        // A date 10 s later than the last one shown makes the next poll reload the whole file, not
        // only the added text.
        QVERIFY(setModified(path, start.addSecs(10)));
        QTRY_COMPARE(window.outputText(), QStringLiteral("second version\n"));

        // An unchanged or older date is not shown again.
        QVERIFY(test::writeFile(path, "same date\n"));
        QVERIFY(setModified(path, start.addSecs(10)));
        // Three polls pass with an equal date, and then with an older one, and the text stays the
        // same: only a strictly newer date reloads.
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("second version\n"));
        QVERIFY(test::writeFile(path, "older\n"));
        QVERIFY(setModified(path, start.addSecs(5)));
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("second version\n"));

        // Text that is not UTF-8 leaves the previous text in place.
        QVERIFY(test::writeFile(path, "caf\xE9\n"));
        QVERIFY(setModified(path, start.addSecs(20)));
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("second version\n"));

        // A restart clears the text and shows the file only once it has changed again.
        window.startWatchingFile();
        timer->setInterval(20);
        QCOMPARE(window.outputText(), QString());
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QString());
        QVERIFY(test::writeFile(path, "third version\n"));
        QVERIFY(setModified(path, start.addSecs(30)));
        // Only the date 30 s after the start, newer than the baseline, brings the file back.
        QTRY_COMPARE(window.outputText(), QStringLiteral("third version\n"));

        // A file that vanishes leaves its text.
        QVERIFY(QFile::remove(path));
        // With the file gone there is no date, and the polls that follow keep the last text.
        QVERIFY(!window.watchedFileModificationDate());
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("third version\n"));
    }

    void pollWithoutFileDoesNothing()
    {
        OutputWindowController window;
        // With no path set, the path is empty and there is no date.
        QCOMPARE(window.filePathToWatch(), std::nullopt);
        QVERIFY(!window.watchedFileModificationDate());
        window.showWindow();
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        // The poll still runs after showWindow() without a path, so the test lets it tick a few
        // times and checks that it never touches the text.
        timer->setInterval(20);
        window.addOutput(QStringLiteral("kept"));
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("kept"));
    }

    void closingStopsThePoll()
    {
        OutputWindowController window;
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        // The poll timer exists from construction, but it starts only when the window is shown.
        QVERIFY(!timer->isActive());
        window.showWindow();
        QVERIFY(timer->isActive());
        // close() returns true because no command is running, so no question is asked.
        QVERIFY(window.close());
        QVERIFY(!timer->isActive());
        // A closed window still takes the output of its command.
        window.addOutput(QStringLiteral("late output"));
        QTRY_COMPARE(window.outputText(), QStringLiteral("late output"));
        // Following another file does not start a timer for a closed window.
        window.setFilePathToWatch(QStringLiteral("/nonexistent/file.log"));
        QVERIFY(!timer->isActive());
    }

    void screenshot()
    {
        OutputWindowController window;
        // The title and text fill the window with typical output; the title is changed once the
        // completion marker has been appended.
        window.setWindowTitle(QStringLiteral("web.vesk - Upping..."));
        window.showWindow();
        const QStringList lines = {
            QStringLiteral("Bringing machine 'default' up with 'virtualbox' provider...\n"),
            QStringLiteral("==> default: Importing base box 'debian/bookworm64'...\n"),
            QStringLiteral("==> default: Matching MAC address for NAT networking...\n"),
            QStringLiteral("==> default: Checking if box 'debian/bookworm64' version "
                           "'12.20240503.1' is up to date...\n"),
            QStringLiteral("==> default: Setting the name of the VM: web_default_1733812934\n"),
            QStringLiteral("==> default: Clearing any previously set network interfaces...\n"),
            QStringLiteral("==> default: Preparing network interfaces based on configuration...\n"),
            QStringLiteral("    default: Adapter 1: nat\n"),
            QStringLiteral("==> default: Forwarding ports...\n"),
            QStringLiteral("    default: 80 (guest) => 8080 (host) (adapter 1)\n"),
            QStringLiteral("    default: 22 (guest) => 2222 (host) (adapter 1)\n"),
            QStringLiteral("==> default: Booting VM...\n"),
            QStringLiteral("==> default: Waiting for machine to boot. This may take a few "
                           "minutes...\n"),
            QStringLiteral("    default: SSH address: 127.0.0.1:2222\n"),
            QStringLiteral("    default: SSH username: vagrant\n"),
            QStringLiteral("    default: SSH auth method: private key\n"),
            QStringLiteral("==> default: Machine booted and ready!\n"),
            QStringLiteral("==> default: Mounting shared folders...\n"),
            QStringLiteral("    default: /vagrant => /home/ada/Projects/web\n"),
            QStringLiteral("==> default: Running provisioner: shell...\n"),
            QStringLiteral("    default: Running: /tmp/vagrant-shell20241210-4127-1x2k3.sh\n"),
            QStringLiteral("    default: Reading package lists...\n"),
            QStringLiteral("    default: Setting up nginx (1.22.1-9) ...\n"),
        };
        for (const QString& line : lines)
            window.addOutput(line);
        window.addOutput(QStringLiteral("===== COMPLETE ====="));
        window.setWindowTitle(QStringLiteral("Complete: web.vesk - Upping..."));
        // The picture is saved only after the completion marker is shown, so it holds the full
        // output.
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("===== COMPLETE =====")));
        const QString path = test::saveScreenshot(&window, QStringLiteral("output-window"));
        QVERIFY(QFile::exists(path));
    }

    // Vagrant's colours read on a dark palette too: the tones follow the window's background.
    void coloursOnADarkPalette()
    {
        // The palette has a dark base behind light text, so the colours have to be adjusted to
        // stay readable.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        OutputWindowController window;
        window.setPalette(dark);
        window.setWindowTitle(QStringLiteral("Error: web.vesk - Upping..."));
        window.showWindow();
        window.addOutput(QStringLiteral(
            "Bringing machine 'default' up with 'virtualbox' provider...\n"
            "\x1b[1m==> default: Box 'debian/bookworm64' could not be found. Attempting to find "
            "and install...\x1b[0m\n"
            "    default: Downloading: https://vagrantcloud.com/debian/boxes/bookworm64\n"
            "\r\x1b[K    default: Progress: 100% (Rate: 11.2M/s, Estimated time remaining: "
            "--:--:--)\n"
            "\x1b[0;32m==> default: Successfully added box 'debian/bookworm64'!\x1b[0m\n"
            "\x1b[0;33m==> default: A newer version of the box is available.\x1b[0m\n"
            "\x1b[0;31mThe forwarded port to 8080 is already in use on the host "
            "machine.\x1b[0m\n"));
        QTRY_VERIFY(window.outputText().contains(QStringLiteral("host machine.")));
        // The red line is drawn in a light red, readable on the dark background.
        bool found = false;
        // Each text block of the view is walked fragment by fragment, because one colour run is
        // one fragment.
        for (QTextBlock block = test::child<QPlainTextEdit>(&window, QStringLiteral("textView"))
                                    ->document()
                                    ->begin();
             block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.text().contains(QStringLiteral("forwarded port")))
                    continue;
                found = true;
                // QColor lightness runs from 0 to 255, so anything above 128 is lighter than
                // mid-grey against the 0x1e background.
                QVERIFY(fragment.charFormat().foreground().color().lightness() > 128);
            }
        }
        // found rules out a pass in which the red line was never drawn, where the loop would check
        // nothing.
        QVERIFY(found);
        test::saveScreenshot(&window, QStringLiteral("output-window-dark"));
    }

private:
    // The file is opened read-write because setFileTime works on an open file; a failed open
    // returns false without setting the date.
    static bool setModified(const QString& path, const QDateTime& date)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(date, QFileDevice::FileModificationTime);
    }

    // Lets the poll run a few times.
    static void waitForTicks(QTimer* timer)
    {
        QSignalSpy ticks(timer, &QTimer::timeout);
        // Three timeouts are needed, not one, so the test sees the steady effect of polling rather
        // than a single tick.
        QTRY_VERIFY(ticks.count() >= 3);
    }
};

// The moc output is included because the Q_OBJECT class is declared in this .cpp file rather than
// in a header.
VESK_TEST(TestOutputWindow)
#include "TestOutputWindow.moc"
