/*
 * Answers remote update checks for one document through a single delegate object, which is a child
 * of that document. checkDocument gives a checker a snapshot of the model's identifier, revision
 * and remote URL and makes forDocument's object its delegate; the checker then calls back one of
 * six result methods. A new version opens a four-button alert; "Update Now" shows
 * UpdateReviewSheet, and accepting it leads to updateNow, which swaps in the downloaded model,
 * marks the document edited, saves it and confirms. Every callback returns once m_document has
 * become null.
 */
#include "DocumentUpdates.h"

#include <memory>

#include <QUrl>

#include "AlertPresenter.h"
#include "DocumentController.h"
#include "UpdateReviewSheet.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskUpdateFinder.h"

namespace vesk {

namespace {

// The shared title of four of the five failure alerts; "No Update Available" has its own.
const QString kCheckFailed = QStringLiteral("Check For Updates Failed...");

// An absent revision is shown as 1: nullopt gives "1", 7 gives "7".
QString revisionText(std::optional<qint64> revision)
{
    return QString::number(revision.value_or(1));
}

} // namespace

DocumentUpdates::DocumentUpdates(VeskDocument* document) : QObject(document), m_document(document)
{
    setObjectName(QStringLiteral("documentUpdates"));
}

DocumentUpdates* DocumentUpdates::forDocument(VeskDocument* document)
{
    // The empty name matches any direct child of the type, so each document reuses its one
    // delegate and a new one is created only on the first call.
    if (auto* existing =
            document->findChild<DocumentUpdates*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new DocumentUpdates(document);
}

void DocumentUpdates::install(DocumentController& controller)
{
    // This replaces any checkForUpdates hook set before.
    controller.hooks().checkForUpdates = [](VeskDocument* document, bool automatic) {
        checkDocument(document, automatic);
    };
}

void DocumentUpdates::checkDocument(VeskDocument* document, bool automatic)
{
    // The checker compares against a snapshot: the document may take a new model meanwhile.
    const DataModel* current = document->dataModel();
    auto model = std::make_unique<DataModel>();
    model->setUUID(current->UUID());
    model->setRevision(current->revision());
    model->setRemoteURL(current->remoteURL());

    // The snapshot copies only the identifier, revision and remote URL. The document's dataModel
    // is dereferenced above without a check, so it must exist when this runs.
    auto* checker = new VeskDocumentUpdateChecker();
    checker->setDelegate(forDocument(document));
    checker->setUpdateCheckWasAutomatic(automatic);
    checker->setDataModel(std::move(model));
    checker->checkForUpdates();
}

QString DocumentUpdates::updateAvailableText(const QString& found, const QString& own)
{
    // The two-argument arg fills %1 and %2 in one pass, so a version text that itself contains
    // "%2" is not substituted again.
    return QStringLiteral("Version %1 of this Vesk document is available. You have version %2. "
                          "Would you like to update now? You can also choose to ignore this "
                          "update or ignore all future updates.")
        .arg(found, own);
}

QString DocumentUpdates::updatedText(const QString& found)
{
    return QStringLiteral("This Vesk document has been updated to version %1. You'll need to "
                          "export your Vagrantfile and Reload and/or Provision your virtual "
                          "machine for the new changes to take effect.")
        .arg(found);
}

void DocumentUpdates::newVersionAvilableForUpdateChecker(VeskDocumentUpdateChecker* checker,
                                                         const QByteArray& data)
{
    if (!m_document)
        return;
    const QString found = revisionText(checker->foundVersion());
    // With no model on the checker, the own version is shown as "1", as revisionText does for a
    // missing revision.
    const QString own =
        revisionText(checker->dataModel() ? checker->dataModel()->revision() : std::nullopt);
    // The open alert keeps the checker (for the ignore buttons) and the received bytes.
    checker->setDeleteWhenDone(false);
    // The deleter defers deletion until the last copy of the alert's callback, and with it this
    // pointer, is released.
    std::shared_ptr<VeskDocumentUpdateChecker> held(checker,
                                                    [](QObject* object) { object->deleteLater(); });
    Alert alert;
    alert.messageText = QStringLiteral("Update Available");
    alert.informativeText = updateAvailableText(found, own);
    alert.buttons = {QStringLiteral("Update Now"), QStringLiteral("Ignore This Update"),
                     QStringLiteral("Ignore All Future Updates"),
                     QStringLiteral("Remind Me Later")};
    // Plain http: anyone on the way may have written what came.
    const bool overPlainHTTP = checker->dataModel() && checker->dataModel()->remoteURL() &&
                               QUrl(*checker->dataModel()->remoteURL())
                                       .scheme()
                                       .compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    // overPlainHTTP is false when the checker has no model or no remote URL; any scheme except
    // https, compared without case, counts as plain, so "HTTPS" does not count but "ftp" does. The
    // guard turns null if the delegate is destroyed with its document before the answer.
    QPointer<DocumentUpdates> self(this);
    AlertPresenter::present(
        m_document->window(), alert,
        [self, held, data, found, overPlainHTTP](const AlertResponse& response) {
            // Index 0 is "Update Now", 1 and 2 the ignore buttons; "Remind Me Later" and any other
            // answer do nothing here, yet the search below still runs.
            switch (response.button) {
            case 0:
                if (self)
                    self->reviewUpdate(data, found, overPlainHTTP);
                break;
            case 1:
                held->ignoreCurrentUpdate();
                break;
            case 2:
                held->ignoreAllFutureUpdates();
                break;
            default:
                break;
            }
            // The tray's list of documents with updates is rebuilt.
            VeskUpdateFinder::sharedInstance().beginSearching();
        });
}

void DocumentUpdates::reviewUpdate(const QByteArray& data, const QString& found, bool overPlainHTTP)
{
    if (!m_document)
        return;
    // The bytes are parsed again here, since the alert kept only the raw data.
    DataModel update;
    if (!update.loadData(data))
        return; // cannot happen: the same bytes passed the check
    // Compared with what the window holds now, edits not yet saved included.
    m_document->loadUIIntoDataModel();
    // The sheet is window-modal through open(); only acceptance connects onward, so rejecting it
    // changes nothing.
    auto* sheet = new UpdateReviewSheet(m_document->window(), *m_document->dataModel(), update,
                                        overPlainHTTP);
    QPointer<DocumentUpdates> self(this);
    // A separate model is parsed from the same bytes, because the one built for the sheet was
    // local to reviewUpdate.
    connect(sheet, &QDialog::accepted, this, [self, data, found] {
        if (self)
            self->updateNow(data, found);
    });
    sheet->open();
}

void DocumentUpdates::updateNow(const QByteArray& data, const QString& found)
{
    if (!m_document)
        return;
    auto model = std::make_unique<DataModel>();
    if (!model->loadData(data))
        return; // cannot happen: the same bytes passed the check
    // Stops observing the old model, takes the new one, refills the controls, observes again.
    m_document->replaceDataModel(std::move(model));
    // Until it is written, the update is an unsaved change: a failed or cancelled save leaves
    // the document edited, so that closing asks.
    m_document->updateChangeCount(VeskDocument::ChangeType::Done);
    // A failed save shows its own alert; it must not be followed by a success message.
    if (!m_document->saveDocument())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Document Updated Successfully");
    alert.informativeText = updatedText(found);
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::present(m_document->window(), alert);
}

void DocumentUpdates::showFailure(VeskDocumentUpdateChecker* checker, const QString& title,
                                  const QString& text)
{
    // Automatic checks stay silent on every outcome sent here, including "No Update Available";
    // only a new version alerts without being asked.
    if (!m_document || checker->updateCheckWasAutomatic())
        return;
    Alert alert;
    alert.messageText = title;
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::present(m_document->window(), alert);
}

void DocumentUpdates::noUpdateAvailableForUpdateChecker(VeskDocumentUpdateChecker* checker)
{
    showFailure(checker, QStringLiteral("No Update Available"),
                QStringLiteral("There are no updates available for this Vesk document."));
}

void DocumentUpdates::mismatchedUUIDForUpdateChecker(VeskDocumentUpdateChecker* checker)
{
    showFailure(checker, kCheckFailed,
                QStringLiteral("The Vesk document available at the Remote URL has a different ID "
                               "than this document. To prevent updating the wrong document, Vesk "
                               "does not allow updates when there is an ID mismatch. Please check "
                               "with your Vesk administrator for help."));
}

void DocumentUpdates::updateCheckFailedForUpdateChecker(VeskDocumentUpdateChecker* checker)
{
    showFailure(checker, kCheckFailed,
                QStringLiteral("An error occurred while checking for updates. Please check your "
                               "internet connection or contact your Vesk administrator."));
}

void DocumentUpdates::noRemoteURLDefinedForUpdateCheker(VeskDocumentUpdateChecker* checker)
{
    showFailure(checker, kCheckFailed,
                QStringLiteral("This Vesk document does not have a Remote URL defined, so no "
                               "update check can be performed."));
}

void DocumentUpdates::loadedVeskDocumentWasInvalidForUpdateChecker(
    VeskDocumentUpdateChecker* checker)
{
    showFailure(checker, kCheckFailed,
                QStringLiteral("The server returned an invalid response or an invalid Vesk "
                               "document, and an update cannot be performed. Please check with "
                               "your Vesk administrator."));
}

} // namespace vesk
