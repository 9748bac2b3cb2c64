/*
 * Tests the helpers from Utilities.h: the standard date text and its parser across time zones and
 * locales, GMTDate, UUID strings, creation of the application support folder, and the short locale
 * date. writeFileAtomically and AtomicFile are tested under a file-size limit, on a small tmpfs
 * that fills up part-way, with three threads writing in one folder, with symbolic links followed
 * or replaced, and with permissions kept or restricted to the owner. Each test starts from the
 * en_US locale and the UTC zone, and several switch them for their own cases.
 */
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "TestMain.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <atomic>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace vesk;

class TestUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Reset before every test function, since several tests change the locale or the zone.
        test::setLocale("en_US");
        test::setTimeZone("UTC");
    }

    void standardDateString_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QString>("expected");
        // The rows show a 12-hour clock with two-digit hours: 23:54 reads 11:54 PM, 9:05 reads
        // 09:05 AM, noon reads 12:00 PM, and 0:30 reads 12:30 AM.
        const QDate dec6(2026, 12, 6);
        QTest::newRow("late evening")
            << QByteArray("Europe/Berlin") << QDateTime(dec6, QTime(23, 54))
            << "Sun, Dec 06 2026 11:54 PM";
        QTest::newRow("leading zero hour")
            << QByteArray("America/New_York") << QDateTime(dec6, QTime(9, 5))
            << "Sun, Dec 06 2026 09:05 AM";
        QTest::newRow("noon") << QByteArray("UTC") << QDateTime(QDate(2026, 1, 1), QTime(12, 0))
                              << "Thu, Jan 01 2026 12:00 PM";
        QTest::newRow("midnight") << QByteArray("Asia/Tokyo")
                                  << QDateTime(QDate(2026, 7, 4), QTime(0, 30))
                                  << "Sat, Jul 04 2026 12:30 AM";
    }
    void standardDateString()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, local);
        QFETCH(QString, expected);
        // The process zone is set to the row's zone, so formatting and parsing both use that
        // zone's wall clock.
        test::setTimeZone(zone);
        // Build the instant from the wall-clock reading in that zone.
        const QDateTime instant(local.date(), local.time(), QTimeZone(zone));
        QCOMPARE(vesk::standardDateString(instant), expected);
        // Parsing the text must give back the same instant, which shows the parser reads the wall
        // clock in the current zone.
        const std::optional<QDateTime> parsed = vesk::standardDate(expected);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
    }

    void standardDateRefusesOtherText_data()
    {
        QTest::addColumn<QString>("text");
        // An ISO date, a 24-hour time without AM or PM, trailing text, German names under en_US,
        // and an unknown month are all refused.
        QTest::newRow("empty") << QString();
        QTest::newRow("ISO date") << "2026-12-06T23:54:00";
        QTest::newRow("24-hour clock") << "Sun, Dec 06 2026 23:54";
        QTest::newRow("trailing text") << "Sun, Dec 06 2026 11:54 PM and more";
        QTest::newRow("German names") << "So., Dez. 06 2026 11:54 PM";
        QTest::newRow("month out of range") << "Sun, Foo 06 2026 11:54 PM";
    }
    void standardDateRefusesOtherText()
    {
        QFETCH(QString, text);
        QVERIFY(!vesk::standardDate(text).has_value());
    }

    void otherLocaleNames()
    {
        // Under de_DE the names are German, and text written in that locale parses back, unlike
        // the German row refused under en_US.
        test::setLocale("de_DE");
        const QDateTime instant(QDate(2026, 12, 6), QTime(23, 54), QTimeZone::utc());
        const QString text = vesk::standardDateString(instant);
        QVERIFY2(text.startsWith(QStringLiteral("So")), qPrintable(text));
        QCOMPARE(vesk::standardDate(text)->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
    }

    void GMTDateShowsUtcWallClock_data()
    {
        QTest::addColumn<QByteArray>("zone");
        // The Kathmandu row has an offset that is not a whole number of hours.
        QTest::newRow("UTC+2") << QByteArray("Africa/Cairo");
        QTest::newRow("UTC-5") << QByteArray("America/Bogota");
        QTest::newRow("UTC+5:45") << QByteArray("Asia/Kathmandu");
        QTest::newRow("UTC") << QByteArray("UTC");
    }
    void GMTDateShowsUtcWallClock()
    {
        QFETCH(QByteArray, zone);
        test::setTimeZone(zone);
        // The two readings bracket the call, so the shown minute must match one of them even if
        // the clock turns a minute in between.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QString shown = vesk::standardDateString(vesk::GMTDate());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        // The text reads the UTC time of day, whatever the zone says.
        test::setTimeZone("UTC");
        const QString expectedBefore = vesk::standardDateString(before);
        const QString expectedAfter = vesk::standardDateString(after);
        QVERIFY2(shown == expectedBefore || shown == expectedAfter, qPrintable(shown));
    }

    void UUIDStrings()
    {
        // Uppercase hexadecimal in groups of 8-4-4-4-12, 36 characters with the dashes.
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 100; ++i) {
            const QString uuid = vesk::UUIDString();
            QCOMPARE(uuid.size(), 36);
            QVERIFY2(form.match(uuid).hasMatch(), qPrintable(uuid));
            seen.insert(uuid);
        }
        // All 100 strings must be distinct.
        QCOMPARE(seen.size(), 100);
    }

    void applicationSupportDirectoryIsCreated()
    {
        const QString expected = test::homePath() + QStringLiteral("/.local/share/Vesk");
        // The folder is removed first, so the call must create it.
        QDir(expected).removeRecursively();
        QCOMPARE(vesk::applicationSupportDirectory(), expected);
        QVERIFY(QDir(expected).exists());
        // A second call must keep what the folder already holds.
        test::writeFile(expected + QStringLiteral("/keep.txt"), "kept");
        QCOMPARE(vesk::applicationSupportDirectory(), expected);
        QCOMPARE(test::readFile(expected + QStringLiteral("/keep.txt")), QByteArray("kept"));
    }

    void shortDateIsNumeric()
    {
        const QDateTime date(QDate(2026, 12, 6), QTime(10, 0), QTimeZone::utc());
        // en_US gives month/day/two-digit year without leading zeros, and de_DE gives
        // day.month.year with them.
        QCOMPARE(vesk::shortDateString(date), QStringLiteral("12/6/26"));
        test::setLocale("de_DE");
        QCOMPARE(vesk::shortDateString(date), QStringLiteral("06.12.26"));
    }

    void atomicWriteReportsFailure()
    {
        const QString folder = test::homePath() + QStringLiteral("/atomic");
        QDir().mkpath(folder);
        QString reason;
        QVERIFY(vesk::writeFileAtomically(folder + QStringLiteral("/a.txt"), "one", &reason));
        QVERIFY(vesk::writeFileAtomically(folder + QStringLiteral("/a.txt"), "two", &reason));
        QCOMPARE(test::readFile(folder + QStringLiteral("/a.txt")), QByteArray("two"));
        // A missing parent folder makes the write fail and fills in the reason.
        QVERIFY(
            !vesk::writeFileAtomically(folder + QStringLiteral("/missing/a.txt"), "x", &reason));
        QVERIFY(!reason.isEmpty());
    }

    // A write that fails part-way keeps the old file byte for byte and leaves no temporary
    // file behind: the file may not grow past 4 KiB, or the disk (a 64 KiB file system) is full.
    void atomicWriteSurvivesAFullDisk_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        // 4097 bytes is one byte over the 4096-byte limit set below, and 200000 bytes goes far
        // past it as well as past the 64 KiB file system.
        QTest::newRow("just past the size limit") << 4097 << false << "File too large";
        QTest::newRow("many buffers past it") << 200000 << false << "File too large";
        QTest::newRow("a full disk") << 200000 << true << "No space left on device";
    }
    void atomicWriteSurvivesAFullDisk()
    {
        QFETCH(int, size);
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        QTemporaryDir root;
        QString folder = root.path();
        if (fullDisk) {
            folder += QStringLiteral("/small-disk");
            QVERIFY(QDir().mkpath(folder));
            // Mounting needs root; the test is skipped when not running as root or when the mount
            // fails.
            if (::geteuid() != 0 ||
                QProcess::execute(QStringLiteral("/bin/mount"),
                                  {"-t", "tmpfs", "-o", "size=64k", "vesk-test", folder}) != 0)
                QSKIP("No file system could be mounted here");
        }
        // The guard unmounts on every way out of the test, including a failed check that returns
        // early.
        const auto unmount = qScopeGuard([&] {
            if (fullDisk)
                QProcess::execute(QStringLiteral("/bin/umount"), {folder});
        });
        const QString path = folder + QStringLiteral("/web.vesk");
        const QByteArray old = "{\"veskVersion\":2,\"boxName\":\"old\"}";
        QVERIFY(test::writeFile(path, old));
        QString said;
        {
            // The size limit applies only inside this scope, so the file reads and listing below
            // are not limited.
            std::optional<test::ScopedFileSizeLimit> limit;
            if (!fullDisk)
                limit.emplace(4096);
            // said receives the system's error text, compared with the row's reason below.
            QVERIFY(!vesk::writeFileAtomically(path, QByteArray(size, 'x'), &said));
            // What fits is written.
            QVERIFY(vesk::writeFileAtomically(folder + QStringLiteral("/small"), "ok"));
        }
        QCOMPARE(said, reason);
        QCOMPARE(test::readFile(path), old);
        // Hidden files are listed too, so a leftover temporary would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"small", "web.vesk"}));
    }

    // Writers in one folder sweep each other's dead temporaries, never a live one: each file's
    // every write lands, and nothing is left over.
    void writersInOneFolderKeepTheirTemporaries()
    {
        QTemporaryDir folder;
        // Atomic because three threads count failures; only the thread whose increment returns 0
        // writes firstFailure.
        std::atomic_int failures = 0;
        QString firstFailure;
        const auto writer = [&](const QString& name) {
            for (int i = 0; i < 400; ++i) {
                QString reason;
                if (!vesk::writeFileAtomically(folder.filePath(name), QByteArray::number(i),
                                               &reason) &&
                    failures++ == 0)
                    firstFailure = name + QStringLiteral(": ") + reason;
            }
        };
        // Each thread writes its own file 400 times, so the only thing the threads share is the
        // folder.
        std::thread a(writer, QStringLiteral("a.vesk"));
        std::thread b(writer, QStringLiteral("b.vesk"));
        std::thread c(writer, QStringLiteral("Vagrantfile"));
        a.join();
        b.join();
        c.join();
        QVERIFY2(failures == 0, qPrintable(firstFailure));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"a.vesk", "b.vesk", "Vagrantfile"}));
        // The last of the 400 writes, number 399, must be the content.
        QCOMPARE(test::readFile(folder.filePath(QStringLiteral("b.vesk"))), QByteArray("399"));
    }

    // Documents behind a link stay behind it; exported files and scripts replace the link.
    void atomicWriteAndLinks_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("followed") << true << false;
        QTest::newRow("followed, dangling") << true << true;
        QTest::newRow("replaced") << false << false;
        QTest::newRow("replaced, dangling") << false << true;
    }
    void atomicWriteAndLinks()
    {
        QFETCH(bool, follow);
        QFETCH(bool, dangling);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("elsewhere/target"));
        QDir().mkpath(folder.filePath(QStringLiteral("elsewhere")));
        if (!dangling)
            QVERIFY(test::writeFile(target, "target"));
        const QString link = folder.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(vesk::writeFileAtomically(link, "new", nullptr,
                                          follow ? vesk::AtomicFile::Links::Follow
                                                 : vesk::AtomicFile::Links::Replace));
        QCOMPARE(test::readFile(link), QByteArray("new"));
        // Following keeps the link and writes through it, while replacing turns the link into a
        // regular file.
        QCOMPARE(QFileInfo(link).isSymLink(), follow);
        if (follow)
            QCOMPARE(test::readFile(target), QByteArray("new"));
        else
            QCOMPARE(QFileInfo::exists(target), !dangling);
        // An existing target keeps its original content.
        if (!follow && !dangling)
            QCOMPARE(test::readFile(target), QByteArray("target"));
    }

    void atomicWriteKeepsPermissions()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("run.sh"));
        QVERIFY(test::writeFile(path, "old"));
        // Owner read, write and execute plus group read, and nothing for others.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup);
        QVERIFY(vesk::writeFileAtomically(path, "new"));
        const QFileDevice::Permissions kept = QFileInfo(path).permissions();
        QVERIFY(kept & QFileDevice::ExeOwner);
        QVERIFY(kept & QFileDevice::ReadGroup);
        QVERIFY(!(kept & QFileDevice::ReadOther));
        // AtomicFile is used directly: setOwnerOnly before writing, then write and commit.
        vesk::AtomicFile secret(folder.filePath(QStringLiteral("token")));
        secret.setOwnerOnly(true);
        QVERIFY(secret.write("s3cret") && secret.commit());
        const QFileDevice::Permissions token =
            QFileInfo(folder.filePath(QStringLiteral("token"))).permissions();
        QVERIFY(token & QFileDevice::ReadOwner);
        // An owner-only file has no group or other permission bits.
        QVERIFY(!(token & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther)));
    }
};

VESK_TEST(TestUtilities)
#include "TestUtilities.moc"
