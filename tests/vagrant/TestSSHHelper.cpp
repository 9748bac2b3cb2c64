/*
 * Tests SSHHelper, which turns a machine record or a document's location into a bash script that
 * runs vagrant ssh in the project folder, then hands that script to the shared Workspace to open
 * in a terminal. A RecordingWorkspace replaces the shared one before each test, so no terminal
 * opens; the tests read the recorded script path and run the script themselves, with a fake
 * vagrant. The fake is registered once as the helper's only vagrant candidate, and leftover
 * scripts are removed before each test. Cases cover file modes, folder names with shell
 * characters, literal percent signs, failure messages, back-to-back requests and the cache-folder
 * fallback.
 */
#include "Fakes.h"
#include "TestMain.h"
#include "VagrantSupport.h"

class TestSSHHelper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_bin;
    // Non-owning pointer to the recorder handed to Workspace::setShared, which owns it. It is
    // valid only between init() and cleanup().
    RecordingWorkspace* m_workspace = nullptr;

    // The script of the last request: each request writes a file of its own.
    QString scriptPath() const
    {
        // Empty when no request was recorded. runScript then cannot start the script and returns
        // {-1, empty}.
        return m_workspace && !m_workspace->calls.isEmpty() ? m_workspace->calls.last().target
                                                            : QString();
    }

    // Runs the written script as a terminal would, with a fake vagrant first on PATH.
    std::pair<int, QString> runScript(bool fakeOnPath = true)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With fakeOnPath, the fake's folder comes before /usr/bin:/bin. Without it, only the
        // system folders remain, so a script that looked vagrant up on PATH would not find the
        // fake.
        environment.insert(QStringLiteral("PATH"), (fakeOnPath ? m_bin->path() + u':' : QString()) +
                                                       QStringLiteral("/usr/bin:/bin"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Standard input is the null device, so any read in the script, such as waiting for
        // Return, gets end-of-file at once instead of blocking.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(scriptPath(), {});
        // A script still running after 20 seconds gives status -1 and no output, which fails the
        // caller's status comparison.
        if (!process.waitForFinished(20000))
            return {-1, QString()};
        // Output and errors are merged, so parseFakeRun and the message checks see both streams in
        // the order they were written.
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bin = std::make_unique<QTemporaryDir>();
        // The fake is written once for the whole test case and shared by every test.
        QVERIFY(writeExecutable(m_bin->filePath(QStringLiteral("vagrant")), kFakeVagrant));
        // The application's helper finds the fake, as it would find vagrant where it is
        // installed.
        VagrantHelper::sharedInstance().setVagrantCandidates(
            {m_bin->filePath(QStringLiteral("vagrant"))});
    }
    void init()
    {
        // A fresh recorder per test keeps calls from earlier tests out of the calls.size() checks.
        auto workspace = std::make_unique<RecordingWorkspace>();
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
        // Clears scripts left by earlier tests, such as the unrun one in
        // eachRequestHasItsOwnScript, so the one-file count in the script folder sees only the new
        // script.
        SSHHelper::removeStaleScripts();
    }
    void cleanup()
    {
        // Resetting the shared workspace deletes the recorder, so the non-owning pointer is
        // cleared along with it.
        Workspace::setShared(nullptr);
        m_workspace = nullptr;
    }

    void documentDirectory_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("directory");
        // The directory is the document's own folder, except for a document named exactly
        // Quarrow.vesk, which maps to a Quarrow folder beside its parent. Case matters, and
        // percent escapes and blanks stay literal.
        QTest::newRow("beside the document") << "/Users/u/Projects/web/web.vesk"
                                             << "/Users/u/Projects/web";
        QTest::newRow("Quarrow.vesk") << "/Users/u/Library/Stuff/Quarrow.vesk"
                                      << "/Users/u/Library/Quarrow";
        QTest::newRow("quarrow.vesk is not special") << "/Users/u/Library/Stuff/quarrow.vesk"
                                                     << "/Users/u/Library/Stuff";
        QTest::newRow("%20 stays as it is") << "/Users/u/my%20web/web.vesk"
                                            << "/Users/u/my%20web";
        QTest::newRow("%2520 stays as it is") << "/Users/u/a%2520b/web.vesk"
                                              << "/Users/u/a%2520b";
        QTest::newRow("blank stays") << "/Users/u/my web/web.vesk"
                                     << "/Users/u/my web";
    }
    void documentDirectory()
    {
        QFETCH(QString, document);
        QFETCH(QString, directory);
        // The path goes in as a file URL, where "%" is itself escaped, and must come back as the
        // literal folder name, not a decoded one.
        QCOMPARE(SSHHelper::projectDirectoryForVeskFileURL(QUrl::fromLocalFile(document)),
                 directory);
    }

    void scriptIsPrivateAndHandedToTheTerminal()
    {
        QTemporaryDir project;
        // A 16-hex-digit id, so the check below can show that no part of it reaches the script.
        SSHHelper::sshEnvironment(record(QStringLiteral("0123456789abcdef"),
                                         QStringLiteral("secretname"), project.path()));
        QCOMPARE(m_workspace->calls.size(), 1);
        QCOMPARE(m_workspace->calls.first().kind, QStringLiteral("runInTerminal"));
        QCOMPARE(m_workspace->calls.first().target, scriptPath());

        const QFileInfo folder(QFileInfo(scriptPath()).absolutePath());
        // Both the script's folder and the script are 0700: only the owner can read, write or run
        // them.
        QCOMPARE(unixMode(folder.absoluteFilePath()), 0700);
        QCOMPARE(unixMode(scriptPath()), 0700);
        // Hidden files are counted too: the folder must hold nothing but this one script.
        QVERIFY(QDir(folder.absoluteFilePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);

        const QString text = QString::fromUtf8(test::readFile(scriptPath()));
        QVERIFY(text.startsWith(QStringLiteral("#!/bin/bash\n")));
        QVERIFY(text.contains(QStringLiteral("project=") + project.path() + u'\n'));
        // A placeholder must not remain anywhere in the written script.
        QVERIFY(!text.contains(QStringLiteral("{{path}}")));
        // The folder and the machine's name reach the script, the id does not.
        QVERIFY(!text.contains(QStringLiteral("0123456")));
        // Accepts the bash array element either bare or single-quoted, so the test does not depend
        // on the quoting style.
        QVERIFY(text.contains(QStringLiteral("machine=(secretname)")) ||
                text.contains(QStringLiteral("machine=('secretname')")));
    }

    void scriptRunsVagrantSshInTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "web";
        QTest::newRow("blank") << "my web";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("double quote") << "say \"hi\"";
        // Both forms of command substitution. If the script ever evaluated the folder name, a
        // PWNED file would appear in the current folder, which is root.
        QTest::newRow("substitution") << "$(touch PWNED) `touch PWNED`";
        QTest::newRow("backslash") << "a\\b";
        // A folder name starting with "-" must not be taken as an option when the script changes
        // into it.
        QTest::newRow("leading dash") << "-rf";
        QTest::newRow("literal %20 through a record") << "a%20b";
    }
    void scriptRunsVagrantSshInTheFolder()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        const QString project = root.filePath(folder);
        QVERIFY(QDir().mkpath(project));
        const QString oldCwd = QDir::currentPath();
        // The current folder is the temporary root, which is where the PWNED check below looks.
        QDir::setCurrent(root.path());
        SSHHelper::sshEnvironment(record(QStringLiteral("abc"), QStringLiteral("web"), project));
        const auto [status, output] = runScript();
        // Restored before any QCOMPARE, since a failing QCOMPARE returns from the test early.
        QDir::setCurrent(oldCwd);
        QCOMPARE(status, 0);
        const FakeRun run = parseFakeRun(output);
        // The fake reports its working folder and arguments, so the session must run exactly "ssh
        // web" inside the project.
        QCOMPARE(run.cwd, project);
        QCOMPARE(run.arguments, (QStringList{QStringLiteral("ssh"), QStringLiteral("web")}));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("PWNED"))));
    }

    // A folder's name is the name on disk: "web%20site" is not "web site", even when both
    // are there.
    void documentInAFolderNamedWithPercentTwenty()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("web site"))));
        // Both folders exist, so decoding %20 would pick a real but wrong folder instead of simply
        // failing.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("web%20site"))));
        SSHHelper::sshVeskFileURL(
            QUrl::fromLocalFile(root.filePath(QStringLiteral("web%20site/web.vesk"))));
        const auto [status, output] = runScript();
        QCOMPARE(status, 0);
        QCOMPARE(parseFakeRun(output).cwd, root.filePath(QStringLiteral("web%20site")));
    }

    // The session runs the vagrant Vesk found, which the terminal's search path may not have
    // (HashiCorp's /opt/vagrant/bin); here the search path holds another vagrant altogether.
    void sessionRunsTheVagrantVeskFound()
    {
        QTemporaryDir project;
        SSHHelper::sshEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), project.path()));
        QVERIFY(QFile::exists(scriptPath()));
        // The fake is not on PATH here, so the script can only reach it by the full path
        // VagrantHelper found.
        const auto [status, output] = runScript(false);
        QCOMPARE(status, 0);
        QCOMPARE(parseFakeRun(output).arguments,
                 (QStringList{QStringLiteral("ssh"), QStringLiteral("web")}));
    }

    void failureKeepsAReadableMessage()
    {
        QTemporaryDir root;
        const QString missing = root.filePath(QStringLiteral("gone"));
        // The folder does not exist: the script exits 1, names the quoted path, and asks for
        // Return to close the window.
        SSHHelper::sshEnvironment(record(QStringLiteral("abc"), QStringLiteral("web"), missing));
        std::pair<int, QString> result = runScript();
        QCOMPARE(result.first, 1);
        const QString& output = result.second;
        QVERIFY2(
            output.contains(QStringLiteral("\"") + missing + QStringLiteral("\" cannot be opened")),
            qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("Press Return to close this window.")));

        // vagrant ssh itself fails: its status is shown.
        qputenv("FAKE_VAGRANT_STATUS", "255");
        // This time the fake runs with FAKE_VAGRANT_STATUS=255. The script still exits 1 and names
        // the fake's own status.
        SSHHelper::sshEnvironment(
            record(QStringLiteral("abc"), QStringLiteral("web"), root.path()));
        result = runScript();
        // Unset before the comparisons, so a failing check cannot leave it set for later tests.
        qunsetenv("FAKE_VAGRANT_STATUS");
        QCOMPARE(result.first, 1);
        QVERIFY2(result.second.contains(QStringLiteral("ended with status 255")),
                 qPrintable(result.second));
    }

    // Two requests in quick succession: each runs its own machine's session. A script goes
    // once its shell has it open; one that no terminal ran goes at the next start.
    void eachRequestHasItsOwnScript()
    {
        QTemporaryDir root;
        const QString one = root.filePath(QStringLiteral("one"));
        const QString two = root.filePath(QStringLiteral("two"));
        QVERIFY(QDir().mkpath(one) && QDir().mkpath(two));
        // Two records in a row through the same workspace: the second request must not overwrite
        // the first one's script.
        SSHHelper::sshEnvironment(record(QStringLiteral("a"), QStringLiteral("web"), one));
        SSHHelper::sshEnvironment(record(QStringLiteral("b"), QStringLiteral("db"), two));
        QCOMPARE(m_workspace->calls.size(), 2);
        const QString first = m_workspace->calls.at(0).target;
        const QString second = m_workspace->calls.at(1).target;
        QVERIFY(first != second);
        for (const QString& script : {first, second}) {
            // Each script file name carries the vesk-ssh prefix and is owner-only.
            QVERIFY(QFileInfo(script).fileName().startsWith(QStringLiteral("vesk-ssh")));
            QCOMPARE(unixMode(script), 0700);
        }
        QVERIFY(
            test::readFile(first).contains(QByteArray("project=" + QFile::encodeName(one) + '\n')));
        // runScript runs the last recorded script, which is the second one. Running it deletes
        // that script, while the unrun first one stays until removeStaleScripts.
        auto [status, output] = runScript(); // the second
        QCOMPARE(status, 0);
        QCOMPARE(parseFakeRun(output).cwd, two);
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(first));
        SSHHelper::removeStaleScripts();
        QVERIFY(!QFileInfo::exists(first));
    }

    void recordWithoutFolderOpensNothing()
    {
        // A record with no folder produces no script and no terminal request.
        SSHHelper::sshEnvironment(record(QStringLiteral("a"), QStringLiteral("web"), std::nullopt));
        QVERIFY(m_workspace->calls.isEmpty());
    }

    void withoutRuntimeFolderUsesAPrivateCacheFolder()
    {
        // The runtime folder is saved and unset so the helper must fall back to the cache folder.
        // It is restored right after the call, before any check can return early.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // The expected fallback folder is XDG_CACHE_HOME with /vesk appended.
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/vesk");
        // A folder left with loose modes is made private again.
        QVERIFY(QDir().mkpath(cache));
        // Loosened to 0755 beforehand; the helper must tighten it back to 0700.
        QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 0755), 0);
        SSHHelper::sshEnvironment(
            record(QStringLiteral("a"), QStringLiteral("web"), QStringLiteral("/p")));
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(m_workspace->calls.size(), 1);
        // Script files in the cache folder start with vesk-ssh- as well.
        QVERIFY(m_workspace->calls.first().target.startsWith(cache + QStringLiteral("/vesk-ssh-")));
        QCOMPARE(unixMode(cache), 0700);
        QCOMPARE(unixMode(m_workspace->calls.first().target), 0700);
    }
};

VESK_TEST(TestSSHHelper)
#include "TestSSHHelper.moc"
