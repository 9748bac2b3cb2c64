#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QMutex>
#include <QStringList>

// The StatusNotifier watcher a tray host (KDE Plasma, GNOME's AppIndicator extension, waybar)
// runs on the session bus: items register with it, and it says whether a host is there. Its
// list may be read from another thread than the one it answers on (a test that waits for
// vesk's answers while vesk asks the watcher).
class StatusNotifierWatcher : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit StatusNotifierWatcher(QObject* owner);

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;
    /// Drops every item, as a host does with one it could not read.
    void forget();

public Q_SLOTS:
    // An item names its service, or only its object path (then the caller is the service).
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};
