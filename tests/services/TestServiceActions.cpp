/*
 * Checks how the application reaches its services: AppDelegate keeps at most one newsletter
 * window, its application menu opens the feedback window on the requested tab, and TheMenu offers
 * a Share row for a running Vagrant machine that first asks for the Atlas login. initTestCase
 * gives the service addresses once before every test. find searches one level of a menu model by
 * title.
 */
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTest>

#include "AppDelegate.h"
#include "AtlasHelper.h"
#include "AtlasLoginWindowController.h"
#include "DocumentController.h"
#include "NewsletterWindowController.h"
#include "OFController.h"
#include "OpenFeedback.h"
#include "TestMain.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"

using namespace vesk;

namespace {

// Returns the first item with that title, or nullptr; it does not descend into submenus, and the
// pointer refers into the list, so the list must outlive it.
const MenuItemModel* find(const QList<MenuItemModel>& items, const QString& title)
{
    for (const MenuItemModel& item : items) {
        if (item.title == title)
            return &item;
    }
    return nullptr;
}

} // namespace

/// How the application reaches the services: its menu actions and the tray's Share row.
class TestServiceActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::giveServiceAddresses(); }

    // joinNewsletter reuses an open window; once it is closed the delegate reports none at once,
    // and the next call builds a fresh one.
    void newsletterWindowIsSingle()
    {
        DocumentController documents;
        AppDelegate delegate(documents);
        delegate.joinNewsletter();
        QPointer<NewsletterWindowController> first = delegate.newsletterWindowController();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        delegate.joinNewsletter();
        QCOMPARE(delegate.newsletterWindowController(), first.data());

        first->close();
        // The delegate forgets the window as soon as it closes, before the object is deleted.
        QVERIFY(!delegate.newsletterWindowController());
        // Deletion is deferred, so QTRY_VERIFY waits for the QPointer to clear.
        QTRY_VERIFY(!first);
        delegate.joinNewsletter();
        QVERIFY(delegate.newsletterWindowController());
        delegate.newsletterWindowController()->close();
    }

    // Each row maps an action's object name to the OFController tab it should select, stored as
    // int.
    void feedbackActionsOpenTheirTabs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("tab");
        QTest::newRow("question") << "actionFeedbackSupport" << int(OFController::SupportTab);
        QTest::newRow("feature") << "actionFeedbackFeature" << int(OFController::FeatureTab);
        QTest::newRow("bug") << "actionFeedbackBug" << int(OFController::BugTab);
    }
    // Each feedback action opens the feedback window on its tab and not in crash-report mode; the
    // same menu must also hold the newsletter action.
    void feedbackActionsOpenTheirTabs()
    {
        QFETCH(QString, action);
        QFETCH(int, tab);
        DocumentController documents;
        AppDelegate delegate(documents);
        QMenu menu;
        delegate.populateApplicationMenu(&menu);
        auto* item = menu.findChild<QAction*>(action);
        QVERIFY(item);
        item->trigger();
        OFController* window = delegate.openFeedback().windowController();
        QVERIFY(window->isVisible());
        QCOMPARE(int(window->selectedTab()), tab);
        QVERIFY(!window->crashReportMode());
        window->close();

        auto* newsletter = menu.findChild<QAction*>(QStringLiteral("actionJoinNewsletter"));
        QVERIFY(newsletter);
        newsletter->trigger();
        QVERIFY(delegate.newsletterWindowController());
        delegate.newsletterWindowController()->close();
    }

    // Share is offered for a running machine when Vagrant has its plugin; it asks for the
    // login first.
    void shareRowAsksForTheLoginFirst()
    {
        // A running and a stopped machine in Vagrant's index of this test's home.
        QVERIFY(test::writeFile(QDir::homePath() +
                                    QStringLiteral("/.vagrant.d/data/machine-index/index"),
                                R"({"version":1,"machines":{
                "aaa111":{"name":"web","provider":"virtualbox","state":"running",
                          "local_data_path":"/p/web/.vagrant","vagrantfile_path":"/p/web"},
                "bbb222":{"name":"db","provider":"virtualbox","state":"poweroff",
                          "local_data_path":"/p/db/.vagrant","vagrantfile_path":"/p/db"}}})"));
        VagrantHelper::Options options;
        // /usr/bin/true exits successfully whatever it is given, and no VirtualBox candidates are
        // offered.
        options.vagrantCandidates = {QStringLiteral("/usr/bin/true")};
        options.vboxCandidates = {};
        // Index watching and folder lookup are off, so the menu comes only from the index written
        // above.
        options.watchIndex = false;
        options.lookForFolders = false; // made-up folders
        // Without the vagrant-share plugin vagrant knows no "share": the row is off.
        InstalledProviders::Sources plugins;
        // userPlugins is off so that only the listed plugin folders count.
        plugins.userPlugins = false;
        options.providerSources = plugins;
        {
            // Scoped so this helper and menu are destroyed before the second pair is built with
            // the plugin folder.
            VagrantHelper helper(options);
            TheMenu menu(helper, false);
            const MenuItemModel* web = find(menu.menuModel(), QStringLiteral("web"));
            QVERIFY(web);
            // Dereferenced without a null check: the Share and SSH rows must exist even while
            // Share is disabled.
            QVERIFY(!find(web->submenu, QStringLiteral("Share"))->enabled);
            QVERIFY(find(web->submenu, QStringLiteral("SSH"))->enabled);
        }
        // Adding the fixture plugin folder is what enables Share.
        plugins.pluginFolders = {QStringLiteral(VESK_FIXTURES_DIR "/vagrant-plugins")};
        options.providerSources = plugins;
        VagrantHelper helper(options);
        TheMenu menu(helper, false);

        const MenuItemModel* web = find(menu.menuModel(), QStringLiteral("web"));
        const MenuItemModel* db = find(menu.menuModel(), QStringLiteral("db"));
        QVERIFY(web && db);
        const MenuItemModel* share = find(web->submenu, QStringLiteral("Share"));
        QVERIFY(share);
        QVERIFY(share->enabled);
        QCOMPARE(share->image, QStringLiteral("Share"));
        // The row carries the running machine's environment, identified by its id from the index.
        QCOMPARE(share->environment->hexId(), std::optional<QString>(QStringLiteral("aaa111")));
        // Right after "RDP".
        QStringList titles;
        for (const MenuItemModel& item : web->submenu)
            titles.append(item.separator ? QStringLiteral("-") : item.title);
        // mid(indexOf("RDP"), 2) takes RDP and the item after it; separators become "-", so a
        // separator in between fails the comparison.
        QCOMPARE(titles.mid(titles.indexOf(QStringLiteral("RDP")), 2),
                 (QStringList{QStringLiteral("RDP"), QStringLiteral("Share")}));
        // The powered-off machine keeps its Share row disabled.
        QVERIFY(!find(db->submenu, QStringLiteral("Share"))->enabled);

        AtlasHelper& atlas = AtlasHelper::sharedInstance();
        // No token is stored, so Share opens the login window instead of sharing.
        QVERIFY(!atlas.userIsLoggedInToAtlas());
        share->trigger();
        QPointer<AtlasLoginWindowController> login = atlas.loginWindowController();
        QVERIFY(login);
        QVERIFY(login->isVisible());
        // A second trigger reuses the open login window rather than making another.
        share->trigger();
        QCOMPARE(atlas.loginWindowController(), login.data());
        login->close();
    }
};

VESK_TEST(TestServiceActions)
#include "TestServiceActions.moc"
