/*
 * Test doubles that record requests instead of carrying them out. RecordingWorkspace appends one
 * Call per request and answers with its `result` flag. RecordingCommandRunner keeps each command
 * together with its handlers, so a test can finish it or feed it output later. FakeDesktopSearch
 * ignores the suffix and reports its fixed paths through finish.
 */
#include "Fakes.h"

#include <QTimer>

namespace vesk {

bool RecordingWorkspace::openUrl(const QUrl& url, bool activate)
{
    calls.append({QStringLiteral("openUrl"), url.toString(), activate});
    return result;
}

bool RecordingWorkspace::openFile(const QString& path)
{
    calls.append({QStringLiteral("openFile"), path, true});
    return result;
}

bool RecordingWorkspace::revealFile(const QString& path)
{
    calls.append({QStringLiteral("revealFile"), path, true});
    return result;
}

void RecordingWorkspace::showFolder(const QString& folder,
                                    std::function<void(const QString& failure)> done)
{
    calls.append({QStringLiteral("showFolder"), folder, true});
    // The callback, when given, runs before showFolder returns: with an empty failure when
    // `result` is true, otherwise with a message naming the folder.
    if (done)
        done(result ? QString() : QStringLiteral("No file manager opened “%1”.").arg(folder));
}

bool RecordingWorkspace::runInTerminal(const QString& scriptPath, QString* errorMessage)
{
    if (!result && errorMessage)
        *errorMessage = QStringLiteral("No terminal was found.");
    calls.append({QStringLiteral("runInTerminal"), scriptPath, true});
    return result;
}

void RecordingCommandRunner::runCommand(const VagrantCommand& command,
                                        CompletionHandler completionHandler,
                                        OutputHandler outputHandler)
{
    calls.append({command, completionHandler, std::move(outputHandler)});
    // With completeAtOnce, the completion runs inside runCommand, before the caller regains
    // control; the recorded Call still holds the handler.
    if (completeAtOnce && completionHandler)
        completionHandler();
}

QStringList RecordingCommandRunner::commandLines() const
{
    QStringList lines;
    for (const Call& call : calls)
        lines.append(call.command.commandLine);
    return lines;
}

FakeDesktopSearch::FakeDesktopSearch(const QStringList& paths, QObject* parent)
    : DesktopSearch(parent), m_paths(paths)
{
}

void FakeDesktopSearch::start(const QString&)
{
    // A zero-delay timer defers finish until control returns to the event loop, so a caller that
    // connects right after start still gets the paths. The timer is tied to this object and does
    // not fire once the object is gone.
    QTimer::singleShot(0, this, [this] { finish(m_paths); });
}

} // namespace vesk
