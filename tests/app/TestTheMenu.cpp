/*
 * Tests TheMenu, the tray menu built from the Vagrant machine index. Each test writes an index
 * file, builds a VagrantHelper and a TheMenu on it, and compares the menu model's rows, rendered
 * by rows() with separators and disabled marks, against expected lists. A RecordingCommandRunner
 * stands in for running commands, so triggered rows are checked by the command lines they would
 * run. A RecordingWorkspace records folder and terminal requests. AlertPresenter's responder
 * answers confirmation boxes without showing them and is cleared in cleanup. Several tests also
 * check the QMenu built from the model, its submenus, and a composed screenshot.
 */
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "AlertPresenter.h"
#include "Fakes.h"
#include "MachineIndexFixture.h"
#include "NotificationCenter.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "TrayHost.h"
#include "VagrantHelper.h"
#include "Workspace.h"

using namespace vesk;

// Lets QList<test::Machine> serve as a data-driven column in machinesAreToldApart_data.
Q_DECLARE_METATYPE(QList<vesk::test::Machine>)

namespace {

using test::indexPath;
using test::Machine;
using test::quietOptions;

// Wraps the write in QVERIFY. A failure marks the test as failed but returns only from this
// helper, so the calling test keeps running.
void writeIndex(const QList<Machine>& machines)
{
    QVERIFY(test::writeIndex(machines));
}

// The rows as "title" with "-" for separators and "(off)" for disabled rows.
QStringList rows(const QList<MenuItemModel>& items)
{
    // A separator, an enabled "Power On" and a disabled "Reboot" give "-", "Power On", "Reboot
    // (off)".
    QStringList result;
    for (const MenuItemModel& item : items) {
        if (item.separator)
            result.append(QStringLiteral("-"));
        else
            result.append(item.title + (item.enabled ? QString() : QStringLiteral(" (off)")));
    }
    return result;
}

// Returns a pointer into items to the first non-separator row with exactly this title, or nullptr
// when there is none.
const MenuItemModel* find(const QList<MenuItemModel>& items, const QString& title)
{
    for (const MenuItemModel& item : items) {
        if (!item.separator && item.title == title)
            return &item;
    }
    return nullptr;
}

} // namespace

class TestTheMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test starts without an index file and with a new RecordingWorkspace as the shared
        // workspace. The raw pointer is kept only to read its calls.
        QFile::remove(indexPath());
        m_workspace = new RecordingWorkspace;
        Workspace::setShared(std::unique_ptr<Workspace>(m_workspace));
    }
    void cleanup()
    {
        Workspace::setShared(nullptr);
        // Clearing the responder keeps a lambda that captures a finished test's locals from
        // answering later alerts.
        AlertPresenter::setResponder({});
    }

    void noMachines()
    {
        VagrantHelper helper(quietOptions());
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        TheMenu menu(helper, false);
        // With no machine running the title is empty. Compare commandsActOnTheirMachine, where two
        // running machines give "2   ".
        QCOMPARE(menu.title(), QString());
        // With an empty index only the fixed part remains: All Machines, Updates and Prune, each
        // preceded by a separator.
        QCOMPARE(rows(menu.menuModel()),
                 (QStringList{"-", "All Machines", "-", "Updates", "-", "Prune Vagrant Cache..."}));
        const MenuItemModel* all = find(menu.menuModel(), QStringLiteral("All Machines"));
        // Offered, but off: there is nothing for them to do.
        QCOMPARE(rows(all->submenu),
                 (QStringList{"Power On (off)", "Power Off (off)", "Reboot (off)", "Pause (off)",
                              "Resume (off)", "Provision (off)", "Destroy (off)", "-",
                              "Refresh States (off)"}));
        // Triggering every row, disabled ones included, must reach the runner zero times.
        for (const MenuItemModel& item : all->submenu)
            item.trigger();
        QCOMPARE(runner->calls.size(), 0);
        QCOMPARE(rows(find(menu.menuModel(), QStringLiteral("Updates"))->submenu),
                 (QStringList{"No Updates Available (off)"}));
        // The real menu holds the same rows.
        QCOMPARE(menu.menu()->actions().size(), 6);

        // Prune asks first; Cancel, the default, runs nothing.
        QStringList asked;
        // Records each question's text and answers with the box's own default button.
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert.messageText);
            return AlertResponse{alert.defaultButton};
        });
        find(menu.menuModel(), QStringLiteral("Prune Vagrant Cache..."))->trigger();
        // QTRY lets the question arrive from the event loop after trigger has returned.
        QTRY_COMPARE(asked, QStringList{QStringLiteral("Prune Vagrant's list of machines?")});
        QCOMPARE(runner->commandLines(), QStringList());
    }

    void machineStates_data()
    {
        // image is the state's icon name, empty for states without one. caption is the state shown
        // as the first, disabled row: each space-separated word starts upper case and the rest is
        // lower case, so "gone AWAY now" gives "Gone Away Now" while "not_created" gives
        // "Not_created". disabled lists the commands that are off in that state.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("running") << "running"
                                 << "MenuRunning"
                                 << "Running" << QStringList{"Power On", "Resume"};
        QTest::newRow("poweroff") << "poweroff"
                                  << "MenuStopped"
                                  << "Poweroff" << QStringList{"Power Off", "Pause", "Resume",
                                                               "SSH",       "RDP",   "Share"};
        QTest::newRow("saved") << "saved"
                               << "MenuPaused"
                               << "Saved" << QStringList{"SSH", "RDP", "Share"};
        QTest::newRow("not created")
            << "not_created"
            << ""
            << "Not_created" << QStringList{"Resume", "SSH", "RDP", "Share"};
        QTest::newRow("aborted") << "aborted"
                                 << ""
                                 << "Aborted" << QStringList{"Resume", "SSH", "RDP", "Share"};
        QTest::newRow("two words")
            << "gone AWAY now"
            << ""
            << "Gone Away Now" << QStringList{"Resume", "SSH", "RDP", "Share"};
    }
    void machineStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, image);
        QFETCH(QString, caption);
        QFETCH(QStringList, disabled);
        writeIndex({{QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("web"), state,
                     QStringLiteral("/p/web")}});
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        // One machine row plus the six fixed rows from noMachines makes seven.
        QCOMPARE(menu.menuModel().size(), 7);
        const MenuItemModel& machine = menu.menuModel().first();
        QCOMPARE(machine.title, QStringLiteral("web"));
        QCOMPARE(machine.image, image);

        // Builds the expected submenu: the caption marked (off), a separator, the eleven commands
        // with a separator before SSH and another before Show in Files, then a trailing separator.
        // For poweroff, Power Off, Pause, Resume, SSH, RDP and Share end in " (off)".
        const QStringList all{"Power On", "Power Off", "Reboot",       "Pause",
                              "Resume",   "Provision", "Destroy",      "SSH",
                              "RDP",      "Share",     "Show in Files"};
        QStringList expected{caption + QStringLiteral(" (off)"), QStringLiteral("-")};
        for (const QString& title : all) {
            if (title == QStringLiteral("SSH") || title == QStringLiteral("Show in Files"))
                expected.append(QStringLiteral("-"));
            expected.append(title +
                            (disabled.contains(title) ? QStringLiteral(" (off)") : QString()));
        }
        expected.append(QStringLiteral("-"));
        QCOMPARE(rows(machine.submenu), expected);
        // Every enabled command row must carry a vkItem, point at this machine's environment by
        // its id, and use a template image. Separators, disabled rows and the caption are skipped.
        for (const MenuItemModel& item : machine.submenu) {
            if (item.separator || !item.enabled || item.title == caption)
                continue;
            QVERIFY(item.vkItem);
            QCOMPARE(item.environment->hexId(),
                     std::optional<QString>(QStringLiteral("a1b2c3d4e5f6")));
            QVERIFY(item.templateImage);
        }
    }

    void rowsAreNeverBlank_data()
    {
        // A machine named default takes its folder's last part as its title. A default without a
        // folder, or an empty name even with a folder, falls back to the id's first seven
        // characters, so 0a1b2c3d4e5f gives 0a1b2c3.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("title");
        QTest::newRow("default without a project folder") << "default"
                                                          << ""
                                                          << "0a1b2c3";
        QTest::newRow("empty name") << ""
                                    << "/p/web"
                                    << "0a1b2c3";
        QTest::newRow("default names its folder") << "default"
                                                  << "/p/shop"
                                                  << "shop";
        QTest::newRow("own name") << "db"
                                  << "/p/shop"
                                  << "db";
    }
    void rowsAreNeverBlank()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, title);
        writeIndex({{QStringLiteral("0a1b2c3d4e5f"), name, QStringLiteral("running"), folder}});
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        QCOMPARE(menu.menuModel().first().title, title);
        // The QMenu's action must show the same title as the model.
        QCOMPARE(menu.menu()->actions().first()->text(), title);
    }

    // Machines are told apart: "folder/machine" for the machines of one multi-machine project,
    // the folder too where a name repeats across projects ("~" for home).
    void machinesAreToldApart_data()
    {
        // Paths under the home folder are shown starting with ~. A name repeated across projects
        // gets its folder in parentheses, and a project with several machines prefixes "project/".
        // In "both", shop/web still repeats, so both rules apply at once.
        QTest::addColumn<QList<Machine>>("machines");
        QTest::addColumn<QStringList>("titles");
        const QString home = QDir::homePath();
        QTest::newRow("the same name in two projects")
            << QList<Machine>{{"aaa", "web", "running", home + QStringLiteral("/shop")},
                              {"bbb", "web", "poweroff", QStringLiteral("/srv/blog")},
                              {"ccc", "db", "poweroff", home + QStringLiteral("/db")}}
            << QStringList{"web (~/shop)", "web (/srv/blog)", "db"};
        QTest::newRow("a multi-machine project")
            << QList<Machine>{{"aaa", "web", "running", home + QStringLiteral("/shop")},
                              {"bbb", "db", "poweroff", home + QStringLiteral("/shop")},
                              {"ccc", "default", "poweroff", home + QStringLiteral("/blog")}}
            << QStringList{"shop/web", "shop/db", "blog"};
        QTest::newRow("both")
            << QList<Machine>{{"aaa", "web", "running", home + QStringLiteral("/a/shop")},
                              {"bbb", "db", "poweroff", home + QStringLiteral("/a/shop")},
                              {"ccc", "web", "running", home + QStringLiteral("/b/shop")},
                              {"ddd", "db", "running", home + QStringLiteral("/b/shop")}}
            << QStringList{"shop/web (~/a/shop)", "shop/db (~/a/shop)", "shop/web (~/b/shop)",
                           "shop/db (~/b/shop)"};
    }
    void machinesAreToldApart()
    {
        QFETCH(QList<Machine>, machines);
        QFETCH(QStringList, titles);
        QVERIFY(test::writeIndex(machines));
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        // Only the leading machine rows are compared. The fixed rows follow them.
        QCOMPARE(rows(menu.menuModel()).mid(0, titles.size()), titles);
        // Checks the second action to confirm the QMenu uses the same disambiguated title as the
        // model.
        QCOMPARE(menu.menu()->actions().at(1)->text(), titles.at(1));
    }

    void commandsActOnTheirMachine()
    {
        writeIndex({{QStringLiteral("aaa"), QStringLiteral("web"), QStringLiteral("running"),
                     QStringLiteral("/p/web")},
                    {QStringLiteral("bbb"), QStringLiteral("default"), QStringLiteral("running"),
                     QStringLiteral("/p/shop")},
                    {QStringLiteral("ccc"), QStringLiteral("db"), QStringLiteral("poweroff"),
                     QStringLiteral("/p/shop")}});
        VagrantHelper helper(quietOptions());
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        TheMenu menu(helper, false);
        // Two of the three machines are running.
        QCOMPARE(menu.title(), QStringLiteral("2   "));
        // "db" shares its project with the "default" machine: named with the project's.
        QCOMPARE(rows(menu.menuModel()).mid(0, 3), (QStringList{"web", "shop", "shop/db"}));

        const MenuItemModel& shop = menu.menuModel().at(1);
        // Powers off the shop machine. Its command line uses the machine's id, bbb, not its name.
        find(shop.submenu, QStringLiteral("Power Off"))->trigger();
        // Destroy asks first (the real question is tested with the real vagrant); agree.
        QStringList asked;
        AlertPresenter::setResponder([&asked](QWidget*, const Alert& alert) {
            asked.append(alert.messageText);
            return AlertResponse{0};
        });
        find(shop.submenu, QStringLiteral("Destroy"))->trigger();
        // Waits until no answer is pending, so the confirmed destroy command is already with the
        // runner before the lines are compared.
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0); // answered as a shown box is
        QCOMPARE(asked, QStringList{"Destroy the Vagrant machine “shop”?"});
        // shop/db is powered off, so Power On is enabled and Power Off is not. Only "up ccc" is
        // recorded for it.
        find(menu.menuModel().at(2).submenu, QStringLiteral("Power On"))->trigger();
        // A disabled row does nothing.
        find(menu.menuModel().at(2).submenu, QStringLiteral("Power Off"))->trigger();
        // Each line starts with /usr/bin/true as the vagrant program, followed by the subcommand
        // and the machine's id. Destroy runs with -f once the question has been answered.
        QCOMPARE(runner->commandLines(),
                 (QStringList{"/usr/bin/true halt bbb", "/usr/bin/true destroy -f bbb",
                              "/usr/bin/true up ccc"}));
        // A command's title uses the row's display name, here "shop", followed by the action in
        // progress.
        QCOMPARE(runner->calls.at(0).command.title, QStringLiteral("shop - Powering Off..."));

        find(shop.submenu, QStringLiteral("Show in Files"))->trigger();
        find(shop.submenu, QStringLiteral("SSH"))->trigger();
        // Show in Files and SSH go to the workspace, not the runner: first a folder request with
        // the project path, then a terminal request.
        QCOMPARE(m_workspace->calls.size(), 2);
        QCOMPARE(m_workspace->calls.at(0).kind, QStringLiteral("showFolder"));
        QCOMPARE(m_workspace->calls.at(0).target, QStringLiteral("/p/shop"));
        QCOMPARE(m_workspace->calls.at(1).kind, QStringLiteral("runInTerminal"));
    }

    void allMachinesInIndexOrder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subcommand");
        QTest::newRow("Power On") << "Power On"
                                  << "up";
        QTest::newRow("Power Off") << "Power Off"
                                   << "halt";
        QTest::newRow("Reboot") << "Reboot"
                                << "reload";
        QTest::newRow("Pause") << "Pause"
                               << "suspend";
        QTest::newRow("Resume") << "Resume"
                                << "resume";
        QTest::newRow("Provision") << "Provision"
                                   << "provision";
        QTest::newRow("Destroy") << "Destroy"
                                 << "destroy -f";
    }
    void allMachinesInIndexOrder()
    {
        QFETCH(QString, title);
        QFETCH(QString, subcommand);
        // The ids zzz, aaa and mmm are not in sorted order, so the expected lines prove the index
        // order is kept. Each machine also has a different state, yet each receives the command.
        writeIndex({{QStringLiteral("zzz"), QStringLiteral("web"), QStringLiteral("running"),
                     QStringLiteral("/p/web")},
                    {QStringLiteral("aaa"), QStringLiteral("db"), QStringLiteral("poweroff"),
                     QStringLiteral("/p/db")},
                    {QStringLiteral("mmm"), QStringLiteral("ci"), QStringLiteral("saved"),
                     QStringLiteral("/p/ci")}});
        VagrantHelper helper(quietOptions());
        auto* runner = new RecordingCommandRunner;
        helper.setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        TheMenu menu(helper, false);
        // Destroying them all asks first; agree.
        AlertPresenter::setResponder([](QWidget*, const Alert&) { return AlertResponse{}; });
        find(find(menu.menuModel(), QStringLiteral("All Machines"))->submenu, title)->trigger();
        // Waits for any pending confirmation to be answered. It passes at once for commands that
        // ask nothing.
        QTRY_COMPARE(AlertPresenter::answersOnTheirWay(), 0);
        // No permission rule: every machine, in the index's own order.
        QCOMPARE(runner->commandLines(), (QStringList{"/usr/bin/true " + subcommand + " zzz",
                                                      "/usr/bin/true " + subcommand + " aaa",
                                                      "/usr/bin/true " + subcommand + " mmm"}));
    }

    void rebuildsWhenTheIndexChanges()
    {
        writeIndex({{QStringLiteral("aaa"), QStringLiteral("web"), QStringLiteral("poweroff"),
                     QStringLiteral("/p/web")}});
        // quietOptions(true) is the only call here with an argument. With it the menu follows
        // changes to the index file on its own, without the loadEnvironments and rebuild calls
        // used in openSubmenuFollowsARebuild.
        VagrantHelper helper(quietOptions(true));
        TheMenu menu(helper, false);
        QCOMPARE(menu.title(), QString());
        QCOMPARE(menu.menuModel().first().image, QStringLiteral("MenuStopped"));

        writeIndex({{QStringLiteral("aaa"), QStringLiteral("web"), QStringLiteral("running"),
                     QStringLiteral("/p/web")},
                    {QStringLiteral("bbb"), QStringLiteral("db"), QStringLiteral("running"),
                     QStringLiteral("/p/db")}});
        // Polled for up to 15 seconds, because the change only shows once the rewritten file has
        // been noticed.
        QTRY_COMPARE_WITH_TIMEOUT(menu.title(), QStringLiteral("2   "), 15000);
        QCOMPARE(rows(menu.menuModel()).mid(0, 2), (QStringList{"web", "db"}));
        QCOMPARE(menu.menuModel().first().image, QStringLiteral("MenuRunning"));
        QCOMPARE(menu.menu()->actions().first()->text(), QStringLiteral("web"));
    }

    // A machine's submenu that is open while the index changes shows the new state at once.
    void openSubmenuFollowsARebuild()
    {
        writeIndex({{QStringLiteral("aaa"), QStringLiteral("web"), QStringLiteral("poweroff"),
                     QStringLiteral("/p/web")}});
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        // The first action's submenu belongs to web. It is opened so the test can see a rebuild
        // update it in place.
        QMenu* submenu = menu.menu()->actions().first()->menu();
        submenu->popup(QPoint(0, 0));
        QVERIFY(submenu->isVisible());
        QCOMPARE(submenu->actions().first()->text(), QStringLiteral("Poweroff"));
        writeIndex({{QStringLiteral("aaa"), QStringLiteral("web"), QStringLiteral("running"),
                     QStringLiteral("/p/web")}});
        // Reloads the index and then rebuilds. The same QMenu object must survive, stay visible,
        // and change its first row from Poweroff to Running.
        helper.loadEnvironments();
        menu.rebuild();
        QCOMPARE(menu.menu()->actions().first()->menu(), submenu);
        QVERIFY(submenu->isVisible());
        QCOMPARE(submenu->actions().first()->text(), QStringLiteral("Running"));
        submenu->hide();
    }

    // A left click shows the menu at the pointer; where a menu cannot open there (Wayland) it
    // opens the Machines window instead. A right click on an embedded icon is the panel's own.
    void clicksOnTheIcon_data()
    {
        // reason is stored as an int in the table and cast back to an activation reason when used.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("atThePointer");
        QTest::addColumn<bool>("menuShown");
        QTest::addColumn<bool>("windowOpened");
        QTest::newRow("left click on X11")
            << int(QSystemTrayIcon::Trigger) << true << true << false;
        QTest::newRow("left click on Wayland")
            << int(QSystemTrayIcon::Trigger) << false << false << true;
        QTest::newRow("right click on an embedded icon")
            << int(QSystemTrayIcon::Context) << true << false << false;
    }
    void clicksOnTheIcon()
    {
        QFETCH(int, reason);
        QFETCH(bool, atThePointer);
        // Forces whether menus can open at the pointer. It is reset with nullopt right after
        // activate, before any check that could return early and leave it forced.
        setMenusOpenAtThePointerForTesting(atThePointer);
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        int opened = 0;
        // Counts requests to open the Machines window instead of opening one.
        menu.setWindowOpener([&opened] { ++opened; });
        menu.activate(QSystemTrayIcon::ActivationReason(reason));
        setMenusOpenAtThePointerForTesting(std::nullopt);
        QTEST(menu.menu()->isVisible(), "menuShown");
        QTEST(opened == 1, "windowOpened");
        menu.menu()->hide();
    }

    void updatesOpenTheirDocument()
    {
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        QString opened;
        menu.setDocumentOpener([&opened](const QString& path) { opened = path; });
        // The provider returns one row whose extraStuff holds the document path. Triggering the
        // row must hand that path to the document opener.
        menu.setUpdatesMenuProvider([] {
            MenuItemModel item;
            item.title = QStringLiteral("A & B.vesk");
            item.extraStuff = QStringLiteral("/Users/u/web/A & B.vesk");
            return QList<MenuItemModel>{item};
        });
        // Rebuilding makes the menu ask the provider again for its Updates rows.
        menu.rebuild();
        const MenuItemModel* updates = find(menu.menuModel(), QStringLiteral("Updates"));
        QCOMPARE(rows(updates->submenu), QStringList{"A & B.vesk"});
        QVERIFY(updates->submenu.first().vkItem);
        updates->submenu.first().trigger();
        QCOMPARE(opened, QStringLiteral("/Users/u/web/A & B.vesk"));

        // In the real menu the name shows as itself: "&" doubled, not read as a shortcut mark.
        QMenu* shown = nullptr;
        for (QAction* action : menu.menu()->actions()) {
            if (action->menu() && action->menu()->title() == QStringLiteral("Updates"))
                shown = action->menu();
        }
        QVERIFY(shown);
        shown->popup(QPoint(0, 0));
        // The model keeps "A & B.vesk", but the QAction text has the & doubled so it is shown
        // literally.
        QCOMPARE(shown->actions().first()->text(), QStringLiteral("A && B.vesk"));
        shown->hide();
    }

    void screenshot()
    {
        // Four machines, each in a different state, so the picture shows every state's icon.
        writeIndex({{QStringLiteral("a1"), QStringLiteral("default"), QStringLiteral("running"),
                     QStringLiteral("/home/dev/shop")},
                    {QStringLiteral("b2"), QStringLiteral("db"), QStringLiteral("saved"),
                     QStringLiteral("/home/dev/shop")},
                    {QStringLiteral("c3"), QStringLiteral("ci-runner"), QStringLiteral("poweroff"),
                     QStringLiteral("/home/dev/ci")},
                    {QStringLiteral("d4"), QStringLiteral("legacy"), QStringLiteral("aborted"),
                     QStringLiteral("/home/dev/old")}});
        VagrantHelper helper(quietOptions());
        TheMenu menu(helper, false);
        // The provider adds an About row to the application submenu, which is applied on the
        // rebuild below.
        menu.setApplicationMenuProvider(
            [](QMenu* application) { application->addAction(QStringLiteral("About Vesk")); });
        menu.rebuild();
        QMenu* main = menu.menu();
        main->popup(QPoint(0, 0));
        QList<QImage> pictures{main->grab().toImage()};
        int index = 0;
        for (QAction* action : main->actions()) {
            // index++ runs only for actions that have a submenu, because || stops at a missing
            // menu. Only the first four submenus are grabbed, and with four machines in the index
            // those are the machine rows, which come first.
            if (!action->menu() || index++ >= 4)
                continue;
            action->menu()->popup(QPoint(0, 0));
            pictures.append(action->menu()->grab().toImage());
            action->menu()->hide();
        }
        main->hide();
        // Lays the pictures side by side with 12-pixel gaps. width sums each picture's width plus
        // 12, and the sheet adds 12 for the left margin and 24 in height for top and bottom. Two
        // pictures 200 pixels wide give a sheet 436 pixels wide.
        int width = 0;
        int height = 0;
        for (const QImage& picture : pictures) {
            width += picture.width() + 12;
            height = std::max(height, picture.height());
        }
        QImage sheet(width + 12, height + 24, QImage::Format_ARGB32);
        sheet.fill(QColor(0x3c, 0x3f, 0x45));
        QPainter painter(&sheet);
        int x = 12;
        for (const QImage& picture : pictures) {
            painter.drawImage(x, 12, picture);
            x += picture.width() + 12;
        }
        painter.end();
        QDir().mkpath(QStringLiteral(VESK_SCREENSHOTS_DIR));
        // Saved under the screenshot folder, which is created first if missing.
        QVERIFY(sheet.save(QStringLiteral(VESK_SCREENSHOTS_DIR "/tray-menu.png")));
    }

private:
    RecordingWorkspace* m_workspace = nullptr;
};

VESK_TEST(TestTheMenu)
#include "TestTheMenu.moc"
