/*
 * Runs vagrant commands for the machines in Vagrant's machine index and keeps its reading of that
 * index current. VagrantHelper reads the index into m_environments, watches the index folder and
 * each project folder, and posts NOTE_MACHINE_INDEX_CHANGED when the list may have changed. Each
 * command becomes a bash line built around the found vagrant path and runs through a KRNTaskHelper
 * with its own output window. When it ends, the output is judged, explained in one plain line and
 * announced on the desktop. The per-command fields m_commandFolder, m_commandProgress, m_openBatch
 * and m_batchMachine are set just before startCommandWithResult, which takes or reads them within
 * the same call, so they must be set in that order and never left for a later command.
 */
#include "VagrantHelper.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "CDEvents.h"
#include "DataModel.h"
#include "DesktopNotices.h"
#include "DocumentExport.h"
#include "KRNTaskHelper.h"
#include "MachineIndex.h"
#include "NotificationCenter.h"
#include "MachineStateCheck.h"
#include "OutputWindowController.h"
#include "Paths.h"
#include "Settings.h"
#include "TerminalText.h"
#include "HostPorts.h"
#include "VagrantFailures.h"
#include "ShellQuote.h"
#include "UserDefaults.h"
#include "Utilities.h"
#include "VagrantHome.h"

namespace vesk {

namespace {

// Output as it shows in the window, without its escape sequences.
QString shownText(const QString& output)
{
    // The explanation functions get this text, not the raw output, so their matching works on the
    // same text the user reads in the window.
    TerminalText shown;
    shown.feed(output);
    return shown.text();
}

// The last candidate that exists, so /usr/local/bin wins over /usr/bin.
std::optional<QString> lastExisting(const QStringList& candidates)
{
    // Every candidate is tested and each one that exists overwrites the last, so list order sets
    // priority: with both "/usr/bin/vagrant" and "/usr/local/bin/vagrant" present, the second is
    // returned. An empty list, or one where nothing exists, gives nullopt.
    std::optional<QString> found;
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            found = candidate;
    }
    return found;
}

// "m1: reason" lines, one reason said once with the machines it stopped: twenty machines of
// one project locked by one vagrant are one sentence, not twenty.
QString groupedFailures(const QStringList& failures)
{
    // reasons keeps the order in which reasons first appear, because iterating a QHash gives no
    // fixed order.
    QStringList reasons;
    QHash<QString, QStringList> machines;
    for (const QString& failure : failures) {
        // The split is at the first ": ", so a reason may itself contain colons. A failure without
        // one is a reason with an empty machine name, and that name is dropped below.
        const qsizetype colon = failure.indexOf(QStringLiteral(": "));
        const QString reason = colon < 0 ? failure : failure.mid(colon + 2);
        if (!machines.contains(reason))
            reasons.append(reason);
        // Example: "m1: locked", "m2: locked" and "gone" give reasons ["locked", "gone"], with
        // names m1 and m2 under "locked" and only an empty name under "gone".
        machines[reason].append(colon < 0 ? QString() : failure.left(colon));
    }
    QStringList said;
    for (const QString& reason : std::as_const(reasons)) {
        QStringList names = machines.value(reason);
        // Removing the empty names left by failures without a machine means such a reason is said
        // bare, without parentheses.
        names.removeAll(QString());
        // At most five names are said. With seven, the list becomes a, b, c, d, e, "2 more".
        if (names.size() > 5)
            names = names.mid(0, 5) << QStringLiteral("%1 more").arg(names.size() - 5);
        // The example above reads "locked (m1, m2)" and "gone", and these are joined with "; ".
        said.append(names.isEmpty()
                        ? reason
                        : QStringLiteral("%1 (%2)").arg(reason, names.join(u',' + QString(u' '))));
    }
    return said.join(QStringLiteral("; "));
}

// Every "%@" is replaced with the value as given. For example, "%@ - Upping..." with "web" gives
// "web - Upping...".
QString fillTitle(const QString& format, const QString& value)
{
    QString title = format;
    return title.replace(QStringLiteral("%@"), value);
}

// Turns a handler that takes no result into the ResultHandler form. An empty handler stays empty,
// so the callers' null checks still skip it.
VagrantHelper::ResultHandler ignoringResult(VagrantHelper::CompletionHandler completionHandler)
{
    if (!completionHandler)
        return {};
    return [completionHandler = std::move(completionHandler)](bool) { completionHandler(); };
}

// A check still running when Vesk quit left its folder; a day later nothing uses it.
void removeStaleCheckFolders()
{
    // Only folders whose contents last changed more than 24 hours ago go. A check that is still
    // running in this session is younger than that and keeps its folder.
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList folders =
        QDir(QDir::tempPath())
            .entryInfoList({QStringLiteral("vesk-check-*")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
        // The owner test leaves other users' folders in the shared temporary folder alone, even
        // when they match the name pattern.
        if (folder.isDir() && !folder.isSymLink() && folder.ownerId() == ::getuid() &&
            folder.lastModified() < dayAgo)
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

// Links every entry of the project folder, but what the check writes itself, into `folder`.
void linkProjectEntries(const QString& project, const QString& folder)
{
    // With no project folder nothing is linked, and the check sees only the files it writes
    // itself.
    if (project.isEmpty())
        return;
    const QDir source(project);
    // Hidden and System take in dotfiles and special entries as well, so the link set matches what
    // the project folder holds. "." and ".." are kept out.
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String("Vagrantfile") || name == QLatin1String("bootstrap.sh") ||
            name == QLatin1String(".vagrant"))
            continue;
        // The result of QFile::link is not looked at: an entry that cannot be linked is simply
        // absent from the check folder.
        QFile::link(entry.absoluteFilePath(), QDir(folder).filePath(name));
    }
}

// A notice's "Show": the window in front. Where the window system refuses that (Wayland
// without an activation token), the window is marked as asking for attention instead.
void bringBack(QWidget* window)
{
    // The pointer may be null when the notice's window was closed and deleted before the user
    // pressed Show.
    if (!window)
        return;
    // A minimised window must be restored with showNormal; show alone would leave it minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    // QApplication::alert does nothing on a window that is already active, so calling it after a
    // successful activation is harmless.
    QApplication::alert(window);
}

} // namespace

// The commands of one All Machines choice, told on the desktop as one.
struct VagrantHelper::Batch
{
    // Words put into the summary notice, as in "Complete: 3 machines halted".
    QString pastTense;
    // names and results are parallel: position i of each belongs to the i-th command that joined
    // the batch.
    QStringList names;
    QList<std::optional<bool>> results;
    // Only commands that opened a process window append here, so this list can be shorter than
    // names. announceBatch checks each index against its size.
    QList<QPointer<OutputWindowController>> windows;
    bool closed = false; // every command has been started
    // Set once the batch has been told, so finished() turns false and a late result cannot
    // announce it a second time.
    bool announced = false;

    // True only after the last command was started, every result is in, and nothing has been
    // announced yet. A closed batch with no commands counts as finished, because all_of over an
    // empty list is true.
    bool finished() const
    {
        return closed && !announced &&
               std::all_of(results.cbegin(), results.cend(),
                           [](const std::optional<bool>& result) { return result.has_value(); });
    }
};

// Delegates to the main constructor with default Options.
VagrantHelper::VagrantHelper(QObject* parent) : VagrantHelper(Options(), parent) {}

// The search path is used only when the candidate lists equal the defaults; a caller that passes
// its own list gets exactly that list. Folders are watched only when the index is watched and
// folders are looked for.
VagrantHelper::VagrantHelper(const Options& options, QObject* parent)
    : QObject(parent), m_pathToMachineIndex(defaultPathToMachineIndex()),
      m_vagrantCandidates(options.vagrantCandidates), m_vboxCandidates(options.vboxCandidates),
      m_searchPathForVagrant(options.vagrantCandidates == defaultVagrantCandidates()),
      m_searchPathForVBox(options.vboxCandidates == defaultVBoxCandidates()),
      m_lookForFolders(options.lookForFolders),
      m_watchFolders(options.watchIndex && options.lookForFolders)
{
    // With sources given, providers are built now. Otherwise otherProviders and pluginIsInstalled
    // build them with default sources on first use.
    if (options.providerSources)
        m_providers = std::make_unique<InstalledProviders>(*options.providerSources);
    // The index is read before it is watched, so the first posted change already has machines to
    // show.
    loadEnvironments();

    if (options.watchIndex)
        watchIndex();

    // These calls fill in m_pathToVagrant and m_pathToVBox for later commands; their return values
    // are not needed here.
    vagrantIsInstalled();
    virtualBoxIsInstalled();
    // Once everything is set up: states recorded before the computer's last start are asked
    // for again.
    if (options.watchIndex && options.checkAfterRestart)
        QTimer::singleShot(0, this, [this] { checkStatesAfterRestart(); });
}

void VagrantHelper::watchIndex()
{
    // Deleting any earlier watcher first means a second call, after the Vagrant home changed,
    // leaves exactly one watcher on the new folder.
    delete m_cdEventsIndex;
    m_cdEventsIndex = nullptr;
    m_indexWatchError.clear();
    try {
        // Any event in the index folder triggers a full reread; the event's details are ignored.
        m_cdEventsIndex = new CDEvents(
            {QUrl::fromLocalFile(pathToMachineIndexDirectory())},
            [this](CDEvents*, const CDEvent&) { indexFolderChanged(); }, this);
    } catch (const std::exception& error) {
        // Without a watcher the machines still show, as of this reading; the user is told that
        // the list will not follow.
        m_cdEventsIndex = nullptr;
        // Holds the exception's text. It is cleared at the start of each attempt, so an empty
        // value means the last attempt succeeded.
        m_indexWatchError = QString::fromLocal8Bit(error.what());
    }
}

void VagrantHelper::watchFolders()
{
    if (!m_watchFolders)
        return;
    // A project folder that goes (deleted, moved away) or comes back changes the machine's
    // row without waiting for Vagrant: each folder is watched, or for one that is gone the
    // nearest folder above it that is there.
    QSet<QString> wanted;
    // Machines without a recorded path are skipped. Machines that share a folder add it only once,
    // because wanted is a set.
    for (const QString& id : m_environments.ids()) {
        QString folder = m_environments.value(id)->path().value_or(QString());
        if (folder.isEmpty())
            continue;
        // Walks up until it finds a folder that exists. For example, a missing "/home/u/p/web" is
        // watched as "/home/u/p" when that folder exists. "/" itself is never watched.
        while (!folder.isEmpty() && folder != QLatin1String("/") && !QFileInfo(folder).isDir())
            folder = QFileInfo(folder).path();
        if (!folder.isEmpty() && folder != QLatin1String("/"))
            wanted.insert(folder);
    }
    // The watcher and its timer are created the first time there is something to watch, and are
    // kept from then on.
    if (!m_folderWatcher) {
        if (wanted.isEmpty())
            return;
        m_folderWatcher = new QFileSystemWatcher(this);
        // A single-shot timer restarted by each change event collapses a burst of changes into one
        // lookAgainForFolders, 150 ms after the last event.
        m_folderLook.setSingleShot(true);
        m_folderLook.setInterval(150);
        connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, &m_folderLook,
                qOverload<>(&QTimer::start));
        connect(&m_folderLook, &QTimer::timeout, this, &VagrantHelper::lookAgainForFolders);
    }
    // Each folder already watched and still wanted is taken out of wanted, so wanted ends up
    // holding only new folders, and gone holds the folders no longer wanted. For example, watched
    // {a, b} and wanted {b, c} remove a and add c.
    const QStringList watched = m_folderWatcher->directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!wanted.remove(folder))
            gone.append(folder);
    }
    if (!gone.isEmpty())
        m_folderWatcher->removePaths(gone);
    if (!wanted.isEmpty())
        m_folderWatcher->addPaths(wanted.values());
}

// Looks again for every machine's folder and compares each machine's missing flag before and
// after.
void VagrantHelper::lookAgainForFolders()
{
    bool changed = false;
    for (const QString& id : m_environments.ids()) {
        const VagrantEnvironmentPtr& machine = m_environments.value(id);
        const bool wasMissing = machine->folderMissing();
        machine->lookForFolder();
        changed = changed || machine->folderMissing() != wasMissing;
    }
    // The watch list is rebuilt even when no flag changed, because a folder that reappeared lets
    // the watch move down from its parent to the folder itself.
    watchFolders();
    if (changed)
        postIndexChanged();
}

// Checks for the old home's machines are stopped before the new index is read. The new index
// folder is watched only if the old one was.
void VagrantHelper::vagrantHomeChanged()
{
    // Another home holds another index: read it, and follow it instead.
    const bool watching = m_cdEventsIndex != nullptr;
    stopStateChecks();
    m_pathToMachineIndex = defaultPathToMachineIndex();
    loadEnvironments();
    if (watching)
        watchIndex();
    postIndexChanged();
}

// QPointer entries of windows already deleted are null, and deleting null does nothing.
VagrantHelper::~VagrantHelper()
{
    // Windows may only go while the application object exists; at process exit they stay.
    if (QApplication::instance()) {
        for (const QPointer<OutputWindowController>& window : std::as_const(m_outputWindows))
            delete window.data();
    }
}

// Built with default options on the first call, from whichever thread makes that call.
VagrantHelper& VagrantHelper::sharedInstance()
{
    // Lives until the process ends; nothing is torn down at exit.
    static VagrantHelper* instance = new VagrantHelper;
    return *instance;
}

QStringList VagrantHelper::defaultVagrantCandidates()
{
    return vagrantInstallPlaces();
}

// Folders are walked in order and the two names within each, so lastExisting prefers later folders
// and, within a folder, VBoxManage. For example, "/usr/local/bin/VBoxManage" beats
// "/opt/VirtualBox/vboxwebsrv" when both exist.
QStringList VagrantHelper::defaultVBoxCandidates()
{
    // Only an install knows whether it has the web service; every one has VBoxManage.
    QStringList candidates;
    for (const char* folder :
         {"/opt/VirtualBox", "/usr/lib/virtualbox", "/usr/bin", "/usr/local/bin"}) {
        for (const char* name : {"/vboxwebsrv", "/VBoxManage"})
            candidates.append(QLatin1String(folder) + QLatin1String(name));
    }
    return candidates;
}

bool VagrantHelper::loadEnvironments()
{
    // A reading either fails or gives the machines it could read, together with the entries it
    // left out.
    MachineIndexReading read = readMachineIndexFile(m_pathToMachineIndex);
    if (!read.failure) {
        m_environments = std::move(read.machines);
        // The problems with single entries are joined with spaces; it is empty when every entry
        // was read.
        m_indexProblem = read.leftOut.join(u' ');
        // A good reading clears the retry flag, so the next broken reading again gets its one
        // retry.
        m_indexRetried = false;
        // A machine whose project is gone is told apart at once.
        if (m_lookForFolders) {
            for (const QString& id : m_environments.ids())
                m_environments.value(id)->lookForFolder();
        }
        // The set of machines may have changed, so the folder watch list is rebuilt from the new
        // set.
        watchFolders();
        return true;
    }
    // Vagrant rewrites the index in place: a reading that catches it half-written keeps the
    // records it had and looks once more shortly after (once: a file that stays broken waits
    // for the next change).
    if (!m_indexRetried) {
        m_indexRetried = true;
        // The retry posts whether or not it succeeds. On a second failure the posted list carries
        // the problem text set below.
        QTimer::singleShot(kIndexRetryDelay, this, [this] {
            loadEnvironments();
            postIndexChanged();
        });
        return false;
    }
    // Still broken: said where the list is, which keeps what it showed last.
    m_indexProblem = QStringLiteral("Vagrant's machine index (%1) cannot be read: %2.")
                         .arg(displayName(tildePath(m_pathToMachineIndex)), *read.failure);
    return false;
}

// Counts machines recorded as running whose folder exists and which are not being checked at the
// moment.
uint VagrantHelper::numberOfRunningMachines() const
{
    // A machine whose folder is gone is shown as such, whatever the index last said.
    uint running = 0;
    for (const QString& id : m_environments.ids()) {
        const VagrantEnvironmentPtr& machine = m_environments.value(id);
        if (machine->state() == VagrantEnvironmentStateRunning && !machine->folderMissing() &&
            !isCheckingState(id))
            ++running;
    }
    return running;
}

bool VagrantHelper::isCheckingState(const QString& id) const
{
    // False when no check was ever started, since the checker is created on the first check.
    return m_stateCheck && m_stateCheck->isChecking(id);
}

// m_inProgress is in start order, so walking it backwards finds the newest command first. A
// command with an id matches by hex id; a document command, which has no id, matches by folder.
QString VagrantHelper::commandInProgress(const VagrantEnvironment& environment) const
{
    // The newest command says what happens now.
    for (auto running = m_inProgress.crbegin(); running != m_inProgress.crend(); ++running) {
        const Progress& command = **running;
        if (command.id.isEmpty() ? environment.path() == command.folder
                                 : environment.hexId() == command.id)
            return command.caption;
    }
    return {};
}

QHash<QString, QString> VagrantHelper::commandsInProgress() const
{
    // The early return skips walking every machine when no command runs.
    QHash<QString, QString> captions;
    if (m_inProgress.isEmpty())
        return captions;
    for (const QString& id : m_environments.ids()) {
        const QString caption = commandInProgress(*m_environments.value(id));
        if (!caption.isEmpty())
            captions.insert(id, caption);
    }
    return captions;
}

void VagrantHelper::refreshStates()
{
    // Every machine is checked, whatever its recorded state.
    startStateChecks(m_environments.values());
}

bool VagrantHelper::checkStatesAfterRestart()
{
    // Nothing is checked when the boot time is unknown, when there is no index, or when the index
    // was written after the computer last started, because then its states are current.
    const std::optional<QDateTime> boot = systemBootTime();
    const QFileInfo index(m_pathToMachineIndex);
    if (!boot || !index.exists() || index.lastModified() >= *boot)
        return false;
    // Running and paused machines do not survive a restart, but the index says what they were
    // before it.
    QList<VagrantEnvironmentPtr> gone;
    for (const VagrantEnvironmentPtr& machine : m_environments.values()) {
        // Only machines whose recorded state would not outlast a restart are checked; the others'
        // recorded states still hold.
        if (!machine->stateMeaning().survivesRestart)
            gone.append(machine);
    }
    // The return value tells whether a check was started.
    if (gone.isEmpty())
        return false;
    startStateChecks(gone);
    return true;
}

void VagrantHelper::startStateChecks(const QList<VagrantEnvironmentPtr>& machines)
{
    // The checker is made and connected once; later calls reuse it and its connections.
    if (!m_stateCheck) {
        m_stateCheck = new MachineStateCheck(this);
        connect(m_stateCheck, &MachineStateCheck::progressChanged, this, [this](int done) {
            // The rows of machines being checked read "Checking..." and count as not running.
            // A row that stops saying so shows what its vagrant has just written, without
            // waiting for the watcher's word on that write; before any has ended there is
            // nothing new to read.
            if (done > 0)
                readIndexAfterCheck();
            else
                postIndexChanged();
            Q_EMIT stateCheckChanged();
        });
        connect(m_stateCheck, &MachineStateCheck::finished, this, [this] {
            // Each failure is a "machine: reason" line, which groupedFailures folds by reason.
            const QStringList failures = m_stateCheck->failures();
            // Example: failures "a: locked" and "b: locked" give "The state of 2 machines could
            // not be checked, ...: locked (a, b)".
            m_stateCheckProblem =
                failures.isEmpty()
                    ? QString()
                    : QStringLiteral("The state of %1 could not be checked, so the list shows "
                                     "what Vagrant last recorded: %2")
                          .arg(failures.size() == 1
                                   ? QStringLiteral("1 machine")
                                   : QStringLiteral("%1 machines").arg(failures.size()),
                               groupedFailures(failures));
            readIndexAfterCheck();
            Q_EMIT stateCheckChanged();
        });
    }
    // Vagrant is looked for again if it was missing. If it is still missing, the checker gets an
    // empty path.
    if (!m_pathToVagrant)
        vagrantIsInstalled();
    m_stateCheck->setVagrant(m_pathToVagrant.value_or(QString()));
    // Cleared at every start, so a problem from an earlier check does not stay shown during a new
    // one.
    m_stateCheckProblem.clear();
    m_stateCheck->check(machines);
}

void VagrantHelper::stopStateChecks()
{
    if (m_stateCheck)
        m_stateCheck->stop();
}

void VagrantHelper::forgetMissingMachines(const QString& machineTitle)
{
    // With an empty title, pruneVagrantWithCompletionHandler uses its own "Pruning Vagrant Box
    // Cache..." title.
    pruneVagrantWithCompletionHandler(
        {}, {},
        machineTitle.isEmpty()
            ? QString()
            : QStringLiteral("Removing “%1” from the List...").arg(machineTitle));
}

QString VagrantHelper::pathToMachineIndexDirectory() const
{
    // The folder that holds the index file, which is the folder watchIndex watches.
    return deletingLastPathComponent(m_pathToMachineIndex);
}

void VagrantHelper::indexFolderChanged()
{
    // A watcher event is a new change, so the one retry is allowed again. The change is posted
    // only on success; on failure, either the retry timer posts later or the old list stays.
    m_indexRetried = false;
    if (loadEnvironments())
        postIndexChanged();
}

// Always posted, even when the reading fails, because the checked rows must stop saying
// "Checking...".
void VagrantHelper::readIndexAfterCheck()
{
    m_indexRetried = false;
    loadEnvironments();
    postIndexChanged();
}

void VagrantHelper::postIndexChanged()
{
    // The whole dictionary goes into the notification, so listeners get the current list, not a
    // pointer to this object.
    NotificationCenter::defaultCenter().post(NOTE_MACHINE_INDEX_CHANGED,
                                             QVariant::fromValue(m_environments));
}

// The search path is tried first, then the candidates. m_pathToVagrant changes only when something
// is found, so a path found earlier stays when nothing is found now; the return value reflects
// only this search.
bool VagrantHelper::vagrantIsInstalled()
{
    // What the user's search path finds is the one they run in a terminal: ~/.local/bin,
    // /opt/vagrant/bin and other places a distribution does not use.
    std::optional<QString> found;
    if (m_searchPathForVagrant) {
        if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("vagrant"));
            !onPath.isEmpty())
            found = onPath;
    }
    if (!found)
        found = lastExisting(m_vagrantCandidates);
    if (found)
        m_pathToVagrant = found;
    return found.has_value();
}

bool VagrantHelper::virtualBoxIsInstalled()
{
    std::optional<QString> found;
    if (m_searchPathForVBox) {
        // The names are tried in order and the first one found is kept, so vboxwebsrv on the
        // search path wins over VBoxManage.
        for (const char* name : {"vboxwebsrv", "VBoxManage"}) {
            const QString onPath = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!found && !onPath.isEmpty())
                found = onPath;
        }
    }
    if (!found)
        found = lastExisting(m_vboxCandidates);
    if (found)
        m_pathToVBox = found;
    return found.has_value();
}

bool VagrantHelper::providerIsInstalled()
{
    // VirtualBox is tested first; the other providers are looked up only when it is not found.
    return virtualBoxIsInstalled() || !otherProviders().isEmpty();
}

QStringList VagrantHelper::otherProviders()
{
    // Built with default sources on first use when none were set.
    if (!m_providers)
        m_providers = std::make_unique<InstalledProviders>();
    return m_providers->names();
}

bool VagrantHelper::pluginIsInstalled(const QString& name)
{
    if (!m_providers)
        m_providers = std::make_unique<InstalledProviders>();
    return m_providers->hasPlugin(name);
}

// Replaces the current providers, so later lookups use the new sources.
void VagrantHelper::setProviderSources(const InstalledProviders::Sources& sources)
{
    m_providers = std::make_unique<InstalledProviders>(sources);
}

// Each environment command differs only in its subcommand, title format and row caption.
void VagrantHelper::upEnvironment(const VagrantEnvironmentPtr& environment,
                                  CompletionHandler completionHandler, OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("up"), QStringLiteral("%@ - Upping..."),
                       std::move(completionHandler), std::move(outputHandler),
                       QStringLiteral("Powering On..."));
}

void VagrantHelper::suspendEnvironment(const VagrantEnvironmentPtr& environment,
                                       CompletionHandler completionHandler,
                                       OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("suspend"), QStringLiteral("%@ - Pausing..."),
                       std::move(completionHandler), std::move(outputHandler),
                       QStringLiteral("Pausing..."));
}

void VagrantHelper::resumeEnvironment(const VagrantEnvironmentPtr& environment,
                                      CompletionHandler completionHandler,
                                      OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("resume"), QStringLiteral("%@ - Resuming..."),
                       std::move(completionHandler), std::move(outputHandler),
                       QStringLiteral("Resuming..."));
}

void VagrantHelper::haltEnvironment(const VagrantEnvironmentPtr& environment,
                                    CompletionHandler completionHandler,
                                    OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("halt"), QStringLiteral("%@ - Powering Off..."),
                       std::move(completionHandler), std::move(outputHandler),
                       QStringLiteral("Powering Off..."));
}

void VagrantHelper::destroyEnvironment(const VagrantEnvironmentPtr& environment,
                                       CompletionHandler completionHandler,
                                       OutputHandler outputHandler)
{
    // "-f" makes vagrant destroy without asking for confirmation, which a window with no input
    // could not answer. The subcommand goes into the command line unquoted.
    environmentCommand(environment, QStringLiteral("destroy -f"),
                       QStringLiteral("%@ - Destroying..."), std::move(completionHandler),
                       std::move(outputHandler), QStringLiteral("Destroying..."));
}

void VagrantHelper::reloadEnvironment(const VagrantEnvironmentPtr& environment,
                                      CompletionHandler completionHandler,
                                      OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("reload"), QStringLiteral("%@ - Restarting..."),
                       std::move(completionHandler), std::move(outputHandler),
                       QStringLiteral("Rebooting..."));
}

void VagrantHelper::provisionEnvironment(const VagrantEnvironmentPtr& environment,
                                         CompletionHandler completionHandler,
                                         OutputHandler outputHandler)
{
    environmentCommand(environment, QStringLiteral("provision"),
                       QStringLiteral("%@ - Provisioning..."), std::move(completionHandler),
                       std::move(outputHandler), QStringLiteral("Provisioning..."));
}

void VagrantHelper::rdpEnvironment(const VagrantEnvironmentPtr& environment,
                                   CompletionHandler completionHandler, OutputHandler outputHandler)
{
    // No caption is given, so the machine's row shows nothing while rdp runs.
    environmentCommand(environment, QStringLiteral("rdp"),
                       QStringLiteral("%@ - Launching Remote Desktop..."),
                       std::move(completionHandler), std::move(outputHandler));
}

void VagrantHelper::upVeskFileURL(const QUrl& fileUrl, CompletionHandler completionHandler,
                                  OutputHandler outputHandler)
{
    // Document commands run in the project folder of the .vesk file, not by machine id.
    documentCommand(fileUrl, QStringLiteral("up"), QStringLiteral("%@ - Upping..."),
                    std::move(completionHandler), std::move(outputHandler),
                    QStringLiteral("Powering On..."));
}

void VagrantHelper::reloadVeskFileURL(const QUrl& fileUrl, CompletionHandler completionHandler,
                                      OutputHandler outputHandler)
{
    documentCommand(fileUrl, QStringLiteral("reload"), QStringLiteral("%@ - Restarting..."),
                    std::move(completionHandler), std::move(outputHandler),
                    QStringLiteral("Rebooting..."));
}

// With both a name and a source, the arguments are add --name web -- <source>. With only a name,
// they are add -- web. The title uses the name when there is one, else the source.
void VagrantHelper::addBox(const QString& name, const QString& source, ResultHandler resultHandler)
{
    QStringList arguments{QStringLiteral("add")};
    if (!source.isEmpty() && !name.isEmpty())
        arguments << QStringLiteral("--name") << name;
    // "--" keeps a name or address that begins with "-" from being read as an option.
    arguments << QStringLiteral("--") << (source.isEmpty() ? name : source);
    runBoxCommand(arguments, QStringLiteral("Adding Box %1...").arg(name.isEmpty() ? source : name),
                  std::move(resultHandler));
}

void VagrantHelper::runBoxCommand(const QStringList& arguments, const QString& title,
                                  ResultHandler resultHandler, OutputHandler outputHandler)
{
    // Each argument is quoted on its own before joining. The vagrant path is quoted later, in
    // startCommandWithResult.
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted.append(shellQuote(argument));
    const QString tail = QStringLiteral(" box ") + quoted.join(u' ');
    startCommandWithResult(
        title, [tail](const QString& vagrant) { return vagrant + tail; }, std::move(resultHandler),
        std::move(outputHandler));
}

void VagrantHelper::pruneVagrantWithCompletionHandler(CompletionHandler completionHandler,
                                                      OutputHandler outputHandler,
                                                      const QString& title)
{
    // Vagrant's own output is its list and the advice to prune: what it forgot is said after.
    const VagrantEnvironmentDictionary before = m_environments;
    // The window is returned only after the handler is built, so the handler reaches it through
    // this shared slot. If the user closed the window, the QPointer is null and no summary is
    // written.
    auto window = std::make_shared<QPointer<OutputWindowController>>();
    *window = startCommandWithResult(
        title.isEmpty() ? QStringLiteral("Pruning Vagrant Box Cache...") : title,
        [](const QString& vagrant) -> QString {
            return vagrant + QStringLiteral(" global-status --prune");
        },
        [this, before, window, completionHandler = std::move(completionHandler)](bool ran) {
            // The file is read directly, so m_environments is not changed here; the index watcher
            // updates the list.
            const MachineIndexReading after = readMachineIndexFile(m_pathToMachineIndex);
            if (ran && *window && !after.failure) {
                const QList<VagrantEnvironmentPtr> machines = before.values();
                const QStringList titles = machineTitles(machines);
                QStringList names;
                // machineTitles gives one title per machine, in the same order, so titles.value(i)
                // names machines.at(i).
                for (int i = 0; i < machines.size(); ++i) {
                    // A machine whose hex id is absent from the new reading counts as forgotten.
                    // For example, before {a, b} and after {a} gives "Vagrant forgot one machine:
                    // b."
                    if (!after.machines.value(machines.at(i)->hexId().value_or(QString())))
                        names.append(titles.value(i));
                }
                (*window)->addOutput(
                    names.isEmpty()
                        ? QStringLiteral("\nVagrant forgot no machine.\n")
                        : QStringLiteral("\nVagrant forgot %1: %2.\n")
                              .arg(names.size() == 1
                                       ? QStringLiteral("one machine")
                                       : QStringLiteral("%1 machines").arg(names.size()),
                                   names.join(QStringLiteral(", "))));
            }
            if (completionHandler)
                completionHandler();
        },
        std::move(outputHandler));
}

void VagrantHelper::environmentCommand(const VagrantEnvironmentPtr& environment,
                                       const QString& subcommand, const QString& titleFormat,
                                       CompletionHandler completionHandler,
                                       OutputHandler outputHandler, const QString& progress)
{
    // A null environment asserts in debug builds. In release builds it returns without calling the
    // completion handler.
    Q_ASSERT(environment);
    if (!environment)
        return;
    // This title is used for the not-run report; the same title is built again for the command
    // below.
    const QString title = fillTitle(titleFormat, environment->friendlyName().value_or(QString()));
    // vagrant would read an id that begins with "-" as an option.
    const QString rawId = environment->hexId().value_or(QString());
    if (rawId.startsWith(u'-')) {
        reportNotRun(title,
                     QStringLiteral("The machine id “%1” begins with “-”, so vagrant would take "
                                    "it for an option. The command was not run.\n")
                         .arg(rawId),
                     ignoringResult(std::move(completionHandler)), std::move(outputHandler));
        return;
    }
    // An id is always passed, even an empty one: without it vagrant would act on whatever
    // project lies in the current folder.
    const QString id = shellQuote(rawId);
    // The folder and progress set here are taken by startCommandWithResult within this same call.
    m_commandFolder = environment->path().value_or(QString());
    // Without a caption no progress is set, so this command leaves the rows unchanged.
    if (!progress.isEmpty())
        m_commandProgress = Progress{rawId, QString(), progress};
    // The lambda captures by reference; it is safe because startCommandWithResult calls it before
    // returning, while subcommand and id still exist.
    startCommand(
        fillTitle(titleFormat, environment->friendlyName().value_or(QString())),
        [&](const QString& vagrant) -> QString { return vagrant + u' ' + subcommand + u' ' + id; },
        std::move(completionHandler), std::move(outputHandler));
}

void VagrantHelper::documentCommand(const QUrl& fileUrl, const QString& subcommand,
                                    const QString& titleFormat, CompletionHandler completionHandler,
                                    OutputHandler outputHandler, const QString& progress)
{
    const QString folder = projectDirectoryForDocument(fileUrl.toLocalFile());
    m_commandFolder = folder;
    // Vagrant names the machine's folder as the system resolves it.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    // An empty id makes commandInProgress match this command by folder.
    m_commandProgress = Progress{QString(), resolved.isEmpty() ? folder : resolved, progress};
    startCommand(
        fillTitle(titleFormat, fileUrl.fileName()),
        [&](const QString& vagrant) -> QString {
            // Joined with &&: when the folder is gone, the cd error ends the command, and
            // vagrant never runs on whatever project the working folder holds.
            return QStringLiteral("cd ") + shellQuoteInDoubleQuotes(folder) +
                   QStringLiteral(" && ") + vagrant + u' ' + subcommand;
        },
        std::move(completionHandler), std::move(outputHandler));
}

void VagrantHelper::startCommand(const QString& title, const CommandLineBuilder& commandLine,
                                 CompletionHandler completionHandler, OutputHandler outputHandler)
{
    startCommandWithResult(title, commandLine, ignoringResult(std::move(completionHandler)),
                           std::move(outputHandler));
}

OutputWindowController*
VagrantHelper::startCommandWithResult(const QString& title, const CommandLineBuilder& commandLine,
                                      ResultHandler resultHandler, OutputHandler outputHandler,
                                      const QString& preface, bool announceSuccess)
{
    // std::exchange takes the values and clears them, so a folder or caption set for one command
    // never reaches the next, even when this call returns early.
    const QString projectFolder = std::exchange(m_commandFolder, QString());
    const std::optional<Progress> progress = std::exchange(m_commandProgress, std::nullopt);
    // Vagrant may have been installed since we last looked.
    if (!m_pathToVagrant)
        vagrantIsInstalled();
    // A command reported as not run this way never joins an open batch.
    if (!m_pathToVagrant)
        return reportVagrantNotFound(title, std::move(resultHandler), std::move(outputHandler));

    // A command of a batch reports to the batch, which tells the desktop once for all.
    const std::shared_ptr<Batch> batch = m_openBatch;
    if (batch) {
        const int index = int(batch->names.size());
        batch->names.append(m_batchMachine);
        batch->results.append(std::nullopt);
        // The batch's handler records the result at this command's index, announces the batch
        // after the last result, and then calls the caller's handler.
        resultHandler = [this, batch, index, resultHandler = std::move(resultHandler)](bool ok) {
            batch->results[index] = ok;
            if (batch->finished())
                announceBatch(*batch);
            if (resultHandler)
                resultHandler(ok);
        };
    }

    // The builder gets the vagrant path already quoted for the shell.
    const VagrantCommand command{commandLine(shellQuote(*m_pathToVagrant)), title};
    // With a runner set, no process, window, row caption or batch window is made, and null is
    // returned.
    if (m_commandRunner) {
        // The recording runner knows no exit status; what it finishes counts as a success.
        CompletionHandler completion;
        if (resultHandler)
            completion = [resultHandler = std::move(resultHandler)] { resultHandler(true); };
        m_commandRunner->runCommand(command, std::move(completion), std::move(outputHandler));
        return nullptr;
    }

    // The machine's rows say what its command does until it ends.
    if (progress) {
        // Entries are removed by pointer, so two commands with the same caption stay separate
        // entries.
        auto running = std::make_shared<const Progress>(*progress);
        m_inProgress.append(running);
        resultHandler = [this, running, resultHandler = std::move(resultHandler)](bool ok) {
            m_inProgress.removeOne(running);
            // vagrant wrote the machine's new state before it ended: the row shows it now, not
            // when the index watcher's latency has passed.
            loadEnvironments();
            postIndexChanged();
            if (resultHandler)
                resultHandler(ok);
        };
        // Posted now so the rows show the caption as soon as the command starts.
        postIndexChanged();
    }

    auto* task = new QProcess;
    // bash -c runs the built line, so document commands can join cd and vagrant with &&.
    task->setProgram(QStringLiteral("/bin/bash"));
    task->setArguments({QStringLiteral("-c"), command.commandLine});
    OutputWindowController* window = newOutputWindow(command.title);
    window->showWindow();
    if (!preface.isEmpty())
        window->addOutput(preface);
    if (batch)
        batch->windows.append(window);
    // Commands of a batch give no notice of their own (announce is false); announceBatch gives one
    // for all.
    runTaskWithResult(task, window, std::move(resultHandler), std::move(outputHandler),
                      announceSuccess, !batch, projectFolder);
    return window;
}

OutputWindowController*
VagrantHelper::checkVeskDocument(const DataModel& model, const QString& documentPath,
                                 const QString& displayName, ResultHandler resultHandler,
                                 OutputHandler outputHandler, bool announceSuccess)
{
    const QString title = displayName + QStringLiteral(" - Checking...");
    // Old check folders are cleared each time a check begins.
    removeStaleCheckFolders();
    auto folder =
        std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vesk-check-XXXXXX"));
    if (!folder->isValid()) {
        return reportNotRun(title,
                            QStringLiteral("No temporary folder could be made for the check: ") +
                                folder->errorString() + u'\n',
                            std::move(resultHandler), std::move(outputHandler));
    }
    // A neutral name: the special project folder of one document name must not apply here.
    ExportPlan plan =
        planExport(model, QDir(folder->path()).filePath(QStringLiteral("check.vesk")));
    plan.remember = false;
    const ExportResult written = exportDocument(plan);
    if (!written.ok) {
        return reportNotRun(title,
                            QStringLiteral("The Vagrantfile could not be written for the check: ") +
                                written.reason + u'\n',
                            std::move(resultHandler), std::move(outputHandler));
    }
    // With a document path, the project's other files are linked in, so a Vagrantfile that refers
    // to them validates as it would in place.
    if (!documentPath.isEmpty())
        linkProjectEntries(projectDirectoryForDocument(documentPath), folder->path());

    const QString path = folder->path();
    // The folder lives until vagrant has finished with it; the handler may be held in copies,
    // so the folder is removed, not just let go.
    ResultHandler keepFolder = [folder, resultHandler = std::move(resultHandler)](bool ok) {
        folder->remove();
        if (resultHandler)
            resultHandler(ok);
    };
    // path is captured by reference; it is used only during this call.
    return startCommandWithResult(
        title,
        [&path](const QString& vagrant) -> QString {
            return QStringLiteral("cd ") + shellQuoteInDoubleQuotes(path) + QStringLiteral(" && ") +
                   vagrant + QStringLiteral(" validate");
        },
        std::move(keepFolder), std::move(outputHandler),
        QStringLiteral("Checking a copy of the Vagrantfile in %1\n").arg(path), announceSuccess);
}

OutputWindowController* VagrantHelper::newOutputWindow(const QString& title)
{
    // The window has no parent; the destructor deletes the windows that still exist.
    auto* window = new OutputWindowController;
    window->setWindowTitle(title);
    // Stored as QPointer, so windows deleted elsewhere become null and outputWindows skips them.
    m_outputWindows.append(window);
    // A change in any window's running state is passed on as runningCommandsChanged.
    connect(window, &OutputWindowController::runningChanged, this,
            &VagrantHelper::runningCommandsChanged);
    return window;
}

OutputWindowController* VagrantHelper::reportVagrantNotFound(const QString& title,
                                                             ResultHandler resultHandler,
                                                             OutputHandler outputHandler)
{
    // The message lists only the candidate paths, not the search path that was also tried.
    return reportNotRun(
        title,
        QStringLiteral("Vagrant was not found, so the command was not run.\nLooked for: ") +
            m_vagrantCandidates.join(QStringLiteral(", ")) +
            QStringLiteral("\nInstall Vagrant and try again.\n"),
        std::move(resultHandler), std::move(outputHandler));
}

OutputWindowController* VagrantHelper::reportNotRun(const QString& title, const QString& message,
                                                    ResultHandler resultHandler,
                                                    OutputHandler outputHandler)
{
    OutputWindowController* window = newOutputWindow(title);
    window->showWindow();
    window->addOutput(message);
    window->setWindowTitle(QStringLiteral("Error: ") + title);
    // Reported like the end of a command: later, from the event loop.
    QTimer::singleShot(0, this,
                       [message, resultHandler = std::move(resultHandler),
                        outputHandler = std::move(outputHandler)] {
                           if (outputHandler)
                               outputHandler(message);
                           if (resultHandler)
                               resultHandler(false);
                       });
    return window;
}

void VagrantHelper::runTask(QProcess* task, OutputWindowController* window,
                            CompletionHandler completionHandler, OutputHandler outputHandler)
{
    window->showWindow();
    runTaskWithResult(task, window, ignoringResult(std::move(completionHandler)),
                      std::move(outputHandler));
}

void VagrantHelper::runTaskWithResult(QProcess* task, OutputWindowController* window,
                                      ResultHandler resultHandler, OutputHandler outputHandler,
                                      bool announceSuccess, bool announce,
                                      const QString& projectFolder)
{
    // A QPointer, because the user may close and delete the window while the command runs.
    const QPointer<OutputWindowController> target(window);
    // The end of the output, for the notice of the command's end.
    auto tail = std::make_shared<QString>();
    // The lines that say which ports were forwarded: a long provisioning may follow them.
    auto forwards = std::make_shared<QString>();
    // Holds the unfinished last line across chunks, so a line split between two chunks is still
    // tested whole.
    auto line = std::make_shared<QString>();
    auto output = [target, tail, forwards, line,
                   outputHandler = std::move(outputHandler)](const QString& chunk) {
        if (target)
            target->addOutput(chunk);
        if (outputHandler)
            outputHandler(chunk);
        tail->append(chunk);
        if (tail->size() > 32768)
            tail->remove(0, tail->size() - 16384);
        line->append(chunk);
        // Each complete line is removed from line as it is tested. Lines containing "(host)" are
        // kept until forwards reaches 16384 characters.
        for (qsizetype end; (end = line->indexOf(u'\n')) >= 0; line->remove(0, end + 1)) {
            if (forwards->size() < 16384 && line->left(end).contains(QStringLiteral("(host)")))
                forwards->append(line->left(end + 1));
        }
        // A line longer than 4096 characters with no newline is dropped, so line stays bounded.
        if (line->size() > 4096)
            line->clear();
    };
    // The runner does not exist yet when the wrapper is made; it is filled in at launch.
    auto runner = std::make_shared<QPointer<KRNTaskHelper>>();
    auto completion = [this, target, runner, tail, forwards, line, announceSuccess, announce,
                       projectFolder, resultHandler = std::move(resultHandler)] {
        // With no runner left, the command counts as failed.
        bool succeeded = *runner && (*runner)->succeeded();
        // A provider that declined to act, or forwarded a port another program holds, still
        // ends with status 0.
        std::optional<FailureExplanation> declined;
        if (succeeded) {
            const QString shown = shownText(*tail);
            // explainNothingDone is tried first. The forwarding lines are tested only when it
            // finds nothing, together with the unfinished last line, which may hold a forward.
            if (const std::optional<QString> nothing = explainNothingDone(shown))
                declined = FailureExplanation{*nothing};
            else if (const std::optional<QString> taken =
                         explainTakenForwards(projectFolder, *forwards + *line))
                declined = FailureExplanation{*taken, FailureExplanation::Action::OpenDocument};
            // Any explanation turns a status-0 run into a failure.
            succeeded = !declined;
        }
        if (target) {
            // A command the user stopped failed, whatever it returned on its way out.
            if (target->stopRequested())
                succeeded = false;
            target->commandEnded();
            const QString title = target->windowTitle();
            if (succeeded) {
                target->setWindowTitle(QStringLiteral("Complete: ") + title);
                target->addOutput(QStringLiteral("===== COMPLETE ====="));
                // Windows are closed automatically only after a success; a failed window stays
                // open with its explanation.
                if (settings::autoCloseOutputWindow.value())
                    target->close();
            } else {
                target->setWindowTitle(QStringLiteral("Error: ") + title);
                if (declined)
                    showExplanation(target.data(), projectFolder, *declined);
                else
                    explainFailure(target.data(), projectFolder, *tail);
            }
            // A notice is given only when notices are on, the command is not part of a batch, and
            // it either failed or was asked to announce success.
            if (m_announceEnds && announce && (announceSuccess || !succeeded))
                announceEnd(target.data(), *tail);
        }
        // The handler runs even when the window is gone, with the result computed above.
        if (resultHandler)
            resultHandler(succeeded);
    };
    *runner = launchTaskHelper(task, std::move(completion), std::move(output));
    // Controls are given only while the command still runs; one that already completed gets none.
    if (target && *runner && !(*runner)->isComplete())
        target->commandStarted(commandControls(*runner));
}

void VagrantHelper::runForAll(const QList<VagrantEnvironmentPtr>& machines, MachineCommand command,
                              const QString& pastTense)
{
    auto batch = std::make_shared<Batch>();
    batch->pastTense = pastTense;
    // While the loop runs, every command started by a machine command joins this batch, and
    // m_batchMachine names it.
    m_openBatch = batch;
    for (const VagrantEnvironmentPtr& machine : machines) {
        if (!machine)
            continue;
        // The machine is named by its friendly name, or by its short id when it has none.
        m_batchMachine = machine->friendlyName().value_or(QString()).isEmpty()
                             ? machine->shortId()
                             : *machine->friendlyName();
        (this->*command)(machine, {}, {});
    }
    // Cleared before closing, so commands started after this loop are not added to the batch.
    m_openBatch.reset();
    batch->closed = true;
    // Commands that ended while they were being started (none ran) are told now.
    if (batch->finished())
        announceBatch(*batch);
}

void VagrantHelper::announceBatch(const Batch& batch)
{
    // Marked as announced even when notices are off, so finished() stays false from now on.
    const_cast<Batch&>(batch).announced = true;
    if (!m_announceEnds || batch.names.isEmpty())
        return;
    QStringList failed;
    QList<QPointer<OutputWindowController>> failedWindows;
    for (qsizetype i = 0; i < batch.names.size(); ++i) {
        // Comparing the optional with false is true only for a result that is present and false; a
        // missing result does not count as failed.
        if (batch.results.at(i) == false) {
            failed.append(batch.names.at(i));
            if (i < batch.windows.size())
                failedWindows.append(batch.windows.at(i));
        }
    }
    const qsizetype total = batch.names.size();
    // Examples: three halts that all succeed give "Complete: 3 machines halted"; one failure among
    // three gives "Error: 1 of 3 machines could not be halted".
    const QString summary =
        failed.isEmpty()
            ? QStringLiteral("Complete: %1 %2 %3")
                  .arg(total)
                  .arg(total == 1 ? QStringLiteral("machine") : QStringLiteral("machines"),
                       batch.pastTense)
            : QStringLiteral("Error: %1 of %2 machines could not be %3")
                  .arg(failed.size())
                  .arg(total)
                  .arg(batch.pastTense);
    const QString body = (failed.isEmpty() ? batch.names : failed).join(QStringLiteral(", "));
    const QList<QPointer<OutputWindowController>> shown =
        failed.isEmpty() ? batch.windows : failedWindows;
    // Show brings back the failed windows, or all of the batch's windows when none failed.
    DesktopNotices::shared().show(summary, visibleText(body), [shown] {
        for (const QPointer<OutputWindowController>& window : shown)
            bringBack(window);
    });
}

void VagrantHelper::explainFailure(OutputWindowController* target, const QString& projectFolder,
                                   const QString& output)
{
    // Output that matches no known failure leaves the window without an explanation.
    if (const std::optional<FailureExplanation> explained =
            explainVagrantFailure(shownText(output)))
        showExplanation(target, projectFolder, *explained);
}

void VagrantHelper::showExplanation(OutputWindowController* target, const QString& projectFolder,
                                    const FailureExplanation& explained)
{
    {
        QString document;
        // An Open Document button is offered only when the explanation asks for one, the folder is
        // known, an opener is set, and the folder holds a .vesk file. The first file in name order
        // is used.
        if (explained.action == FailureExplanation::Action::OpenDocument &&
            !projectFolder.isEmpty() && m_documentOpener) {
            const QStringList documents =
                QDir(projectFolder).entryList({QStringLiteral("*.vesk")}, QDir::Files, QDir::Name);
            if (!documents.isEmpty())
                document = QDir(projectFolder).filePath(documents.first());
        }
        if (document.isEmpty()) {
            target->showFailureExplanation(explained.text);
            return;
        }
        // The opener is copied into the button's action, so the action does not depend on this
        // object.
        auto opener = m_documentOpener;
        target->showFailureExplanation(explained.text, QStringLiteral("Open Document"),
                                       [opener, document] { opener(document); });
    }
}

void VagrantHelper::announceEnd(OutputWindowController* window, const QString& output)
{
    // Someone watching the window sees the end there already.
    if (window->isVisible() && !window->isMinimized() && window->isActiveWindow())
        return;
    QString lastLine;
    // Compiled once. It strips CSI sequences such as "\x1b[0;32m", including ones with "?" like
    // cursor modes.
    static const QRegularExpression colours(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    // Carriage returns become line breaks, so text redrawn in place splits into lines. The notice
    // then takes the last line that is not blank once trimmed.
    const QStringList lines = QString(output).remove(colours).replace(u'\r', u'\n').split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        lastLine = visibleText(line->trimmed());
        if (!lastLine.isEmpty())
            break;
    }
    const QPointer<OutputWindowController> target(window);
    DesktopNotices::shared().show(window->windowTitle(), lastLine, [target] { bringBack(target); });
}

KRNTaskHelper* VagrantHelper::launchTaskHelper(QProcess* task, CompletionHandler completionHandler,
                                               OutputHandler outputHandler)
{
    // The helper is parented to this object and also kept in m_taskHelpers.
    auto* helper = new KRNTaskHelper(this);
    helper->setTask(task);
    helper->setOutputHandler(std::move(outputHandler));
    helper->setCompletionHandler(std::move(completionHandler));
    helper->launch();
    m_taskHelpers.append(helper);
    return helper;
}

void VagrantHelper::setCommandRunner(std::unique_ptr<VagrantCommandRunner> runner)
{
    // Passing null returns to running real processes.
    m_commandRunner = std::move(runner);
}

QList<OutputWindowController*> VagrantHelper::runningCommands() const
{
    QList<OutputWindowController*> running;
    for (OutputWindowController* window : outputWindows()) {
        // Only windows that still exist and have a command running are listed.
        if (window->commandRunning())
            running.append(window);
    }
    return running;
}

QList<OutputWindowController*> VagrantHelper::outputWindows() const
{
    QList<OutputWindowController*> windows;
    for (const QPointer<OutputWindowController>& window : m_outputWindows) {
        if (window)
            windows.append(window.data());
    }
    return windows;
}

} // namespace vesk
