#ifndef DEVICETABLEVIEW_H
#define DEVICETABLEVIEW_H

#include "devgrove_export.h"

#include <QItemSelection>
#include <QTableView>

class DeviceTableModel;

// Shows a DeviceTableModel, turns the selected cell into a device address
// and back, and re-flows the columns to the view's width.
class DEVGROVE_EXPORT DeviceTableView : public QTableView
{
    Q_OBJECT
public:
    explicit DeviceTableView(QWidget *parent = nullptr);

    // Call after the model is set.
    void initView();
    int getCurrentDevice() const;

public slots:
    void selectDevice(int nAddr);
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

signals:
    void currentDeviceChanged(int nAddr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    DeviceTableModel *deviceModel() const;
};

#endif // DEVICETABLEVIEW_H
