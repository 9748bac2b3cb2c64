#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "DataModel.h"
#include "DocumentFile.h"

namespace vesk {

struct Alert;
struct ExportPlan;

class BootstrapViewController;
class BoxPickerSheet;
class DocumentController;
class OutputWindowController;
class VagrantFileViewController;
class VeskDocumentWindowController;
class VeskViewController;

/// One open .vesk document: its model, its file, its window with the three tabs, and what the
/// window's commands do. The window (`VeskDocumentWindowController`) builds the controls and
/// calls these operations; the file and its recovery copy are kept by a `DocumentFile`.
///
/// The editors, not the model, hold what the user types: `loadUIIntoDataModel` copies the
/// controls into the model before anything reads it (saving, the preview, export, list edits)
/// and `loadDataModelIntoUI` refills the controls when the model changed underneath them.
class VeskDocument : public QObject
{
    Q_OBJECT

public:
    enum class ChangeType { Done, Cleared };
    using DiskState = DocumentFile::State;

    /// A document with a fresh model; the controller then makes it new or reads a file into it.
    explicit VeskDocument(DocumentController* controller);
    ~VeskDocument() override;

    /// A new, untitled document named `displayName`, starting with the provisioning template.
    void setupForNewDocument(const QString& displayName);
    /// Reads the file into the model. On failure returns false with a short reason.
    bool readFromFile(const QString& path, QString* errorMessage);
    /// Fills the window's tabs; the window is shown by the caller.
    void makeWindowControllers();

    DataModel* dataModel() const { return m_dataModel.get(); }
    VeskViewController* vcVesk() const;
    BootstrapViewController* vcBoot() const;
    VagrantFileViewController* vcVagFile() const;
    VeskDocumentWindowController* window() const;
    DocumentController* controller() const { return m_controller; }

    /// Where the document is stored; nothing for an untitled document.
    std::optional<QString> fileName() const { return m_file->path(); }
    /// The name in the window title: the file name, or "Untitled", "Untitled 2" ...
    QString displayName() const;
    bool isDocumentEdited() const { return m_changeCount != 0; }
    void updateChangeCount(ChangeType type);
    bool documentWasOpenedSoOnceDoneLoadingUICheckForUpdates() const
    {
        return m_documentWasOpenedSoOnceDoneLoadingUICheckForUpdates;
    }

    /// The file content: the controls copied into the model, then the model's bytes; nothing
    /// (and why) when those bytes would not read back as the same document.
    std::optional<QByteArray> dataOfType(QString* reason = nullptr);
    bool readFromData(const QByteArray& data, QString* errorMessage = nullptr);

    /// Saves to the document's file, or asks where for an untitled one. True when written.
    bool saveDocument();
    /// Asks where, then saves there; the document moves to the new file. True when written.
    bool saveDocumentAs();
    /// Writes the document to `path`. A failure is reported in an alert naming the file and the
    /// reason, and the document stays edited. True when written.
    bool writeToPath(const QString& path);
    /// Writes pending changes: to the document's own file when it has one that nobody else
    /// changed, otherwise into the recovery folder.
    void autosave();

    /// How the file on disk stands with what this window last read or wrote there.
    DiskState diskState() const { return m_file->state(); }
    /// Looks at the file now rather than when the watcher next reports.
    void checkFileOnDisk();

    /// A new, untitled, edited document with content kept by an earlier run.
    /// `origin` is the file it came from, when it had one.
    bool restoreFromRecovery(const QString& recoveryId, const QByteArray& content,
                             const QString& displayName, const QString& origin = {},
                             QString* errorMessage = nullptr);
    /// The file a recovered document came from; nothing for others.
    std::optional<QString> recoveredFrom() const { return m_recoveredFrom; }
    /// Where this document's content is kept while it has no file to be written to.
    QString recoveryId() const { return m_file->recoveryId(); }
    /// The session ends: no question may be asked. Unsaved work of a document with a file is
    /// written there (when nobody else changed it), everything else goes to the recovery
    /// folder. The window stays as it is.
    void preserveForSessionEnd();

    /// Decides whether the document may close: unsaved edits of a document with a file are
    /// written, those of an untitled one need Save / Don't Save / Cancel. Calls `completion` with
    /// true when nothing would be lost (or the user chose to drop it).
    void canClose(std::function<void(bool shouldClose)> completion);
    /// Closes the window and the document once `canClose` agrees; `completion` says if it did.
    void close(std::function<void(bool closed)> completion = {});
    /// Closes the window and the document now: `canClose` has agreed already.
    void closeAgreed();

    void loadDataModelIntoUI();
    void loadUIIntoDataModel();
    void addDataModelObservers();
    void removeDataModelObservers();
    /// Takes a new model as a whole (remote updates): observers move over, the controls refill.
    void replaceDataModel(std::unique_ptr<DataModel> model);

    // Tabs.
    void showVesk();
    void showBootstrap();
    void showVagrantFile();

    // Sheets of this window.
    void editVagrantfilePreamble();
    void savePreamble();
    void editRemoteURL();
    void saveRemoteURL();
    void remoteURLHelp();
    void checkForDocumentUpdates();
    void checkForUpdatesAutomatically(bool automatic);

    // Commands.
    /// Writes the Vagrantfile and bootstrap.sh and shows the progress sheet; a write failure is
    /// reported instead of the sheet. A file there that Vesk did not write is replaced only
    /// when the user agrees (and kept beside). `done` says whether the files were written.
    void exportVagrantfile(std::function<void(bool exported)> done = {});
    /// Exports only when the document's folder has no Vagrantfile; `done` is told false only
    /// when an export was needed and did not happen.
    void exportVagrantfileToCurrentFolderIfNoneExists(std::function<void(bool exported)> done = {});
    void displayFakeExporter();
    /// Runs vagrant validate on what the document would export, in an output window.
    void check();
    /// Brings the machine up; first checks the document when its Ruby lines changed since the
    /// last check that passed, and stops at a failed check.
    void up();
    void reload();
    void SSH();
    /// True when Up would check first.
    bool upNeedsCheck();
    /// Runs `go` once the document's code may run: at once for code typed in Vesk or allowed
    /// before, otherwise after the user has seen it and chosen "Allow and Continue".
    void whenCodeIsAllowed(std::function<void()> go);
    /// Whether the code the document holds now has been typed in Vesk or allowed.
    bool codeIsAllowed() const { return m_codeAllowed; }
    /// Check (`vagrant validate`) needs Vagrant alone; every other command needs a provider.
    bool componentsCheck(bool needsProvider = true);
    bool fileLocationIsAGoodPath();

    void addPortForward();
    /// Opens the port sheet filled with row `row`, whose entry it then replaces.
    void editPortForward(int row);
    void confirmPortForward();
    void cancelPortForward();
    void removePortForward();
    void addSyncedDirectory();
    void editSyncedDirectory(int row);
    void chooseDirectory();
    void confirmDirectory();
    void cancelDirectory();
    void removeSyncedDirectory();
    void chooseBox();
    void cancelBox();

Q_SIGNALS:
    void editedChanged(bool edited);
    void fileNameChanged(const QString& path);
    /// The document was written to `path` (save, save as or autosave).
    void saved(const QString& path);
    void closed();

private:
    void setupForAllDocuments();
    void windowControllerDidLoadNib();
    void updateWindowTitle();
    void controlDidChange(const QVariant& sender);
    void userTypedInEditor();
    void showUnsavedDocumentAlert(const QString& informativeText);
    /// Why a document was not written.
    struct WriteFailure
    {
        QString reason;
        /// Not tried: the bytes would not have read back as this document.
        bool refused = false;
        QString explanation(const QString& path) const;
    };
    bool writeDocument(const QString& path, WriteFailure* failure);
    bool writeContent(const QString& path, const QByteArray& data, QString* reason);
    void showWriteFailure(const QString& path, const WriteFailure& failure);
    void writeExport(const ExportPlan& plan, bool replaceForeign, std::function<void(bool)> done);
    void askSaveOrDrop(const Alert& alert, bool (VeskDocument::*save)(),
                       std::function<void(bool)> completion);
    void askBeforeClosingAfterWriteFailure(const WriteFailure& failure,
                                           std::function<void(bool)> completion);
    void askAboutExternalChange(std::function<void(bool)> completion);
    bool reloadFromDisk(const QByteArray& data);
    void refreshDiskState(bool askWhenChanged);
    void noteOpenSheetEdits();
    bool storeRecovery();
    QString recoveryOrigin() const;
    void showComponentAlert(bool virtualBox);
    /// A passed check that only leads on to Up is not announced on the desktop.
    void runCheck(bool announceSuccess,
                  std::function<void(bool passed, OutputWindowController* window)> completion);
    void upWithCheck();
    void continueUp(bool linesChanged);
    /// The lines of free Ruby the check is about: the preamble and the additional lines.
    QString rubyLines() const;

    DocumentController* m_controller;
    std::unique_ptr<DataModel> m_dataModel;
    DocumentFile* m_file;
    QPointer<VeskViewController> m_vcVesk;
    QPointer<BootstrapViewController> m_vcBoot;
    QPointer<VagrantFileViewController> m_vcVagFile;
    QPointer<VeskDocumentWindowController> m_window;
    bool m_recoveryFailureShown = false;
    QPointer<BoxPickerSheet> m_boxPicker;
    QString m_untitledName;
    int m_changeCount = 0;
    bool m_loadingUI = false;
    bool m_autosaveFailureShown = false;
    bool m_documentWasOpenedSoOnceDoneLoadingUICheckForUpdates = false;
    QList<QMetaObject::Connection> m_modelConnections;
    bool m_externalChangeAsked = false;
    QList<std::function<void(bool)>> m_externalChangeWaiters;
    bool m_restored = false;
    bool m_recoveryBannerShown = false;
    std::optional<QString> m_recoveredFrom;
    std::optional<QString> m_lastPassedRubyLines;
    bool m_checkBeforeUpRunning = false;
    bool m_codeAllowed = false;
    bool m_codeReviewOpen = false;
};

} // namespace vesk
