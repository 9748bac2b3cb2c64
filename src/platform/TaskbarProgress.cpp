/*
 * Keeps one progress value per source object and mirrors the newest one onto the desktop's
 * launcher entry through a D-Bus signal. setProgress updates the ordered list and the values,
 * watches each source once for destruction, and calls send. send picks the value to show and
 * broadcasts only when it changed.
 */
#include "TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace vesk {

TaskbarProgress& TaskbarProgress::shared()
{
    static TaskbarProgress* progress = new TaskbarProgress;
    return *progress;
}

TaskbarProgress::TaskbarProgress(QObject* parent) : QObject(parent) {}

QString TaskbarProgress::applicationUri()
{
    return QStringLiteral("application://vesk.desktop");
}

void TaskbarProgress::setProgress(QObject* source, std::optional<int> percent)
{
    if (!source)
        return;
    // Removing before appending moves a source that reports again to the end, making it the most
    // recent; nullopt only removes it.
    m_order.removeAll(source);
    m_progress.remove(source);
    if (percent) {
        m_order.append(source);
        m_progress.insert(source, *percent);
        // m_watched keeps one destroyed connection per source, however often that source reports.
        if (!m_watched.contains(source)) {
            m_watched.insert(source);
            connect(source, &QObject::destroyed, this, [this, source] {
                m_watched.remove(source);
                m_progress.remove(source);
                m_order.removeAll(nullptr);
                send();
            });
        }
    }
    send();
}

void TaskbarProgress::send()
{
    m_order.removeAll(nullptr);
    std::optional<int> shown;
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) {
        if (m_progress.contains(it->data())) {
            shown = m_progress.value(it->data());
            break;
        }
    }
    // m_sent is updated even when the bus is down, so an unchanged value is not resent later.
    if (shown == m_sent)
        return;
    m_sent = shown;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/vesk"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties{{QStringLiteral("progress-visible"), shown.has_value()}};
    // The signal takes a fraction: 42 percent is sent as 0.42.
    if (shown)
        properties.insert(QStringLiteral("progress"), double(*shown) / 100.0);
    update << applicationUri() << properties;
    bus.send(update);
}

} // namespace vesk
