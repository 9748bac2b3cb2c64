#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Providers.h"
#include "VagrantEnvironment.h"

class QProcess;

class QFileSystemWatcher;

namespace vesk {

class CDEvents;
struct FailureExplanation;
class MachineStateCheck;
class DataModel;
class KRNTaskHelper;
class OutputWindowController;

/// A built vagrant command: "/bin/bash -c <commandLine>", shown in a window titled `title`.
struct VagrantCommand
{
    QString commandLine;
    QString title;

    bool operator==(const VagrantCommand&) const = default;
};

/// Where built commands go. The application runs them (VagrantHelper's own runner); tests
/// install a recording fake instead.
class VagrantCommandRunner
{
public:
    using CompletionHandler = std::function<void()>;
    using OutputHandler = std::function<void(const QString&)>;

    virtual ~VagrantCommandRunner() = default;
    virtual void runCommand(const VagrantCommand& command, CompletionHandler completionHandler,
                            OutputHandler outputHandler) = 0;
};

/// The process-wide holder of Vagrant's machines (read from its machine index and reloaded
/// whenever the index's folder changes) and the one way to run a vagrant command.
class VagrantHelper : public QObject
{
    Q_OBJECT

public:
    using CompletionHandler = std::function<void()>;
    using OutputHandler = std::function<void(const QString&)>;
    /// Told whether the command ended successfully.
    using ResultHandler = std::function<void(bool succeeded)>;

    struct Options
    {
        /// Looked at in order; the last one that exists is used. With the default lists, what
        /// the search path finds comes first of all.
        QStringList vagrantCandidates = defaultVagrantCandidates();
        QStringList vboxCandidates = defaultVBoxCandidates();
        /// Reload on changes in the index's folder.
        bool watchIndex = true;
        /// At start, ask Vagrant for the states of the machines the index says are running
        /// when the index is older than the computer's last start (they did not survive it).
        bool checkAfterRestart = true;
        /// Look whether each machine's project folder is still there (tests of indexes with
        /// made-up folders switch it off).
        bool lookForFolders = true;
        /// Where Vagrant's plugins and providers are looked for; the system's when absent.
        std::optional<InstalledProviders::Sources> providerSources;
    };

    /// Loads the index, starts watching its folder and looks for the executables.
    explicit VagrantHelper(QObject* parent = nullptr);
    explicit VagrantHelper(const Options& options, QObject* parent = nullptr);
    ~VagrantHelper() override;

    /// The application's instance, created on first use and kept until the process ends.
    static VagrantHelper& sharedInstance();

    static QStringList defaultVagrantCandidates();
    static QStringList defaultVBoxCandidates();

    // The machine index.

    /// Replaces every record by a fresh one read from the index; posts nothing. An index that
    /// is there but does not parse keeps the old records, returns false, and is read once more
    /// shortly after (posting when that reading succeeds).
    bool loadEnvironments();
    /// How long after a failed reading the index is read once more (milliseconds).
    static constexpr int kIndexRetryDelay = 300;
    /// Why the index cannot be followed (its watcher could not be made); empty when it can.
    QString indexWatchError() const { return m_indexWatchError; }
    /// The records of the last reload, by machine id, in index order.
    const VagrantEnvironmentDictionary& environments() const { return m_environments; }
    QList<VagrantEnvironmentPtr> environmentsArray() const { return m_environments.values(); }
    /// Machines the index says are running, but not those whose state is being checked.
    uint numberOfRunningMachines() const;

    // The states as they really are.

    /// Asks Vagrant for every machine's state ("vagrant status"), two at a time, quietly; the
    /// index follows and so do the rows.
    void refreshStates();
    /// The same for the machines the index says are running (or paused in memory), when the
    /// index was last written before the computer started. True when checks were started.
    bool checkStatesAfterRestart();
    void stopStateChecks();
    /// True while the machine's state is being asked for: its row says "Checking...".
    bool isCheckingState(const QString& id) const;
    MachineStateCheck* stateCheck() const { return m_stateCheck; }
    /// Why the last checks could not all be answered; empty when they could.
    QString stateCheckProblem() const { return m_stateCheckProblem; }
    /// What went wrong reading the machine index last: entries left out, or why it could not
    /// be read at all (the list then keeps what it had). Empty when all was read.
    QString indexProblem() const { return m_indexProblem; }
    /// What Vesk's own command on the machine is doing now, as its row says it ("Powering
    /// On..."): a command on the machine's id, or a document's Up or Reload in its project
    /// folder. Empty when none runs. The machine's other vagrant commands wait for it (vagrant
    /// would refuse them: the machine is locked).
    QString commandInProgress(const VagrantEnvironment& environment) const;
    /// The same for every machine with a command running, by id.
    QHash<QString, QString> commandsInProgress() const;
    /// Vagrant's home was chosen anew (Preferences): the machines are read from there.
    void vagrantHomeChanged();
    /// Removes machines whose folders are gone from Vagrant's index (vagrant global-status
    /// --prune), in an output window titled after the machine the user asked to remove.
    void forgetMissingMachines(const QString& machineTitle = {});
    QString pathToMachineIndex() const { return m_pathToMachineIndex; }
    QString pathToMachineIndexDirectory() const;
    /// The watcher on the index's folder; null when it could not be created or is switched off.
    CDEvents* cdEventsIndex() const { return m_cdEventsIndex; }

    // The executables.

    /// Looks for vagrant on the search path, then at the candidates; true when one exists.
    /// Keeps the old path otherwise.
    bool vagrantIsInstalled();
    /// The same for VirtualBox's vboxwebsrv.
    bool virtualBoxIsInstalled();
    /// Whether Vagrant has any provider to run a machine with: VirtualBox, or one of the
    /// others (libvirt, docker, VMware, Parallels, QEMU).
    bool providerIsInstalled();
    /// The providers other than VirtualBox, as found; the sources can be replaced for tests.
    QStringList otherProviders();
    /// Whether Vagrant has the plugin: "vagrant-share" for Share.
    bool pluginIsInstalled(const QString& name);
    void setProviderSources(const InstalledProviders::Sources& sources);
    std::optional<QString> pathToVagrant() const { return m_pathToVagrant; }
    std::optional<QString> pathToVBox() const { return m_pathToVBox; }
    QStringList vagrantCandidates() const { return m_vagrantCandidates; }
    /// Replaces the candidates; the search path is no longer looked at.
    void setVagrantCandidates(const QStringList& candidates)
    {
        m_vagrantCandidates = candidates;
        m_searchPathForVagrant = false;
    }
    QStringList vboxCandidates() const { return m_vboxCandidates; }
    void setVBoxCandidates(const QStringList& candidates)
    {
        m_vboxCandidates = candidates;
        m_searchPathForVBox = false;
    }

    // Commands. Each returns at once; the completion handler is called once when it has ended.

    void upEnvironment(const VagrantEnvironmentPtr& environment,
                       CompletionHandler completionHandler = {}, OutputHandler outputHandler = {});
    void suspendEnvironment(const VagrantEnvironmentPtr& environment,
                            CompletionHandler completionHandler = {},
                            OutputHandler outputHandler = {});
    void resumeEnvironment(const VagrantEnvironmentPtr& environment,
                           CompletionHandler completionHandler = {},
                           OutputHandler outputHandler = {});
    void haltEnvironment(const VagrantEnvironmentPtr& environment,
                         CompletionHandler completionHandler = {},
                         OutputHandler outputHandler = {});
    void destroyEnvironment(const VagrantEnvironmentPtr& environment,
                            CompletionHandler completionHandler = {},
                            OutputHandler outputHandler = {});
    void reloadEnvironment(const VagrantEnvironmentPtr& environment,
                           CompletionHandler completionHandler = {},
                           OutputHandler outputHandler = {});
    void provisionEnvironment(const VagrantEnvironmentPtr& environment,
                              CompletionHandler completionHandler = {},
                              OutputHandler outputHandler = {});
    void rdpEnvironment(const VagrantEnvironmentPtr& environment,
                        CompletionHandler completionHandler = {}, OutputHandler outputHandler = {});
    /// vagrant up in the project folder of a saved document.
    void upVeskFileURL(const QUrl& fileUrl, CompletionHandler completionHandler = {},
                       OutputHandler outputHandler = {});
    /// vagrant reload in the project folder of a saved document.
    void reloadVeskFileURL(const QUrl& fileUrl, CompletionHandler completionHandler = {},
                           OutputHandler outputHandler = {});
    /// Writes the Vagrantfile and bootstrap.sh of `model` into a temporary folder and runs
    /// vagrant validate there, in a window titled "<displayName> - Checking...". The entries of
    /// the document's project folder are linked into the temporary folder, so relative paths
    /// in the Vagrantfile mean what they will mean there; the project folder is not touched.
    /// `documentPath` may be empty (an unsaved document). Returns the window (none when the
    /// commands go to a test runner).
    OutputWindowController* checkVeskDocument(const DataModel& model, const QString& documentPath,
                                              const QString& displayName,
                                              ResultHandler resultHandler = {},
                                              OutputHandler outputHandler = {},
                                              bool announceSuccess = true);
    /// Runs one machine command (upEnvironment, haltEnvironment ...) for each of `machines`,
    /// each in its own window as usual, and tells the end on the desktop once for all of them:
    /// "Complete: 5 machines powered off", or which of them could not be.
    using MachineCommand = void (VagrantHelper::*)(const VagrantEnvironmentPtr&, CompletionHandler,
                                                   OutputHandler);
    void runForAll(const QList<VagrantEnvironmentPtr>& machines, MachineCommand command,
                   const QString& pastTense);

    /// vagrant box add: a box by its catalogue name (`source` empty), a metadata.json address
    /// (`name` empty), or a .box file or address under `name`.
    void addBox(const QString& name, const QString& source, ResultHandler resultHandler = {});

    /// `vagrant box ARGUMENTS` in an output window titled `title`.
    void runBoxCommand(const QStringList& arguments, const QString& title,
                       ResultHandler resultHandler = {}, OutputHandler outputHandler = {});

    /// vagrant global-status --prune; the window then says which machines Vagrant forgot.
    void pruneVagrantWithCompletionHandler(CompletionHandler completionHandler = {},
                                           OutputHandler outputHandler = {},
                                           const QString& title = {});

    /// Sends built commands to `runner` instead of running them; null runs them again.
    void setCommandRunner(std::unique_ptr<VagrantCommandRunner> runner);
    VagrantCommandRunner* commandRunner() const { return m_commandRunner.get(); }

    /// Shows the window, runs the task and reports its end in the window's title.
    void runTask(QProcess* task, OutputWindowController* window,
                 CompletionHandler completionHandler, OutputHandler outputHandler);
    /// Launches a task runner for the task and keeps it for the life of this object.
    KRNTaskHelper* launchTaskHelper(QProcess* task, CompletionHandler completionHandler,
                                    OutputHandler outputHandler);

    /// Announces the end of every command whose window is closed, minimised or not the active
    /// window with a desktop notice titled like the window; activating it shows the window.
    void setAnnounceEnds(bool announce) { m_announceEnds = announce; }
    bool announcesEnds() const { return m_announceEnds; }

    /// Opens a document (the "Open Document" of a failure explained in an output window).
    void setDocumentOpener(std::function<void(const QString& path)> opener)
    {
        m_documentOpener = std::move(opener);
    }

    /// Every task runner launched so far.
    const QList<KRNTaskHelper*>& taskHelpers() const { return m_taskHelpers; }
    /// Every output window opened so far, oldest first.
    QList<OutputWindowController*> outputWindows() const;

    /// The windows of the commands that run now, shown or not (a window closed with "Keep
    /// Running"), in the order they started.
    QList<OutputWindowController*> runningCommands() const;

Q_SIGNALS:
    /// A state check started, moved on or ended.
    void stateCheckChanged();
    /// A command started or ended.
    void runningCommandsChanged();

private:
    using CommandLineBuilder = std::function<QString(const QString& quotedVagrant)>;

    void environmentCommand(const VagrantEnvironmentPtr& environment, const QString& subcommand,
                            const QString& titleFormat, CompletionHandler completionHandler,
                            OutputHandler outputHandler, const QString& progress = {});
    void documentCommand(const QUrl& fileUrl, const QString& subcommand, const QString& titleFormat,
                         CompletionHandler completionHandler, OutputHandler outputHandler,
                         const QString& progress);
    void startCommand(const QString& title, const CommandLineBuilder& commandLine,
                      CompletionHandler completionHandler, OutputHandler outputHandler);
    OutputWindowController*
    startCommandWithResult(const QString& title, const CommandLineBuilder& commandLine,
                           ResultHandler resultHandler, OutputHandler outputHandler,
                           const QString& preface = {}, bool announceSuccess = true);
    void runTaskWithResult(QProcess* task, OutputWindowController* window,
                           ResultHandler resultHandler, OutputHandler outputHandler,
                           bool announceSuccess = true, bool announce = true,
                           const QString& projectFolder = {});
    void explainFailure(OutputWindowController* window, const QString& projectFolder,
                        const QString& output);
    void showExplanation(OutputWindowController* window, const QString& projectFolder,
                         const FailureExplanation& explained);
    void startStateChecks(const QList<VagrantEnvironmentPtr>& machines);
    void watchIndex();
    void watchFolders();
    void lookAgainForFolders();
    struct Batch;
    void announceBatch(const Batch& batch);
    OutputWindowController* newOutputWindow(const QString& title);
    OutputWindowController* reportVagrantNotFound(const QString& title, ResultHandler resultHandler,
                                                  OutputHandler outputHandler);
    void announceEnd(OutputWindowController* window, const QString& lastLine);
    void indexFolderChanged();
    void readIndexAfterCheck();
    void postIndexChanged();
    OutputWindowController* reportNotRun(const QString& title, const QString& message,
                                         ResultHandler resultHandler, OutputHandler outputHandler);

    VagrantEnvironmentDictionary m_environments;
    QList<KRNTaskHelper*> m_taskHelpers;
    QList<QPointer<OutputWindowController>> m_outputWindows;
    CDEvents* m_cdEventsIndex = nullptr;
    QString m_indexWatchError;
    QString m_indexProblem;
    bool m_indexRetried = false;
    QString m_pathToMachineIndex;
    std::optional<QString> m_pathToVagrant;
    std::optional<QString> m_pathToVBox;
    QStringList m_vagrantCandidates;
    QStringList m_vboxCandidates;
    bool m_searchPathForVagrant = false;
    bool m_searchPathForVBox = false;
    std::unique_ptr<InstalledProviders> m_providers;
    std::unique_ptr<VagrantCommandRunner> m_commandRunner;
    // The batch whose commands are being started, and the machine of the one starting now.
    std::shared_ptr<Batch> m_openBatch;
    QString m_batchMachine;
    // The project folder of the command being started, for what a failure can offer.
    QString m_commandFolder;
    // What the command being started does to its machine, and which machine: an id, or the
    // folder of a document's command.
    struct Progress
    {
        QString id;
        QString folder;
        QString caption;
    };
    std::optional<Progress> m_commandProgress;
    QList<std::shared_ptr<const Progress>> m_inProgress;
    std::function<void(const QString&)> m_documentOpener;
    bool m_lookForFolders = true;
    bool m_watchFolders = false;
    QFileSystemWatcher* m_folderWatcher = nullptr;
    QTimer m_folderLook;
    MachineStateCheck* m_stateCheck = nullptr;
    QString m_stateCheckProblem;
    bool m_announceEnds = false;
};

} // namespace vesk
