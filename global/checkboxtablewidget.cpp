/*
 * Keeps the header's check box in step with the column-0 check states. A header click reaches
 * setAllCheckState, which sets every row and then announces once. Clicks on column 0, item changes
 * and inserted or removed rows each recompute the combined state in getAllCheckState and send it
 * to the header.
 */
#include "checkboxtablewidget.h"

#include "checkboxheaderview.h"

CheckBoxTableWidget::CheckBoxTableWidget(QWidget *parent) : QTableWidget(parent)
{
    initTableWidget();
}

CheckBoxTableWidget::CheckBoxTableWidget(int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent)
{
    initTableWidget();
}

void CheckBoxTableWidget::initTableWidget()
{
    auto *header = new CheckBoxHeaderView(Qt::Horizontal, this);
    setHorizontalHeader(header);
    connect(header, &CheckBoxHeaderView::checkStausChange, this,
            &CheckBoxTableWidget::setAllCheckState);
    connect(this, &CheckBoxTableWidget::checkStausChange, header,
            &CheckBoxHeaderView::setCheckState);
    connect(this, &QTableWidget::cellClicked, this, &CheckBoxTableWidget::onCellClicked);
    // Check states changed by keyboard or by code, and rows coming or going,
    // change the combined state too: the header must not show a stale one.
    connect(this, &QTableWidget::itemChanged, this, &CheckBoxTableWidget::onItemChanged);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CheckBoxTableWidget::onRowChanged);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &CheckBoxTableWidget::onRowChanged);
}

Qt::CheckState CheckBoxTableWidget::getAllCheckState() const
{
    int checked = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *cell = item(row, 0);
        if (cell && cell->checkState() == Qt::Checked)
            ++checked;
    }
    // A row without a column-0 item counts as unchecked. With 3 rows and 3 checked the result is
    // Checked, and with 1 checked it is PartiallyChecked. With no rows, 0 equals 0, so the result
    // is Checked.
    if (checked == rowCount())
        return Qt::Checked;
    return checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void CheckBoxTableWidget::setAllCheckState(Qt::CheckState checkState)
{
    // One announcement for the whole change rather than one per row.
    m_bSettingAll = true;
    for (int row = 0; row < rowCount(); ++row) {
        if (QTableWidgetItem *cell = item(row, 0))
            cell->setCheckState(checkState);
    }
    // Cleared before announcing, so that later single edits reach onRowChanged through
    // onItemChanged again.
    m_bSettingAll = false;
    // The header gets the recomputed state, not the one it asked for, so rows lacking an item keep
    // it from showing checked.
    onRowChanged();
}

void CheckBoxTableWidget::onRowChanged()
{
    emit checkStausChange(getAllCheckState());
}

void CheckBoxTableWidget::onCellClicked(int row, int column)
{
    Q_UNUSED(row);
    if (column == 0)
        onRowChanged();
}

void CheckBoxTableWidget::onItemChanged(QTableWidgetItem *item)
{
    if (item->column() == 0 && !m_bSettingAll)
        onRowChanged();
}
