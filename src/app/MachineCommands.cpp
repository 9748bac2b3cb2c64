/*
 * Builds the fixed table of per-machine commands that the tray and the Machines window both show,
 * plus the helpers that title, caption and picture a machine's row. Each command pairs a state
 * rule with a runner that takes the helper, the machine and the window it was chosen in. Most
 * runners issue a vagrant command with no handlers. Destroy, ssh, reveal and remove first ask or
 * report through AlertPresenter. The table is built on the first call to machineCommands and
 * handed out by reference after that.
 */
#include "MachineCommands.h"

#include <algorithm>

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QStringList>
#include <QUrl>

#include "AlertPresenter.h"
#include "DestroyConfirmation.h"
#include "Paths.h"
#include "PlatformWords.h"
#include "SSHHelper.h"
#include "ShareController.h"
#include "VagrantHelper.h"
#include "Workspace.h"

namespace vesk {

namespace {

// Every vagrant command is issued without handlers: the output window and the next change of
// the machine index show what became of it.
template <void (VagrantHelper::*command)(
    const VagrantEnvironmentPtr&, VagrantHelper::CompletionHandler, VagrantHelper::OutputHandler)>
void vagrant(VagrantHelper& helper, const VagrantEnvironmentPtr& environment, QWidget*)
{
    (helper.*command)(environment, {}, {});
}

// Turns a VagrantEnvironment member predicate into a plain function, so a table entry's `allowed`
// can point at it with no capture; when<&E::canUp> calls environment.canUp().
template <bool (VagrantEnvironment::*rule)() const> bool when(const VagrantEnvironment& environment)
{
    return (environment.*rule)();
}

// Rule for reveal, offered in every state; MachineCommand::allows still limits a machine whose
// folder is gone to "remove".
bool always(const VagrantEnvironment&)
{
    return true;
}

// One slip from Resume to Destroy must not wipe a machine's disks: a single destroy asks too.
void destroy(VagrantHelper& helper, const VagrantEnvironmentPtr& environment, QWidget* window)
{
    // The destroy is issued only from inside this callback. helper is captured by reference, so
    // the VagrantHelper must outlive the confirmation; environment is captured by value as a
    // VagrantEnvironmentPtr.
    DestroyConfirmation::confirmDestroy(window, *environment, [&helper, environment] {
        helper.destroyEnvironment(environment, {}, {});
    });
}

void ssh(VagrantHelper&, const VagrantEnvironmentPtr& environment, QWidget* window)
{
    // Said on the window that asked (the Machines window); from the tray, in a box of its own.
    QString reason;
    // A true result means the session was started; otherwise `reason` holds the text that
    // sshFailureAlert turns into the alert. A null window is the tray.
    if (SSHHelper::sshEnvironment(environment, &reason))
        return;
    AlertPresenter::present(window, sshFailureAlert(reason));
}

void share(VagrantHelper&, const VagrantEnvironmentPtr& environment, QWidget*)
{
    // Sharing goes through the shared ShareController, so the helper argument is unused here.
    ShareController::sharedInstance().shareEnvironment(environment);
}

// A machine whose project folder is gone can only be forgotten: vagrant's own prune, which
// forgets every machine it cannot read, asked about first.
void removeFromList(VagrantHelper& helper, const VagrantEnvironmentPtr& environment,
                    QWidget* window)
{
    // Passing the machine as `removing` makes the question name it first and list only the other
    // machines whose folder is gone.
    askBeforePruning(helper, window, environment);
}

// Rule for "remove" alone: offered only while the project folder is gone, the one case where
// allows() lets a command through for such a machine.
bool folderGone(const VagrantEnvironment& environment)
{
    return environment.folderMissing();
}

void reveal(VagrantHelper&, const VagrantEnvironmentPtr& environment, QWidget* window)
{
    // A machine with no recorded path has nothing to show, so the click does nothing.
    const std::optional<QString> path = environment->path();
    if (!path)
        return;
    // A desktop without a file manager must not swallow the click without a word.
    QPointer<QWidget> asker(window);
    // asker turns null if the window is destroyed before the file manager answers; hadWindow
    // records whether there was a window at all.
    Workspace::shared().showFolder(
        *path, [asker, hadWindow = window != nullptr](const QString& failure) {
            // Success needs no word. If the asking window has closed meanwhile, the alert is
            // dropped. From the tray, asker is null from the start, hadWindow is false, and the
            // alert is presented with no parent.
            if (failure.isEmpty() || (hadWindow && !asker))
                return;
            Alert alert;
            alert.messageText = QStringLiteral("The project folder could not be shown.");
            alert.informativeText = failure;
            alert.buttons = {QStringLiteral("OK")};
            AlertPresenter::present(asker, alert);
        });
}

// Entries run in row order, each giving name, title, image, shortcut, separatorBefore, rule and
// runner. separatorBefore starts a group at ssh, reveal and remove. Resume reuses the "Up" image,
// remove reuses "Destroy" and has no shortcut.
QList<MachineCommand> buildCommands()
{
    using E = VagrantEnvironment;
    using V = VagrantHelper;
    // Shortcuts are written as text, e.g. "Ctrl+Shift+Del", and parsed by QKeySequence's string
    // constructor.
    auto key = [](const char* text) { return QKeySequence(QString::fromLatin1(text)); };
    return {
        {QStringLiteral("up"), QStringLiteral("Power On"), QStringLiteral("Up"), key("Ctrl+B"),
         false, when<&E::canUp>, vagrant<&V::upEnvironment>},
        {QStringLiteral("halt"), QStringLiteral("Power Off"), QStringLiteral("Halt"), key("Ctrl+H"),
         false, when<&E::canHalt>, vagrant<&V::haltEnvironment>},
        {QStringLiteral("reload"), QStringLiteral("Reboot"), QStringLiteral("Reload"),
         key("Ctrl+R"), false, when<&E::canReload>, vagrant<&V::reloadEnvironment>},
        {QStringLiteral("suspend"), QStringLiteral("Pause"), QStringLiteral("Pause"), key("Ctrl+P"),
         false, when<&E::canSuspend>, vagrant<&V::suspendEnvironment>},
        {QStringLiteral("resume"), QStringLiteral("Resume"), QStringLiteral("Up"),
         key("Ctrl+Shift+R"), false, when<&E::canResume>, vagrant<&V::resumeEnvironment>},
        {QStringLiteral("provision"), QStringLiteral("Provision"), QStringLiteral("Provision"),
         key("Ctrl+Shift+P"), false, when<&E::canProvision>, vagrant<&V::provisionEnvironment>},
        {QStringLiteral("destroy"), QStringLiteral("Destroy"), QStringLiteral("Destroy"),
         key("Ctrl+Shift+Del"), false, when<&E::canDestroy>, destroy},
        {QStringLiteral("ssh"), QStringLiteral("SSH"), QStringLiteral("SSH"), key("Ctrl+T"), true,
         when<&E::canSSH>, ssh},
        // Remote desktop follows the SSH rule: running machines only.
        {QStringLiteral("rdp"), QStringLiteral("RDP"), QStringLiteral("RDP"), key("Ctrl+Shift+T"),
         false, when<&E::canSSH>, vagrant<&V::rdpEnvironment>},
        {QStringLiteral("share"), QStringLiteral("Share"), QStringLiteral("Share"),
         key("Ctrl+Shift+L"), false, when<&E::canShare>, share},
        {QStringLiteral("reveal"), PlatformWords::showInFileManagerTitle(),
         QStringLiteral("Reveal"), key("Ctrl+Shift+F"), true, always, reveal},
        {QStringLiteral("remove"), QStringLiteral("Remove from List"), QStringLiteral("Destroy"),
         QKeySequence(), true, folderGone, removeFromList},
    };
}

} // namespace

// Only "share" depends on a plugin. Any other name, e.g. "halt", returns true without asking the
// helper.
bool commandIsAvailable(const MachineCommand& command, VagrantHelper& helper)
{
    return command.name != QLatin1String("share") ||
           helper.pluginIsInstalled(QStringLiteral("vagrant-share"));
}

const QList<MachineCommand>& machineCommands()
{
    // Function-local static: built once on the first call, with initialisation guarded by the
    // language, so every caller sees the same list.
    static const QList<MachineCommand> commands = buildCommands();
    return commands;
}

QString machineTitle(const VagrantEnvironment& environment)
{
    // value_or covers an absent name, and the isEmpty test also sends an empty name to the short
    // id.
    const QString name = environment.friendlyName().value_or(QString());
    return name.isEmpty() ? environment.shortId() : name;
}

QString machineCaption(const VagrantEnvironment& environment, bool checking,
                       const QString& inProgress)
{
    // Precedence: checking beats a running command's text, which beats a missing folder, which
    // beats the state. A machine whose folder vanished mid-command still reads e.g. "Powering
    // On..." until the command ends.
    if (checking)
        return QStringLiteral("Checking...");
    if (!inProgress.isEmpty())
        return inProgress;
    if (environment.folderMissing())
        return QStringLiteral("Folder missing");
    return environment.stateCaption();
}

QString captionForState(const QString& stateString)
{
    // Splits on single spaces: "not created" gives "Not Created", "POWEROFF" gives "Poweroff".
    // Empty pieces from doubled spaces are left alone, so join restores the spacing.
    QStringList words = stateString.split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

QString imageForState(VagrantEnvironmentState state)
{
    // Only three states have artwork; VagrantEnvironmentStateOther falls through to the empty
    // string, which callers read as no image.
    switch (state) {
    case VagrantEnvironmentStatePowerOff:
        return QStringLiteral("MenuStopped");
    case VagrantEnvironmentStateRunning:
        return QStringLiteral("MenuRunning");
    case VagrantEnvironmentStateSaved:
        return QStringLiteral("MenuPaused");
    case VagrantEnvironmentStateOther:
        break;
    }
    return {};
}

void askBeforePruning(VagrantHelper& helper, QWidget* window, const VagrantEnvironmentPtr& removing)
{
    // What Vagrant forgets is known for machines whose folder is gone; a machine its provider
    // cannot see at this moment is forgotten too, and nothing but Vagrant itself can tell which
    // (finding out would already clear the machines' records in their folders).
    QList<VagrantEnvironmentPtr> gone;
    // The machine being removed is matched by hexId rather than by pointer, so another record
    // object for the same machine is still left out.
    for (const VagrantEnvironmentPtr& machine : helper.environmentsArray()) {
        if (machine->folderMissing() && (!removing || machine->hexId() != removing->hexId()))
            gone.append(machine);
    }
    // The loop below indexes titles and gone in parallel, so it relies on machineTitles giving one
    // title per machine, in order.
    const QStringList titles = machineTitles(gone);
    QStringList lines;
    for (int i = 0; i < gone.size(); ++i)
        lines.append(QStringLiteral("• %1: its folder %2 is gone")
                         .arg(titles.at(i), tildePath(gone.at(i)->path().value_or(QString()))));
    Alert alert;
    alert.icon = QMessageBox::Question;
    QString text;
    if (removing) {
        alert.messageText =
            QStringLiteral("Remove “%1” from the list?").arg(machineTitle(*removing));
        text = QStringLiteral("Its project folder %1 is gone.")
                   .arg(tildePath(removing->path().value_or(QString())));
        if (!lines.isEmpty())
            text += QStringLiteral(" Vagrant also forgets the other machines whose folder is "
                                   "gone:\n") +
                    lines.join(u'\n');
    } else {
        // Whole prune: no missing folder asks a plain question, one machine gets singular wording,
        // and more get the count, e.g. 3 gives "Vagrant will forget 3 machines whose folder is
        // gone.".
        alert.messageText = gone.isEmpty() ? QStringLiteral("Prune Vagrant's list of machines?")
                            : gone.size() == 1
                                ? QStringLiteral("Vagrant will forget one machine whose folder is "
                                                 "gone.")
                                : QStringLiteral("Vagrant will forget %1 machines whose folder is "
                                                 "gone.")
                                      .arg(gone.size());
        text = lines.isEmpty() ? QStringLiteral("No machine's folder is gone.") : lines.join(u'\n');
    }
    // The provider warning is always appended, because which provider-invisible machines go cannot
    // be known beforehand.
    alert.informativeText =
        text + QStringLiteral("\n\nVagrant also forgets every machine its provider cannot see at "
                              "this moment (VirtualBox after a kernel update whose module did not "
                              "load, libvirt's service stopped), and clears that machine's record "
                              "in its folder for good. Make sure your providers work before you "
                              "go on. What a provider holds stays there, to be removed in its own "
                              "tool.");
    alert.buttons = {removing ? QStringLiteral("Remove") : QStringLiteral("Prune"),
                     QStringLiteral("Cancel")};
    // Index 1 is Cancel, so pressing Enter does not prune.
    alert.defaultButton = 1;
    const QString title = removing ? machineTitle(*removing) : QString();
    // helper is captured by reference and must outlive the alert; title is empty for the whole
    // prune. Only button 0 (Remove or Prune) runs forgetMissingMachines; Cancel or any other
    // response does nothing.
    AlertPresenter::present(window, alert, [&helper, title](const AlertResponse& response) {
        if (response.button == 0)
            helper.forgetMissingMachines(title);
    });
}

} // namespace vesk
