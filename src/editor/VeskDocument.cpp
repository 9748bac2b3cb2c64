#include "VeskDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "QsciWidgets.h"

#include "AlertPresenter.h"
#include "AllowedCode.h"
#include "BootstrapTemplateHelper.h"
#include "BootstrapViewController.h"
#include "DocumentController.h"
#include "ExportProgressSheet.h"
#include "FilePanels.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PreambleSheet.h"
#include "RemoteURLSheet.h"
#include "Utilities.h"
#include "VagrantFileTemplateHelper.h"
#include "VagrantFileViewController.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"

namespace vesk {

VeskDocument::VeskDocument(DocumentController* controller)
    : QObject(controller), m_controller(controller), m_file(new DocumentFile(this))
{
    setupForAllDocuments();
}

VeskDocument::~VeskDocument()
{
    removeDataModelObservers();
    delete m_window.data();
    // Views not yet placed in a window are still ours.
    delete m_vcVesk.data();
    delete m_vcBoot.data();
    delete m_vcVagFile.data();
}

void VeskDocument::setupForAllDocuments()
{
    m_dataModel = std::make_unique<DataModel>();
    m_vcVesk = new VeskViewController;
    m_vcBoot = new BootstrapViewController;
    m_vcVagFile = new VagrantFileViewController;
    m_vcVesk->setObjectName(QStringLiteral("vcVesk"));
    m_vcBoot->setObjectName(QStringLiteral("vcBoot"));
    m_vcVagFile->setObjectName(QStringLiteral("vcVagFile"));

    // Only the settings tab of this document concerns it; other windows post their own.
    NotificationCenter::defaultCenter().observe(
        NOTE_VC_VESK_DATA_CHANGED, this,
        [this](const QVariant& object) { controlDidChange(object); });

    // Typing in the script or the extra commands is an edit too: nothing typed may be lost.
    m_vcBoot->setTextDidChangeHandler([this] { userTypedInEditor(); });
    connect(m_vcVesk->aceAdditionalCommands(), &QsciScintilla::textChanged, this,
            &VeskDocument::userTypedInEditor);

    m_window = new VeskDocumentWindowController(this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setCloseRequestHandler([this] { close(); });

    connect(m_file, &DocumentFile::autosaveDue, this, &VeskDocument::autosave);
    connect(m_file, &DocumentFile::changedOnDisk, this, &VeskDocument::checkFileOnDisk);
}

void VeskDocument::setupForNewDocument(const QString& displayName)
{
    m_untitledName = displayName;
    // What the user types in a window of Vesk is theirs.
    m_codeAllowed = true;
    m_dataModel->setBootstrapShellCode(BootstrapTemplateHelper::templateString());
    loadDataModelIntoUI();
    updateWindowTitle();
}

bool VeskDocument::readFromFile(const QString& path, QString* errorMessage)
{
    const std::optional<QByteArray> data = readRegularFile(path, errorMessage);
    if (!data || !readFromData(*data, errorMessage))
        return false;
    m_documentWasOpenedSoOnceDoneLoadingUICheckForUpdates = true;
    m_codeAllowed = allowedCode::isAllowed(path, codeDigest(*m_dataModel));
    m_file->remember(*data);
    m_file->setPath(path);
    updateWindowTitle();
    return true;
}

void VeskDocument::makeWindowControllers()
{
    windowControllerDidLoadNib();
}

void VeskDocument::windowControllerDidLoadNib()
{
    m_window->addViewToContainer(m_vcVesk);
    m_window->addViewToContainer(m_vcBoot);
    m_window->addViewToContainer(m_vcVagFile);
    showVesk();
    loadDataModelIntoUI();
    addDataModelObservers();
    if (m_documentWasOpenedSoOnceDoneLoadingUICheckForUpdates)
        checkForUpdatesAutomatically(true);
    updateWindowTitle();

    if (m_restored) {
        updateChangeCount(ChangeType::Done);
        m_recoveryBannerShown = true;
        if (m_recoveredFrom)
            m_window->showBanner(
                QStringLiteral("Recovered from %1: Vesk ended before it was saved there. "
                               "Save it to keep it.")
                    .arg(tildePath(*m_recoveredFrom)));
        else
            m_window->showBanner(QStringLiteral("This document was recovered: Vesk ended before "
                                                "it was saved. Save it to keep it."));
    }
}

QString VeskDocument::displayName() const
{
    const std::optional<QString> path = fileName();
    return path ? QFileInfo(*path).fileName() : m_untitledName;
}

void VeskDocument::updateWindowTitle()
{
    if (!m_window)
        return;
    const std::optional<QString> path = fileName();
    // A recovered document says where it came from until it is saved somewhere.
    if (!path && m_recoveredFrom)
        m_window->setDocumentTitle(
            QStringLiteral("Recovered from %1").arg(tildePath(*m_recoveredFrom)), QString());
    else
        m_window->setDocumentTitle(displayName(), path.value_or(QString()));
    m_window->setWindowModified(isDocumentEdited());
}

void VeskDocument::updateChangeCount(ChangeType type)
{
    const bool wasEdited = isDocumentEdited();
    if (type == ChangeType::Done)
        ++m_changeCount;
    else
        m_changeCount = 0;
    if (m_window)
        m_window->setWindowModified(isDocumentEdited());
    // Documents without a file are autosaved too, into the recovery folder.
    if (type == ChangeType::Done)
        m_file->scheduleAutosave(m_controller->autosaveDelay());
    if (wasEdited != isDocumentEdited())
        Q_EMIT editedChanged(isDocumentEdited());
}

void VeskDocument::controlDidChange(const QVariant& sender)
{
    if (sender.value<QObject*>() == m_vcVesk.data())
        updateChangeCount(ChangeType::Done);
}

void VeskDocument::userTypedInEditor()
{
    if (!m_loadingUI)
        updateChangeCount(ChangeType::Done);
}

std::optional<QByteArray> VeskDocument::dataOfType(QString* reason)
{
    loadUIIntoDataModel();
    return m_dataModel->verifiedDataRepresentation(reason);
}

bool VeskDocument::readFromData(const QByteArray& data, QString* errorMessage)
{
    return m_dataModel->loadData(data, errorMessage);
}

bool VeskDocument::saveDocument()
{
    if (!fileName())
        return saveDocumentAs();
    return writeToPath(*fileName());
}

bool VeskDocument::saveDocumentAs()
{
    const std::optional<QString> current = fileName();
    const QString suggested =
        current ? *current
        : m_recoveredFrom
            ? *m_recoveredFrom
            : QDir(QDir::homePath()).filePath(displayName() + QStringLiteral(".vesk"));
    const std::optional<QString> path = FilePanels::saveDocument(m_window, suggested);
    if (!path)
        return false;
    if (!writeToPath(*path))
        return false;
    const QString absolute = QFileInfo(*path).absoluteFilePath();
    if (current != absolute) {
        m_file->setPath(absolute);
        updateWindowTitle();
        Q_EMIT fileNameChanged(absolute);
    }
    return true;
}

bool VeskDocument::writeToPath(const QString& path)
{
    WriteFailure failure;
    if (!writeDocument(path, &failure)) {
        showWriteFailure(path, failure);
        return false;
    }
    Q_EMIT saved(path);
    return true;
}

bool VeskDocument::writeDocument(const QString& path, WriteFailure* failure)
{
    // Bytes that the reader would refuse, or read as something else, are never written: the
    // file keeps its last good version and the user is told why.
    const std::optional<QByteArray> data = dataOfType(&failure->reason);
    if (!data) {
        failure->refused = true;
        return false;
    }
    return writeContent(path, *data, &failure->reason);
}

bool VeskDocument::writeContent(const QString& path, const QByteArray& data, QString* reason)
{
    const bool wasMissing = m_file->state() == DiskState::Missing;
    if (!m_file->write(path, data, reason))
        return false;
    // The file now holds code the user typed or allowed: opened again, it runs without asking.
    // Autosave writes often: the record is written only when the code changed.
    if (m_codeAllowed) {
        const QString digest = codeDigest(*m_dataModel);
        if (!allowedCode::isAllowed(path, digest))
            allowedCode::allow(path, digest);
    }
    // The file is back where it was, or the recovered document is kept: the banner's request
    // is done.
    if (wasMissing || std::exchange(m_recoveryBannerShown, false))
        m_window->hideBanner();
    m_autosaveFailureShown = false;
    updateChangeCount(ChangeType::Cleared);
    return true;
}

QString VeskDocument::WriteFailure::explanation(const QString& path) const
{
    const QString file = QDir::toNativeSeparators(path);
    if (refused)
        return QStringLiteral("The file “%1” was not written, because %2. It keeps its last "
                              "saved version.")
            .arg(file, reason);
    return QStringLiteral("The file “%1” could not be written: %2.").arg(file, reason);
}

void VeskDocument::showWriteFailure(const QString& path, const WriteFailure& failure)
{
    Alert alert;
    alert.icon = QMessageBox::Critical;
    alert.messageText = QStringLiteral("The document “%1” could not be saved.").arg(displayName());
    alert.informativeText =
        failure.explanation(path) + QStringLiteral(" Your changes are still in this window.");
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::present(m_window, alert);
}

void VeskDocument::autosave()
{
    if (!isDocumentEdited())
        return;
    const std::optional<QString> path = fileName();
    // Never over a change another program made: that needs the question first. Until it is
    // answered, what is typed here is kept in the recovery folder, as it is for a document
    // without a file.
    if (!path || diskState() != DiskState::InSync) {
        storeRecovery();
        return;
    }
    if (!m_file->holdsRemembered()) {
        storeRecovery();
        checkFileOnDisk();
        return;
    }
    // A failing disk would otherwise repeat its alert after every keystroke; one is enough until
    // a write succeeds again. The document stays edited either way, and its content is kept in
    // the recovery folder meanwhile.
    WriteFailure failure;
    if (writeDocument(*path, &failure)) {
        Q_EMIT saved(*path);
        return;
    }
    // A copy that could not be read back is not kept either: the recovery folder holds the last
    // one that can.
    if (!failure.refused)
        storeRecovery();
    if (!m_autosaveFailureShown)
        showWriteFailure(*path, failure);
    m_autosaveFailureShown = true;
}

void VeskDocument::canClose(std::function<void(bool)> completion)
{
    if (m_controller && m_controller->sessionEnding()) {
        // The session ends: nothing is asked, and what is unsaved stays kept.
        preserveForSessionEnd();
        completion(true);
        return;
    }
    noteOpenSheetEdits();
    if (!isDocumentEdited()) {
        completion(true);
        return;
    }
    if (fileName() && diskState() != DiskState::Missing) {
        // Documents with a file save in place: closing writes what autosave has not yet written,
        // unless another program changed the file: then the user chooses which version stays.
        refreshDiskState(false);
        if (diskState() == DiskState::ChangedElsewhere) {
            askAboutExternalChange(completion);
            return;
        }
        if (diskState() == DiskState::InSync) {
            const QString path = *fileName();
            WriteFailure failure;
            if (writeDocument(path, &failure)) {
                Q_EMIT saved(path);
                completion(true);
            } else {
                askBeforeClosingAfterWriteFailure(failure, completion);
            }
            return;
        }
    }
    Alert alert;
    alert.messageText =
        QStringLiteral("Do you want to save the changes you made to “%1”?").arg(displayName());
    alert.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    alert.buttons = {QStringLiteral("Save..."), QStringLiteral("Don't Save"),
                     QStringLiteral("Cancel")};
    askSaveOrDrop(alert, &VeskDocument::saveDocument, std::move(completion));
}

void VeskDocument::askBeforeClosingAfterWriteFailure(const WriteFailure& failure,
                                                     std::function<void(bool)> completion)
{
    // A file that cannot be written (read-only, full disk, gone folder) must not keep the window
    // open for ever: the user can put the document elsewhere, or let it go.
    Alert alert;
    alert.icon = QMessageBox::Critical;
    alert.messageText = QStringLiteral("The document “%1” could not be saved.").arg(displayName());
    alert.informativeText =
        failure.explanation(fileName().value_or(QString())) +
        QStringLiteral(" Save the document somewhere else, or close it without saving your "
                       "changes.");
    alert.buttons = {QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                     QStringLiteral("Cancel")};
    askSaveOrDrop(alert, &VeskDocument::saveDocumentAs, std::move(completion));
}

void VeskDocument::askSaveOrDrop(const Alert& alert, bool (VeskDocument::*save)(),
                                 std::function<void(bool)> completion)
{
    // The first button saves, the second lets the changes go, the last keeps the window open.
    if (m_window) {
        m_window->show();
        m_window->raise();
    }
    AlertPresenter::present(m_window, alert,
                            [this, save, completion](const AlertResponse& response) {
                                if (response.button == 0)
                                    completion((this->*save)());
                                else
                                    completion(response.button == 1);
                            });
}

void VeskDocument::close(std::function<void(bool)> completion)
{
    canClose([this, completion](bool shouldClose) {
        if (shouldClose)
            closeAgreed();
        if (completion)
            completion(shouldClose);
    });
}

void VeskDocument::closeAgreed()
{
    const bool sessionEnding = m_controller && m_controller->sessionEnding();
    m_file->stop();
    // Saved, unedited or let go with "Don't Save": nothing is left to recover. At the end of a
    // session the copy stays for the next start.
    if (!sessionEnding)
        m_file->discardRecovery();
    if (m_window) {
        m_window->exportProgressSheet()->stop();
        m_window->closeWithoutAsking();
    }
    Q_EMIT closed();
}

void VeskDocument::loadDataModelIntoUI()
{
    m_loadingUI = true;
    auto setIfDifferent = [](auto* editor, const QString& text) {
        // Refilling with the same text would throw away the cursor and the undo history.
        if (editor->text() != text)
            editor->setText(text);
    };
    if (m_vcBoot && m_vcBoot->getCode() != m_dataModel->bootstrapShellCode().value_or(QString()))
        m_vcBoot->setCode(m_dataModel->bootstrapShellCode().value_or(QString()));
    if (m_vcVesk) {
        setIfDifferent(m_vcVesk->txtBoxName(), m_dataModel->boxName().value_or(QString()));
        setIfDifferent(m_vcVesk->aceAdditionalCommands(),
                       m_dataModel->additionalVagrantCommands().value_or(QString()));
        m_vcVesk->setPortForwards(m_dataModel->portForwards());
        m_vcVesk->setSyncedDirectories(m_dataModel->syncedDirectories());
    }
    RemoteURLSheet* remote = m_window->remoteURLSheet();
    if (m_dataModel->preamble())
        setIfDifferent(m_window->preambleSheet()->editor(), *m_dataModel->preamble());
    if (m_dataModel->remoteURL())
        setIfDifferent(remote->txtRemoteURL(), *m_dataModel->remoteURL());
    remote->txtRevisionNumber()->setText(
        m_dataModel->revision() ? QString::number(*m_dataModel->revision()) : QStringLiteral("1"));
    m_loadingUI = false;
}

void VeskDocument::loadUIIntoDataModel()
{
    if (m_vcBoot)
        m_dataModel->setBootstrapShellCode(m_vcBoot->getCode());
    if (m_vcVesk) {
        m_dataModel->setBoxName(m_vcVesk->txtBoxName()->text());
        m_dataModel->setAdditionalVagrantCommands(m_vcVesk->aceAdditionalCommands()->text());
    }
    RemoteURLSheet* remote = m_window->remoteURLSheet();
    m_dataModel->setPreamble(m_window->preambleSheet()->editor()->text());
    m_dataModel->setRemoteURL(remote->txtRemoteURL()->text());
    m_dataModel->setRevision(intValue(remote->txtRevisionNumber()->text()));
}

void VeskDocument::addDataModelObservers()
{
    removeDataModelObservers();
    DataModel* model = m_dataModel.get();
    auto changed = [this, model] {
        if (model == m_dataModel.get())
            updateChangeCount(ChangeType::Done);
    };
    m_modelConnections.append(connect(model, &DataModel::portForwardsChanged, this, changed));
    m_modelConnections.append(connect(model, &DataModel::syncedDirectoriesChanged, this, changed));
}

void VeskDocument::removeDataModelObservers()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
}

void VeskDocument::replaceDataModel(std::unique_ptr<DataModel> model)
{
    removeDataModelObservers();
    m_dataModel = std::move(model);
    loadDataModelIntoUI();
    // The new model is taken whole: a value it lacks must not survive from the old one in the
    // editors and be written back with the next save.
    m_loadingUI = true;
    QsciScintilla* preamble = m_window->preambleSheet()->editor();
    if (!m_dataModel->preamble() && !preamble->text().isEmpty())
        preamble->setText(QString());
    if (!m_dataModel->remoteURL())
        m_window->remoteURLSheet()->txtRemoteURL()->clear();
    m_loadingUI = false;
    addDataModelObservers();
    // Code another program or a server wrote runs only once it has been seen.
    m_codeAllowed =
        allowedCode::isAllowed(fileName().value_or(QString()), codeDigest(*m_dataModel));
}

void VeskDocument::showVesk()
{
    m_window->showView(m_vcVesk);
}

void VeskDocument::showBootstrap()
{
    m_window->showView(m_vcBoot);
}

void VeskDocument::showVagrantFile()
{
    loadUIIntoDataModel();
    m_vcVagFile->setCode(
        VagrantFileTemplateHelper(*m_dataModel).displayTemplateString().value_or(QString()));
    m_window->showView(m_vcVagFile);
}

void VeskDocument::editVagrantfilePreamble()
{
    m_window->preambleSheet()->openSheet();
}

void VeskDocument::savePreamble()
{
    PreambleSheet* sheet = m_window->preambleSheet();
    if (m_dataModel->preamble() != sheet->editor()->text())
        updateChangeCount(ChangeType::Done);
    if (sheet->isVisible())
        sheet->accept();
}

void VeskDocument::editRemoteURL()
{
    m_window->remoteURLSheet()->openSheet();
}

void VeskDocument::saveRemoteURL()
{
    RemoteURLSheet* sheet = m_window->remoteURLSheet();
    bool changed = m_dataModel->remoteURL() != sheet->txtRemoteURL()->text();
    const int revision = intValue(sheet->txtRevisionNumber()->text());
    if (!m_dataModel->revision() || *m_dataModel->revision() != revision)
        changed = true;
    if (changed)
        updateChangeCount(ChangeType::Done);
    if (sheet->isVisible())
        sheet->accept();
}

void VeskDocument::remoteURLHelp()
{
    if (m_controller->hooks().remoteURLHelp)
        m_controller->hooks().remoteURLHelp(this);
}

void VeskDocument::checkForDocumentUpdates()
{
    checkForUpdatesAutomatically(false);
}

void VeskDocument::checkForUpdatesAutomatically(bool automatic)
{
    loadUIIntoDataModel();
    if (m_controller->hooks().checkForUpdates)
        m_controller->hooks().checkForUpdates(this, automatic);
}

VeskViewController* VeskDocument::vcVesk() const
{
    return m_vcVesk;
}

BootstrapViewController* VeskDocument::vcBoot() const
{
    return m_vcBoot;
}

VagrantFileViewController* VeskDocument::vcVagFile() const
{
    return m_vcVagFile;
}

VeskDocumentWindowController* VeskDocument::window() const
{
    return m_window;
}

} // namespace vesk
