#ifndef VELOCITYMODELWIDGET_H
#define VELOCITYMODELWIDGET_H

#include "motormodepage.h"

namespace Ui {
class VelocityModelWidget;
}

// The velocity-mode tab: switches the selected drive into velocity mode,
// enables, holds, releases and quick-stops it, starts it at a set speed in
// step/s, and shows the current speed in step/s and rpm once or by polling.
class VelocityModelWidget : public MotorModePage
{
    Q_OBJECT
public:
    explicit VelocityModelWidget(QWidget *parent = nullptr);
    ~VelocityModelWidget() override;

    // A received frame's parsed copy; true when it was a speed reply.
    bool ParseDatas(const QByteArray &datas) override;

public slots:
    void on_pushButton_toVelocityModel_clicked();
    void on_pushButton_runForward_clicked();
    void on_pushButton_runBackward_clicked();
    void on_pushButton_stop_clicked();
    void on_pushButton_getCurrentSpeed_clicked();
    void getCurrentSpeed();
    void on_checkBox_refreshSpeed_toggled(bool bChecked);
    void on_BtnPVStart_clicked();

protected:
    void poll() override;
    void sendShowQueries() override;

private:
    void runAt(quint16 direction, quint32 speed);
    void showSpeed(qint32 v);

    Ui::VelocityModelWidget *ui;
};

#endif // VELOCITYMODELWIDGET_H
