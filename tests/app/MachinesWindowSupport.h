/*
 * Helpers for the machines window tests. The fixture writes a machine index to the home folder,
 * then builds a VagrantHelper whose commands go to a recording runner, and puts the menu and the
 * window controller over that helper. tableRows and enabledCommands read back what the window
 * shows. The fixture's members must be built in the order shown: the menu takes the helper, and
 * the window takes both.
 */
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include "AlertPresenter.h"
#include "Fakes.h"
#include "Icons.h"
#include "MachineIndexFixture.h"
#include "MachineTableModel.h"
#include "MachinesWindowController.h"
#include "TestSupport.h"
#include "TheMenu.h"
#include "VagrantHelper.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;

using test::Machine;

// Each row as "caption|name|provider|box|folder".
inline QStringList tableRows(const QAbstractItemModel& model)
{
    QStringList rows;
    // Cells are read with the default display role and joined with '|', so one string comparison
    // checks a whole row; an empty cell leaves two bars side by side, as in "web||".
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.index(row, column).data().toString());
        rows.append(cells.join(u'|'));
    }
    return rows;
}

inline QStringList enabledCommands(MachinesWindowController& window)
{
    QStringList names;
    // Names are checked in this fixed order, so the result lists the enabled ones in this order,
    // not in menu order; each name must have an action, since the returned pointer is used without
    // a check.
    for (const char* name : {"up", "halt", "reload", "suspend", "resume", "provision", "destroy",
                             "ssh", "rdp", "share", "reveal"}) {
        if (window.commandAction(QString::fromLatin1(name))->isEnabled())
            names.append(QString::fromLatin1(name));
    }
    return names;
}

inline QList<Machine> fourStates()
{
    // Fields in order are id, name, state, folder, box and provider; only the third entry
    // overrides the provider (libvirt), so the others keep virtualbox.
    return {{"aaa1111111", "web", "running", "/p/web", "debian/bookworm64"},
            {"bbb2222222", "db", "poweroff", "/p/shop", "ubuntu/jammy64"},
            {"ccc3333333", "ci", "saved", "/p/ci", "hashicorp/bionic64", "libvirt"},
            {"ddd4444444", "legacy", "aborted", "/p/old", "centos/7"}};
}

// A window over its own helper, whose commands are recorded instead of run.
struct Fixture
{
    explicit Fixture(const QList<Machine>& machines, bool watch = false)
    {
        // The index file is written before the helper is created.
        QVERIFY(test::writeIndex(machines));
        helper = std::make_unique<VagrantHelper>(test::quietOptions(watch));
        // The raw pointer is kept so tests can read the recorded commands; ownership passes to the
        // helper on the next line, so the pointer is valid only while helper lives.
        runner = new RecordingCommandRunner;
        helper->setCommandRunner(std::unique_ptr<VagrantCommandRunner>(runner));
        menu = std::make_unique<TheMenu>(*helper, false);
        window = std::make_unique<MachinesWindowController>(*menu, *helper);
    }
    std::unique_ptr<VagrantHelper> helper;
    RecordingCommandRunner* runner = nullptr;
    std::unique_ptr<TheMenu> menu;
    std::unique_ptr<MachinesWindowController> window;
};
