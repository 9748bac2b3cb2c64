/*
 * Tests KRNTaskHelper, which runs a QProcess and passes its output chunks and one completion to
 * handlers, and Utf8StreamDecoder, which turns byte reads into text. Most tests make a shell
 * runner with shellRunner and a Recording, launch it, and wait for exactly one completion. The
 * Recording gathers the chunks, counts completions and notes how many characters had arrived at
 * completion. The tests cover UTF-8 split across reads, both output streams, output larger than a
 * pipe, PATH handling, the child's own terminal and session, typed and hidden answers, Ctrl+C and
 * stop, and programs that cannot start. cleanup deletes every runner parented to the test object
 * after each test.
 */
#include "TestMain.h"
#include "TaskRunnerSupport.h"

class TestKRNTaskHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows cover one- to four-byte characters, a byte order mark kept as U+FEFF, and malformed
    // sequences that must become U+FFFD.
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
        // \xC3 opens a two-byte character, but the next \xC3 is no continuation byte. The first
        // becomes U+FFFD, and decoding restarts at the second, giving é from \xC3\xA9.
        QTest::newRow("unfinished then new character")
            << QByteArray("\xC3\xC3\xA9") << QStringLiteral("\uFFFD\u00E9");
        QTest::newRow("unfinished then ASCII") << QByteArray("\xE2\x82"
                                                             "A")
                                               << QStringLiteral("\uFFFDA");
        // Three of an emoji's four bytes remain when input ends, and finish() must turn them into
        // U+FFFD rather than drop them.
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
                // A fresh decoder for each cut, so bytes held back from an earlier split cannot
                // leak into this one.
                Utf8StreamDecoder decoder;
                QString text = decoder.decode(bytes.first(first));
                text += decoder.decode(bytes.sliced(first, second - first));
                text += decoder.decode(bytes.sliced(second));
                // finish() flushes whatever is still held, and after it nothing may stay pending.
                text += decoder.finish();
                QVERIFY(!decoder.hasPendingBytes());
                // The failure message names the two cut positions that gave the wrong text.
                QVERIFY2(collapseReplacements(text) == expected,
                         qPrintable(QStringLiteral("cut at %1 and %2").arg(first).arg(second)));
            }
        }
    }

    // The two streams can arrive interleaved in either order, so the test checks only that each
    // piece is present and that the total length matches.
    void bothStreamsArrive_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("standard output and error")
            << "printf 'out-text'; printf 'err-text' >&2"
            << QStringList{QStringLiteral("out-text"), QStringLiteral("err-text")};
        QTest::newRow("standard error only")
            << "printf 'Vagrant could not find a Vagrantfile\\n' >&2"
            << QStringList{QStringLiteral("Vagrant could not find a Vagrantfile\n")};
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
        // The length must equal the pieces' sum, 8 + 8 = 16 for the first row, which rules out
        // duplicated or extra output.
        QCOMPARE(text.size(), expectedSize);
        QVERIFY(!recording.nullChunk);
        QVERIFY(helper->succeeded());
    }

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
        // No chunk may hold U+FFFD: the lone first byte must be held back until the rest arrives,
        // not replaced.
        for (const QString& chunk : std::as_const(recording.chunks))
            QVERIFY(!chunk.contains(QChar::ReplacementCharacter));
    }

    void invalidBytesBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // 0xFF never occurs in UTF-8, \342\202 is a three-byte character cut after two bytes, and
        // 0xC0 is a lead byte UTF-8 never uses.
        QTest::newRow("invalid byte") << "printf 'a\\377b'" << QStringLiteral("a\uFFFDb");
        QTest::newRow("cut off by the end of output")
            << "printf 'x\\342\\202'" << QStringLiteral("x\uFFFD");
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
        // head gives 3145728 zero bytes and tr turns each into v, so exactly that many characters
        // must arrive.
        constexpr int size = 3 * 1024 * 1024;
        Recording recording;
        // Far more than a pipe holds, and the shell exits the moment the last byte is written.
        KRNTaskHelper* helper = shellRunner(
            QStringLiteral("head -c %1 /dev/zero | tr '\\000' 'v' %2").arg(size).arg(redirect),
            recording, this);
        helper->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        // Every character had arrived when the completion handler ran, so no output was delivered
        // after it.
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
        // The shell sends SIGKILL to itself, so QProcess reports CrashExit, and the exit code is
        // not compared for this row.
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
        // Still one: neither the finish nor any later event may call the handler again.
        QCOMPARE(recording.completions, 1);
        QCOMPARE(helper->task()->exitStatus(),
                 crashed ? QProcess::CrashExit : QProcess::NormalExit);
        if (!crashed)
            QCOMPARE(helper->task()->exitCode(), exitCode);
        // Success means a normal exit with code 0, so a crash never succeeds.
        QCOMPARE(helper->succeeded(), !crashed && exitCode == 0);
    }

    void childPathEndsWithUsrLocalBin_data()
    {
        // path is this process's PATH, with an empty optional meaning unset. callerPath is the
        // PATH of an environment the caller gives the task.
        QTest::addColumn<std::optional<QByteArray>>("path");
        QTest::addColumn<std::optional<QString>>("callerPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary PATH")
            << std::optional<QByteArray>("/usr/bin:/bin") << std::optional<QString>()
            << QStringLiteral("/usr/bin:/bin:/usr/local/bin");
        // With PATH unset, the child's PATH starts with an empty entry before the appended
        // /usr/local/bin.
        QTest::newRow("no PATH") << std::optional<QByteArray>() << std::optional<QString>()
                                 << QStringLiteral(":/usr/local/bin");
        // A caller's environment is used instead of the inherited one, and /usr/local/bin is
        // appended to its PATH as well.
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
        const test::ScopedEnvironment environment("PATH", path);
        Recording recording;
        KRNTaskHelper* helper =
            shellRunner(QStringLiteral("printf '%s|%s' \"$PATH\" \"$HOME\""), recording, this);
        if (callerPath) {
            QProcessEnvironment prepared;
            prepared.insert(QStringLiteral("PATH"), *callerPath);
            prepared.insert(QStringLiteral("HOME"), QStringLiteral("/home/prepared"));
            // The prepared environment holds only PATH and HOME, and it replaces the inherited
            // one.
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
        QTest::newRow("a terminal of its own") << false;
        // Quiet commands (state checks) have no terminal at all: the prompt fails at once.
        QTest::newRow("pipes, in a session of their own") << true;
    }
    void promptsNeverReachTheTerminalVeskWasStartedFrom()
    {
        // script gives the probe a real controlling terminal, as if Vesk had been started from
        // one.
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is not installed");
        QFETCH(bool, pipes);
        QTemporaryDir folder;
        const QString typescript = folder.filePath(QStringLiteral("typescript"));
        QProcess script;
        // -q quiets script's own messages, -e passes on the child's exit status, and -c runs the
        // probe. Everything the terminal showed lands in the typescript file.
        script.start(
            QStringLiteral("script"),
            {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
             QStringLiteral(TERMINAL_PROBE) + (pipes ? QStringLiteral(" --pipes") : QString()),
             typescript});
        QVERIFY(script.waitForFinished(30000));
        const QByteArray terminal = test::readFile(typescript);
        // The probe writes its verdict to the terminal, so the typescript carries it back to the
        // test.
        QVERIFY2(terminal.contains(pipes ? "probe: the prompt did not reach Vesk's output"
                                         : "probe: the prompt reached Vesk's output"),
                 terminal.constData());
        // The prompt's own text must never show on the terminal, in either mode.
        QVERIFY2(!terminal.contains("Password for sudo"), terminal.constData());
    }

    void standardInputIsEmptyThroughPipes()
    {
        Recording recording;
        // Pipes: a tool that reads its input gets end-of-file at once instead of waiting.
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("if read answer; then echo \"got $answer\"; else echo eof; fi"),
            recording, this);
        // Other tests keep the default mode, where the child has a terminal. Here its input is a
        // pipe.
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
        // The terminal echoes what is typed, so en0 shows after the prompt and again in got en0.
        // With end of input nothing is typed, so eof follows the prompt directly.
        QTest::newRow("answered") << true << "Interface? en0\ngot en0\n";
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
        // A short pause shows the command is blocked on read and not finished.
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
        // Echo goes off before the prompt, so the password is not shown. ${#secret} proves it was
        // still received: hunter2 has 7 characters.
        KRNTaskHelper* runner = shellRunner(
            QStringLiteral("stty -echo; printf 'Password: '; read secret; stty echo; echo; "
                           "echo \"length ${#secret}\""),
            recording, this);
        runner->launch();
        QTRY_VERIFY_WITH_TIMEOUT(recording.text().contains(QStringLiteral("Password: ")),
                                 kProcessTimeout);
        // QTRY waits until stty -echo has taken effect on the terminal before anything is typed.
        QTRY_VERIFY(!runner->inputEchoed());
        runner->writeInput("hunter2\n");
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        QVERIFY2(!recording.text().contains(QStringLiteral("hunter2")),
                 qPrintable(recording.text()));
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
        // 132 columns and 40 rows. stty size prints rows first, hence 40 132.
        runner->setTerminalSize(132, 40);
        runner->launch();
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, kProcessTimeout);
        const QStringList lines = recording.text().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("/dev/pts/")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("leader"));
        // The runner sets TERM to dumb.
        QCOMPARE(lines.at(2), QStringLiteral("TERM=dumb"));
        QCOMPARE(lines.at(3), QStringLiteral("40 132"));
    }

    // Ctrl+C reaches the command and what it started; a command that ignores it is ended.
    void interruptReachesTheProcessGroup_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ignores");
        QTest::newRow("cleans up on Ctrl+C")
            << "trap 'echo interrupted; exit 130' INT; echo ready; sleep 60 & wait" << false;
        QTest::newRow("ignores Ctrl+C") << "trap '' INT; echo ready; sleep 60 & wait" << true;
    }
    void interruptReachesTheProcessGroup()
    {
        QFETCH(QString, script);
        QFETCH(bool, ignores);
        Recording recording;
        KRNTaskHelper* runner = shellRunner(script, recording, this);
        runner->launch();
        // Interrupted only once the shell has set its trap.
        QTRY_VERIFY_WITH_TIMEOUT(recording.text().contains(QStringLiteral("ready")), 10000);
        QElapsedTimer elapsed;
        elapsed.start();
        runner->interrupt();
        if (ignores) {
            QTest::qWait(500);
            // Half a second after the interrupt, the command that ignores it is still running.
            QVERIFY(runner->isRunning());
            runner->stop(); // asks, then ends it for good; never waits
        }
        QTRY_COMPARE_WITH_TIMEOUT(recording.completions, 1, 10000);
        // Under 8 s, so the end did not wait out the 60 s sleep.
        QVERIFY(elapsed.elapsed() < 8000);
        QVERIFY(!runner->succeeded());
        if (!ignores)
            QVERIFY(recording.text().contains(QStringLiteral("interrupted")));
    }

    void programThatCannotStartCompletesOnce_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing program") << "/nonexistent/vagrant";
        // Becomes a script written to a temporary folder and never made executable.
        QTest::newRow("not executable") << "not-executable";
        // No task at all: launch must still complete exactly once.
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
        QTest::qWait(200);
        QCOMPARE(completions, 1);
        QVERIFY(output.isEmpty());
        // Even with no task set, the helper has one after launch, and it reports FailedToStart.
        QVERIFY(helper->task());
        QCOMPARE(helper->task()->error(), QProcess::FailedToStart);
        QVERIFY(!helper->succeeded());
    }

    void runsWithoutHandlers()
    {
        // Neither handler is set, so output and completion must be handled without calling either.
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

    // Runs after every test function, so no runner, or handler that captured a test's locals,
    // outlives its test into the next.
    void cleanup() { qDeleteAll(findChildren<KRNTaskHelper*>(Qt::FindDirectChildrenOnly)); }
};

VESK_TEST(TestKRNTaskHelper)
#include "TestKRNTaskHelper.moc"
