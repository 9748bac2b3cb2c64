/*
 * Turns a machine's provider and state word into the commands it allows, the caption it shows and
 * whether it outlives a restart, and works out the names and path pieces a list of machines is
 * shown with. MachineStateMeaning::of is the only reader of state words. VirtualBox, or a record
 * with no provider, goes through virtualBoxRules by exact word; every other provider goes through
 * the kStateWords table after its word is normalised. The record's setters call it again whenever
 * the provider or the state changes. VagrantEnvironmentDictionary keeps a hash for lookup and an
 * id list for order, and each of its methods changes both so they hold the same ids.
 */
#include "VagrantEnvironment.h"

#include <QFileInfo>
#include <QStringList>

#include "Paths.h"

namespace vesk {

namespace {

// Absent values print as "(null)", so description keeps one field per value even when some are
// missing.
QString orNull(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("(null)"));
}

// Keeps at least one character, so a root of only slashes stays "/": "/a/web/" gives 6, "///"
// gives 1, "" gives 0.
qsizetype withoutTrailingSlashes(const QString& path)
{
    qsizetype length = path.size();
    while (length > 1 && path.at(length - 1) == u'/')
        --length;
    return length;
}

using Meaning = MachineStateMeaning;

// Bit sets of MachineStateMeaning::Command: kOff lets a stopped machine be started, reloaded or
// destroyed, but not halted, suspended or reached by SSH.
constexpr unsigned kOff = Meaning::Up | Meaning::Reload | Meaning::Destroy;
constexpr unsigned kRunning = Meaning::Halt | Meaning::Reload | Meaning::Suspend |
                              Meaning::Provision | Meaning::Destroy | Meaning::SSH;
// A paused or suspended machine goes on with Resume (or Up); Power Off and Reboot end it.
constexpr unsigned kPaused =
    Meaning::Up | Meaning::Halt | Meaning::Reload | Meaning::Resume | Meaning::Destroy;
// What does no harm whatever the machine's state: vagrant starts it, stops it or says it is.
constexpr unsigned kAnyState = Meaning::Up | Meaning::Halt | Meaning::Destroy;

// One row of kStateWords, matched against a provider's word after it is normalised.
struct StateWord
{
    const char* provider; // null: every provider but VirtualBox
    const char* word;     // lower case, "_" between words
    VagrantEnvironmentState state;
    unsigned allowed;
    const char* caption;
};

// The words providers other than VirtualBox write into the index, looked at in order.
const StateWord kStateWords[] = {
    // Hyper-V's saved machine is started again by Up; its Resume only resumes a paused one.
    {"hyperv", "saved", VagrantEnvironmentStateSaved, kOff, "Saved"},
    {nullptr, "running", VagrantEnvironmentStateRunning, kRunning, "Running"},
    {nullptr, "poweroff", VagrantEnvironmentStatePowerOff, kOff, "Powered Off"},
    // libvirt
    {nullptr, "shutoff", VagrantEnvironmentStatePowerOff, kOff, "Shut Off"},
    // docker, Parallels, QEMU
    {nullptr, "stopped", VagrantEnvironmentStatePowerOff, kOff, "Stopped"},
    // VMware
    {nullptr, "not_running", VagrantEnvironmentStatePowerOff, kOff, "Not Running"},
    // Hyper-V
    {nullptr, "off", VagrantEnvironmentStatePowerOff, kOff, "Off"},
    // libvirt: the guest ended badly; Up starts it again.
    {nullptr, "crashed", VagrantEnvironmentStateOther, kOff, "Crashed"},
    {nullptr, "paused", VagrantEnvironmentStateSaved, kPaused, "Paused"},
    {nullptr, "suspended", VagrantEnvironmentStateSaved, kPaused, "Suspended"},
    // libvirt: suspended by the guest's power management.
    {nullptr, "pmsuspended", VagrantEnvironmentStateSaved, kPaused, "Suspended"},
    {nullptr, "saved", VagrantEnvironmentStateSaved, kPaused, "Saved"},
    {nullptr, "not_created", VagrantEnvironmentStateOther, Meaning::Up | Meaning::Destroy,
     "Not Created"},
};

// Providers that cannot pause a machine: vagrant suspend only says it is not supported.
bool canSuspendWith(const QString& provider)
{
    // Compared in lower case only because of passes it the lowercased provider name.
    return provider != QLatin1String("docker") && provider != QLatin1String("qemu");
}

// Vagrant's rules for VirtualBox, by the state number.
unsigned virtualBoxRules(VagrantEnvironmentState state)
{
    // PowerOff allows Provision here though kOff does not; Other (an unknown VirtualBox word, or
    // no state at all) falls through to every command but Resume and SSH.
    switch (state) {
    case VagrantEnvironmentStatePowerOff:
        return Meaning::Up | Meaning::Reload | Meaning::Provision | Meaning::Destroy;
    case VagrantEnvironmentStateRunning:
        return kRunning;
    case VagrantEnvironmentStateSaved:
        return Meaning::Up | Meaning::Halt | Meaning::Reload | Meaning::Suspend | Meaning::Resume |
               Meaning::Provision | Meaning::Destroy;
    case VagrantEnvironmentStateOther:
        break;
    }
    return Meaning::Up | Meaning::Halt | Meaning::Reload | Meaning::Suspend | Meaning::Provision |
           Meaning::Destroy;
}

} // namespace

MachineStateMeaning MachineStateMeaning::of(const std::optional<QString>& provider,
                                            const std::optional<QString>& stateString)
{
    MachineStateMeaning meaning;
    // The VirtualBox words are compared case-sensitively, so "Running" or an absent word leaves
    // the state Other.
    if (!provider || *provider == QLatin1String("virtualbox")) {
        if (stateString == QLatin1String("poweroff"))
            meaning.state = VagrantEnvironmentStatePowerOff;
        else if (stateString == QLatin1String("running"))
            meaning.state = VagrantEnvironmentStateRunning;
        else if (stateString == QLatin1String("saved"))
            meaning.state = VagrantEnvironmentStateSaved;
        meaning.allowed = virtualBoxRules(meaning.state);
        // Here only the running state is counted as lost with a restart.
        meaning.survivesRestart = meaning.state != VagrantEnvironmentStateRunning;
        return meaning;
    }
    // Default for an absent or unknown word: only Up, Halt and Destroy, and no caption, so
    // stateCaption shows the provider's word itself.
    meaning.allowed = kAnyState;
    if (!stateString)
        return meaning;
    // Normalised so that "Not Running", "not-running" and " NOT_RUNNING " all match "not_running".
    QString word = stateString->trimmed().toLower();
    word.replace(u' ', u'_').replace(u'-', u'_');
    const QString name = provider->toLower();
    // The first matching row wins, so Hyper-V's "saved" (kOff) is found before the generic "saved"
    // (kPaused); a provider's own row must stay above a generic row with the same word.
    for (const StateWord& known : kStateWords) {
        if (word != QLatin1String(known.word) ||
            (known.provider && name != QLatin1String(known.provider)))
            continue;
        meaning.state = known.state;
        meaning.allowed = known.allowed;
        meaning.caption = known.caption;
        // Paused in memory (libvirt, Hyper-V, Parallels): gone with the computer, as running.
        meaning.survivesRestart = known.state != VagrantEnvironmentStateRunning &&
                                  word != QLatin1String("paused") &&
                                  word != QLatin1String("pmsuspended");
        // Applied after the table, so docker's or QEMU's "running" loses Suspend from kRunning; an
        // unmatched word never gets here, and kAnyState has no Suspend anyway.
        if (!canSuspendWith(name))
            meaning.allowed &= ~unsigned(Suspend);
        break;
    }
    return meaning;
}

QString VagrantEnvironment::stateCaption() const
{
    if (m_meaning.caption)
        return QString::fromLatin1(m_meaning.caption);
    // A word of the provider's own, each part capitalised: "running" gives "Running".
    QStringList words = m_stateString.value_or(QString()).split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

QString VagrantEnvironment::shortId() const
{
    return m_hexId.value_or(QString()).left(7);
}

void VagrantEnvironment::lookForFolder()
{
    // An absent or empty path is never counted as missing. The check reads the file system at this
    // moment, and folderMissing keeps that answer until the next call.
    m_folderMissing = m_path && !m_path->isEmpty() && !QFileInfo(*m_path).isDir();
}

QStringList machineTitles(const QList<VagrantEnvironmentPtr>& machines)
{
    // The first pass counts machines per project folder, to find those that share one Vagrantfile.
    QHash<QString, int> perFolder;
    for (const VagrantEnvironmentPtr& machine : machines) {
        if (machine && machine->path())
            ++perFolder[*machine->path()];
    }
    QStringList titles;
    titles.reserve(machines.size());
    QHash<QString, int> uses;
    for (const VagrantEnvironmentPtr& machine : machines) {
        QString title;
        if (machine) {
            title = machine->friendlyName().value_or(QString());
            // A machine with no name, or one named "default" with no path, falls back to its short
            // id. A named machine in a shared folder becomes "folder/name" unless it is called
            // "default".
            if (title.isEmpty())
                title = machine->shortId();
            else if (machine->path() && perFolder.value(*machine->path()) > 1 && machine->name() &&
                     *machine->name() != QLatin1String("default"))
                title = lastPathComponent(*machine->path()) + u'/' + *machine->name();
        }
        titles.append(title);
        // A null machine adds an empty title to the count, but the suffix pass below skips it.
        ++uses[title];
    }
    // Every title used two or more times gets its folder, or its short id when it has none: two
    // projects whose machines are both titled "web" become "web (~/shop)" and "web (~/blog)".
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const VagrantEnvironmentPtr& machine = machines.at(i);
        if (uses.value(titles.at(i)) < 2 || !machine)
            continue;
        const QString folder = machine->path().value_or(QString());
        titles[i] +=
            QStringLiteral(" (%1)").arg(folder.isEmpty() ? machine->shortId() : tildePath(folder));
    }
    return titles;
}

std::optional<QString> VagrantEnvironment::friendlyName() const
{
    if (m_name && *m_name == QLatin1String("default")) {
        if (!m_path)
            return std::nullopt;
        return lastPathComponent(*m_path);
    }
    return m_name;
}

bool VagrantEnvironment::vagrantFileExists() const
{
    if (!m_path)
        return false;
    // QFileInfo::exists is true for anything by that name, a file or a folder.
    return QFileInfo::exists(*m_path + QStringLiteral("/Vagrantfile"));
}

QString VagrantEnvironment::description() const
{
    return orNull(m_hexId) + QStringLiteral(", ") + orNull(m_name) + QStringLiteral(", ") +
           orNull(m_provider) + QStringLiteral(", ") + orNull(m_stateString) +
           QStringLiteral(", ") + orNull(m_path);
}

QList<VagrantEnvironmentPtr> VagrantEnvironmentDictionary::values() const
{
    QList<VagrantEnvironmentPtr> records;
    records.reserve(m_ids.size());
    // Walks m_ids so the records come out in index order; insert and remove keep both containers
    // in step, so each id finds its record.
    for (const QString& id : m_ids)
        records.append(m_records.value(id));
    return records;
}

void VagrantEnvironmentDictionary::insert(const QString& id, VagrantEnvironmentPtr record)
{
    auto existing = m_records.find(id);
    // A known id keeps its place in m_ids and only its record is replaced, so ids stay unique.
    if (existing != m_records.end()) {
        *existing = std::move(record);
        return;
    }
    m_ids.append(id);
    m_records.insert(id, std::move(record));
}

void VagrantEnvironmentDictionary::remove(const QString& id)
{
    // The id list changes only when the hash held the id, so removing an unknown id does nothing.
    if (m_records.remove(id))
        m_ids.removeOne(id);
}

void VagrantEnvironmentDictionary::clear()
{
    m_ids.clear();
    m_records.clear();
}

void VagrantEnvironmentDictionary::reserve(qsizetype size)
{
    m_ids.reserve(size);
    m_records.reserve(size);
}

QString lastPathComponent(const QString& path)
{
    const qsizetype length = withoutTrailingSlashes(path);
    // Only a path made of slashes ends up one character long and starting with "/": both "/" and
    // "///" give "/".
    if (length == 1 && path.at(0) == u'/')
        return QStringLiteral("/");
    // Searches back from the last kept character. For "/a/web/" the slash at 2 gives mid(3, 3),
    // "web"; a bare "web" has no slash, so -1 returns the whole name.
    const qsizetype slash = path.lastIndexOf(u'/', length - 1);
    return path.mid(slash + 1, length - slash - 1);
}

QString deletingLastPathComponent(const QString& path)
{
    const qsizetype length = withoutTrailingSlashes(path);
    // "" and a root of slashes come back trimmed: "" and "/".
    if (length == 0 || (length == 1 && path.at(0) == u'/'))
        return path.left(length);
    const qsizetype slash = path.lastIndexOf(u'/', length - 1);
    // A bare name such as "web" has no parent, so the result is empty.
    if (slash < 0)
        return QString();
    QString parent = path.left(slash);
    // Slashes before the last component are cut too: "a//b" gives "a", while "/a" leaves "", which
    // becomes "/".
    const qsizetype parentLength = withoutTrailingSlashes(parent);
    if (parentLength == 0)
        return QStringLiteral("/");
    parent.truncate(parentLength);
    return parent;
}

} // namespace vesk
