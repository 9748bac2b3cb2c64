#include "TestMain.h"
#include "DesktopE2ESupport.h"

// The tray on a real tray host: the icon is embedded, its menu lists the index's machines in
// order, and "Machines..." in its "Vesk" submenu opens the Machines window.
class TestTrayE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayMenuAndMachinesWindow()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(true, &error), qPrintable(error));
        QVERIFY(desktop.startVesk(machines()));

        std::optional<QPoint> icon;
        QVERIFY2(QTest::qWaitFor([&] { return (icon = desktop.trayIconCentre()).has_value(); },
                                 kTimeout),
                 "the tray host never embedded the icon");
        // The welcome window is what the launch rules choose; no Machines window with a tray.
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop.visibleWindowNames().contains(QStringLiteral("Welcome to Vesk")), kTimeout);
        QVERIFY(!desktop.visibleWindowNames().join(u'\n').contains(QStringLiteral("Machines")));
        desktop.screenshot(QStringLiteral("tray-icewm-panel"),
                           QStringLiteral("240x30+%1+738").arg(qMax(0, icon->x() - 200)));

        // A click opens the menu; each machine row opens a submenu named like the row. Keys go
        // to the menu only once it is up.
        const qsizetype windows = desktop.visibleWindowNames().size();
        const auto openMenu = [&] {
            desktop.click(*icon);
            return QTest::qWaitFor([&] { return desktop.visibleWindowNames().size() > windows; },
                                   kTimeout);
        };
        QVERIFY2(openMenu(), "a click on the icon opened no menu");
        QTest::qWait(200);
        desktop.screenshot(QStringLiteral("tray-icewm-menu"));
        for (const QString& title :
             {QStringLiteral("web"), QStringLiteral("db"), QStringLiteral("0a1b2c3")}) {
            desktop.keys({"Down", "Right"});
            QTRY_VERIFY2_WITH_TIMEOUT(desktop.visibleWindowNames().contains(title),
                                      qPrintable(desktop.visibleWindowNames().join(u',')),
                                      kTimeout);
            desktop.keys({"Left"});
        }
        desktop.keys({"Escape"});
        QTRY_COMPARE_WITH_TIMEOUT(desktop.visibleWindowNames().size(), windows, kTimeout);

        // Up from the top wraps to "Quit Vesk"; above it is the "Vesk" submenu, whose second
        // group starts with "Machines...", after About and Preferences (a build without an
        // update feed has no Check for Updates).
        QVERIFY2(openMenu(), "a click on the icon opened no menu");
        QTest::qWait(200);
        desktop.keys({"Up", "Up", "Right", "Down", "Down", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(
            desktop.visibleWindowNames().contains(QStringLiteral("Machines — 1 running")),
            qPrintable(desktop.visibleWindowNames().join(u',')), kTimeout);
        QTest::qWait(300);
        desktop.screenshot(QStringLiteral("machines-window-icewm"));
        QCOMPARE(desktop.vesk().state(), QProcess::Running);
    }
};

VESK_TEST(TestTrayE2E)
#include "TestTrayE2E.moc"
