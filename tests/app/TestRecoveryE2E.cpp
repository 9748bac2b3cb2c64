/*
 * Writes a recovery file into the desktop's state folder before Vesk starts and waits for exactly
 * one Untitled window to open from it. It then sends SIGTERM and checks that Vesk ends normally
 * with exit code 0 and that the file still holds its content.
 */
#include "TestMain.h"
#include "DesktopE2ESupport.h"

// Work an earlier run could not save comes back at launch, and a termination signal (what
// systemd sends at logout) keeps it instead of losing it.
class TestRecoveryE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recoveredAtLaunchKeptAtTermination()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(true, &error), qPrintable(error));
        // The path lies under the Desktop's home, so the launched Vesk finds the file as part of
        // its user's state.
        const QString kept =
            desktop.home() + QStringLiteral("/.local/state/vesk/recovery/"
                                            "4f9c2b1e-0d3a-4c5b-9e8f-7a6b5c4d3e2f.vesk");
        QVERIFY(test::writeFile(kept, R"({"veskVersion":2,"boxName":"recovered/box"})"));
        QVERIFY(desktop.startVesk(machines()));
        QTRY_VERIFY2_WITH_TIMEOUT(desktop.visibleWindowNames()
                                          .filter(QRegularExpression(QStringLiteral("^Untitled")))
                                          .size() == 1,
                                  qPrintable(desktop.visibleWindowNames().join(u',')), kTimeout);
        QTest::qWait(500);
        desktop.screenshot(QStringLiteral("document-recovered-icewm"));

        // On Unix, terminate() sends SIGTERM, the termination signal this test is about.
        desktop.vesk().terminate();
        QVERIFY2(desktop.vesk().waitForFinished(kTimeout), "vesk did not end on SIGTERM");
        QCOMPARE(desktop.vesk().exitStatus(), QProcess::NormalExit);
        QCOMPARE(desktop.vesk().exitCode(), 0);
        QVERIFY(test::readFile(kept).contains("recovered/box"));
    }
};

VESK_TEST(TestRecoveryE2E)
#include "TestRecoveryE2E.moc"
