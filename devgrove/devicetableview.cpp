/*
 * Wraps a QTableView around a DeviceTableModel found by qobject_cast and translates between the
 * selected cell and a device address in both directions. initView connects selection changes once,
 * so each change emits currentDeviceChanged with the address, or 0 when nothing is selected.
 * selectDevice and resizeEvent go back through the model's getDeviceIndex; the resize path reflows
 * the columns and then restores the selection.
 */
#include "devicetableview.h"

#include "devicetablemodel.h"

#include <QHeaderView>
#include <QResizeEvent>

namespace {

const int kCellWidth = 32;
const int kMinColumns = 5;

// 0 stands for no device: either no DeviceTableModel behind the view or no selected cell. With
// single selection, the first cell is the only one.
int firstAddress(const DeviceTableModel *model, const QModelIndexList &cells)
{
    return model && !cells.isEmpty() ? model->getDeviceAddr(cells.first()) : 0;
}

} // namespace

DeviceTableView::DeviceTableView(QWidget *parent) : QTableView(parent) { }

void DeviceTableView::initView()
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(30);
    verticalHeader()->setMinimumSectionSize(20);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &DeviceTableView::onSelectionChanged, Qt::UniqueConnection);
}

int DeviceTableView::getCurrentDevice() const
{
    if (!selectionModel())
        return 0;
    return firstAddress(deviceModel(), selectionModel()->selectedIndexes());
}

void DeviceTableView::selectDevice(int nAddr)
{
    DeviceTableModel *model = deviceModel();
    // Returning early when the address is already selected avoids touching the selection and
    // re-emitting currentDeviceChanged.
    if (!model || !selectionModel() || nAddr == getCurrentDevice())
        return;
    selectionModel()->select(model->getDeviceIndex(nAddr),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

void DeviceTableView::onSelectionChanged(const QItemSelection &selected,
                                         const QItemSelection &deselected)
{
    Q_UNUSED(deselected)
    emit currentDeviceChanged(firstAddress(deviceModel(), selected.indexes()));
}

// Runs for resizes of the viewport; the columns follow the width of the
// whole view, so a scroll bar coming or going changes nothing. The model is
// reset only when the column count changes, and the selected device stays
// selected across it.
void DeviceTableView::resizeEvent(QResizeEvent *event)
{
    DeviceTableModel *model = deviceModel();
    // With 32-pixel cells, a 400-pixel view gets 12 columns; anything below 160 pixels stays at 5.
    const int columns = qMax(width() / kCellWidth, kMinColumns);
    if (model && columns != model->column()) {
        // The address is read before setColumn because the reset clears the selection, and the
        // same address lands in a different cell afterwards.
        const int device = getCurrentDevice();
        model->setColumn(columns);
        selectDevice(device);
    }
    QTableView::resizeEvent(event);
}

DeviceTableModel *DeviceTableView::deviceModel() const
{
    // Null when no model is set or it is of another type, which every caller here checks.
    return qobject_cast<DeviceTableModel *>(model());
}
