/*
 * Drives the destroy confirmation end to end with the real vagrant command and a fake provider.
 * initTestCase copies the fixture project, runs "vagrant up" and waits until VagrantHelper lists
 * both "web" and "db". The tray test opens the question from TheMenu's model, dismisses it by key
 * twice and then confirms it. The second test confirms from the machines window with "Do not ask
 * again" checked, then resets that choice through PreferencesDialog. Both tests share one helper
 * and one project, and the second test needs "db" to survive the first; QTest runs the slots in
 * declaration order.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "MachinesWindowController.h"
#include "PreferencesDialog.h"
#include "Settings.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "UserDefaults.h"
#include "Paths.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"

using namespace vesk;

// Destroying one machine asks first, in the real alert, and the real vagrant destroys it only
// when the answer is Destroy.
class TestDestroyQuestion : public QObject
{
    Q_OBJECT

    static constexpr int kTimeout = 90000;

    // Project folder under the test home directory; it holds the copied Vagrantfile and provider
    // script that "vagrant up" runs from.
    QString m_project;
    // Created only after "vagrant up" has finished, then shared by both tests so they see the same
    // list of machines.
    std::unique_ptr<VagrantHelper> m_helper;

    // Linear search by name over the helper's current environments. It returns nullptr once a
    // machine has gone, which is what the tests poll for after a destroy.
    VagrantEnvironmentPtr machineNamed(const QString& name) const
    {
        for (const VagrantEnvironmentPtr& machine : m_helper->environmentsArray()) {
            if (machine->name() == name)
                return machine;
        }
        return nullptr;
    }

    // Returns a pointer into items, so the result is valid only while that list lives. Separators
    // are skipped even when their title matches.
    static const MenuItemModel* row(const QList<MenuItemModel>& items, const QString& title)
    {
        for (const MenuItemModel& item : items) {
            if (!item.separator && item.title == title)
                return &item;
        }
        return nullptr;
    }

    void triggerDestroyInTray(TheMenu& menu, const QString& machine)
    {
        // Machine rows are looked up by the title the tray shows, such as "shop/web", and their
        // commands are found in the row's submenu.
        const MenuItemModel* machineRow = row(menu.menuModel(), machine);
        QVERIFY(machineRow);
        const MenuItemModel* destroy = row(machineRow->submenu, QStringLiteral("Destroy"));
        // The entry must also be enabled, so a disabled Destroy fails here instead of its trigger
        // silently doing nothing.
        QVERIFY(destroy && destroy->enabled);
        destroy->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every test here needs the real command, so the whole class is skipped when vagrant is
        // not on the PATH.
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        test::useTestVagrantEnvironment();
        // Clearing the stored defaults makes the destroy question start out not suppressed, which
        // both tests depend on.
        UserDefaults::standard().clear();
        m_project = QDir::homePath() + QStringLiteral("/projects/shop");
        QVERIFY(QDir().mkpath(m_project));
        for (const char* name : {"Vagrantfile", "fake_provider.rb"}) {
            const QString file = QString::fromLatin1(name);
            // QFile::copy does not overwrite an existing target, so a project folder left over
            // from an earlier run makes this fail.
            QVERIFY(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/vagrant-fake-provider/") + file,
                                m_project + u'/' + file));
        }
        QProcess up;
        up.setWorkingDirectory(m_project);
        up.start(QStringLiteral("vagrant"), {QStringLiteral("up")});
        // kTimeout bounds both this "vagrant up" and the later waits for a destroy to finish, at
        // 90 seconds each.
        QVERIFY(up.waitForFinished(kTimeout));
        QVERIFY2(up.exitCode() == 0, up.readAllStandardError().constData());
        m_helper = std::make_unique<VagrantHelper>();
        // The helper may learn about the new machines after it is constructed, so both names are
        // polled for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            machineNamed(QStringLiteral("web")) && machineNamed(QStringLiteral("db")), 15000);
    }

    void trayRowAsksAndOnlyDestroyDestroys()
    {
        TheMenu menu(*m_helper, false);
        // Counting the output windows before any answer lets each step show whether a vagrant
        // command was started.
        const qsizetype windows = m_helper->outputWindows().size();

        // Escape and Return both keep the machine: Cancel is the default.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            // The tray entry is triggered afresh in each round, because the alert closes after
            // every key.
            triggerDestroyInTray(menu, QStringLiteral("shop/web"));
            QMessageBox* box = test::shownAlert();
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Destroy the Vagrant machine “web”?"));
            QVERIFY2(box->informativeText().contains(tildePath(m_project)),
                     qPrintable(box->informativeText()));
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
            QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
            QVERIFY(box->checkBox());
            QCOMPARE(box->checkBox()->text(), QStringLiteral("Do not ask again"));
            QVERIFY(!box->checkBox()->isChecked());
            if (key == Qt::Key_Escape)
                test::saveScreenshot(box, QStringLiteral("alert-destroy-machine"));
            QTest::keyClick(box, key);
            // Waits until the alert is gone before checking that no output window was opened.
            QTRY_VERIFY(!test::shownAlert(0));
            QCOMPARE(m_helper->outputWindows().size(), windows);
        }
        // Neither key is an answer that stores the suppression, even though the checkbox was
        // shown.
        QVERIFY(!settings::suppressDestroyQuestion.value());

        triggerDestroyInTray(menu, QStringLiteral("shop/web"));
        QMessageBox* box = test::shownAlert();
        QVERIFY(box);
        QVERIFY(test::pressAlertButton(box, QStringLiteral("Destroy")));
        // Pressing Destroy starts exactly one command window. The machine then leaves the list
        // once vagrant has finished, while "db" stays.
        QTRY_COMPARE(m_helper->outputWindows().size(), windows + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!machineNamed(QStringLiteral("web")), kTimeout);
        QVERIFY(machineNamed(QStringLiteral("db")));
    }

    void doNotAskAgainIsRememberedAndResetInPreferences()
    {
        TheMenu menu(*m_helper, false);
        MachinesWindowController window(menu, *m_helper);
        window.show();
        const VagrantEnvironmentPtr db = machineNamed(QStringLiteral("db"));
        QVERIFY(db);
        // Machines are selected by their hex id rather than by their name.
        window.selectMachines({*db->hexId()});
        window.commandAction(QStringLiteral("destroy"))->trigger();
        QMessageBox* box = test::shownAlert();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Destroy the Vagrant machine “db”?"));
        // Checking the box before pressing Destroy is what stores the suppression, which is
        // verified only after the destroy has completed.
        box->checkBox()->setChecked(true);
        QVERIFY(test::pressAlertButton(box, QStringLiteral("Destroy")));
        QTRY_VERIFY_WITH_TIMEOUT(!machineNamed(QStringLiteral("db")), kTimeout);
        QVERIFY(settings::suppressDestroyQuestion.value());

        PreferencesDialog preferences;
        auto* ask = preferences.findChild<QCheckBox*>(QStringLiteral("chkAskBeforeDestroy"));
        QVERIFY(ask);
        // The preference checkbox shows the inverse of the setting: while the question is
        // suppressed, it is unchecked.
        QVERIFY(!ask->isChecked());
        ask->setChecked(true);
        // The setting is read right after accept(), so accepting the dialog is what writes the
        // checkbox state back.
        preferences.accept();
        QVERIFY(!settings::suppressDestroyQuestion.value());
    }
};

VESK_TEST(TestDestroyQuestion)
#include "TestDestroyQuestion.moc"
