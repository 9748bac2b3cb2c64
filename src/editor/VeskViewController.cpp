/*
 * Shows and edits a document's settings: a box name field with completion from the installed
 * boxes, two tables listing port forwards and synced folders, and an additional-commands code
 * editor. The document pushes lists in through setPortForwards and setSyncedDirectories, each of
 * which stores the list and resets a small table model. That model asks the controller back for
 * row counts and cell text. Changes flow out in two ways: a rowActivated signal, sent on a
 * double-click or Enter, and a notification posted when the box name is edited. The document
 * connects to the view's buttons by looking them up by object name through button().
 */
#include "VeskViewController.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QCompleter>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include "QsciWidgets.h"

#include "CodeEditorStyle.h"
#include "InstalledBoxes.h"
#include "NotificationCenter.h"
#include "ui_VeskViewController.h"

namespace vesk {

namespace {

/// Shows one of the controller's lists; every value comes from the controller's data source.
class ListTableModel : public QAbstractTableModel
{
public:
    // The model is parented to the controller, which owns and deletes it. The view pointer tells
    // the controller which of its two lists to answer from.
    ListTableModel(VeskViewController* controller, QTableView* view, QStringList titles)
        : QAbstractTableModel(controller), m_controller(controller), m_view(view),
          m_titles(std::move(titles))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent means a request for child rows, and this flat table has none, so it
        // answers 0.
        return parent.isValid() ? 0 : m_controller->numberOfRowsInTableView(m_view);
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The tooltip role gets the same text as the display role, so a long folder path cut off
        // in the cell can still be read in full.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        // Column 0 asks for the host side and every other column for the guest side.
        const QString column =
            index.column() == 0 ? QStringLiteral("host") : QStringLiteral("guest");
        return m_controller->objectValueForTableColumn(m_view, column, index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // QStringList::value returns an empty string for an out-of-range section, so an extra
        // header section shows blank.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_titles.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    void reload()
    {
        // Nothing changes between begin and end because the controller has already replaced its
        // list. The reset makes the view ask for every row again, so this must run after each list
        // change.
        beginResetModel();
        endResetModel();
    }

private:
    VeskViewController* m_controller;
    QTableView* m_view;
    QStringList m_titles;
};

void prepareTable(QTableView* table, QAbstractItemModel* model)
{
    table->setModel(model);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The row height is the font height plus 8 pixels: a 16-pixel font gives 24-pixel rows.
    // Stretch mode splits the table width evenly between the two columns.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setMinimumHeight(150);
}

} // namespace

VeskViewController::VeskViewController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::VeskViewController>())
{
    m_ui->setupUi(this);
    // Both models must exist before prepareTable installs them on their tables.
    m_portModel = new ListTableModel(this, m_ui->tblPortForwards,
                                     {QStringLiteral("Host Port"), QStringLiteral("Guest Port")});
    m_folderModel =
        new ListTableModel(this, m_ui->tblDirectories,
                           {QStringLiteral("Host Folder"), QStringLiteral("Guest Folder")});
    prepareTable(m_ui->tblPortForwards, m_portModel);
    prepareTable(m_ui->tblDirectories, m_folderModel);
    for (QTableView* table : {m_ui->tblPortForwards, m_ui->tblDirectories}) {
        // The signal carries the table so that one handler can serve both lists. Enter on a row is
        // caught by the event filter installed just below.
        connect(table, &QAbstractItemView::doubleClicked, this,
                [this, table](const QModelIndex& index) {
                    if (index.isValid())
                        Q_EMIT rowActivated(table, index.row());
                });
        table->installEventFilter(this);
    }

    QFont heading = m_ui->lblPortForwards->font();
    heading.setBold(true);
    for (QWidget* label :
         {static_cast<QWidget*>(m_ui->lblPortForwards), static_cast<QWidget*>(m_ui->lblDirectories),
          static_cast<QWidget*>(m_ui->lblAdditionalCommands),
          static_cast<QWidget*>(m_ui->lblBoxName)})
        label->setFont(heading);
    // These four buttons are fixed at 26 by 22 pixels so they stay compact beside their tables.
    for (QWidget* small : {static_cast<QWidget*>(m_ui->btnAddPortForward),
                           static_cast<QWidget*>(m_ui->btnRemovePortForward),
                           static_cast<QWidget*>(m_ui->btnAddSyncedDirectory),
                           static_cast<QWidget*>(m_ui->btnRemoveSyncedDirectory)})
        small->setFixedSize(26, 22);

    // textEdited, not textChanged: filling the field from the model is not an edit.
    connect(m_ui->txtBoxName, &QLineEdit::textEdited, this,
            &VeskViewController::controlTextDidChange);

    // Names of the boxes already on this computer; any other name can still be typed.
    auto* completer = new QCompleter(&InstalledBoxes::shared(), m_ui->txtBoxName);
    completer->setCompletionRole(InstalledBoxes::NameRole);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matching is case-insensitive and looks anywhere in a name, so typing "ian" can offer a name
    // that contains "Ian" in the middle.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(12);
    completer->popup()->setObjectName(QStringLiteral("boxCompletions"));
    m_ui->txtBoxName->setCompleter(completer);
    // A chosen name is set by the completer, not typed: it is an edit all the same.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this] { controlTextDidChange(); });
    // setup runs last because it needs the code editor and both models already in place.
    setup();
}

VeskViewController::~VeskViewController() = default;

void VeskViewController::setup()
{
    configureCodeEditor(m_ui->aceAdditionalCommands, EditorMode::Ruby, EditorTheme::Slate);
    // Starting from empty lists resets both models to zero rows before the document fills them.
    setPortForwards({});
    setSyncedDirectories({});
}

QLineEdit* VeskViewController::txtBoxName() const
{
    return m_ui->txtBoxName;
}

QTableView* VeskViewController::tblPortForwards() const
{
    return m_ui->tblPortForwards;
}

QTableView* VeskViewController::tblDirectories() const
{
    return m_ui->tblDirectories;
}

QsciScintilla* VeskViewController::aceAdditionalCommands() const
{
    return m_ui->aceAdditionalCommands;
}

QWidget* VeskViewController::button(const char* objectName) const
{
    // findChild searches all descendants and returns the first widget with that object name, or
    // null if there is none.
    return findChild<QWidget*>(QString::fromLatin1(objectName));
}

void VeskViewController::setPortForwards(const QList<PortForward>& list)
{
    // Replaces the whole list; the table then shows only the new entries.
    m_portForwards = list;
    static_cast<ListTableModel*>(m_portModel)->reload();
}

void VeskViewController::setSyncedDirectories(const QList<SyncedFolder>& list)
{
    m_syncedDirectories = list;
    static_cast<ListTableModel*>(m_folderModel)->reload();
}

int VeskViewController::numberOfRowsInTableView(const QTableView* tableView) const
{
    if (tableView == m_ui->tblPortForwards)
        return int(m_portForwards.size());
    if (tableView == m_ui->tblDirectories)
        return int(m_syncedDirectories.size());
    // Any table other than the two owned here gets 0 rows.
    return 0;
}

QVariant VeskViewController::objectValueForTableColumn(const QTableView* tableView,
                                                       const QString& column, int row) const
{
    // Only the exact string "host" selects the host side; any other column name gets the guest
    // value.
    const bool host = column == QStringLiteral("host");
    // A row outside the list gives an empty QVariant rather than reading past the end.
    if (tableView == m_ui->tblPortForwards && row >= 0 && row < m_portForwards.size()) {
        const PortForward& entry = m_portForwards.at(row);
        // Ports are shown as text: an entry from 8080 to 80 shows "8080" in the host column and
        // "80" in the guest column.
        return QString::number(host ? entry.from : entry.to);
    }
    if (tableView == m_ui->tblDirectories && row >= 0 && row < m_syncedDirectories.size()) {
        const SyncedFolder& entry = m_syncedDirectories.at(row);
        return host ? entry.host : entry.guest;
    }
    return {};
}

int VeskViewController::selectedRow(const QTableView* tableView)
{
    if (!tableView || !tableView->selectionModel())
        return -1;
    // selectedRows lists only rows whose every column is selected, and the first of these is
    // returned. With nothing selected, or with no view or selection model, the result is -1.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool VeskViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a row changes it, as a double-click does.
    auto* table = qobject_cast<QTableView*>(watched);
    if (table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = selectedRow(table);
        // Return and Enter act only when a row is selected. The event is then consumed so the
        // table does not also handle the key.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && row >= 0) {
            Q_EMIT rowActivated(table, row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VeskViewController::controlTextDidChange()
{
    // The controller itself is sent as the notification's object, so a receiver can tell which
    // settings view changed.
    NotificationCenter::defaultCenter().post(NOTE_VC_VESK_DATA_CHANGED,
                                             QVariant::fromValue<QObject*>(this));
}

} // namespace vesk
