#pragma once

// Stand-ins for the outside world: the desktop, the desktop's file index and vagrant.

#include <QList>
#include <QString>
#include <QStringList>

#include "DesktopSearch.h"
#include "VagrantHelper.h"
#include "Workspace.h"

namespace vesk {

/// Records every request and performs none of them.
class RecordingWorkspace : public Workspace
{
public:
    struct Call
    {
        QString kind; // "openUrl", "openFile", "revealFile", "showFolder", "runInTerminal"
        QString target;
        bool activate = true;
    };

    bool openUrl(const QUrl& url, bool activate = true) override;
    bool openFile(const QString& path) override;
    bool revealFile(const QString& path) override;
    void showFolder(const QString& folder,
                    std::function<void(const QString& failure)> done = {}) override;
    bool runInTerminal(const QString& scriptPath, QString* errorMessage = nullptr) override;

    QList<Call> calls;
    bool result = true;
};

/// Records every command and runs none. The handlers are kept so a test can finish a command.
class RecordingCommandRunner : public VagrantCommandRunner
{
public:
    struct Call
    {
        VagrantCommand command;
        CompletionHandler completionHandler;
        OutputHandler outputHandler;
    };

    void runCommand(const VagrantCommand& command, CompletionHandler completionHandler,
                    OutputHandler outputHandler) override;

    /// The command lines recorded so far, in order.
    QStringList commandLines() const;

    QList<Call> calls;
    /// Call the completion handler as soon as the command is recorded.
    bool completeAtOnce = false;
};

/// Reports the paths it was given, on the next turn of the event loop (tests).
class FakeDesktopSearch : public DesktopSearch
{
    Q_OBJECT

public:
    explicit FakeDesktopSearch(const QStringList& paths, QObject* parent = nullptr);
    void start(const QString& suffix) override;
    void stop() override { m_stopped = true; }
    QString source() const override { return QStringLiteral("fake"); }

private:
    QStringList m_paths;
};

} // namespace vesk
