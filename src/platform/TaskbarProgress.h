#pragma once

#include <optional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

namespace vesk {

/// The progress of a running command on the application's taskbar entry, where the desktop
/// shows it: the com.canonical.Unity.LauncherEntry signal that KDE's task manager, Dash to Dock
/// and other docks read. Without such a dock nothing happens.
class TaskbarProgress : public QObject
{
    Q_OBJECT

public:
    static TaskbarProgress& shared();

    /// The progress of `source` (0 to 100), or nothing when it has none now. The entry shows
    /// the most recent source that has one.
    void setProgress(QObject* source, std::optional<int> percent);

    /// The desktop file the entry belongs to, as the signal names it.
    static QString applicationUri();

private:
    explicit TaskbarProgress(QObject* parent = nullptr);
    void send();

    QList<QPointer<QObject>> m_order; // most recent last
    QHash<QObject*, int> m_progress;
    QSet<QObject*> m_watched;
    std::optional<int> m_sent;
};

} // namespace vesk
