/*
 * Keeps a SHA-256 digest of the bytes last read from or written to the document's file, and checks
 * the file against it once a burst of watcher events has settled. Watcher events restart a
 * single-shot settle timer, so `changedOnDisk` fires once per burst. The document then calls
 * `look`, which watches the paths afresh before reading. `write` commits the bytes atomically and,
 * only on success, remembers them, marks the state in sync, drops the recovery copy and stops the
 * autosave timer. Recovery calls go to `DocumentRecovery` under the id made at construction, and
 * `stop` silences both timers and the watcher.
 */
#include "DocumentFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "DocumentRecovery.h"
#include "Utilities.h"

namespace vesk {

namespace {

// Until `remember` is called, `m_digest` is empty, so no 32-byte SHA-256 result can match it and
// any file there looks Changed.
QByteArray digest(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

DocumentFile::DocumentFile(QObject* parent)
    : QObject(parent), m_recoveryId(DocumentRecovery::newId()),
      m_watcher(new QFileSystemWatcher(this)), m_settleTimer(new QTimer(this)),
      m_autosaveTimer(new QTimer(this))
{
    // Other programs (git, editors, sync tools) change files too. Their events come in bursts
    // (an atomic replace is a create, a write and a rename), so the file is looked at once the
    // burst is over.
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleDelay);
    connect(m_settleTimer, &QTimer::timeout, this, &DocumentFile::changedOnDisk);
    // Each event restarts the timer, so three events 50 ms apart give one `changedOnDisk`, 150 ms
    // after the last.
    auto settle = [this] { m_settleTimer->start(); };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, settle);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, settle);

    m_autosaveTimer->setSingleShot(true);
    connect(m_autosaveTimer, &QTimer::timeout, this, &DocumentFile::autosaveDue);
}

DocumentFile::~DocumentFile() = default;

void DocumentFile::setPath(const std::optional<QString>& path)
{
    m_path = path;
    watch();
}

void DocumentFile::watch()
{
    // Everything is dropped before it is added again, so an old path stops being followed and a
    // path already watched is not added twice.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!m_path)
        return;
    // The folder too: a file replaced by rename (git, most editors) or removed is seen there.
    const QFileInfo file(*m_path);
    // A file that does not exist yet cannot be watched; its folder still reports when it appears.
    if (file.exists())
        m_watcher->addPath(file.absoluteFilePath());
    if (QFileInfo::exists(file.absolutePath()))
        m_watcher->addPath(file.absolutePath());
}

void DocumentFile::remember(const QByteArray& data)
{
    m_digest = digest(data);
}

DocumentFile::Look DocumentFile::look(QByteArray* content)
{
    // An untitled document has nothing on disk to compare with.
    if (!m_path)
        return Look::Same;
    watch();
    if (!QFileInfo::exists(*m_path))
        return Look::Missing;
    const std::optional<QByteArray> data = readRegularFile(*m_path);
    // The file exists but gave no bytes, which is told apart from Missing.
    if (!data)
        return Look::Unreadable;
    if (digest(*data) == m_digest)
        return Look::Same;
    if (content)
        *content = *data;
    return Look::Changed;
}

bool DocumentFile::holdsRemembered() const
{
    if (!m_path)
        return false;
    const std::optional<QByteArray> onDisk = readRegularFile(*m_path);
    // A missing or unreadable file, like an untitled document, gives false.
    return onDisk && digest(*onDisk) == m_digest;
}

bool DocumentFile::write(const QString& path, const QByteArray& data, QString* reason)
{
    QString why;
    if (!writeFileAtomically(path, data, &why)) {
        if (reason)
            *reason = why;
        return false;
    }
    // Reached only after a successful write; on failure the digest, state, recovery copy and
    // autosave stay, so the content can still be saved or recovered.
    remember(data);
    m_state = State::InSync;
    discardRecovery();
    m_autosaveTimer->stop();
    return true;
}

bool DocumentFile::storeRecovery(const QByteArray& data, const QString& origin, QString* reason)
{
    return DocumentRecovery::store(m_recoveryId, data, origin, reason);
}

void DocumentFile::discardRecovery()
{
    DocumentRecovery::discard(m_recoveryId);
}

void DocumentFile::scheduleAutosave(int milliseconds)
{
    m_autosaveTimer->start(milliseconds);
}

void DocumentFile::cancelAutosave()
{
    m_autosaveTimer->stop();
}

void DocumentFile::stop()
{
    m_autosaveTimer->stop();
    m_settleTimer->stop();
    m_watcher->blockSignals(true);
}

} // namespace vesk
