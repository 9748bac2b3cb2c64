// The commands of a document window: export, the machine commands and their checks, and the
// sheets that edit the two lists.
#include "Settings.h"
#include "VeskDocument.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <QUrl>

#include "AlertPresenter.h"
#include "AllowedCode.h"
#include "BoxPickerSheet.h"
#include "CodeReviewSheet.h"
#include "DocumentController.h"
#include "DocumentExport.h"
#include "ExportProgressSheet.h"
#include "FilePanels.h"
#include "OutputWindowController.h"
#include "Paths.h"
#include "PlatformWords.h"
#include "PortForwardSheet.h"
#include "SSHHelper.h"
#include "SyncedDirectorySheet.h"
#include "UserDefaults.h"
#include "Utilities.h"
#include "SoftwareInstaller.h"
#include "VagrantHelper.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

namespace vesk {

// Asks the user to save first. "Save..." only saves; the command that raised the alert is not run
// again afterwards, so the user must choose it once more.
void VeskDocument::showUnsavedDocumentAlert(const QString& informativeText)
{
    Alert alert;
    alert.messageText = QStringLiteral("Vesk Document Not Saved");
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("Save..."), QStringLiteral("Cancel")};
    AlertPresenter::present(m_window, alert, [this](const AlertResponse& response) {
        if (response.button == 0)
            saveDocument();
    });
}

void VeskDocument::exportVagrantfile(std::function<void(bool exported)> done)
{
    // Export writes next to the document's file, so an untitled document has no folder to write
    // into. done(false) is called at once, even though the user may still save from the alert.
    if (!fileName()) {
        showUnsavedDocumentAlert(QStringLiteral(
            "You must save your Vesk document before you can export a Vagrantfile."));
        if (done)
            done(false);
        return;
    }
    // The plan is built from the model, so text still sitting in the editors is copied in first;
    // otherwise the export would miss recent typing.
    loadUIIntoDataModel();
    const ExportPlan plan = planExport(*m_dataModel, *fileName());
    // When nothing in the folder is foreign, replaceForeign is false and nothing is asked.
    if (plan.foreignFiles.isEmpty()) {
        writeExport(plan, false, std::move(done));
        return;
    }
    // A Vagrantfile written by hand is the user's work: it is replaced only when they say so,
    // and kept beside as "Vagrantfile.orig".
    QStringList names;
    for (const QString& file : plan.foreignFiles)
        names.append(QStringLiteral("“%1”").arg(QFileInfo(file).fileName()));
    const QString folder = tildePath(plan.folder);
    Alert alert;
    alert.messageText = names.size() == 1
                            ? QStringLiteral("%1 in %2 was not written by Vesk. Replace it?")
                                  .arg(names.first(), folder)
                            : QStringLiteral("%1 in %2 were not written by Vesk. Replace them?")
                                  .arg(names.join(QStringLiteral(" and ")), folder);
    alert.informativeText =
        names.size() == 1
            ? QStringLiteral("The file there now is kept beside it as “%1.orig”.")
                  .arg(QFileInfo(plan.foreignFiles.first()).fileName())
            : QStringLiteral("The files there now are kept beside them, with “.orig” added to "
                             "their names.");
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    // Cancel is the default, so pressing Return keeps the user's own file.
    alert.defaultButton = 1;
    // The alert answers later. The guarded pointer lets the answer see whether the document was
    // closed meanwhile, and in that case report false instead of touching it.
    const QPointer<VeskDocument> self(this);
    AlertPresenter::present(
        m_window, alert, [self, done = std::move(done)](const AlertResponse& response) {
            // The file name is tested again because the document may have lost its file while the
            // alert was open; planExport needs one.
            if (!self || response.button != 0 || !self->fileName()) {
                if (done)
                    done(false);
                return;
            }
            // Planned again: the folder may have changed meanwhile.
            self->loadUIIntoDataModel();
            self->writeExport(planExport(*self->m_dataModel, *self->fileName()), true, done);
        });
}

// replaceForeign is true only after the user chose Replace. Every path through here calls done
// exactly once when it is set: false after an alert, true after the status line.
void VeskDocument::writeExport(const ExportPlan& plan, bool replaceForeign,
                               std::function<void(bool)> done)
{
    const ExportResult result = exportDocument(plan, replaceForeign);
    if (!result.ok) {
        // A file that was not written must not be reported as exported.
        Alert alert;
        alert.icon = QMessageBox::Critical;
        alert.messageText = QStringLiteral("The Vagrantfile Could Not Be Exported");
        alert.informativeText =
            QStringLiteral("The file “%1” could not be written: %2")
                .arg(QDir::toNativeSeparators(result.failedFile), result.reason);
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::present(m_window, alert);
        if (done)
            done(false);
        return;
    }
    QStringList names;
    for (const QString& file : result.written)
        names.append(QFileInfo(file).fileName());
    // The status line might read, for example, "Exported Vagrantfile and bootstrap.sh to <folder>;
    // the old one is kept as Vagrantfile.orig", with one "kept" clause per file that was moved
    // aside.
    QString line = QStringLiteral("Exported %1 to %2")
                       .arg(names.join(QStringLiteral(" and ")), tildePath(plan.folder));
    for (const QString& kept : result.kept)
        line += QStringLiteral("; the old one is kept as %1").arg(QFileInfo(kept).fileName());
    m_window->showStatus(line);
    displayFakeExporter();
    if (done)
        done(true);
}

// Any existing Vagrantfile counts, whoever wrote it: done(true) is reported without writing or
// comparing. An untitled document falls through to exportVagrantfile, which shows the save alert
// and reports false.
void VeskDocument::exportVagrantfileToCurrentFolderIfNoneExists(std::function<void(bool)> done)
{
    if (fileName()) {
        const QString folder = QFileInfo(*fileName()).absolutePath();
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Vagrantfile")))) {
            if (done)
                done(true);
            return;
        }
    }
    exportVagrantfile(std::move(done));
}

void VeskDocument::displayFakeExporter()
{
    m_window->exportProgressSheet()->start();
}

// go runs at most once per call. It runs at once, or later from the sheet's answer, or not at all
// after Cancel, a close, or a second call while the sheet is open; in that last case the second
// call's go is dropped.
void VeskDocument::whenCodeIsAllowed(std::function<void()> go)
{
    loadUIIntoDataModel();
    // The digest is taken after the editors were copied in, so it covers exactly the code the
    // sheet will show.
    const QString digest = codeDigest(*m_dataModel);
    // A record for this file and digest, written by another window or by an earlier save, allows
    // the code without asking.
    if (!m_codeAllowed && fileName() && allowedCode::isAllowed(*fileName(), digest))
        m_codeAllowed = true; // allowed in another window, or saved from one
    if (m_codeAllowed) {
        go();
        return;
    }
    // One question at a time; a second command while it is open is the same request.
    if (m_codeReviewOpen)
        return;
    m_codeReviewOpen = true;
    auto* sheet = new CodeReviewSheet(m_window, displayName(), *m_dataModel);
    const QPointer<VeskDocument> self(this);
    // The flag is cleared before anything else. That ordering lets the recursive call below open a
    // new sheet instead of returning early.
    connect(sheet, &QDialog::finished, this, [self, digest, go = std::move(go)](int result) {
        if (!self)
            return;
        self->m_codeReviewOpen = false;
        if (result != QDialog::Accepted)
            return;
        // Allowed is what was shown: code changed meanwhile is shown again.
        self->loadUIIntoDataModel();
        // Example: the user types into the preamble while the sheet is open and then chooses
        // Allow. The new digest differs from the one captured, so the sheet opens again with the
        // current code, and go waits for that answer.
        if (codeDigest(*self->m_dataModel) != digest) {
            self->whenCodeIsAllowed(go);
            return;
        }
        self->m_codeAllowed = true;
        // An untitled document is allowed only in memory; the record is written once it is saved,
        // by writeContent.
        if (self->fileName())
            allowedCode::allow(*self->fileName(), digest);
        go();
    });
    sheet->open();
}

// Check needs Vagrant but no provider, and it works without a file, since runCheck passes an empty
// path for an untitled document.
void VeskDocument::check()
{
    if (!componentsCheck(false))
        return;
    whenCodeIsAllowed([this] {
        runCheck(true, [](bool passed, OutputWindowController* window) {
            if (!passed && window) {
                window->raise();
                window->activateWindow();
            }
        });
    });
}

// The order matters: components, then the folder, then a file, then the code. Each step that fails
// shows its own alert and stops.
void VeskDocument::up()
{
    if (!componentsCheck())
        return;
    if (!fileLocationIsAGoodPath())
        return;
    if (!fileName()) {
        showUnsavedDocumentAlert(QStringLiteral(
            "You must save your Vesk document before you can up the virtual machine."));
        return;
    }
    whenCodeIsAllowed([this] { upWithCheck(); });
}

// The flag is set before runCheck and cleared first thing in its callback. Any Up arriving in
// between is ignored, rather than queued.
void VeskDocument::upWithCheck()
{
    // The Up whose check runs goes on by itself; another one now would bring the machine up twice.
    if (m_checkBeforeUpRunning)
        return;
    // No Ruby lines, or the same lines that last passed, skip the check. continueUp(false) then
    // exports only if the folder has no Vagrantfile yet.
    if (!upNeedsCheck()) {
        continueUp(false);
        return;
    }
    m_checkBeforeUpRunning = true;
    runCheck(false, [this](bool passed, OutputWindowController* window) {
        m_checkBeforeUpRunning = false;
        if (!passed) {
            // The failure is the answer to Up: its output stays in front.
            if (window) {
                window->raise();
                window->activateWindow();
            }
            return;
        }
        // Up's own window follows; the passed check needs no window of its own.
        if (window)
            window->close();
        continueUp(true);
    });
}

void VeskDocument::continueUp(bool linesChanged)
{
    if (!fileName())
        return;
    // Lines just checked must be the ones Up runs, so they are exported even over an earlier
    // export. Otherwise Up uses what was exported last, and exports only when nothing was.
    // Bringing a machine up without the Vagrantfile it needs would only fail in the output
    // window, so a failed or cancelled export stops Up.
    const QPointer<VeskDocument> self(this);
    // Up starts only after a real export or an existing Vagrantfile. The file name is tested again
    // because the export may finish after the document lost its file.
    auto upWhenExported = [self](bool exported) {
        if (self && exported && self->fileName())
            VagrantHelper::sharedInstance().upVeskFileURL(QUrl::fromLocalFile(*self->fileName()));
    };
    if (linesChanged)
        exportVagrantfile(upWhenExported);
    else
        exportVagrantfileToCurrentFolderIfNoneExists(upWhenExported);
}

QString VeskDocument::rubyLines() const
{
    // The NUL separator keeps the two parts apart. A preamble "a" with extra commands "b" gives
    // "a\0b", while a preamble "ab" with no extra commands gives "ab\0"; joined without it, both
    // would read "ab" and one would wrongly count as already checked.
    return m_dataModel->preamble().value_or(QString()) + QChar(u'\0') +
           m_dataModel->additionalVagrantCommands().value_or(QString());
}

bool VeskDocument::upNeedsCheck()
{
    loadUIIntoDataModel();
    // Everything else the Vagrantfile holds is written by the template, quoted; only these lines
    // are Ruby as typed.
    if (m_dataModel->preamble().value_or(QString()).trimmed().isEmpty() &&
        m_dataModel->additionalVagrantCommands().value_or(QString()).trimmed().isEmpty())
        return false;
    // m_lastPassedRubyLines stays empty until a check passes, and an empty optional never equals a
    // string, so the first Up with Ruby lines always checks.
    return rubyLines() != m_lastPassedRubyLines;
}

void VeskDocument::runCheck(bool announceSuccess,
                            std::function<void(bool, OutputWindowController*)> completion)
{
    loadUIIntoDataModel();
    // The lines are captured now, so a pass records what was actually checked, not what was typed
    // while vagrant ran.
    const QString lines = rubyLines();
    const QPointer<VeskDocument> self(this);
    // The callback is built before checkVeskDocument returns the window. It reads the window later
    // through this shared slot, which can hold null if no window exists or it was closed, and the
    // completions test for that.
    auto window = std::make_shared<QPointer<OutputWindowController>>();
    *window = VagrantHelper::sharedInstance().checkVeskDocument(
        *m_dataModel, fileName().value_or(QString()), displayName(),
        [self, lines, window, completion = std::move(completion)](bool passed) {
            if (!self)
                return;
            if (passed)
                self->m_lastPassedRubyLines = lines;
            completion(passed, window->data());
        },
        {}, announceSuccess);
}

void VeskDocument::reload()
{
    if (!componentsCheck())
        return;
    if (!fileName()) {
        showUnsavedDocumentAlert(QStringLiteral(
            "You must save your Vesk document before you can reload the virtual machine."));
        return;
    }
    // The file name is tested again inside go, because go may run only after the code review sheet
    // is answered.
    whenCodeIsAllowed([this] {
        if (fileName())
            VagrantHelper::sharedInstance().reloadVeskFileURL(QUrl::fromLocalFile(*fileName()));
    });
}

void VeskDocument::SSH()
{
    if (!componentsCheck())
        return;
    if (!fileName()) {
        showUnsavedDocumentAlert(QStringLiteral(
            "You must save your Vesk document before you can log into the virtual machine."));
        return;
    }
    // vagrant reads the Vagrantfile for SSH too.
    whenCodeIsAllowed([this] {
        // Failure of the SSH launch is reported with the helper's reason. Success shows nothing
        // here.
        QString reason;
        if (fileName() && !SSHHelper::sshVeskFileURL(QUrl::fromLocalFile(*fileName()), &reason))
            AlertPresenter::present(m_window, sshFailureAlert(reason));
    });
}

bool VeskDocument::componentsCheck(bool needsProvider)
{
    // The provider is tested before Vagrant. Example: with no provider and that warning
    // suppressed, the provider test is skipped and only Vagrant's presence is checked. A
    // suppressed warning lets the command go on even though the component is missing.
    VagrantHelper& helper = VagrantHelper::sharedInstance();
    // Any provider will do: Debian packages no VirtualBox, Fedora ships libvirt, many use docker.
    if (needsProvider && !helper.providerIsInstalled() &&
        !settings::suppressVirtualBoxNotInstalledWarning.value()) {
        showComponentAlert(true);
        return false;
    }
    if (!helper.vagrantIsInstalled() && !settings::suppressVagrantNotInstalledWarning.value()) {
        showComponentAlert(false);
        return false;
    }
    return true;
}

void VeskDocument::showComponentAlert(bool virtualBox)
{
    Alert alert;
    alert.messageText = virtualBox ? QStringLiteral("VirtualBox Is Not Installed")
                                   : QStringLiteral("Vagrant Is Not Installed");
    // Where the distribution packages no VirtualBox, its own provider is what can be installed.
    const bool libvirt = !SoftwareInstaller::systemLibvirtProviderPackages().isEmpty();
    alert.informativeText =
        virtualBox
            ? QStringLiteral("Before you can run your Vagrantfile, you must first install "
                             "VirtualBox or another virtual machine provider. Would you like to "
                             "install %1 now?")
                  .arg(libvirt ? QStringLiteral("libvirt, this system's provider,")
                               : QStringLiteral("VirtualBox"))
            : QStringLiteral("Before you can run your Vagrantfile, you must first install "
                             "Vagrant. Would you like to install Vagrant now?");
    alert.buttons = {QStringLiteral("Install..."), QStringLiteral("No")};
    alert.suppressionText = AlertPresenter::defaultSuppressionText();
    const SettingValue<bool>* suppress = virtualBox
                                             ? &settings::suppressVirtualBoxNotInstalledWarning
                                             : &settings::suppressVagrantNotInstalledWarning;
    // The callback captures only the controller, the setting and the flag, not the document.
    DocumentController* controller = m_controller;
    AlertPresenter::present(
        m_window, alert, [controller, suppress, virtualBox](const AlertResponse& response) {
            // The suppression choice is stored whichever button was pressed, including "No".
            if (response.suppressionChecked)
                suppress->setValue(true);
            if (response.button != 0)
                return;
            const DocumentHooks& hooks = controller->hooks();
            const auto& install = virtualBox ? hooks.installVirtualBox : hooks.installVagrant;
            if (install)
                install();
        });
}

bool VeskDocument::fileLocationIsAGoodPath()
{
    // An untitled document passes here; its callers then require a file separately.
    if (!fileName())
        return true;
    // forbiddenFolderName yields the name of the folder to warn about, or nothing. That name fills
    // both the title and the text.
    const std::optional<QString> name = forbiddenFolderName(QFileInfo(*fileName()).absolutePath());
    if (!name)
        return true;
    Alert alert;
    alert.messageText =
        QStringLiteral("Vagrant Machines Should Not Be Launched From Your %1 Folder").arg(*name);
    alert.informativeText =
        QStringLiteral("By default, Vagrant automatically shares your Vagrantfile's folder with "
                       "the virtual machine. Because of this, we don't allow you to create a new "
                       "virtual machine in your %1 folder.\n\nWe suggest moving this Vesk "
                       "document to its own sub-folder.\n\nIf you know what you're doing and "
                       "really want to do this, you can manually \"up\" your Vagrantfile from "
                       "the command line.")
            .arg(*name);
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::present(m_window, alert);
    return false;
}

void VeskDocument::addPortForward()
{
    m_window->portForwardSheet()->openForNew();
}

void VeskDocument::editPortForward(int row)
{
    loadUIIntoDataModel();
    const QList<PortForward> list = m_dataModel->portForwards();
    if (row >= 0 && row < list.size())
        m_window->portForwardSheet()->openForEdit(row, list.at(row));
}

void VeskDocument::confirmPortForward()
{
    // The sheet takes only ports the document can hold; anything else leaves it open.
    const std::optional<PortForward> entry = m_window->portForwardSheet()->entry();
    // An empty entry means the sheet refused the input; returning leaves the sheet open for
    // correction.
    if (!entry)
        return;
    // A low host port is refused, and the alert sits on the sheet, application-modal, so the sheet
    // stays open for another port.
    if (entry->from < 1024) {
        Alert alert;
        alert.messageText = PlatformWords::lowHostPortMessage();
        alert.informativeText = PlatformWords::lowHostPortExplanation();
        alert.buttons = {QStringLiteral("OK")};
        alert.applicationModal = true;
        AlertPresenter::present(m_window->portForwardSheet(), alert);
        return;
    }
    // The editors are copied into the model first, because loadDataModelIntoUI below refills them
    // from the model and would otherwise discard unsaved typing.
    loadUIIntoDataModel();
    QList<PortForward> list = m_dataModel->portForwards();
    const std::optional<int> row = m_window->portForwardSheet()->editingRow();
    // One port of this computer goes to one guest port: vagrant refuses a second at Up.
    for (int other = 0; other < list.size(); ++other) {
        // The row being edited is skipped, so saving an entry with its own port is not a clash.
        // Example: with 8080→80 in row 0 and 9000→90 in row 1, editing row 0 to 8080 passes, but
        // editing row 1 to 8080 is refused.
        if (list.at(other).from != entry->from || (row && *row == other))
            continue;
        Alert alert;
        alert.messageText =
            QStringLiteral("Port %1 on this computer is already forwarded.").arg(entry->from);
        alert.informativeText =
            QStringLiteral("It goes to port %1 of the machine. Choose another port on this "
                           "computer, or change that forward.")
                .arg(list.at(other).to);
        alert.buttons = {QStringLiteral("OK")};
        alert.applicationModal = true;
        AlertPresenter::present(m_window->portForwardSheet(), alert);
        return;
    }
    // A missing or out-of-range row appends instead, so a list that shrank while the sheet was
    // open gets a new entry rather than an out-of-bounds write.
    if (row && *row >= 0 && *row < list.size())
        list[*row] = *entry;
    else
        list.append(*entry);
    m_dataModel->setPortForwards(list);
    loadDataModelIntoUI();
    m_window->portForwardSheet()->accept();
}

void VeskDocument::cancelPortForward()
{
    m_window->portForwardSheet()->reject();
}

void VeskDocument::removePortForward()
{
    // selectedRow can be negative when nothing is selected; the range test below then makes
    // removal do nothing.
    const int row = VeskViewController::selectedRow(m_vcVesk->tblPortForwards());
    QList<PortForward> list = m_dataModel->portForwards();
    if (row < 0 || row >= list.size())
        return;
    list.removeAt(row);
    m_dataModel->setPortForwards(list);
    // loadUIIntoDataModel does not touch the two lists. It only keeps typed text from being
    // replaced when the controls refill from the model.
    loadUIIntoDataModel();
    loadDataModelIntoUI();
}

void VeskDocument::addSyncedDirectory()
{
    m_window->syncedDirectorySheet()->openForNew();
}

void VeskDocument::editSyncedDirectory(int row)
{
    loadUIIntoDataModel();
    const QList<SyncedFolder> list = m_dataModel->syncedDirectories();
    if (row >= 0 && row < list.size())
        m_window->syncedDirectorySheet()->openForEdit(row, list.at(row));
}

void VeskDocument::chooseDirectory()
{
    // A typed path beginning with a tilde is expanded before testing. The panel opens in it only
    // if it is an existing folder, and otherwise opens in the home folder.
    const QString typed = expandTilde(m_window->syncedDirectorySheet()->txtFromDirectory()->text());
    const QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : QDir::homePath();
    if (const std::optional<QString> folder =
            FilePanels::chooseFolder(m_window->syncedDirectorySheet(), start))
        m_window->syncedDirectorySheet()->txtFromDirectory()->setText(*folder);
}

void VeskDocument::confirmDirectory()
{
    // Both paths are required; with either one empty, the sheet stays open and nothing changes.
    if (m_window->syncedDirectorySheet()->txtFromDirectory()->text().isEmpty() ||
        m_window->syncedDirectorySheet()->txtToDirectory()->text().isEmpty())
        return;
    loadUIIntoDataModel();
    QList<SyncedFolder> list = m_dataModel->syncedDirectories();
    const SyncedFolder entry{m_window->syncedDirectorySheet()->txtFromDirectory()->text(),
                             m_window->syncedDirectorySheet()->txtToDirectory()->text()};
    const std::optional<int> row = m_window->syncedDirectorySheet()->editingRow();
    // As with ports, a row outside the current list appends. Unlike ports, a duplicate folder is
    // not checked.
    if (row && *row >= 0 && *row < list.size())
        list[*row] = entry;
    else
        list.append(entry);
    m_dataModel->setSyncedDirectories(list);
    loadDataModelIntoUI();
    m_window->syncedDirectorySheet()->accept();
}

void VeskDocument::cancelDirectory()
{
    m_window->syncedDirectorySheet()->reject();
}

void VeskDocument::removeSyncedDirectory()
{
    const int row = VeskViewController::selectedRow(m_vcVesk->tblDirectories());
    QList<SyncedFolder> list = m_dataModel->syncedDirectories();
    if (row < 0 || row >= list.size())
        return;
    list.removeAt(row);
    m_dataModel->setSyncedDirectories(list);
    loadUIIntoDataModel();
    loadDataModelIntoUI();
}

void VeskDocument::chooseBox()
{
    // The picker is made once per document and reused; the guarded pointer lets it be made again
    // if it was deleted. It edits the box name field directly, and each chosen box counts as one
    // edit.
    if (!m_boxPicker) {
        m_boxPicker = new BoxPickerSheet(m_window);
        m_boxPicker->setBoxNameField(m_vcVesk->txtBoxName());
        connect(m_boxPicker, &BoxPickerSheet::boxChosen, this,
                [this] { updateChangeCount(ChangeType::Done); });
    }
    m_boxPicker->open();
}

void VeskDocument::cancelBox()
{
    // With no picker made yet, cancelling does nothing.
    if (m_boxPicker)
        m_boxPicker->cancelBox();
}

} // namespace vesk
