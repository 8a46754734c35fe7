/*
 * Runs the alarm page. Each button empties the fields it affects and then sends diagnostics or
 * register requests on ReadySend, once MotorFamily knows the drive family. ParseDatas passes each
 * reply of the selected motor to the diagnostics parser or the input-register parser, and that
 * parser fills the fields. The family object shares the send path and sees every reply first, so
 * its version reply can release a waiting click.
 */
#include "alarminfowidget.h"
#include "ui_alarminfowidget.h"

#include "driveregisters.h"

#include <QTableWidgetItem>

namespace {

const int TimeoutMs = 2000;
// Each history code takes two bytes, so HistoryBytes is the data length of a full history.
const int HistoryRows = DriveRegisters::AlarmHistoryCodes;
const int HistoryBytes = 2 * HistoryRows;

// ParseDatas only parses replies of the first and third function codes, so the echo of a single
// write is never shown.
const int ReadInput = 0x04;
const int WriteSingle = 0x06;
const int Diagnostics = 0x08;

// Diagnostics sub-functions of the 63 family.
const int ErrorRegisterSub = DriveRegisters::ErrorRegisterDiagnostics;
const int HistoryCountSub = DriveRegisters::HistoryCountDiagnostics;
const int HistorySub = DriveRegisters::AlarmHistoryDiagnostics;
const int ClearHistorySub = DriveRegisters::ClearHistoryDiagnostics;
const int LatelyAlarmSub = DriveRegisters::LatestAlarmDiagnostics;

// Input and holding registers of the other drives.
const int ErrorRegisterInput = 0x25;
const int LatelyAlarmInput = 0x26;
const int HistoryInput = 0x27;
// These registers are read together from HistoryInput: the first one is the history count and the
// other eight are codes.
const int HistoryInputCount = 9;
const int ClearHistoryRegister = 0x73;
const int ClearHistoryCommand = 0x6C64;
const int ControlRegister = 0x51;
const int FaultReset = 0x80;

// Gives four lowercase hex digits of the low 16 bits, zero-padded: 0x2A gives "002a" and -1 gives
// "ffff".
QString hex4(int value)
{
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0'));
}

QTableWidgetItem *makeItem(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(int(alignment));
    return item;
}

} // namespace

// The family's version requests go out through the page's own send path and use the same timeout.
AlarmInfoWidget::AlarmInfoWidget(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::AlarmInfoWidget),
      m_family([this](const QByteArray &request) { send(request); })
{
    ui->setupUi(this);
    initHistoryTable();
    initAlarmInfos();
}

AlarmInfoWidget::~AlarmInfoWidget()
{
    delete ui;
}

// showHistoryAlarm only sets text on these items and never creates them, so they must exist before
// any history is shown.
void AlarmInfoWidget::initHistoryTable()
{
    QTableWidget *table = ui->tableWidget_historyAlarm;
    for (int row = 0; row < HistoryRows; ++row) {
        table->setItem(row, 0, makeItem(QString::number(row + 1), Qt::AlignCenter));
        table->setItem(row, 1, makeItem(QString(), Qt::AlignCenter));
        table->setItem(row, 2, makeItem(QString(), Qt::AlignLeft | Qt::AlignVCenter));
    }
}

void AlarmInfoWidget::initAlarmInfos()
{
    alarmInfos = {
            {0x0000, QStringLiteral("无报警")},
            {0x2200, QStringLiteral("过流保护")},
            {0x3110, QStringLiteral("电源过压")},
            {0x3120, QStringLiteral("电源欠压")},
            {0x4310, QStringLiteral("过热报警")},
            {0x8111, QStringLiteral("CAN邮箱接收溢出")},
            {0x5530, QStringLiteral("EEPORM读写故障")},
            {0x7121, QStringLiteral("堵转报警")},
            {0x7122, QStringLiteral("失速报警")},
            {0x8210, QStringLiteral("报文数据长度错误")},
            {0x8612, QStringLiteral("限位报警")},
            {0xFF00, QStringLiteral("过热关机")},
            {0xFF01, QStringLiteral("错误的命令")},
            {0xFF02, QStringLiteral("不能执行的命令")},
            {0xFF03, QStringLiteral("EEPORM自检故障")},
            {0xFF04, QStringLiteral("UART自检故障")},
            {0xFF06, QStringLiteral("编码器自检故障")},
            {0xFF07, QStringLiteral("电机驱动部分自检故障")},
            {0xFF08, QStringLiteral("编码器读数据帧错误")},
            {0xFF09, QStringLiteral("编码器校验错误")},
            {0xFF0A, QStringLiteral("编码器指令错误")},
            {0xFF0B, QStringLiteral("编码器帧错误")},
            {0xFF0C, QStringLiteral("编码器磁场过高")},
            {0xFF0D, QStringLiteral("编码器磁场过低")},
            {0xFF0E, QStringLiteral("超负限位报警")},
            {0xFF0F, QStringLiteral("超正限位报警")},
            {0xFF10, QStringLiteral("通讯波特率自适应失败报警")},
    };
}

QString AlarmInfoWidget::alarmText(int code) const
{
    return alarmInfos.value(code, QStringLiteral("未知报警"));
}

// Re-reads the family from the master's cache and drops a queued click. It then empties every
// field, so nothing of the previous motor stays on screen.
void AlarmInfoWidget::setMotorAddr(int nAddr)
{
    m_nMotorAddr = nAddr;
    m_family.select(nAddr);
    emptyFields(ErrorRegisterField | LatelyAlarmField | HistoryFields);
}

bool AlarmInfoWidget::isMotorSelected()
{
    return confirmMotorSelected(this, m_nMotorAddr);
}

void AlarmInfoWidget::on_pushButton_getLatelyAlarm_clicked()
{
    if (!isMotorSelected())
        return;
    emptyFields(ErrorRegisterField | LatelyAlarmField);
    // Both requests wait for the family, because the same value is a diagnostics sub-function on
    // the 63 family and an input register on the others.
    m_family.runWhenKnown([this] {
        const bool model63 = m_family.isModel63();
        // Replies are told apart by sub-function or start register, not by the order they arrive
        // in.
        sendDiagnosisCmd(model63 ? LatelyAlarmSub : LatelyAlarmInput);
        sendDiagnosisCmd(model63 ? ErrorRegisterSub : ErrorRegisterInput);
    });
}

void AlarmInfoWidget::on_pushButton_getHistoryAlarm_clicked()
{
    if (!isMotorSelected())
        return;
    emptyFields(HistoryFields);
    m_family.runWhenKnown([this] {
        if (m_family.isModel63()) {
            sendDiagnosisCmd(HistoryCountSub);
            sendDiagnosisCmd(HistorySub);
        } else {
            // A single read covers both the count and the codes, so these drives need no separate
            // count request.
            send(pageRequest(m_nMotorAddr, ReadInput, HistoryInput, HistoryInputCount));
        }
    });
}

void AlarmInfoWidget::on_pushButton_clearHistoryAlarm_clicked()
{
    if (!isMotorSelected())
        return;
    // The other drives confirm the clear with a bare echo: the history shows
    // again only when it is read.
    emptyFields(LatelyAlarmField | HistoryFields);
    m_family.runWhenKnown([this] {
        if (m_family.isModel63())
            sendDiagnosisCmd(ClearHistorySub);
        else
            send(pageRequest(m_nMotorAddr, WriteSingle, ClearHistoryRegister, ClearHistoryCommand));
    });
}

// Sent at once without asking the family, because this register write is the same for every drive.
void AlarmInfoWidget::on_pushButton_clearErrState_clicked()
{
    if (!isMotorSelected())
        return;
    emptyFields(ErrorRegisterField);
    send(pageRequest(m_nMotorAddr, WriteSingle, ControlRegister, FaultReset));
}

// A diagnostics sub-function on the 63 family; a one-register read of the
// input register nCmd on the others.
void AlarmInfoWidget::sendDiagnosisCmd(int nCmd)
{
    if (m_family.isModel63())
        send(pageRequest(m_nMotorAddr, Diagnostics, nCmd, 0));
    else
        send(pageRequest(m_nMotorAddr, ReadInput, nCmd, 1));
}

void AlarmInfoWidget::send(const QByteArray &request)
{
    emit ReadySend(request, TimeoutMs);
}

bool AlarmInfoWidget::ParseDatas(const QByteArray &datas)
{
    // Frames of other motors, and frames shorter than two bytes, are refused before anything else
    // reads them.
    if (!PageReply::isFrom(datas, m_nMotorAddr))
        return false;
    // The version reply is a function 4 read of register 4. After the family takes it,
    // parseInputRegisters rejects that start register and ParseDatas returns false.
    m_family.takeVersionReply(datas);
    switch (PageReply::function(datas)) {
    case Diagnostics:
        return parseDiagnosis(datas);
    case ReadInput:
        return parseInputRegisters(datas);
    default:
        return false;
    }
}

// Sub-function in bytes 2-3, then the data: one value, or the 16 history
// codes. A reply shorter than its data is ignored, so the CRC is never read
// as a value.
bool AlarmInfoWidget::parseDiagnosis(const QByteArray &datas)
{
    const int sub = PageReply::word(datas, 2);
    const QByteArray data = PageReply::dataFrom(datas, 4);
    // Read before the length checks: word gives 0 when the data is shorter than two bytes, and the
    // checks below keep that 0 off the screen.
    const int value = PageReply::word(data, 0);
    switch (sub) {
    case HistorySub:
        if (data.size() < HistoryBytes)
            return false;
        showHistoryAlarm(data.left(HistoryBytes));
        return true;
    // The clear reply carries no data to read, so success is shown as an empty history with a
    // count of 0.
    case ClearHistorySub:
        showClearedHistory();
        return true;
    case ErrorRegisterSub:
    case HistoryCountSub:
    case LatelyAlarmSub:
        if (data.size() < 2)
            return false;
        break;
    default:
        return false;
    }
    if (sub == ErrorRegisterSub)
        showErrorRegister(value);
    else if (sub == HistoryCountSub)
        ui->lineEdit_historyAlarmCount->setText(QStringLiteral("%1").arg(value));
    else
        showLatelyAlarm(value);
    return true;
}

// Start register in bytes 2-3, then the byte count and the registers.
bool AlarmInfoWidget::parseInputRegisters(const QByteArray &datas)
{
    const int start = PageReply::word(datas, 2);
    const QByteArray data = PageReply::registerData(datas);
    // The version read and any other start register are not replies for this page.
    if (start != ErrorRegisterInput && start != LatelyAlarmInput && start != HistoryInput)
        return false;
    // A reply with no register data still counts as the page's reply. It returns true, and the
    // fields stay as empty as the request left them.
    if (data.size() < 2)
        return true;
    const int value = PageReply::word(data, 0);
    if (start == ErrorRegisterInput) {
        showErrorRegister(value);
    } else if (start == LatelyAlarmInput) {
        showLatelyAlarm(value);
    } else {
        ui->lineEdit_historyAlarmCount->setText(QStringLiteral("%1").arg(value));
        // With nine registers the data holds 18 bytes: the count, then 16 bytes of codes for the
        // first eight rows. showHistoryAlarm pads the rest with zeros, which empties those rows.
        showHistoryAlarm(data.mid(2));
    }
    return true;
}

void AlarmInfoWidget::showErrorRegister(int value)
{
    ui->lineEdit_ErrorRegisterVal->setText(QStringLiteral("0x%1").arg(hex4(value)));
}

void AlarmInfoWidget::showLatelyAlarm(int code)
{
    // For code 0x2200 this shows "[0x2200] " followed by that code's text from the table.
    ui->lineEdit_latelyAlarm->setText(QStringLiteral("[0x%1] %2").arg(hex4(code), alarmText(code)));
}

void AlarmInfoWidget::showClearedHistory()
{
    ui->lineEdit_latelyAlarm->setText(QStringLiteral("无报警"));
    ui->lineEdit_historyAlarmCount->setText(QStringLiteral("0"));
    // All-zero bytes empty every history row.
    showHistoryAlarm(QByteArray(HistoryBytes, '\0'));
}

// What a request is about to read or change, or all of a motor's fields when
// another is selected: until the drive answers, nothing on screen may pass
// for its answer. A refused or unanswered request leaves them empty (an
// exception reply does not say which request it refuses), and a reply of
// another motor is never taken (ParseDatas).
void AlarmInfoWidget::emptyFields(int fields)
{
    if (fields & ErrorRegisterField)
        ui->lineEdit_ErrorRegisterVal->clear();
    if (fields & LatelyAlarmField)
        ui->lineEdit_latelyAlarm->clear();
    if (fields & HistoryFields) {
        ui->lineEdit_historyAlarmCount->clear();
        showHistoryAlarm(QByteArray());
    }
}

// 16 big-endian codes; missing ones count as zero (no alarm): their row is
// emptied.
void AlarmInfoWidget::showHistoryAlarm(QByteArray datas)
{
    // Short data is padded with zeros and longer data is cut to HistoryBytes, so the loop never
    // reads past the table's codes.
    datas = datas.leftJustified(HistoryBytes, '\0', true);
    QTableWidget *table = ui->tableWidget_historyAlarm;
    for (int row = 0; row < HistoryRows; ++row) {
        const int code = PageReply::word(datas, 2 * row);
        // Code 0 means no alarm and is shown as an empty row, not as the table's text for 0x0000.
        table->item(row, 1)->setText(code ? QStringLiteral("0x%1").arg(hex4(code)) : QString());
        table->item(row, 2)->setText(code ? alarmText(code) : QString());
    }
}
