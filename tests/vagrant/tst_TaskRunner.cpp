/*
 * Tests for the runner that starts a QProcess and reports its decoded output and a single
 * completion, and for the output window that shows such text. The runner tests start /bin/sh
 * scripts through shellRunner, whose handlers write into a Recording that lives on the test's
 * stack and is captured by reference; they check UTF-8 decoding across reads, both output streams,
 * exit states, PATH, the child's own terminal or plain pipes, input, echo and interrupts. The
 * window tests drive OutputWindowController through addOutput, whose text reaches the view only
 * through the event loop, and check how the text is normalised, scrolling, the auto-close default
 * kept in UserDefaults, and the timer that polls a watched file. Runners are parented to the test
 * object and deleted after each test; the auto-close default is cleared before and after each
 * window test.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "KRNTaskHelper.h"
#include "OutputWindowController.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"

using namespace vesk;

namespace {

// Milliseconds that each QTRY wait allows a child process before the test fails.
constexpr int kProcessTimeout = 20000;

// What one runner handed to its callbacks.
struct Recording
{
    // Every chunk in the order the output handler received it.
    QStringList chunks;
    // Counts completion calls, so a second call shows up as 2 instead of going unseen.
    int completions = 0;
    // Text length when completion ran; -1 means it never ran, and a value below the final length
    // means output arrived after completion.
    qsizetype charactersAtCompletion = -1;
    // Set once any chunk is a null QString, which the tests require never to happen even where an
    // empty chunk would be allowed.
    bool nullChunk = false;

    QString text() const { return chunks.join(QString()); }
};

// A runner for `/bin/sh -c script` whose handlers record into `recording`.
KRNTaskHelper* shellRunner(const QString& script, Recording& recording, QObject* parent)
{
    // Parented to the test object so that cleanup() finds and deletes it after the test.
    auto* helper = new KRNTaskHelper(parent);
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), script});
    helper->setTask(process);
    // The handlers keep a reference to recording, so the Recording has to outlive every callback
    // the runner can still make.
    helper->setOutputHandler([&recording](const QString& chunk) {
        recording.nullChunk = recording.nullChunk || chunk.isNull();
        recording.chunks.append(chunk);
    });
    helper->setCompletionHandler([&recording] {
        ++recording.completions;
        // Taken at completion time so that later comparisons with the final text can show whether
        // anything came in after it.
        recording.charactersAtCompletion = recording.text().size();
    });
    return helper;
}

// The number of U+FFFD that stand for one bad sequence is the decoder's business; what matters
// is that the bad bytes are marked and nothing around them is lost.
QString collapseReplacements(QString text)
{
    static const QRegularExpression runs(QStringLiteral("\uFFFD+"));
    return text.replace(runs, QStringLiteral("\uFFFD"));
}

} // namespace

class TestKRNTaskHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decoderJoinsSplitCharacters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII") << QByteArray("==> default: Booting VM...\n")
                               << QStringLiteral("==> default: Booting VM...\n");
        QTest::newRow("two-byte character")
            << QByteArray("caf\xC3\xA9!") << QStringLiteral("café!");
        QTest::newRow("three-byte character")
            << QByteArray("\xE2\x82\xAC 5") << QStringLiteral("\u20AC 5");
        QTest::newRow("four-byte character")
            << QByteArray("ok \xF0\x9F\x98\x80.") << QStringLiteral("ok \U0001F600.");
        QTest::newRow("byte order mark is text")
            << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx");
        QTest::newRow("invalid byte") << QByteArray("a\xFF"
                                                    "b")
                                      << QStringLiteral("a\uFFFDb");
        QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                              "b")
                                                << QStringLiteral("a\uFFFDb");
        // An unfinished sequence cut short by a new lead byte gives one replacement, and the
        // character that follows is still decoded in full.
        QTest::newRow("unfinished then new character")
            << QByteArray("\xC3\xC3\xA9") << QStringLiteral("\uFFFD\u00E9");
        QTest::newRow("unfinished then ASCII") << QByteArray("\xE2\x82"
                                                             "A")
                                               << QStringLiteral("\uFFFDA");
        // Bytes still pending when the stream ends are turned into a replacement by finish(), not
        // dropped.
        QTest::newRow("cut off at the end")
            << QByteArray("end \xF0\x9F\x98") << QStringLiteral("end \uFFFD");
    }
    void decoderJoinsSplitCharacters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        // Every way of cutting the bytes into three reads gives the same text.
        for (qsizetype first = 0; first <= bytes.size(); ++first) {
            for (qsizetype second = first; second <= bytes.size(); ++second) {
                Utf8StreamDecoder decoder;
                QString text = decoder.decode(bytes.first(first));
                text += decoder.decode(bytes.sliced(first, second - first));
                text += decoder.decode(bytes.sliced(second));
                // finish() flushes any partial sequence, so after it no bytes may remain pending
                // whatever the cuts were.
                text += decoder.finish();
                QVERIFY(!decoder.hasPendingBytes());
                QVERIFY2(collapseReplacements(text) == expected,
                         qPrintable(QStringLiteral("cut at %1 and %2").arg(first).arg(second)));
            }
        }
    }

    void bothStreamsArrive_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("pieces");
        // Only presence is checked, not order, because the two streams are separate pipes and
        // either may be read first.
        QTest::newRow("standard output and error")
            << "printf 'out-text'; printf 'err-text' >&2"
            << QStringList{QStringLiteral("out-text"), QStringLiteral("err-text")};
        QTest::newRow("standard error only")
            << "printf 'Vagrant could not find a Vagrantfile\\n' >&2"
            << QStringList{QStringLiteral("Vagrant could not find a Vagrantfile\n")};
        // No output must give empty text and no null chunk, with completion still called once.
        QTest::newRow("no output") << "exit 0" << QStringList();
    }
    void bothStreamsArrive()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, pieces);
        Recording recording;
        KRNTaskHelper* helper = shellRunner(script, recording, this);
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        const QString text = recording.text();
        qsizetype expectedSize = 0;
        for (const QString& piece : pieces) {
            QVERIFY2(text.contains(piece), qPrintable(text));
            expectedSize += piece.size();
        }
        // Equal length on top of contains() shows that nothing was repeated or added around the
        // expected pieces.
        QCOMPARE(text.size(), expectedSize);
        QVERIFY(!recording.nullChunk);
        QVERIFY(helper->succeeded());
    }

    // The pause of 0.3 s makes the first byte of the euro sign arrive in a read of its own, so the
    // decoder has to keep it until the rest comes.
    void characterSplitBetweenWritesArrivesWhole()
    {
        Recording recording;
        // The euro sign's first byte, a pause long enough to be read on its own, then the rest.
        KRNTaskHelper* helper =
            shellRunner(QStringLiteral("printf '\\342'; sleep 0.3; printf '\\202\\254 total'"),
                        recording, this);
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QCOMPARE(recording.text(), QStringLiteral("\u20AC total"));
        // No chunk may hold a replacement, which would mean the split byte was decoded too early,
        // before the rest of its character arrived.
        for (const QString& chunk : std::as_const(recording.chunks))
            QVERIFY(!chunk.contains(QChar::ReplacementCharacter));
    }

    void invalidBytesBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid byte") << "printf 'a\\377b'" << QStringLiteral("a\uFFFDb");
        // The output stops in the middle of a character; the leftover bytes must still become a
        // replacement before completion.
        QTest::newRow("cut off by the end of output")
            << "printf 'x\\342\\202'" << QStringLiteral("x\uFFFD");
        // Standard error goes through the same decoding as standard output.
        QTest::newRow("on standard error") << "printf '\\300!' >&2" << QStringLiteral("\uFFFD!");
    }
    void invalidBytesBecomeReplacementCharacters()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Recording recording;
        shellRunner(script, recording, this)->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QVERIFY(!recording.nullChunk);
        QCOMPARE(collapseReplacements(recording.text()), expected);
        // Everything, the replacement included, arrived before the completion.
        QCOMPARE(recording.charactersAtCompletion, recording.text().size());
    }

    void allOutputArrivesBeforeCompletion_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("standard output") << QString();
        QTest::newRow("standard error") << ">&2";
    }
    void allOutputArrivesBeforeCompletion()
    {
        QFETCH(QString, redirect);
        // 3 MiB of 'v', far beyond what a pipe buffers, so the runner must keep reading after the
        // child has exited.
        constexpr int size = 3 * 1024 * 1024;
        Recording recording;
        // Far more than a pipe holds, and the shell exits the moment the last byte is written.
        KRNTaskHelper* helper = shellRunner(
            QStringLiteral("head -c %1 /dev/zero | tr '\\000' 'v' %2").arg(size).arg(redirect),
            recording, this);
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        // The completion had already seen every character, not only the final text.
        QCOMPARE(recording.charactersAtCompletion, qsizetype(size));
        QCOMPARE(recording.text().size(), qsizetype(size));
        QCOMPARE(recording.text().count(u'v'), qsizetype(size));
    }

    void completionRunsOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("success") << "echo done" << 0 << false;
        QTest::newRow("failure") << "echo failed >&2; exit 3" << 3 << false;
        // The exit code in this row is never checked: the shell kills itself, so only CrashExit is
        // compared.
        QTest::newRow("killed") << "kill -KILL $$" << 0 << true;
    }
    void completionRunsOnce()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        Recording recording;
        KRNTaskHelper* helper = shellRunner(script, recording, this);
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QVERIFY(helper->isComplete());
        // Let every event that is still on its way arrive.
        QTest::qWait(300);
        QCOMPARE(recording.completions, 1);
        QCOMPARE(helper->task()->exitStatus(),
                 crashed ? QProcess::CrashExit : QProcess::NormalExit);
        if (!crashed)
            QCOMPARE(helper->task()->exitCode(), exitCode);
        // Success means a normal exit with code 0 and nothing else.
        QCOMPARE(helper->succeeded(), !crashed && exitCode == 0);
    }

    void childPathEndsWithUsrLocalBin_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("path");
        QTest::addColumn<std::optional<QString>>("callerPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary PATH")
            << std::optional<QByteArray>("/usr/bin:/bin") << std::optional<QString>()
            << QStringLiteral("/usr/bin:/bin:/usr/local/bin");
        QTest::newRow("no PATH") << std::optional<QByteArray>() << std::optional<QString>()
                                 << QStringLiteral(":/usr/local/bin");
        QTest::newRow("environment prepared by the caller")
            << std::optional<QByteArray>("/usr/bin:/bin")
            << std::optional<QString>(QStringLiteral("/opt/tools/bin"))
            << QStringLiteral("/opt/tools/bin:/usr/local/bin");
    }
    void childPathEndsWithUsrLocalBin()
    {
        QFETCH(std::optional<QByteArray>, path);
        QFETCH(std::optional<QString>, callerPath);
        QFETCH(QString, expected);
        // Sets PATH as the row asks for as long as this scope lasts; the "no PATH" row gives no
        // value.
        const test::ScopedEnvironment environment("PATH", path);
        Recording recording;
        KRNTaskHelper* helper =
            shellRunner(QStringLiteral("printf '%s|%s' \"$PATH\" \"$HOME\""), recording, this);
        if (callerPath) {
            QProcessEnvironment prepared;
            prepared.insert(QStringLiteral("PATH"), *callerPath);
            prepared.insert(QStringLiteral("HOME"), QStringLiteral("/home/prepared"));
            helper->task()->setProcessEnvironment(prepared);
        }
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        // Other variables pass unchanged.
        const QString home = callerPath ? QStringLiteral("/home/prepared") : QDir::homePath();
        QCOMPARE(recording.text(), expected + u'|' + home);
    }

    // Vesk started from a terminal (here a real one, made by `script`): a prompt that a command
    // writes to its controlling terminal, as sudo does, reaches Vesk's window and never that
    // terminal, where nobody looks.
    void promptsNeverReachTheTerminalVeskWasStartedFrom_data()
    {
        QTest::addColumn<bool>("pipes");
        // The only row runs the probe in terminal mode, where the runner gives the child a
        // terminal of its own.
        QTest::newRow("a terminal of its own") << false;
    }
    void promptsNeverReachTheTerminalVeskWasStartedFrom()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is not installed");
        QFETCH(bool, pipes);
        QTemporaryDir folder;
        const QString typescript = folder.filePath(QStringLiteral("typescript"));
        QProcess script;
        // script runs the probe on a new pseudo terminal and records everything written to it in
        // typescript; -q keeps script's own messages out and -e makes it return the probe's exit
        // status.
        script.start(
            QStringLiteral("script"),
            {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
             QStringLiteral(TERMINAL_PROBE) + (pipes ? QStringLiteral(" --pipes") : QString()),
             typescript});
        QVERIFY(script.waitForFinished(30000));
        const QByteArray terminal = test::readFile(typescript);
        // The probe's report goes to its standard output, which is that recorded terminal, so the
        // typescript holds the verdict.
        QVERIFY2(terminal.contains("probe: the prompt reached Vesk's output"),
                 terminal.constData());
        // The prompt the child wrote to /dev/tty must not show up on the terminal the probe was
        // started from.
        QVERIFY2(!terminal.contains("Password for sudo"), terminal.constData());
    }

    void standardInputIsEmptyThroughPipes()
    {
        Recording recording;
        // Pipes: a tool that reads its input gets end-of-file at once instead of waiting.
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("if read answer; then echo \"got $answer\"; else echo eof; fi"),
            recording, this);
        // Pipes mode gives the child no terminal and an empty standard input.
        runner->setMode(KRNTaskHelper::Mode::Pipes);
        runner->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QCOMPARE(recording.text(), QStringLiteral("eof\n"));
    }

    // A command's terminal: it asks, it is answered; Ctrl+D ends its input.
    void terminalQuestionsAreAnswered_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("output");
        QTest::newRow("answered") << true << "Interface? en0\ngot en0\n";
        // endInput() makes read fail as at end of file, so the script takes its else branch.
        QTest::newRow("end of input") << false << "Interface? eof\n";
    }
    void terminalQuestionsAreAnswered()
    {
        QFETCH(bool, answer);
        QFETCH(QString, output);
        Recording recording;
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("printf 'Interface? '; if read answer; then echo \"got $answer\"; "
                           "else echo eof; fi"),
            recording, this);
        runner->launch();
        QTRY_VERIFY_WITH_TIMEOUT(recording.text().contains(QStringLiteral("Interface? ")),
                                 kProcessTimeout);
        // A short pause, so that a command that finished instead of waiting would already have
        // called completion.
        QTest::qWait(100);
        QCOMPARE(recording.completions, 0); // it waits for the answer
        if (answer)
            runner->writeInput("en0\n");
        else
            runner->endInput();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QCOMPARE(recording.text(), output);
        QVERIFY(runner->succeeded());
    }

    // With the echo off the terminal shows nothing of what is typed, and says so.
    void hiddenAnswersAreNotEchoed()
    {
        Recording recording;
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("stty -echo; printf 'Password: '; read secret; stty echo; echo; "
                           "echo \"length ${#secret}\""),
            recording, this);
        runner->launch();
        QTRY_VERIFY_WITH_TIMEOUT(recording.text().contains(QStringLiteral("Password: ")),
                                 kProcessTimeout);
        // QTRY because the echo change may only be noticed after the prompt has already arrived.
        QTRY_VERIFY(!runner->inputEchoed());
        runner->writeInput("hunter2\n");
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        // The typed answer must not come back in the output while the echo is off.
        QVERIFY2(!recording.text().contains(QStringLiteral("hunter2")),
                 qPrintable(recording.text()));
        // "length 7" shows that the whole answer did reach read.
        QVERIFY(recording.text().contains(QStringLiteral("length 7")));
    }

    // The child leads a session of its own on its own terminal: it can never reach the terminal
    // Vesk was started from, and it knows its size.
    void terminalIsTheChildsOwn()
    {
        Recording recording;
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("tty; [ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader; "
                           "echo \"TERM=$TERM\"; stty size"),
            recording, this);
        // 132 columns by 40 rows; stty size prints rows first, hence "40 132".
        runner->setTerminalSize(132, 40);
        runner->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        const QStringList lines = recording.text().split(u'\n', Qt::SkipEmptyParts);
        // Four lines means every check printed: a failed session test prints no "leader" line and
        // the count is 3.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("/dev/pts/")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("leader"));
        // The child's TERM is "dumb".
        QCOMPARE(lines.at(2), QStringLiteral("TERM=dumb"));
        QCOMPARE(lines.at(3), QStringLiteral("40 132"));
    }

    // Ctrl+C reaches the command and what it started; a command that ignores it is ended.
    void interruptReachesTheProcessGroup_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ignores");
        QTest::newRow("cleans up on Ctrl+C")
            << "trap 'echo interrupted; exit 130' INT; sleep 60 & wait" << false;
        QTest::newRow("ignores Ctrl+C") << "trap '' INT; sleep 60 & wait" << true;
    }
    void interruptReachesTheProcessGroup()
    {
        QFETCH(QString, script);
        QFETCH(bool, ignores);
        Recording recording;
        KRNTaskHelper* runner = shellRunner(script, recording, this);
        runner->launch();
        // The interrupt is sent only once the child runs, and after a pause so the shell has had
        // time to set its trap.
        QTRY_VERIFY(runner->isRunning());
        QTest::qWait(200);
        QElapsedTimer elapsed;
        elapsed.start();
        runner->interrupt();
        if (ignores) {
            QTest::qWait(500);
            // A command that ignores the interrupt is still running half a second later, which
            // stop() must then end.
            QVERIFY(runner->isRunning());
            runner->stop(); // asks, then ends it for good; never waits
        }
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, 10000);
        // The command ends within 8 s, far short of the 60 s sleep, and finishing at all shows the
        // sleeping child did not keep it alive.
        QVERIFY(elapsed.elapsed() < 8000);
        QVERIFY(!runner->succeeded());
        if (!ignores)
            QVERIFY(recording.text().contains(QStringLiteral("interrupted")));
    }

    void programThatCannotStartCompletesOnce_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing program") << "/nonexistent/vagrant";
        QTest::newRow("not executable") << "not-executable";
        // No task at all: launch() must still fail in the same way as a program that cannot start.
        QTest::newRow("no task") << QString();
    }
    void programThatCannotStartCompletesOnce()
    {
        QFETCH(QString, program);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        auto* helper = new KRNTaskHelper(this);
        if (!program.isEmpty()) {
            if (program == QStringLiteral("not-executable")) {
                program = folder.filePath(program);
                // The file is written with default permissions and has no execute bit, so starting
                // it fails.
                QVERIFY(test::writeFile(program, "#!/bin/sh\necho never\n"));
            }
            auto* process = new QProcess;
            process->setProgram(program);
            helper->setTask(process);
        }
        int completions = 0;
        QStringList output;
        helper->setOutputHandler([&output](const QString& chunk) { output.append(chunk); });
        helper->setCompletionHandler([&completions] { ++completions; });
        helper->launch();
        // Never from inside launch(): the caller may not have stored the runner yet.
        QCOMPARE(completions, 0);
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kProcessTimeout);
        // A second completion, if any, would come in during this wait.
        QTest::qWait(200);
        QCOMPARE(completions, 1);
        QVERIFY(output.isEmpty());
        // task() is not null even in the "no task" row, and it reports FailedToStart.
        QVERIFY(helper->task());
        QCOMPARE(helper->task()->error(), QProcess::FailedToStart);
        QVERIFY(!helper->succeeded());
    }

    // With no output or completion handler the runner still finishes the process and records its
    // result.
    void runsWithoutHandlers()
    {
        auto* helper = new KRNTaskHelper(this);
        auto* process = new QProcess;
        process->setProgram(QStringLiteral("/bin/sh"));
        process->setArguments({QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")});
        helper->setTask(process);
        helper->launch();
        QTRY_VERIFY_WITH_TIMEOUT(helper->isComplete(), kProcessTimeout);
        QCOMPARE(helper->task()->state(), QProcess::NotRunning);
        QVERIFY(helper->succeeded());
    }

    // Deletes each runner after its test, so none that is still running or pending is left over
    // when the next test begins.
    void cleanup() { qDeleteAll(findChildren<KRNTaskHelper*>(Qt::FindDirectChildrenOnly)); }
};

class TestOutputWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test starts with the auto-close default unset, which reads as false.
    void init() { UserDefaults::standard().removeObject(kAutoCloseOutputWindow); }
    void cleanup() { UserDefaults::standard().removeObject(kAutoCloseOutputWindow); }

    void appendsLaterInOrder_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<bool>("separately"); // each append shown before the next is made
        QTest::addColumn<QString>("expected");
        QTest::newRow("no separator") << QStringList{QStringLiteral("abc"), QStringLiteral("def")}
                                      << false << QStringLiteral("abcdef");
        QTest::newRow("no separator, shown one by one")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")} << true
            << QStringLiteral("abcdef");
        QTest::newRow("empty text changes nothing")
            << QStringList{QStringLiteral("abc"), QString(), QStringLiteral("def")} << true
            << QStringLiteral("abcdef");
        QTest::newRow("line breaks kept")
            << QStringList{QStringLiteral("one\n"), QStringLiteral("\ntwo\n")} << true
            << QStringLiteral("one\n\ntwo\n");
        QTest::newRow("completion line without breaks")
            << QStringList{QStringLiteral("==> default: done"),
                           QStringLiteral("===== COMPLETE =====")}
            << true << QStringLiteral("==> default: done===== COMPLETE =====");
        QTest::newRow("non-breaking space kept, tab to the next stop")
            << QStringList{QStringLiteral("a\u00A0b\tc")} << false
            << QStringLiteral("a\u00A0b     c");
        QTest::newRow("CR LF is one line break")
            << QStringList{QStringLiteral("a\r\nb\r\n")} << false << QStringLiteral("a\nb\n");
        // A CR at the end of one append and the LF that starts the next still make a single line
        // break, so the window has to hold on to the CR until it sees what follows.
        QTest::newRow("CR LF split between appends")
            << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << true
            << QStringLiteral("a\nb");
        QTest::newRow("a progress line is updated in place")
            << QStringList{QStringLiteral("Progress: 10%\rProgress: 20%\r")} << false
            << QStringLiteral("Progress: 20%");
        QTest::newRow("escape sequences never show")
            << QStringList{QStringLiteral("\x1b[0;32mok\x1b[0m \x1b]0;title\x07"
                                          "done")}
            << false << QStringLiteral("ok done");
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
        // The window buffers appends and shows them when this timer fires; waiting until it is
        // inactive means everything has been shown.
        auto* appendTimer = window.findChild<QTimer*>(QStringLiteral("appendTimer"));
        QVERIFY(appendTimer);
        for (const QString& text : std::as_const(appends)) {
            window.addOutput(text);
            // Even on the main thread the text arrives through the event loop.
            if (!text.isEmpty())
                QVERIFY(!window.outputText().endsWith(text));
            // Runs the event loop until the timer is idle, so each append is shown before the next
            // one is made.
            if (separately) {
                QCoreApplication::processEvents();
                QTRY_VERIFY(!appendTimer->isActive());
            }
        }
        QTRY_COMPARE(window.outputText(), expected);
    }

    void manyLinesReadBackExactly()
    {
        OutputWindowController window;
        window.showWindow();
        QString expected;
        for (int i = 0; i < 500; ++i) {
            // Lines of every length, the empty one included, and a few appends that end mid-line.
            const QString line = QString(i % 7, u'x') + QString::number(i) +
                                 (i % 11 == 0 ? QStringLiteral("") : QStringLiteral("\n"));
            expected += line;
            window.addOutput(line);
            // Every 50 lines the shown text is checked, so appends made while earlier ones are
            // still being shown are tested too.
            if (i % 50 == 0)
                QTRY_COMPARE(window.outputText(), expected);
        }
        QTRY_COMPARE(window.outputText(), expected);
    }

    void appendsFromAnotherThreadKeepTheirOrder()
    {
        OutputWindowController window;
        QString expected;
        for (int i = 0; i < 2000; ++i)
            expected += QString::number(i) + u',';
        // The window is never shown and its text is filled only from this thread, which tests that
        // appends from another thread keep their order.
        std::unique_ptr<QThread> thread(QThread::create([&window] {
            for (int i = 0; i < 2000; ++i)
                window.addOutput(QString::number(i) + u',');
        }));
        thread->start();
        // The thread has made all its appends when wait() returns; the text reaches the window
        // later, through the event loop.
        QVERIFY(thread->wait(kProcessTimeout));
        QTRY_COMPARE(window.outputText(), expected);
    }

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
        // The length is compared first, so a truncated text fails with a short message instead of
        // printing 100000 lines.
        QTRY_COMPARE(window.outputText().size(), expected.size());
        QCOMPARE(window.outputText(), expected);
    }

    void scrollsToTheEnd()
    {
        OutputWindowController window;
        window.showWindow();
        for (int i = 0; i < 400; ++i)
            window.addOutput(QStringLiteral("==> default: line %1\n").arg(i));
        QScrollBar* bar = window.textView()->verticalScrollBar();
        // Wait until all 400 lines are shown and the view can scroll, before checking that it is
        // at the end.
        QTRY_VERIFY(bar->maximum() > 0 && window.outputText().endsWith(QStringLiteral("399\n")));
        QCOMPARE(bar->value(), bar->maximum());
        // The user scrolls up to read: more output does not pull the view away.
        bar->setValue(10);
        for (int i = 0; i < 100; ++i)
            window.addOutput(QStringLiteral("==> default: more %1\n").arg(i));
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("more 99\n")));
        // The view stays where the user put it while more output arrives.
        QCOMPARE(bar->value(), 10);
        // Back at the end, the view follows again.
        bar->setValue(bar->maximum());
        window.addOutput(QStringLiteral("===== COMPLETE ====="));
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("COMPLETE =====")));
        // Once back at the maximum the view follows new text again.
        QCOMPARE(bar->value(), bar->maximum());
    }

    void showWindowClearsTheText()
    {
        OutputWindowController window;
        window.addOutput(QStringLiteral("earlier output"));
        QTRY_COMPARE(window.outputText(), QStringLiteral("earlier output"));
        window.showWindow();
        // The text is cleared at once by showWindow(), with no wait for the event loop.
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
        if (stored)
            defaults.setValue(kAutoCloseOutputWindow, true);
        OutputWindowController window;
        // A second window shows that a change of the default reaches every window that is open,
        // not only the one clicked.
        OutputWindowController other;
        auto* box = window.findChild<QCheckBox*>(QStringLiteral("chkCloseWhenComplete"));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), stored);

        // The check box writes the default ...
        box->click();
        QCOMPARE(defaults.boolForKey(kAutoCloseOutputWindow), !stored);
        QCOMPARE(other.chkCloseWhenComplete()->isChecked(), !stored);
        // ... and shows it when someone else changes it.
        defaults.setValue(kAutoCloseOutputWindow, stored);
        QCOMPARE(box->isChecked(), stored);
        QCOMPARE(other.chkCloseWhenComplete()->isChecked(), stored);
        // The write went to disk at once.
        UserDefaults reread(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Vesk/Vesk.conf"));
        QCOMPARE(reread.boolForKey(kAutoCloseOutputWindow), stored);
    }

    void pollShowsTheWatchedFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("share.log"));
        QVERIFY(test::writeFile(path, "first version\n"));
        // A date a minute in the past, so the later dates set below, at most 30 s after it, can
        // never be in the future.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(setModified(path, start));

        OutputWindowController window;
        window.setFilePathToWatch(path);
        // The date is read as soon as the path is set, before the window is shown.
        QVERIFY(window.watchedFileModificationDate() == start);
        window.addOutput(QStringLiteral("output before showing"));
        window.showWindow();
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        // The poll runs once every 1000 ms while the window is shown.
        QCOMPARE(timer->interval(), 1000);
        timer->setInterval(20); // the rules, not the pace, are under test
        // The file's text replaces whatever was shown before, here nothing, since showWindow()
        // cleared the earlier output.
        QTRY_COMPARE(window.outputText(), QStringLiteral("first version\n"));

        // A newer modification date replaces the whole text.
        QVERIFY(test::writeFile(path, "second version\n"));
        QVERIFY(setModified(path, start.addSecs(10)));
        QTRY_COMPARE(window.outputText(), QStringLiteral("second version\n"));

        // An unchanged or older date is not shown again.
        QVERIFY(test::writeFile(path, "same date\n"));
        QVERIFY(setModified(path, start.addSecs(10)));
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
        // The file's date has not changed since the restart, so several ticks still show nothing.
        QCOMPARE(window.outputText(), QString());
        QVERIFY(test::writeFile(path, "third version\n"));
        QVERIFY(setModified(path, start.addSecs(30)));
        QTRY_COMPARE(window.outputText(), QStringLiteral("third version\n"));

        // A file that vanishes leaves its text.
        QVERIFY(QFile::remove(path));
        // A missing file gives no modification date, and the poll keeps the text it showed.
        QVERIFY(!window.watchedFileModificationDate());
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("third version\n"));
    }

    void pollWithoutFileDoesNothing()
    {
        OutputWindowController window;
        // No path is watched until one is set.
        QCOMPARE(window.filePathToWatch(), std::nullopt);
        QVERIFY(!window.watchedFileModificationDate());
        window.showWindow();
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        // There is no file, so the poll leaves the added text untouched.
        timer->setInterval(20);
        window.addOutput(QStringLiteral("kept"));
        waitForTicks(timer);
        QCOMPARE(window.outputText(), QStringLiteral("kept"));
    }

    void closingStopsThePoll()
    {
        OutputWindowController window;
        auto* timer = window.findChild<QTimer*>(QStringLiteral("fileWatchTimer"));
        // The poll runs only while the window is shown.
        QVERIFY(!timer->isActive());
        window.showWindow();
        QVERIFY(timer->isActive());
        QVERIFY(window.close());
        // Closing the window stops the poll.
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
        // The completion line without a line break, as a finished command ends its output.
        window.addOutput(QStringLiteral("===== COMPLETE ====="));
        window.setWindowTitle(QStringLiteral("Complete: web.vesk - Upping..."));
        QTRY_VERIFY(window.outputText().endsWith(QStringLiteral("===== COMPLETE =====")));
        // saveScreenshot returns the path of the image file it wrote.
        const QString path = test::saveScreenshot(&window, QStringLiteral("output-window"));
        QVERIFY(QFile::exists(path));
    }

    // Vagrant's colours read on a dark palette too: the tones follow the window's background.
    void coloursOnADarkPalette()
    {
        // Dark background and light text, so a colour meant for a light palette would be hard to
        // read.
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
        // Bold, green, yellow and red lines, and a progress line beginning with CR and an
        // erase-line sequence, as Vagrant prints them.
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
        // Walks every text fragment of the document to find the one that holds the red line.
        for (QTextBlock block = window.textView()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.text().contains(QStringLiteral("forwarded port")))
                    continue;
                found = true;
                // Lightness above 128 on the 0 to 255 scale: the red is drawn light enough to read
                // on the dark background.
                QVERIFY(fragment.charFormat().foreground().color().lightness() > 128);
            }
        }
        QVERIFY(found);
        test::saveScreenshot(&window, QStringLiteral("output-window-dark"));
    }

private:
    // setFileTime needs the file to be open; false if it cannot be opened or its date cannot be
    // set.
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
        // At least three ticks, so a change that one poll might miss would have been seen by one
        // of the later polls.
        QTRY_VERIFY(ticks.count() >= 3);
    }
};

VESK_TEST(TestKRNTaskHelper)
VESK_TEST(TestOutputWindow)
#include "tst_TaskRunner.moc"
