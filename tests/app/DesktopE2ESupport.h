#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "MachineIndex.h"
#include "MachineIndexFixture.h"
#include "SSHHelper.h"
#include "TestSupport.h"

using namespace vesk;

inline constexpr int kTimeout = 20000;

// Asks each process to end, and ends it when it does not within 5 seconds.
inline void stopProcesses(const QList<QProcess*>& processes)
{
    for (QProcess* process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

// A program's own home: its settings, data, caches and runtime folder all inside `home`.
inline void usePrivateHome(QProcessEnvironment& environment, const QString& home)
{
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A private X display (Xvfb) with the icewm window manager, its panel's system tray switched on
// or off, and the real vesk executable started in a home folder of its own. Everything is driven
// and read from outside, as a user's desktop would: xdotool for the mouse and keys, xwininfo and
// wmctrl for what is on the screen.
class Desktop
{
public:
    ~Desktop() { stop(); }

    bool start(bool tray, QString* error)
    {
        for (const char* tool : {"Xvfb", "icewm", "xdotool", "xwininfo", "wmctrl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                *error = QStringLiteral("%1 is not installed (scripts/setup.sh installs it)")
                             .arg(QString::fromLatin1(tool));
                return false;
            }
        }
        // Xvfb picks a free display itself and names it on the descriptor it is given.
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        m_xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        m_xvfb.start();
        if (!m_xvfb.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_xvfb.canReadLine(); }, kTimeout)) {
            *error = QStringLiteral("Xvfb did not start");
            return false;
        }
        m_display = u':' + QString::fromLatin1(m_xvfb.readLine().trimmed());

        QDir(m_home.path()).mkpath(QStringLiteral("icewm"));
        QFile preferences(m_home.filePath(QStringLiteral("icewm/preferences")));
        if (!preferences.open(QIODevice::WriteOnly))
            return false;
        preferences.write(tray ? "TaskBarEnableSystemTray=1\n" : "TaskBarEnableSystemTray=0\n");
        preferences.close();
        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("ICEWM_PRIVCFG"),
                           m_home.filePath(QStringLiteral("icewm")));
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProgram(QStringLiteral("icewm"));
        // The panel is up when its task bar window exists (and, with a tray, the tray in it).
        const QString ready =
            tray ? QStringLiteral("\"SystemTray\"") : QStringLiteral("\"TaskBar\"");
        // Under a full parallel run icewm has been seen not to come up once in a while: it is
        // given a second start, and what it said goes into the failure.
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_windowManager.start();
            if (QTest::qWaitFor([&] { return tree().contains(ready); }, kTimeout))
                return true;
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
        *error = QStringLiteral("icewm did not start on %1: %2")
                     .arg(m_display, QString::fromLocal8Bit(m_windowManager.readAll()));
        return false;
    }

    QString home() const { return m_home.path(); }
    /// The session bus vesk and the desktop's tools use; without one they have none.
    void useSessionBus(const QByteArray& address) { m_bus = address; }
    QString display() const { return m_display; }

    bool startVesk(QList<test::Machine> machines)
    {
        // Each machine's project folder is there, in vesk's home: a folder that is gone is
        // shown as such, and such a machine does not count as running.
        for (test::Machine& machine : machines) {
            if (machine.folder.isEmpty())
                continue;
            machine.folder = m_home.path() + machine.folder;
            if (!QDir().mkpath(machine.folder))
                return false;
        }
        if (!test::writeFile(m_home.filePath(QStringLiteral(".vagrant.d/data/machine-index/index")),
                             test::indexDocument(machines)))
            return false;
        return startVesk(QStringList());
    }
    // vesk as the user starts it, with these arguments and, besides the desktop's, these
    // variables.
    bool startVesk(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = vagrantEnvironment();
        environment.insert(extra);
        m_vesk.setProcessEnvironment(environment);
        m_vesk.setProgram(QStringLiteral(VESK_BINARY_DIR "/src/app/vesk"));
        m_vesk.setArguments(arguments);
        m_vesk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_vesk.start();
        return m_vesk.waitForStarted();
    }
    // What vesk and the vagrant it runs see: the desktop, and the private home.
    QProcessEnvironment vagrantEnvironment() const
    {
        QProcessEnvironment environment = baseEnvironment();
        usePrivateHome(environment, m_home.path());
        return environment;
    }

    QProcess& vesk() { return m_vesk; }

    // The whole window tree, one window a line, with names, classes and absolute geometry.
    QString tree() const { return run(QStringLiteral("xwininfo"), {"-root", "-tree"}); }

    QStringList visibleWindowNames() const
    {
        const QStringList ids =
            run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "vesk"})
                .split(u'\n', Qt::SkipEmptyParts);
        QStringList names;
        for (const QString& id : ids)
            names.append(run(QStringLiteral("xdotool"), {"getwindowname", id}).trimmed());
        return names;
    }

    // Where the tray host has embedded vesk's icon: the centre of the icon, or none.
    std::optional<QPoint> trayIconCentre() const
    {
        const QString trayId = run(QStringLiteral("xdotool"), {"search", "--name", "^SystemTray$"})
                                   .split(u'\n', Qt::SkipEmptyParts)
                                   .value(0);
        if (trayId.isEmpty())
            return std::nullopt;
        static const QRegularExpression icon(QStringLiteral(
            R"(\("vesk" "Vesk"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
        const QRegularExpressionMatch match =
            icon.match(run(QStringLiteral("xwininfo"), {"-tree", "-id", trayId}));
        if (!match.hasMatch())
            return std::nullopt;
        return QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                      match.captured(4).toInt() + match.captured(2).toInt() / 2);
    }

    void click(const QPoint& point) const
    {
        run(QStringLiteral("xdotool"),
            {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    }
    void keys(const QStringList& names) const
    {
        for (const QString& name : names) {
            run(QStringLiteral("xdotool"), {"key", name});
            QTest::qWait(150);
        }
    }
    // Closes a window as its title bar's close button would (the window manager asks it).
    void closeWindow(const QString& title) const
    {
        run(QStringLiteral("wmctrl"), {"-F", "-c", title});
    }
    void screenshot(const QString& name, const QString& geometry = {}) const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return;
        QDir().mkpath(QStringLiteral(VESK_SCREENSHOTS_DIR));
        QStringList arguments{"-window", "root"};
        if (!geometry.isEmpty())
            arguments << "-crop" << geometry;
        arguments << QStringLiteral(VESK_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png");
        run(QStringLiteral("import"), arguments);
    }

    // A desktop tool's output (xdotool, xwininfo), run on this display.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(baseEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(kTimeout))
            process.kill();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

private:
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No session bus unless a test gives one: Qt then embeds its icon in the panel (XEmbed),
        // as on a desktop without a StatusNotifier host.
        if (m_bus.isEmpty())
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QString::fromUtf8(m_bus));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Qt unloads the xcb plugin before the leak check at exit, so what the X libraries keep
        // is reported from an unknown module that no suppression can name. Leaks are checked
        // in the offscreen tests; memory errors are still checked here.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
        return environment;
    }

    void stop() { stopProcesses({&m_vesk, &m_windowManager, &m_xvfb}); }

    QTemporaryDir m_home;
    QByteArray m_bus;
    QString m_display;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QProcess m_vesk;
};

inline QList<test::Machine> machines()
{
    return {{"aaa1111111", "web", "running", "/p/web", "debian/bookworm64"},
            {"bbb2222222", "db", "poweroff", "/p/db", "ubuntu/jammy64"},
            // No friendly name: listed under its short id.
            {"0a1b2c3d4e", "default", "saved", ""}};
}
