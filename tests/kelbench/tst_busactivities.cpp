#include "algorithm.h"
#include "autoaddmotorthread.h"
#include "debugiteminfo.h"
#include "fieldlink.h"
#include "flashkit.h"
#include "lockstepwidget.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "positionmodelwidget.h"
#include "probedesk.h"
#include "runlogerrors.h"
#include "runlogtablemodel.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"
#include "simtcpserver.h"
#include "startup.h"
#include "windowbus.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <memory>

namespace {

const int Timeout = 30000;
// How long a bus opened after the end is watched for frames of the ended
// activity before the user starts it again: several of its periods (100 ms
// here). Threads that outlive the end are caught at once, not by this.
const int WatchMs = 600;
const int FirmwareDrive = 4;
const QList<int> Drives = {2, 3, 4, 5};
const QString NoParameterFile = QStringLiteral("没有对应的参数配置文件");
const QString UpdateQuestion =
        QStringLiteral("固件升级正在进行，继续将中断升级，电机可能停在升级程序中\n确定要继续吗?");
const QString LineLost =
        QStringLiteral("总线已断开，固件升级未完成\n电机可能仍在升级程序中等待固件，"
                       "请重新打开总线后再次升级");
// The synchronous start is a broadcast: drives 2 and 4, online but not in
// the project, make the run tab ask first.
const QString OthersOnline = QStringLiteral("在线的2号电机、4号电机不在同步配置中");

enum Activity { AutoSend, SyncRun, FirmwarePreparation, FirmwareUpdate, Addressing, Polling };
// How the bus under the activity ends: by itself (the TCP peer goes away,
// the adapter is pulled out), by "关闭", or by "打开..." to another line.
enum BusEnd { EndsByItself, CloseAction, OpenAnother };
// How the test's buses are reached: over Modbus TCP through the device
// dialog, or in process, opened on the master as the dialog's device would
// be (a firmware image frame is too long for Modbus TCP).
enum Route { OverTcp, InProcess };

QByteArray withCrc(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

// The master's own traffic: the scan's reads and the version queries.
bool isMastersOwn(const SimJournalEntry &entry)
{
    const QByteArray pdu = entry.bytes.mid(1, 5);
    return pdu == QByteArray::fromHex("0400000002") || pdu == QByteArray::fromHex("0400040002");
}

// Whether a request on the line came from the activity.
bool isFrameOf(Activity activity, const SimJournalEntry &entry)
{
    if (entry.kind != SimJournalEntry::Request || isMastersOwn(entry))
        return false;
    switch (activity) {
    case AutoSend:
        return entry.bytes == withCrc("020300100001");
    case SyncRun:
        return entry.address == 0 || entry.address == 3 || entry.address == 5;
    case FirmwarePreparation:
    case FirmwareUpdate:
        return entry.address == FirmwareDrive;
    case Addressing:
        return entry.address == 1;
    case Polling:
        return entry.bytes == withCrc("020400210002");
    }
    return false;
}

int framesOf(Activity activity, const SimBus &bus)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += isFrameOf(activity, entry);
    return count;
}

int requests(const SimBus &bus)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += entry.kind == SimJournalEntry::Request;
    return count;
}

// Drives 2 to 5 on a line, drive 4 with its loader and the versions that
// make the test's image an upgrade.
void populate(SimBus &bus)
{
    SimLoader::install(bus);
    for (int addr : Drives)
        bus.addDrive(addr);
    bus.drive(FirmwareDrive)->withState([](SimDriveState &s) {
        s.input.setValue32(4, 0x12341282); // 1234A-485-HB
        s.input.setValue32(10, 0x01020200); // 1.2.2, older than the file
    });
}

// An in-process device that can be pulled out, as a USB adapter: the bus on
// it then ends by itself.
class PullableDevice : public SimModbusDevice
{
public:
    using SimModbusDevice::SimModbusDevice;
    bool isOpen() const override { return !m_pulled && SimModbusDevice::isOpen(); }
    void pull() { m_pulled = true; }

private:
    std::atomic<bool> m_pulled{false};
};

// One line of drives and the way the window reaches it.
struct Line
{
    Line() { populate(bus); }

    SimBus bus;
    std::unique_ptr<SimTcpServer> server;
    PullableDevice *device = nullptr; // the master's while its bus runs
};

} // namespace

Q_DECLARE_METATYPE(Activity)
Q_DECLARE_METATYPE(BusEnd)
Q_DECLARE_METATYPE(Route)

// Everything that sends by itself ends with the bus it sends on: the frame
// debugger's auto-send, the synchronous run, the firmware update and its
// preparation, automatic addressing and the position page's polling. After
// the end the activity's controls are idle and its threads have ended; a bus
// opened afterwards on another line gets nothing of it until the user starts
// it again, and then it works there.
class tst_BusActivities : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void activityEndsWithItsBus_data();
    void activityEndsWithItsBus();

private:
    template<class T> T *child(const char *name) const
    {
        T *found = m_rig.window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    template<class Page> Page *page() const { return m_rig.window->findChild<Page *>(); }
    QTreeWidget *tree() const { return child<QTreeWidget>("treeWidget_device"); }
    bool treeShowsAllDrives() const
    {
        return tree()->topLevelItemCount() == 1 &&
                tree()->topLevelItem(0)->childCount() == Drives.size();
    }
    // Opens a bus to the line; over TCP through "打开..." and a scan of 1 to 5.
    void openBus(Route route, Line &line);
    void endBusByItself(Route route, Line &line);
    void selectMotor(int nAddr);
    void startActivity(Activity activity);
    // The activity has sent on the bus, and is past its start-up.
    bool isUnderWay(Activity activity, const SimBus &bus) const;
    // What of the activity still runs or shows it running; empty when idle.
    QStringList busyParts(Activity activity) const;

    WindowBus m_rig;
    ModalAnswerer *m_answerer = nullptr;
    QString m_firmwarePath;
    // The line of the activity's bus and the line opened after its end.
    std::unique_ptr<Line> m_first;
    std::unique_ptr<Line> m_second;
};

void tst_BusActivities::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_BusActivities::init()
{
    const QString error = m_rig.setUp();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFile::copy(QStringLiteral(KB_EXAMPLES_DIR "/lockstep/LockstepProject.json"),
                        m_rig.dir->filePath(QStringLiteral("LockstepProject.json"))));
    // 85 frames, 100 ms apart at least: the update lasts over 8 s.
    m_firmwarePath = m_rig.dir->filePath(QStringLiteral("KVQ1234A-485-HB_V1.2.3.bin"));
    QFile image(m_firmwarePath);
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(85 * 1024, '\x5A'));
    image.close();
    m_first.reset(new Line);
    m_second.reset(new Line);
    m_rig.buildWindow();
    m_answerer = new ModalAnswerer(m_rig.window.get());
}

// The lines go after the window and the master have let go of them.
void tst_BusActivities::cleanup()
{
    m_answerer = nullptr; // the window's child
    m_rig.tearDown();
    m_first.reset();
    m_second.reset();
}

void tst_BusActivities::openBus(Route route, Line &line)
{
    if (route == InProcess) {
        line.device = new PullableDevice(&line.bus);
        QVERIFY(Fieldlink::getInstance().run(line.device));
        emit m_rig.window->busOpenChanged(true); // as "打开..." tells the pages
        return;
    }
    line.server.reset(new SimTcpServer(&line.bus));
    QVERIFY2(line.server->start(), qPrintable(line.server->errorString()));
    WindowBus::prepareNetworkScan(*m_answerer, line.server->port(), 1, 5);
    child<QAction>("action_open")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(treeShowsAllDrives(), Timeout);
    // A synchronous start waits for the end of the scan.
    QTRY_VERIFY_WITH_TIMEOUT(!Fieldlink::getInstance().isScanning(), Timeout);
}

// Returns once the window has closed the bus that ended: its handler of the
// master's notice runs before the test's.
void tst_BusActivities::endBusByItself(Route route, Line &line)
{
    QSignalSpy ended(&Fieldlink::getInstance(), &Fieldlink::busEnded);
    if (route == InProcess)
        line.device->pull();
    else
        line.server->stop();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, Timeout);
    line.device = nullptr; // deleted with the bus
}

void tst_BusActivities::selectMotor(int nAddr)
{
    QTreeWidgetItem *root = tree()->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->text(0) == QStringLiteral("%1号电机").arg(nAddr))
            tree()->setCurrentItem(root->child(i));
    }
}

// As the user starts each one.
void tst_BusActivities::startActivity(Activity activity)
{
    auto *tabs = child<QTabWidget>("tabWidget_functionPage");
    switch (activity) {
    case AutoSend: {
        Probedesk *debug = page<Probedesk>();
        tabs->setCurrentWidget(debug->parentWidget());
        DebugItemInfo line;
        if (!debug->getLineDatas(0, line)) {
            line.IsSelected = true;
            line.Datas = QStringLiteral("02 03 00 10 00 01");
            line.TimeMS = 100;
            debug->addLine(line);
        }
        debug->findChild<QSpinBox *>(QStringLiteral("spinBox_sendTimes"))->setValue(100000);
        debug->findChild<QPushButton *>(QStringLiteral("pushButton_autoSend"))->click();
        break;
    }
    case SyncRun: {
        LockstepWidget *sync = page<LockstepWidget>();
        tabs->setCurrentWidget(sync->parentWidget());
        sync->findChild<QSpinBox *>(QStringLiteral("spinBox_syncCycle"))->setValue(100);
        m_answerer->pressButton(QMessageBox::Yes);
        sync->findChild<QPushButton *>(QStringLiteral("pushButton_run"))->click();
        break;
    }
    case FirmwarePreparation:
    case FirmwareUpdate: {
        Flashkit *firmware = page<Flashkit>();
        tabs->setCurrentWidget(firmware->parentWidget());
        firmware->findChild<QSpinBox *>(QStringLiteral("spinBox_motorAddr"))
                ->setValue(FirmwareDrive);
        firmware->findChild<QSpinBox *>(QStringLiteral("spinBox_frameInterval"))->setValue(100);
        firmware->findChild<QLineEdit *>(QStringLiteral("lineEdit_firmware"))
                ->setText(m_firmwarePath);
        firmware->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))->click();
        break;
    }
    case Addressing:
        Fieldlink::getInstance().startAutoAddMotor();
        break;
    case Polling: {
        auto *position = page<PositionModelWidget>();
        tabs->setCurrentWidget(position->parentWidget());
        // The parameter page says it has no parameters for the drive.
        const int shown = m_answerer->shown().size();
        m_answerer->accept();
        selectMotor(2);
        QTRY_COMPARE_WITH_TIMEOUT(position->motorAddr(), 2, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_answerer->shown().size(), shown + 1, Timeout);
        QCOMPARE(m_answerer->shown().last().text, NoParameterFile);
        position->findChild<QSpinBox *>(QStringLiteral("spinBox_refreshInterval"))->setValue(100);
        position->findChild<QCheckBox *>(QStringLiteral("checkBox_refreshPosition"))->click();
        break;
    }
    }
}

bool tst_BusActivities::isUnderWay(Activity activity, const SimBus &bus) const
{
    switch (activity) {
    case SyncRun: // a step has been started
        for (const SimJournalEntry &entry : bus.journal()) {
            if (entry.kind == SimJournalEntry::Request && entry.address == 0)
                return true;
        }
        return false;
    case FirmwareUpdate: // past the preparation: the image goes out
        return page<Flashkit>()->findChild<QProgressBar *>()->value() >= 2;
    case Polling: // more than the page's reads on showing the motor
        return framesOf(activity, bus) >= 3;
    default:
        return framesOf(activity, bus) >= 1;
    }
}

QStringList tst_BusActivities::busyParts(Activity activity) const
{
    QStringList busy;
    auto runningThreads = [&busy](const QObject *owner) {
        for (const QThread *thread : owner->findChildren<QThread *>()) {
            if (thread->isRunning())
                busy << QLatin1String(thread->metaObject()->className());
        }
    };
    auto disabled = [&busy](const QWidget *page, const QStringList &names) {
        for (const QString &name : names) {
            if (!page->findChild<QWidget *>(name)->isEnabled())
                busy << name + QStringLiteral(" disabled");
        }
    };
    switch (activity) {
    case AutoSend: {
        Probedesk *debug = page<Probedesk>();
        runningThreads(debug);
        const QString caption =
                debug->findChild<QPushButton *>(QStringLiteral("pushButton_autoSend"))->text();
        if (caption != QStringLiteral("自动发送"))
            busy << caption;
        break;
    }
    case SyncRun: {
        LockstepWidget *sync = page<LockstepWidget>();
        runningThreads(sync);
        disabled(sync,
                 {"pushButton_selectCfg", "spinBox_syncCycle", "checkBox_stopGroup",
                  "pushButton_run"});
        if (sync->findChild<QPushButton *>(QStringLiteral("pushButton_stop"))->isEnabled())
            busy << QStringLiteral("pushButton_stop enabled");
        break;
    }
    case FirmwarePreparation:
    case FirmwareUpdate: {
        Flashkit *firmware = page<Flashkit>();
        runningThreads(firmware);
        disabled(firmware,
                 {"pushButton_autoUpdate", "pushButton_manualUpdate", "spinBox_motorAddr",
                  "radioButton_1", "pushButton_selectFirmware", "pushButton_getState",
                  "pushButton_getAbnormal"});
        break;
    }
    case Addressing: {
        auto *thread = Fieldlink::getInstance().findChild<AutoAddMotorThread *>();
        if (thread->isAddressing() || thread->isRunning())
            busy << QStringLiteral("AutoAddMotorThread");
        break;
    }
    case Polling:
        if (page<PositionModelWidget>()
                    ->findChild<QCheckBox *>(QStringLiteral("checkBox_refreshPosition"))
                    ->isChecked())
            busy << QStringLiteral("checkBox_refreshPosition checked");
        break;
    }
    return busy;
}

void tst_BusActivities::activityEndsWithItsBus_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<Route>("route");
    QTest::addColumn<BusEnd>("end");
    // The page's run-log line (error or warning) about the end, if any.
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("entry");
    // The boxes the end shows, in turn: a question is answered Yes, any
    // other box accepted.
    QTest::addColumn<QStringList>("boxes");

    const QString autoSend = QStringLiteral("总线已关闭，自动发送已停止");
    QTest::newRow("auto-send, peer gone")
            << AutoSend << OverTcp << EndsByItself << "Probedesk" << autoSend << QStringList();
    QTest::newRow("auto-send, 关闭")
            << AutoSend << OverTcp << CloseAction << "Probedesk" << autoSend << QStringList();
    QTest::newRow("auto-send, 打开... another line")
            << AutoSend << OverTcp << OpenAnother << "Probedesk" << autoSend << QStringList();
    const QString sync = QStringLiteral("总线已关闭，同步运行已停止");
    QTest::newRow("sync run, peer gone")
            << SyncRun << OverTcp << EndsByItself << "LockstepWidget" << sync << QStringList();
    QTest::newRow("sync run, 关闭")
            << SyncRun << OverTcp << CloseAction << "LockstepWidget" << sync << QStringList();
    const QString firmware = QStringLiteral("固件升级失败:总线已关闭");
    QTest::newRow("firmware update, adapter pulled")
            << FirmwareUpdate << InProcess << EndsByItself << "Flashkit" << firmware
            << QStringList{LineLost};
    QTest::newRow("firmware update, 关闭") << FirmwareUpdate << InProcess << CloseAction
                                           << "Flashkit" << firmware << QStringList{UpdateQuestion};
    QTest::newRow("firmware preparation, adapter pulled")
            << FirmwarePreparation << InProcess << EndsByItself << "Flashkit" << firmware
            << QStringList{LineLost};
    QTest::newRow("firmware preparation, 关闭")
            << FirmwarePreparation << InProcess << CloseAction << "Flashkit" << firmware
            << QStringList{UpdateQuestion};
    QTest::newRow("addressing, peer gone")
            << Addressing << OverTcp << EndsByItself << QString() << QString() << QStringList();
    QTest::newRow("polling, peer gone")
            << Polling << OverTcp << EndsByItself << QString() << QString() << QStringList();
}

void tst_BusActivities::activityEndsWithItsBus()
{
    QFETCH(Activity, activity);
    QFETCH(Route, route);
    QFETCH(BusEnd, end);
    QFETCH(QString, topic);
    QFETCH(QString, entry);
    QFETCH(QStringList, boxes);

    Line &first = *m_first;
    Line &second = *m_second;
    if (activity == FirmwarePreparation) // the state query goes unanswered: 15 s of tries
        first.bus.drive(FirmwareDrive)->withState([](SimDriveState &s) {
            s.model<SimLoaderModel>().rules.append(SimLoaderRule{0xD1, -1, 1000, 0, 0});
        });
    openBus(route, first);
    startActivity(activity);
    QTRY_VERIFY2_WITH_TIMEOUT(isUnderWay(activity, first.bus),
                              qPrintable(m_answerer->failures().join('\n')), Timeout);
    takeRunLogEntries(QString(), 0); // the run log empty
    const int shownBefore = m_answerer->shown().size();
    for (const QString &box : boxes) {
        if (box == UpdateQuestion)
            m_answerer->pressButton(QMessageBox::Yes);
        else
            m_answerer->accept();
    }

    QElapsedTimer ending;
    ending.start();
    switch (end) {
    case EndsByItself:
        endBusByItself(route, first);
        break;
    case CloseAction:
        child<QAction>("action_close")->trigger();
        break;
    case OpenAnother:
        openBus(route, second);
        break;
    }
    qInfo("bus ended and closed in %lld ms", ending.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->pendingAnswers(), 0, Timeout);
    QStringList shownAtEnd;
    for (const ModalAnswerer::Shown &shown : m_answerer->shown().mid(shownBefore)) {
        if (shown.className == QLatin1String("QMessageBox"))
            shownAtEnd << shown.text;
    }
    QCOMPARE(shownAtEnd, boxes);
    if (route == OverTcp && end != OpenAnother)
        QCOMPARE(tree()->topLevelItemCount(), 0);
    QCOMPARE(busyParts(activity), QStringList());
    if (!topic.isEmpty())
        QCOMPARE(takeRunLogEntries(topic, RunLogTableModel::Error | RunLogTableModel::Warning),
                 QStringList{entry});
    const int sentOnFirst = requests(first.bus);

    if (end != OpenAnother)
        openBus(route, second);
    QTest::qWait(WatchMs);
    QCOMPARE(framesOf(activity, second.bus), 0);
    QCOMPARE(requests(first.bus), sentOnFirst);
    QCOMPARE(busyParts(activity), QStringList());

    // Started again by the user, it works on the new bus.
    startActivity(activity);
    QTRY_VERIFY_WITH_TIMEOUT(framesOf(activity, second.bus) >= 1, Timeout);
    QVERIFY2(m_answerer->failures().isEmpty(), qPrintable(m_answerer->failures().join('\n')));
    for (const ModalAnswerer::Shown &shown : m_answerer->shown()) {
        if (shown.text != NoParameterFile && !boxes.contains(shown.text) &&
            !shown.text.startsWith(OthersOnline))
            QCOMPARE(shown.className, QStringLiteral("ModbusDeviceDialog"));
    }
}

QTEST_MAIN(tst_BusActivities)
#include "tst_busactivities.moc"
