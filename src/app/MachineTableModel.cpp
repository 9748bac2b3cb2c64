/*
 * Presents the machine index as a flat table: one row per machine id, one column per Column value.
 * setEnvironments removes rows for ids that left, then inserts arrivals in place when the
 * surviving ids keep their order. Otherwise it resets the model. m_ids, m_records and m_titles run
 * in parallel by row, and m_rowOfId maps an id back to its row; all are refreshed at the end of
 * each update. data also reads m_checking and m_inProgress, keyed by id, and icons are cached per
 * state.
 */
#include "MachineTableModel.h"

#include <QPixmap>
#include <QSet>

#include "Icons.h"
#include "MachineCommands.h"

namespace vesk {

MachineTableModel::MachineTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void MachineTableModel::setEnvironments(const VagrantEnvironmentDictionary& environments)
{
    // Row changes happen only when the id list differs; otherwise only the refresh below runs.
    if (environments.ids() != m_ids) {
        removeMissingRows(environments);
        // Removal comes first, so insertArrivedRows compares the new order against surviving ids
        // only.
        if (!insertArrivedRows(environments)) {
            // The index reordered its machines: start over (views restore what they can).
            beginResetModel();
            m_ids = environments.ids();
            m_records = environments.values();
            m_titles = machineTitles(m_records);
            endResetModel();
        }
    }
    // Same ids in the same order now: every record is new, most of them unchanged.
    m_records = environments.values();
    m_titles = machineTitles(m_records);
    m_rowOfId.clear();
    m_rowOfId.reserve(m_ids.size());
    for (int row = 0; row < m_ids.size(); ++row)
        m_rowOfId.insert(m_ids.at(row), row);
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_ids.size()) - 1, ColumnCount - 1));
}

void MachineTableModel::removeMissingRows(const VagrantEnvironmentDictionary& environments)
{
    // From the bottom up, one run of neighbouring rows at a time, so rows above keep their numbers.
    int row = int(m_ids.size()) - 1;
    while (row >= 0) {
        if (environments.contains(m_ids.at(row))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !environments.contains(m_ids.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        m_ids.remove(first, row - first + 1);
        m_records.remove(first, row - first + 1);
        m_titles.clear(); // made again once the rows are settled
        endRemoveRows();
        row = first - 1;
    }
}

bool MachineTableModel::insertArrivedRows(const VagrantEnvironmentDictionary& environments)
{
    // Taken after removals, so present holds surviving ids only.
    const QSet<QString> present(m_ids.cbegin(), m_ids.cend());
    // What is left must be in the new order already; new machines then only slot in.
    QStringList kept;
    for (const QString& id : environments.ids()) {
        if (present.contains(id))
            kept.append(id);
    }
    // Example: survivors [a,b], new order [b,x,a]: kept is [b,a], not [a,b], so the caller resets.
    if (kept != m_ids)
        return false;
    const QStringList& ids = environments.ids();
    int row = 0;
    // A row whose id already matches is kept. Otherwise a run of new ids starts there and ends
    // before the next surviving id, inserted as one block. Example: m_ids [a,c], ids [a,b,x,c]:
    // row 1 mismatches, last stops at 2 because c is present, and rows 1–2 are inserted.
    while (row < ids.size()) {
        if (row < m_ids.size() && m_ids.at(row) == ids.at(row)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < ids.size() && !present.contains(ids.at(last + 1)))
            ++last;
        beginInsertRows({}, row, last);
        for (int i = row; i <= last; ++i) {
            m_ids.insert(i, ids.at(i));
            m_records.insert(i, environments.value(ids.at(i)));
            m_titles.clear();
        }
        endInsertRows();
        row = last + 1;
    }
    return true;
}

VagrantEnvironmentPtr MachineTableModel::environment(int row) const
{
    // Out-of-range rows give null, which data turns into an empty QVariant for bad indexes.
    return row >= 0 && row < m_records.size() ? m_records.at(row) : nullptr;
}

QString MachineTableModel::machineId(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : QString();
}

int MachineTableModel::rowOfMachine(const QString& id) const
{
    // -1 for an unknown id; the map is refreshed only in setEnvironments.
    return m_rowOfId.value(id, -1);
}

int MachineTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int MachineTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon MachineTableModel::stateIcon(VagrantEnvironmentState state) const
{
    // Icons are made once per state and kept for the model's life.
    auto it = m_stateIcons.constFind(state);
    if (it == m_stateIcons.constEnd()) {
        const QString image = imageForState(state);
        QIcon icon;
        if (!image.isEmpty()) {
            icon = veskIcon(image);
        } else {
            // No picture for other states, as in the tray, but the same room, so captions align.
            QPixmap blank(16, 16);
            blank.fill(Qt::transparent);
            icon = QIcon(blank);
        }
        it = m_stateIcons.insert(state, icon);
    }
    return *it;
}

QVariant MachineTableModel::data(const QModelIndex& index, int role) const
{
    const VagrantEnvironmentPtr record = environment(index.row());
    if (!record || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const VagrantEnvironment& e = *record;
    // Answered in every column, so any cell of a row yields its machine id.
    if (role == MachineIdRole)
        return m_ids.at(index.row());
    const bool checking = m_checking.contains(m_ids.at(index.row()));
    if (role == Qt::DecorationRole && index.column() == StateColumn)
        return stateIcon(checking || e.folderMissing() ? VagrantEnvironmentStateOther : e.state());
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (Column(index.column())) {
    case StateColumn:
        return machineCaption(e, checking, m_inProgress.value(m_ids.at(index.row())));
    case NameColumn:
        if (role == Qt::ToolTipRole)
            return QStringLiteral("%1 (%2)").arg(e.name().value_or(QString()), e.shortId());
        // Row changes clear m_titles, and views may ask for data before it is refilled, so a short
        // list falls back to computing the title on the spot.
        return index.row() < m_titles.size() ? m_titles.at(index.row()) : machineTitle(e);
    case ProviderColumn:
        return e.provider().value_or(QString());
    case BoxColumn:
        // The version appears only in the tooltip and only when the box has one; otherwise both
        // roles give the box name.
        if (role == Qt::ToolTipRole && e.boxVersion())
            return QStringLiteral("%1, version %2")
                .arg(e.boxName().value_or(QString()), *e.boxVersion());
        return e.boxName().value_or(QString());
    case FolderColumn:
        return e.path().value_or(QString());
    case ColumnCount:
        break;
    }
    return {};
}

QVariant MachineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display labels are given; rows have no header text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case StateColumn:
        return QStringLiteral("State");
    case NameColumn:
        return QStringLiteral("Name");
    case ProviderColumn:
        return QStringLiteral("Provider");
    case BoxColumn:
        return QStringLiteral("Box");
    case FolderColumn:
        return QStringLiteral("Project Folder");
    case ColumnCount:
        break;
    }
    return {};
}

} // namespace vesk
