#include "flashkit.h"
#include "ui_flashkit.h"

#include "flashkitsettings.h"
#include "flashkitthread.h"
#include "runlog.h"
#include "updateactions.h"
#include "updatepreparethread.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

const QString kTopic = QStringLiteral("Flashkit");
constexpr int kGiveupTimeoutMS = 100;
constexpr int kBootloaderType = 3;
constexpr int kApplicationSizeLimit = 87040;
constexpr int kBootloaderSizeLimit = 15360;
const QString kNoBus = QStringLiteral("总线未打开\n请先打开总线");
const QString kLineLost =
        QStringLiteral("总线已断开，固件升级未完成\n电机可能仍在升级程序中等待固件，"
                       "请重新打开总线后再次升级");
const QString kCutShort = QStringLiteral("升级中断");

QString stateText(int nState)
{
    switch (nState) {
    case 0:
        return QStringLiteral("交互状态");
    case 1:
        return QStringLiteral("等待升级");
    case 2:
        return QStringLiteral("正在升级");
    default:
        return QStringLiteral("未知状态");
    }
}

// Abnormal-information bits, from bit 0 upwards.
const QStringList &abnormalBitTexts()
{
    static const QStringList texts = {
            QStringLiteral("波特率错误"),       QStringLiteral("奇偶校验错误"),
            QStringLiteral("停止位错误"),       QStringLiteral("从机地址错误"),
            QStringLiteral("Flash写失败"),      QStringLiteral("目标地址无数据"),
            QStringLiteral("目标地址数据损坏"), QStringLiteral("目标地址数据错误"),
    };
    return texts;
}

} // namespace

const QMap<int, QString> Flashkit::mapAlarmInfo = Flashkit::InitAlarmList();

Flashkit::Flashkit(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::Flashkit),
      m_prepareThread(new UpdatePrepareThread(this)),
      m_updateThread(new FlashkitThread(this)),
      m_stateQuery(new QueryUpdateState(1, AbstractUpdateAction::FamilyApplication, this)),
      m_abnormalQuery(new GetAbnormalInfo(1, AbstractUpdateAction::FamilyApplication, this))
{
    ui->setupUi(this);
    ui->buttonGroup_uploadType->setId(ui->radioButton_1, 1);
    ui->buttonGroup_uploadType->setId(ui->radioButton_2, 2);
    ui->buttonGroup_uploadType->setId(ui->radioButton_3, 3);

    connect(ui->pushButton_selectFirmware, &QPushButton::clicked, this,
            &Flashkit::selectFirmwareFile);
    connect(ui->pushButton_getState, &QPushButton::clicked, this, &Flashkit::getCurState);
    connect(ui->pushButton_autoUpdate, &QPushButton::clicked, this, &Flashkit::autoUpdate);
    connect(ui->pushButton_manualUpdate, &QPushButton::clicked, this, &Flashkit::manualUpdate);
    connect(ui->spinBox_frameInterval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Flashkit::onFrameIntervalChanged);
    connect(ui->buttonGroup_uploadType, &QButtonGroup::idClicked, this,
            &Flashkit::onUpdateTypeChanged);
    wireThreads();
    // The interval in force is the one shown.
    onFrameIntervalChanged(ui->spinBox_frameInterval->value());
}

void Flashkit::wireThreads()
{
    connect(m_prepareThread, &UpdatePrepareThread::ReadySend, this, &Flashkit::ReadySend,
            Qt::DirectConnection);
    connect(m_updateThread, &FlashkitThread::ReadySend, this, &Flashkit::ReadySend,
            Qt::DirectConnection);
    connect(m_prepareThread, &QThread::finished, this, &Flashkit::PrepareFinished,
            Qt::QueuedConnection);
    connect(m_updateThread, &QThread::finished, this, &Flashkit::UpdateFinished,
            Qt::QueuedConnection);
    connect(m_updateThread, &FlashkitThread::initFinished, this, &Flashkit::initProgressBar,
            Qt::QueuedConnection);
    connect(m_updateThread, &FlashkitThread::stepIt, this, &Flashkit::stepIt, Qt::QueuedConnection);
    connect(m_stateQuery, &AbstractUpdateAction::ReadySend, this, &Flashkit::ReadySend,
            Qt::DirectConnection);
    connect(m_stateQuery, &QueryUpdateState::recvState, this, &Flashkit::showCurState,
            Qt::QueuedConnection);
    connect(m_abnormalQuery, &AbstractUpdateAction::ReadySend, this, &Flashkit::ReadySend,
            Qt::DirectConnection);
    connect(m_abnormalQuery, &GetAbnormalInfo::readyAbnormalInfo, this, &Flashkit::showAbnormalInfo,
            Qt::QueuedConnection);
}

Flashkit::~Flashkit()
{
    // Both threads emit through this page's signal: they end before it goes.
    m_prepareThread->abort();
    m_updateThread->abort();
    m_prepareThread->wait();
    m_updateThread->wait();
    delete ui;
}

bool Flashkit::ParseDatas(const QByteArray &datas)
{
    m_stateQuery->ParseDatas(datas);
    m_prepareThread->ParseDatas(datas);
    m_updateThread->ParseDatas(datas);
    m_abnormalQuery->ParseDatas(datas);
    return false;
}

QMap<int, QString> Flashkit::InitAlarmList()
{
    return {
            {0, QStringLiteral("没有报警")},
            {1, QStringLiteral("功能码不存在")},
            {2, QStringLiteral("FLASH写入失败")},
            {3, QStringLiteral("升级文件执行地址与下载地址不一样")},
            {4, QStringLiteral("FLASH没有可执行的数据，还未下载程序")},
            {5, QStringLiteral("Flash数据受损")},
            {6, QStringLiteral("文件传输失败")},
            {7, QStringLiteral("文件数据包号错误(不是期待的)")},
            {8, QStringLiteral("文件数据CRC校验错误")},
            {9, QStringLiteral("超过本层最大文件接收范围")},
            {10, QStringLiteral("接收文件数据包号与包号反码不匹配")},
            {252, QStringLiteral("固件版本低于当前版本")},
            {253, QStringLiteral("硬件版本不符")},
            {254, QStringLiteral("未初始化")},
            {255, QStringLiteral("应答超时")},
    };
}

QString Flashkit::GetAlarmInfo(int nCode)
{
    return mapAlarmInfo.value(nCode, QStringLiteral("未知报警"));
}

void Flashkit::selectFirmwareFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Firmware File"),
                                                      QStringLiteral("*.bin"),
                                                      QStringLiteral("Firmware Files (*.bin)"));
    ui->lineEdit_firmware->setText(path);
}

int Flashkit::getFirmwareType() const
{
    if (ui->radioButton_3->isChecked())
        return 3;
    return ui->radioButton_2->isChecked() ? 2 : 1;
}

void Flashkit::onUpdateTypeChanged(int nType)
{
    emit LayerChanged(nType == kBootloaderType ? 1 : 2);
}

void Flashkit::onFrameIntervalChanged(int nInterval)
{
    FlashkitSettings::setFrameInterval(nInterval);
}

// Both queries follow the address and the update type chosen at the click.
void Flashkit::aimQueries()
{
    const int nAddr = ui->spinBox_motorAddr->value();
    const int nFamily = FlashkitTask::familyOfUpdateType(getFirmwareType());
    const QList<AbstractUpdateAction *> queries = {m_stateQuery, m_abnormalQuery};
    for (AbstractUpdateAction *query : queries) {
        query->setAddr(nAddr);
        query->setFamily(nFamily);
        query->setFinished(false);
    }
}

void Flashkit::getCurState()
{
    if (refuseWithoutBus())
        return;
    ui->lineEdit_currentState->clear();
    aimQueries();
    m_stateQuery->exec();
}

void Flashkit::showCurState(int nState)
{
    ui->lineEdit_currentState->setText(stateText(nState));
}

void Flashkit::on_pushButton_getAbnormal_clicked()
{
    if (refuseWithoutBus())
        return;
    aimQueries();
    m_abnormalQuery->exec();
}

void Flashkit::showAbnormalInfo(int nCode)
{
    QString text = QStringLiteral("%1 ： ").arg(uint(nCode), 9, 2, QLatin1Char('0'));
    const QStringList &bits = abnormalBitTexts();
    for (int i = 0; i < bits.size(); ++i) {
        if (uint(nCode) & (1u << i))
            text += bits.at(i) + QStringLiteral("; ");
    }
    ui->lineEdit_abnormalInfo->setText(text);
}

void Flashkit::initProgressBar(int nRange)
{
    ui->progressBar_update->setRange(0, nRange);
    ui->progressBar_update->setValue(0);
}

void Flashkit::stepIt()
{
    ui->progressBar_update->setValue(ui->progressBar_update->value() + 1);
}

bool Flashkit::checkFirmwareName(int nType, const QString &fileName)
{
    static const QRegularExpression bootloaderName(QStringLiteral(
            "^MOXTRE[1-9][0-9]{2}_(485|232)_[VHL]([0-9]+.){2}[0-9]+(.(a|b|sp)[0-9]+)?.bin$"));
    static const QRegularExpression applicationName(
            QStringLiteral("^KVQ[1-9][0-9]{3}A?-(485|232)-[VHL]?[A-Z]_V([0-9]+.){2}[0-9]+(.(a|b|"
                           "sp)[0-9]+)?.bin$"));
    if (nType < 1 || nType > 3)
        return false;
    const QRegularExpression &pattern = nType == kBootloaderType ? bootloaderName : applicationName;
    return pattern.match(QFileInfo(fileName).fileName()).hasMatch();
}

QByteArray Flashkit::readFirmwareFile(int nType, const QString &fileName)
{
    if (fileName.isEmpty()) {
        inform(QStringLiteral("请选择固件"));
        return QByteArray();
    }
    if (!checkFirmwareName(nType, fileName)) {
        inform(QStringLiteral("您选择的固件有误\n请重新选择固件"));
        return QByteArray();
    }
    // The limits are whole frames, so a file is too large exactly when its
    // padded image is; one byte past the limit is all that needs reading.
    const int nLimit = nType == kBootloaderType ? kBootloaderSizeLimit : kApplicationSizeLimit;
    QFile file(fileName);
    const QByteArray image = file.open(QIODevice::ReadOnly) ? file.read(nLimit + 1) : QByteArray();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        inform(QStringLiteral("固件打开失败"));
        return QByteArray();
    }
    // An empty image would make an update that sends nothing useful.
    if (image.isEmpty()) {
        inform(QStringLiteral("您选择的固件是空文件\n请重新选择固件"));
        return QByteArray();
    }
    if (image.size() > nLimit) {
        inform(QStringLiteral("您选择的固件过大\n请重新选择固件"));
        return QByteArray();
    }
    return FlashkitTask::padImage(image);
}

// The file shown is the image being written, and the queries would go
// between the update's frames: they wait for its end too.
void Flashkit::setUpdateControlsEnabled(bool bEnabled)
{
    ui->pushButton_autoUpdate->setEnabled(bEnabled);
    ui->pushButton_manualUpdate->setEnabled(bEnabled);
    ui->spinBox_motorAddr->setEnabled(bEnabled);
    ui->groupBox->setEnabled(bEnabled);
    ui->pushButton_selectFirmware->setEnabled(bEnabled);
    ui->pushButton_getState->setEnabled(bEnabled);
    ui->pushButton_getAbnormal->setEnabled(bEnabled);
}

// Every request of an update, the give-up after a question included, goes
// to the drive and in the family it started with: their controls stay
// locked until it ends.
void Flashkit::beginUpdate(int nAddr, int nType)
{
    m_updateAddr = nAddr;
    m_updateType = nType;
    setUpdateControlsEnabled(false);
}

void Flashkit::endUpdate()
{
    m_phase = Phase::Idle;
    m_updateAddr = 0;
    m_updateType = 0;
    setUpdateControlsEnabled(true);
}

void Flashkit::autoUpdate()
{
    if (m_phase != Phase::Idle || refuseWithoutBus())
        return;
    const int nAddr = ui->spinBox_motorAddr->value();
    const int nType = getFirmwareType();
    const QString path = ui->lineEdit_firmware->text();
    const QByteArray image = readFirmwareFile(nType, path);
    if (image.isEmpty())
        return;
    beginUpdate(nAddr, nType);
    m_prepareThread->prepare(nAddr, nType, path);
    m_updateThread->init(nAddr, nType, image);
    m_phase = Phase::Preparing;
    m_prepareThread->start();
}

void Flashkit::PrepareFinished()
{
    if (m_phase != Phase::Preparing || m_prepareThread->isRunning())
        return;
    if (!m_prepareThread->getResult()) {
        endUpdate();
        inform(QStringLiteral("固件升级失败:") + GetAlarmInfo(m_prepareThread->getErrorCode()));
        return;
    }
    m_phase = Phase::Confirming;
    const bool bConfirmed = confirmVersions();
    // The bus may have gone while the user was asked: the update has ended.
    if (m_phase != Phase::Confirming)
        return;
    if (!bConfirmed) {
        GiveupUpdate();
        endUpdate();
        return;
    }
    startUpdate();
}

// Asks the user whenever the drive's versions do not make the file an
// upgrade; false at the first No.
bool Flashkit::confirmVersions()
{
    if (!m_prepareThread->checkHardwareVersion() &&
        !confirm(QStringLiteral("硬件版本不同，你确定要升级吗?\n当前版本为：%1")
                         .arg(m_prepareThread->curHardVersionText())))
        return false;
    const int nSoftware = m_prepareThread->compareSoftwareVersion();
    if (nSoftware < 0)
        return confirm(QStringLiteral("软件版本低于当前版本，你确定要升级吗?\n当前版本为：%1")
                               .arg(m_prepareThread->curSoftVersionText()));
    return nSoftware > 0 || confirm(QStringLiteral("软件版本与当前版本相同，你确定要升级吗?"));
}

void Flashkit::manualUpdate()
{
    if (m_phase != Phase::Idle || refuseWithoutBus())
        return;
    const int nAddr = ui->spinBox_motorAddr->value();
    const int nType = getFirmwareType();
    const QByteArray image = readFirmwareFile(nType, ui->lineEdit_firmware->text());
    if (image.isEmpty())
        return;
    beginUpdate(nAddr, nType);
    m_updateThread->init(nAddr, nType, image);
    startUpdate();
}

void Flashkit::startUpdate()
{
    m_phase = Phase::Updating;
    m_updateThread->start();
    emit UpdateStateChanged(true);
}

// Tells the drive's loader that no image follows: the drive and family of
// the update in progress, else those the controls show.
void Flashkit::GiveupUpdate()
{
    static const QMap<int, quint8> codes = {{1, 0xD4}, {2, 0xDA}, {3, 0xCA}};
    const bool bUpdating = m_updateType != 0;
    const int nAddr = bUpdating ? m_updateAddr : ui->spinBox_motorAddr->value();
    const int nType = bUpdating ? m_updateType : getFirmwareType();
    QByteArray datas;
    datas.append(char(quint8(nAddr)));
    datas.append(char(codes.value(nType)));
    writeInfomation(kTopic, QStringLiteral("Update given up"));
    emit ReadySend(datas, kGiveupTimeoutMS);
}

void Flashkit::UpdateFinished()
{
    if (m_phase != Phase::Updating || m_updateThread->isRunning())
        return;
    endUpdate();
    emit UpdateStateChanged(false);
    inform(updateResultText());
}

QString Flashkit::updateResultText() const
{
    if (m_updateThread->getResult())
        return QStringLiteral("固件升级成功");
    return QStringLiteral("固件升级失败:") + GetAlarmInfo(m_updateThread->getErrorCode());
}

bool Flashkit::isUpdateUnderWay() const
{
    return m_phase != Phase::Idle;
}

QString Flashkit::busEndQuestion() const
{
    if (!isUpdateUnderWay())
        return QString();
    return QStringLiteral(
            "固件升级正在进行，继续将中断升级，电机可能停在升级程序中\n确定要继续吗?");
}

void Flashkit::setBusOpen(bool bOpen)
{
    m_busOpen = bOpen;
}

// Without a bus every request would go nowhere, and the drive would get the
// blame after the tries: nothing starts, nothing is locked.
bool Flashkit::refuseWithoutBus()
{
    if (m_busOpen)
        return false;
    inform(kNoBus);
    return true;
}

// A preparation or an update would go on sending to no bus, and then to
// whatever line the next bus opens on: it ends with its bus. Cut short, it
// ends as a failure, and the drive keeps whatever state it reached; only
// the user starts another. An update whose thread ended before the bus
// did, its end notice still on the way, keeps its own result: an image
// written whole is no failure.
Flashkit::BusEndOutcome Flashkit::endWithBus()
{
    if (m_phase == Phase::Idle)
        return BusEndOutcome::NoUpdate;
    const bool bWasUpdating = m_phase == Phase::Updating;
    const bool bEndedByItself = bWasUpdating && !m_updateThread->isRunning();
    m_prepareThread->abort();
    m_updateThread->abort();
    m_prepareThread->wait();
    m_updateThread->wait();
    endUpdate();
    BusEndOutcome outcome = BusEndOutcome::CutShort;
    if (bWasUpdating && m_updateThread->getResult()) {
        writeInfomation(kTopic, updateResultText());
        outcome = BusEndOutcome::OwnResult;
    } else if (bEndedByItself) {
        writeError(kTopic, updateResultText());
        outcome = BusEndOutcome::OwnResult;
    } else {
        writeError(kTopic, QStringLiteral("固件升级失败:总线已关闭"));
        ui->lineEdit_currentState->setText(kCutShort);
    }
    if (bWasUpdating)
        emit UpdateStateChanged(false);
    return outcome;
}

void Flashkit::onBusClosed()
{
    endWithBus();
}

void Flashkit::onBusLost()
{
    switch (endWithBus()) {
    case BusEndOutcome::NoUpdate:
        break;
    case BusEndOutcome::OwnResult:
        informLater(updateResultText());
        break;
    case BusEndOutcome::CutShort:
        informLater(kLineLost);
        break;
    }
}

bool Flashkit::confirm(const QString &question)
{
    return QMessageBox::warning(this, QStringLiteral("警告"), question,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void Flashkit::inform(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

// The box waits until the caller (the window closing the bus) is done; it
// never comes once the page is gone.
void Flashkit::informLater(const QString &text)
{
    QMetaObject::invokeMethod(
            this, [this, text] { inform(text); }, Qt::QueuedConnection);
}
