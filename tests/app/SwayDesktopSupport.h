/*
 * Drives a headless sway desktop for end-to-end tests. start writes a sway configuration,
 * optionally with a swaybar tray behind a wait script, launches the compositor, and waits until
 * its IPC and Wayland sockets answer. startVesk and startClient then launch programs on that
 * compositor and the given bus, and windows reads sway's tree through swaymsg. start must succeed
 * first, since the other calls use the socket paths it finds. Every process started through
 * startVesk or startClient, and sway itself, is stopped when the object is destroyed.
 */
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopE2ESupport.h"

// A window as sway's tree shows it.
struct SwayWindow
{
    QString title;
    QString appId;
    bool focused = false;
    bool urgent = false;
};

// Headless sway (a real Wayland compositor), optionally with swaybar as the StatusNotifier tray
// host, and the real vesk on it. sway refuses to run as root: under root it runs as the user
// "nobody" with a runtime folder of its own, and everything else connects to its socket.
class SwayDesktop
{
public:
    // None starts no bar, AtStart starts swaybar with sway, and Later holds swaybar until startBar
    // is called.
    enum class Bar { None, AtStart, Later };

    ~SwayDesktop() { stop(); }

    // Returns the first required program not found on PATH, or an empty string when all are found.
    static QString missingTool()
    {
        for (const char* tool : {"sway", "swaybar", "swaymsg", "grim", "setpriv"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        }
        return {};
    }

    // `bus` must let other users connect (test::PrivateSessionBus::start(true)): swaybar's
    // tray is on it.
    bool start(Bar bar, const QByteArray& bus, QString* error)
    {
        m_bus = bus;
        // When the temporary folder could not be made, this and the write failures below return
        // false without setting *error.
        if (!m_root.isValid())
            return false;
        // The compositor's user must reach its configuration and runtime folder.
        QFile::setPermissions(m_root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        const QString runtime = m_root.filePath(QStringLiteral("runtime"));
        const QString home = m_root.filePath(QStringLiteral("sway-home"));
        QDir().mkpath(runtime);
        QDir().mkpath(home);
        // The runtime folder is owner-only; under root it is then handed to nobody, so it belongs
        // to the user sway runs as.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        if (geteuid() == 0 && (chown(runtime.toLocal8Bit().constData(), kNobody, kNobody) != 0 ||
                               chown(home.toLocal8Bit().constData(), kNobody, kNobody) != 0)) {
            *error = QStringLiteral("could not give the compositor's folders to nobody");
            return false;
        }

        // One 1280x800 headless output with no X server; normal borders give each window a title
        // bar.
        QByteArray configuration = "output HEADLESS-1 resolution 1280x800\n"
                                   "xwayland disable\n"
                                   "default_border normal\n";
        if (bar != Bar::None) {
            // A bar that comes later waits for its go-ahead, as a panel started after login
            // (or until sway, which starts it detached, has gone).
            const QString script = m_root.filePath(QStringLiteral("swaybar.sh"));
            QByteArray wait;
            if (bar == Bar::Later)
                wait = "while [ ! -e '" + goFile().toLocal8Bit() +
                       "' ]; do [ -S \"$SWAYSOCK\" ] || exit 0; sleep 0.1; done\n";
            // The script is a shebang, the optional wait, then an exec of swaybar with the
            // arguments sway passes.
            if (!test::writeFile(script, "#!/bin/sh\n" + wait + "exec swaybar \"$@\"\n"))
                return false;
            // Others need read and execute so that nobody can run the script.
            QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOther |
                                              QFileDevice::ReadOther | QFileDevice::ExeOwner);
            // tray_output * puts the tray on every output.
            configuration += "bar {\n  position top\n  font monospace 10\n  tray_output *\n"
                             "  swaybar_command " +
                             script.toLocal8Bit() + "\n}\n";
        }
        const QString config = m_root.filePath(QStringLiteral("sway.conf"));
        if (!test::writeFile(config, configuration))
            return false;
        QFile::setPermissions(config, QFile::permissions(config) | QFileDevice::ReadOther);

        // The environment starts empty: only PATH is passed through, HOME, the configuration and
        // the runtime folder point into the temporary root, and wlroots is told to use the
        // headless backend, no input devices and the pixman software renderer.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus));
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_sway.setProcessEnvironment(environment);
        // Channels are merged so the failure message below includes sway's error output.
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("sway"), QStringLiteral("-c"), config};
        // Under root, setpriv switches to uid and gid 65534 (kNobody) and drops the supplementary
        // groups, so the arguments become "--reuid=65534 --regid=65534 --clear-groups sway -c
        // <config>".
        if (geteuid() == 0) {
            m_sway.setProgram(QStringLiteral("setpriv"));
            arguments =
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")} +
                arguments;
        } else {
            // Otherwise "sway" is taken off the list as the program, leaving "-c <config>".
            m_sway.setProgram(arguments.takeFirst());
        }
        m_sway.setArguments(arguments);
        m_sway.start();
        // The wait ends only when an IPC socket (listed with QDir::System, since a socket is not a
        // regular file) and wayland-1 both exist and swaymsg get_version prints something; the
        // paths are stored on each try, so they hold the last ones found.
        const bool up = QTest::qWaitFor(
            [&] {
                const QStringList sockets = QDir(runtime).entryList(
                    {QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
                if (sockets.isEmpty() || !QFile::exists(runtime + QStringLiteral("/wayland-1")))
                    return false;
                m_ipcSocket = runtime + u'/' + sockets.first();
                m_waylandSocket = runtime + QStringLiteral("/wayland-1");
                return !swaymsg({QStringLiteral("-t"), QStringLiteral("get_version")}).isEmpty();
            },
            kTimeout);
        if (!up) {
            *error = QStringLiteral("sway did not start: ") +
                     QString::fromLocal8Bit(m_sway.readAll().right(2000));
            return false;
        }
        return true;
    }

    // The panel that was waiting starts.
    void startBar() const { test::writeFile(goFile(), {}); }

    // Vesk's own home, kept apart from sway-home and client-home.
    QString home() const { return m_root.filePath(QStringLiteral("vesk-home")); }

    // machines is taken by value so its folders can be rewritten, for example "/p/web" becomes
    // "<root>/vesk-home/p/web" and is created; a machine with no folder keeps none.
    bool startVesk(QList<test::Machine> machines,
                   const QProcessEnvironment& extra = QProcessEnvironment())
    {
        // Each machine's project folder is there: a folder that is gone is shown as such.
        for (test::Machine& machine : machines) {
            if (machine.folder.isEmpty())
                continue;
            machine.folder = home() + machine.folder;
            if (!QDir().mkpath(machine.folder))
                return false;
        }
        // With an empty list no index file is written at all.
        if (!machines.isEmpty() &&
            !test::writeFile(home() + QStringLiteral("/.vagrant.d/data/machine-index/index"),
                             test::indexDocument(machines)))
            return false;
        QProcessEnvironment environment = clientEnvironment();
        usePrivateHome(environment, home());
        // The extra variables are inserted last, so they override the client environment.
        for (const QString& name : extra.keys())
            environment.insert(name, extra.value(name));
        m_vesk.setProcessEnvironment(environment);
        m_vesk.setProgram(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"));
        m_vesk.setProcessChannelMode(QProcess::ForwardedChannels);
        m_vesk.start();
        // This returns once the process has started, not once vesk is ready.
        return m_vesk.waitForStarted();
    }
    QProcess& vesk() { return m_vesk; }

    // Another program on the compositor and the bus (a notification service).
    bool startClient(QProcess& process, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = clientEnvironment();
        usePrivateHome(environment, m_root.filePath(QStringLiteral("client-home")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        // Only the pointer is kept, for stop at destruction, so the process must outlive this
        // object.
        m_clients.append(&process);
        return process.waitForStarted();
    }
    // Runs the program to completion, or kills it after kTimeout, and returns its standard output;
    // the process is not tracked.
    QString runClient(const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment environment = clientEnvironment();
        usePrivateHome(environment, m_root.filePath(QStringLiteral("client-home")));
        return run(program, arguments, environment);
    }

    QString swaymsg(const QStringList& arguments) const
    {
        QProcessEnvironment environment;
        // swaymsg gets only SWAYSOCK, pointing it at this compositor's IPC socket.
        environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
        return run(QStringLiteral("swaymsg"), arguments, environment);
    }

    QList<SwayWindow> windows() const
    {
        QList<SwayWindow> found;
        // With -r the tree comes as raw JSON; output that does not parse gives an empty object and
        // so an empty list.
        collect(QJsonDocument::fromJson(swaymsg({QStringLiteral("-r"), QStringLiteral("-t"),
                                                 QStringLiteral("get_tree")})
                                            .toUtf8())
                    .object(),
                found);
        return found;
    }
    QStringList titles() const
    {
        QStringList names;
        for (const SwayWindow& window : windows())
            names.append(window.title);
        return names;
    }
    // Returns the first window in tree order whose title starts with titleStart.
    std::optional<SwayWindow> window(const QString& titleStart) const
    {
        for (const SwayWindow& window : windows()) {
            if (window.title.startsWith(titleStart))
                return window;
        }
        return std::nullopt;
    }

    // The whole output, as the user sees it.
    void screenshot(const QString& name) const
    {
        QDir().mkpath(QStringLiteral(VESK_SCREENSHOTS_DIR));
        // grim runs as a client so it captures this compositor's output, written to
        // VESK_SCREENSHOTS_DIR/<name>.png.
        runClient(QStringLiteral("grim"),
                  {QStringLiteral(VESK_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png")});
    }

private:
    static constexpr uid_t kNobody = 65534;

    QString goFile() const { return m_root.filePath(QStringLiteral("bar-may-start")); }

    QProcessEnvironment clientEnvironment() const
    {
        // The environment starts from the test's own; Wayland and the bus point at this desktop,
        // and DISPLAY is removed so no client reaches an X server.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus));
        environment.remove(QStringLiteral("DISPLAY"));
        // As on X11: what the Wayland client library keeps is reported from an unloaded
        // plugin that no suppression can name; memory errors are still checked.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
        return environment;
    }

    static QString run(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // On timeout the process is killed and whatever output was read is returned; standard
        // error is never read.
        if (!process.waitForFinished(kTimeout))
            process.kill();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    static void collect(const QJsonObject& node, QList<SwayWindow>& found)
    {
        // Depth-first, node before children, tiling before floating nodes; only nodes with a
        // positive pid count as windows, so workspaces and containers are skipped.
        if (node.value(QStringLiteral("pid")).toInt() > 0)
            found.append({node.value(QStringLiteral("name")).toString(),
                          node.value(QStringLiteral("app_id")).toString(),
                          node.value(QStringLiteral("focused")).toBool(),
                          node.value(QStringLiteral("urgent")).toBool()});
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QString::fromLatin1(children)).toArray())
                collect(child.toObject(), found);
        }
    }

    // Clients are stopped first, then vesk, then sway.
    void stop() { stopProcesses(m_clients + QList<QProcess*>{&m_vesk, &m_sway}); }

    QTemporaryDir m_root;
    QByteArray m_bus;
    QString m_ipcSocket;
    QString m_waylandSocket;
    QProcess m_sway;
    QProcess m_vesk;
    QList<QProcess*> m_clients;
};
