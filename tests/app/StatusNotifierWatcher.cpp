/*
 * Answers for the fake StatusNotifier watcher; every access to the item list holds the mutex, so a
 * test thread can read it while the bus thread registers items.
 */
#include "StatusNotifierWatcher.h"

StatusNotifierWatcher::StatusNotifierWatcher(QObject* owner) : QDBusAbstractAdaptor(owner) {}

QStringList StatusNotifierWatcher::items() const
{
    const QMutexLocker lock(&m_mutex);
    return m_items;
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service,
                                                       const QDBusMessage& message)
{
    const QMutexLocker lock(&m_mutex);
    // A bare object path such as "/StatusNotifierItem" gets the caller's bus name in front
    // (":1.42/StatusNotifierItem"); a service name is kept as given, and repeats are appended
    // again.
    m_items.append(service.startsWith(u'/') ? message.service() + service : service);
}

void StatusNotifierWatcher::forget()
{
    const QMutexLocker lock(&m_mutex);
    m_items.clear();
}
