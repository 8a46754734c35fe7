/*
 * Backs one editor table with a list of rows, each a list of JSON cells, and a separate list of
 * motor addresses that gives the columns. Structural changes (insert, remove, copy a column,
 * reset) each run inside a full model reset. setCells emits dataChanged and setHeaderData emits
 * headerDataChanged for what they touch. isCell checks a row's width and the address count
 * separately, so a row shorter than the address list, as resetContents may store, reads as empty
 * past its end. New cells copy the default cell chosen at construction.
 */
#include "syncactiondatamodel.h"

namespace {

// smallestFreeAddress searches this range, the same 1..247 that ProjectValues allows.
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 247;

// New rows and columns get this cell: a step or an operation of type None.
QJsonObject defaultCellFor(bool bStepTable)
{
    if (bStepTable)
        return {{QStringLiteral("Name"), QStringLiteral("不动作")},
                {QStringLiteral("StepType"), QStringLiteral("None")}};
    return {{QStringLiteral("Name"), QStringLiteral("无操作")},
            {QStringLiteral("OperationType"), QStringLiteral("None")}};
}

} // namespace

SyncActionDataModel::SyncActionDataModel(bool bStepTable, QObject *parent)
    : QAbstractTableModel(parent), m_defaultCell(defaultCellFor(bStepTable))
{ }

int SyncActionDataModel::rowCount(const QModelIndex &parent) const
{
    // This is a flat table: a valid parent index has no rows or columns under it.
    return parent.isValid() ? 0 : m_rows.size();
}

int SyncActionDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_motorAddrs.size();
}

QVariant SyncActionDataModel::data(const QModelIndex &index, int role) const
{
    // isCell checks both the row's width and the address list, so an index left over from a larger
    // table gives an empty variant.
    if (!index.isValid() || !isCell(index.column(), index.row()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The edit role gives the same Name text. Cells change only through setCells, since flags
        // never adds ItemIsEditable.
        return cellText(cellAt(index.column(), index.row()));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant SyncActionDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers number rows from 1 for display, and the edit role gives the 0-based row.
    // The horizontal edit role gives the raw address, so a column at address 3 shows "3号电机".
    const bool isColumn = section >= 0 && section < m_motorAddrs.size();
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical)
            return QString::number(section + 1);
        return isColumn ? QStringLiteral("%1号电机").arg(m_motorAddrs.at(section)) : QVariant();
    }
    if (role == Qt::EditRole) {
        if (orientation == Qt::Vertical)
            return section;
        return isColumn ? QVariant(m_motorAddrs.at(section)) : QVariant();
    }
    return QVariant();
}

bool SyncActionDataModel::setHeaderData(int section, Qt::Orientation orientation,
                                        const QVariant &value, int role)
{
    // Only a horizontal edit-role change to an existing column is taken. The value becomes that
    // column's address, and toInt makes a non-number 0.
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 ||
        section >= m_motorAddrs.size())
        return false;
    m_motorAddrs[section] = value.toInt();
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool SyncActionDataModel::insertRows(int row, int count, const QModelIndex &)
{
    beginResetModel();
    for (int i = 0; i < count; ++i) {
        // Clamping makes any row position insertable: row -2 goes to the top and a row past the
        // end is appended. Each new row gets one default cell per address.
        const int at = qBound(0, row + i, m_rows.size());
        m_rows.insert(at, Row());
        for (int c = 0; c < m_motorAddrs.size(); ++c)
            m_rows[at].append(m_defaultCell);
    }
    endResetModel();
    return true;
}

// This widens only the rows, not m_motorAddrs. appendMotor appends the address first, so both
// lengths agree after it.
bool SyncActionDataModel::insertColumns(int column, int count, const QModelIndex &)
{
    beginResetModel();
    for (Row &row : m_rows) {
        for (int i = 0; i < count; ++i)
            row.insert(qBound(0, column + i, row.size()), m_defaultCell);
    }
    endResetModel();
    return true;
}

bool SyncActionDataModel::removeRows(int row, int count, const QModelIndex &)
{
    beginResetModel();
    // Each pass removes at the same index, so later rows slide into it. For example, removeRows(1,
    // 2) on 4 rows drops the original rows 1 and 2. An out-of-range row removes nothing, and the
    // result is still true.
    for (int i = 0; i < count; ++i) {
        if (row >= 0 && row < m_rows.size())
            m_rows.removeAt(row);
    }
    endResetModel();
    return true;
}

bool SyncActionDataModel::removeColumns(int column, int count, const QModelIndex &)
{
    beginResetModel();
    // The loop stops once column runs past the shrinking address list, so a count that is too
    // large removes only the columns that exist.
    for (int i = 0; i < count && column >= 0 && column < m_motorAddrs.size(); ++i) {
        m_motorAddrs.removeAt(column);
        for (Row &row : m_rows) {
            if (column < row.size())
                row.removeAt(column);
        }
    }
    // With no motors left, the rows would be empty lists. Clearing them keeps rowCount at 0 for an
    // empty table.
    if (m_motorAddrs.isEmpty())
        m_rows.clear();
    endResetModel();
    return true;
}

Qt::ItemFlags SyncActionDataModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void SyncActionDataModel::appendMotor(int address)
{
    m_motorAddrs.append(address);
    // columnCount() already counts the new address, so with n old columns it passes n+1. That is
    // clamped to each row's size n, which appends the cell.
    insertColumns(columnCount(), 1);
}

bool SyncActionDataModel::copyMotorColumn(int sourceColumn, int address)
{
    if (sourceColumn < 0 || sourceColumn >= m_motorAddrs.size())
        return false;
    beginResetModel();
    m_motorAddrs.append(address);
    for (Row &row : m_rows)
        row.append(sourceColumn < row.size() ? row.at(sourceColumn) : m_defaultCell);
    endResetModel();
    return true;
}

void SyncActionDataModel::appendRow()
{
    insertRows(rowCount(), 1);
}

void SyncActionDataModel::clearRows()
{
    // This keeps the addresses and emits no reset signal, unlike clearTable.
    m_rows.clear();
}

void SyncActionDataModel::clearTable()
{
    beginResetModel();
    m_rows.clear();
    m_motorAddrs.clear();
    endResetModel();
}

int SyncActionDataModel::smallestFreeAddress() const
{
    // The scan runs upward from 1, so addresses {1, 2, 4} give 3. When all 247 are taken, 1 is
    // returned even though a column already has it.
    for (int address = kFirstAddress; address <= kLastAddress; ++address) {
        if (!m_motorAddrs.contains(address))
            return address;
    }
    return kFirstAddress;
}

QJsonObject SyncActionDataModel::cellAt(int column, int row) const
{
    // An out-of-range position gives an empty object rather than a default cell.
    return isCell(column, row) ? m_rows.at(row).at(column) : QJsonObject();
}

QString SyncActionDataModel::cellText(const QJsonObject &cell)
{
    // Going through QVariant lets a numeric Name show as text. A missing Name gives an empty
    // string.
    return cell.value(QStringLiteral("Name")).toVariant().toString();
}

bool SyncActionDataModel::hasNoCells() const
{
    return m_rows.isEmpty() || m_motorAddrs.isEmpty();
}

void SyncActionDataModel::setCells(const QJsonObject &cell, int column, int row)
{
    // A row or column past the end is ignored. A negative column means every cell of the row.
    if (row < 0 || row >= m_rows.size())
        return;
    Row &cells = m_rows[row];
    if (column >= cells.size())
        return;
    if (column >= 0) {
        cells[column] = cell;
        emit dataChanged(index(row, column), index(row, column));
        return;
    }
    for (QJsonObject &each : cells)
        each = cell;
    // An empty row emits nothing, so that index(row, -1) is never signalled.
    if (!cells.isEmpty())
        emit dataChanged(index(row, 0), index(row, cells.size() - 1));
}

void SyncActionDataModel::resetContents(const QList<int> &motorAddrs, const QList<Row> &rows)
{
    beginResetModel();
    m_motorAddrs = motorAddrs;
    m_rows = rows;
    endResetModel();
}

bool SyncActionDataModel::isCell(int column, int row) const
{
    // Both checks are needed, because a row may be narrower or wider than the address list after
    // resetContents.
    return row >= 0 && row < m_rows.size() && column >= 0 && column < m_rows.at(row).size() &&
            column < m_motorAddrs.size();
}
