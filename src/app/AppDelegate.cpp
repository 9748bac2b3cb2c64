#include "AppDelegate.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "AboutWindowController.h"
#include "AlertPresenter.h"
#include "ApplicationInfo.h"
#include "AtlasHelper.h"
#include "BoxesWindow.h"
#include "BuildConfig.h"
#include "CrashReporter.h"
#include "DestroyConfirmation.h"
#include "DocumentController.h"
#include "DownloadWindowController.h"
#include "MachinesWindowController.h"
#include "OutputWindowController.h"
#include "MenuText.h"
#include "NewsletterWindowController.h"
#include "OpenFeedback.h"
#include "InstalledBoxes.h"
#include "PreferencesDialog.h"
#include "SSHHelper.h"
#include "Settings.h"
#include "ServiceAddresses.h"
#include "SoftwareInstaller.h"
#include "Samples.h"
#include "SoftwareUpdateDialog.h"
#include "SoftwareUpdater.h"
#include "TheMenu.h"
#include "VeskUpdateFinder.h"
#include "UserDefaults.h"
#include "Utilities.h"
#include "VagrantHelper.h"
#include "WelcomeWindowController.h"
#include "Workspace.h"

namespace vesk {

namespace {

void openPage(const QString& path)
{
    if (const QString page = productPage(path); !page.isEmpty())
        Workspace::shared().openUrl(QUrl(page));
}

} // namespace

AppDelegate::AppDelegate(DocumentController& documents, QObject* parent)
    : QObject(parent), m_documents(documents)
{
    if (qApp)
        qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Windows with an application menu take Ctrl+Q as its "Quit Vesk" shortcut before any key
    // press is sent; what arrives here comes from a window without one.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier &&
            !key->isAutoRepeat()) {
            quit();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

AppDelegate::~AppDelegate()
{
    // The tray menu outlives us; it must not call back into a delegate that is gone.
    if (m_launched) {
        TheMenu& menu = TheMenu::sharedInstance();
        menu.setApplicationMenuProvider({});
        menu.setDocumentOpener({});
        menu.setWindowOpener({});
        menu.setQuitHandler({});
    }
}

AboutWindowController* AppDelegate::aboutWindowController() const
{
    return m_aboutWindowController;
}

WelcomeWindowController* AppDelegate::welcomeWindowController() const
{
    return m_welcomeWindowController;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    // Scripts that an earlier run wrote for a terminal that never ran them.
    SSHHelper::removeStaleScripts();

    CrashReporter::sharedInstance().start(QString::fromUtf8(build::analyticsSecret),
                                          {QStringLiteral("Analytics"), QStringLiteral("Crashes")});
    trace(QStringLiteral("crashReporter"));

    m_dispatchGroup = DispatchGroup();
    trace(QStringLiteral("dispatchGroup"));

    registerDefaults();
    trace(QStringLiteral("registerDefaults"));

    TheMenu& menu = TheMenu::sharedInstance();
    menu.setDocumentOpener([this](const QString& path) { m_documents.openDocument(path); });
    menu.setWindowOpener([this] { showMachinesWindow(); });
    // The tray has "Quit Vesk" of its own, beside its "Vesk" submenu.
    menu.setApplicationMenuProvider(
        [this](QMenu* applicationMenu) { populateApplicationMenu(applicationMenu, false); });
    menu.setQuitHandler([this] { quit(); });
    menu.rebuild();
    trace(QStringLiteral("TheMenu"));

    // Commands run for minutes; their end is told on the desktop when nobody watches them.
    VagrantHelper::sharedInstance().setAnnounceEnds(true);
    // A failure explained in an output window may offer the machine's document.
    VagrantHelper::sharedInstance().setDocumentOpener(
        [this](const QString& path) { m_documents.openDocument(path); });
    trace(QStringLiteral("VagrantHelper"));

    AtlasHelper::sharedInstance();
    trace(QStringLiteral("AtlasHelper"));

    VeskUpdateFinder& finder = VeskUpdateFinder::sharedInstance();
    menu.setUpdatesMenuProvider([&finder] {
        QList<MenuItemModel> items;
        for (const VeskUpdateFinder::Entry& entry : finder.updatesMenuEntries()) {
            MenuItemModel item;
            item.title = entry.title;
            item.extraStuff = entry.path;
            items.append(item);
        }
        return items;
    });
    connect(&finder, &VeskUpdateFinder::changed, &menu, &TheMenu::rebuild);
    finder.beginSearching();
    trace(QStringLiteral("VeskUpdateFinder"));

    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    updater.setAutomaticallyChecksForUpdates(hasService(Service::UpdateFeed));
    updater.setUpdateCheckInterval(43200);
    // What the checks find, on request or every 12 hours, is shown from here on.
    m_softwareUpdatePresenter = std::make_unique<SoftwareUpdatePresenter>(updater);
    trace(QStringLiteral("SoftwareUpdater"));

    buildSampleMenu();
    trace(QStringLiteral("buildSampleMenu"));

    incrementLaunchCount();
    trace(QStringLiteral("launchCount"));

    // Without a tray the machines would be out of reach and Vesk an invisible process: their
    // window opens, and the last window to close ends the program. The tray icon stays
    // requested, so a tray that appears later shows it.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);
    // A tray that appears later takes the machines over; one that goes gives them back.
    connect(&TheMenu::sharedInstance(), &TheMenu::trayAvailabilityChanged, this,
            [this](bool available) {
                if (!available)
                    showMachinesWindow();
                else if (m_machinesWindowController)
                    m_machinesWindowController->setNoTrayNoticeVisible(false);
            });
    if (!systemTrayAvailable())
        showMachinesWindow();

    // Once the application has settled, a user whose last session crashed is offered to send
    // the crash log.
    if (hasService(Service::Feedback))
        QTimer::singleShot(3000, this, [this] { openFeedback().presentFeedbackPanelIfCrashed(); });
}

bool AppDelegate::applicationShouldOpenUntitledFile()
{
    registerDefaults();
    if (settings::showWelcomeWindow.value()) {
        showWelcomeWindow();
        return false;
    }
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    // Every write is already synced; nothing is left pending.
}

void AppDelegate::registerDefaults()
{
    if (m_defaultsRegistered)
        return;
    m_defaultsRegistered = true;
    UserDefaults::standard().registerDefaults(SettingBase::declaredDefaults());
}

void AppDelegate::incrementLaunchCount()
{
    settings::launchCount.setValue(settings::launchCount.value() + 1);
}

void AppDelegate::showWelcomeWindow()
{
    if (!m_welcomeWindowController) {
        m_welcomeWindowController = new WelcomeWindowController(m_documents);
        m_welcomeWindowController->setAttribute(Qt::WA_DeleteOnClose);
        m_welcomeWindowController->setSamplesMenu(sampleMenu());
        // The first thing a new user sees opens in the middle of the screen they look at, not
        // wherever the window system drops a new window.
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            QSize size = m_welcomeWindowController->size().boundedTo(area.size());
            m_welcomeWindowController->resize(size);
            m_welcomeWindowController->move(area.center() -
                                            QPoint(size.width() / 2, size.height() / 2));
        }
    }
    m_welcomeWindowController->show();
    m_welcomeWindowController->raise();
    m_welcomeWindowController->activateWindow();
}

void AppDelegate::showAboutWindow()
{
    if (!m_aboutWindowController) {
        m_aboutWindowController = new AboutWindowController();
        m_aboutWindowController->setAttribute(Qt::WA_DeleteOnClose);
        m_aboutWindowController->setup();
    }
    m_aboutWindowController->show();
    m_aboutWindowController->raise();
    m_aboutWindowController->activateWindow();
}

void AppDelegate::showMachinesWindow()
{
    if (!m_machinesWindowController) {
        auto* window = new MachinesWindowController(TheMenu::sharedInstance(),
                                                    VagrantHelper::sharedInstance());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setApplicationMenuProvider(
            [this](QMenu* applicationMenu) { populateApplicationMenu(applicationMenu); });
        m_machinesWindowController = window;
    }
    m_machinesWindowController->setNoTrayNoticeVisible(!systemTrayAvailable());
    m_machinesWindowController->show();
    m_machinesWindowController->raise();
    m_machinesWindowController->activateWindow();
}

MachinesWindowController* AppDelegate::machinesWindowController() const
{
    return m_machinesWindowController;
}

bool AppDelegate::systemTrayAvailable() const
{
    if (m_systemTrayAvailability)
        return m_systemTrayAvailability();
    return m_launched ? TheMenu::sharedInstance().hasTray()
                      : QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::setSystemTrayAvailability(std::function<bool()> availability)
{
    m_systemTrayAvailability = std::move(availability);
}

void AppDelegate::lastWindowClosed()
{
    // With a tray Vesk lives on there; a tray that has appeared since start-up counts too.
    if (!systemTrayAvailable())
        quit();
}

void AppDelegate::checkForUpdates()
{
    SoftwareUpdater::sharedUpdater().checkForUpdates();
}

void AppDelegate::visitWebsite()
{
    openPage(QStringLiteral("/vesk/"));
}

void AppDelegate::changelog()
{
    openPage(QStringLiteral("/vesk/changelog/"));
}

void AppDelegate::support()
{
    openPage(QStringLiteral("/support/"));
}

void AppDelegate::viewMoreSamples()
{
    openPage(QStringLiteral("/vesk/gallery/"));
}

void AppDelegate::showBoxesWindow()
{
    BoxesWindow::showShared();
}

void AppDelegate::installVirtualBox()
{
    // Debian and Fedora package no VirtualBox; their own provider is libvirt, offered through
    // the desktop's installer, then its installation page.
    if (const QStringList packages = SoftwareInstaller::systemLibvirtProviderPackages();
        SoftwareInstaller::installsSystemPackages() && !packages.isEmpty()) {
        SoftwareInstaller::installPackageNames(
            packages, [](SoftwareInstaller::Outcome outcome, const QString&) {
                // Not there, or it could not install them: the project's own instructions.
                if (outcome == SoftwareInstaller::Outcome::Unavailable ||
                    outcome == SoftwareInstaller::Outcome::Failed)
                    Workspace::shared().openUrl(QUrl(QStringLiteral(
                        "https://vagrant-libvirt.github.io/vagrant-libvirt/installation.html")));
            });
        return;
    }
    installProduct(InstallerDownload::virtualBox(), QStringLiteral("virtualbox"),
                   QUrl(QStringLiteral("https://www.virtualbox.org/wiki/Linux_Downloads")));
}

void AppDelegate::installVagrant()
{
    installProduct(InstallerDownload::vagrant(), QStringLiteral("vagrant"),
                   QUrl(QStringLiteral("https://developer.hashicorp.com/vagrant/install")));
}

void AppDelegate::installProduct(InstallerDownload download, const QString& package,
                                 const QUrl& downloadPage)
{
    const QString host = m_downloadHost.value_or(serviceAddress(Service::Downloads));
    if (!SoftwareInstaller::installsSystemPackages()) {
        if (host.isEmpty())
            Workspace::shared().openUrl(downloadPage);
        else
            DownloadWindowController::startInstallerDownload(download, host);
        return;
    }
    // A macOS installer does nothing here. The desktop's own installer comes first; without it,
    // the vendor's package for this system's format; without a known format, or when that
    // download fails, the web page.
    SoftwareInstaller::installPackageNames(
        {package},
        [download, host, downloadPage](SoftwareInstaller::Outcome outcome, const QString&) mutable {
            // Not there, or it has no such package here: the vendor's own package.
            if (outcome != SoftwareInstaller::Outcome::Unavailable &&
                outcome != SoftwareInstaller::Outcome::Failed)
                return;
            const QString format = SoftwareInstaller::systemPackageFormat();
            // A build without a download host leaves the vendor's package to the vendor's page.
            if (format.isEmpty() || host.isEmpty()) {
                Workspace::shared().openUrl(downloadPage);
                return;
            }
            download.path = download.path.section(u'.', 0, -2) + u'.' + format;
            // The window looks after itself until its download is over; when it fails, the
            // download page is the last step.
            DownloadWindowController::startInstallerDownload(download, host, downloadPage);
        });
}

void AppDelegate::buildSampleMenu(const QString& samplesResource)
{
    m_samplesResource = samplesResource;
    if (!m_sampleMenu) {
        m_sampleMenu = std::make_unique<QMenu>(QStringLiteral("Samples"));
        m_sampleMenu->setObjectName(QStringLiteral("mnuSamples"));
    }
    m_sampleMenu->clear();
    const QList<Sample> samples = readSamples(samplesResource);
    for (int index = 0; index < samples.size(); ++index) {
        if (!samples.at(index).isUsable())
            continue;
        QAction* item = m_sampleMenu->addAction(menuText(samples.at(index).title));
        // The tag: the sample's place in the list, looked up again when chosen.
        item->setData(index);
        connect(item, &QAction::triggered, this, [this, index] { openSample(index); });
    }
    // The gallery of more samples lives on the product site.
    if (!hasService(Service::ProductSite))
        return;
    m_sampleMenu->addSeparator();
    QAction* more = m_sampleMenu->addAction(QStringLiteral("View More..."));
    connect(more, &QAction::triggered, this, &AppDelegate::viewMoreSamples);
}

QMenu* AppDelegate::sampleMenu()
{
    if (!m_sampleMenu)
        buildSampleMenu(m_samplesResource);
    return m_sampleMenu.get();
}

void AppDelegate::openSample(int index)
{
    const QList<Sample> samples = readSamples(m_samplesResource);
    if (index < 0 || index >= samples.size() || !samples.at(index).isUsable())
        return;
    const Sample sample = samples.at(index);
    const std::optional<QString> folder = SamplePanel::chooseFolder(nullptr, sample.title);
    if (!folder)
        return;
    if (m_welcomeWindowController)
        m_welcomeWindowController->closeWindow();
    m_documents.openDocument(saveSample(sample, *folder));
    // The read-me stays behind the new document window.
    if (const QUrl readme = sample.readmeAddress(); readme.isValid() && !readme.isEmpty())
        Workspace::shared().openUrl(readme, false);
}

void AppDelegate::uninstall()
{
    const QList<VagrantEnvironmentPtr> machines =
        VagrantHelper::sharedInstance().environmentsArray();
    auto destroyThenOpenTool = [this, machines] {
        for (const VagrantEnvironmentPtr& machine : machines) {
            m_dispatchGroup.enter();
            VagrantHelper::sharedInstance().destroyEnvironment(
                machine, [this] { m_dispatchGroup.leave(); }, {});
        }
        m_dispatchGroup.notify([this] { openUninstallTool(); });
    };
    if (machines.isEmpty()) {
        destroyThenOpenTool();
        return;
    }
    // Every machine's disk goes: ask once, naming them, before anything is destroyed.
    DestroyConfirmation::ask(nullptr, DestroyConfirmation::uninstallAlert(machines),
                             destroyThenOpenTool);
}

void AppDelegate::openUninstallTool()
{
    // The terminal runs a private copy: only its owner may change what it is about to run.
    QFile tool(QStringLiteral(":/uninstall-tools"));
    const std::optional<QString> folder = SSHHelper::scriptDirectory();
    bool opened = false;
    if (folder && tool.open(QIODevice::ReadOnly)) {
        const QString path = *folder + QStringLiteral("/vesk-uninstall-tools");
        opened = writeFileAtomically(path, tool.readAll(), nullptr, AtomicFile::Links::Replace) &&
                 QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner) &&
                 Workspace::shared().runInTerminal(path);
    }
    if (!opened) {
        Alert alert;
        alert.messageText = QStringLiteral("The uninstall tool could not be opened.");
        alert.informativeText =
            QStringLiteral("Vesk found no terminal to run it in, or could not write it to its "
                           "private folder.");
        alert.applicationModal = true;
        AlertPresenter::present(nullptr, alert);
    }
}

void AppDelegate::quit()
{
    if (m_quitting)
        return; // already stopping the commands on the way out
    // The documents are asked only once the commands may stop, and the commands stop only
    // once every document agreed: a Cancel anywhere leaves everything as it was.
    auto documentsThenQuit = [this] {
        m_documents.applicationShouldTerminate([this](bool terminate) {
            if (terminate)
                stopCommandsAndQuit();
        });
    };
    const QList<OutputWindowController*> running =
        VagrantHelper::sharedInstance().runningCommands();
    if (running.isEmpty()) {
        documentsThenQuit();
        return;
    }
    QStringList titles;
    for (OutputWindowController* window : running)
        titles.append(QStringLiteral("• ") + window->windowTitle());
    Alert alert;
    alert.icon = QMessageBox::Question;
    alert.messageText = running.size() == 1
                            ? QStringLiteral("A command is still running.")
                            : QStringLiteral("%1 commands are still running.").arg(running.size());
    alert.informativeText =
        titles.join(u'\n') +
        (running.size() == 1 ? QStringLiteral("\n\nQuitting stops it. ")
                             : QStringLiteral("\n\nQuitting stops them. ")) +
        QStringLiteral("Vagrant leaves a machine it was working on as far as it got.");
    alert.buttons = {QStringLiteral("Stop All and Quit"), QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    AlertPresenter::present(nullptr, alert, [documentsThenQuit](const AlertResponse& response) {
        if (response.button == 0)
            documentsThenQuit();
    });
}

void AppDelegate::stopCommandsAndQuit()
{
    m_quitting = true;
    auto finish = [this] {
        applicationWillTerminate();
        if (m_terminator)
            m_terminator();
        else
            QApplication::quit();
    };
    VagrantHelper& helper = VagrantHelper::sharedInstance();
    if (helper.runningCommands().isEmpty()) {
        finish();
        return;
    }
    // Vesk stays, its icon with it, until the last command has ended: each is stopped as Stop
    // does (Ctrl+C, then harder), which ends it within seconds.
    auto done = std::make_shared<bool>(false);
    auto check = [&helper, done, finish] {
        if (*done || !helper.runningCommands().isEmpty())
            return;
        *done = true;
        finish();
    };
    connect(&helper, &VagrantHelper::runningCommandsChanged, this, check);
    for (OutputWindowController* window : helper.runningCommands())
        window->stopCommand();
}

void AppDelegate::addRunningCommandsMenu(QMenu* menu)
{
    // Every command that runs, its window shown or not, to be brought back; the menu follows
    // the commands as they start and end, and empty it is off.
    QMenu* running = menu->addMenu(QStringLiteral("Running Commands"));
    running->setObjectName(QStringLiteral("menuRunningCommands"));
    auto fill = [running] {
        running->clear();
        const QList<OutputWindowController*> windows =
            VagrantHelper::sharedInstance().runningCommands();
        for (OutputWindowController* window : windows) {
            QAction* action = running->addAction(window->windowTitle());
            QPointer<OutputWindowController> target(window);
            connect(action, &QAction::triggered, running, [target] {
                if (!target)
                    return;
                target->show();
                target->raise();
                target->activateWindow();
            });
        }
        running->menuAction()->setEnabled(!windows.isEmpty());
    };
    fill();
    connect(&VagrantHelper::sharedInstance(), &VagrantHelper::runningCommandsChanged, running,
            fill);
    connect(running, &QMenu::aboutToShow, running, fill);
}

void AppDelegate::showPreferences()
{
    if (!m_preferences) {
        m_preferences = new PreferencesDialog;
        m_preferences->setAttribute(Qt::WA_DeleteOnClose);
        m_preferences->setVagrantHomeChangedHandler([] {
            VagrantHelper::sharedInstance().vagrantHomeChanged();
            InstalledBoxes::shared().setBoxesFolder(InstalledBoxes::defaultBoxesFolder());
            AtlasHelper::sharedInstance().vagrantHomeChanged();
        });
    }
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

void AppDelegate::populateApplicationMenu(QMenu* menu, bool withQuit)
{
    auto add = [menu, this](const QString& title, const QString& name,
                            void (AppDelegate::*slot)()) {
        QAction* action = menu->addAction(title);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("About Vesk"), QStringLiteral("actionAbout"), &AppDelegate::showAboutWindow);
    // What needs one of the vendor's services is offered only by a build that has its address.
    const bool site = hasService(Service::ProductSite);
    if (hasService(Service::UpdateFeed))
        add(QStringLiteral("Check for Updates..."), QStringLiteral("actionCheckForUpdates"),
            &AppDelegate::checkForUpdates);
    add(QStringLiteral("Preferences..."), QStringLiteral("actionPreferences"),
        &AppDelegate::showPreferences)
        ->setShortcut(QKeySequence::Preferences);
    menu->addSeparator();
    add(QStringLiteral("Machines..."), QStringLiteral("actionMachines"),
        &AppDelegate::showMachinesWindow);
    add(QStringLiteral("Boxes..."), QStringLiteral("actionBoxes"), &AppDelegate::showBoxesWindow);
    addRunningCommandsMenu(menu);
    add(QStringLiteral("Welcome to Vesk"), QStringLiteral("actionWelcome"),
        &AppDelegate::showWelcomeWindow);
    menu->addSeparator();
    add(SoftwareInstaller::installsSystemPackages() &&
                !SoftwareInstaller::systemLibvirtProviderPackages().isEmpty()
            ? QStringLiteral("Install libvirt Provider...")
            : QStringLiteral("Install VirtualBox..."),
        QStringLiteral("actionInstallVirtualBox"), &AppDelegate::installVirtualBox);
    add(QStringLiteral("Install Vagrant..."), QStringLiteral("actionInstallVagrant"),
        &AppDelegate::installVagrant);
    add(QStringLiteral("Uninstall Vesk..."), QStringLiteral("actionUninstall"),
        &AppDelegate::uninstall);
    menu->addSeparator();
    if (site) {
        add(QStringLiteral("Vesk Website"), QStringLiteral("actionWebsite"),
            &AppDelegate::visitWebsite);
        add(QStringLiteral("Release Notes"), QStringLiteral("actionChangelog"),
            &AppDelegate::changelog);
    }
    menu->addMenu(sampleMenu());
    if (site) {
        add(QStringLiteral("More Samples"), QStringLiteral("actionMoreSamples"),
            &AppDelegate::viewMoreSamples);
        add(QStringLiteral("Support"), QStringLiteral("actionSupport"), &AppDelegate::support);
    }
    const bool feedback = hasService(Service::Feedback);
    const bool newsletter = hasService(Service::Newsletter);
    if (feedback || newsletter)
        menu->addSeparator();
    if (feedback) {
        add(QStringLiteral("Ask a Question..."), QStringLiteral("actionFeedbackSupport"),
            &AppDelegate::presentFeedbackPanelForSupport);
        add(QStringLiteral("Request a Feature..."), QStringLiteral("actionFeedbackFeature"),
            &AppDelegate::presentFeedbackPanelForFeature);
        add(QStringLiteral("Report a Bug..."), QStringLiteral("actionFeedbackBug"),
            &AppDelegate::presentFeedbackPanelForBug);
    }
    if (newsletter)
        add(QStringLiteral("Join Newsletter..."), QStringLiteral("actionJoinNewsletter"),
            &AppDelegate::joinNewsletter);
    if (!withQuit)
        return;
    // Without a tray this is the quick way out; it asks about unsaved documents as the tray's
    // Quit does.
    menu->addSeparator();
    QAction* quitAction =
        add(QStringLiteral("Quit Vesk"), QStringLiteral("actionQuit"), &AppDelegate::quit);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
}

NewsletterWindowController* AppDelegate::newsletterWindowController() const
{
    return m_newsletterWindowController.data();
}

void AppDelegate::joinNewsletter()
{
    if (!m_newsletterWindowController) {
        auto* window = new NewsletterWindowController();
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Forgotten as soon as it closes, so the next request builds a fresh one.
        connect(window, &NewsletterWindowController::windowClosed, this, [this, window] {
            if (m_newsletterWindowController == window)
                m_newsletterWindowController = nullptr;
        });
        m_newsletterWindowController = window;
    }
    m_newsletterWindowController->show();
    m_newsletterWindowController->raise();
    m_newsletterWindowController->activateWindow();
}

OpenFeedback& AppDelegate::openFeedback()
{
    if (!m_openFeedback)
        m_openFeedback = std::make_unique<OpenFeedback>();
    return *m_openFeedback;
}

void AppDelegate::presentFeedbackPanelForSupport()
{
    openFeedback().presentFeedbackPanelForSupport();
}

void AppDelegate::presentFeedbackPanelForFeature()
{
    openFeedback().presentFeedbackPanelForFeature();
}

void AppDelegate::presentFeedbackPanelForBug()
{
    openFeedback().presentFeedbackPanelForBug();
}

} // namespace vesk
