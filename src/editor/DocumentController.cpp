/*
 * Keeps the list of open documents, creates and opens them, and maintains the recent-documents
 * setting. Opening compares normalised paths, so a file already open only has its window raised.
 * Each added document is connected so that closing removes it and deletes it later, renaming
 * updates the recent list and saving tells the update finder. closeAll and
 * applicationShouldTerminate walk a copy of the list one document at a time: each asynchronous
 * answer calls the next step, and documents that closed meanwhile are skipped. A session end sets
 * a flag for one minute.
 */
#include "DocumentController.h"

#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "AlertPresenter.h"
#include "DocumentRecovery.h"
#include "ApplicationInfo.h"
#include "FilePanels.h"
#include "Settings.h"
#include "UserDefaults.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskUpdateFinder.h"
#include "Workspace.h"

namespace vesk {

namespace {

// canonicalFilePath resolves symbolic links but is empty for a file that does not exist; the
// fallback is then the absolute path with "." and ".." removed, so "x/../b.vesk" and "b.vesk" in
// the same folder compare equal either way.
QString normalisedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

DocumentController::DocumentController(QObject* parent) : QObject(parent)
{
    // Only remoteURLHelp depends on productPage: when it returns an empty string that hook stays
    // unset. checkForUpdates and applicationMenu are left for other code to fill.
    m_hooks.installVirtualBox = [] {
        Workspace::shared().openUrl(
            QUrl(QStringLiteral("https://www.virtualbox.org/wiki/Downloads")));
    };
    m_hooks.installVagrant = [] {
        Workspace::shared().openUrl(
            QUrl(QStringLiteral("https://developer.hashicorp.com/vagrant/downloads")));
    };
    if (const QString help = productPage(QStringLiteral("/support/")); !help.isEmpty())
        m_hooks.remoteURLHelp = [help](VeskDocument*) { Workspace::shared().openUrl(QUrl(help)); };
}

DocumentController::~DocumentController()
{
    // Windows belong to their documents; whatever is still open goes without asking.
    const QList<VeskDocument*> documents = m_documents;
    // The list is cleared before anything is deleted, so if a deletion leads to removeDocument,
    // removeOne finds nothing and no second deleteLater is queued; iterating a copy also keeps the
    // loop off a list that changes.
    m_documents.clear();
    qDeleteAll(documents);
}

VeskDocument* DocumentController::newDocument()
{
    auto* document = new VeskDocument(this);
    // The name is chosen before addDocument, so the new document does not count itself as using
    // it.
    document->setupForNewDocument(nextUntitledName());
    document->makeWindowControllers();
    addDocument(document);
    bringToFront(document->window());
    return document;
}

VeskDocument* DocumentController::openDocument(const QString& path, QWidget* alertWindow)
{
    const QString file = normalisedPath(path);
    if (VeskDocument* open = documentForFile(file)) {
        bringToFront(open->window());
        return open;
    }

    auto* document = new VeskDocument(this);
    QString reason;
    // The document was never added or connected, so on failure it is deleted directly and nothing
    // else refers to it.
    if (!document->readFromFile(file, &reason)) {
        delete document;
        Alert alert;
        alert.icon = QMessageBox::Critical;
        alert.messageText = QStringLiteral("The document “%1” could not be opened.")
                                .arg(QFileInfo(file).fileName());
        alert.informativeText = QStringLiteral("The file “%1” could not be read: %2.")
                                    .arg(QDir::toNativeSeparators(file), reason);
        alert.buttons = {QStringLiteral("OK")};
        // Without a window to attach to, the alert blocks the whole application instead.
        alert.applicationModal = alertWindow == nullptr;
        AlertPresenter::present(alertWindow, alert);
        return nullptr;
    }
    document->makeWindowControllers();
    addDocument(document);
    noteNewRecentDocument(file);
    VeskUpdateFinder::sharedInstance().noteDocument(file);
    bringToFront(document->window());
    return document;
}

void DocumentController::openDocumentWithPanel(QWidget* parent)
{
    const QStringList recent = recentDocuments();
    // The panel starts in the folder of the most recent existing document, or in the home folder.
    // Each chosen file is opened on its own, so one unreadable file alerts and the rest still
    // open.
    const QString start =
        recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).absolutePath();
    for (const QString& path : FilePanels::openDocuments(parent, start))
        openDocument(path, parent);
}

VeskDocument* DocumentController::documentForFile(const QString& path) const
{
    const QString file = normalisedPath(path);
    for (VeskDocument* document : m_documents) {
        // Untitled documents have no file name and never match.
        if (document->fileName() && normalisedPath(*document->fileName()) == file)
            return document;
    }
    return nullptr;
}

QStringList DocumentController::recentDocuments() const
{
    QStringList existing;
    const QStringList stored = settings::recentDocuments.value();
    for (const QString& path : stored) {
        // The stored list is filtered on every read, not rewritten: missing files and repeats are
        // skipped while order is kept.
        if (QFileInfo::exists(path) && !existing.contains(path))
            existing.append(path);
    }
    return existing;
}

void DocumentController::noteNewRecentDocument(const QString& path)
{
    const QString file = normalisedPath(path);
    QStringList list = settings::recentDocuments.value();
    // The path moves to the front instead of appearing twice, and the list is capped. Example:
    // with ten stored paths, a new one makes eleven and the oldest is dropped; a path already
    // stored only moves up and the size stays ten.
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > kMaximumRecentDocuments)
        list.removeLast();
    settings::recentDocuments.setValue(list);
    Q_EMIT recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments()
{
    settings::recentDocuments.reset();
    Q_EMIT recentDocumentsChanged();
}

void DocumentController::closeAll(std::function<void(bool)> completion)
{
    closeNext(m_documents, std::move(completion));
}

void DocumentController::closeNext(QList<VeskDocument*> remaining,
                                   std::function<void(bool)> completion)
{
    // Documents the user closed some other way while an earlier one was being asked are no longer
    // listed and are skipped. An empty list, including having no documents at all, reports
    // success.
    while (!remaining.isEmpty() && !m_documents.contains(remaining.first()))
        remaining.removeFirst();
    if (remaining.isEmpty()) {
        if (completion)
            completion(true);
        return;
    }
    VeskDocument* document = remaining.takeFirst();
    // Documents closed before a Cancel stay closed; only the refused one and those after it remain
    // open.
    document->close([this, remaining, completion](bool closed) {
        if (!closed) {
            if (completion)
                completion(false);
            return;
        }
        closeNext(remaining, completion);
    });
}

void DocumentController::applicationShouldTerminate(std::function<void(bool)> reply)
{
    askNext(m_documents, {}, std::move(reply));
}

void DocumentController::askNext(QList<VeskDocument*> remaining, QList<VeskDocument*> agreed,
                                 std::function<void(bool)> reply)
{
    while (!remaining.isEmpty() && !m_documents.contains(remaining.first()))
        remaining.removeFirst();
    if (remaining.isEmpty()) {
        // Documents that went away while the questions were open are left out; only the ones still
        // listed are closed, and that happens only once every document has agreed.
        for (VeskDocument* document : std::as_const(agreed)) {
            if (m_documents.contains(document))
                document->closeAgreed();
        }
        if (reply)
            reply(true);
        return;
    }
    // A document let go with "Don't Save" stays open, its edits with it, until every other
    // one has agreed too: a later Cancel keeps the whole session as it was.
    VeskDocument* document = remaining.takeFirst();
    // The guarded pointer turns null if the document is deleted while its question is open, so a
    // deleted document is never added to agreed. The lambda is mutable so its copy of agreed can
    // grow.
    QPointer<VeskDocument> asked(document);
    document->canClose([this, asked, remaining, agreed, reply](bool shouldClose) mutable {
        if (!shouldClose) {
            if (reply)
                reply(false);
            return;
        }
        if (asked)
            agreed.append(asked);
        askNext(remaining, agreed, reply);
    });
}

int DocumentController::restoreRecoveredDocuments()
{
    int restored = 0;
    for (const DocumentRecovery::Entry& entry : DocumentRecovery::pending()) {
        auto* document = new VeskDocument(this);
        QString reason;
        // Each entry gets the lowest free untitled name; because each restored document is added
        // before the next name is chosen, the earlier ones count as used.
        if (!document->restoreFromRecovery(entry.id, entry.content, nextUntitledName(),
                                           entry.origin, &reason)) {
            // Left in the folder: a later version may read it, and the user may copy it out.
            qWarning("vesk: a recovered document could not be read: %s", qPrintable(reason));
            delete document;
            continue;
        }
        document->makeWindowControllers();
        addDocument(document);
        bringToFront(document->window());
        ++restored;
    }
    return restored;
}

void DocumentController::preserveForSessionEnd()
{
    for (VeskDocument* document : std::as_const(m_documents))
        document->preserveForSessionEnd();
    // Qt has no word for a logout that another program cancelled; after a while the windows
    // ask again as usual.
    m_sessionEnding = true;
    // With this as the timer's context, the reset is dropped if the controller is destroyed first.
    QTimer::singleShot(60 * 1000, this, [this] { m_sessionEnding = false; });
}

void DocumentController::addDocument(VeskDocument* document)
{
    m_documents.append(document);
    // With this as context, every connection ends when the controller is destroyed. The captured
    // raw pointer is only compared and removed; a repeated closed signal finds it gone and does
    // nothing.
    connect(document, &VeskDocument::closed, this, [this, document] { removeDocument(document); });
    connect(document, &VeskDocument::fileNameChanged, this,
            [this](const QString& path) { noteNewRecentDocument(path); });
    connect(document, &VeskDocument::saved, this,
            [](const QString& path) { VeskUpdateFinder::sharedInstance().noteDocument(path); });
    Q_EMIT documentAdded(document);
}

void DocumentController::removeDocument(VeskDocument* document)
{
    if (!m_documents.removeOne(document))
        return;
    Q_EMIT documentRemoved(document);
    // The call comes from the document's own closed signal, so it is deleted later rather than
    // while it is still emitting.
    document->deleteLater();
}

QString DocumentController::nextUntitledName() const
{
    // The lowest number no open untitled document uses, as the desktop's editors do.
    for (int number = 1;; ++number) {
        const QString name =
            number == 1 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(number);
        bool used = false;
        for (const VeskDocument* document : m_documents) {
            // Only untitled documents count, so a saved file shown under the same name does not
            // block it. Example: open "Untitled" and "Untitled 3" give number 1 used, number 2
            // free, so the result is "Untitled 2".
            if (!document->fileName() && document->displayName() == name)
                used = true;
        }
        if (!used)
            return name;
    }
}

} // namespace vesk
