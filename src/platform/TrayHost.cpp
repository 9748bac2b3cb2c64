/*
 * Answers two questions that tray and menu code ask about the desktop session. Whether a
 * StatusNotifier host is registered is read from the watcher's property over the session bus.
 * Whether popup menus land at the pointer is decided from the Qt platform name, unless a test has
 * set an override.
 */
#include "TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>

namespace vesk {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

std::optional<bool>& menusOpenAtThePointerOverride()
{
    static std::optional<bool> answer;
    return answer;
}

} // namespace

bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kWatcher).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The watcher's bus name also serves as the interface name of the property.
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // A watcher that does not answer at once is taken as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

bool menusOpenAtThePointer()
{
    if (menusOpenAtThePointerOverride())
        return *menusOpenAtThePointerOverride();
    // Platform names such as "wayland" or "wayland-egl" give false; "xcb" gives true.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void setMenusOpenAtThePointerForTesting(std::optional<bool> answer)
{
    menusOpenAtThePointerOverride() = answer;
}

} // namespace vesk
