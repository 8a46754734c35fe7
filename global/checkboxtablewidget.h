#ifndef CHECKBOXTABLEWIDGET_H
#define CHECKBOXTABLEWIDGET_H

#include "global_export.h"

#include <QTableWidget>

class QTableWidgetItem;

// Table whose column-0 items carry a check state per row, with a header box
// (CheckBoxHeaderView) that shows the rows' combined state and sets all rows.
// Every row needs a checkable item in column 0; its owner creates it.
class GLOBAL_EXPORT CheckBoxTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit CheckBoxTableWidget(QWidget *parent = nullptr);
    CheckBoxTableWidget(int rows, int columns, QWidget *parent = nullptr);

    // Checked when every row is checked (also for no rows), unchecked when
    // none is, partially checked otherwise.
    Qt::CheckState getAllCheckState() const;

signals:
    // The combined state of the rows changed.
    void checkStausChange(Qt::CheckState checkState);

public slots:
    void setAllCheckState(Qt::CheckState checkState);
    // Re-announces the combined state; owners call it after adding or removing rows.
    void onRowChanged();

protected:
    void initTableWidget();

protected slots:
    void onCellClicked(int row, int column);

private:
    void onItemChanged(QTableWidgetItem *item);

    bool m_bSettingAll = false;
};

#endif // CHECKBOXTABLEWIDGET_H
