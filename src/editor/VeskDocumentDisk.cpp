// The document and the world outside the window: its file as other programs change it, and the
// recovery folder that keeps what has no file yet. `DocumentFile` notices; this decides.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "AlertPresenter.h"
#include "AllowedCode.h"
#include "PreambleSheet.h"
#include "QsciWidgets.h"
#include "RemoteURLSheet.h"
#include "Utilities.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"

namespace vesk {

void VeskDocument::checkFileOnDisk()
{
    refreshDiskState(true);
}

void VeskDocument::refreshDiskState(bool askWhenChanged)
{
    const std::optional<QString> path = fileName();
    if (!path)
        return;
    QByteArray theirs;
    switch (m_file->look(&theirs)) {
    case DocumentFile::Look::Missing:
        if (diskState() != DiskState::Missing) {
            m_file->setState(DiskState::Missing);
            // Nothing is lost: the window keeps the content, closing asks, and the recovery
            // folder holds a copy until the document is saved again.
            updateChangeCount(ChangeType::Done);
            m_window->showBanner(
                QStringLiteral("The file “%1” was moved or deleted by another program. "
                               "Its content is still here: save the document to keep it.")
                    .arg(QDir::toNativeSeparators(*path)));
        }
        return;
    case DocumentFile::Look::Unreadable:
        return; // not readable at the moment; the next event looks again
    case DocumentFile::Look::Same:
        // Our own write, a touch, or the file came back as it was.
        if (diskState() == DiskState::Missing) {
            m_file->setState(DiskState::InSync);
            m_window->hideBanner();
        }
        return;
    case DocumentFile::Look::Changed:
        break;
    }
    if (diskState() == DiskState::ChangedElsewhere)
        return; // already asked
    // Text in an open sheet is an edit too: a reload would drop it without a word.
    noteOpenSheetEdits();
    if (!isDocumentEdited() && reloadFromDisk(theirs))
        return;
    m_file->setState(DiskState::ChangedElsewhere);
    if (askWhenChanged)
        askAboutExternalChange({});
}

bool VeskDocument::reloadFromDisk(const QByteArray& data)
{
    auto model = std::make_unique<DataModel>();
    if (!model->loadData(data))
        return false;
    replaceDataModel(std::move(model));
    m_file->remember(data);
    m_file->setState(DiskState::InSync);
    m_file->discardRecovery();
    m_file->cancelAutosave();
    updateChangeCount(ChangeType::Cleared);
    m_window->showBanner(
        QStringLiteral("This document was changed by another program and has been reloaded."));
    return true;
}

void VeskDocument::askAboutExternalChange(std::function<void(bool)> completion)
{
    if (completion)
        m_externalChangeWaiters.append(std::move(completion));
    if (m_externalChangeAsked)
        return; // the question is on screen; its answer serves every waiter
    m_externalChangeAsked = true;

    const QString path = fileName().value_or(QString());
    const std::optional<QByteArray> theirs = readRegularFile(path);
    QString reason;
    const bool readable = theirs && DataModel().loadData(*theirs, &reason);
    Alert alert;
    alert.messageText = QStringLiteral("“%1” was changed by another program.").arg(displayName());
    if (readable) {
        alert.informativeText = QStringLiteral(
            "Keep the changes you made here and write them to the file, or reload the version "
            "on disk and lose the changes you made here.");
        alert.buttons = {QStringLiteral("Keep My Changes"), QStringLiteral("Reload")};
    } else {
        alert.informativeText =
            QStringLiteral("The version on disk cannot be read as a Vesk document%1, so only "
                           "the version in this window can be kept.")
                .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
        alert.buttons = {QStringLiteral("Keep My Changes")};
    }
    // Closing may also let this window's version go (when ours cannot be written either).
    const bool closing = !m_externalChangeWaiters.isEmpty();
    if (closing && !readable)
        alert.buttons.append(QStringLiteral("Don't Save"));
    if (closing)
        alert.buttons.append(QStringLiteral("Cancel"));
    const int dontSaveButton = closing && !readable ? 1 : -1;
    if (m_window) {
        m_window->show();
        m_window->raise();
    }
    const QByteArray shown = theirs.value_or(QByteArray());
    const int reloadButton = readable ? 1 : -1;
    AlertPresenter::present(
        m_window, alert,
        [this, shown, reloadButton, dontSaveButton](const AlertResponse& response) {
            m_externalChangeAsked = false;
            const QList<std::function<void(bool)>> waiters =
                std::exchange(m_externalChangeWaiters, {});
            bool settled = false;
            if (response.button == 0) {
                settled = writeToPath(fileName().value_or(QString()));
            } else if (response.button == dontSaveButton) {
                settled = true;
            } else if (response.button == reloadButton) {
                // Theirs as shown in the question; a newer change is noticed afresh.
                settled = reloadFromDisk(shown);
                if (settled)
                    refreshDiskState(true);
            }
            for (const auto& waiter : waiters)
                waiter(settled);
        });
}

void VeskDocument::noteOpenSheetEdits()
{
    // Text typed into a sheet that is still open is an unsaved change like any other.
    PreambleSheet* preamble = m_window->preambleSheet();
    if (preamble->isVisible() &&
        m_dataModel->preamble().value_or(QString()) != preamble->editor()->text())
        updateChangeCount(ChangeType::Done);
    RemoteURLSheet* remote = m_window->remoteURLSheet();
    if (remote->isVisible() &&
        (m_dataModel->remoteURL().value_or(QString()) != remote->txtRemoteURL()->text() ||
         m_dataModel->revision().value_or(1) != intValue(remote->txtRevisionNumber()->text())))
        updateChangeCount(ChangeType::Done);
}

bool VeskDocument::storeRecovery()
{
    QString reason;
    // A copy that would not open again must not replace the last one that does.
    const std::optional<QByteArray> data = dataOfType(&reason);
    if (data && m_file->storeRecovery(*data, recoveryOrigin(), &reason)) {
        if (m_recoveryFailureShown && m_window)
            m_window->showLastingStatus(QString());
        m_recoveryFailureShown = false;
        return true;
    }
    qWarning("vesk: the recovery copy of %s could not be written: %s", qPrintable(displayName()),
             qPrintable(reason));
    // Said where the user types, and kept there until a copy is written again: until then
    // only saving keeps what was typed.
    if (m_window)
        m_window->showLastingStatus(
            // What to do first: a status line is cut where the window ends.
            QStringLiteral("Your latest changes could not be kept in the recovery folder. Save "
                           "the document to keep them. (%1)")
                .arg(reason));
    m_recoveryFailureShown = true;
    return false;
}

QString VeskDocument::recoveryOrigin() const
{
    return fileName().value_or(m_recoveredFrom.value_or(QString()));
}

bool VeskDocument::restoreFromRecovery(const QString& recoveryId, const QByteArray& content,
                                       const QString& displayName, const QString& origin,
                                       QString* errorMessage)
{
    if (!readFromData(content, errorMessage))
        return false;
    // A document that never had a file was typed in Vesk; one of a file keeps what that file
    // was allowed.
    m_codeAllowed = origin.isEmpty() || allowedCode::isAllowed(origin, codeDigest(*m_dataModel));
    m_file->setRecoveryId(recoveryId);
    m_restored = true;
    // Named after the file it came from, which it is offered back to when saved.
    m_untitledName = origin.isEmpty() ? displayName : QFileInfo(origin).fileName();
    if (!origin.isEmpty())
        m_recoveredFrom = origin;
    return true;
}

void VeskDocument::preserveForSessionEnd()
{
    m_file->cancelAutosave();
    noteOpenSheetEdits();
    if (!isDocumentEdited())
        return;
    const std::optional<QByteArray> data = dataOfType();
    if (!data)
        return; // nothing that would not open again is written; the last good copy stays
    const std::optional<QString> path = fileName();
    if (path && diskState() == DiskState::InSync && m_file->holdsRemembered()) {
        QString reason;
        if (writeContent(*path, *data, &reason))
            return;
    }
    // No file, a file someone else changed, or one that cannot be written: the recovery
    // folder keeps it, and the next start brings it back.
    m_file->storeRecovery(*data, recoveryOrigin());
}

} // namespace vesk
