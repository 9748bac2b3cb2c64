/*
 * Implements the desktop side of the Workspace interface: opening URLs and files, showing folders
 * and running scripts in a terminal. shared() hands out one Workspace created on first use, which
 * setShared can replace. showFolder first asks a FileManager1 service over D-Bus and falls back to
 * the system opener program, reporting through a callback at most once. runInTerminal builds its
 * command with findTerminal and turns each way of failing into a message for the user.
 */
#include "Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "PlatformWords.h"
#include "Settings.h"
#include "Terminals.h"
#include "UserDefaults.h"
#include "Paths.h"

namespace vesk {

namespace {

std::unique_ptr<Workspace>& sharedWorkspace()
{
    // Owns the shared instance; empty until shared() or setShared fills it.
    static std::unique_ptr<Workspace> workspace;
    return workspace;
}

} // namespace

Workspace& Workspace::shared()
{
    auto& workspace = sharedWorkspace();
    // After setShared(nullptr), the next call makes a fresh DesktopWorkspace.
    if (!workspace)
        workspace = std::make_unique<DesktopWorkspace>();
    return *workspace;
}

void Workspace::setShared(std::unique_ptr<Workspace> workspace)
{
    // The previous instance is destroyed here, so references obtained from earlier shared() calls
    // must not be used afterwards.
    sharedWorkspace() = std::move(workspace);
}

bool DesktopWorkspace::openUrl(const QUrl& url, bool activate)
{
    Q_UNUSED(activate) // xdg-open gives no say over focus; the desktop decides
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopWorkspace::revealFile(const QString& path)
{
    // The file manager's D-Bus interface would select the file; opening its folder is the
    // portable part of that.
    const QFileInfo info(path);
    // A folder opens itself; a file opens the folder that contains it.
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

namespace {

// How long an opener that has not failed is taken to have opened the folder: a generic
// xdg-open runs the file manager in its place and returns only when it is closed.
constexpr int kOpenerGrace = 3000;

void openFolderWithOpener(const QString& folder, std::function<void(const QString&)> done)
{
#ifdef Q_OS_MACOS
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    const QString shown = tildePath(folder);
    // Parented to the application object so it lives past this call; each ending path deletes it.
    auto* process = new QProcess(QCoreApplication::instance());
    // Three paths can answer: failure to start, exit, and the grace timer. The shared flag lets
    // only the first of them reach done.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](const QString& failure) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(failure);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer, opener, shown](QProcess::ProcessError error) {
                         // Other errors, such as a crash, also end in finished and are answered
                         // there.
                         if (error != QProcess::FailedToStart)
                             return;
                         answer(QStringLiteral("No file manager opened “%1”: %2 could not be "
                                               "started. Install a file manager, or open the "
                                               "folder yourself.")
                                    .arg(shown, opener));
                         process->deleteLater();
                     });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, answer, opener, shown](int exitCode, QProcess::ExitStatus status) {
            // Example: an xdg-open that exits 0 within 3 seconds answers success. One still
            // running the file manager after 3000 ms has already answered success through the
            // timer, and its later exit code is ignored.
            if (status == QProcess::NormalExit && exitCode == 0)
                answer(QString());
            else
                answer(QStringLiteral("No file manager opened “%1”: %2 found no program for "
                                      "folders. Install a file manager, or open the folder "
                                      "yourself.")
                           .arg(shown, opener));
            process->deleteLater();
        });
    // The timer uses the process as its context, so it is dropped if the process is deleted first.
    QTimer::singleShot(kOpenerGrace, process, [answer] { answer(QString()); });
    // Null devices keep the opener's output and input away from the program's own.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(opener, {folder});
}

} // namespace

void DesktopWorkspace::showFolder(const QString& folder,
                                  std::function<void(const QString& failure)> done)
{
    // Checked first, so a missing folder is reported without starting any program.
    if (!QFileInfo(folder).isDir()) {
        if (done)
            done(QStringLiteral("The folder “%1” does not exist.").arg(tildePath(folder)));
        return;
    }
    // The file managers of the Linux desktops (Files, Dolphin, Nemo, Thunar, Caja) answer the
    // freedesktop FileManager1 interface; anything else gets the desktop's opener.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderWithOpener(folder, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    // ShowFolders takes a list of URIs and a startup id, which is left empty here; the call may
    // wait up to 10 seconds.
    call << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, done = std::move(done)] {
                         watcher->deleteLater();
                         // Any D-Bus error, including a missing FileManager1 service or a timeout,
                         // falls back to the opener.
                         if (watcher->isError())
                             openFolderWithOpener(folder, done);
                         else if (done)
                             done(QString());
                     });
}

bool DesktopWorkspace::runInTerminal(const QString& scriptPath, QString* errorMessage)
{
    const TerminalLookup lookup = findTerminal(
        scriptPath, settings::terminalCommand.value(), qEnvironmentVariable("TERMINAL"),
        [](const QString& program) { return QStandardPaths::findExecutable(program); });
    QStringList command = lookup.command;
    // A chosen terminal that is missing gets its own message, because nothing else was tried.
    if (command.isEmpty() && !lookup.chosenMissing.isEmpty()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("The terminal chosen in Preferences, “%1”, is not "
                                           "installed. Install it, or choose another one in "
                                           "Preferences... (in the Vesk menu).")
                                .arg(lookup.chosenMissing);
        return false;
    }
    if (command.isEmpty()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("No terminal was found: Vesk looked for %1. Install a "
                                           "terminal, or choose yours in Preferences... (in the "
                                           "Vesk menu).")
                                .arg(lookup.tried.join(QStringLiteral(", ")));
        return false;
    }
    const QString program = command.takeFirst();
    // Started detached, so the terminal runs independently of this program.
    if (QProcess::startDetached(program, command))
        return true;
    if (errorMessage)
        *errorMessage = QStringLiteral("The terminal “%1” could not be started. Choose another "
                                       "one in Preferences... (in the Vesk menu).")
                            .arg(program);
    return false;
}

} // namespace vesk
