/*
 * Drives AppDelegate through what a user meets: the launch sequence and its launch counter, the
 * machines window that stands in for a missing tray, the application menu that
 * populateApplicationMenu fills for the tray and for every window, Preferences, update dialogs,
 * the choice between a welcome window and an untitled document, and the single About window. Each
 * test builds its own DocumentController and AppDelegate, but the singletons they reach (TheMenu,
 * VagrantHelper, SoftwareUpdater, InstalledBoxes, AtlasHelper) stay for the whole run. init clears
 * UserDefaults and installs a fresh RecordingWorkspace before every test. cleanup closes machines
 * windows and update dialogs so that none carries into the next test.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "AboutWindowController.h"
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "AtlasHelper.h"
#include "DocumentController.h"
#include "Fakes.h"
#include "InstalledBoxes.h"
#include "LocalHttpServer.h"
#include "MachinesWindowController.h"
#include "Settings.h"
#include "SoftwareUpdateDialog.h"
#include "SoftwareUpdater.h"
#include "Terminals.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "TestMain.h"
#include "UserDefaults.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "WelcomeWindowController.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

namespace {

// Collects the update dialogs a user could see right now by scanning every top-level widget.
// Hidden or closed dialogs from earlier rows are skipped, so softwareUpdatesShow can count exactly
// what its own check put on screen.
QList<SoftwareUpdateDialog*> visibleUpdateDialogs()
{
    QList<SoftwareUpdateDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // qobject_cast yields nullptr for any other widget type, so this one condition both
        // filters by type and binds the pointer.
        if (auto* dialog = qobject_cast<SoftwareUpdateDialog*>(widget);
            dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

} // namespace

// A QtTest class: each private slot is a test, a slot ending in _data supplies its rows, and
// initTestCase, init and cleanup are called by QtTest around them.
class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, because the command runner belongs to the VagrantHelper
    // singleton and stays installed for the whole process.
    void initTestCase()
    {
        // Commands the windows might issue are recorded, never run.
        VagrantHelper::sharedInstance().setCommandRunner(
            std::make_unique<RecordingCommandRunner>());
    }
    // Runs before every test and before every data row.
    void init()
    {
        // Starting from empty settings makes the launch count begin at 0 and lets launchChoice's
        // third row see the shipped default, with no stored showWelcomeWindow.
        UserDefaults::standard().clear();
        // A new RecordingWorkspace per test, so nothing recorded by one test is seen by the next;
        // cleanup sets it back to null.
        Workspace::setShared(std::make_unique<RecordingWorkspace>());
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // The no-tray row of machinesWindowAtLaunchWithoutATray leaves its machines window visible
        // and softwareUpdatesShow leaves its dialog open; closing them here keeps the later window
        // and dialog checks starting from none.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MachinesWindowController*>(widget) ||
                qobject_cast<SoftwareUpdateDialog*>(widget))
                widget->close();
        }
    }

    // Runs the real sequence (in a private home) and reads back the order of its services.
    void startupOrderAndLaunchCount()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        // Zero because init has just cleared the stored settings.
        QCOMPARE(UserDefaults::standard().integerForKey(settings::launchCount.key()), 0);
        // The tray is declared present through this callable so that the run does not depend on
        // whether the host has one.
        delegate.setSystemTrayAvailability([] { return true; });
        delegate.applicationDidFinishLaunching();
        // The trace names each startup service as it runs: ten entries in this fixed order, the
        // launch count last.
        QCOMPARE(delegate.startupTrace(),
                 (QStringList{"crashReporter", "dispatchGroup", "registerDefaults", "TheMenu",
                              "VagrantHelper", "AtlasHelper", "VeskUpdateFinder", "SoftwareUpdater",
                              "buildSampleMenu", "launchCount"}));
        QCOMPARE(UserDefaults::standard().integerForKey(settings::launchCount.key()), 1);
        // Launch leaves the shared VagrantHelper with announcesEnds on.
        QVERIFY(VagrantHelper::sharedInstance().announcesEnds());
        // Only once per process.
        delegate.applicationDidFinishLaunching();
        // The second call adds nothing: still ten entries, and the stored count stays at 1.
        QCOMPARE(delegate.startupTrace().size(), 10);
        QCOMPARE(UserDefaults::standard().integerForKey(settings::launchCount.key()), 1);

        // The next launch counts on.
        AppDelegate next(documents);
        // A new delegate reads the stored 1 and writes 2, so the count lives in UserDefaults, not
        // in the delegate.
        next.incrementLaunchCount();
        QCOMPARE(UserDefaults::standard().integerForKey(settings::launchCount.key()), 2);
    }

    // Without a tray the machines must still be in reach: their window opens at launch and says
    // why. With one, nothing changes.
    void machinesWindowAtLaunchWithoutATray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }
    void machinesWindowAtLaunchWithoutATray()
    {
        QFETCH(bool, tray);
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setSystemTrayAvailability([tray] { return tray; });
        delegate.applicationDidFinishLaunching();
        MachinesWindowController* window = delegate.machinesWindowController();
        // A window exists exactly when there is no tray: the "no tray" row expects one, the "tray"
        // row expects nullptr.
        QCOMPARE(window != nullptr, !tray);
        if (window) {
            QVERIFY(window->isVisible());
            QVERIFY(window->noTrayNoticeVisible());
            // The label's full text is compared, so any change to the wording must be made here as
            // well.
            QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblNoTray"))->text(),
                     QStringLiteral("No system tray was found, so Vesk lives in this window: it "
                                    "quits when its last window closes."));
        }
        // The icon is asked for either way, so a tray that appears later shows it.
        QVERIFY(TheMenu::sharedInstance().statusItem());
    }

    void machinesCommandInEveryApplicationMenu()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setSystemTrayAvailability([] { return true; });
        delegate.applicationDidFinishLaunching();
        // The tray's "Vesk" submenu and every window's application menu are filled alike.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMenu* trayApplication =
            TheMenu::sharedInstance().menu()->findChild<QMenu*>(QStringLiteral("applicationMenu"));
        QVERIFY(trayApplication);
        QAction* machines = trayApplication->findChild<QAction*>(QStringLiteral("actionMachines"));
        QVERIFY(machines);
        QCOMPARE(machines->text(), QStringLiteral("Machines..."));
        machines->trigger();
        MachinesWindowController* window = delegate.machinesWindowController();
        QVERIFY(window && window->isVisible());
        // Opened from a menu while a tray exists, so the no-tray notice stays hidden.
        QVERIFY(!window->noTrayNoticeVisible());
        QMenu* own = window->findChild<QMenu*>(QStringLiteral("menuApplication"));
        own->findChild<QAction*>(QStringLiteral("actionMachines"))->trigger();
        // The window's own Machines action brings back the same window instead of making a second
        // one.
        QCOMPARE(delegate.machinesWindowController(), window);
        window->close();
        // The controller pointer clears only once the close has been handled, so this is polled.
        QTRY_VERIFY(!delegate.machinesWindowController());
    }

    // "Quit Vesk" (Ctrl+Q) in every window's application menu asks about unsaved documents as
    // the tray's Quit does; the tray keeps its own beside its "Vesk" submenu.
    void quitInEveryWindowsApplicationMenu()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        // Installs the delegate as the filler of every document window's application menu, the
        // same function that fills the tray's submenu.
        documents.hooks().applicationMenu = [&delegate](QMenu* menu) {
            delegate.populateApplicationMenu(menu);
        };
        delegate.setSystemTrayAvailability([] { return true; });
        delegate.applicationDidFinishLaunching();
        VeskDocument* document = documents.newDocument();
        // A box name plus a Done change leaves the document with unsaved changes, so each Quit has
        // to ask about saving.
        document->dataModel()->setBoxName(QStringLiteral("unsaved/box"));
        document->updateChangeCount(VeskDocument::ChangeType::Done);
        delegate.showMachinesWindow();

        QStringList asked;
        // Replaces the real alert: records each message and answers with the index of "Cancel" (-1
        // if there is none), so every Quit is called off and the test keeps running.
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert.messageText);
            return AlertResponse{int(alert.buttons.indexOf(QStringLiteral("Cancel")))};
        });
        // The document window and the machines window, in that order, each giving one question
        // through its menu's Quit.
        for (QWidget* window : {static_cast<QWidget*>(document->window()),
                                static_cast<QWidget*>(delegate.machinesWindowController())}) {
            QMenu* application = window->findChild<QMenu*>(QStringLiteral("menuApplication"));
            QVERIFY(application);
            QAction* quit = application->findChild<QAction*>(QStringLiteral("actionQuit"));
            QVERIFY(quit);
            QCOMPARE(quit->text(), QStringLiteral("Quit Vesk"));
            QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
            quit->trigger();
        }
        // Windows without an application menu: Ctrl+Q from the keyboard all the same.
        delegate.showBoxesWindow();
        QWidget* boxes = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("BoxesWindow") && window->isVisible())
                boxes = window;
        }
        QVERIFY(boxes);
        boxes->activateWindow();
        QTRY_VERIFY(boxes->isActiveWindow());
        // The Boxes window has no application menu; this keystroke must still reach Quit and asks
        // for the third time.
        QTest::keyClick(boxes, Qt::Key_Q, Qt::ControlModifier);
        boxes->close();
        // The document window's own shortcut, pressed: asked once, not twice.
        document->window()->activateWindow();
        QTRY_VERIFY(document->window()->isActiveWindow());
        // The fourth question; if the document window handled Ctrl+Q twice the list would grow to
        // five.
        QTest::keyClick(document->window(), Qt::Key_Q, Qt::ControlModifier);
        // Cleared before the comparisons, so a failure below cannot leave later tests with a
        // responder that always cancels.
        AlertPresenter::setResponder({});
        // Four identical questions: two from menu triggers, one from the Boxes window's keystroke
        // and one from the document window's.
        QCOMPARE(asked, QStringList(4, QStringLiteral("Do you want to save the changes you made "
                                                      "to “Untitled”?")));
        // Every question was answered Cancel, so the document window is still open.
        QVERIFY(document->window()->isVisible());

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMenu* trayApplication =
            TheMenu::sharedInstance().menu()->findChild<QMenu*>(QStringLiteral("applicationMenu"));
        QVERIFY(trayApplication);
        // The tray's Vesk submenu carries no actionQuit; its Quit is quitAction, directly in the
        // tray menu.
        QVERIFY(!trayApplication->findChild<QAction*>(QStringLiteral("actionQuit")));
        QVERIFY(
            TheMenu::sharedInstance().menu()->findChild<QAction*>(QStringLiteral("quitAction")));
        document->close();
    }

    // Preferences... in the application menu chooses the terminal that SSH sessions use.
    void preferencesChooseTheTerminal()
    {
        // Returns the last visible top-level widget named PreferencesDialog, or nullptr when none
        // is shown.
        auto shownDialog = [] {
            QWidget* found = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QStringLiteral("PreferencesDialog") &&
                    window->isVisible())
                    found = window;
            }
            return found;
        };
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        QAction* preferences = menu.findChild<QAction*>(QStringLiteral("actionPreferences"));
        QVERIFY(preferences);
        QCOMPARE(preferences->text(), QStringLiteral("Preferences..."));
        preferences->trigger();
        QWidget* dialog = shownDialog();
        QVERIFY(dialog);
        auto* terminal = dialog->findChild<QComboBox*>(QStringLiteral("cmbTerminal"));
        auto* command = dialog->findChild<QLineEdit*>(QStringLiteral("txtTerminalCommand"));
        QCOMPARE(terminal->currentIndex(), 0); // nothing chosen: found automatically
        // The last entry is the one that makes the command field editable, which the next check
        // proves.
        terminal->setCurrentIndex(terminal->count() - 1);
        QVERIFY(!command->isReadOnly());
        command->setText(QStringLiteral("myterm --hold -e"));
        dialog->resize(460, dialog->sizeHint().height());
        test::saveScreenshot(dialog, QStringLiteral("preferences"));
        // Calls the dialog's accept slot by name, the way the OK button would, and the chosen
        // command is stored at once.
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(settings::terminalCommand.value(), QStringLiteral("myterm --hold -e"));

        // Runs pending deleteLater calls before Preferences is opened again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Shown again as stored; "Find one automatically" forgets the choice.
        preferences->trigger();
        QVERIFY((dialog = shownDialog()));
        terminal = dialog->findChild<QComboBox*>(QStringLiteral("cmbTerminal"));
        // Reopened, the dialog shows the stored command as the last entry again.
        QCOMPARE(terminal->currentIndex(), terminal->count() - 1);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("txtTerminalCommand"))->text(),
                 QStringLiteral("myterm --hold -e"));
        terminal->setCurrentIndex(0);
        QMetaObject::invokeMethod(dialog, "accept");
        // Choosing index 0 removes the key: the stored value is null, not an empty string.
        QVERIFY(UserDefaults::standard().value(settings::terminalCommand.key()).isNull());
    }

    // Vagrant's home chosen in Preferences is where the machines, the boxes and the login are
    // read from at once, and what vagrant gets; taken back, the default again.
    void preferencesChooseVagrantsHome()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        // Opens Preferences from a fresh menu, types the text into the Vagrant home field, accepts
        // and flushes deferred deletes. A QVERIFY failure inside the lambda returns only from the
        // lambda, but the test is still marked failed.
        const auto accepted = [&delegate](const QString& typed) {
            QMenu menu;
            delegate.populateApplicationMenu(&menu);
            menu.findChild<QAction*>(QStringLiteral("actionPreferences"))->trigger();
            QWidget* dialog = nullptr;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QStringLiteral("PreferencesDialog") &&
                    window->isVisible())
                    dialog = window;
            }
            QVERIFY(dialog);
            dialog->findChild<QLineEdit*>(QStringLiteral("txtVagrantHome"))->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // "~/big disk/vagrant" must become the home path plus "/big disk/vagrant", with its space
        // kept.
        const QString chosen = QDir::homePath() + QStringLiteral("/big disk/vagrant");
        accepted(QStringLiteral("~/big disk/vagrant"));
        // All three readers follow the chosen folder: machine index at
        // <home>/data/machine-index/index, boxes at <home>/boxes and the token directory at
        // <home>/data.
        QCOMPARE(VagrantHelper::sharedInstance().pathToMachineIndex(),
                 chosen + QStringLiteral("/data/machine-index/index"));
        QCOMPARE(InstalledBoxes::shared().boxesFolder(), chosen + QStringLiteral("/boxes"));
        QCOMPARE(AtlasHelper::sharedInstance().pathToAtlasTokenDirectory(),
                 chosen + QStringLiteral("/data"));
        // The environment variable carries the same expanded path to any vagrant started from
        // here.
        QCOMPARE(qEnvironmentVariable("VAGRANT_HOME"), chosen);

        // An empty field takes the choice back.
        accepted(QString());
        const QString standard = QDir::homePath() + QStringLiteral("/.vagrant.d");
        QCOMPARE(VagrantHelper::sharedInstance().pathToMachineIndex(),
                 standard + QStringLiteral("/data/machine-index/index"));
        QCOMPARE(InstalledBoxes::shared().boxesFolder(), standard + QStringLiteral("/boxes"));
        // Taken back, the variable is unset, not set to an empty string.
        QVERIFY(!qEnvironmentVariableIsSet("VAGRANT_HOME"));
    }

    // The updater's findings reach the user through what the application itself builds.
    void softwareUpdatesShow_data()
    {
        // Each check is either user-initiated or scheduled, and finds either a newer version
        // (9.0.0) or the same one as the current 1.0.0. An empty title means no dialog may appear:
        // a scheduled check that finds nothing stays silent.
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("title");
        QTest::newRow("asked, newer")
            << true << QByteArray("9.0.0") << "A new version of Vesk is available!";
        QTest::newRow("asked, up to date") << true << QByteArray("1.0.0") << "You’re up to date!";
        QTest::newRow("scheduled, newer")
            << false << QByteArray("9.0.0") << "A new version of Vesk is available!";
        QTest::newRow("scheduled, up to date") << false << QByteArray("1.0.0") << "";
    }
    void softwareUpdatesShow()
    {
        QFETCH(bool, userInitiated);
        QFETCH(QByteArray, version);
        QFETCH(QString, title);
        // The feed is served from a loopback server; the row's version is pasted into the JSON
        // text.
        test::LocalHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("/feed.json"),
                           test::LocalHttpServer::Response::json(
                               "{\"version\": \"" + version + "\", \"url\": \"https://e.org/\"}"));
        // The updater is a singleton, so its feed URL and current version are set again for every
        // row.
        SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
        updater.setFeedUrl(server.url(QStringLiteral("/feed.json")));
        updater.setCurrentVersion(QStringLiteral("1.0.0"));

        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.setSystemTrayAvailability([] { return true; });
        delegate.applicationDidFinishLaunching();
        // A user-initiated check goes through the delegate; a scheduled one calls the updater
        // directly.
        if (userInitiated)
            delegate.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        // Exactly one request for the feed.
        QTRY_COMPARE(server.requestsFor(QStringLiteral("/feed.json")).size(), 1);
        QTRY_VERIFY(!updater.isChecking());
        // A short wait after checking ends, so that a dialog shown late would still be seen by the
        // silent row's check.
        QTest::qWait(50);
        const QList<SoftwareUpdateDialog*> dialogs = visibleUpdateDialogs();
        if (title.isEmpty()) {
            QVERIFY(dialogs.isEmpty());
            return;
        }
        QCOMPARE(dialogs.size(), 1);
        // Polled, since the title label may be filled after the dialog appears.
        QTRY_COMPARE(dialogs.first()->findChild<QLabel*>(QStringLiteral("lblTitle"))->text(),
                     title);
    }

    void launchChoice_data()
    {
        // A QVariant column, so the third row can carry an invalid value meaning "nothing stored".
        QTest::addColumn<QVariant>("showWelcomeWindow");
        QTest::addColumn<bool>("untitled");
        QTest::newRow("welcome window") << QVariant(true) << false;
        QTest::newRow("untitled document") << QVariant(false) << true;
        QTest::newRow("shipped default shows the welcome window") << QVariant() << false;
    }
    void launchChoice()
    {
        QFETCH(QVariant, showWelcomeWindow);
        QFETCH(bool, untitled);
        // Stored only for valid values; otherwise the setting keeps its shipped default.
        if (showWelcomeWindow.isValid())
            settings::showWelcomeWindow.setValue(showWelcomeWindow.toBool());
        DocumentController documents;
        AppDelegate delegate(documents);
        QCOMPARE(delegate.applicationShouldOpenUntitledFile(), untitled);
        // A welcome window controller exists exactly when no untitled file is to be opened.
        QCOMPARE(delegate.welcomeWindowController() != nullptr, !untitled);
        // Asking opens nothing by itself: the document list is still empty.
        QCOMPARE(documents.documents().size(), 0);
        // cleanup does not close welcome windows, so it is deleted here.
        if (delegate.welcomeWindowController())
            delegate.welcomeWindowController()->deleteLater();
    }

    void oneAboutWindow()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showAboutWindow();
        AboutWindowController* first = delegate.aboutWindowController();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        delegate.showAboutWindow();
        // A second showAboutWindow brings back the window already open.
        QCOMPARE(delegate.aboutWindowController(), first);
        first->close();
        // The pointer clears once the window's close has been handled, hence the polling; the next
        // call then makes a new window.
        QTRY_VERIFY(!delegate.aboutWindowController());
        delegate.showAboutWindow();
        QVERIFY(delegate.aboutWindowController());
        delegate.aboutWindowController()->close();
    }
};

VESK_TEST(TestAppDelegate)
#include "TestAppDelegate.moc"
