/*
 * Checks SoftwareUpdater's two static helpers through data-driven rows: compareVersions, which
 * orders version strings, and millisecondsUntilNextCheck, which turns the time of the last check
 * into a delay before the next one. Each compare row is run in both argument orders. Each
 * nextCheck row is measured from one fixed UTC instant with a 43200-second interval.
 */
#include <QTest>

#include "SoftwareUpdater.h"
#include "TestMain.h"

using namespace vesk;

class TestVersionComparison : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Parts compare as numbers, so 1.10 beats 1.9. Absent parts count as zero and a leading
        // "v" or leading zeros do not matter. A suffix after "-" ranks below the bare release but
        // is still compared by its own text, and a string that is no version ranks below every
        // version and ties with any other such string.
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        QTest::newRow("numeric, not text") << "1.10.0"
                                           << "1.9.3" << 1;
        QTest::newRow("numeric minor") << "2.9"
                                       << "2.10" << -1;
        QTest::newRow("missing parts are zero") << "1.2"
                                                << "1.2.0" << 0;
        QTest::newRow("longer and larger") << "1.2.0.1"
                                           << "1.2" << 1;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << 1;
        QTest::newRow("leading v") << "v1.3"
                                   << "1.2.9" << 1;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("pre-release before release") << "1.2.0-beta"
                                                    << "1.2.0" << -1;
        QTest::newRow("pre-release after earlier release") << "1.3.0-rc1"
                                                           << "1.2.9" << 1;
        QTest::newRow("pre-releases by name") << "1.0-beta2"
                                              << "1.0-beta1" << 1;
        QTest::newRow("garbage below any version") << "latest"
                                                   << "0.0.1" << -1;
        QTest::newRow("two garbage equal") << ""
                                           << "x" << 0;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(SoftwareUpdater::compareVersions(a, b), expected);
        // Swapping the arguments must negate the result, so every row also proves the ordering is
        // antisymmetric, for example 1 and -1 for "1.10.0" against "1.9.3".
        QCOMPARE(SoftwareUpdater::compareVersions(b, a), -expected);
    }

    void nextCheck_data()
    {
        QTest::addColumn<qint64>("secondsSinceLast");
        QTest::addColumn<qint64>("expectedMs");
        // With the 43200 s interval: checked 3600 s ago leaves 43200 - 3600 = 39600 s, that is
        // 39600000 ms; 50000 s ago is past due and gives 0; a last check 7200 s in the future
        // (clock set back) falls back to the full 43200000 ms.
        QTest::newRow("just checked") << qint64(0) << qint64(43200000);
        QTest::newRow("an hour ago") << qint64(3600) << qint64(39600000);
        QTest::newRow("overdue") << qint64(50000) << qint64(0);
        QTest::newRow("clock went back") << qint64(-7200) << qint64(43200000);
    }
    void nextCheck()
    {
        QFETCH(qint64, secondsSinceLast);
        QFETCH(qint64, expectedMs);
        // A fixed instant keeps the expected milliseconds exact; the last check is placed
        // secondsSinceLast before it.
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(
            SoftwareUpdater::millisecondsUntilNextCheck(now.addSecs(-secondsSinceLast), now, 43200),
            expectedMs);
    }
};

VESK_TEST(TestVersionComparison)
#include "TestVersionComparison.moc"
