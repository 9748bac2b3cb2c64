/*
 * Test helpers that act as a tray host. Item::fromRegistration turns a watcher's entry into a bus
 * service, item path and menu path; layout, click and send then make the same blocking D-Bus calls
 * a host would, each waiting up to 20 seconds. readItem parses layout's reply into a MenuItem tree
 * whose children are searched by label. property reads any single property through the standard
 * Properties interface, for both the Menu lookup and pixmapSizes.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

// A tray host's side of a StatusNotifier item and its com.canonical.dbusmenu menu.
namespace trayhost {

// One item of a menu as GetLayout gives it.
struct MenuItem
{
    int id = 0;
    QVariantMap properties;
    // Direct children only; find and labels look no deeper.
    QList<MenuItem> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    // Returns the first direct child with exactly that label, or null; the pointer stays valid
    // only while this item's children are unchanged.
    const MenuItem* find(const QString& text) const
    {
        for (const MenuItem& child : children) {
            if (child.label() == text)
                return &child;
        }
        return nullptr;
    }
    QStringList labels() const
    {
        QStringList texts;
        for (const MenuItem& child : children)
            texts.append(child.label());
        return texts;
    }
};

// Each node is a structure of id, property map and an array of variants, each variant wrapping the
// next node's structure; the recursion follows it to any depth.
inline MenuItem readItem(const QDBusArgument& argument)
{
    MenuItem item;
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(readItem(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    return item;
}

inline QVariant property(const QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 20000);
    // A reply with no arguments gives an invalid QVariant, which the callers' casts turn into
    // empty values.
    return reply.arguments().isEmpty()
               ? QVariant()
               : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// An item as a watcher lists it ("service" or "service/path") and the path of its menu.
struct Item
{
    QString service;
    QString itemPath = QStringLiteral("/StatusNotifierItem");
    QString menuPath;

    static Item fromRegistration(const QDBusConnection& bus, const QString& registered)
    {
        Item item;
        item.service = registered;
        // ":1.42/org/x/Item" splits at its first slash into service ":1.42" and path
        // "/org/x/Item"; a bare service keeps the default path.
        if (registered.contains(u'/')) {
            item.itemPath = registered.mid(registered.indexOf(u'/'));
            item.service = registered.left(registered.indexOf(u'/'));
        }
        item.menuPath =
            qvariant_cast<QDBusObjectPath>(property(bus, item.service, item.itemPath,
                                                    QStringLiteral("org.kde.StatusNotifierItem"),
                                                    QStringLiteral("Menu")))
                .path();
        return item;
    }

    // How many sizes of its picture the item sends as pixels (whole ARGB32 images).
    int pixmapSizes(const QDBusConnection& bus) const
    {
        const QDBusArgument pixmaps = qvariant_cast<QDBusArgument>(
            property(bus, service, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                     QStringLiteral("IconPixmap")));
        // Any other shape, an invalid reply included, counts as no sizes.
        if (pixmaps.currentSignature() != QLatin1String("a(iiay)"))
            return 0;
        int sizes = 0;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray argb;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> argb;
            pixmaps.endStructure();
            // An image counts only when its bytes fill it exactly: 22x22 needs 1936. The product
            // is taken in qsizetype.
            if (width > 0 && argb.size() == qsizetype(width) * height * 4)
                ++sizes;
        }
        pixmaps.endArray();
        return sizes;
    }

    // The whole tree, as a host reads it first: without AboutToShow.
    MenuItem layout(const QDBusConnection& bus) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath,
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        // Parent 0 is the root, -1 asks for every depth, and an empty list asks for every
        // property.
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
        // The layout is the second reply argument, after the revision; a reply with fewer
        // arguments gives an empty item.
        if (reply.arguments().size() < 2)
            return {};
        return readItem(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    }
    // A click on a menu row, as the host reports it.
    bool click(const QDBusConnection& bus, int id) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        // 0u sends the timestamp as an unsigned D-Bus integer; the event carries 0 as its data.
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        return bus.call(call, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
    }
    // What the host sends on a left (Activate) or right (ContextMenu) click on the icon.
    bool send(const QDBusConnection& bus, const QString& method, int x, int y) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, itemPath, QStringLiteral("org.kde.StatusNotifierItem"), method);
        call << x << y;
        return bus.call(call, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
    }
};

} // namespace trayhost
