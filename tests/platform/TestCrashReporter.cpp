/*
 * Tests the crash reporter by crashing a separate helper program, whose path comes from the
 * SHELL_CRASH_HELPER build definition, and then reading the log it leaves. init empties the log
 * folder before every test, so each test sees only files that its own run wrote. The fatal-signal
 * rows check the exit status, that exactly one log exists, and the log's name, time stamp,
 * permissions and contents. Other tests check that a helper which does not crash writes nothing,
 * and that the shared reporter in this process keeps what start was given.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include "CrashReporter.h"
#include "TestMain.h"
#include "TestSupport.h"

using namespace vesk;

class TestCrashReporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Emptying the folder before each test makes the later check for exactly one file meaningful.
    // It also means the isDir check in startRecordsSecretAndServices can only pass if start
    // creates the folder again.
    void init() { QDir(CrashReporter::logFolder()).removeRecursively(); }

    void logFolderIsUnderVeskDataFolder()
    {
        QCOMPARE(CrashReporter::logFolder(),
                 QDir::homePath() + QStringLiteral("/.local/share/Vesk/Logs/CrashReporter"));
    }

    void fatalSignalWritesLog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("frame");
        // The test expects exitCode to hold the number of the signal that ended the helper: 11 for
        // SIGSEGV and 6 for SIGABRT on Linux. frame is text that must appear in the backtrace: the
        // helper's crashing function, or the abort entry followed by an offset.
        QTest::newRow("segmentation fault") << "segv" << 11 << "SIGSEGV"
                                            << "crashWithSegmentationFault";
        QTest::newRow("abort") << "abort" << 6 << "SIGABRT"
                               << "(abort+";
    }
    void fatalSignalWritesLog()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QString, signalName);
        QFETCH(QString, frame);

        // The file name has whole-second resolution, so the window reaches one second before the
        // start and one second after the end.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QProcess helper;
        helper.setProgram(QStringLiteral(SHELL_CRASH_HELPER));
        helper.setArguments({how});
        // Under AddressSanitizer the fatal signals are left to the program, as in a release build.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The new options are appended after a ':' to any that are already set, so the caller's
        // sanitizer settings are kept.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                              "handle_sigill=0:handle_abort=0"));
        helper.setProcessEnvironment(environment);
        helper.start();
        // A helper that hangs fails the test after 60000 ms, instead of blocking the run.
        QVERIFY(helper.waitForFinished(60000));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        // It still dies of the signal, so the system sees a crash.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), signal);

        const QDir folder(CrashReporter::logFolder());
        const QStringList logs = folder.entryList(QDir::Files);
        QCOMPARE(logs.size(), 1);
        // The name must be the helper's name, an underscore, a yyyy-MM-dd-HHmmss time and the
        // .crash suffix, with nothing else around them.
        const QRegularExpressionMatch name =
            QRegularExpression(
                QStringLiteral("^shell_crash_helper_(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.crash$"))
                .match(logs.first());
        QVERIFY2(name.hasMatch(), qPrintable(logs.first()));
        // The name carries the UTC time of the crash itself.
        QDateTime stamp =
            QDateTime::fromString(name.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
        // fromString gives a local time. setTimeZone keeps the same date and clock time but marks
        // it as UTC, which is how the name was written.
        stamp.setTimeZone(QTimeZone::utc());
        // Removing the milliseconds of before allows a crash in the same second: if before is
        // 10.700 s into a minute it becomes 10.000 s, and a stamp of 10 s passes.
        QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after,
                 qPrintable(stamp.toString(Qt::ISODate)));

        const QString path = folder.filePath(logs.first());
        // Masking with the group-read and other-read bits must leave no permissions, so only the
        // owner can read the log.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        const QString log = QString::fromUtf8(test::readFile(path));
        // The labels are padded with spaces so that the values line up in one column.
        QVERIFY2(
            log.contains(QStringLiteral("Signal:          %1 (%2)").arg(signal).arg(signalName)),
            qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Process:         shell_crash_helper [")));
        QVERIFY(log.contains(QStringLiteral("Date/Time:       ") +
                             stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                             QStringLiteral(" UTC")));
        // The backtrace heading must exist and must not start the file, so the header fields come
        // before it.
        const qsizetype backtrace = log.indexOf(QStringLiteral("\nBacktrace:\n"));
        QVERIFY(backtrace > 0);
        // Only lines that contain "[0x" after the heading count as frames, and at least three are
        // required.
        const QStringList frames =
            log.mid(backtrace).split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("[0x"));
        QVERIFY2(frames.size() >= 3, qPrintable(log));
        QVERIFY2(log.contains(frame), qPrintable(log));
        // The secret is not written into logs that users send.
        QVERIFY(!log.contains(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    }

    void withoutCrashNothingIsWritten()
    {
        QProcess helper;
        // With "live" the helper prints "still alive" and exits with 0. The folder that init
        // emptied must then still hold no files.
        helper.start(QStringLiteral(SHELL_CRASH_HELPER), {QStringLiteral("live")});
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("still alive"));
        QVERIFY(QDir(CrashReporter::logFolder()).entryList(QDir::Files).isEmpty());
    }

    void startRecordsSecretAndServices()
    {
        // The reporter is a shared instance in the test process. Its start returns whether it
        // succeeded, and the secret and services must then read back unchanged.
        CrashReporter& reporter = CrashReporter::sharedInstance();
        const QString secret = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
        QVERIFY(reporter.start(secret, {QStringLiteral("Analytics"), QStringLiteral("Crashes")}));
        QVERIFY(reporter.isStarted());
        QCOMPARE(reporter.secret(), secret);
        QCOMPARE(reporter.services(),
                 QStringList({QStringLiteral("Analytics"), QStringLiteral("Crashes")}));
        QVERIFY(QFileInfo(CrashReporter::logFolder()).isDir());
    }
};

VESK_TEST(TestCrashReporter)
#include "TestCrashReporter.moc"
