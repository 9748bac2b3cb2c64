#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QPointer>

#include "MenuModel.h"
#include "StatusNotifierItem.h"

class QMenu;

namespace vesk {

class VagrantHelper;

/// The tray menu: every machine of Vagrant's index with its state and the commands it allows,
/// commands for all machines, documents with updates, and pruning. Rebuilt from scratch whenever
/// the index changes or `rebuild` is asked for.
class TheMenu : public QObject
{
    Q_OBJECT

public:
    using UpdatesMenuProvider = std::function<QList<MenuItemModel>()>;
    using ApplicationMenuProvider = std::function<void(QMenu* menu)>;

    /// The application's menu, created on first use with a tray icon.
    static TheMenu& sharedInstance();

    /// A menu over `helper`. Without `showTrayIcon` nothing is put into the panel (tests).
    explicit TheMenu(VagrantHelper& helper, bool showTrayIcon = true, QObject* parent = nullptr);
    ~TheMenu() override;

    /// Rebuilds the title and the whole menu.
    void update();
    void rebuild() { update(); }

    /// The running count as the title reads it: "2   ", or empty with none running.
    QString title() const { return m_title; }
    /// The rows of the last build, top level first.
    const QList<MenuItemModel>& menuModel() const { return m_model; }

    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }

    /// The rows of the Updates submenu; "No Updates Available" until one is set.
    void setUpdatesMenuProvider(UpdatesMenuProvider provider);
    /// Fills the application submenu placed after the machine commands (on desktops without a
    /// global menu bar, the tray is where those commands live when no window is open).
    void setApplicationMenuProvider(ApplicationMenuProvider provider);
    /// What "Quit Vesk" does (the application asks its documents first); quits by default.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }
    /// Opens a document (the Updates items).
    void setDocumentOpener(std::function<void(const QString& path)> opener);
    /// Opens the Machines window: a left click on the icon does, where a menu cannot open at
    /// the pointer (Wayland).
    void setWindowOpener(std::function<void()> opener) { m_windowOpener = std::move(opener); }

    /// What a click on the icon does: the left button shows the menu at the pointer (or the
    /// Machines window on Wayland); a host that asks for the menu (swaybar's right click on
    /// a D-Bus tray) gets it too.
    void activate(QSystemTrayIcon::ActivationReason reason);

    /// Whether the icon is in a tray now: Qt's own, or our StatusNotifier item for a tray host
    /// that appeared after start-up.
    bool hasTray() const;

    /// The per-machine submenu for one record.
    QList<MenuItemModel> buildEnvironmentMenu(const VagrantEnvironmentPtr& environment);
    QList<MenuItemModel> allMenu();
    QList<MenuItemModel> updatesMenu();
    /// "Prune Vagrant Cache...".
    MenuItemModel pruneItem();

    /// Title of a state caption: each word capitalised ("running" → "Running").
    static QString captionForState(const QString& stateString);

Q_SIGNALS:
    /// A tray host appeared or went after start-up.
    void trayAvailabilityChanged(bool available);

private Q_SLOTS:
    void trayHostChanged();

private:
    void realise();
    void followTrayHosts();
    /// Qt's icon shown or not, the menu complete or not, and a changed tray said.
    void applyTrayState();
    void updateTrayIcon(uint running);
    QList<VagrantEnvironmentPtr> machinesForAll() const;
    MenuItemModel allCommand(const QString& title, const QString& image,
                             void (VagrantHelper::*command)(const VagrantEnvironmentPtr&,
                                                            std::function<void()>,
                                                            std::function<void(const QString&)>),
                             const QString& pastTense);

    VagrantHelper& m_helper;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_statusItem = nullptr;
    QString m_title;
    QList<MenuItemModel> m_model;
    QHash<QString, QMenu*> m_machineMenus;
    bool m_updatePending = false;
    /// The tray is read over D-Bus: every submenu is filled as the menu is built.
    bool m_completeSubmenus = false;
    UpdatesMenuProvider m_updatesMenuProvider;
    ApplicationMenuProvider m_applicationMenuProvider;
    std::function<void(const QString&)> m_documentOpener;
    std::function<void()> m_windowOpener;
    std::function<void()> m_quitHandler;
    /// Our own StatusNotifier item, made once; registered while a host is there.
    std::unique_ptr<StatusNotifierItem> m_ownItem;
    bool m_ownRegistered = false;
    /// The watcher it registered with (its unique name): a new owner needs it again.
    QString m_watcherOwner;
    QTimer m_registrationCheck;
    int m_registrationRetries = 0;
    /// Qt's icon is a StatusNotifier item (a host was there at start), not an X11 tray icon.
    bool m_qtIconIsDBus = false;
    /// Whether there was a tray when that was last said.
    bool m_hadTray = false;
};

} // namespace vesk
