/*
 * Velocity-mode page on top of MotorModePage. Its buttons write parameters and then a control word
 * to the selected drive. The current speed is read on request, or by the base's polling through
 * poll(). Replies arrive through ParseDatas: a hardware-version reply goes to the base, and a
 * speed reply goes to showSpeed. showSpeed's scaling depends on the version text in m_strVersion
 * and on takesSignedMoves(). sendShowQueries asks for that version.
 */
#include "velocitymodelwidget.h"
#include "ui_velocitymodelwidget.h"

#include "drivefamily.h"
#include "driveregisters.h"

using namespace DriveRegisters;
using namespace ModeRegisters;

namespace {

const qint64 StepsPerTurn = 200;
const qint64 SecondsPerMinute = 60;

// Drives whose model class is "V" report tenths.
qint64 shown(qint64 value, bool tenths)
{
    // Multiplies by 0.1 and truncates toward zero: 1234 gives 123, and -15 gives -1.
    return tenths ? qint64(double(value) * 0.1) : value;
}

void showIn(QSpinBox *box, qint64 value)
{
    // Clamps in 64 bits before narrowing to int, so a speed outside the box's range shows as the
    // nearer limit.
    box->setValue(int(qBound<qint64>(box->minimum(), value, box->maximum())));
}

} // namespace

VelocityModelWidget::VelocityModelWidget(QWidget *parent)
    : MotorModePage(parent), ui(new Ui::VelocityModelWidget)
{
    ui->setupUi(this);
    bindCommonWidgets(ui->pushButton_fastStop, ui->pushButton_runForward,
                      ui->pushButton_runBackward);
    bindPolling(ui->checkBox_refreshSpeed, ui->checkBox_lock, ui->spinBox_refreshInterval);
}

VelocityModelWidget::~VelocityModelWidget()
{
    delete ui;
}

void VelocityModelWidget::on_pushButton_toVelocityModel_clicked()
{
    if (isMotorSelected())
        setParameter(OperatingMode, VelocityMode, 2);
}

void VelocityModelWidget::on_pushButton_runForward_clicked()
{
    // Forward writes direction 1 and backward writes 0, both with the box's speed. on_BtnPVStart
    // instead takes both from the signed value.
    if (isMotorSelected())
        runAt(1, quint32(ui->spinBox_targetSpeed->value()));
}

void VelocityModelWidget::on_pushButton_runBackward_clicked()
{
    if (isMotorSelected())
        runAt(0, quint32(ui->spinBox_targetSpeed->value()));
}

void VelocityModelWidget::on_pushButton_stop_clicked()
{
    if (isMotorSelected())
        writeControl(Hold);
}

void VelocityModelWidget::on_pushButton_getCurrentSpeed_clicked()
{
    if (isMotorSelected())
        getCurrentSpeed();
}

void VelocityModelWidget::getCurrentSpeed()
{
    sendRead(ReadInput, CurrentSpeed, pollIntervalMs());
}

void VelocityModelWidget::on_checkBox_refreshSpeed_toggled(bool bChecked)
{
    setPolling(bChecked);
}

void VelocityModelWidget::on_BtnPVStart_clicked()
{
    if (!isMotorSelected())
        return;
    const int v = ui->spinBox_targetSpeed->value();
    runAt(moveDirection(v), moveCount(v));
}

bool VelocityModelWidget::ParseDatas(const QByteArray &datas)
{
    // Only ReadInput replies from this page's motor are considered, and the register address is
    // the word at offset 2.
    if (!isFromMotor(datas) || PageReply::function(datas) != ReadInput)
        return false;
    const int reg = PageReply::word(datas, 2);
    if (reg == HardwareVersion) {
        takeVersionReply(datas);
        // The version reply is stored for showSpeed, and the function returns false because it is
        // not a speed reply.
        return false;
    }
    if (reg != CurrentSpeed)
        return false;
    // The poll counts as answered even when the reply is too short to show a value.
    pollAnswered();
    if (replyHolds(datas, 4))
        showSpeed(int32At(datas));
    return true;
}

// The two signed models report rpm; the others the magnitude in step/s,
// whose sign the page takes from the set speed. Products are taken in 64
// bits: rpm x 200 and step/s x 60 pass the int range.
void VelocityModelWidget::showSpeed(qint32 v)
{
    qCDebug(lcModePages) << "strHardVer:" << m_strVersion;
    // Tenths are used when the third '-'-separated field contains 'V', as in "x-y-Vz". With fewer
    // fields, value(2) is empty, so the reading is not in tenths.
    const bool tenths = m_strVersion.split(QLatin1Char('-')).value(2).contains(QLatin1Char('V'));
    qint64 steps = v;
    qint64 rpm = v;
    if (takesSignedMoves()) {
        // rpm to step/s: 30 rpm gives 30 × 200 / 60 = 100, and integer division turns 1 rpm into
        // 3.
        steps = qint64(v) * StepsPerTurn / SecondsPerMinute;
    } else {
        // A target of zero or below makes the sign negative.
        const qint64 sign = ui->spinBox_targetSpeed->value() > 0 ? 1 : -1;
        steps = sign * v;
        // step/s to rpm: 100 step/s gives 100 × 60 / 200 = 30, and 3 step/s truncates to 0.
        rpm = sign * (qint64(v) * SecondsPerMinute / StepsPerTurn);
    }
    showIn(ui->spinBox_currentSpeed, shown(steps, tenths));
    showIn(ui->spinBox_currentSpeed2, shown(rpm, tenths));
}

void VelocityModelWidget::poll()
{
    getCurrentSpeed();
}

void VelocityModelWidget::sendShowQueries()
{
    qCDebug(lcModePages) << "m_nMotorAddr" << m_nMotorAddr;
    queryVersionInfo(HardwareVersion);
}

void VelocityModelWidget::runAt(quint16 direction, quint32 speed)
{
    // Run is written last, after the direction and speed it starts with.
    setParameter(MoveDirection, direction, 2);
    setParameter(TargetSpeed, int(speed), 4);
    writeControl(Run);
}
