/*
 * Starts a test desktop, puts a fake vagrant script first on PATH and asks SSHHelper to open a
 * terminal for a machine read from a generated index. It then checks, from the file the script
 * writes, which folder and arguments vagrant received. The test is skipped where xterm is not
 * installed.
 */
#include "TestMain.h"
#include "DesktopE2ESupport.h"

// A real terminal: xterm runs the SSH script, which runs `vagrant ssh` in the machine's folder
// (a fake vagrant on PATH records what it was given and where).
class TestTerminalE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void xtermRunsVagrantSshInTheProjectFolder()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("xterm is not installed (scripts/setup.sh installs it)");
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(false, &error), qPrintable(error));
        QTemporaryDir work;
        const QString project = work.filePath(QStringLiteral("my web"));
        const QString bin = work.filePath(QStringLiteral("bin"));
        const QString record = work.filePath(QStringLiteral("record"));
        QVERIFY(QDir().mkpath(project) && QDir().mkpath(bin));
        // The fake script writes its working directory and then each argument, one per line, to
        // record.part, and renames that file to record. The file therefore appears only once it is
        // complete, so polling for its existence never reads half of it.
        QVERIFY(test::writeFile(bin + QStringLiteral("/vagrant"),
                                "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"" +
                                    QFile::encodeName(record) + ".part\"\nmv \"" +
                                    QFile::encodeName(record) + ".part\" \"" +
                                    QFile::encodeName(record) + "\"\n"));
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/vagrant"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        // DISPLAY, TERMINAL and PATH are set only for this scope. PATH keeps /usr/bin and /bin
        // after bin, so the script still finds the shell and mv.
        const test::ScopedEnvironment display("DISPLAY", desktop.display().toLocal8Bit());
        const test::ScopedEnvironment terminal("TERMINAL", QByteArray("xterm"));
        const test::ScopedEnvironment path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        const VagrantEnvironmentDictionary machines = parseMachineIndex(
            test::indexDocument({{"abc1234567", "web", "running", project, "debian/bookworm64"}}));
        QCOMPARE(machines.size(), 1);
        QString reason;
        QVERIFY2(SSHHelper::sshEnvironment(machines.values().first(), &reason), qPrintable(reason));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kTimeout);
        // The project folder "my web" contains a space, so this also checks that it arrives as one
        // working directory. The expected lines are that folder, then ssh, then the machine name
        // web.
        QCOMPARE(QString::fromUtf8(test::readFile(record)).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{project, QStringLiteral("ssh"), QStringLiteral("web")}));
    }
};

VESK_TEST(TestTerminalE2E)
#include "TestTerminalE2E.moc"
