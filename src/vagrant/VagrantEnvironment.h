#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace vesk {

/// A machine's state as far as the commands offered for it are concerned.
enum VagrantEnvironmentState {
    VagrantEnvironmentStatePowerOff = 0,
    VagrantEnvironmentStateRunning = 1,
    VagrantEnvironmentStateSaved = 2,
    VagrantEnvironmentStateOther = 3,
};

/// What a provider's word for a machine's state means: the state as the rest of Vesk counts it,
/// the commands it allows and the caption its row shows. VirtualBox's words (and those of a
/// record that names no provider) follow Vagrant's VirtualBox rules, compared exactly. Other
/// providers' words are read by what they mean, whatever their case: libvirt's "shutoff" is
/// off and allows Power On, its "paused" allows Resume, docker's "stopped" is off. A word Vesk
/// does not know is shown as the provider wrote it and allows only what is safe in any state:
/// Power On, Power Off and Destroy.
struct MachineStateMeaning
{
    enum Command : unsigned {
        Up = 1u << 0,
        Halt = 1u << 1,
        Reload = 1u << 2,
        Suspend = 1u << 3,
        Resume = 1u << 4,
        Provision = 1u << 5,
        Destroy = 1u << 6,
        /// SSH, and what follows its rule: remote desktop, share.
        SSH = 1u << 7,
    };

    VagrantEnvironmentState state = VagrantEnvironmentStateOther;
    unsigned allowed = 0;
    /// False for a machine held in memory only (running, or paused in memory): it does not
    /// outlive the computer, whatever the index says after a restart.
    bool survivesRestart = true;
    /// Empty for a word of the provider's own: the row shows the word, each part capitalised.
    const char* caption = nullptr;

    bool allows(Command command) const { return (allowed & command) != 0; }
    /// Reads `stateString` as `provider` means it.
    static MachineStateMeaning of(const std::optional<QString>& provider,
                                  const std::optional<QString>& stateString);
};

/// One machine of Vagrant's machine index. A plain value holder: it never reads the index and
/// never changes by itself, so a record taken before a reload keeps its old values.
class VagrantEnvironment
{
public:
    std::optional<QString> hexId() const { return m_hexId; }
    std::optional<QString> name() const { return m_name; }
    std::optional<QString> provider() const { return m_provider; }
    std::optional<QString> stateString() const { return m_stateString; }
    /// The project folder: the index's local_data_path without its last component.
    std::optional<QString> path() const { return m_path; }
    std::optional<QString> boxName() const { return m_boxName; }
    std::optional<QString> boxProvider() const { return m_boxProvider; }
    std::optional<QString> boxVersion() const { return m_boxVersion; }

    void setHexId(std::optional<QString> value) { m_hexId = std::move(value); }
    void setName(std::optional<QString> value) { m_name = std::move(value); }
    void setProvider(std::optional<QString> value)
    {
        m_provider = std::move(value);
        m_meaning = MachineStateMeaning::of(m_provider, m_stateString);
    }
    void setStateString(std::optional<QString> value)
    {
        m_stateString = std::move(value);
        m_meaning = MachineStateMeaning::of(m_provider, m_stateString);
    }
    void setPath(std::optional<QString> value) { m_path = std::move(value); }
    void setBoxName(std::optional<QString> value) { m_boxName = std::move(value); }
    void setBoxProvider(std::optional<QString> value) { m_boxProvider = std::move(value); }
    void setBoxVersion(std::optional<QString> value) { m_boxVersion = std::move(value); }

    /// From stateString as its provider means it; for VirtualBox, compared exactly:
    /// "poweroff", "running", "saved", anything else.
    VagrantEnvironmentState state() const { return m_meaning.state; }
    /// What the state word means (see MachineStateMeaning).
    const MachineStateMeaning& stateMeaning() const { return m_meaning; }
    /// The state as a row captions it: "Running", "Shut Off" (libvirt's "shutoff"), a word
    /// Vesk does not know as it is with each part capitalised ("shutting down" gives "Shutting
    /// Down"). Empty without a state.
    QString stateCaption() const;
    /// The first seven characters of the id (the whole id when shorter; empty without one).
    QString shortId() const;
    /// The name users see: the project folder's name for a machine called "default", else the
    /// machine's name. Absent when the value it comes from is absent.
    std::optional<QString> friendlyName() const;
    /// True when the project folder holds a file named "Vagrantfile".
    bool vagrantFileExists() const;
    /// The project folder was looked for when the index was read, and it is gone.
    bool folderMissing() const { return m_folderMissing; }
    void setFolderMissing(bool missing) { m_folderMissing = missing; }
    /// Looks at the project folder now and records whether it is gone.
    void lookForFolder();

    bool canUp() const { return m_meaning.allows(MachineStateMeaning::Up); }
    bool canHalt() const { return m_meaning.allows(MachineStateMeaning::Halt); }
    bool canReload() const { return m_meaning.allows(MachineStateMeaning::Reload); }
    bool canSuspend() const { return m_meaning.allows(MachineStateMeaning::Suspend); }
    bool canResume() const { return m_meaning.allows(MachineStateMeaning::Resume); }
    bool canProvision() const { return m_meaning.allows(MachineStateMeaning::Provision); }
    bool canDestroy() const { return m_meaning.allows(MachineStateMeaning::Destroy); }
    bool canSSH() const { return m_meaning.allows(MachineStateMeaning::SSH); }
    bool canShare() const { return m_meaning.allows(MachineStateMeaning::SSH); }

    /// "id, name, provider, state, path"; a missing value prints as "(null)".
    QString description() const;

private:
    std::optional<QString> m_hexId;
    std::optional<QString> m_name;
    std::optional<QString> m_provider;
    std::optional<QString> m_stateString;
    std::optional<QString> m_path;
    std::optional<QString> m_boxName;
    std::optional<QString> m_boxProvider;
    std::optional<QString> m_boxVersion;
    MachineStateMeaning m_meaning = MachineStateMeaning::of(std::nullopt, std::nullopt);
    bool m_folderMissing = false;
};

using VagrantEnvironmentPtr = std::shared_ptr<VagrantEnvironment>;

/// The records of one reading of the machine index: keyed by machine id, enumerated in the
/// order in which the index lists the machines.
class VagrantEnvironmentDictionary
{
public:
    /// The machine ids, in index order.
    const QStringList& ids() const { return m_ids; }
    /// The records, in index order.
    QList<VagrantEnvironmentPtr> values() const;
    /// The record stored under the id, or null.
    VagrantEnvironmentPtr value(const QString& id) const { return m_records.value(id); }
    bool contains(const QString& id) const { return m_records.contains(id); }
    qsizetype size() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }

    /// Stores the record under the id; an id seen before keeps its place and gets the record.
    void insert(const QString& id, VagrantEnvironmentPtr record);
    void remove(const QString& id);
    void clear();
    void reserve(qsizetype size);

private:
    QStringList m_ids;
    QHash<QString, VagrantEnvironmentPtr> m_records;
};

/// The names a list of machines is shown under, by position: each machine's friendly name (its
/// short id when it has none); "folder/machine" for machines that share a project folder (a
/// multi-machine Vagrantfile); and where a name still repeats (two projects called "web"),
/// the folder too, shortened with "~": "web (~/shop)".
QStringList machineTitles(const QList<VagrantEnvironmentPtr>& machines);

/// The last component of a path, as a file browser names it ("/a/web/" gives "web", "/" gives
/// "/").
QString lastPathComponent(const QString& path);
/// The path without its last component ("/a/web/.vagrant" gives "/a/web", "/a" gives "/",
/// "web" gives "").
QString deletingLastPathComponent(const QString& path);

} // namespace vesk

Q_DECLARE_METATYPE(vesk::VagrantEnvironmentPtr)
Q_DECLARE_METATYPE(vesk::VagrantEnvironmentDictionary)
