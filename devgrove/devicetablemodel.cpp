/*
 * Keeps one online flag per address in a flat vector and maps table cells onto it row by row
 * through mapToVectorIndex, so the column count alone sets the grid's shape. hasAddress guards
 * reads and writes against foreign, out-of-range or padding cells. setData and the per-address
 * setOnline emit dataChanged for a single cell, while setColumn and the bulk setOnline reset the
 * model because the layout or every cell changes.
 */
#include "devicetablemodel.h"

#include <QColor>

namespace {

// A range given backwards is empty and there is always at least one column,
// so the layout never divides by zero or sizes anything negative.
int addressCount(int first, int last)
{
    return last >= first ? last - first + 1 : 0;
}

} // namespace

DeviceTableModel::DeviceTableModel(int first, int last, int columns, QObject *parent)
    : QAbstractTableModel(parent),
      m_first(first),
      m_last(last),
      m_columns(qMax(columns, 1)),
      m_online(addressCount(first, last), false)
{ }

int DeviceTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Ceiling division: 127 addresses in 8 columns give (127 + 7) / 8 = 16 rows, and an empty
    // range gives 0 rows.
    return (m_online.size() + m_columns - 1) / m_columns;
}

int DeviceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DeviceTableModel::data(const QModelIndex &index, int role) const
{
    if (!hasAddress(index))
        return QVariant();
    const int i = mapToVectorIndex(index);
    switch (role) {
    case Qt::DisplayRole:
        // Display shows the address itself; edit exposes the online flag as a bool.
        return m_first + i;
    case Qt::EditRole:
        return m_online.at(i);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Offline cells return no brush, so the view's own background shows through.
        return m_online.at(i) ? QVariant(QColor(128, 255, 255)) : QVariant();
    default:
        return QVariant();
    }
}

// Only the online flag can be set; any other role stores nothing.
bool DeviceTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Comparing with the current flag through data() rejects an unchanged value, so no dataChanged
    // is emitted for it and false is returned.
    if (role != Qt::EditRole || !hasAddress(index) || data(index, role) == value)
        return false;
    m_online[mapToVectorIndex(index)] = value.toBool();
    emit dataChanged(index, index);
    return true;
}

QVariant DeviceTableModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

// Offline cells are neither selectable nor enabled, so a selection always
// names an address that has answered.
Qt::ItemFlags DeviceTableModel::flags(const QModelIndex &index) const
{
    if (!hasAddress(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_online.at(mapToVectorIndex(index)))
        return f | Qt::ItemIsSelectable;
    // Online cells keep the base flags, enabled among them, and gain selectable.
    return f & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void DeviceTableModel::setColumn(int columns)
{
    beginResetModel();
    m_columns = qMax(columns, 1);
    endResetModel();
}

int DeviceTableModel::column() const
{
    return m_columns;
}

// 0 (no device) for an invalid index.
int DeviceTableModel::getDeviceAddr(const QModelIndex &index) const
{
    return index.isValid() ? m_first + mapToVectorIndex(index) : 0;
}

QModelIndex DeviceTableModel::getDeviceIndex(int nAddr) const
{
    if (nAddr < m_first || nAddr > m_last)
        return QModelIndex();
    const int i = nAddr - m_first;
    // Inverse of mapToVectorIndex: with first 1 and 8 columns, address 20 is i = 19, which lands
    // at row 2, column 3.
    return index(i / m_columns, i % m_columns);
}

int DeviceTableModel::mapToVectorIndex(const QModelIndex &index) const
{
    return index.row() * m_columns + index.column();
}

void DeviceTableModel::setOnline(bool bOnline)
{
    beginResetModel();
    m_online.fill(bOnline);
    endResetModel();
}

void DeviceTableModel::setOnline(int nAddr, bool bOnline)
{
    const QModelIndex cell = getDeviceIndex(nAddr);
    if (!cell.isValid())
        return;
    // The vector index is the address offset, the same value mapToVectorIndex gives for cell.
    m_online[nAddr - m_first] = bOnline;
    emit dataChanged(cell, cell);
}

bool DeviceTableModel::hasAddress(const QModelIndex &index) const
{
    // The column check rejects indexes from a wider layout. The size check rejects padding cells
    // in the last row: with 1..127 in 8 columns, row 15 column 7 maps to 127, one past the 127
    // flags.
    if (!index.isValid() || index.model() != this || index.column() >= m_columns)
        return false;
    const int i = mapToVectorIndex(index);
    return i >= 0 && i < m_online.size();
}
