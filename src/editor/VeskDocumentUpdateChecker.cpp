/*
 * Checks whether a document's remote copy is newer than the local one, once per checker.
 * checkForUpdates fetches the text at the model's remote URL, and parseResultString passes it to
 * decideUpdate. decideUpdate also gets the local UUID, the local revision and the revision ignored
 * for that UUID in user defaults. The delegate is then told the outcome. Every path ends in done,
 * which emits finished and may delete the checker. ignoreCurrentUpdate uses the version remembered
 * by the last parse.
 */
#include "VeskDocumentUpdateChecker.h"

#include "HTTPRequests.h"
#include "Settings.h"
#include "UserDefaults.h"

namespace vesk {

UpdateDecisionResult decideUpdate(const std::optional<QString>& text, const QString& localUUID,
                                  std::optional<qint64> localRevision,
                                  std::optional<qint64> ignoredRevision)
{
    UpdateDecisionResult result;
    // Missing text or text that does not load returns the result as default-constructed, with no
    // found version.
    if (!text)
        return result;
    DataModel remote;
    if (!remote.loadData(text->toUtf8()))
        return result;
    if (remote.UUID() != localUUID) {
        result.decision = UpdateDecision::MismatchedUUID;
        return result;
    }
    if (remote.revision())
        result.foundVersion = *remote.revision();
    result.decision = UpdateDecision::NoUpdate;
    // A remote copy without a revision is never newer, ignored or not.
    if (!result.foundVersion)
        return result;
    if (ignoredRevision && *result.foundVersion <= *ignoredRevision)
        return result;
    // A local document without a revision counts as revision 1. For example, with remote 3 and
    // ignored 2, 3 is past the ignore and 3 > 1, so the result is NewVersion; with ignored 3, it
    // stays NoUpdate.
    if (*result.foundVersion > localRevision.value_or(1))
        result.decision = UpdateDecision::NewVersion;
    return result;
}

VeskDocumentUpdateChecker::VeskDocumentUpdateChecker(QObject* parent) : QObject(parent) {}

VeskDocumentUpdateChecker::~VeskDocumentUpdateChecker() = default;

void VeskDocumentUpdateChecker::setDelegate(VeskDocumentUpdateCheckerDelegate* delegate)
{
    m_delegate = delegate;
    // The check in delegate() relies on this pointer going null once a QObject delegate is
    // destroyed, so it is never called after that.
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

VeskDocumentUpdateCheckerDelegate* VeskDocumentUpdateChecker::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void VeskDocumentUpdateChecker::setDataModel(std::unique_ptr<DataModel> model)
{
    m_dataModel = std::move(model);
}

UserDefaults& VeskDocumentUpdateChecker::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void VeskDocumentUpdateChecker::checkForUpdates()
{
    // A checker runs one check only: nothing here resets m_started.
    if (m_started)
        return;
    m_started = true;
    const std::optional<QString> remoteURL =
        m_dataModel ? m_dataModel->remoteURL() : std::optional<QString>();
    if (!remoteURL || remoteURL->isEmpty()) {
        if (auto* d = delegate())
            d->noRemoteURLDefinedForUpdateCheker(this);
        done();
        return;
    }
    HTTPRequests& requests = m_requests ? *m_requests : HTTPRequests::shared();
    // The reply may arrive after the checker is gone; the guarded pointer lets both callbacks skip
    // their work then.
    QPointer<VeskDocumentUpdateChecker> self(this);
    requests.getText(
        *remoteURL,
        [self](const std::optional<QString>& text, int) {
            if (self)
                self->parseResultString(text);
        },
        [self](const HTTPError&) {
            if (!self)
                return;
            if (auto* d = self->delegate())
                d->updateCheckFailedForUpdateChecker(self);
            self->done();
        });
}

void VeskDocumentUpdateChecker::parseResultString(const std::optional<QString>& text)
{
    const QString uuid = m_dataModel ? m_dataModel->UUID() : QString();
    const UpdateDecisionResult result =
        decideUpdate(text, uuid, m_dataModel ? m_dataModel->revision() : std::nullopt,
                     ignoredRevision(defaults(), uuid));
    m_foundVersion = result.foundVersion;
    VeskDocumentUpdateCheckerDelegate* d = delegate();
    if (d) {
        switch (result.decision) {
        case UpdateDecision::InvalidDocument:
            d->loadedVeskDocumentWasInvalidForUpdateChecker(this);
            break;
        case UpdateDecision::MismatchedUUID:
            d->mismatchedUUIDForUpdateChecker(this);
            break;
        case UpdateDecision::NoUpdate:
            d->noUpdateAvailableForUpdateChecker(this);
            break;
        case UpdateDecision::NewVersion:
            // Dereferencing text is sound here: NewVersion is only reached after decideUpdate has
            // seen text that loads.
            d->newVersionAvilableForUpdateChecker(this, text->toUtf8());
            break;
        }
    }
    done();
}

void VeskDocumentUpdateChecker::ignoreCurrentUpdate()
{
    if (m_foundVersion)
        ignoreVersion(*m_foundVersion);
}

void VeskDocumentUpdateChecker::ignoreAllFutureUpdates()
{
    // The marker is stored in the same per-UUID map as a single ignored revision.
    ignoreVersion(kIgnoreAllFutureUpdates);
}

void VeskDocumentUpdateChecker::ignoreVersion(qint64 version)
{
    if (!m_dataModel)
        return;
    QVariantMap ignores = settings::updateIgnores.value(defaults());
    ignores.insert(m_dataModel->UUID(), version);
    settings::updateIgnores.setValue(ignores, defaults());
}

std::optional<qint64> VeskDocumentUpdateChecker::ignoredRevision(UserDefaults& defaults,
                                                                 const QString& uuid)
{
    const QVariant entry = settings::updateIgnores.value(defaults).value(uuid);
    bool ok = false;
    const qint64 revision = entry.toLongLong(&ok);
    // A missing entry, or one that is not a number, means nothing is ignored for this UUID.
    if (!entry.isValid() || !ok)
        return std::nullopt;
    return revision;
}

void VeskDocumentUpdateChecker::done()
{
    Q_EMIT finished();
    // The deletion is deferred, so slots connected to finished still run on a live object.
    if (m_deleteWhenDone)
        deleteLater();
}

} // namespace vesk
