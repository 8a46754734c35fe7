/*
 * Runs the version and self-test page. Every request leaves through ReadySend with a 2000 ms
 * timeout, including m_family's own queries, which reach it through the callback given in the
 * constructor. ParseDatas first offers each frame from this motor to m_family, then dispatches on
 * the function code. The self-test and counter buttons wait through runWhenKnown until m_family
 * knows the drive's family. 63-family drives get diagnostics requests, and other drives get a
 * single register write. Table rows 0 to 3 hold the self-test bits, and rows 4 to 11 hold the
 * counters.
 */
#include "versioninfowidget.h"
#include "ui_versioninfowidget.h"

#include "algorithm.h"
#include "driveregisters.h"
#include "runlog.h"

#include <QTableWidgetItem>

namespace {

const int TimeoutMs = 2000;
const int ResultColumn = 2;

enum : int { ReadInput = 0x04, WriteSingle = 0x06, Diagnostics = 0x08 };

enum {
    SerialNumberRegister = 2,
    HardwareVersionRegister = 4,
    IapVersionRegister = 6,
    IapAppVersionRegister = 8,
    AppVersionRegister = 10,
    SelfCheckRegister = 0x74,
    SelfCheckCommand = 0x7465,
};

// Diagnostics sub-functions: 10 clears the counters, 11 to 18 return them
// (shown in rows 5 to 12), 26 runs the self-test.
enum : int {
    ClearCountersSub = DriveRegisters::ClearCountersDiagnostics,
    FirstCounterSub = DriveRegisters::FirstCounterDiagnostics,
    LastCounterSub = DriveRegisters::LastCounterDiagnostics,
    SelfCheckSub = DriveRegisters::SelfCheckDiagnostics
};

const int SelfCheckBits = 4;
// showErrorCount places sub-function FirstCounterSub + k at row 4 + k.
const int FirstCounterRow = 4; // table index of sub-function 11

struct CheckRow
{
    const char *header;
    const char *item;
};

// Twelve rows in table order: four self-test checks, then eight counters. header becomes the
// vertical header text, and item fills column 1.
const CheckRow CheckRows[] = {
        {"1", "编码器自检"},        {"2", "通信自检"},      {"3", "EEPROM自检"},
        {"4", "驱动自检"},          {"11", "总线报文计数"}, {"12", "总线通信差错计数"},
        {"13", "总线异常差错计数"}, {"14", "从站报文计数"}, {"15", "从站无响应计数"},
        {"16", "从站NAK计数"},      {"17", "从站忙计数"},   {"18", "总线字符超限计数"},
};

} // namespace

VersionInfoWidget::VersionInfoWidget(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::VersionInfoWidget),
      m_family([this](const QByteArray &request) { send(request); })
{
    ui->setupUi(this);
    // The IAP fields stay hidden. parseVersion still fills them if a reply for their registers
    // arrives.
    ui->label_iapVersion->hide();
    ui->lineEdit_iapVersion->hide();
    ui->label_iapappVersion->hide();
    ui->lineEdit_iapappVersion->hide();
    // Every result cell gets an item here, and setResult later writes only into existing items.
    initCheckTable();
}

VersionInfoWidget::~VersionInfoWidget()
{
    delete ui;
}

void VersionInfoWidget::initCheckTable()
{
    QTableWidget *table = ui->tableWidget_checkSelf;
    table->setColumnWidth(1, 200);
    int row = 0;
    for (const CheckRow &check : CheckRows) {
        table->setVerticalHeaderItem(row, new QTableWidgetItem(QString::fromUtf8(check.header)));
        auto *number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 0, number);
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(check.item)));
        auto *result = new QTableWidgetItem;
        result->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, ResultColumn, result);
        ++row;
    }
}

void VersionInfoWidget::setMotorAddr(int nAddr)
{
    m_nMotorAddr = nAddr;
    // The new address is selected before the fields are emptied, and the debug line records
    // m_family's version text just after that select.
    m_family.select(nAddr);
    emptyVersions();
    ui->lineEdit_iapVersion->clear();
    ui->lineEdit_iapappVersion->clear();
    resetCheckResult();
    writeDebug(QStringLiteral("VersionInfoWidget"), m_family.hardwareVersion());
}

bool VersionInfoWidget::isMotorSelected()
{
    return confirmMotorSelected(this, m_nMotorAddr);
}

void VersionInfoWidget::on_pushButton_getVersion_clicked()
{
    if (!isMotorSelected())
        return;
    emptyVersions();
    queryVersionInfo(SerialNumberRegister);
    queryVersionInfo(HardwareVersionRegister);
    queryVersionInfo(AppVersionRegister);
}

void VersionInfoWidget::on_pushButton_checkSelf_clicked()
{
    if (!isMotorSelected())
        return;
    resetCheckResult();
    // Model 63 gets one self-test request and then one request per counter sub-function. Other
    // drives get a write of SelfCheckCommand, and the reply echoing it counts as a pass.
    m_family.runWhenKnown([this] {
        if (m_family.isModel63()) {
            sendDiagnosis(SelfCheckSub);
            for (int sub = FirstCounterSub; sub <= LastCounterSub; ++sub)
                sendDiagnosis(sub);
        } else {
            send(pageRequest(m_nMotorAddr, WriteSingle, SelfCheckRegister, SelfCheckCommand));
        }
    });
}

void VersionInfoWidget::on_pushButton_clearCounter_clicked()
{
    if (!isMotorSelected())
        return;
    emptyCounters();
    // Only the 63 family is asked to clear. For other drives, the counter rows are just emptied.
    m_family.runWhenKnown([this] {
        if (m_family.isModel63())
            sendDiagnosis(ClearCountersSub);
    });
}

void VersionInfoWidget::resetCheckResult()
{
    for (int row = 0; row < ui->tableWidget_checkSelf->rowCount(); ++row)
        setResult(row, QString());
}

// Bits 0 to 3, set for a failed check.
void VersionInfoWidget::showSelfCheckResult(int nResult)
{
    for (int bit = 0; bit < SelfCheckBits; ++bit)
        setResult(bit, (nResult >> bit) & 1 ? QStringLiteral("不合格") : QStringLiteral("合格"));
}

void VersionInfoWidget::showErrorCount(int nType, int nCount)
{
    setResult(nType - FirstCounterSub + FirstCounterRow, QStringLiteral("%1").arg(nCount));
}

void VersionInfoWidget::queryVersionInfo(int nRegisterAddr)
{
    // Asks for 2 registers from the address. The version registers are 2 apart, and parseVersion
    // needs 4 bytes of data.
    send(pageRequest(m_nMotorAddr, ReadInput, nRegisterAddr, 2));
}

void VersionInfoWidget::setResult(int row, const QString &text)
{
    if (QTableWidgetItem *item = ui->tableWidget_checkSelf->item(row, ResultColumn))
        item->setText(text);
}

// Until the drive answers, nothing on screen may pass for its answer; a
// refused or unanswered read leaves the fields empty (an exception reply does
// not say which request it refuses).
void VersionInfoWidget::emptyVersions()
{
    ui->lineEdit_serialNumber->clear();
    ui->lineEdit_hardwareVersion->clear();
    ui->lineEdit_appVersion->clear();
}

void VersionInfoWidget::emptyCounters()
{
    for (int row = FirstCounterRow; row < ui->tableWidget_checkSelf->rowCount(); ++row)
        setResult(row, QString());
}

void VersionInfoWidget::sendDiagnosis(int sub)
{
    send(pageRequest(m_nMotorAddr, Diagnostics, sub, 0));
}

void VersionInfoWidget::send(const QByteArray &request)
{
    emit ReadySend(request, TimeoutMs);
}

bool VersionInfoWidget::ParseDatas(const QByteArray &datas)
{
    if (!PageReply::isFrom(datas, m_nMotorAddr))
        return false;
    // Every frame from this motor reaches m_family, whatever its function, before this page looks
    // at it.
    m_family.takeVersionReply(datas);
    switch (PageReply::function(datas)) {
    case ReadInput:
        return parseVersion(datas);
    case WriteSingle:
        // The write's echo is the whole answer of the other drives: passed.
        if (PageReply::word(datas, 2) == SelfCheckRegister)
            showSelfCheckResult(0);
        return false;
    case Diagnostics:
        parseDiagnosis(datas);
        return false;
    default:
        return false;
    }
}

bool VersionInfoWidget::parseVersion(const QByteArray &datas)
{
    const QByteArray data = PageReply::registerData(datas);
    if (data.size() < 4)
        return false;
    const quint32 value = Algorithm::ByteArray2UIntR(data, 0, 4);
    const int reg = PageReply::word(datas, 2);
    switch (reg) {
    case SerialNumberRegister:
        // Shown as signed 32-bit, so a value with the top bit set appears negative.
        ui->lineEdit_serialNumber->setText(QStringLiteral("%1").arg(qint32(value)));
        return true;
    case HardwareVersionRegister:
        ui->lineEdit_hardwareVersion->setText(QStringLiteral("%1").arg(
                Algorithm::decodeHardwareVersion(int(value), QString(), QString())));
        return true;
    case IapVersionRegister:
    case IapAppVersionRegister:
    case AppVersionRegister:
        softwareVersionEdit(reg)->setText(
                QStringLiteral("V%1").arg(Algorithm::decodeSoftwareVersion(int(value))));
        return true;
    default:
        return false;
    }
}

QLineEdit *VersionInfoWidget::softwareVersionEdit(int nRegisterAddr) const
{
    if (nRegisterAddr == IapVersionRegister)
        return ui->lineEdit_iapVersion;
    if (nRegisterAddr == IapAppVersionRegister)
        return ui->lineEdit_iapappVersion;
    // Any register other than the two IAP ones falls back to the app field.
    return ui->lineEdit_appVersion;
}

// The value in bytes 4-5; a reply without it is ignored.
void VersionInfoWidget::parseDiagnosis(const QByteArray &datas)
{
    const int sub = PageReply::word(datas, 2);
    // Needs at least 2 bytes from offset 4, or the reply is dropped with its rows left as they
    // were.
    if (PageReply::dataFrom(datas, 4).size() < 2)
        return;
    const int value = PageReply::word(datas, 4);
    // The clear-counters reply matches neither branch and is ignored.
    if (sub >= FirstCounterSub && sub <= LastCounterSub)
        showErrorCount(sub, value);
    else if (sub == SelfCheckSub)
        showSelfCheckResult(value);
}
