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

/// The tray icon as a StatusNotifier item of our own, with its menu exported over
/// com.canonical.dbusmenu, for a tray host that appears after Vesk started: Qt decides once at
/// start-up whether a D-Bus tray exists, so its own icon never reaches a host that comes later.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    /// Exports `menu` (which outlives the item) on the session bus; register() shows it.
    explicit StatusNotifierItem(QMenu* menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    /// Registers with the StatusNotifier watcher; false when there is none or it refuses.
    bool registerWithWatcher();
    QString serviceName() const { return m_serviceName; }

    /// The menu's rows changed: hosts read its layout again.
    void menuChanged();

    /// The picture hosts show (sent as pixels: the themed name alone needs an installed theme).
    void setIcon(const QIcon& icon);
    QList<StatusNotifierPixmap> pixmaps() const { return m_pixmaps; }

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

private:
    int idOf(QAction* action) const;
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const;
    QVariantMap propertiesOf(QAction* action) const;
    DBusMenuLayoutItem itemFor(QAction* action, int depth) const;

    QPointer<QMenu> m_menu;
    QList<StatusNotifierPixmap> m_pixmaps;
    QString m_serviceName;
    uint m_revision = 1;
    mutable int m_nextId = 1;
    mutable QHash<QAction*, int> m_ids;
    mutable QHash<int, QPointer<QAction>> m_actions;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(vesk::DBusMenuItemProperties)
Q_DECLARE_METATYPE(vesk::StatusNotifierPixmap)
