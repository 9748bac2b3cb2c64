/*
 * Exports the application's tray icon on the session D-Bus as a StatusNotifierItem and its QMenu
 * as a dbusmenu. Two adaptors answer the host's property reads and method calls by forwarding them
 * to StatusNotifierItem. StatusNotifierItem gives each QAction a lasting integer id, builds
 * layouts and property maps from the live menu, and triggers an action when its row is clicked.
 * The streaming operators marshal the structures these calls exchange, and the constructor
 * registers their types and both object paths, so it must run before registerWithWatcher. After
 * the menu is rebuilt, menuChanged tells the host to read the layout again.
 */
#include "StatusNotifierItem.h"

#include <algorithm>

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QMenu>

namespace vesk {

// Writes the dbusmenu layout structure: id, property map, then every child wrapped in a variant,
// recursing through the whole tree.
const QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Appends to item.children without clearing it, so it expects an empty item.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// One entry of a GetGroupProperties answer: an id and its property map.
const QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// Width, height and the pixel bytes in the order setIcon writes them.
const QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// Icon name, pixmaps, title and description, in that order.
const QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

namespace {

// Serves both as the watcher's service name and as its interface name.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// The rows a menu shows: Qt draws no separator at either end or next to another (counting
// visible rows only), and a host would.
QList<QAction*> shownRows(const QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    const auto isRow = [](const QAction* action) {
        return !action->isSeparator() && action->isVisible();
    };
    QList<QAction*> rows;
    bool rowSinceSeparator = false;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        if (!action->isSeparator()) {
            rows.append(action);
            rowSinceSeparator = rowSinceSeparator || action->isVisible();
        } else if (rowSinceSeparator &&
                   std::any_of(actions.cbegin() + i + 1, actions.cend(), isRow)) {
            rows.append(action);
            rowSinceSeparator = false;
        }
    }
    return rows;
}

// A menu text as dbusmenu labels have it: "_" marks the shortcut letter, "__" is an underscore.
QString labelOf(QString text)
{
    // Underscores are doubled first so literal ones survive. Then "&x" becomes "_x", "&&" becomes
    // "&", and a lone trailing "&" stays as it is, e.g. "Save && _Go &Now" gives "Save & __Go
    // _Now".
    text.replace(u'_', QStringLiteral("__"));
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
            label += text.at(i) == u'&' ? QStringLiteral("&") : u'_' + QString(text.at(i));
        } else {
            label += text.at(i);
        }
    }
    return label;
}

} // namespace

// org.kde.StatusNotifierItem: what the host shows and where clicks go.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<vesk::StatusNotifierPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(vesk::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item), m_item(item)
    {
        // The host gets only the two signals connected here, not every signal of the item.
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::toolTipChanged, this,
                &StatusNotifierItemAdaptor::NewToolTip);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("vesk"); }
    QString title() const { return QStringLiteral("Vesk"); }
    QString status() const { return QStringLiteral("Active"); }
    QString iconName() const { return QStringLiteral("vesk"); }
    // Empty until setIcon has been called.
    QList<vesk::StatusNotifierPixmap> iconPixmap() const { return m_item->pixmaps(); }
    vesk::StatusNotifierToolTip toolTip() const
    {
        // The pixels too: the name is found only where the package's icon is installed.
        return {QStringLiteral("vesk"), m_item->pixmaps(), m_item->toolTip(), QString()};
    }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }
    // False asks the host to call Activate on a primary click rather than open the menu itself.
    bool itemIsMenu() const { return false; }

public Q_SLOTS:
    // Click coordinates are ignored; the flag tells the item whether the click asked for the
    // context menu.
    void Activate(int, int) { Q_EMIT m_item->activated(false); }
    void SecondaryActivate(int, int) {}
    void ContextMenu(int, int) { Q_EMIT m_item->activated(true); }
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
};

// com.canonical.dbusmenu: the tray menu, read and clicked by the host.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)

public:
    // Attached to the separate menu object, while calls still go to the item.
    explicit DBusMenuAdaptor(QObject* owner, StatusNotifierItem* item)
        : QDBusAbstractAdaptor(owner), m_item(item)
    {
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    // The dbusmenu protocol version this adaptor speaks.
    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }

public Q_SLOTS:
    // The requested property names are ignored, so every property is sent. The returned revision
    // lets the host match this layout to a LayoutUpdated signal.
    uint GetLayout(int parentId, int recursionDepth, const QStringList&,
                   vesk::DBusMenuLayoutItem& layout)
    {
        layout = m_item->layout(parentId, recursionDepth);
        return m_item->revision();
    }
    QList<vesk::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                           const QStringList&)
    {
        return m_item->properties(ids);
    }
    QDBusVariant GetProperty(int id, const QString& name)
    {
        const QList<vesk::DBusMenuItemProperties> found = m_item->properties({id});
        // An unknown id or property name gives an empty variant.
        return QDBusVariant(found.isEmpty() ? QVariant() : found.first().properties.value(name));
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        // The event's data and timestamp are dropped; event() acts only on clicks.
        m_item->event(id, eventId);
    }
    bool AboutToShow(int id)
    {
        m_item->aboutToShow(id);
        // False tells the host that the layout needs no update.
        return false;
    }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        for (int id : ids)
            m_item->aboutToShow(id);
        // No id is ever reported as an error, and no update is asked for.
        idErrors.clear();
        return {};
    }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const QList<vesk::DBusMenuItemProperties>& updated,
                                const QList<vesk::DBusMenuItemProperties>& removed);

private:
    StatusNotifierItem* m_item;
};

namespace {

// The object the menu is exported from: adaptors attach to one object per path.
class MenuObject : public QObject
{
public:
    using QObject::QObject;
};

} // namespace

StatusNotifierItem::StatusNotifierItem(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu)
{
    // Registered before the adaptors and object paths go live, so property reads and calls can
    // marshal these types.
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<QList<StatusNotifierPixmap>>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    new StatusNotifierItemAdaptor(this);
    auto* menuObject = new MenuObject(this);
    new DBusMenuAdaptor(menuObject, this);
    // The unique name, as Qt's own item has it: GNOME's AppIndicator extension drops an item
    // whose well-known name it sees appear after it has read the item.
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_serviceName = bus.baseService();
    bus.registerObject(kItemPath, this);
    bus.registerObject(kMenuPath, menuObject);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Only the paths are removed; the adaptors and the menu object are children and go with this
    // object.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(kMenuPath);
}

bool StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // A blocking call with a two-second timeout; an error reply, no watcher or a timeout all give
    // false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierItem::isListedByWatcher() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The reply is a variant holding the list of registered items.
    get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Watchers list an item as its service, or with its path ("name/path", GNOME "name@/path").
    const QStringList items =
        qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toStringList();
    // The separator is part of the prefix, so ":1.4" does not match an entry listed as
    // ":1.42/StatusNotifierItem".
    return std::any_of(items.cbegin(), items.cend(), [this](const QString& item) {
        return item == m_serviceName || item.startsWith(m_serviceName + u'/') ||
               item.startsWith(m_serviceName + u'@');
    });
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    // An unchanged text emits nothing, so the host is not told to read the same tooltip again.
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    Q_EMIT toolTipChanged();
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // Every call replaces all five sizes.
    m_pixmaps.clear();
    // The sizes panels draw: 16 to 24 pixels, twice that on high-density screens.
    for (const int size : {16, 22, 24, 32, 48}) {
        // pixmap() may return less than asked for, so the image is scaled up to the size. A
        // non-square icon keeps its aspect ratio and can end up narrower than size, which is why
        // the stored width and height come from the image.
        const QImage image = icon.pixmap(size, size)
                                 .toImage()
                                 .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        // Four bytes per pixel, e.g. 22 by 22 gives 1936 bytes, written one byte at a time as
        // alpha, red, green, blue whatever the machine's byte order.
        QByteArray argb(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
        char* out = argb.data();
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                *out++ = char(qAlpha(pixel));
                *out++ = char(qRed(pixel));
                *out++ = char(qGreen(pixel));
                *out++ = char(qBlue(pixel));
            }
        }
        m_pixmaps.append({image.width(), image.height(), argb});
    }
    Q_EMIT iconChanged();
}

void StatusNotifierItem::menuChanged()
{
    ++m_revision;
    // Parent 0 tells the host the whole menu may have changed.
    Q_EMIT layoutUpdated(m_revision, 0);
}

int StatusNotifierItem::idOf(QAction* action) const
{
    const auto found = m_ids.constFind(action);
    // The second check catches an action that was deleted and replaced by a new one at the same
    // address: its guarded pointer is now null, so the new action gets a fresh id. Ids are never
    // reused.
    if (found != m_ids.cend() && m_actions.value(*found) == action)
        return *found;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

QAction* StatusNotifierItem::actionOf(int id) const
{
    // An unknown id, or one whose action was deleted, gives null.
    return m_actions.value(id).data();
}

QMenu* StatusNotifierItem::menuOf(int id) const
{
    // Id 0 always stands for the top-level menu.
    if (id == 0)
        return m_menu.data();
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

QVariantMap StatusNotifierItem::propertiesOf(QAction* action) const
{
    QVariantMap properties;
    // A separator carries nothing but its type.
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), labelOf(action->text()));
    // Enabled and visible are sent only when false, since dbusmenu takes both as true when absent.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    if (action->isCheckable()) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (action->menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // The state icons of the machines' rows; the commands' icons are tinted for Qt's own menu
    // and would not read on a host's dark one.
    if (const QIcon icon = action->icon(); action->menu() && !icon.isNull()) {
        // As PNG: the states' icons are few, so each is encoded once.
        QByteArray& png = m_iconData[icon.cacheKey()];
        if (png.isEmpty()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.pixmap(16, 16).save(&buffer, "PNG");
        }
        properties.insert(QStringLiteral("icon-data"), png);
    }
    return properties;
}

DBusMenuLayoutItem StatusNotifierItem::itemFor(QAction* action, int depth) const
{
    DBusMenuLayoutItem item;
    item.id = idOf(action);
    item.properties = propertiesOf(action);
    // Depth counts down to 0, so -1 means no limit, and a depth of 0 sends the row without its
    // children; GetLayout(0, 1) gives the top-level rows but none of their submenus.
    if (QMenu* submenu = action->menu(); submenu && depth != 0) {
        for (QAction* child : shownRows(submenu))
            item.children.append(itemFor(child, depth - 1));
    }
    return item;
}

DBusMenuLayoutItem StatusNotifierItem::layout(int parentId, int depth) const
{
    DBusMenuLayoutItem item;
    item.id = parentId;
    QMenu* menu = menuOf(parentId);
    // An unknown id, or the id of a plain row, gives an item holding only its id.
    if (!menu)
        return item;
    if (parentId != 0)
        item.properties = propertiesOf(actionOf(parentId));
    // Set on every parent, the top-level menu included, so the host treats it as a menu.
    item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (depth != 0) {
        for (QAction* child : shownRows(menu))
            item.children.append(itemFor(child, depth - 1));
    }
    return item;
}

QList<DBusMenuItemProperties> StatusNotifierItem::properties(const QList<int>& ids) const
{
    QList<DBusMenuItemProperties> found;
    for (int id : ids) {
        // Unknown ids are left out of the answer without an error.
        if (QAction* action = actionOf(id))
            found.append({id, propertiesOf(action)});
    }
    return found;
}

bool StatusNotifierItem::event(int id, const QString& eventId)
{
    QAction* action = actionOf(id);
    // Unknown ids, events other than clicks (such as hovering) and disabled rows are refused.
    if (!action || eventId != QLatin1String("clicked") || !action->isEnabled())
        return false;
    // After the host's call has been answered: a command may open a window or a question.
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    // Queued so the reply reaches the host before a window or modal question starts its own event
    // loop.
    return true;
}

void StatusNotifierItem::aboutToShow(int id)
{
    // Emits the menu's own signal, as Qt does before showing a menu, so whatever is connected to
    // it can fill the menu first; unknown ids are ignored.
    if (QMenu* menu = menuOf(id))
        Q_EMIT menu->aboutToShow();
}

} // namespace vesk

#include "StatusNotifierItem.moc"
