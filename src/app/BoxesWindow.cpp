/*
 * Lists the installed Vagrant boxes and runs the vagrant box commands for them. read walks
 * Vagrant's boxes folder into rows sorted by name and newest version, and reload turns those rows
 * into the table, adding each row's size on disk, the machines that use it and any newer version
 * found. reload runs at construction, whenever InstalledBoxes reports a reload or the machine
 * index changes, and after an update check. checkForUpdates gathers the command's output, parses
 * it with readOutdated into m_latest, and the next reload shows it in the Latest column. Update
 * and Remove are enabled only while a row is selected.
 */
#include "BoxesWindow.h"

#include <algorithm>

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include "AddBoxDialog.h"
#include "AlertPresenter.h"
#include "InstalledBoxes.h"
#include "NotificationCenter.h"
#include "VagrantHelper.h"

namespace vesk {

namespace {

// The order matches the header labels set in the constructor, and reload fills each row's cells in
// this same order.
enum Column { NameColumn, VersionColumn, ProviderColumn, SizeColumn, MachinesColumn, LatestColumn };

// Adds up the size of every file below the folder, hidden ones included, walking all subfolders;
// symbolic links are not followed. An empty or missing folder gives 0.
qint64 folderSize(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

// The m_latest lookup key, such as "owner/box virtualbox". readOutdated and reload must build it
// the same way; the architecture is not part of it.
QString key(const QString& name, const QString& provider)
{
    return name + u' ' + provider;
}

} // namespace

BoxesWindow::BoxesWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("BoxesWindow"));
    setWindowTitle(QStringLiteral("Boxes"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Makes one button, connects its click to the given slot and adds it to the button row;
    // autoDefault is off so no button turns into the window's default button.
    const auto button = [this, buttons](const QString& text, const QString& name,
                                        void (BoxesWindow::*slot)()) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(name);
        pushButton->setAutoDefault(false);
        connect(pushButton, &QPushButton::clicked, this, slot);
        buttons->addWidget(pushButton);
        return pushButton;
    };
    button(QStringLiteral("Add Box..."), QStringLiteral("btnAddBox"), &BoxesWindow::addBox);
    m_update =
        button(QStringLiteral("Update"), QStringLiteral("btnUpdateBox"), &BoxesWindow::updateBox);
    m_remove = button(QStringLiteral("Remove..."), QStringLiteral("btnRemoveBox"),
                      &BoxesWindow::removeBox);
    // Pushes Check for Updates and Prune to the right, away from the buttons that act on the
    // selected box.
    buttons->addStretch();
    button(QStringLiteral("Check for Updates"), QStringLiteral("btnCheckForUpdates"),
           &BoxesWindow::checkForUpdates);
    button(QStringLiteral("Prune Old Versions"), QStringLiteral("btnPruneBoxes"),
           &BoxesWindow::pruneBoxes);
    layout->addLayout(buttons);

    // Six columns, one for each value of the Column enum.
    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName(QStringLiteral("tableBoxes"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Box"), QStringLiteral("Version"),
                                        QStringLiteral("Provider"), QStringLiteral("Size"),
                                        QStringLiteral("Used By"), QStringLiteral("Latest")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // The names take the room the others leave; each other column is as wide as its content.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setAlternatingRowColors(true);
    layout->addWidget(m_table, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblBoxesStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &BoxesWindow::selectionChanged);

    // Live: the boxes folder through the file-event watcher, the machines through the index.
    connect(&InstalledBoxes::shared(), &InstalledBoxes::reloaded, this, &BoxesWindow::reload);
    NotificationCenter::defaultCenter().observe(NOTE_MACHINE_INDEX_CHANGED, this,
                                                [this](const QVariant&) { reload(); });
    // The whole row of buttons, and a few rows of boxes.
    setMinimumSize(std::max(minimumSizeHint().width(), 560), 280);
    resize(820, 420);
    // Fills the table and sets whether Update and Remove are enabled.
    reload();
}

BoxesWindow::~BoxesWindow() = default;

// WA_DeleteOnClose deletes the window when it closes, which clears the QPointer. The next call
// then builds a new window, whose Latest column starts empty.
BoxesWindow* BoxesWindow::showShared()
{
    static QPointer<BoxesWindow> window;
    if (!window) {
        window = new BoxesWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<BoxRow> BoxesWindow::read(const QString& boxesFolder)
{
    QList<BoxRow> rows;
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QFileInfo& box : QDir(boxesFolder).entryInfoList(folders, QDir::Name)) {
        const QString name =
            box.fileName().replace(QStringLiteral("-VAGRANTSLASH-"), QStringLiteral("/"));
        // A version folder holds either provider folders or architecture folders that hold
        // provider folders. For example, owner-VAGRANTSLASH-box/1.0/virtualbox/metadata.json gives
        // "owner/box" 1.0 virtualbox with no architecture, and 1.0/amd64/virtualbox/metadata.json
        // gives architecture amd64. A folder without metadata.json at either depth yields no row.
        for (const QFileInfo& version : QDir(box.filePath()).entryInfoList(folders)) {
            for (const QFileInfo& child : QDir(version.filePath()).entryInfoList(folders)) {
                // version/provider, or version/architecture/provider since Vagrant 2.4.
                if (QFileInfo::exists(child.filePath() + QStringLiteral("/metadata.json"))) {
                    rows.append({name, version.fileName(), QString(), child.fileName(),
                                 folderSize(child.filePath())});
                    continue;
                }
                for (const QFileInfo& provider : QDir(child.filePath()).entryInfoList(folders)) {
                    if (QFileInfo::exists(provider.filePath() + QStringLiteral("/metadata.json")))
                        rows.append({name, version.fileName(), child.fileName(),
                                     provider.fileName(), folderSize(provider.filePath())});
                }
            }
        }
    }
    // By name, the newest version first, as `vagrant box list` shows them.
    QCollator numbers;
    // Numeric mode compares version parts as numbers, so 10.0 sorts before 2.0 in this descending
    // order. A plain string compare would put 2.0 first.
    numbers.setNumericMode(true);
    // The sort is stable and the architecture is never compared, so rows that differ only in
    // architecture keep the order they were read in.
    std::stable_sort(rows.begin(), rows.end(), [&numbers](const BoxRow& a, const BoxRow& b) {
        if (a.name != b.name)
            return a.name < b.name;
        if (a.version != b.version)
            return numbers.compare(a.version, b.version) > 0;
        return a.provider < b.provider;
    });
    return rows;
}

QHash<QString, QString> BoxesWindow::readOutdated(const QString& output)
{
    // "* 'owner/box' for 'virtualbox' is outdated! Current: 1.0. Latest: 2.0"
    static const QRegularExpression outdated(
        QStringLiteral(
            R"(^\* '([^']+)' for '([^']+)'.*is outdated! Current: .+?\. Latest: (\S+?)\.?\s*$)"),
        QRegularExpression::MultilineOption);
    // What the terminal sends: colours and line returns around the text.
    static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]|\r"));
    QHash<QString, QString> latest;
    // The escapes are removed first because a colour code before "*" or after the version would
    // keep the anchored pattern from matching. MultilineOption lets each output line match on its
    // own. The line "* 'owner/box' for 'virtualbox' is outdated! Current: 1.0. Latest: 2.0." maps
    // "owner/box virtualbox" to "2.0", because the lazy capture leaves out the closing period. If
    // a key appears on several lines, the last one wins.
    QRegularExpressionMatchIterator matches = outdated.globalMatch(QString(output).remove(escapes));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        latest.insert(key(match.captured(1), match.captured(2)), match.captured(3));
    }
    return latest;
}

QString BoxesWindow::statusText() const
{
    return m_status->text();
}

// A machine counts as using the row when its box name is the same. If the machine gives no
// provider or version, or an empty one, that field matches any row. A machine without a friendly
// name adds an empty entry.
QStringList BoxesWindow::machinesUsing(const BoxRow& row) const
{
    QStringList names;
    for (const VagrantEnvironmentPtr& machine :
         VagrantHelper::sharedInstance().environments().values()) {
        if (machine->boxName().value_or(QString()) != row.name)
            continue;
        if (const std::optional<QString> provider = machine->boxProvider();
            provider && !provider->isEmpty() && *provider != row.provider)
            continue;
        if (const std::optional<QString> version = machine->boxVersion();
            version && !version->isEmpty() && *version != row.version)
            continue;
        names.append(machine->friendlyName().value_or(QString()));
    }
    names.sort();
    return names;
}

void BoxesWindow::reload()
{
    // The selection is copied by value because the pointer points into m_rows, which the next line
    // replaces.
    const BoxRow* before = selectedRow();
    const std::optional<BoxRow> selected = before ? std::optional<BoxRow>(*before) : std::nullopt;
    m_rows = read(InstalledBoxes::shared().boxesFolder());
    m_table->setRowCount(int(m_rows.size()));
    const QLocale locale;
    for (int i = 0; i < m_rows.size(); ++i) {
        const BoxRow& row = m_rows.at(i);
        const QString provider = row.architecture.isEmpty()
                                     ? row.provider
                                     : row.provider + u' ' + u'(' + row.architecture + u')';
        const QString latest = m_latest.value(key(row.name, row.provider));
        const QStringList cells{row.name,
                                row.version,
                                provider,
                                locale.formattedDataSize(row.bytes),
                                machinesUsing(row).join(QStringLiteral(", ")),
                                latest};
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(i, column, new QTableWidgetItem(cells.at(column)));
        m_table->item(i, SizeColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The earlier selection comes back only for a row equal in every field, bytes included, so
        // a change in size drops it.
        if (selected && *selected == row)
            m_table->selectRow(i);
    }
    // The "No boxes" message is cleared only when it is the message showing, so an update-check
    // result stays after a reload.
    if (m_rows.isEmpty())
        m_status->setText(QStringLiteral("No boxes are installed. Add Box... adds one; Up adds "
                                         "the box a machine needs by itself."));
    else if (m_status->text().startsWith(QStringLiteral("No boxes")))
        m_status->clear();
    selectionChanged();
}

// Uses the row of the first selected item. The pointer stays valid only until the next reload
// replaces m_rows.
const BoxRow* BoxesWindow::selectedRow() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

void BoxesWindow::selectionChanged()
{
    const bool selected = selectedRow() != nullptr;
    m_update->setEnabled(selected);
    m_remove->setEnabled(selected);
}

void BoxesWindow::addBox()
{
    showAddBoxDialog(this);
}

void BoxesWindow::updateBox()
{
    const BoxRow* row = selectedRow();
    if (!row)
        return;
    // Only the box name and the provider are passed. The version and the architecture are left for
    // vagrant to choose.
    VagrantHelper::sharedInstance().runBoxCommand(
        {QStringLiteral("update"), QStringLiteral("--box"), row->name, QStringLiteral("--provider"),
         row->provider},
        QStringLiteral("Updating Box %1...").arg(row->name));
}

void BoxesWindow::removeBox()
{
    const BoxRow* row = selectedRow();
    if (!row)
        return;
    // The row is copied because the alert answers later, and a reload may replace m_rows before
    // then.
    const BoxRow box = *row;
    const QStringList users = machinesUsing(box);
    Alert alert;
    alert.messageText =
        QStringLiteral("Remove the box “%1” %2 (%3)?").arg(box.name, box.version, box.provider);
    alert.informativeText =
        users.isEmpty()
            ? QStringLiteral("Its %1 on disk are freed. Vagrant downloads it again when a "
                             "machine needs it.")
                  .arg(QLocale().formattedDataSize(box.bytes))
            : QStringLiteral("These machines use it: %1. Vagrant asks once more in the output "
                             "window.")
                  .arg(users.join(QStringLiteral(", ")));
    alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    // Cancel (index 1) is the default; only button 0, Remove, goes on to run the command.
    alert.defaultButton = 1;
    AlertPresenter::present(this, alert, [box](const AlertResponse& response) {
        if (response.button != 0)
            return;
        QStringList arguments{QStringLiteral("remove"),        box.name,
                              QStringLiteral("--box-version"), box.version,
                              QStringLiteral("--provider"),    box.provider};
        // The architecture is passed only for boxes stored under an architecture folder.
        if (!box.architecture.isEmpty())
            arguments << QStringLiteral("--architecture") << box.architecture;
        VagrantHelper::sharedInstance().runBoxCommand(
            arguments, QStringLiteral("Removing Box %1...").arg(box.name));
    });
}

void BoxesWindow::pruneBoxes()
{
    VagrantHelper::sharedInstance().runBoxCommand({QStringLiteral("prune")},
                                                  QStringLiteral("Pruning Old Box Versions..."));
}

void BoxesWindow::checkForUpdates()
{
    m_status->setText(QStringLiteral("Checking for newer versions..."));
    // The output string is shared by the chunk callback, which appends to it, and the finish
    // callback, which parses it. The QPointer lets a late finish do nothing if the window has
    // already been deleted.
    auto output = std::make_shared<QString>();
    const QPointer<BoxesWindow> self(this);
    VagrantHelper::sharedInstance().runBoxCommand(
        {QStringLiteral("outdated"), QStringLiteral("--global")},
        QStringLiteral("Checking Boxes for Updates..."),
        [self, output](bool succeeded) {
            if (!self)
                return;
            // The output is parsed even when the command failed, and m_latest is replaced rather
            // than merged, so earlier results disappear.
            self->m_latest = readOutdated(*output);
            self->m_status->setText(
                !succeeded ? QStringLiteral("The check for newer versions failed; the output "
                                            "window says why.")
                : self->m_latest.isEmpty()
                    ? QStringLiteral("Every box is up to date.")
                    : QStringLiteral("Newer versions are in the Latest column; Update installs "
                                     "one."));
            self->reload();
        },
        [output](const QString& chunk) { *output += chunk; });
}

} // namespace vesk
