#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "alarminfowidget.h"
#include "devicetablemodel.h"
#include "flashkit.h"
#include "kelbenchversion.h"
#include "lockstepwidget.h"
#include "modbusdatalist.h"
#include "modbusdevicedialog.h"
#include "parameterwidget.h"
#include "positionmodelwidget.h"
#include "probedesk.h"
#include "runlog.h"
#include "runlogquerydialog.h"
#include "sysconfig.h"
#include "velocitymodelwidget.h"
#include "versioninfowidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QThread>
#include <QTime>
#include <QUrl>

namespace {

const QString LogTopic = QStringLiteral("MainWindow");
const QString TimeFormat = QStringLiteral("HH:mm:ss.zzz");
const QByteArray SentMarker("SENDFRAME");
const int FirstAddress = 1;
const int LastAddress = 247;
const int GridColumns = 8;
const int ScanDelayMs = 50; // lets the new bus settle before the scan
const int MaxLateBeforeMs = 1; // frame time to the direct route
const int MaxLateAfterMs = 2; // ... and past the send-thread pages

const MainWindow::PageRole QueuedRoutePages[] = {MainWindow::ParameterPage,
                                                 MainWindow::PositionPage, MainWindow::VelocityPage,
                                                 MainWindow::AlarmPage, MainWindow::VersionPage};

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_pMaster(&Fieldlink::getInstance())
{
    initKelbenchResources();
    ui->setupUi(this);
    ui->tabWidget_functionPage->setCurrentIndex(0);
    setWindowTitle(KelbenchVersion::windowTitle());

    m_pMaster->setDeviceTree(&m_tree);
    auto *model = new DeviceTableModel(FirstAddress, LastAddress, GridColumns, this);
    ui->tableView_device->setModel(model);
    ui->tableView_device->initView();
    connect(ui->tableView_device, &DeviceTableView::currentDeviceChanged, &m_tree,
            &Devgrove::selectMotor);
    m_pMaster->setDeviceTableModel(model);

    connect(m_pMaster, &Fieldlink::frameArrive, this, &MainWindow::directProcessFrame,
            Qt::DirectConnection);
    connect(m_pMaster, &Fieldlink::frameArrive, this, &MainWindow::queuedProcessFrame,
            Qt::QueuedConnection);
    connect(m_pMaster, &Fieldlink::currentMotorChanged, this, &MainWindow::onCurrentMotorChanged);
    // A bus that ended by itself is closed as "关闭" closes it, unasked: the
    // line is gone already.
    connect(m_pMaster, &Fieldlink::busEnded, this, &MainWindow::onBusEnded);
    wirePages();

    m_pDataList = new ModbusDataList(this);
    m_pDataList->bindUI(ui->tableWidget_allDataList, ui->tableWidget_alarmDataList);
    m_tree.bindUI(ui->treeWidget_device);
}

// The send thread calls into this window and the tree, so the bus is closed
// before either goes. The frames it handed on until then are still queued
// for this window (the event loop has ended): they go to the frame list and
// its backup now, not lost with the window.
MainWindow::~MainWindow()
{
    SysConfig::getInstance().saveConfig();
    stopFieldlink();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_pMaster->stopAutoAddMotor();
    m_pMaster->setDeviceTree(nullptr);
    m_pMaster->setDeviceTableModel(nullptr);
    delete ui;
}

void MainWindow::setPageLink(PageRole role, const PageLink &link)
{
    m_pages[role] = link;
}

void MainWindow::addBusActivity(const std::function<void()> &stop)
{
    m_busActivities.push_back({[stop](BusEnd) { stop(); }, {}});
}

void MainWindow::addBusActivity(const std::function<void(BusEnd)> &stop,
                                const std::function<QString()> &question)
{
    m_busActivities.push_back({stop, question});
}

// A page takes its placeholder's place and size limits in the tab's layout.
static void replacePlaceholder(QLayout *layout, QWidget *placeholder, QWidget *page)
{
    page->setMinimumSize(placeholder->minimumSize());
    page->setMaximumSize(placeholder->maximumSize());
    delete layout->replaceWidget(placeholder, page);
    delete placeholder;
}

// The parameter, position, velocity, alarm and version pages: requests with
// the automatic connection, replies on the queued route, the current motor
// from the tree.
template<class Page>
void MainWindow::placeQueuedPage(PageRole role, QLayout *layout, QWidget *&placeholder, Page *page)
{
    replacePlaceholder(layout, placeholder, page);
    placeholder = page;
    connectReadySend(page, Qt::AutoConnection);
    setPageLink(role, busPageLink(page));
}

// Each page takes its tab's placeholder and joins the frame routes.
void MainWindow::wirePages()
{
    placeQueuedPage(ParameterPage, ui->layout_tab_parameter, ui->widget_parameter,
                    new ParameterWidget(ui->tab_parameter));
    placeQueuedPage(PositionPage, ui->layout_tab_position, ui->widget_position,
                    new PositionModelWidget(ui->tab_position));
    placeQueuedPage(VelocityPage, ui->layout_tab_velocity, ui->widget_velocity,
                    new VelocityModelWidget(ui->tab_velocity));
    placeQueuedPage(AlarmPage, ui->layout_tab_alarm, ui->widget_alarm,
                    new AlarmInfoWidget(ui->tab_alarm));
    placeQueuedPage(VersionPage, ui->layout_tab_version, ui->widget_version,
                    new VersionInfoWidget(ui->tab_version));

    // Frame debugger: its auto-send thread emits and reads the result itself.
    auto *debugPage = new Probedesk(ui->tab_debug);
    delete ui->layout_tab_debug->replaceWidget(ui->widget_debug, debugPage);
    delete ui->widget_debug;
    ui->widget_debug = debugPage;
    connectReadySend(debugPage, Qt::DirectConnection);
    addBusActivity([debugPage] { debugPage->onBusClosed(); });

    // Firmware page: its update and preparation threads send and take the
    // raw replies on the send thread.
    auto *firmwarePage = new Flashkit(ui->tab_firmware);
    delete ui->layout_tab_firmware->replaceWidget(ui->widget_firmware, firmwarePage);
    delete ui->widget_firmware;
    ui->widget_firmware = firmwarePage;
    connectReadySend(firmwarePage, Qt::DirectConnection);
    setPageLink(FirmwarePage,
                {[firmwarePage](const QByteArray &datas) { firmwarePage->ParseDatas(datas); }, {}});
    connect(this, &MainWindow::busOpenChanged, firmwarePage, &Flashkit::setBusOpen);
    addBusActivity(
            [firmwarePage](BusEnd why) {
                if (why == BusEnd::LineLost)
                    firmwarePage->onBusLost();
                else
                    firmwarePage->onBusClosed();
            },
            [firmwarePage] { return firmwarePage->busEndQuestion(); });

    // Synchronous motion: sends through its operations, takes frames on the
    // send thread.
    auto *syncPage = new LockstepWidget(ui->tab_sync);
    replacePlaceholder(ui->layout_tab_sync, ui->widget_sync, syncPage);
    ui->widget_sync = syncPage;
    setPageLink(SyncPage,
                {[syncPage](const QByteArray &datas) { syncPage->ParseDatas(datas); }, {}});
    addBusActivity([syncPage] { syncPage->onBusClosed(); });
}

void MainWindow::stopFieldlink()
{
    closeBus(BusEnd::Closed);
}

// The line was lost: nothing to ask, the pages say what it cut short.
void MainWindow::onBusEnded()
{
    closeBus(BusEnd::LineLost);
}

// The pages' own activities end first, while a bus that is still up can
// answer the request under way, so none of them is left to send on the next
// bus. The master stops before the root goes, so that the send thread cannot
// add motors under a root being deleted; the master also ends automatic
// addressing, and the current motor going to 0 ends the pages' polling.
void MainWindow::closeBus(BusEnd why)
{
    stopBusActivities(why);
    m_pMaster->stop();
    m_tree.deleteRootItem();
    emit busOpenChanged(false);
}

void MainWindow::stopBusActivities(BusEnd why)
{
    for (const BusActivity &activity : m_busActivities)
        activity.stop(why);
}

// One question for all that would be cut short; No is the default, as the
// answer that leaves everything running.
bool MainWindow::confirmBusEnd()
{
    QStringList questions;
    for (const BusActivity &activity : m_busActivities) {
        const QString question = activity.question ? activity.question() : QString();
        if (!question.isEmpty())
            questions << question;
    }
    return questions.isEmpty() ||
            QMessageBox::question(this, QStringLiteral("提示"), questions.join(QLatin1Char('\n')),
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::closeFieldlink()
{
    if (confirmBusEnd())
        stopFieldlink();
}

// A quit by signal ends the event loop without a close event: it never
// waits for an answer.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmBusEnd()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::runFieldlink()
{
    if (!confirmBusEnd())
        return;
    stopFieldlink();
    ModbusDeviceDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog has stored the chosen settings: saved now, so that a save
    // that fails shows in the run log while the program still runs.
    SysConfig::getInstance().saveConfig();
    if (!m_pMaster->run(dialog.m_pDevice)) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("打开Modbus设备失败"));
        return;
    }
    m_tree.addRootItem(QStringLiteral("Modbus Master"));
    emit busOpenChanged(true);
    if (dialog.m_bAutoScan) {
        QThread::msleep(ScanDelayMs);
        m_pMaster->scanMOtors(dialog.m_nStartAddr, dialog.m_nStopAddr);
    }
}

// On the send thread: only the pages written for that thread.
void MainWindow::directProcessFrame(DataFrame frame)
{
    checkFrameDelay(frame, MaxLateBeforeMs);
    if (frame.direction == DataFrame::Received) {
        parseOnPage(FirmwarePage, frame.datas);
        parseOnPage(SyncPage, frame.parsedDatas);
    } else if (frame.direction == DataFrame::Sent) {
        parseOnPage(SyncPage, frame.datas + SentMarker);
    }
    checkFrameDelay(frame, MaxLateAfterMs);
}

void MainWindow::queuedProcessFrame(DataFrame frame)
{
    m_pDataList->addFrame(frame);
    if (frame.direction != DataFrame::Received)
        return;
    for (PageRole role : QueuedRoutePages)
        parseOnPage(role, frame.parsedDatas);
}

void MainWindow::showAboutDialog()
{
    ABoutDialog dialog(this);
    dialog.exec();
}

void MainWindow::onCurrentMotorChanged(int nAddr)
{
    for (PageRole role : QueuedRoutePages) {
        if (m_pages[role].setMotorAddr)
            m_pages[role].setMotorAddr(nAddr);
    }
    ui->tableView_device->selectDevice(nAddr);
}

void MainWindow::onQueryLog()
{
    if (RunLogQueryDialog::instanceCount() > 0)
        return;
    RunLogQueryDialog dialog(this);
    dialog.exec();
}

void MainWindow::showHelpDoc()
{
    QDesktopServices::openUrl(
            QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/Kelbench.CHM")));
}

void MainWindow::parseOnPage(PageRole role, const QByteArray &datas) const
{
    if (m_pages[role].parseDatas)
        m_pages[role].parseDatas(datas);
}

// Late frames are logged, never dropped.
void MainWindow::checkFrameDelay(const DataFrame &frame, int maxLateMs) const
{
    const QTime now = QTime::currentTime();
    int lateMs = 0;
    if (frame.msecsLate(now, lateMs) && lateMs > maxLateMs)
        writeError(LogTopic,
                   QStringLiteral("数据传输延迟过大: %1 ~ %2")
                           .arg(frame.timeText, now.toString(TimeFormat)));
}
