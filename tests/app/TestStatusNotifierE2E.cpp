#include "DBusMenuSupport.h"
#include "DesktopE2ESupport.h"
#include "StatusNotifierWatcher.h"
#include "TestMain.h"

using trayhost::MenuItem;

// The tray as KDE Plasma, GNOME's AppIndicator extension and waybar show it: a StatusNotifier
// item whose menu the host reads over D-Bus, from a watcher on the session bus.
class TestStatusNotifierE2E : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    std::unique_ptr<QObject> m_watcherObject;
    StatusNotifierWatcher* m_watcher = nullptr;

    bool startWatcher() const
    {
        return host().registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    // The first item that registered, and its menu.
    trayhost::Item registeredItem() const
    {
        return trayhost::Item::fromRegistration(host(), m_watcher->items().value(0));
    }

    QDBusConnection host() const
    {
        return QDBusConnection::connectToBus(QString(), QStringLiteral("host"));
    }

    // Says again that a host is there, as a panel's watcher may.
    void announceHost() const
    {
        host().send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                               QStringLiteral("org.kde.StatusNotifierWatcher"),
                                               QStringLiteral("StatusNotifierHostRegistered")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray address = m_bus.start();
        QVERIFY2(!address.isEmpty(), "dbus-daemon could not be started");
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("host"));
        QVERIFY(bus.isConnected());
    }
    void init()
    {
        m_watcherObject = std::make_unique<QObject>();
        m_watcher = new StatusNotifierWatcher(m_watcherObject.get());
        QVERIFY(
            host().registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcherObject.get()));
    }
    void cleanup()
    {
        host().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        host().unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_watcherObject.reset();
        m_watcher = nullptr;
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("host")); }

    // Hosts that ignore LayoutUpdated show a submenu as they first read it: every machine's
    // submenu is complete before anything asks for it to be opened.
    void machineSubmenusAreCompleteWhenFirstRead()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(false, &error), qPrintable(error));
        desktop.useSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(startWatcher());
        QVERIFY(desktop.startVesk(machines()));
        auto* watcher = m_watcher;
        QTRY_VERIFY_WITH_TIMEOUT(!watcher->items().isEmpty(), kTimeout);
        // The item may register before its menu is exported.
        trayhost::Item item;
        QTRY_VERIFY_WITH_TIMEOUT(!(item = registeredItem()).menuPath.isEmpty(), kTimeout);
        MenuItem root;
        QTRY_VERIFY_WITH_TIMEOUT((root = item.layout(host())).find(QStringLiteral("web")),
                                 kTimeout);
        for (const char* name : {"web", "db"}) {
            const MenuItem* machine = root.find(QString::fromLatin1(name));
            QVERIFY2(machine, name);
            QCOMPARE(machine->properties.value(QStringLiteral("children-display")).toString(),
                     QStringLiteral("submenu"));
            QVERIFY2(machine->children.size() > 2, name);
        }
        // The first row is the machine's state, as in a popup menu.
        const MenuItem* web = root.find(QStringLiteral("web"));
        QCOMPARE(web->children.first().label(), QStringLiteral("Running"));

        // A command chosen in the host's menu runs in vesk: "Machines..." opens its window.
        const MenuItem* application = root.find(QStringLiteral("Vesk"));
        QVERIFY(application);
        const MenuItem* machinesItem = application->find(QStringLiteral("Machines..."));
        QVERIFY(machinesItem);
        QVERIFY(item.click(host(), machinesItem->id));
        QTRY_VERIFY2_WITH_TIMEOUT(
            desktop.visibleWindowNames().filter(QStringLiteral("Machines — ")).size() == 1,
            qPrintable(desktop.visibleWindowNames().join(u',')), kTimeout);
        desktop.closeWindow(
            desktop.visibleWindowNames().filter(QStringLiteral("Machines — ")).first());
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop.visibleWindowNames().filter(QStringLiteral("Machines — ")).isEmpty(), kTimeout);

        // A host that asks for the menu instead of drawing it (swaybar's right click) gets it.
        const int before = desktop.visibleWindowNames().size();
        QVERIFY(item.send(host(), QStringLiteral("ContextMenu"), 500, 10));
        QTRY_VERIFY2_WITH_TIMEOUT(desktop.visibleWindowNames().size() == before + 1,
                                  qPrintable(desktop.visibleWindowNames().join(u',')), kTimeout);
        desktop.screenshot(QStringLiteral("tray-menu-dbus-context"));
    }

    // A tray at start, then its watcher restarting: one item, on vesk's unique bus name, the
    // whole time; registered again with the new watcher; again when the watcher dropped it; a
    // host announced twice changes nothing. Qt's own icon stays out of the X11 tray beside it.
    void oneItemForTheLifeOfTheProcess()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(true, &error), qPrintable(error));
        desktop.useSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(startWatcher());
        QVERIFY(desktop.startVesk(machines()));
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->items().size(), 1, kTimeout);
        const QString name = m_watcher->items().first();
        QVERIFY2(name.startsWith(u':'), qPrintable(name));
        announceHost();
        QTest::qWait(2500);
        QCOMPARE(m_watcher->items(), QStringList{name});
        QVERIFY(!desktop.trayIconCentre());

        // The panel restarts: its new watcher gets the same item.
        host().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QTest::qWait(500);
        m_watcher->forget();
        QVERIFY(startWatcher());
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->items(), QStringList{name}, kTimeout);
        // A host that dropped it (GNOME's extension when it could not read it) gets it again.
        m_watcher->forget();
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->items(), QStringList{name}, kTimeout);
        MenuItem root;
        QTRY_VERIFY_WITH_TIMEOUT(
            (root = registeredItem().layout(host())).find(QStringLiteral("web")), kTimeout);
        QVERIFY(!desktop.trayIconCentre());
    }

    // Plasma and Xfce started after Vesk: their X11 tray shows Qt's icon, their watcher ours.
    // Only one of them is shown: ours, while the watcher is there; Qt's when it goes.
    void aPanelAfterVeskShowsOneIcon()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(true, &error), qPrintable(error));
        desktop.useSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(desktop.startVesk(machines()));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.trayIconCentre().has_value(), kTimeout);
        QVERIFY(startWatcher());
        announceHost();
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->items().size(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.trayIconCentre().has_value(), kTimeout);
        announceHost();
        QTest::qWait(2500);
        QCOMPARE(m_watcher->items().size(), 1);
        desktop.screenshot(QStringLiteral("tray-one-icon-after-panel"));

        host().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.trayIconCentre().has_value(), kTimeout);
    }

    // GNOME's AppIndicator extension switched on, or a panel that starts after Vesk: without a
    // tray at start the Machines window is there; when the watcher appears the icon goes to it
    // and closing the window no longer quits; when the watcher goes, the window comes back.
    void aTrayThatComesLater()
    {
        Desktop desktop;
        QString error;
        QVERIFY2(desktop.start(false, &error), qPrintable(error));
        desktop.useSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(desktop.startVesk(machines()));
        const auto machinesWindows = [&desktop] {
            return desktop.visibleWindowNames().filter(QStringLiteral("Machines — "));
        };
        QTRY_COMPARE_WITH_TIMEOUT(machinesWindows().size(), 1, kTimeout);

        QVERIFY(startWatcher());
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->items().isEmpty(), kTimeout);
        trayhost::Item item;
        QTRY_VERIFY_WITH_TIMEOUT(!(item = registeredItem()).menuPath.isEmpty(), kTimeout);
        MenuItem root;
        QTRY_VERIFY_WITH_TIMEOUT((root = item.layout(host())).find(QStringLiteral("web")),
                                 kTimeout);
        QVERIFY(root.find(QStringLiteral("web"))->children.size() > 2);

        // Every window closed: Vesk lives on in the tray.
        for (const QString& title : desktop.visibleWindowNames())
            desktop.closeWindow(title);
        QTRY_VERIFY_WITH_TIMEOUT(machinesWindows().isEmpty(), kTimeout);
        QTest::qWait(1000);
        QCOMPARE(desktop.vesk().state(), QProcess::Running);

        // The tray goes: the machines come back in their window.
        host().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QTRY_COMPARE_WITH_TIMEOUT(machinesWindows().size(), 1, kTimeout);
    }
};

VESK_TEST(TestStatusNotifierE2E)
#include "TestStatusNotifierE2E.moc"
