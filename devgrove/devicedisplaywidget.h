#ifndef DEVICEDISPLAYWIDGET_H
#define DEVICEDISPLAYWIDGET_H

#include "devgrove_export.h"

#include <QWidget>

class DeviceTableModel;
class QTimer;

// Demonstration of the address grid: addresses 1 to 127 go online one by one
// every 100 ms, then offline again, round after round.
class DEVGROVE_EXPORT DeviceDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceDisplayWidget(QWidget *parent = nullptr);

private:
    void onTimeout();

    DeviceTableModel *m_model;
    QTimer *m_timer;
    int m_nextAddr;
    bool m_phase = true;
};

#endif // DEVICEDISPLAYWIDGET_H
