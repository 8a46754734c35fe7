#include "algorithm.h"
#include "dataframe.h"
#include "fieldlink.h"
#include "simbus.h"
#include "simfunctions.h"
#include "simmodbusdevice.h"
#include "simmotion.h"
#include "synccontrolthread.h"
#include "syncmotor.h"
#include "syncmotorgroup.h"

#include <QtTest>

#include <atomic>
#include <map>
#include <memory>

namespace {

QString projectPath(const QString &file)
{
    if (file.startsWith(QLatin1String("examples/")))
        return QStringLiteral(KB_EXAMPLES_DIR "/lockstep/") + file.mid(9);
    return QStringLiteral(KB_LOCKSTEP_PROJECTS_DIR "/") + file;
}

const QByteArray OnlineTest = QByteArrayLiteral("0400000001");
const QByteArray StateRead = QByteArrayLiteral("04001F0004");
const QByteArray MoveStart = QByteArray::fromHex("00060051005F");
const QByteArray GotoStart = QByteArray::fromHex("00060051001F");

// How one simulated drive misbehaves in a run, set before the run starts and
// then read and counted down by its handlers under the bus lock.
struct DriveScript
{
    int dropOnline = 0; // online tests left unanswered
    int refuseStateAfterStart = 0; // state reads refused once a move has started
    bool refuseState = false; // every state read refused
    bool refusePrepare = false; // the position-mode write refused
    bool refuseBlock = false; // every motion block write refused
    int pushedBy = 0; // steps the motor is pushed by hand after its first state read
};

bool isRead(const QByteArray &request, int nStart)
{
    return request.size() >= 4 && quint8(request.at(1)) == 0x04 && simWord(request, 2) == nStart;
}

// Requests the drives saw, as hexadecimal text without their CRC.
QStringList requestsSeen(const SimBus &bus)
{
    QStringList out;
    for (const SimJournalEntry &entry : bus.journal())
        if (entry.kind == SimJournalEntry::Request)
            out << QString::fromLatin1(entry.bytes.left(entry.bytes.size() - 2).toHex());
    return out;
}

bool isStateRead(const QString &request)
{
    return request.midRef(2) == QLatin1String(StateRead.toLower());
}

// The requests with the initial position reads (one per motor before the
// first broadcast) shown as "position" and every run of repeated motion checks
// shown once, as "check".
QStringList withChecksCollapsed(const QStringList &requests, int nMotors)
{
    QStringList out;
    bool started = false;
    for (int i = 0; i < requests.size();) {
        started = started || requests.at(i).startsWith(QLatin1String("00"));
        int n = 0;
        while (i + n < requests.size() && isStateRead(requests.at(i + n)))
            ++n;
        if (n == 0) {
            out << requests.at(i++);
            continue;
        }
        out << (!started && n == nMotors ? QStringLiteral("position") : QStringLiteral("check"));
        i += n;
    }
    return out;
}

} // namespace

class tst_SyncControlThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void canonicalProjectTwoCycles();
    void run_data();
    void run();
    void stopDuringOnlineTests();
    void queryFailuresCountAfreshEachRun();
    void noLoadingDuringARun();
    void stopDuringALongSyncCycle();
    void stopSaysWhetherItEndedTheRun_data();
    void stopSaysWhetherItEndedTheRun();

private:
    void installScripts();
    void applyKnobs(const QString &knobs);
    bool start(const QString &project, bool stopOnFault, int nCycleMS = 100);
    void stopAndJoin();
    int broadcasts() const;
    int indexOfNth(const QStringList &requests, const QString &request, int n) const;

    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SyncControlThread> m_thread;
    std::shared_ptr<std::map<int, DriveScript>> m_scripts;
    QMetaObject::Connection m_feed;
    std::atomic<bool> m_stopAtFirstOnlineTest{false};
    QStringList m_log;
};

void tst_SyncControlThread::init()
{
    m_bus.reset(new SimBus);
    m_scripts = std::make_shared<std::map<int, DriveScript>>();
    for (int nAddr : {3, 5}) {
        m_bus->addDrive(nAddr)->withState(
                [](SimDriveState &s) { s.model<SimMotion>().position = 100; });
        (*m_scripts)[nAddr] = DriveScript();
    }
    installScripts();
    Fieldlink &master = Fieldlink::getInstance();
    QVERIFY(master.run(new SimModbusDevice(m_bus.get())));
    // The master asks every drive it has not seen for its version: done
    // before the journal starts.
    for (int nAddr : {3, 5}) {
        QVERIFY(master.DirectSendData(char(nAddr) + QByteArray::fromHex("0400000002"), 200));
        QTRY_VERIFY_WITH_TIMEOUT(!master.getHardWareVersion(nAddr).isEmpty(), 5000);
    }
    m_bus->clearJournal();

    m_thread.reset(new SyncControlThread);
    m_log.clear();
    connect(m_thread.get(), &SyncControlThread::newLog, this,
            [this](const QString &, const QString &text) { m_log << text; });
    m_stopAtFirstOnlineTest = false;
    // The route the main window gives the page, on the send thread.
    SyncControlThread *thread = m_thread.get();
    m_feed = connect(
            &master, &Fieldlink::frameArrive, &master,
            [this, thread](const DataFrame &frame) {
                if (frame.direction == DataFrame::Sent) {
                    if (m_stopAtFirstOnlineTest && frame.datas.mid(1, 5).toHex() == OnlineTest)
                        thread->stopRun();
                    thread->ParseDatas(frame.datas + QByteArrayLiteral("SENDFRAME"));
                } else {
                    thread->ParseDatas(frame.parsedDatas);
                }
            },
            Qt::DirectConnection);
}

void tst_SyncControlThread::cleanup()
{
    m_thread->stopRun();
    QVERIFY(m_thread->wait(10000));
    // No frame reaches the thread once the send thread has ended.
    Fieldlink::getInstance().stop();
    disconnect(m_feed);
    m_thread.reset();
    m_bus.reset();
}

// Wraps the drives' functions 4 and 0x10 in the per-drive scripts.
void tst_SyncControlThread::installScripts()
{
    const QHash<quint8, SimFunction> standard = simDriveFunctions();
    std::shared_ptr<std::map<int, DriveScript>> scripts = m_scripts;

    SimFunction read = standard.value(0x04);
    read.handle = [inner = read.handle, scripts](SimDriveState &drive,
                                                 const QByteArray &request) -> SimReply {
        DriveScript &script = (*scripts)[drive.address];
        if (isRead(request, 0) && script.dropOnline > 0) {
            --script.dropOnline;
            return SimReply::none();
        }
        if (isRead(request, 31)) {
            const bool started = drive.model<SimMotion>().movesStarted > 0;
            if (script.refuseState || (started && script.refuseStateAfterStart > 0)) {
                if (!script.refuseState)
                    --script.refuseStateAfterStart;
                return simExceptionReply(0x04, SimIllegalAddress);
            }
            const SimReply reply = inner(drive, request);
            drive.model<SimMotion>().position += script.pushedBy;
            script.pushedBy = 0;
            return reply;
        }
        return inner(drive, request);
    };
    m_bus->setFunction(0x04, read);

    SimFunction write = standard.value(0x10);
    write.handle = [inner = write.handle, scripts](SimDriveState &drive,
                                                   const QByteArray &request) -> SimReply {
        const DriveScript &script = (*scripts)[drive.address];
        if ((script.refusePrepare && simWord(request, 2) == 57) ||
            (script.refuseBlock && simWord(request, 2) == 81))
            return simExceptionReply(0x10, SimIllegalValue);
        return inner(drive, request);
    };
    m_bus->setFunction(0x10, write);
}

// Knobs: "addr:name[=value]" separated by blanks.
void tst_SyncControlThread::applyKnobs(const QString &knobs)
{
    for (const QString &knob : knobs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int nAddr = knob.section(QLatin1Char(':'), 0, 0).toInt();
        const QString name = knob.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
        const int value = knob.section(QLatin1Char('='), 1).toInt();
        DriveScript &script = (*m_scripts)[nAddr];
        SimDrive *drive = m_bus->drive(nAddr);
        if (name == QLatin1String("dropOnline"))
            script.dropOnline = value;
        else if (name == QLatin1String("refuseStateAfterStart"))
            script.refuseStateAfterStart = value;
        else if (name == QLatin1String("refuseState"))
            script.refuseState = true;
        else if (name == QLatin1String("refusePrepare"))
            script.refusePrepare = true;
        else if (name == QLatin1String("refuseBlock"))
            script.refuseBlock = true;
        else if (name == QLatin1String("pushed"))
            script.pushedBy = value;
        else if (name == QLatin1String("silent"))
            drive->setFaults([] {
                SimFaults f;
                f.silent = true;
                return f;
            }());
        else
            drive->withState([&](SimDriveState &s) {
                SimMotion &m = s.model<SimMotion>();
                if (name == QLatin1String("offTarget"))
                    m.offTargetBy = value;
                else if (name == QLatin1String("neverFinish"))
                    m.neverFinish = true;
                else if (name == QLatin1String("staleMove")) // +500 steps
                    for (int reg : {81, 82, 83, 84})
                        s.holding.setValue(reg, QVector<quint16>{0x004F, 1, 0, 500}.at(reg - 81));
                else if (name == QLatin1String("staleGoto")) { // to 500
                    for (int reg : {81, 82, 83, 84})
                        s.holding.setValue(reg, QVector<quint16>{0x000F, 0, 0, 500}.at(reg - 81));
                    m.targetWritten = true;
                } else
                    QFAIL(qPrintable(QStringLiteral("unknown knob ") + knob));
            });
    }
}

bool tst_SyncControlThread::start(const QString &project, bool stopOnFault, int nCycleMS)
{
    // An empty name runs what is loaded.
    const bool loaded = project.isEmpty() || m_thread->loadConfigFile(projectPath(project));
    m_log.clear();
    m_thread->setSyncCycleMS(nCycleMS);
    m_thread->setStopGroupOnFault(stopOnFault);
    m_thread->startRun();
    return loaded;
}

void tst_SyncControlThread::stopAndJoin()
{
    m_thread->stopRun();
    QVERIFY(m_thread->wait(10000));
    QCoreApplication::processEvents(); // the last log lines
}

int tst_SyncControlThread::broadcasts() const
{
    int n = 0;
    for (const QString &request : requestsSeen(*m_bus))
        n += request.startsWith(QLatin1String("00"));
    return n;
}

int tst_SyncControlThread::indexOfNth(const QStringList &requests, const QString &request,
                                      int n) const
{
    int index = -1;
    for (int i = 0; i < n; ++i) {
        index = requests.indexOf(request, index + 1);
        if (index < 0)
            return -1;
    }
    return index;
}

// Two cycles of the example project: online tests, prepare writes, initial
// positions, then per step the motion blocks, the broadcast start and the
// motion checks; no fault.
void tst_SyncControlThread::canonicalProjectTwoCycles()
{
    QVERIFY(start(QStringLiteral("examples/LockstepProject.json"), true));
    const QString move3 = QStringLiteral("03100051000408004f000100000640");
    const QString move5 = QStringLiteral("05100051000408004f000000000320");
    QTRY_VERIFY_WITH_TIMEOUT(
            indexOfNth(requestsSeen(*m_bus), move3, 3) >= 0 || m_thread->isFinished(), 20000);
    stopAndJoin();
    QVERIFY2(indexOfNth(requestsSeen(*m_bus), move3, 3) >= 0,
             qPrintable(m_log.join(QLatin1Char('|'))));

    QStringList requests = requestsSeen(*m_bus);
    requests = requests.mid(0, indexOfNth(requests, move3, 3));
    const QString goto3 = QStringLiteral("03100051000408000f000000000000");
    const QString goto5 = QStringLiteral("05100051000408000f000000000000");
    const QStringList cycle{move3, move5, "00060051005f", "check",
                            goto3, goto5, "00060051001f", "check"};
    const QStringList expected = QStringList{"030400000001", "050400000001", "031000390001020001",
                                             "051000390001020001", "position"} +
            cycle + cycle;
    QCOMPARE(withChecksCollapsed(requests, 2), expected);
    QCOMPARE(m_log.first(), QStringLiteral("准备执行..."));
    QCOMPARE(m_log.mid(1), (QStringList{"开始执行...", "停止执行..."}));
    for (const SyncMotor *motor : m_thread->getGroup()->getMotors())
        QVERIFY2(motor->isOk(), qPrintable(motor->getLastError()));
}

void tst_SyncControlThread::run_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<bool>("stopOnFault");
    // Broadcasts to wait for before the test stops the run; 0: it ends by itself.
    QTest::addColumn<int>("broadcasts");
    QTest::addColumn<QStringList>("log");
    // "addr=position" a drive must stand at in the end, "" for none.
    QTest::addColumn<QString>("standsAt");
    // A request the run must have sent, "" for none.
    QTest::addColumn<QString>("sent");

    const QString g = QStringLiteral("goto150.json");
    const QString prep = QStringLiteral("准备执行...");
    const QString begin = QStringLiteral("开始执行...");
    const QString stop = QStringLiteral("停止执行...");
    const QString fault = QStringLiteral("电机异常，执行停止");
    const QString off11 = QStringLiteral("3号电机位置超差 (目标位置：150, 实际位置：161)");

    QTest::newRow("online test answered at the third try")
            << g << "3:dropOnline=2" << true << 2 << QStringList{prep, begin, stop} << "3=150"
            << "";
    QTest::newRow("10 steps off with tolerance 10 passes")
            << g << "3:offTarget=10" << true << 2 << QStringList{prep, begin, stop} << "3=160"
            << "";
    QTest::newRow("11 steps off faults") << g << "3:offTarget=11" << true << 0
                                         << QStringList{prep, begin, off11, fault, stop} << ""
                                         << "";
    QTest::newRow("two failed state queries then a success pass")
            << g << "3:refuseStateAfterStart=2" << true << 2 << QStringList{prep, begin, stop} << ""
            << "";
    QTest::newRow("three failed state queries fault")
            << g << "3:refuseStateAfterStart=3" << true << 0
            << QStringList{prep, begin, "3号电机连续多次查询运动状态失败", fault, stop} << ""
            << "";
    QTest::newRow("motion that does not end in time")
            << g << "3:neverFinish" << true << 0
            << QStringList{prep, begin, "3号电机动作没有在指定的超时时间(1500ms)内结束", fault,
                           stop}
            << ""
            << "";
    QTest::newRow("without stop-on-fault the healthy motor goes on")
            << g << "3:offTarget=11" << false << 3 << QStringList{prep, begin, off11, stop}
            << "5=150"
            << "";
    // Motor 3 faults at the end of its move, motor 5 only at its time-out: the
    // order of their faults is fixed.
    QTest::newRow("without stop-on-fault the last healthy motor's fault ends the run")
            << g << "3:offTarget=11 5:neverFinish" << false << 0
            << QStringList{prep,  begin, off11, "5号电机动作没有在指定的超时时间(1500ms)内结束",
                           fault, stop}
            << ""
            << "";
    QTest::newRow("stop-on-fault refuses to start with a failed motor")
            << g << "5:silent" << true << 0 << QStringList{prep, "5号电机通信测试失败", fault}
            << "3=100"
            << "";
    QTest::newRow("without stop-on-fault a failed motor is left out")
            << g << "5:silent" << false << 2
            << QStringList{prep, "5号电机通信测试失败", begin, stop} << "3=150"
            << "";
    QTest::newRow("still motor beside a Move gets a relative move of 0")
            << "none-beside-move.json"
            << "5:staleMove" << true << 2 << QStringList{prep, begin, stop} << "5=100"
            << "05100051000408004f000100000000";
    QTest::newRow("still motor beside a Goto goes to where it stands")
            << "none-beside-goto.json"
            << "5:staleGoto" << true << 2 << QStringList{prep, begin, stop} << "5=100"
            << "05100051000408000f000000000064";
    // A failed motor that is still on the bus hears every start: it is kept
    // where it stands, under a relative start by a move of 0, under an
    // absolute one by a goto to the position it reports in that step.
    const QString noPosition5 = QStringLiteral("5号电机获取初始位置失败");
    QTest::newRow("failed motor stays still under relative starts")
            << "move50.json"
            << "5:refuseState 5:staleMove" << false << 3
            << QStringList{prep, noPosition5, begin, stop} << "5=100"
            << "05100051000408004f000100000000";
    QTest::newRow("failed motor stays still under absolute starts")
            << g << "5:refusePrepare 5:staleGoto" << false << 3
            << QStringList{prep, "5号电机执行准备操作失败", begin, stop} << "5=100"
            << "05100051000408000f000000000064";
    // Without its position a failed motor can't be kept still under an
    // absolute start, nor without its block under a relative one: no start
    // goes out.
    const QString cantHold5 = QStringLiteral("5号电机不能保持静止，不发送启动信号");
    QTest::newRow("no absolute start when a failed motor's position is unknown")
            << g << "5:refuseState 5:staleGoto" << false << 0
            << QStringList{prep, noPosition5, begin, cantHold5, fault, stop} << "5=100"
            << "";
    QTest::newRow("no relative start when a failed motor refuses its block")
            << "move50.json"
            << "5:refuseState 5:refuseBlock 5:staleMove" << false << 0
            << QStringList{prep, noPosition5, begin, cantHold5, fault, stop} << "5=100"
            << "";
    // Pushed by hand after its position was read at the start, the motor is
    // kept where it stands now rather than sent back to where it was.
    QTest::newRow("still motor beside a Goto is kept where it stands now")
            << "none-beside-goto.json"
            << "5:pushed=30" << false << 2
            << QStringList{prep, begin, "5号电机位置超差 (目标位置：100, 实际位置：130)", stop}
            << "5=130"
            << "05100051000408000f000000000082";
    QTest::newRow("a cycle with a net move repeats without a position fault")
            << "move50.json"
            << "" << true << 3 << QStringList{prep, begin, stop} << ""
            << "";
    QTest::newRow("configuration refused")
            << "examples/InvalidNoMotors.json"
            << "" << true << 0 << QStringList{prep, "没有配置任何电机", "同步组配置有误，不能执行"}
            << ""
            << "";
    QTest::newRow("no motor online") << g << "3:silent 5:silent" << true << 0
                                     << QStringList{prep, "3号电机通信测试失败",
                                                    "5号电机通信测试失败", "没有在线电机，不能执行"}
                                     << ""
                                     << "";
    QTest::newRow("every prepare operation fails")
            << g << "3:refusePrepare 5:refusePrepare" << false << 0
            << QStringList{prep, "3号电机执行准备操作失败", "5号电机执行准备操作失败",
                           "所有电机准备操作失败，不能执行"}
            << ""
            << "";
    QTest::newRow("no initial position")
            << g << "3:refuseState 5:refuseState" << false << 0
            << QStringList{prep, "3号电机获取初始位置失败", "5号电机获取初始位置失败",
                           "所有电机获取初始位置失败，不能执行"}
            << ""
            << "";
}

void tst_SyncControlThread::run()
{
    QFETCH(QString, project);
    QFETCH(QString, knobs);
    QFETCH(bool, stopOnFault);
    QFETCH(int, broadcasts);
    QFETCH(QStringList, log);
    QFETCH(QString, standsAt);
    QFETCH(QString, sent);

    applyKnobs(knobs);
    start(project, stopOnFault);
    if (broadcasts > 0) {
        // A run that ends early shows why in its log.
        QTRY_VERIFY_WITH_TIMEOUT(this->broadcasts() >= broadcasts || m_thread->isFinished(), 20000);
        stopAndJoin();
        QVERIFY2(this->broadcasts() >= broadcasts, qPrintable(m_log.join(QLatin1Char('|'))));
    } else {
        QVERIFY(m_thread->wait(20000));
        QCoreApplication::processEvents();
    }
    QCOMPARE(m_log.join(QLatin1Char('|')), log.join(QLatin1Char('|')));
    const bool withheld = log.join(QString()).contains(QStringLiteral("不能保持静止"));
    if (!log.contains(QStringLiteral("开始执行...")) || withheld)
        QCOMPARE(this->broadcasts(), 0);
    if (!sent.isEmpty())
        QVERIFY(requestsSeen(*m_bus).contains(sent));
    if (!standsAt.isEmpty()) {
        SimDrive *drive = m_bus->drive(standsAt.section(QLatin1Char('='), 0, 0).toInt());
        const qint32 expected = standsAt.section(QLatin1Char('='), 1).toInt();
        // Any move still under way ends first.
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    bool moving = true;
                    drive->withState([&](SimDriveState &s) {
                        moving = s.model<SimMotion>().isMovingAt(SimBus::monotonicUs());
                    });
                    return !moving;
                }(),
                5000);
        qint32 position = 0;
        drive->withState([&](SimDriveState &s) {
            position = s.model<SimMotion>().positionAt(SimBus::monotonicUs());
        });
        QCOMPARE(position, expected);
    }
}

// A stop while the motors are being tested ends the thread before the
// prepare operations: nothing after the first online test goes out.
void tst_SyncControlThread::stopDuringOnlineTests()
{
    m_stopAtFirstOnlineTest = true;
    start(QStringLiteral("examples/LockstepProject.json"), true);
    QVERIFY(m_thread->wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(m_log, (QStringList{"准备执行...", "停止执行..."}));
    QCOMPARE(requestsSeen(*m_bus), QStringList{"030400000001"});
}

// A motor that answers the online test starts the run with no failed state
// query held over from an earlier one: a single failure does not fault it.
void tst_SyncControlThread::queryFailuresCountAfreshEachRun()
{
    QVERIFY(m_thread->loadConfigFile(projectPath(QStringLiteral("goto150.json"))));
    m_thread->getGroup()->getMotor(3)->queryFailCount = 2;
    applyKnobs(QStringLiteral("3:refuseStateAfterStart=1"));
    QVERIFY(start(QString(), true));
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 2 || m_thread->isFinished(), 20000);
    stopAndJoin();
    QCOMPARE(m_log.join(QLatin1Char('|')), QStringLiteral("准备执行...|开始执行...|停止执行..."));
}

void tst_SyncControlThread::noLoadingDuringARun()
{
    start(QStringLiteral("examples/LockstepProject.json"), true, 100000);
    QVERIFY(m_thread->isRunning());
    QVERIFY(!m_thread->loadConfigFile(projectPath(QStringLiteral("goto150.json"))));
    stopAndJoin();
    QCOMPARE(m_thread->getGroup()->getStepCount(), 2);
    QVERIFY(m_thread->loadConfigFile(projectPath(QStringLiteral("goto150.json"))));
}

// The sync cycle is waited out in short slices: a stop during a 100 s cycle
// ends the run at once, and the start it was waiting for is never sent.
void tst_SyncControlThread::stopDuringALongSyncCycle()
{
    start(QStringLiteral("examples/LockstepProject.json"), true, 100000);
    const QString move5 = QStringLiteral("05100051000408004f000000000320");
    QTRY_VERIFY_WITH_TIMEOUT(requestsSeen(*m_bus).contains(move5), 10000);
    QElapsedTimer timer;
    timer.start();
    m_thread->stopRun();
    QVERIFY(m_thread->wait(5000));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(m_log.last(), QStringLiteral("停止执行..."));
    QCOMPARE(broadcasts(), 0);
}

void tst_SyncControlThread::stopSaysWhetherItEndedTheRun_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("knobs");
    QTest::addColumn<QString>("stopAt"); // the log line the stop comes right after
    QTest::addColumn<bool>("endedByTheStop");

    const QString g = QStringLiteral("goto150.json");
    QTest::newRow("during the checks") << g << ""
                                       << "准备执行..." << true;
    QTest::newRow("during the steps") << g << ""
                                      << "开始执行..." << true;
    QTest::newRow("right after a fault ended the run") << g << "3:offTarget=11"
                                                       << "电机异常，执行停止" << false;
    QTest::newRow("right after no motor answered") << g << "3:silent 5:silent"
                                                   << "没有在线电机，不能执行" << false;
    QTest::newRow("right after the configuration was refused")
            << "examples/InvalidNoMotors.json"
            << ""
            << "同步组配置有误，不能执行" << false;
    QTest::newRow("right after a first stop") << g << ""
                                              << "停止执行..." << false;
}

// A stop that comes while the thread still runs, but after the run has ended
// by itself, is told apart from one that ends the run: the page says the run
// was stopped only when its stop did it. Each stop here comes from the run's
// own thread, as the line is written, so it finds the thread still running.
void tst_SyncControlThread::stopSaysWhetherItEndedTheRun()
{
    QFETCH(QString, project);
    QFETCH(QString, knobs);
    QFETCH(QString, stopAt);
    QFETCH(bool, endedByTheStop);

    applyKnobs(knobs);
    SyncControlThread *thread = m_thread.get();
    // -1 no stop yet; then whether the stop ended the run.
    auto verdict = std::make_shared<std::atomic<int>>(-1);
    const bool afterFirstStop = stopAt == QStringLiteral("停止执行...");
    connect(
            thread, &SyncControlThread::newLog, this,
            [thread, verdict, stopAt, afterFirstStop](const QString &, const QString &text) {
                if (afterFirstStop && text == QStringLiteral("开始执行..."))
                    thread->stopRun();
                else if (text == stopAt && *verdict < 0)
                    *verdict = thread->stopRun() ? 1 : 0;
            },
            Qt::DirectConnection);
    start(project, true);
    QVERIFY(m_thread->wait(20000));
    QCoreApplication::processEvents();
    QVERIFY2(*verdict >= 0, qPrintable(m_log.join(QLatin1Char('|'))));
    QCOMPARE(*verdict == 1, endedByTheStop);
    // Once the thread has ended, a stop ends nothing.
    QVERIFY(!m_thread->stopRun());
}

QTEST_MAIN(tst_SyncControlThread)
#include "tst_synccontrolthread.moc"
