/*
 * Shows Vagrant's machines in one window and lets the user act on them. setup builds the notice
 * lines, the check-progress line, a table over MachineTableModel behind a QSortFilterProxyModel,
 * the actions and the menus, then calls reload. reload runs again on every index-change
 * notification: it copies the helper's records into the model and refreshes the title, actions,
 * All Machines menu, empty-table text and check line. Selections are read through the proxy and
 * mapped back to model rows, so commands act on machines in index order. Entry i of
 * m_commandActions always belongs to machineCommands().at(i), and updateActions, buildMenus and
 * commandAction all rely on that pairing.
 */
#include "MachinesWindowController.h"
#include "ui_MachinesWindowController.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QScreen>
#include <QGuiApplication>
#include <QToolBar>

#include "DestroyConfirmation.h"
#include "Icons.h"
#include "MachineCommands.h"
#include "MachineStateCheck.h"
#include "MachineTableModel.h"
#include "MenuModel.h"
#include "NotificationCenter.h"
#include "PaletteIcons.h"
#include "TheMenu.h"
#include "VagrantHelper.h"

namespace vesk {

// Holds references to the menu and helper, and lambdas made in setup call into them, so both must
// outlive the window.
MachinesWindowController::MachinesWindowController(TheMenu& menu, VagrantHelper& helper,
                                                   QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MachinesWindowController>()), m_menu(menu),
      m_helper(helper)
{
    // setupUi must run first, because setup places its widgets next to m_ui->lblNoTray and
    // configures m_ui->tblMachines.
    m_ui->setupUi(this);
    setup();
}

MachinesWindowController::~MachinesWindowController() = default;

QTableView* MachinesWindowController::tableView() const
{
    return m_ui->tblMachines;
}

// For example, 3 gives "Machines — 3 running".
QString MachinesWindowController::titleForRunningCount(uint running)
{
    return QStringLiteral("Machines — %1 running").arg(running);
}

void MachinesWindowController::setup()
{
    // Small enough for half a laptop screen, large enough for the toolbar's first commands, the
    // filter and a few rows of every column.
    setMinimumSize(640, 320);
    // Said once, where the list is: without its watcher the list cannot follow Vagrant.
    if (QString error = m_helper.indexWatchError(); !error.isEmpty()) {
        // Trailing full stops go so the sentence still reads correctly around the parentheses:
        // "denied." becomes "(denied), so this list…".
        while (error.endsWith(u'.'))
            error.chop(1); // it goes in parentheses mid-sentence
        auto* notice = new QLabel(
            QStringLiteral("Vesk cannot follow changes to Vagrant's machines (%1), so this list "
                           "shows them as they were when Vesk started.")
                .arg(error),
            this);
        notice->setObjectName(QStringLiteral("lblIndexNotice"));
        notice->setWordWrap(true);
        notice->setMargin(6);
        // Each widget is inserted directly below lblNoTray, so later inserts push earlier ones
        // down. The final order is the no-tray line, the check line, the problem label, then this
        // notice. If the layout is not a QBoxLayout, the insert is skipped.
        if (auto* layout = qobject_cast<QBoxLayout*>(m_ui->lblNoTray->parentWidget()->layout()))
            layout->insertWidget(layout->indexOf(m_ui->lblNoTray) + 1, notice);
    }

    // Entries of the index that could not be read, or why none could.
    m_indexProblemLabel = new QLabel(this);
    m_indexProblemLabel->setObjectName(QStringLiteral("lblIndexProblem"));
    m_indexProblemLabel->setWordWrap(true);
    // Plain text, so the helper's problem text is never parsed as markup.
    m_indexProblemLabel->setTextFormat(Qt::PlainText);
    m_indexProblemLabel->setMargin(6);
    m_indexProblemLabel->hide();
    if (auto* layout = qobject_cast<QBoxLayout*>(m_ui->lblNoTray->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(m_ui->lblNoTray) + 1, m_indexProblemLabel);

    // While states are checked: how far, and a way to stop; afterwards, what could not be.
    m_checkLine = new QWidget(this);
    m_checkLine->setObjectName(QStringLiteral("checkLine"));
    auto* checkLayout = new QHBoxLayout(m_checkLine);
    checkLayout->setContentsMargins(6, 4, 6, 4);
    m_checkLabel = new QLabel(m_checkLine);
    m_checkLabel->setObjectName(QStringLiteral("lblCheck"));
    m_checkLabel->setWordWrap(true);
    m_checkLabel->setTextFormat(Qt::PlainText);
    checkLayout->addWidget(m_checkLabel, 1);
    m_stopCheck = new QPushButton(QStringLiteral("Stop"), m_checkLine);
    m_stopCheck->setObjectName(QStringLiteral("btnStopCheck"));
    m_stopCheck->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Stop only asks the helper to stop. The line itself changes when stateCheckChanged arrives.
    connect(m_stopCheck, &QPushButton::clicked, this, [this] { m_helper.stopStateChecks(); });
    checkLayout->addWidget(m_stopCheck, 0, Qt::AlignTop);
    m_checkLine->hide();
    if (auto* layout = qobject_cast<QBoxLayout*>(m_ui->lblNoTray->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(m_ui->lblNoTray) + 1, m_checkLine);
    // Both slots follow every change of the check: one for the progress text, the other because
    // allowsNow refuses machines whose state is being checked.
    connect(&m_helper, &VagrantHelper::stateCheckChanged, this,
            &MachinesWindowController::updateCheckLine);
    connect(&m_helper, &VagrantHelper::stateCheckChanged, this,
            &MachinesWindowController::updateActions);

    m_model = new MachineTableModel(this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A key column of -1 makes the filter match the text in any column of a row.
    m_filter->setFilterKeyColumn(-1);

    QTableView* table = m_ui->tblMachines;
    table->setModel(m_filter);
    // Fixed row heights and column widths: nothing has to measure a thousand rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height of the font height plus 8 pixels means the view never measures rows.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setIconSize(QSize(16, 16));
    // em is the width of "M". The State column takes the larger of 9 em and the caption plus the
    // 16-pixel icon plus 1.5 em. With em = 10 and a 90-pixel caption, that is max(90, 90+16+15) =
    // 121. The Folder column gets no fixed width here.
    const int em = table->fontMetrics().horizontalAdvance(u'M');
    // Room for the longest caption ("Folder missing") beside its picture.
    table->setColumnWidth(
        MachineTableModel::StateColumn,
        std::max(9 * em, table->fontMetrics().horizontalAdvance(QStringLiteral("Folder missing")) +
                             16 + 3 * em / 2));
    table->setColumnWidth(MachineTableModel::NameColumn, 12 * em);
    table->setColumnWidth(MachineTableModel::ProviderColumn, 8 * em);
    table->setColumnWidth(MachineTableModel::BoxColumn, 14 * em);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_filterField = new QLineEdit(this);
    m_filterField->setObjectName(QStringLiteral("txtFilter"));
    m_filterField->setPlaceholderText(QStringLiteral("Filter"));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setMaximumWidth(18 * em);
    m_filterField->setToolTip(QStringLiteral("Shows the machines whose name, folder, box, "
                                             "provider or state contains this text"));
    // The event filter gives the field its Escape and Down key handling.
    m_filterField->installEventFilter(this);
    // Each change refilters the proxy. Actions are then recomputed, because only selected rows the
    // filter shows count, and the empty-table text may change too.
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setFilterFixedString(text);
        updateActions();
        updateEmptyState();
    });
    // As a child of the viewport, the label lies over the rows area. updateEmptyState sets its
    // geometry.
    m_emptyLabel = new QLabel(table->viewport());
    m_emptyLabel->setObjectName(QStringLiteral("lblEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    // Quieter than the rows would be, but readable.
    QPalette quiet = m_emptyLabel->palette();
    // darker(130) divides the placeholder colour's brightness by 1.3.
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText).darker(130));
    m_emptyLabel->setPalette(quiet);
    // Clicks pass through the label to the table beneath.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Viewport resizes reach eventFilter, which re-centres the empty label.
    table->viewport()->installEventFilter(this);

    // Actions come first, because buildMenus adds m_refreshAction, m_commandActions and
    // m_filterField to the menus.
    buildActions();
    buildMenus();

    // The selection model exists only after setModel, which is why this connect comes here.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MachinesWindowController::updateActions);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& pos) {
        m_contextMenu->popup(table->viewport()->mapToGlobal(pos));
    });
    NotificationCenter::defaultCenter().observe(NOTE_MACHINE_INDEX_CHANGED, this,
                                                [this](const QVariant&) { reload(); });
    // The first reload runs only after the menus exist, because it fills m_allMenu and updates the
    // actions.
    reload();

    // Wide enough for the whole toolbar and every column with a folder path of some length,
    // as far as the screen allows.
    int columns = 0;
    // Adds up the widths of every column before FolderColumn.
    for (int column = 0; column < MachineTableModel::FolderColumn; ++column)
        columns += table->columnWidth(column);
    // Example: columns of 121+120+80+140 = 461 with em = 10 and a 15-pixel scrollbar give
    // 461+320+15 = 796, unless the current width or the toolbar hint plus 24 is larger.
    const int wanted =
        std::max({width(), m_ui->toolBar->sizeHint().width() + 24,
                  columns + 32 * em + table->verticalScrollBar()->sizeHint().width()});
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Room is 90% of the screen's available width; with no screen at all, the wanted width stands.
    // The result is min(wanted, max(room, minimumWidth)). A 1280-pixel screen gives room 1152 and
    // width 796. A 600-pixel screen gives room 540, raised to the 640 minimum.
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : wanted;
    resize(std::min(wanted, std::max(room, minimumWidth())), height());
}

void MachinesWindowController::buildActions()
{
    // Asks Vagrant what every machine's state really is; the list follows.
    m_refreshAction = new QAction(QStringLiteral("Refresh"), this);
    m_refreshAction->setObjectName(QStringLiteral("actionRefresh"));
    m_refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    m_refreshAction->setToolTip(QStringLiteral("Ask Vagrant for every machine's state"));
    setPaletteIcon(this, m_refreshAction, QStringLiteral("Reload"));
    // Only starts the check. Progress and results arrive through stateCheckChanged and the index
    // notification.
    connect(m_refreshAction, &QAction::triggered, this, [this] { m_helper.refreshStates(); });
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("mnuContext"));
    // One action per entry of machineCommands(), in that order. This order is what makes index i
    // of m_commandActions match machineCommands().at(i).
    for (const MachineCommand& command : machineCommands()) {
        auto* action = new QAction(command.title, this);
        setPaletteIcon(this, action, command.image);
        // "up" becomes "actionUp".
        action->setObjectName(QStringLiteral("action") + command.name.left(1).toUpper() +
                              command.name.mid(1));
        action->setShortcut(command.shortcut);
        action->setIconVisibleInMenu(true);
        connect(action, &QAction::triggered, this, [this, &command] { runCommand(command); });
        m_commandActions.append(action);

        // Removing a machine whose folder is gone is rare: the menus have it, not the toolbar.
        const bool inToolbar = command.name != QLatin1String("remove");
        // A separator goes to the toolbar only when its command does, but the context menu always
        // gets it.
        if (command.separatorBefore) {
            if (inToolbar)
                m_ui->toolBar->addSeparator();
            m_contextMenu->addSeparator();
        }
        if (inToolbar)
            m_ui->toolBar->addAction(action);
        m_contextMenu->addAction(action);
    }
    // Refresh sits last on the toolbar, after a separator.
    m_ui->toolBar->addSeparator();
    m_ui->toolBar->addAction(m_refreshAction);
}

void MachinesWindowController::buildMenus()
{
    QMenuBar* bar = menuBar();
    // The filter stays in sight at any width: the toolbar folds its last commands away when the
    // window is narrow, the menu bar's corner does not.
    auto* corner = new QWidget(bar);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 2, 6, 2);
    cornerLayout->addWidget(m_filterField);
    // The corner widget holds the filter field, which buildActions does not place anywhere.
    bar->setCornerWidget(corner, Qt::TopRightCorner);
    // Stays empty until setApplicationMenuProvider fills it.
    m_applicationMenu = bar->addMenu(QApplication::applicationDisplayName());
    m_applicationMenu->setObjectName(QStringLiteral("menuApplication"));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    view->addAction(m_refreshAction);

    QMenu* machine = bar->addMenu(QStringLiteral("&Machine"));
    machine->setObjectName(QStringLiteral("menuMachine"));
    // Mirrors the context menu's separators, reading each command at the same index as its action.
    for (int i = 0; i < m_commandActions.size(); ++i) {
        if (machineCommands().at(i).separatorBefore)
            machine->addSeparator();
        machine->addAction(m_commandActions.at(i));
    }
    machine->addSeparator();
    QAction* find = machine->addAction(QStringLiteral("Filter Machines"));
    find->setObjectName(QStringLiteral("actionFilter"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_filterField->setFocus(Qt::ShortcutFocusReason);
        m_filterField->selectAll();
    });
    machine->addSeparator();
    // The tray's own rows, so they run and ask exactly as they do there.
    fillMenu(machine, {m_menu.pruneItem()});
    machine->addSeparator();
    QAction* close = machine->addAction(QStringLiteral("Close Window"));
    close->setObjectName(QStringLiteral("actionClose"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Closing goes through closeEvent, which emits windowClosed.
    connect(close, &QAction::triggered, this, &QWidget::close);

    m_allMenu = bar->addMenu(QStringLiteral("&All Machines"));
    m_allMenu->setObjectName(QStringLiteral("menuAllMachines"));

    m_updatesMenu = bar->addMenu(QStringLiteral("&Updates"));
    m_updatesMenu->setObjectName(QStringLiteral("menuUpdates"));
    // Rebuilt each time the menu is about to open, and once now so it has rows from the start.
    connect(m_updatesMenu, &QMenu::aboutToShow, this, &MachinesWindowController::fillUpdatesMenu);
    fillUpdatesMenu();
}

void MachinesWindowController::updateCheckLine()
{
    const MachineStateCheck* check = m_helper.stateCheck();
    // Counts as running only when a check exists and is running.
    const bool running = check && check->isRunning();
    QString text;
    // Shows the machine being worked on, capped at the total. With 3 of 5 done the line reads
    // "Checking 4 of 5"; with 5 of 5 done while still running it reads "5 of 5".
    if (running)
        text = QStringLiteral("Checking %1 of %2 machines...")
                   .arg(std::min(check->done() + 1, check->total()))
                   .arg(check->total());
    else
        text = m_helper.stateCheckProblem();
    m_checkLabel->setText(text);
    m_stopCheck->setVisible(running);
    m_checkLine->setVisible(!text.isEmpty());
    // Refresh is disabled while a check is running, so only one check runs at a time.
    m_refreshAction->setEnabled(!running);
}

void MachinesWindowController::fillAllMenu()
{
    // fillMenu only appends, so the old rows are cleared first.
    m_allMenu->clear();
    fillMenu(m_allMenu, m_menu.allMenu());
}

void MachinesWindowController::updateEmptyState()
{
    // An empty table says why it is empty and how machines come into it.
    QString text;
    // Chooses which message to show. An empty model means Vagrant knows no machines. An empty
    // proxy over a non-empty model means the filter hides them all.
    if (m_model->rowCount() == 0)
        text = QStringLiteral("No Vagrant machines yet.\n\nRun “vagrant up” in a project folder, "
                              "or choose Up in a Vesk document, and the machine shows here.");
    else if (m_filter->rowCount() == 0)
        text = QStringLiteral("No machine matches “%1”.").arg(m_filterField->text());
    m_emptyLabel->setText(text);
    m_emptyLabel->setVisible(!text.isEmpty());
    // The label is inset 24 pixels within the viewport. Its geometry is recomputed here on every
    // resize and reload.
    m_emptyLabel->setGeometry(tableView()->viewport()->rect().adjusted(24, 24, -24, -24));
}

void MachinesWindowController::fillUpdatesMenu()
{
    // clear() removes the actions but not the submenus, which fillMenu parents to this menu. The
    // submenus are deleted separately so they do not pile up across openings.
    for (QMenu* submenu : m_updatesMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    m_updatesMenu->clear();
    fillMenu(m_updatesMenu, m_menu.updatesMenu());
}

void MachinesWindowController::setApplicationMenuProvider(std::function<void(QMenu*)> provider)
{
    // Clearing first lets a later provider replace the earlier rows. A null provider leaves the
    // menu empty.
    m_applicationMenu->clear();
    if (provider)
        provider(m_applicationMenu);
}

void MachinesWindowController::setNoTrayNoticeVisible(bool visible)
{
    m_ui->lblNoTray->setVisible(visible);
}

bool MachinesWindowController::noTrayNoticeVisible() const
{
    // isHidden reads the label's own flag, so the answer holds even while the window is not shown.
    return !m_ui->lblNoTray->isHidden();
}

void MachinesWindowController::reload()
{
    // The selection and scroll position are captured before the model changes.
    const QStringList selected = selectedMachineIds();
    const int scroll = tableView()->verticalScrollBar()->value();
    // Both are set before setEnvironments, since the model applies them with its next reading of
    // the index.
    m_model->setChecking(m_helper.stateCheck() ? m_helper.stateCheck()->checking()
                                               : QSet<QString>());
    m_model->setInProgress(m_helper.commandsInProgress());
    m_model->setEnvironments(m_helper.environments());

    // Rows that stayed keep their selection by themselves; only a reordered index starts the
    // table over, and then the selection and scroll position are put back.
    QStringList kept;
    // Keeps only the machines still in the index, in their old order.
    for (const QString& id : selected) {
        if (m_model->rowOfMachine(id) >= 0)
            kept.append(id);
    }
    // If the model's updates left the selection as it should be, nothing is touched. Otherwise the
    // selection is restored, and the layout runs before the scroll value is set so the scrollbar's
    // range already covers the rows.
    if (selectedMachineIds() != kept) {
        selectMachines(kept);
        tableView()->doItemsLayout();
        tableView()->verticalScrollBar()->setValue(scroll);
    }
    updateTitle();
    updateActions();
    fillAllMenu();
    updateEmptyState();
    updateCheckLine();
    // Blank text hides the problem label.
    m_indexProblemLabel->setText(m_helper.indexProblem());
    m_indexProblemLabel->setVisible(!m_helper.indexProblem().isEmpty());
}

QStringList MachinesWindowController::selectedMachineIds() const
{
    QStringList ids;
    for (const VagrantEnvironmentPtr& environment : selectedEnvironments())
        ids.append(environment->hexId().value_or(QString()));
    return ids;
}

QList<VagrantEnvironmentPtr> MachinesWindowController::selectedEnvironments() const
{
    QList<int> rows;
    for (const QModelIndex& index : tableView()->selectionModel()->selectedRows())
        rows.append(m_filter->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    QList<VagrantEnvironmentPtr> environments;
    environments.reserve(rows.size());
    for (int row : rows) {
        // Rows with no environment are skipped.
        if (VagrantEnvironmentPtr environment = m_model->environment(row))
            environments.append(environment);
    }
    return environments;
}

void MachinesWindowController::selectMachines(const QStringList& ids)
{
    QItemSelection selection;
    for (const QString& id : ids) {
        const int row = m_model->rowOfMachine(id);
        if (row < 0)
            continue;
        // A machine the filter hides maps to an invalid index and is left unselected.
        const QModelIndex index = m_filter->mapFromSource(m_model->index(row, 0));
        if (index.isValid())
            selection.select(index, index);
    }
    // ClearAndSelect replaces the whole selection with whole rows. An empty list clears the
    // selection.
    tableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
}

void MachinesWindowController::runCommand(const MachineCommand& command)
{
    QList<VagrantEnvironmentPtr> machines;
    for (const VagrantEnvironmentPtr& environment : selectedEnvironments()) {
        // Only machines that allow the command right now take part. If none do, nothing runs.
        if (allowsNow(command, *environment))
            machines.append(environment);
    }
    if (machines.isEmpty())
        return;
    // Several disks at once are one question naming them all; a single machine asks (or not)
    // as it does in the tray.
    if (command.name == QLatin1String("destroy") && machines.size() > 1) {
        VagrantHelper& helper = m_helper;
        DestroyConfirmation::ask(this, DestroyConfirmation::destroySelectedAlert(machines),
                                 [&helper, machines] {
                                     for (const VagrantEnvironmentPtr& machine : machines)
                                         helper.destroyEnvironment(machine, {}, {});
                                 });
        return;
    }
    // Otherwise every machine runs the command's own run, which may ask per machine.
    for (const VagrantEnvironmentPtr& machine : machines)
        command.run(m_helper, machine, this);
}

QAction* MachinesWindowController::commandAction(const QString& name) const
{
    // A linear search by name that returns nullptr for unknown names.
    for (int i = 0; i < m_commandActions.size(); ++i) {
        if (machineCommands().at(i).name == name)
            return m_commandActions.at(i);
    }
    return nullptr;
}

bool MachinesWindowController::allowsNow(const MachineCommand& command,
                                         const VagrantEnvironment& environment) const
{
    // While its state is being checked, the recorded one may be untrue: nothing is offered.
    // While Vesk's own command works on it, vagrant would refuse another.
    return !m_helper.isCheckingState(environment.hexId().value_or(QString())) &&
           (!command.locksMachine() || m_helper.commandInProgress(environment).isEmpty()) &&
           command.allows(environment) && commandIsAvailable(command, m_helper);
}

void MachinesWindowController::updateActions()
{
    const QList<VagrantEnvironmentPtr> machines = selectedEnvironments();
    // A command is enabled when at least one selected machine allows it. With nothing selected,
    // every command is disabled.
    for (int i = 0; i < m_commandActions.size(); ++i) {
        const MachineCommand& command = machineCommands().at(i);
        m_commandActions.at(i)->setEnabled(
            std::any_of(machines.cbegin(), machines.cend(),
                        [this, &command](const auto& e) { return allowsNow(command, *e); }));
    }
}

void MachinesWindowController::updateTitle()
{
    setWindowTitle(titleForRunningCount(m_helper.numberOfRunningMachines()));
}

void MachinesWindowController::closeEvent(QCloseEvent* event)
{
    // The signal goes out before the base class handles the close.
    Q_EMIT windowClosed();
    QMainWindow::closeEvent(event);
}

bool MachinesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter field's filter is installed before m_emptyLabel exists, so this check keeps early
    // events away from updateEmptyState.
    if (m_emptyLabel && watched == tableView()->viewport() && event->type() == QEvent::Resize)
        updateEmptyState();
    if (watched == m_filterField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape clears a non-empty filter and consumes the key. With an empty field, Escape
        // passes on.
        if (key->key() == Qt::Key_Escape && !m_filterField->text().isEmpty()) {
            m_filterField->clear();
            return true;
        }
        // Down goes from the filter to the rows it left, the first one chosen when none was.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier &&
            m_filter->rowCount() > 0) {
            QTableView* table = tableView();
            if (!table->selectionModel()->hasSelection()) {
                const QModelIndex first = m_filter->index(0, 0);
                table->selectionModel()->setCurrentIndex(
                    first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            table->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vesk
