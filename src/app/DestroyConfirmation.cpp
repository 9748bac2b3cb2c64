/*
 * Builds the warnings shown before Vagrant machines are destroyed and presents them through
 * AlertPresenter. Each alert puts Destroy (or Destroy and Uninstall) as button 0 and Cancel as
 * button 1, with Cancel as the default. The presenter's callback runs the caller's action only
 * when button 0 is chosen. Only the single-machine question offers "Do not ask again", which is
 * kept in settings::suppressDestroyQuestion; confirmDestroy reads it first, and ask never does.
 */
#include "DestroyConfirmation.h"

#include "MachineCommands.h"
#include "Settings.h"
#include "UserDefaults.h"
#include "Paths.h"

namespace vesk::DestroyConfirmation {

QString machineList(const QList<VagrantEnvironmentPtr>& machines)
{
    QStringList lines;
    for (const VagrantEnvironmentPtr& machine : machines) {
        // Null entries are skipped, so the list can have fewer lines than the count in the alert's
        // title.
        if (!machine)
            continue;
        // Falls back from the friendly name to the name, then to the short id; a machine with no
        // friendly name but the name "web" shows as "• web".
        QString line = QStringLiteral("• ") + machine->friendlyName().value_or(
                                                  machine->name().value_or(machine->shortId()));
        if (machine->path())
            line += QStringLiteral(" — ") + tildePath(*machine->path());
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

Alert destroyOneAlert(const VagrantEnvironment& machine)
{
    Alert alert;
    alert.icon = QMessageBox::Warning;
    alert.messageText =
        QStringLiteral("Destroy the Vagrant machine “%1”?").arg(machineTitle(machine));
    const QString folder = machine.path().value_or(QString());
    alert.informativeText =
        (folder.isEmpty() ? QStringLiteral("The machine is deleted")
                          : QStringLiteral("The machine of the project in %1 is deleted")
                                .arg(tildePath(folder))) +
        QStringLiteral(" with everything stored inside it. This cannot be undone.");
    alert.buttons = {QStringLiteral("Destroy"), QStringLiteral("Cancel")};
    // A slip of the hand must not wipe a disk: Return and Escape both keep the machine.
    alert.defaultButton = 1;
    alert.suppressionText = QStringLiteral("Do not ask again");
    alert.applicationModal = true;
    return alert;
}

void confirmDestroy(QWidget* window, const VagrantEnvironment& machine,
                    std::function<void()> confirmed)
{
    // Once the question has been suppressed, the action runs at once with no alert.
    if (settings::suppressDestroyQuestion.value()) {
        if (confirmed)
            confirmed();
        return;
    }
    AlertPresenter::present(window, destroyOneAlert(machine),
                            [confirmed = std::move(confirmed)](const AlertResponse& response) {
                                // Any answer but Destroy (button 0), Cancel included, runs nothing
                                // and stores nothing.
                                if (response.button != 0)
                                    return;
                                // The suppression is stored only with a Destroy answer, so ticking
                                // the box and then cancelling keeps the question.
                                if (response.suppressionChecked)
                                    settings::suppressDestroyQuestion.setValue(true);
                                if (confirmed)
                                    confirmed();
                            });
}

Alert destroyAllAlert(const QList<VagrantEnvironmentPtr>& machines)
{
    Alert alert;
    alert.icon = QMessageBox::Warning;
    // One machine gets the singular wording; any other count uses "all %1".
    alert.messageText =
        machines.size() == 1
            ? QStringLiteral("Destroy 1 Vagrant machine?")
            : QStringLiteral("Destroy all %1 Vagrant machines?").arg(machines.size());
    alert.informativeText =
        QStringLiteral("Each machine is deleted with everything stored inside it. "
                       "This cannot be undone.\n\n") +
        machineList(machines);
    // There is no suppressionText here, so every bulk destroy asks.
    alert.buttons = {QStringLiteral("Destroy"), QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    alert.applicationModal = true;
    return alert;
}

Alert destroySelectedAlert(const QList<VagrantEnvironmentPtr>& machines)
{
    // Reuses the machine list, icon and buttons of destroyAllAlert, changing only the title.
    Alert alert = destroyAllAlert(machines);
    alert.messageText = QStringLiteral("Destroy these %1 Vagrant machines?").arg(machines.size());
    return alert;
}

Alert uninstallAlert(const QList<VagrantEnvironmentPtr>& machines)
{
    Alert alert;
    alert.icon = QMessageBox::Warning;
    alert.messageText = QStringLiteral("Destroy every Vagrant machine and uninstall Vesk?");
    alert.informativeText =
        QStringLiteral("Before the uninstall tool opens, these machines are deleted with "
                       "everything stored inside them. This cannot be undone.\n\n") +
        machineList(machines);
    alert.buttons = {QStringLiteral("Destroy and Uninstall"), QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    alert.applicationModal = true;
    return alert;
}

void ask(QWidget* window, const Alert& alert, std::function<void()> confirmed)
{
    // Unlike confirmDestroy, this never checks the suppression setting.
    AlertPresenter::present(window, alert,
                            [confirmed = std::move(confirmed)](const AlertResponse& response) {
                                if (response.button == 0 && confirmed)
                                    confirmed();
                            });
}

} // namespace vesk::DestroyConfirmation
