#include <QDBusConnectionInterface>

#include "DBusMenuSupport.h"
#include "SwayDesktopSupport.h"
#include "TestMain.h"

// Vesk on Wayland as sway users run it: headless sway, swaybar as the tray (its own
// StatusNotifier watcher and host), dunst for notices, the real vesk and the real vagrant with
// the test provider.
class TestWaylandE2E : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    QByteArray m_address;

    static QDBusConnection bus() { return QDBusConnection::connectToBus(QString(), "tray-host"); }

    // What swaybar's watcher lists.
    static QStringList registeredItems()
    {
        return trayhost::property(bus(), QStringLiteral("org.kde.StatusNotifierWatcher"),
                                  QStringLiteral("/StatusNotifierWatcher"),
                                  QStringLiteral("org.kde.StatusNotifierWatcher"),
                                  QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }
    static trayhost::Item vesksItem()
    {
        trayhost::Item item;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList items = registeredItems();
                if (items.isEmpty())
                    return false;
                item = trayhost::Item::fromRegistration(bus(), items.first());
                return !item.menuPath.isEmpty() &&
                       item.layout(bus()).find(QStringLiteral("web")) != nullptr;
            },
            kTimeout);
        return item;
    }

    // A project with one machine, "web", made by the real vagrant and powered off, so that it
    // is in the index of vesk's home. Its Up reports progress (a box download) for a while
    // when VESK_FAKE_PROGRESS says how many steps.
    static bool makeProject(const QString& home)
    {
        const QString project = home + QStringLiteral("/projects/shop");
        if (!test::writeFile(
                project + QStringLiteral("/Vagrantfile"),
                "require_relative \"fake_provider\"\n"
                "Vagrant.configure(\"2\") do |config|\n"
                "  config.vm.box_check_update = false\n"
                "  config.vm.synced_folder \".\", \"/vagrant\", disabled: true\n"
                "  config.vm.provider :vesk_fake do |fake|\n"
                "    fake.progress = Integer(ENV.fetch(\"VESK_FAKE_PROGRESS\", \"0\"))\n"
                "    fake.progress_delay = 0.2\n"
                "  end\n"
                "  config.vm.define \"web\"\n"
                "end\n") ||
            !QFile::copy(
                QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/fake_provider.rb"),
                project + QStringLiteral("/fake_provider.rb")))
            return false;
        for (const char* command : {"up", "halt"}) {
            QProcess vagrant;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), home);
            vagrant.setProcessEnvironment(environment);
            vagrant.setWorkingDirectory(project);
            vagrant.start(QStringLiteral("vagrant"), {QString::fromLatin1(command)});
            if (!vagrant.waitForFinished(60000) || vagrant.exitCode() != 0) {
                qWarning("vagrant %s: %s", command, vagrant.readAllStandardError().constData());
                return false;
            }
        }
        return true;
    }

    // Chooses a row of web's submenu in the tray host's menu.
    static bool chooseForWeb(const trayhost::Item& item, const QString& command)
    {
        const trayhost::MenuItem root = item.layout(bus());
        const trayhost::MenuItem* web = root.find(QStringLiteral("web"));
        const trayhost::MenuItem* row = web ? web->find(command) : nullptr;
        if (!row) {
            qWarning("no \"%s\" in %s", qPrintable(command),
                     qPrintable((web ? web->labels() : root.labels()).join(u'|')));
            return false;
        }
        return item.click(bus(), row->id);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString tool = SwayDesktop::missingTool(); !tool.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed (scripts/setup.sh)")));
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        test::useTestVagrantEnvironment();
        m_address = m_bus.start(true);
        QVERIFY2(!m_address.isEmpty(), "dbus-daemon could not be started");
        QVERIFY(
            QDBusConnection::connectToBus(QString::fromUtf8(m_address), "tray-host").isConnected());
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("tray-host")); }

    // No panel with a tray: the machines are in their window, as on X11 without a tray.
    void withoutATray()
    {
        SwayDesktop sway;
        QString error;
        QVERIFY2(sway.start(SwayDesktop::Bar::None, m_address, &error), qPrintable(error));
        QVERIFY(sway.startVesk(machines()));
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — ")),
                                  qPrintable(sway.titles().join(u',')), kTimeout);
        QCOMPARE(sway.window(QStringLiteral("Machines — "))->appId, QStringLiteral("vesk"));
        sway.screenshot(QStringLiteral("wayland-no-tray"));
    }

    // swaybar starts after vesk: its watcher gets vesk's item, with the whole menu; a left
    // click (Activate) opens the Machines window, since a Wayland client cannot place a menu
    // at the pointer; a machine command chosen in the menu runs to its end.
    void swaybarThatComesLater()
    {
        SwayDesktop sway;
        QString error;
        QVERIFY2(sway.start(SwayDesktop::Bar::Later, m_address, &error), qPrintable(error));
        QVERIFY(makeProject(sway.home()));
        QVERIFY(sway.startVesk({}));
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — ")),
                                  qPrintable(sway.titles().join(u',')), kTimeout);
        QVERIFY(registeredItems().isEmpty());

        sway.startBar();
        const trayhost::Item item = vesksItem();
        QVERIFY2(!item.menuPath.isEmpty(), qPrintable(registeredItems().join(u',')));
        // Its picture as pixels: a themed icon name alone shows as "missing" without the theme.
        QVERIFY(item.pixmapSizes(bus()) > 0);
        const trayhost::MenuItem root = item.layout(bus());
        QVERIFY2(root.find(QStringLiteral("web"))->children.size() > 2,
                 qPrintable(root.find(QStringLiteral("web"))->labels().join(u'|')));

        // Every window closed: vesk lives on in the tray.
        sway.swaymsg({QStringLiteral("[app_id=\"vesk\"] kill")});
        QTRY_VERIFY_WITH_TIMEOUT(sway.windows().isEmpty(), kTimeout);
        QTest::qWait(1000);
        QCOMPARE(sway.vesk().state(), QProcess::Running);

        QVERIFY(item.send(bus(), QStringLiteral("Activate"), 1270, 10));
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — ")),
                                  qPrintable(sway.titles().join(u',')), kTimeout);

        QVERIFY(chooseForWeb(item, QStringLiteral("Power On")));
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Complete: ")),
                                  qPrintable(sway.titles().join(u',')), 60000);
        // The index follows (vagrant wrote it; the watcher gathers changes for 3 s).
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — 1 running")),
                                  qPrintable(sway.titles().join(u',')), kTimeout);
        sway.screenshot(QStringLiteral("wayland-swaybar-tray"));
    }

    // A command ends while the user is in another window: dunst shows the notice, and its
    // action brings the output window back (focused, or marked urgent where the compositor's
    // rules keep focus where it is).
    void noticeBringsTheWindowBack()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dunstctl")).isEmpty())
            QSKIP("dunst is not installed (scripts/setup.sh)");
        SwayDesktop sway;
        QString error;
        QVERIFY2(sway.start(SwayDesktop::Bar::AtStart, m_address, &error), qPrintable(error));
        QProcess dunst;
        QVERIFY(sway.startClient(dunst, QStringLiteral("dunst"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::connectToBus(QString(), "tray-host")
                .interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")),
            kTimeout);
        QVERIFY(makeProject(sway.home()));
        QProcessEnvironment slowUp;
        slowUp.insert(QStringLiteral("VESK_FAKE_PROGRESS"), QStringLiteral("30"));
        QVERIFY(sway.startVesk({}, slowUp));
        const trayhost::Item item = vesksItem();
        QVERIFY2(!item.menuPath.isEmpty(), qPrintable(registeredItems().join(u',')));
        QVERIFY(item.send(bus(), QStringLiteral("Activate"), 1270, 10));
        QTRY_VERIFY_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — ")), kTimeout);

        QVERIFY(chooseForWeb(item, QStringLiteral("Power On")));
        const auto outputWindow = [&sway] {
            for (const SwayWindow& window : sway.windows()) {
                if (!window.title.startsWith(QStringLiteral("Machines — ")) &&
                    !window.title.startsWith(QStringLiteral("Welcome")))
                    return std::optional<SwayWindow>(window);
            }
            return std::optional<SwayWindow>();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(outputWindow(), qPrintable(sway.titles().join(u',')), kTimeout);
        QVERIFY2(!outputWindow()->title.startsWith(QStringLiteral("Complete: ")),
                 "the command ended before the user could turn away");
        // The user goes back to the machines while the box downloads.
        sway.swaymsg({QStringLiteral("[title=\"^Machines\"] focus")});
        QTRY_VERIFY_WITH_TIMEOUT(sway.window(QStringLiteral("Machines — "))->focused, kTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(sway.window(QStringLiteral("Complete: ")),
                                  qPrintable(sway.titles().join(u',')), 60000);
        QVERIFY(!sway.window(QStringLiteral("Complete: "))->focused);

        QTRY_COMPARE_WITH_TIMEOUT(
            sway.runClient(QStringLiteral("dunstctl"),
                           {QStringLiteral("count"), QStringLiteral("displayed")})
                .trimmed(),
            QStringLiteral("1"), kTimeout);
        sway.screenshot(QStringLiteral("wayland-dunst-notice"));
        sway.runClient(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                const std::optional<SwayWindow> window = sway.window(QStringLiteral("Complete: "));
                return window && (window->focused || window->urgent);
            }(),
            qPrintable(sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})), kTimeout);
        sway.screenshot(QStringLiteral("wayland-notice-shown"));
    }
};

VESK_TEST(TestWaylandE2E)
#include "TestWaylandE2E.moc"
