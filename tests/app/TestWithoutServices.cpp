/*
 * Checks that a build without any of the vendor's service addresses leaves out every feature that
 * would contact them. A skip check runs once before the tests, and each test gets a fresh
 * RecordingWorkspace installed as the shared workspace. That way, any attempt to open a page is
 * recorded rather than carried out, and the tests read those records afterwards. The tests cover
 * three areas: the application and sample menus, the welcome and About windows, and the update and
 * Vagrant-install paths. No recorded URL may point at a vendor address; the only page opened at
 * all is the public Vagrant install page.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AboutWindowController.h"
#include "AppDelegate.h"
#include "ApplicationInfo.h"
#include "DocumentController.h"
#include "Fakes.h"
#include "ServiceAddresses.h"
#include "SoftwareUpdater.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WelcomeWindowController.h"
#include "Workspace.h"

using namespace vesk;

// A build given none of the vendor's addresses (the default) offers nothing that would reach
// for them: no placeholder host is ever contacted or opened.
class TestWithoutServices : public QObject
{
    Q_OBJECT

    RecordingWorkspace* m_workspace = nullptr;

    // Collects the target of every recorded "openUrl" call, in the order the calls were made.
    // Calls of any other kind are left out.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const RecordingWorkspace::Call& call : m_workspace->calls) {
            if (call.kind == QLatin1String("openUrl"))
                urls.append(call.target);
        }
        return urls;
    }

private Q_SLOTS:
    // Skips the whole class, not just one test, as soon as any one of the five services has an
    // address. The assertions below only hold for a build with none of them.
    void initTestCase()
    {
        for (Service service : {Service::ProductSite, Service::UpdateFeed, Service::Downloads,
                                Service::Newsletter, Service::Feedback}) {
            if (hasService(service))
                QSKIP("this build was given the vendor's addresses");
        }
    }
    // The raw pointer is taken before the unique_ptr is moved away. Ownership passes to Workspace,
    // so m_workspace stays valid only until cleanup replaces the shared instance.
    void init()
    {
        auto workspace = std::make_unique<RecordingWorkspace>();
        m_workspace = workspace.get();
        Workspace::setShared(std::move(workspace));
    }
    // Dropping the shared workspace destroys the recorder, so m_workspace dangles until the next
    // init.
    void cleanup() { Workspace::setShared(nullptr); }

    // Every action that would lead to a vendor page must be absent from the application menu. Each
    // failure message names the missing object.
    void menusOfferOnlyWhatIsThere()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        for (const char* name :
             {"actionCheckForUpdates", "actionWebsite", "actionChangelog", "actionMoreSamples",
              "actionSupport", "actionFeedbackSupport", "actionFeedbackFeature",
              "actionFeedbackBug", "actionJoinNewsletter"})
            QVERIFY2(!menu.findChild<QAction*>(QString::fromLatin1(name)), name);
        // The samples Vesk carries stay, without the online gallery's "View More...".
        QMenu* samples = delegate.sampleMenu();
        // Without this guard, an empty sample menu would pass the loop below with nothing checked.
        QVERIFY(!samples->actions().isEmpty());
        for (const QAction* action : samples->actions())
            QVERIFY2(!action->text().startsWith(QStringLiteral("View More")),
                     qPrintable(action->text()));
        // The About entry stays, which shows the menu was populated at all.
        QVERIFY(menu.findChild<QAction*>(QStringLiteral("actionAbout")));
    }

    // The welcome window's gallery is the menu of samples Vesk carries; the About window has no
    // links into the site.
    void windowsKeepToWhatIsThere()
    {
        // The gallery button must drop down the local sample menu instead of opening a page.
        // QTRY_VERIFY waits because the popup appears asynchronously.
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.showWelcomeWindow();
        WelcomeWindowController* welcome = delegate.welcomeWindowController();
        QVERIFY(welcome);
        test::child<QToolButton>(welcome, QStringLiteral("btnGallery"))->click();
        QTRY_VERIFY(delegate.sampleMenu()->isVisible());
        delegate.sampleMenu()->close();
        welcome->close();

        // Both link buttons must be hidden while the window is shown, and nothing may have been
        // opened by this point.
        AboutWindowController about;
        about.show();
        QVERIFY(
            !test::child<QPushButton>(&about, QStringLiteral("btnAcknowledgments"))->isVisible());
        QVERIFY(!test::child<QPushButton>(&about, QStringLiteral("btnSupport"))->isVisible());
        QVERIFY(openedUrls().isEmpty());
    }

    // No update check is scheduled or made; installing Vagrant without the desktop's installer
    // opens the vendor's page instead of a download from nowhere.
    void nothingReachesOut()
    {
        // Update settings live in their own file under the test home, so this test starts from
        // whatever that file holds.
        UserDefaults defaults(test::homePath() + QStringLiteral("/updates.ini"));
        SoftwareUpdater updater(defaults);
        int checks = 0;
        connect(&updater, &SoftwareUpdater::checkStarted, this, [&checks] { ++checks; });
        updater.setAutomaticallyChecksForUpdates(true);
        // Turning automatic checks on must still schedule nothing. A manual check must not even
        // emit checkStarted, which the counter would record.
        QVERIFY(!updater.nextScheduledCheck());
        updater.checkForUpdates();
        QCOMPARE(checks, 0);

        DocumentController documents;
        AppDelegate delegate(documents);
        // Installing Vagrant must open exactly the public install page, waiting up to 30 seconds.
        // It must leave no visible window whose title starts with "Downloading".
        delegate.installVagrant();
        QTRY_COMPARE_WITH_TIMEOUT(
            openedUrls(),
            QStringList{QStringLiteral("https://developer.hashicorp.com/vagrant/install")}, 30000);
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible() || !window->windowTitle().startsWith("Downloading"),
                     qPrintable(window->windowTitle()));
    }
};

VESK_TEST(TestWithoutServices)
#include "TestWithoutServices.moc"
