#include "TestMain.h"
#include "DesktopE2ESupport.h"

// A desktop without a tray: the Machines window is there at launch, and closing every window
// ends Vesk normally instead of leaving an invisible process behind.
class TestNoTrayE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void machinesWindowAtLaunchAndQuitWithTheLastWindow()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(false, &error), qPrintable(error));
        QVERIFY(desktop.startVesk(machines()));
        const QString title = QStringLiteral("Machines — 1 running");
        QTRY_VERIFY2_WITH_TIMEOUT(desktop.visibleWindowNames().contains(title),
                                  qPrintable(desktop.visibleWindowNames().join(u',')), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop.visibleWindowNames().contains(QStringLiteral("Welcome to Vesk")), kTimeout);
        QTest::qWait(300);
        desktop.screenshot(QStringLiteral("machines-window-no-tray-icewm"));

        desktop.closeWindow(QStringLiteral("Welcome to Vesk"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !desktop.visibleWindowNames().contains(QStringLiteral("Welcome to Vesk")), kTimeout);
        // One window left: Vesk is still there.
        QTest::qWait(500);
        QCOMPARE(desktop.vesk().state(), QProcess::Running);
        desktop.closeWindow(title);
        QVERIFY2(desktop.vesk().waitForFinished(kTimeout), "vesk kept running without a window");
        QCOMPARE(desktop.vesk().exitStatus(), QProcess::NormalExit);
        QCOMPARE(desktop.vesk().exitCode(), 0);
    }
};

VESK_TEST(TestNoTrayE2E)
#include "TestNoTrayE2E.moc"
