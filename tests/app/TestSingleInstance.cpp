/*
 * Runs the single-instance helper program as child processes and checks, through the lines each
 * one prints, how a second launch hands its file arguments or an activation request to the first
 * and then exits. Each test gets its own socket name under XDG_RUNTIME_DIR from init, so a socket
 * left by one test cannot answer another. Helper starts its process at construction, gathers its
 * standard output across calls to lines() and kills it on destruction. One test drives
 * SingleInstance in-process and writes raw bytes to its socket, checking that bad input closes the
 * connection and emits no signal.
 */
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "SingleInstance.h"
#include "TestMain.h"

using namespace vesk;

namespace {

// A helper process whose output lines are collected as they come.
class Helper
{
public:
    // Starts the process immediately. When folder is given it becomes the working directory, which
    // is what relative file arguments are resolved against.
    explicit Helper(const QStringList& arguments, const QString& folder = QString())
    {
        m_process.setProgram(QStringLiteral(SHELL_SINGLE_INSTANCE_HELPER));
        m_process.setArguments(arguments);
        if (!folder.isEmpty())
            m_process.setWorkingDirectory(folder);
        m_process.start();
    }
    // A helper still running at scope exit, such as the primary in each test, is killed so that no
    // process outlives its test. Waiting up to ten seconds reaps it.
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Output is appended rather than replaced, because readAllStandardOutput drains the buffer.
    // Repeated calls, as in QTRY_COMPARE polling, would otherwise lose earlier lines. Empty pieces
    // from newlines are skipped, so index 0 is the first printed line.
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    QProcess& process() { return m_process; }
    /// Waits for the end (which the event loop may already have seen).
    bool finish()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(30000);
        // Returns false if the process is still running after the 30-second wait.
        return m_process.state() == QProcess::NotRunning;
    }

private:
    QProcess m_process;
    // Every byte read so far. lines() splits it again on each call.
    QByteArray m_output;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QString m_name;

private Q_SLOTS:
    // Gives each test function and data row a fresh name. The static counter yields
    // vesk-test-1.socket, vesk-test-2.socket and so on in the runtime folder, which is created
    // first in case it is missing.
    void init()
    {
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        static int counter = 0;
        m_name = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                     .filePath(QStringLiteral("vesk-test-%1.socket").arg(++counter));
    }

    // The default name must sit directly in XDG_RUNTIME_DIR and contain the numeric user id, so
    // two users on one machine get different sockets.
    void defaultNameIsPerUserInRuntimeFolder()
    {
        const QString name = SingleInstance::defaultServerName();
        QCOMPARE(QFileInfo(name).absolutePath(),
                 QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).absoluteFilePath());
        QVERIFY(QFileInfo(name).fileName().contains(QString::number(::getuid())));
    }

    // In expected, %1 stands for the second process's working folder and is filled in once that
    // folder exists. The helper joins paths with | and decodes file URLs, so %20 becomes a space.
    void secondProcessHandsOverFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative paths, in order")
            << QStringList{QStringLiteral("web.vesk"), QStringLiteral("sub/db.vesk")}
            << "open: %1/web.vesk|%1/sub/db.vesk";
        QTest::newRow("absolute path and file URL")
            << QStringList{QStringLiteral("/srv/a b.vesk"),
                           QStringLiteral("file:///srv/c%20d.vesk")}
            << "open: /srv/a b.vesk|/srv/c d.vesk";
        QTest::newRow("no file asks to activate") << QStringList{} << "activate";
    }
    void secondProcessHandsOverFiles()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        Helper first({QStringLiteral("--name"), m_name});
        // The primary prints "primary <name>" once it is listening. Waiting for that line keeps
        // the second process from starting before the server exists.
        QTRY_COMPARE(first.lines().value(0), QStringLiteral("primary ") + m_name);

        // Runs in the temporary folder, so relative arguments resolve against it.
        Helper second(QStringList{QStringLiteral("--name"), m_name} + arguments, folder.path());
        QVERIFY(second.finish());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        // The second instance must print only "sent" and exit with 0, rather than becoming a
        // primary itself.
        QCOMPARE(second.lines(), QStringList{QStringLiteral("sent")});
        QTRY_COMPARE(first.lines().size(), 2);
        // The folder is made absolute the same way the paths are. For a folder /tmp/x, the first
        // row becomes "open: /tmp/x/web.vesk|/tmp/x/sub/db.vesk".
        QCOMPARE(first.lines().at(1), expected.arg(QFileInfo(folder.path()).absoluteFilePath()));
    }

    // A killed primary leaves its socket file behind. The next process must find nobody answering
    // on it, take the name over as primary, and then serve a third process.
    void staleSocketIsReplaced()
    {
        {
            Helper crashed({QStringLiteral("--name"), m_name});
            QTRY_COMPARE(crashed.lines().value(0), QStringLiteral("primary ") + m_name);
            crashed.process().kill(); // SIGKILL: the socket file stays behind
            QVERIFY(crashed.process().waitForFinished(10000));
        }
        // Confirms the leftover file really exists, so the test covers replacing a socket rather
        // than a clean start.
        QVERIFY(QFileInfo::exists(m_name));

        Helper next({QStringLiteral("--name"), m_name});
        QTRY_COMPARE(next.lines().value(0), QStringLiteral("primary ") + m_name);
        Helper second({QStringLiteral("--name"), m_name, QStringLiteral("/x.vesk")});
        QVERIFY(second.finish());
        QCOMPARE(second.process().exitCode(), 0);
        QTRY_COMPARE(next.lines().value(1), QStringLiteral("open: /x.vesk"));
    }

    void garbageFromAnotherProgramIsIgnored()
    {
        SingleInstance instance(m_name);
        QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
        QSignalSpy opened(&instance, &SingleInstance::openFilesRequested);
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);

        QLocalSocket intruder;
        intruder.connectToServer(m_name);
        QVERIFY(intruder.waitForConnected(5000));
        // Twelve bytes the server does not accept as a message. It must close the connection
        // without emitting either signal.
        intruder.write(QByteArray("\x00\x00\x00\x08hello!!!", 12));
        intruder.flush();
        QTRY_COMPARE(intruder.state(), QLocalSocket::UnconnectedState);
        QLocalSocket huge;
        huge.connectToServer(m_name);
        QVERIFY(huge.waitForConnected(5000));
        // Only these four bytes are ever sent. The server must drop this connection as well,
        // because QTRY_COMPARE would time out if it kept waiting for more.
        huge.write(QByteArray("\x7f\xff\xff\xff", 4));
        huge.flush();
        QTRY_COMPARE(huge.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(activated.count(), 0);

        // Still serving the real thing.
        Helper second({QStringLiteral("--name"), m_name, QStringLiteral("/y.vesk")});
        // The primary keeps listening after both bad connections: a real second process is still
        // served and its path is delivered.
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toStringList(), QStringList{QStringLiteral("/y.vesk")});
        QVERIFY(second.finish());
        QCOMPARE(second.lines(), QStringList{QStringLiteral("sent")});
    }
};

VESK_TEST(TestSingleInstance)
#include "TestSingleInstance.moc"
