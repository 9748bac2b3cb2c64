#include <utime.h>

#include <QElapsedTimer>
#include <QThread>
#include <QHostAddress>
#include <QTcpServer>

#include "DBusMenuSupport.h"
#include "DesktopE2ESupport.h"
#include "StatusNotifierWatcher.h"
#include "TestMain.h"

// A step of a case done by a helper: the case stops where the helper failed.
#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace {

using trayhost::MenuItem;

// Under software emulation, with the rest of the suite beside it, a boot takes minutes.
constexpr int kBoot = 15 * 60 * 1000;
constexpr int kCommand = 5 * 60 * 1000;
constexpr quint16 kForwardedPort = 2223;
// vagrant-libvirt's forward is an ssh that starts as vagrant ends.
constexpr int kForward = 60000;

QString fromEnvironment(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The last "btime" of /proc/stat: when the computer started.
qint64 bootTime()
{
    const QStringList lines =
        QString::fromLatin1(test::readFile(QStringLiteral("/proc/stat"))).split(u'\n');
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("btime ")))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

// Vesk's whole job on a machine that boots: libvirt and QEMU in a network namespace of the
// test's own (tests/vm/sandbox.sh), the box scripts/build-box.sh makes, and the real vesk on
// Xvfb with icewm, its tray read and clicked as a panel does, its windows driven with keys.
// One machine goes through every command Vesk offers for it; the cases follow each other and
// each starts where the one before left the machine.
class TestRealMachines : public QObject
{
    Q_OBJECT

    test::PrivateSessionBus m_bus;
    QThread m_panelThread;
    QObject* m_watcherObject = nullptr;
    StatusNotifierWatcher* m_watcher = nullptr;
    std::unique_ptr<Desktop> m_desktop;
    QString m_project;
    QString m_terminalRecord;
    QElapsedTimer m_clock;
    bool m_snapshotTaken = false;
    bool m_previousFailed = false;

    QDBusConnection panel() const
    {
        return QDBusConnection::connectToBus(QString(), QStringLiteral("panel"));
    }

    // The tray item vesk registered last (it registers again when it starts again).
    trayhost::Item trayItem() const
    {
        if (m_watcher->items().isEmpty())
            return {};
        return trayhost::Item::fromRegistration(panel(), m_watcher->items().last());
    }
    MenuItem trayMenu() const
    {
        const trayhost::Item item = trayItem();
        return item.menuPath.isEmpty() ? MenuItem() : item.layout(panel());
    }
    // The machine's caption in the tray ("Running"), empty while the tray has no row for it.
    QString caption() const
    {
        const MenuItem root = trayMenu();
        const MenuItem* machine = root.find(QStringLiteral("web"));
        return machine && !machine->children.isEmpty() ? machine->children.first().label()
                                                       : QString();
    }
    // The machine's commands the tray offers now.
    QStringList offered() const
    {
        const MenuItem root = trayMenu();
        const MenuItem* machine = root.find(QStringLiteral("web"));
        QStringList titles;
        if (!machine)
            return titles;
        for (const MenuItem& row : machine->children.mid(1)) {
            if (!row.label().isEmpty() &&
                row.properties.value(QStringLiteral("enabled"), true).toBool())
                titles.append(row.label());
        }
        return titles;
    }
    // Clicks a row of the machine's submenu (or of another submenu, or of the menu itself for
    // an empty `submenu`) in the tray.
    bool clickInTray(const QString& title, const QString& submenu = QStringLiteral("web"))
    {
        const trayhost::Item item = trayItem();
        const MenuItem root = item.layout(panel());
        const MenuItem* parent = submenu.isEmpty() ? &root : root.find(submenu);
        const MenuItem* row = parent ? parent->find(title) : nullptr;
        if (!row || !row->properties.value(QStringLiteral("enabled"), true).toBool())
            return false;
        return item.click(panel(), row->id);
    }

    QStringList windows() const { return m_desktop->visibleWindowNames(); }
    QString windowId(const QString& pattern) const
    {
        return m_desktop
            ->run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", pattern})
            .split(u'\n', Qt::SkipEmptyParts)
            .value(0);
    }
    void activate(const QString& pattern) const
    {
        m_desktop->run(QStringLiteral("xdotool"), {"windowactivate", "--sync", windowId(pattern)});
        QTest::qWait(300);
    }
    void type(const QString& text) const
    {
        m_desktop->run(QStringLiteral("xdotool"), {"type", "--delay", "20", text});
    }

    // Waits for the output window titled `title` to end: true for "Complete: ...".
    // The machine's captions seen while the last command ran, in order.
    QStringList m_seen;
    bool ends(const QString& title, int timeout, bool* completed)
    {
        const QString complete = QStringLiteral("Complete: ") + title;
        const QString error = QStringLiteral("Error: ") + title;
        m_seen.clear();
        const bool ended = QTest::qWaitFor(
            [&] {
                const QString now = caption();
                if (!now.isEmpty() && (m_seen.isEmpty() || m_seen.last() != now))
                    m_seen.append(now);
                const QStringList names = windows();
                return names.contains(complete) || names.contains(error);
            },
            timeout);
        *completed = windows().contains(complete);
        if (ended)
            qInfo("%s after %.0f s (the row said %s)", qPrintable(*completed ? complete : error),
                  m_clock.elapsed() / 1000.0, qPrintable(m_seen.join(QStringLiteral(", "))));
        return ended;
    }
    // Closes every output window, so that the next command's is the only one of its title.
    void closeOutputWindows()
    {
        for (const QString& name : windows()) {
            if (name.startsWith(QStringLiteral("Complete: ")) ||
                name.startsWith(QStringLiteral("Error: ")))
                m_desktop->closeWindow(name);
        }
        const bool closed = QTest::qWaitFor(
            [this] {
                return windows()
                    .filter(QRegularExpression(QStringLiteral("^(Complete|Error): ")))
                    .isEmpty();
            },
            10000);
        if (!closed)
            qWarning("output windows stay open: %s", qPrintable(windows().join(u',')));
    }
    // Runs a machine command from the tray and waits for its window to end; while it runs, the
    // machine's row says `progress` (none when empty).
    void runFromTray(const QString& command, const QString& title, const QString& progress,
                     int timeout, bool expected, const QString& submenu = QStringLiteral("web"))
    {
        closeOutputWindows();
        QVERIFY2(clickInTray(command, submenu),
                 qPrintable(command + QStringLiteral(" is not offered: ") +
                            offered().join(QStringLiteral(", "))));
        bool completed = false;
        QVERIFY2(ends(title, timeout, &completed), qPrintable(windows().join(u',')));
        if (completed != expected)
            m_desktop->screenshot(QStringLiteral("vm-unexpected-end"));
        QCOMPARE(completed, expected);
        if (!progress.isEmpty())
            QVERIFY2(m_seen.contains(progress), qPrintable(m_seen.join(u',')));
    }
    // Runs a machine command from the Machines window by its key, on the machine the filter
    // finds.
    void runFromMachinesWindow(const QString& key, const QString& title, const QString& progress,
                               int timeout)
    {
        closeOutputWindows();
        activate(QStringLiteral("^Machines — "));
        m_desktop->keys({"ctrl+f", "ctrl+a"});
        type(QStringLiteral("web"));
        m_desktop->keys({"Down", key});
        bool completed = false;
        QVERIFY2(ends(title, timeout, &completed), qPrintable(windows().join(u',')));
        QVERIFY(completed);
        QVERIFY2(m_seen.contains(progress), qPrintable(m_seen.join(u',')));
    }

    // A shell command in the guest, through the forwarded port on 127.0.0.1 and the key vagrant
    // put in the guest in place of its insecure one.
    QString inGuest(const QString& command) const
    {
        QProcess ssh;
        ssh.start(QStringLiteral("ssh"),
                  {"-p", QString::number(kForwardedPort), "-i",
                   m_project + QStringLiteral("/.vagrant/machines/default/libvirt/private_key"),
                   "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                   "BatchMode=yes", "-o", "ConnectTimeout=20", "vagrant@127.0.0.1", command});
        if (!ssh.waitForFinished(60000))
            ssh.kill();
        return QString::fromUtf8(ssh.readAllStandardOutput());
    }

    // A command of the test's own (never of the code under test) with vesk's environment.
    QString vagrant(const QStringList& arguments, int timeout = kCommand) const
    {
        QProcess process;
        process.setProcessEnvironment(m_desktop->vagrantEnvironment());
        process.setWorkingDirectory(m_project);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("vagrant"), arguments);
        if (!process.waitForFinished(timeout))
            process.kill();
        return QString::fromUtf8(process.readAll());
    }

    bool startVesk(const QStringList& arguments = {})
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("TERMINAL"), m_desktop->home() + QStringLiteral("/terminal"));
        extra.insert(QStringLiteral("PATH"), m_desktop->home() + QStringLiteral("/bin:") +
                                                 QString::fromLocal8Bit(qgetenv("PATH")));
        const qsizetype registered = m_watcher->items().size();
        if (!m_desktop->startVesk(arguments, extra))
            return false;
        const bool shown = QTest::qWaitFor(
            [&] {
                return m_watcher->items().size() > registered && !trayItem().menuPath.isEmpty() &&
                       trayMenu().find(QStringLiteral("Vesk"));
            },
            kTimeout);
        if (!shown)
            qWarning("vesk's tray item did not show: registered %s, vesk %s, menu %s",
                     qPrintable(m_watcher->items().join(u',')),
                     m_desktop->vesk().state() == QProcess::Running ? "running" : "ended",
                     qPrintable(trayMenu().labels().join(u',')));
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString box = fromEnvironment("VESK_TEST_BOX");
        if (box.isEmpty())
            QSKIP("Run through tests/vm/run-vm-test.sh, which builds the box and libvirt");
        m_clock.start();
        // Vagrant stays off the network; the box's machines run under QEMU's emulation.
        qputenv("VAGRANT_CHECKPOINT_DISABLE", "1");
        qputenv("VAGRANT_BOX_UPDATE_CHECK_DISABLE", "1");
        qputenv("VAGRANT_DEFAULT_PROVIDER", "libvirt");
        qputenv("VAGRANT_SERVER_URL", "http://127.0.0.1:9");
        qputenv("VESK_BOX_DRIVER", "qemu");
        qunsetenv("VAGRANT_HOME");

        QVERIFY2(!m_bus.start().isEmpty(), "dbus-daemon could not be started");
        QVERIFY(QDBusConnection::connectToBus(fromEnvironment("DBUS_SESSION_BUS_ADDRESS"),
                                              QStringLiteral("panel"))
                    .isConnected());
        m_watcherObject = new QObject;
        m_watcher = new StatusNotifierWatcher(m_watcherObject);
        m_watcherObject->moveToThread(&m_panelThread);
        connect(&m_panelThread, &QThread::finished, m_watcherObject, &QObject::deleteLater);
        m_panelThread.start();
        QVERIFY(panel().registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcherObject));
        QVERIFY(panel().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        m_desktop = std::make_unique<Desktop>();
        QString error;
        QVERIFY2(m_desktop->start(false, &error), qPrintable(error));
        m_desktop->useSessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        const QString home = m_desktop->home();

        const QString added = vagrant({"box", "add", "--name", "vesk/debian12", box});
        QVERIFY2(added.contains(QStringLiteral("Successfully added box")), qPrintable(added));

        // The project: a folder to share, and no Vagrantfile yet.
        m_project = home + QStringLiteral("/web");
        QVERIFY(test::writeFile(m_project + QStringLiteral("/site/index.html"),
                                "hello from the host\n"));
        // A terminal that records what its session shows: it types two commands into what it
        // was given to run ("-e script").
        m_terminalRecord = home + QStringLiteral("/terminal-record");
        QVERIFY(test::writeFile(home + QStringLiteral("/terminal"),
                                "#!/bin/sh\nshift\nprintf 'uname -n\\ncat /srv/site/index.html\\n"
                                "exit\\n' | \"$@\" >'" +
                                    m_terminalRecord.toUtf8() + ".part' 2>&1\nmv '" +
                                    m_terminalRecord.toUtf8() + ".part' '" +
                                    m_terminalRecord.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(home + QStringLiteral("/terminal"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The file manager: what asks it to open a folder is recorded.
        QVERIFY(test::writeFile(home + QStringLiteral("/bin/xdg-open"),
                                "#!/bin/sh\nprintf '%s\\n' \"$1\" >'" + home.toUtf8() +
                                    "/opened.part'\nmv '" + home.toUtf8() + "/opened.part' '" +
                                    home.toUtf8() + "/opened'\n"));
        QVERIFY(QFile::setPermissions(home + QStringLiteral("/bin/xdg-open"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A new document at start, rather than the welcome window.
        QVERIFY(test::writeFile(home + QStringLiteral("/.config/Vesk/Vesk.conf"),
                                "[General]\nshowWelcomeWindow=false\n"));
        QVERIFY(startVesk());
    }

    // A case that failed leaves the machine as it was then: the next one starts again from the
    // snapshot of the running machine (no boot), its forwards set up again by a pause and a
    // resume.
    void init()
    {
        if (!m_previousFailed || !m_snapshotTaken)
            return;
        m_previousFailed = false;
        if (m_desktop->vesk().state() != QProcess::Running)
            QVERIFY(startVesk({m_project + QStringLiteral("/web.vesk")}));
        closeOutputWindows();
        qInfo("starting from the snapshot: %s",
              qPrintable(vagrant({"snapshot", "restore", "--no-provision", "clean"}) +
                         vagrant({"suspend"}) + vagrant({"resume"})));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
    }
    void cleanup() { m_previousFailed = QTest::currentTestFailed(); }

    void cleanupTestCase()
    {
        if (m_desktop)
            m_desktop->screenshot(QStringLiteral("vm-last"));
        m_desktop.reset();
        panel().unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_panelThread.quit();
        m_panelThread.wait();
    }

    // A document made in the document window for the box, brought up from the window: the
    // output window shows the real boot and ends "Complete: ..."; the row says what happens
    // while vagrant-libvirt has the machine shut off on its way up; the script ran as root,
    // the folder reached the guest, the forwarded port reaches the guest's SSH server.
    void documentWindowUp()
    {
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Untitled")), kTimeout);
        const QString document = windowId(QStringLiteral("^Untitled$"));
        activate(QStringLiteral("^Untitled$"));
        // The Box field, where a new document's window has it.
        m_desktop->run(QStringLiteral("xdotool"),
                       {"mousemove", "--window", document, "400", "121", "click", "1"});
        type(QStringLiteral("vesk/debian12"));
        m_desktop->keys({"Escape", "alt+d", "Down", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Forward a Port")), kTimeout);
        type(QString::number(kForwardedPort));
        m_desktop->keys({"Tab"});
        type(QStringLiteral("22"));
        m_desktop->keys({"Return", "alt+d", "Down", "Down", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Share a Folder")), kTimeout);
        type(QStringLiteral("./site"));
        m_desktop->keys({"Tab", "Tab"});
        type(QStringLiteral("/srv/site"));
        m_desktop->keys({"Return", "ctrl+2", "ctrl+a"});
        type(QStringLiteral("echo \"provisioned as $(id -un)\" >> /root/provisioned"));
        m_desktop->keys({"ctrl+s"});
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Save As")), kTimeout);
        m_desktop->keys({"ctrl+a"});
        type(m_project + QStringLiteral("/web.vesk"));
        m_desktop->keys({"Return"});
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("web.vesk")), kTimeout);
        const QString saved = QString::fromUtf8(test::readFile(m_project + "/web.vesk"));
        QVERIFY2(saved.contains(QStringLiteral("\"boxName\":\"vesk/debian12\"")) &&
                     saved.contains(QStringLiteral("{\"from\":2223,\"to\":22}")) &&
                     saved.contains(QStringLiteral("\"host\":\"./site\"")),
                 qPrintable(saved));
        m_desktop->screenshot(QStringLiteral("vm-document-window"));

        m_desktop->keys({"ctrl+b"});
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("web.vesk - Upping...")),
                                 kTimeout);
        // vagrant-libvirt defines the machine shut off and boots it a while later: meanwhile
        // its row says what Vesk is doing, and offers nothing vagrant would refuse.
        QStringList captions;
        bool completed = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                const QString now = caption();
                if (!now.isEmpty() && !captions.contains(now))
                    captions.append(now);
                const QStringList names = windows();
                return names.contains(QStringLiteral("Complete: web.vesk - Upping...")) ||
                       names.contains(QStringLiteral("Error: web.vesk - Upping..."));
            },
            kBoot);
        m_desktop->screenshot(QStringLiteral("vm-up-ended"));
        QVERIFY2(ended, qPrintable(windows().join(u',')));
        completed = windows().contains(QStringLiteral("Complete: web.vesk - Upping..."));
        QVERIFY2(completed, qPrintable(windows().join(u',')));
        qInfo("Up from the document window ended after %.0f s", m_clock.elapsed() / 1000.0);
        QVERIFY2(captions.contains(QStringLiteral("Powering On...")),
                 qPrintable(captions.join(u',')));

        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        // vagrant share is a plugin this computer does not have: Share is not offered.
        QCOMPARE(offered(), (QStringList{"Power Off", "Reboot", "Pause", "Provision", "Destroy",
                                         "SSH", "RDP", "Show in Files"}));
        QTRY_COMPARE_WITH_TIMEOUT(inGuest(QStringLiteral("sudo cat /root/provisioned; "
                                                         "cat /srv/site/index.html")),
                                  QStringLiteral("provisioned as root\nhello from the host\n"),
                                  kForward);

        // The Machines window shows it running, with its provider.
        QVERIFY(clickInTray(QStringLiteral("Machines..."), QStringLiteral("Vesk")));
        QTRY_VERIFY2_WITH_TIMEOUT(windows().contains(QStringLiteral("Machines — 1 running")),
                                  qPrintable(windows().join(u',')), kTimeout);
        QProcess machines;
        machines.setProcessEnvironment(m_desktop->vagrantEnvironment());
        machines.start(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"), {"machines"});
        QVERIFY(machines.waitForFinished(kTimeout));
        const QString listed = QString::fromUtf8(machines.readAllStandardOutput());
        QVERIFY2(listed.contains(
                     QRegularExpression(QStringLiteral("web\\s+\\w+\\s+running\\s+libvirt"))),
                 qPrintable(listed));
        m_desktop->screenshot(QStringLiteral("vm-machines-window"));

        // The state every later case starts from again, without a boot.
        const QString snapshot = vagrant({"snapshot", "save", "clean"});
        QVERIFY2(snapshot.contains(QStringLiteral("Snapshot saved")) ||
                     snapshot.contains(QStringLiteral("Creating snapshot")),
                 qPrintable(snapshot));
        m_snapshotTaken = true;
    }

    // SSH from the tray and from the document window opens the terminal with a session in the
    // guest; Show in Files opens the project folder; RDP says what it needs.
    void sshShowInFilesAndRdp()
    {
        for (const bool fromTheTray : {true, false}) {
            QFile::remove(m_terminalRecord);
            if (fromTheTray) {
                QVERIFY(clickInTray(QStringLiteral("SSH")));
            } else {
                // From the menu: the script's editor keeps Ctrl+T (it swaps lines).
                activate(QStringLiteral("^web\\.vesk$"));
                m_desktop->keys({"alt+m", "s"});
            }
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_terminalRecord), kCommand);
            const QString session = QString::fromUtf8(test::readFile(m_terminalRecord));
            QVERIFY2(session.contains(QStringLiteral("vesk-box")) &&
                         session.contains(QStringLiteral("hello from the host")),
                     qPrintable(session));
        }

        QVERIFY(clickInTray(QStringLiteral("Show in Files")));
        const QString opened = m_desktop->home() + QStringLiteral("/opened");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), kTimeout);
        QCOMPARE(QString::fromUtf8(test::readFile(opened)).trimmed(), m_project);

        // No RDP client here, and a Linux guest has no RDP server: said, not swallowed.
        STEP(runFromTray(QStringLiteral("RDP"), QStringLiteral("web - Launching Remote Desktop..."),
                         QString(), kCommand, false));
        m_desktop->screenshot(QStringLiteral("vm-rdp"));
    }

    // Pause from the tray, Power On and Resume (from the Machines window) go on with it: each
    // state shows as it comes.
    void pauseAndResume()
    {
        STEP(runFromTray(QStringLiteral("Pause"), QStringLiteral("web - Pausing..."),
                         QStringLiteral("Pausing..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Paused"), kTimeout);
        QCOMPARE(offered(), (QStringList{"Power On", "Power Off", "Reboot", "Resume", "Destroy",
                                         "Show in Files"}));
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Machines — 0 running")),
                                 kTimeout);
        // Power On goes on with a paused machine (libvirt resumes it: no boot).
        STEP(runFromTray(QStringLiteral("Power On"), QStringLiteral("web - Upping..."),
                         QStringLiteral("Powering On..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        STEP(runFromTray(QStringLiteral("Pause"), QStringLiteral("web - Pausing..."),
                         QStringLiteral("Pausing..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Paused"), kTimeout);
        STEP(runFromMachinesWindow(QStringLiteral("ctrl+shift+r"),
                                   QStringLiteral("web - Resuming..."),
                                   QStringLiteral("Resuming..."), kCommand));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(inGuest(QStringLiteral("uname -n")), QStringLiteral("vesk-box\n"),
                                  kForward);
    }

    // Provision from the Machines window runs the script once more, as root.
    void provision()
    {
        STEP(runFromMachinesWindow(QStringLiteral("ctrl+shift+p"),
                                   QStringLiteral("web - Provisioning..."),
                                   QStringLiteral("Provisioning..."), kCommand));
        QCOMPARE(inGuest(QStringLiteral("sudo cat /root/provisioned")),
                 QStringLiteral("provisioned as root\nprovisioned as root\n"));
    }

    // A host port that another program holds on 0.0.0.0: vagrant-libvirt's forward binds only
    // [::] and vagrant says all went well; Vesk says it did not, and why.
    void forwardedPortTakenIsSaid()
    {
        STEP(runFromTray(QStringLiteral("Pause"), QStringLiteral("web - Pausing..."),
                         QStringLiteral("Pausing..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Paused"), kTimeout);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::AnyIPv4, kForwardedPort));
        STEP(runFromTray(QStringLiteral("Resume"), QStringLiteral("web - Resuming..."),
                         QStringLiteral("Resuming..."), kCommand, false));
        m_desktop->screenshot(QStringLiteral("vm-port-taken"));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        other.close();
        // With the port free again, the forward comes back with the next Resume.
        STEP(runFromTray(QStringLiteral("Pause"), QStringLiteral("web - Pausing..."),
                         QStringLiteral("Pausing..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Paused"), kTimeout);
        STEP(runFromTray(QStringLiteral("Resume"), QStringLiteral("web - Resuming..."),
                         QStringLiteral("Resuming..."), kCommand, true));
        QTRY_COMPARE_WITH_TIMEOUT(inGuest(QStringLiteral("uname -n")), QStringLiteral("vesk-box\n"),
                                  kForward);
    }

    // Power Off from the Machines window: a shut-off machine is offered Power On, not Pause,
    // and Pause for all machines says that nothing was done.
    void powerOffAndDocumentReload()
    {
        STEP(runFromMachinesWindow(QStringLiteral("ctrl+h"),
                                   QStringLiteral("web - Powering Off..."),
                                   QStringLiteral("Powering Off..."), kCommand));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Shut Off"), kTimeout);
        QCOMPARE(offered(), (QStringList{"Power On", "Reboot", "Destroy", "Show in Files"}));
        STEP(runFromTray(QStringLiteral("Pause"), QStringLiteral("web - Pausing..."),
                         QStringLiteral("Pausing..."), kCommand, false,
                         QStringLiteral("All Machines")));
        QCOMPARE(caption(), QStringLiteral("Shut Off"));

        // Reload from the document window boots it, with its forwards and synced folder.
        closeOutputWindows();
        activate(QStringLiteral("^web\\.vesk$"));
        m_desktop->keys({"alt+m", "r"});
        bool completed = false;
        QVERIFY2(ends(QStringLiteral("web.vesk - Restarting..."), kBoot, &completed),
                 qPrintable(windows().join(u',')));
        QVERIFY(completed);
        QVERIFY2(m_seen.contains(QStringLiteral("Rebooting...")), qPrintable(m_seen.join(u',')));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(inGuest(QStringLiteral("cat /srv/site/index.html")),
                                  QStringLiteral("hello from the host\n"), kForward);
    }

    // Reboot from the tray: the machine comes back with its forwards.
    void reboot()
    {
        STEP(runFromTray(QStringLiteral("Reboot"), QStringLiteral("web - Restarting..."),
                         QStringLiteral("Rebooting..."), kBoot, true));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(inGuest(QStringLiteral("uname -n")), QStringLiteral("vesk-box\n"),
                                  kForward);
    }

    // The machine ends with the computer (its QEMU is gone) while the index says it runs. At
    // the next start, with the index older than the computer's, Vesk asks vagrant and the row
    // says what is true. The snapshot brings the machine back without a boot.
    void stateAfterRestart()
    {
        QVERIFY(clickInTray(QStringLiteral("Quit Vesk"), QString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->vesk().state(), QProcess::NotRunning, kTimeout);
        QProcess virsh;
        virsh.start(QStringLiteral("virsh"), {"destroy", "web_default"});
        QVERIFY(virsh.waitForFinished(kTimeout));
        QCOMPARE(virsh.exitCode(), 0);
        const QString index =
            m_desktop->home() + QStringLiteral("/.vagrant.d/data/machine-index/index");
        QVERIFY(test::readFile(index).contains("\"state\":\"running\""));
        const qint64 boot = bootTime();
        QVERIFY(boot > 0);
        const utimbuf before{boot - 60, boot - 60};
        QCOMPARE(::utime(QFile::encodeName(index).constData(), &before), 0);

        // Started again as a user does, from the document.
        QVERIFY(startVesk({m_project + QStringLiteral("/web.vesk")}));
        QStringList captions;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString now = caption();
                         if (!now.isEmpty() && !captions.contains(now))
                             captions.append(now);
                         return now == QLatin1String("Shut Off");
                     },
                     kCommand),
                 qPrintable(captions.join(u',')));
        QCOMPARE(captions.first(), QStringLiteral("Checking..."));

        const QString restored = vagrant({"snapshot", "restore", "--no-provision", "clean"});
        QVERIFY2(restored.contains(QStringLiteral("Restoring the snapshot")), qPrintable(restored));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), QStringLiteral("Running"), kTimeout);
    }

    // Destroy asks first: Escape keeps the machine, Destroy destroys it and its row goes.
    void destroyAsked()
    {
        closeOutputWindows();
        QVERIFY(clickInTray(QStringLiteral("Destroy")));
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Vesk")), kTimeout);
        m_desktop->screenshot(QStringLiteral("vm-destroy-question"));
        m_desktop->keys({"Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!windows().contains(QStringLiteral("Vesk")), kTimeout);
        QTest::qWait(2000);
        QVERIFY(!windows().contains(QStringLiteral("web - Destroying...")));
        QCOMPARE(caption(), QStringLiteral("Running"));

        QVERIFY(clickInTray(QStringLiteral("Destroy")));
        QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Vesk")), kTimeout);
        // Past "Do not ask again" to Destroy.
        m_desktop->keys({"Tab", "Tab", "space"});
        bool completed = false;
        QVERIFY2(ends(QStringLiteral("web - Destroying..."), kCommand, &completed),
                 qPrintable(windows().join(u',')));
        QVERIFY(completed);
        QTRY_VERIFY_WITH_TIMEOUT(!trayMenu().find(QStringLiteral("web")), kTimeout);
        QProcess virsh;
        virsh.start(QStringLiteral("virsh"), {"list", "--all", "--name"});
        QVERIFY(virsh.waitForFinished(kTimeout));
        QCOMPARE(QString::fromUtf8(virsh.readAllStandardOutput()).trimmed(), QString());
    }
};

VESK_TEST(TestRealMachines)
#include "TestRealMachines.moc"
