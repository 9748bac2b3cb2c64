#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include "VagrantEnvironment.h"

class QWidget;

namespace vesk {

class VagrantHelper;

/// One command that a machine's row offers, the same in the tray and in the Machines window:
/// its title and image, the state rule that allows it and what it runs.
struct MachineCommand
{
    QString name;          // stem of the object names ("up" gives "actionUp")
    QString title;         // "Power On"
    QString image;         // template artwork under :/icons
    QKeySequence shortcut; // in the Machines window
    bool separatorBefore = false;
    bool (*allowed)(const VagrantEnvironment& environment) = nullptr;
    /// Runs the command; `window` is the window it was chosen in (null: the tray), where any
    /// question or failure is shown.
    void (*run)(VagrantHelper& helper, const VagrantEnvironmentPtr& environment,
                QWidget* window) = nullptr;

    /// vagrant locks the machine for the command: another of these cannot run beside it.
    bool locksMachine() const
    {
        for (const char* locking :
             {"up", "halt", "reload", "suspend", "resume", "provision", "destroy"}) {
            if (name == QLatin1String(locking))
                return true;
        }
        return false;
    }

    /// Allowed for the machine now: by its state, and only "remove" once its folder is gone
    /// (vagrant cannot act on a machine whose Vagrantfile has gone with it).
    bool allows(const VagrantEnvironment& environment) const
    {
        if (environment.folderMissing())
            return name == QLatin1String("remove");
        return allowed(environment);
    }
};

/// Whether Vagrant can run the command at all: Share needs the vagrant-share plugin, without
/// which vagrant knows no "share" and prints only its usage.
bool commandIsAvailable(const MachineCommand& command, VagrantHelper& helper);

/// Prune Vagrant Cache... and Remove from List: Vagrant forgets every machine it cannot read
/// then (a folder gone, a machine its provider cannot see at that moment), so the machines
/// known to go are named and the rest is said before anything runs, Cancel the default; only
/// then does the prune run, in an output window. `removing` is the machine the user asked to
/// remove (null: the whole prune).
void askBeforePruning(VagrantHelper& helper, QWidget* window,
                      const VagrantEnvironmentPtr& removing = nullptr);

/// The per-machine commands in the order rows show them.
const QList<MachineCommand>& machineCommands();

/// The name a machine is listed under: its friendly name, or its short id when that is absent
/// or empty, so that no row is ever blank.
QString machineTitle(const VagrantEnvironment& environment);

/// A state as rows caption it: each word capitalised ("running" gives "Running").
QString captionForState(const QString& stateString);

/// A machine's caption: "Checking..." while its state is asked for, what Vesk's command on it
/// does while one runs ("Powering On..."), "Folder missing" when its project folder is gone,
/// else its state.
QString machineCaption(const VagrantEnvironment& environment, bool checking,
                       const QString& inProgress = {});

/// The image of a machine's row for its state; empty for states without one.
QString imageForState(VagrantEnvironmentState state);

} // namespace vesk
