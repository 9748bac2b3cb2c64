#pragma once

#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace vesk {

/// A document's file as the rest of the computer sees it, and the copy kept for it in the
/// recovery folder. It knows what the window last read from or wrote to the file (by digest),
/// follows the file and its folder through the file-system watcher, and tells when a burst of
/// events is over; what to do then (reload, ask, keep) is the document's decision.
///
/// No user interface: it reads, compares and writes bytes, and keeps the autosave timer.
class DocumentFile : public QObject
{
    Q_OBJECT

public:
    /// How the file stands with what this window last read or wrote there.
    enum class State {
        InSync,
        /// Another program changed it and the question which version to keep is open (or the
        /// new content cannot be read as a document).
        ChangedElsewhere,
        /// It was moved or deleted; the content lives on in the window (and in recovery).
        Missing,
    };

    /// What `look` found.
    enum class Look {
        /// The file holds what was last remembered.
        Same,
        /// It holds something else; `content` has it.
        Changed,
        Missing,
        /// It is there but cannot be read at the moment.
        Unreadable,
    };

    explicit DocumentFile(QObject* parent = nullptr);
    ~DocumentFile() override;

    /// The file; nothing for an untitled document.
    std::optional<QString> path() const { return m_path; }
    /// Follows `path` (and its folder) from now on.
    void setPath(const std::optional<QString>& path);

    State state() const { return m_state; }
    void setState(State state) { m_state = state; }

    /// `data` is what the file holds now: it was just read from it or written to it.
    void remember(const QByteArray& data);
    /// Reads the file and compares it with what was remembered; follows the file afresh (a
    /// replaced file is a new file, whose watch went with the old one).
    Look look(QByteArray* content = nullptr);
    /// True when the file still holds what this window last read or wrote: nobody else changed
    /// it, so writing over it loses nothing.
    bool holdsRemembered() const;

    /// Writes `data` atomically to `path`: the document's file, or the one it is about to move
    /// to (save as). Once written, the file holds what the window holds: it is remembered, the
    /// state is in sync, the recovery copy has done its work and the pending autosave is
    /// dropped. False, with a reason, when it could not be written.
    bool write(const QString& path, const QByteArray& data, QString* reason = nullptr);

    /// Where the document's content is kept while it has no file to be written to.
    QString recoveryId() const { return m_recoveryId; }
    void setRecoveryId(const QString& id) { m_recoveryId = id; }
    /// Keeps `data` in the recovery folder, naming the file it came from (`origin`, if any).
    bool storeRecovery(const QByteArray& data, const QString& origin, QString* reason = nullptr);
    void discardRecovery();

    /// `autosaveDue` follows `milliseconds` after the last call.
    void scheduleAutosave(int milliseconds);
    void cancelAutosave();
    /// Nothing more is reported: no autosave, no file events.
    void stop();

    /// How long the file is left alone after an event before it is looked at.
    static constexpr int kSettleDelay = 150;

Q_SIGNALS:
    /// The file or its folder changed and the burst of events is over: time to `look`.
    void changedOnDisk();
    void autosaveDue();

private:
    void watch();

    std::optional<QString> m_path;
    State m_state = State::InSync;
    QByteArray m_digest; // of the bytes last read from or written to the file
    QString m_recoveryId;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settleTimer;
    QTimer* m_autosaveTimer;
};

} // namespace vesk
