#include "TheMenu.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSet>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <QTimer>

#include "DestroyConfirmation.h"
#include "MachineCommands.h"
#include "Icons.h"
#include "NotificationCenter.h"
#include "TrayHost.h"
#include "VagrantHelper.h"

namespace vesk {

namespace {

MenuItemModel plainItem(const QString& title)
{
    MenuItemModel item;
    item.title = title;
    return item;
}

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

TheMenu& TheMenu::sharedInstance()
{
    static TheMenu* menu = new TheMenu(VagrantHelper::sharedInstance(), true);
    return *menu;
}

TheMenu::TheMenu(VagrantHelper& helper, bool showTrayIcon, QObject* parent)
    : QObject(parent), m_helper(helper), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    if (showTrayIcon) {
        // Qt picks its icon's kind once, at start-up: a StatusNotifier item when a host is
        // there, else an icon embedded in an X11 tray (XEmbed). Ours is the D-Bus icon, so
        // Qt's serves only the X11 tray.
        m_qtIconIsDBus = statusNotifierHostRegistered();
        m_statusItem = new QSystemTrayIcon(this);
        m_statusItem->setObjectName(QStringLiteral("statusItem"));
        m_statusItem->setContextMenu(m_menu.get());
        connect(m_statusItem, &QSystemTrayIcon::activated, this, &TheMenu::activate);
        m_ownItem = std::make_unique<StatusNotifierItem>(m_menu.get());
        connect(m_ownItem.get(), &StatusNotifierItem::activated, this, [this](bool contextMenu) {
            activate(contextMenu ? QSystemTrayIcon::Context : QSystemTrayIcon::Trigger);
        });
    }
    update();
    if (m_statusItem)
        followTrayHosts();
    // A new reading of the index is rebuilt into the menu one turn of the event loop later, so
    // that windows showing the same machines (drawn on the same notification) are not kept
    // waiting behind a menu that nobody has open.
    NotificationCenter::defaultCenter().observe(NOTE_MACHINE_INDEX_CHANGED, this,
                                                [this](const QVariant&) {
                                                    if (m_updatePending)
                                                        return;
                                                    m_updatePending = true;
                                                    QTimer::singleShot(0, this, [this] {
                                                        if (m_updatePending)
                                                            update();
                                                    });
                                                });
}

TheMenu::~TheMenu() = default;

void TheMenu::setUpdatesMenuProvider(UpdatesMenuProvider provider)
{
    m_updatesMenuProvider = std::move(provider);
}

void TheMenu::setApplicationMenuProvider(ApplicationMenuProvider provider)
{
    m_applicationMenuProvider = std::move(provider);
}

void TheMenu::followTrayHosts()
{
    // Panels come and go while Vesk runs (GNOME's extension switched on after log-in, a panel
    // restarted): the StatusNotifier watcher's owner and its hosts are followed, and the X11
    // tray's owner where there is one.
    auto* watcher = new QDBusServiceWatcher(kWatcher, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TheMenu::trayHostChanged);
    // A panel starts its watcher first and says it hosts items a moment later (swaybar does).
    for (const char* change : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        QDBusConnection::sessionBus().connect(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                              kWatcher, QString::fromLatin1(change), this,
                                              SLOT(trayHostChanged()));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The xcb platform says when the X11 tray's selection owner changes. Its interface
        // object is a QObject whose class Qt does not publish.
        auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
        if (native)
            connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                    SLOT(trayHostChanged()));
    }
    m_registrationCheck.setSingleShot(true);
    m_registrationCheck.setInterval(1500);
    connect(&m_registrationCheck, &QTimer::timeout, this, [this] {
        // What the watcher lists decides: a registration whose answer came too late may have
        // taken, and a host that could not read the item drops it (one more try, then none).
        if (m_ownItem->isListedByWatcher()) {
            m_ownRegistered = true;
        } else if (m_registrationRetries-- > 0) {
            m_ownItem->registerWithWatcher();
            m_registrationCheck.start();
            return;
        } else {
            m_ownRegistered = false;
        }
        applyTrayState();
    });
    m_hadTray = QSystemTrayIcon::isSystemTrayAvailable();
    trayHostChanged();
}

void TheMenu::trayHostChanged()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString owner = bus ? bus->serviceOwner(kWatcher).value() : QString();
    if (owner.isEmpty() || !statusNotifierHostRegistered()) {
        m_ownRegistered = false;
        m_watcherOwner.clear();
        m_registrationCheck.stop();
    } else if (owner != m_watcherOwner || !m_ownRegistered) {
        // A watcher new to us (started, or restarted under a new owner) knows no item yet. The
        // same watcher saying again that a host is there changes nothing.
        m_ownRegistered = m_ownItem->registerWithWatcher();
        m_watcherOwner = owner;
        m_registrationRetries = 3;
        m_registrationCheck.start();
    }
    applyTrayState();
}

void TheMenu::applyTrayState()
{
    // One icon: Qt's (in an X11 tray) only while ours is not in a StatusNotifier host.
    m_statusItem->setVisible(!m_ownRegistered && !m_qtIconIsDBus);
    // A StatusNotifier host reads the menu over D-Bus, and some hosts (those that ignore
    // LayoutUpdated) show a submenu as it was when they first read it: empty, for a menu
    // filled only when opened.
    const bool complete = m_ownRegistered;
    if (complete && !m_completeSubmenus) {
        m_completeSubmenus = true;
        realise();
    }
    m_completeSubmenus = complete;
    // Against what was said last: by the time the X11 tray's change is told, the tray has
    // already changed.
    if (const bool now = hasTray(); now != m_hadTray) {
        m_hadTray = now;
        Q_EMIT trayAvailabilityChanged(now);
    }
}

bool TheMenu::hasTray() const
{
    if (!m_statusItem)
        return QSystemTrayIcon::isSystemTrayAvailable();
    return m_ownRegistered || (!m_qtIconIsDBus && QSystemTrayIcon::isSystemTrayAvailable());
}

void TheMenu::activate(QSystemTrayIcon::ActivationReason reason)
{
    // An icon embedded in an X11 panel shows its menu itself on a right click; a D-Bus host
    // that sends ContextMenu instead of drawing the menu (swaybar) expects the program to.
    const bool wantsMenu = reason == QSystemTrayIcon::Trigger ||
                           (reason == QSystemTrayIcon::Context && m_completeSubmenus);
    if (!wantsMenu)
        return;
    if (!menusOpenAtThePointer() && m_windowOpener) {
        m_windowOpener();
        return;
    }
    // A left click shows the menu too, as a status item does.
    m_menu->popup(QCursor::pos());
}

void TheMenu::setDocumentOpener(std::function<void(const QString&)> opener)
{
    m_documentOpener = std::move(opener);
}

QString TheMenu::captionForState(const QString& stateString)
{
    return vesk::captionForState(stateString);
}

void TheMenu::update()
{
    const uint running = m_helper.numberOfRunningMachines();
    m_title = running ? QString::number(running) + QStringLiteral("   ") : QString();

    m_updatePending = false;
    m_model.clear();
    const VagrantEnvironmentDictionary& environments = m_helper.environments();
    m_model.reserve(environments.size() + 6);
    const QList<VagrantEnvironmentPtr> machines = environments.values();
    const QStringList titles = machineTitles(machines);
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const VagrantEnvironmentPtr& environment = machines.at(i);
        MenuItemModel item = plainItem(titles.at(i));
        item.environment = environment;
        item.submenu = buildEnvironmentMenu(environment);
        // A machine being checked or whose folder is gone shows no state it may not be in.
        const bool known = !environment->folderMissing() &&
                           !m_helper.isCheckingState(environment->hexId().value_or(QString()));
        item.image = known ? imageForState(environment->state()) : QString();
        m_model.append(item);
    }
    m_model.append(MenuItemModel::makeSeparator());
    MenuItemModel all = plainItem(QStringLiteral("All Machines"));
    all.submenu = allMenu();
    m_model.append(all);
    m_model.append(MenuItemModel::makeSeparator());
    MenuItemModel updates = plainItem(QStringLiteral("Updates"));
    updates.submenu = updatesMenu();
    m_model.append(updates);
    m_model.append(MenuItemModel::makeSeparator());
    m_model.append(pruneItem());

    realise();
    updateTrayIcon(running);
}

MenuItemModel TheMenu::pruneItem()
{
    MenuItemModel prune = plainItem(QStringLiteral("Prune Vagrant Cache..."));
    prune.action = [this](const MenuItemModel&) { askBeforePruning(m_helper, nullptr); };
    return prune;
}

QList<MenuItemModel> TheMenu::buildEnvironmentMenu(const VagrantEnvironmentPtr& environment)
{
    const bool checking = m_helper.isCheckingState(environment->hexId().value_or(QString()));
    const QString inProgress = m_helper.commandInProgress(*environment);
    MenuItemModel caption = plainItem(machineCaption(*environment, checking, inProgress));
    caption.enabled = false;
    QList<MenuItemModel> items;
    items.reserve(16);
    items << caption << MenuItemModel::makeSeparator();
    for (const MachineCommand& command : machineCommands()) {
        // Offered only where it applies: a machine whose folder is gone.
        if (command.name == QLatin1String("remove") && !environment->folderMissing())
            continue;
        if (command.separatorBefore)
            items.append(MenuItemModel::makeSeparator());
        MenuItemModel item = plainItem(command.title);
        item.vkItem = true;
        item.image = command.image;
        item.templateImage = true;
        // The recorded state may be untrue until the check says: SSH to a machine that is off,
        // no Up for it. Nothing is offered for the few seconds the check takes.
        // While Vesk's own command works on it, vagrant would refuse another: it waits.
        item.enabled = !checking && (inProgress.isEmpty() || !command.locksMachine()) &&
                       command.allows(*environment) && commandIsAvailable(command, m_helper);
        item.environment = environment;
        item.action = [this, run = command.run](const MenuItemModel& sender) {
            run(m_helper, sender.environment, nullptr);
        };
        items.append(item);
    }
    items.append(MenuItemModel::makeSeparator());
    return items;
}

QList<VagrantEnvironmentPtr> TheMenu::machinesForAll() const
{
    // A machine whose folder is gone cannot be worked on: its command would only fail in `cd`.
    // One that Vesk's own command works on is locked: vagrant would refuse another.
    QList<VagrantEnvironmentPtr> machines = m_helper.environmentsArray();
    machines.removeIf([this](const VagrantEnvironmentPtr& machine) {
        return !machine || machine->folderMissing() ||
               !m_helper.commandInProgress(*machine).isEmpty();
    });
    return machines;
}

MenuItemModel TheMenu::allCommand(const QString& title, const QString& image,
                                  VagrantHelper::MachineCommand command, const QString& pastTense)
{
    MenuItemModel item = plainItem(title);
    item.vkItem = true;
    item.image = image;
    item.templateImage = true;
    // No permission rule here: every machine gets the command, in index order; their end is
    // told once for all.
    item.action = [this, command, pastTense](const MenuItemModel&) {
        m_helper.runForAll(machinesForAll(), command, pastTense);
    };
    return item;
}

QList<MenuItemModel> TheMenu::allMenu()
{
    using V = VagrantHelper;
    QList<MenuItemModel> items{
        allCommand(QStringLiteral("Power On"), QStringLiteral("Up"), &V::upEnvironment,
                   QStringLiteral("powered on")),
        allCommand(QStringLiteral("Power Off"), QStringLiteral("Halt"), &V::haltEnvironment,
                   QStringLiteral("powered off")),
        allCommand(QStringLiteral("Reboot"), QStringLiteral("Reload"), &V::reloadEnvironment,
                   QStringLiteral("rebooted")),
        allCommand(QStringLiteral("Pause"), QStringLiteral("Pause"), &V::suspendEnvironment,
                   QStringLiteral("paused")),
        allCommand(QStringLiteral("Resume"), QStringLiteral("Up"), &V::resumeEnvironment,
                   QStringLiteral("resumed")),
        allCommand(QStringLiteral("Provision"), QStringLiteral("Provision"),
                   &V::provisionEnvironment, QStringLiteral("provisioned")),
        allCommand(QStringLiteral("Destroy"), QStringLiteral("Destroy"), &V::destroyEnvironment,
                   QStringLiteral("destroyed")),
    };
    // With no machines there is nothing for them to do.
    const bool any = !machinesForAll().isEmpty();
    for (MenuItemModel& item : items)
        item.enabled = any;
    // Asks Vagrant what every machine's state really is (the index may be out of date).
    MenuItemModel refresh = plainItem(QStringLiteral("Refresh States"));
    refresh.vkItem = true;
    refresh.image = QStringLiteral("Reload");
    refresh.templateImage = true;
    refresh.enabled = !m_helper.environments().isEmpty();
    refresh.action = [this](const MenuItemModel&) { m_helper.refreshStates(); };
    // Every machine's disk goes at once: ask first, naming them, and destroy just those.
    items.last().action = [this](const MenuItemModel&) {
        const QList<VagrantEnvironmentPtr> machines = machinesForAll();
        if (machines.isEmpty())
            return;
        DestroyConfirmation::ask(
            nullptr, DestroyConfirmation::destroyAllAlert(machines), [this, machines] {
                m_helper.runForAll(machines, &VagrantHelper::destroyEnvironment,
                                   QStringLiteral("destroyed"));
            });
    };
    items.append(MenuItemModel::makeSeparator());
    items.append(refresh);
    return items;
}

QList<MenuItemModel> TheMenu::updatesMenu()
{
    QList<MenuItemModel> items;
    if (m_updatesMenuProvider)
        items = m_updatesMenuProvider();
    for (MenuItemModel& item : items) {
        if (item.separator || item.action || item.extraStuff.isNull())
            continue;
        item.vkItem = true;
        item.action = [this](const MenuItemModel& sender) {
            if (m_documentOpener)
                m_documentOpener(sender.extraStuff.toString());
        };
    }
    if (items.isEmpty()) {
        MenuItemModel none = plainItem(QStringLiteral("No Updates Available"));
        none.enabled = false;
        items.append(none);
    }
    return items;
}

void TheMenu::realise()
{
    // Every row is built anew, but a machine's submenu widget is kept for the same machine:
    // making and destroying a thousand menus was most of a rebuild's cost.
    QHash<QString, QMenu*> previous;
    previous.swap(m_machineMenus);
    const QSet<QMenu*> kept(previous.cbegin(), previous.cend());
    for (QMenu* submenu : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        // The rest go with their items; deleteLater keeps an open one alive until the event
        // that rebuilt it has been handled.
        if (!kept.contains(submenu))
            submenu->deleteLater();
    }
    m_menu->clear();
    fillMenu(m_menu.get(), m_model, [this, &previous](const MenuItemModel& row) -> QMenu* {
        if (!row.environment)
            return nullptr;
        const QString id = row.environment->hexId().value_or(QString());
        QMenu* submenu = previous.take(id);
        if (!submenu)
            submenu = new LazyMenu(m_menu.get());
        m_machineMenus.insert(id, submenu);
        return submenu;
    });
    for (QMenu* gone : std::as_const(previous))
        gone->deleteLater();
    if (m_applicationMenuProvider) {
        m_menu->addSeparator();
        QMenu* application = new QMenu(QStringLiteral("Vesk"), m_menu.get());
        application->setObjectName(QStringLiteral("applicationMenu"));
        m_applicationMenuProvider(application);
        m_menu->addMenu(application);
        QAction* quit = m_menu->addAction(QStringLiteral("Quit Vesk"));
        quit->setObjectName(QStringLiteral("quitAction"));
        connect(quit, &QAction::triggered, this, [this] {
            if (m_quitHandler)
                m_quitHandler();
            else
                QApplication::quit();
        });
    }
    if (m_completeSubmenus) {
        for (QAction* action : m_menu->actions()) {
            if (auto* submenu = dynamic_cast<LazyMenu*>(action->menu()))
                submenu->fillCompletely();
        }
    }
    if (m_ownItem)
        m_ownItem->menuChanged();
}

void TheMenu::updateTrayIcon(uint running)
{
    if (!m_statusItem)
        return;
    const QIcon icon = trayIconWithBadge(int(running));
    const QString toolTip = running == 0 ? QStringLiteral("Vesk: no machines running")
                            : running == 1
                                ? QStringLiteral("Vesk: 1 machine running")
                                : QStringLiteral("Vesk: %1 machines running").arg(running);
    m_statusItem->setIcon(icon);
    m_statusItem->setToolTip(toolTip);
    m_ownItem->setIcon(icon);
    m_ownItem->setToolTip(toolTip);
}

} // namespace vesk
