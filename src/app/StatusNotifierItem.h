#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QAction;
class QMenu;

namespace vesk {

/// One item of a menu as com.canonical.dbusmenu sends it: its id, properties and children.
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

/// An item's properties alone, as GetGroupProperties sends them.
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};

/// One size of an icon as StatusNotifier items send it: ARGB32 in network byte order.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};

/// The tooltip as StatusNotifier items send it: an icon (by name and pixels), a title, a text.
struct StatusNotifierToolTip
{
    QString iconName;
    QList<StatusNotifierPixmap> pixmaps;
    QString title;
    QString description;
};

/// The tray icon as a StatusNotifier item of our own, with its menu exported over
/// com.canonical.dbusmenu. One for the life of the process, on the connection's unique name:
/// Qt decides once at start-up whether a D-Bus tray exists, so its own icon never reaches a
/// host that comes later, and a host that restarts needs the same item registered again.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    /// Exports `menu` (which outlives the item) on the session bus; register() shows it.
    explicit StatusNotifierItem(QMenu* menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    /// Registers with the StatusNotifier watcher; false when there is none or it refuses.
    bool registerWithWatcher();
    /// The bus name hosts reach the item at: the connection's unique name.
    QString serviceName() const { return m_serviceName; }
    /// Whether the watcher lists the item now (a host may drop an item it could not read).
    bool isListedByWatcher() const;

    /// The menu's rows changed: hosts read its layout again.
    void menuChanged();

    /// The picture hosts show (sent as pixels: the themed name alone needs an installed theme).
    void setIcon(const QIcon& icon);
    QList<StatusNotifierPixmap> pixmaps() const { return m_pixmaps; }
    /// The line hosts show when the pointer rests on the icon.
    void setToolTip(const QString& text);
    QString toolTip() const { return m_toolTip; }

    // Reached from the D-Bus adaptors.
    DBusMenuLayoutItem layout(int parentId, int depth) const;
    QList<DBusMenuItemProperties> properties(const QList<int>& ids) const;
    bool event(int id, const QString& eventId);
    void aboutToShow(int id);
    uint revision() const { return m_revision; }

    using QObject::event;

Q_SIGNALS:
    /// A click on the icon (Activate) or a host asking for the menu (ContextMenu).
    void activated(bool contextMenu);
    void layoutUpdated(uint revision, int parent);
    void iconChanged();
    void toolTipChanged();

private:
    int idOf(QAction* action) const;
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const;
    QVariantMap propertiesOf(QAction* action) const;
    DBusMenuLayoutItem itemFor(QAction* action, int depth) const;

    QPointer<QMenu> m_menu;
    QList<StatusNotifierPixmap> m_pixmaps;
    QString m_toolTip;
    QString m_serviceName;
    uint m_revision = 1;
    mutable int m_nextId = 1;
    mutable QHash<QAction*, int> m_ids;
    mutable QHash<int, QPointer<QAction>> m_actions;
    mutable QHash<qint64, QByteArray> m_iconData;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(vesk::DBusMenuItemProperties)
Q_DECLARE_METATYPE(vesk::StatusNotifierPixmap)
Q_DECLARE_METATYPE(vesk::StatusNotifierToolTip)
