#ifndef POSITIONMODELWIDGET_H
#define POSITIONMODELWIDGET_H

#include "motormodepage.h"

namespace Ui {
class PositionModelWidget;
}

// The position-mode tab: switches the selected drive into position or homing
// mode, enables, holds, releases and quick-stops it, runs relative and
// absolute moves, homes, sets zero and home, clears faults, and shows the
// current position once or by polling, in pulses or as an angle when the
// drive asks for it.
class PositionModelWidget : public MotorModePage
{
    Q_OBJECT
public:
    explicit PositionModelWidget(QWidget *parent = nullptr);
    ~PositionModelWidget() override;

    // A received frame's parsed copy; true when it was one of this page's
    // replies that it took (angle flag, position).
    bool ParseDatas(const QByteArray &datas) override;
    bool isAngleDisplay() const { return m_bAngleDisplay; }
    // Degrees, minutes and seconds of a pulse count, 16383 pulses a turn;
    // negative counts give negative parts.
    static QString Pulses2Angle(int pulses);

public slots:
    void changeModel(int nType);
    void on_pushButton_runForward_clicked();
    void on_pushButton_runBackward_clicked();
    void on_pushButton_stop1_clicked();
    void on_pushButton_goto_clicked();
    void on_pushButton_gohome_clicked();
    void on_pushButton_stop2_clicked();
    void on_pushButton_getCurrentPostion_clicked();
    void on_pushButton_setAsZero_clicked();
    void on_pushButton_setAsHome_clicked();
    void getCurrentPostion();
    void on_checkBox_refreshPosition_toggled(bool bChecked);
    void on_BtnStart_clicked();

protected:
    void poll() override;
    void sendShowQueries() override;
    void onMotorChanged() override;

private:
    void runRelative(quint16 direction, quint32 count);
    void showPosition(const QByteArray &datas);

    Ui::PositionModelWidget *ui;
    bool m_bAngleDisplay = false;
};

#endif // POSITIONMODELWIDGET_H
