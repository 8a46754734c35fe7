/*
 * Implements the position tab on top of MotorModePage. Button slots check the motor, then queue
 * register writes and control-word values in a fixed order through setParameter and writeControl.
 * Replies come in through ParseDatas, which keeps the angle-display flag, stores the hardware
 * identity and shows the polled position. Showing the tab reads the flag and the identity, and
 * changing motor clears the flag.
 */
#include "positionmodelwidget.h"
#include "ui_positionmodelwidget.h"

#include "drivefamily.h"
#include "driveregisters.h"

using namespace DriveRegisters;
using namespace ModeRegisters;

PositionModelWidget::PositionModelWidget(QWidget *parent)
    : MotorModePage(parent), ui(new Ui::PositionModelWidget)
{
    ui->setupUi(this);
    // The entry order matters: changeModel treats index 0 as position mode and any other index as
    // homing.
    ui->pushButton_changeModel->appendMenu(QStringLiteral("切换到位置模式"));
    ui->pushButton_changeModel->appendMenu(QStringLiteral("切换到Gohome模式"));
    ui->pushButton_changeModel->setCurrentMenu(0);
    bindCommonWidgets(ui->pushButton_fastStop, ui->pushButton_runForward,
                      ui->pushButton_runBackward);
    // Must come before any toggle of the refresh box, because the toggle handler uses the bound
    // widgets.
    bindPolling(ui->checkBox_refreshPosition, ui->checkBox_lock, ui->spinBox_refreshInterval);

    connect(ui->pushButton_changeModel, &KmComplexButton::menuTriggered, this,
            &PositionModelWidget::changeModel);
}

PositionModelWidget::~PositionModelWidget()
{
    delete ui;
}

void PositionModelWidget::changeModel(int nType)
{
    if (isMotorSelected())
        setParameter(OperatingMode, nType != 0 ? HomingMode : PositionMode, 2);
}

void PositionModelWidget::on_pushButton_runForward_clicked()
{
    if (isMotorSelected())
        runRelative(1, quint32(ui->spinBox_targetPosition1->value()));
}

void PositionModelWidget::on_pushButton_runBackward_clicked()
{
    if (isMotorSelected())
        runRelative(0, quint32(ui->spinBox_targetPosition1->value()));
}

void PositionModelWidget::on_pushButton_stop1_clicked()
{
    if (isMotorSelected())
        writeControl(Hold);
}

void PositionModelWidget::on_pushButton_goto_clicked()
{
    if (!isMotorSelected())
        return;
    // The three writes are queued in this order, so the start follows the target and the mode it
    // acts on.
    setParameter(MoveSteps, ui->spinBox_targetPosition2->value(), 4);
    writeControl(AbsoluteMode);
    writeControl(StartAbsolute);
}

void PositionModelWidget::on_pushButton_gohome_clicked()
{
    if (!isMotorSelected())
        return;
    // The same mode and start writes as goto, without writing MoveSteps first.
    writeControl(AbsoluteMode);
    writeControl(StartAbsolute);
}

void PositionModelWidget::on_pushButton_stop2_clicked()
{
    if (isMotorSelected())
        writeControl(Hold);
}

void PositionModelWidget::on_pushButton_getCurrentPostion_clicked()
{
    if (isMotorSelected())
        getCurrentPostion();
}

void PositionModelWidget::on_pushButton_setAsZero_clicked()
{
    if (isMotorSelected())
        setParameter(SetZero, SetZeroCommand, 2);
}

void PositionModelWidget::on_pushButton_setAsHome_clicked()
{
    if (isMotorSelected())
        setParameter(SetHome, SetHomeCommand, 2);
}

void PositionModelWidget::getCurrentPostion()
{
    // Times out after one poll interval, not after RequestTimeoutMs.
    sendRead(ReadInput, CurrentPosition, pollIntervalMs());
}

void PositionModelWidget::on_checkBox_refreshPosition_toggled(bool bChecked)
{
    setPolling(bChecked);
}

void PositionModelWidget::on_BtnStart_clicked()
{
    if (!isMotorSelected())
        return;
    const int v = ui->spinBox_targetPosition1->value();
    // Example: -500 on an unsigned drive sends direction 0 and count 500. On a signed model it
    // sends direction 1 and count 0xFFFFFE0C.
    runRelative(moveDirection(v), moveCount(v));
}

// The arc seconds pass the int range from about 27 million pulses on.
QString PositionModelWidget::Pulses2Angle(int pulses)
{
    // 1296000 is the arc seconds in a full turn (360 × 3600), and the result is truncated.
    // Example: 8192 pulses give 648039 seconds, shown as 180°0'39".
    const qint64 seconds = qint64(pulses * 1296000.0 / 16383.0);
    return QStringLiteral("%1°%2'%3\"")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60)
            .arg(seconds % 60);
}

bool PositionModelWidget::ParseDatas(const QByteArray &datas)
{
    // Replies from any other address return false and change nothing.
    if (!isFromMotor(datas))
        return false;
    const int function = PageReply::function(datas);
    const int reg = PageReply::word(datas, 2);
    if (function == ReadHolding) {
        if (reg != AngleDisplay)
            return false;
        // A short reply still counts as taken, but the flag stays unchanged.
        if (replyHolds(datas, 2))
            m_bAngleDisplay = PageReply::word(PageReply::registerData(datas), 0) == 1;
        return true;
    }
    if (function != ReadInput)
        return false;
    if (reg == HardwareVersion) {
        takeVersionReply(datas);
        qCDebug(lcModePages) << "PP m_strVersion" << m_strVersion;
        // Returns false even though the identity was stored.
        return false;
    }
    if (reg == CurrentPosition) {
        // Marked as answered before the length check in showPosition, so even a short position
        // reply frees the next poll.
        pollAnswered();
        showPosition(datas);
        return true;
    }
    return false;
}

void PositionModelWidget::showPosition(const QByteArray &datas)
{
    if (!replyHolds(datas, 4))
        return;
    const qint32 pulses = int32At(datas);
    ui->lineEdit_currentPosition->setText(m_bAngleDisplay ? Pulses2Angle(pulses)
                                                          : QStringLiteral("%1").arg(pulses));
}

void PositionModelWidget::poll()
{
    getCurrentPostion();
}

void PositionModelWidget::sendShowQueries()
{
    // Until the flag's reply arrives, positions show as pulses, because onMotorChanged left the
    // flag false.
    sendRead(ReadHolding, AngleDisplay, RequestTimeoutMs);
    queryVersionInfo(HardwareVersion);
}

// The flag belongs to the drive that answered it.
void PositionModelWidget::onMotorChanged()
{
    m_bAngleDisplay = false;
}

void PositionModelWidget::runRelative(quint16 direction, quint32 count)
{
    // Direction, count, relative mode, then start, queued in that order. int(count) becomes
    // unsigned again in setParameter, so a count above INT_MAX keeps its bits.
    setParameter(MoveDirection, direction, 2);
    setParameter(MoveSteps, int(count), 4);
    writeControl(RelativeMode);
    writeControl(StartRelative);
}
