#include "runlogprobe.h"
#include "scriptedbus.h"
#include "stuboperation.h"

#include "algorithm.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

const int motorAddr = 1;
// Long enough that no reply contains it by chance.
const QByteArray requestFrame = QByteArray::fromHex("000300100002");
const QByteArray ownRequest = QByteArray::fromHex("010300100002");
const QByteArray goodReply = QByteArray::fromHex("01030000002A");
const QByteArray exceptionReply = QByteArray::fromHex("018302");
const QString echoMomentPattern = QStringLiteral("\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\]$");

// What the bus does with each request.
QList<BusDelivery> deliveriesFor(const QString &scenario, const QByteArray &request)
{
    const QByteArray echo = ScriptedBus::echoOf(request);
    if (scenario == QLatin1String("echo"))
        return {{echo, 0}};
    if (scenario == QLatin1String("reply"))
        return ScriptedBus::echoAndReply(request, goodReply);
    if (scenario == QLatin1String("exception"))
        return ScriptedBus::echoAndReply(request, exceptionReply);
    if (scenario == QLatin1String("replyBeforeEcho"))
        return {{goodReply, 0}, {echo, 0}};
    if (scenario == QLatin1String("replyEqualsRequest"))
        return {{request, 0}, {goodReply, 0}};
    if (scenario == QLatin1String("foreignEchoLikeReply"))
        return {{echo, 0}, {ScriptedBus::echoOf(goodReply), 0}};
    if (scenario == QLatin1String("errorReplyOnly"))
        return {{QByteArray::fromHex("018305"), 0}};
    if (scenario == QLatin1String("errorReply"))
        return ScriptedBus::echoAndReply(request, QByteArray::fromHex("018305"));
    if (scenario == QLatin1String("lateReply"))
        return {{goodReply, 300}};
    if (scenario == QLatin1String("lateEcho"))
        return {{echo, 3500}, {goodReply, 0}};
    if (scenario == QLatin1String("echoLate"))
        return {{echo, 300}};
    if (scenario == QLatin1String("echoLateThenError"))
        return {{echo, 300}, {QByteArray::fromHex("018305"), 40}};
    if (scenario == QLatin1String("echoLateThenAnswer"))
        return {{echo, 300}, {goodReply, 20}};
    if (scenario == QLatin1String("answer"))
        return {{goodReply, 0}};
    return {}; // "silent" and "refused"
}

// An operation of type Op wired to a scripted bus that feeds its ParseDatas.
template<class Op> struct Rig
{
    explicit Rig(ScriptedBus::Script script)
        : bus(std::move(script), [this](const QByteArray &datas) { op.ParseDatas(datas); })
    {
        op.bus = &bus;
        op.frame = requestFrame;
        op.setMotorAddr(motorAddr);
    }

    explicit Rig(const QString &scenario)
        : Rig([scenario](const QByteArray &request) { return deliveriesFor(scenario, request); })
    {
        bus.setRefusing(scenario == QLatin1String("refused"));
    }

    StubOperation<Op> op;
    ScriptedBus bus; // declared last: stops before op goes
};

QStringList opcraftLog()
{
    return takeRunLogErrors(QStringLiteral("Opcraft"));
}

class TestComposite : public AbstractCompositeOperation
{
public:
    using AbstractCompositeOperation::AbstractCompositeOperation;
    void add(AbstractMotorOperation *op) { addChildOperation(op); }
};

} // namespace

Q_DECLARE_METATYPE(AbstractMotorOperation::WithdrawResult)

class tst_MotorOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void execResult_data();
    void execResult();
    void echoWaitRunsOut_data();
    void echoWaitRunsOut();
    void idleOperationIgnoresFrames();
    void replyParsedAcrossRunsIsNotTaken();
    void rebootExec_data();
    void rebootExec();
    void probeExec_data();
    void probeExec();
    void compositeStopsAtFirstFailure_data();
    void compositeStopsAtFirstFailure();
    void requestRaceUnderFlood();
    void execWaitsForHandlerOnItsWayOut_data();
    void execWaitsForHandlerOnItsWayOut();
    void execWaitsForHandlerHeldBeforeItsParse_data();
    void execWaitsForHandlerHeldBeforeItsParse();
};

void tst_MotorOperation::init()
{
    AbstractMotorOperation::s_nTimeoutMS = 2000;
    AbstractMotorRebootOperation::s_nErrAckTimeoutMS = 100;
    takeRunLog();
}

void tst_MotorOperation::cleanup()
{
    init();
}

void tst_MotorOperation::execResult_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("privateTimeout");
    QTest::addColumn<int>("defaultTimeout");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed"); // 0: not checked
    QTest::addColumn<QString>("logPattern"); // empty: nothing logged
    QTest::addColumn<int>("withdrawCalls");

    const QString sendTimeout = QStringLiteral("^Send datas timeout: 01 03 00 10 00 02$");
    const QString noReply = QLatin1Char('^') + echoMomentPattern;

    QTest::newRow("refused send") << "refused" << 0 << 2000 << 255 << 0 << 0 << QString() << 0;
    QTest::newRow("no echo") << "silent" << 0 << 2000 << 255 << 2500 << 0 << sendTimeout << 1;
    QTest::newRow("no reply, private timeout")
            << "echo" << 300 << 5000 << 254 << 300 << 4000 << noReply << 0;
    QTest::newRow("no reply, private timeout 0 uses default")
            << "echo" << 0 << 400 << 254 << 400 << 0 << noReply << 0;
    QTest::newRow("no reply, negative private timeout uses default")
            << "echo" << -5 << 400 << 254 << 400 << 0 << noReply << 0;
    QTest::newRow("echo then reply") << "reply" << 0 << 2000 << 0 << 0 << 0 << QString() << 0;
    QTest::newRow("echo then exception") << "exception" << 0 << 2000 << 2 << 0 << 0
                                         << QStringLiteral("^exception 2") + echoMomentPattern << 0;
    QTest::newRow("reply before echo is not taken")
            << "replyBeforeEcho" << 300 << 2000 << 254 << 300 << 0 << noReply << 0;
    QTest::newRow("reply equal to request counts as echo")
            << "replyEqualsRequest" << 0 << 2000 << 0 << 0 << 0 << QString() << 0;
    QTest::newRow("echo of another request is no reply")
            << "foreignEchoLikeReply" << 300 << 2000 << 254 << 300 << 0 << noReply << 0;
}

void tst_MotorOperation::execResult()
{
    QFETCH(QString, scenario);
    QFETCH(int, privateTimeout);
    QFETCH(int, defaultTimeout);
    QFETCH(int, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);
    QFETCH(QString, logPattern);
    QFETCH(int, withdrawCalls);

    AbstractMotorOperation::s_nTimeoutMS = defaultTimeout;
    Rig<ReadMotorParamOperation> rig(scenario);
    rig.op.setPrivateTimeout(privateTimeout);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(rig.op.exec(), expected);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minElapsed, qPrintable(QString::number(elapsed)));
    if (maxElapsed > 0)
        QVERIFY2(elapsed < maxElapsed, qPrintable(QString::number(elapsed)));

    const QStringList log = opcraftLog();
    if (logPattern.isEmpty()) {
        QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(log.size(), 1);
        QVERIFY2(QRegularExpression(logPattern).match(log.first()).hasMatch(),
                 qPrintable(log.first()));
    }
    QCOMPARE(rig.op.withdrawCalls.load(), withdrawCalls);
    QCOMPARE(rig.bus.requests().size(), scenario == QLatin1String("refused") ? 0 : 1);
    const QList<QByteArray> parsed = rig.op.parsedFrames();
    for (const QByteArray &frame : parsed)
        QVERIFY2(!frame.contains("SENDFRAME"), frame.toHex().constData());
    if (expected == 0)
        QCOMPARE(rig.op.getParamValue(), 0x2A);
}

// When the echo wait runs out, the run asks the protocol layer for its request
// back. A request withdrawn from the queue, or found nowhere (dropped when the
// bus closed), fails the run at once; one already on the line reaches the
// drive anyway, so the run waits once more for its echo rather than report a
// failure for it. An echo that came just as the wait ran out is still taken.
void tst_MotorOperation::echoWaitRunsOut_data()
{
    using WithdrawResult = AbstractMotorOperation::WithdrawResult;
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<WithdrawResult>("withdrawAnswer");
    QTest::addColumn<bool>("echoDuringWithdraw");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed");

    QTest::newRow("withdrawn") << "lateEcho" << WithdrawResult::Withdrawn << false << 255 << 2500
                               << 4500;
    QTest::newRow("not present fails without a second wait")
            << "silent" << WithdrawResult::NotPresent << false << 255 << 2500 << 4500;
    QTest::newRow("not present, echoed meanwhile")
            << "silent" << WithdrawResult::NotPresent << true << 0 << 2500 << 4500;
    QTest::newRow("in flight, echo comes")
            << "lateEcho" << WithdrawResult::InFlight << false << 0 << 3500 << 4900;
    QTest::newRow("in flight, echo never comes")
            << "silent" << WithdrawResult::InFlight << false << 255 << 5000 << 9000;
}

void tst_MotorOperation::echoWaitRunsOut()
{
    using WithdrawResult = AbstractMotorOperation::WithdrawResult;
    QFETCH(QString, scenario);
    QFETCH(WithdrawResult, withdrawAnswer);
    QFETCH(bool, echoDuringWithdraw);
    QFETCH(int, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);

    Rig<ReadMotorParamOperation> rig(scenario);
    rig.op.withdrawAnswer = withdrawAnswer;
    if (echoDuringWithdraw) {
        rig.op.onWithdraw = [&rig] {
            rig.op.ParseDatas(ScriptedBus::echoOf(ownRequest));
            rig.op.ParseDatas(goodReply);
        };
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(rig.op.exec(), expected);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minElapsed && elapsed < maxElapsed, qPrintable(QString::number(elapsed)));
    QCOMPARE(rig.op.withdrawCalls.load(), 1);
    const QStringList log = opcraftLog();
    if (expected == 0) {
        QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(rig.op.getParamValue(), 0x2A);
    } else {
        QCOMPARE(log, QStringList(QStringLiteral("Send datas timeout: 01 03 00 10 00 02")));
    }
}

void tst_MotorOperation::idleOperationIgnoresFrames()
{
    Rig<ReadMotorParamOperation> rig(QStringLiteral("reply"));
    QVERIFY(!rig.op.ParseDatas(goodReply));
    QVERIFY(!rig.op.ParseDatas(exceptionReply));
    QCOMPARE(rig.op.exec(), 0);
    // A duplicate reply after the run changes nothing.
    QVERIFY(!rig.op.ParseDatas(QByteArray::fromHex("010300000007")));
    QCOMPARE(rig.op.getParamValue(), 0x2A);
    QCOMPARE(rig.op.parsedFrames().size(), 1);
}

// The frame thread passes the base's check with a reply of run 1 and is held
// before the parse until run 2 hands over its request: a handler stuck
// elsewhere. Run 1 waits for it only so long, then ends anyway and says so in
// the log rather than holding its caller for good. Run 2 then sees its echo
// but no reply of its own: run 1's reply must not become its result.
void tst_MotorOperation::replyParsedAcrossRunsIsNotTaken()
{
    std::atomic<int> requestCount{0};
    Rig<ReadMotorParamOperation> rig([&requestCount](const QByteArray &request) {
        if (++requestCount == 1)
            return ScriptedBus::echoAndReply(request, goodReply);
        return QList<BusDelivery>{{ScriptedBus::echoOf(request), 0}};
    });
    rig.op.setPrivateTimeout(300);
    rig.op.beforeParse = [&rig] {
        QElapsedTimer held;
        held.start();
        while (rig.bus.requests().size() < 2 && held.elapsed() < 10000)
            QThread::msleep(1);
    };

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(rig.op.exec(), 254);
    const qint64 firstRunMs = timer.elapsed();
    QVERIFY2(firstRunMs >= AbstractMotorOperation::s_nHandlerExitTimeoutMS &&
                     firstRunMs < AbstractMotorOperation::s_nHandlerExitTimeoutMS + 5000,
             qPrintable(QString::number(firstRunMs)));
    const QStringList log = opcraftLog();
    QCOMPARE(log.filter(QStringLiteral("a frame handler is still inside")).size(), 1);
    timer.restart();
    QCOMPARE(rig.op.exec(), 254);
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(rig.op.parsedFrames(), QList<QByteArray>{goodReply});
}

// The error-ack time of a reboot-type request and the ack time of a probe run
// from the request's echo: a request that waits behind others in the bus
// queue must not be called a success (or a silent drive) before it has left.
// A bus that never sends it yields 255.
void tst_MotorOperation::rebootExec_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("privateErrAck");
    QTest::addColumn<int>("defaultErrAck");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed");

    QTest::newRow("silence is success") << "echo" << 0 << 150 << 0 << 150 << 2000;
    QTest::newRow("private error-ack time") << "echo" << 200 << 50 << 0 << 200 << 2000;
    QTest::newRow("silence counts from a late echo") << "echoLate" << 0 << 100 << 0 << 400 << 2000;
    QTest::newRow("error reply soon after a late echo")
            << "echoLateThenError" << 0 << 100 << 5 << 300 << 2000;
    QTest::newRow("error reply") << "errorReply" << 0 << 2000 << 5 << 0 << 1500;
    QTest::newRow("error reply without echo") << "errorReplyOnly" << 0 << 2000 << 5 << 0 << 1500;
    QTest::newRow("no echo") << "silent" << 0 << 100 << 255 << 2500 << 4500;
    QTest::newRow("refused send") << "refused" << 0 << 100 << 255 << 0 << 1500;
}

void tst_MotorOperation::rebootExec()
{
    QFETCH(QString, scenario);
    QFETCH(int, privateErrAck);
    QFETCH(int, defaultErrAck);
    QFETCH(int, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);

    AbstractMotorRebootOperation::s_nErrAckTimeoutMS = defaultErrAck;
    Rig<GenericRebootOperation> rig(scenario);
    rig.op.setPrivateErrAckTimeout(privateErrAck);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(rig.op.exec(), expected);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minElapsed && elapsed < maxElapsed, qPrintable(QString::number(elapsed)));
    QVERIFY(opcraftLog().isEmpty());
    QCOMPARE(rig.op.withdrawCalls.load(), scenario == QLatin1String("silent") ? 1 : 0);
}

void tst_MotorOperation::probeExec_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("ackTimeout");
    QTest::addColumn<int>("errCodeForTimeout");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed");

    QTest::newRow("silence, default code") << "echo" << 50 << 254 << 254 << 50 << 2000;
    QTest::newRow("silence, chosen code") << "echo" << 50 << 7 << 7 << 50 << 2000;
    QTest::newRow("answer soon after a late echo")
            << "echoLateThenAnswer" << 50 << 7 << 0 << 300 << 2000;
    QTest::newRow("answer without echo") << "answer" << 1000 << 7 << 0 << 0 << 900;
    QTest::newRow("error answer") << "errorReplyOnly" << 1000 << 7 << 5 << 0 << 900;
    QTest::newRow("ack timeout 0 waits not at all") << "lateReply" << 0 << 9 << 9 << 0 << 250;
    QTest::newRow("no echo") << "silent" << 50 << 7 << 255 << 2500 << 4500;
    QTest::newRow("refused send") << "refused" << 50 << 7 << 255 << 0 << 1500;
}

void tst_MotorOperation::probeExec()
{
    QFETCH(QString, scenario);
    QFETCH(int, ackTimeout);
    QFETCH(int, errCodeForTimeout);
    QFETCH(int, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);

    Rig<MotorOnlineTestOperation> rig(scenario);
    rig.op.setAckTimeout(ackTimeout);
    rig.op.setErrCodeForTimeout(errCodeForTimeout);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(rig.op.exec(), expected);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= minElapsed && elapsed < maxElapsed, qPrintable(QString::number(elapsed)));
    QVERIFY(opcraftLog().isEmpty());
}

void tst_MotorOperation::compositeStopsAtFirstFailure_data()
{
    QTest::addColumn<QList<int>>("childResults");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("requestsSent");

    QTest::newRow("no children") << QList<int>() << 0 << 0;
    QTest::newRow("all succeed") << QList<int>{0, 0, 0} << 0 << 3;
    QTest::newRow("second fails, third never runs") << QList<int>{0, 3, 0} << 3 << 2;
    QTest::newRow("first fails") << QList<int>{4, 0} << 4 << 1;
}

void tst_MotorOperation::compositeStopsAtFirstFailure()
{
    QFETCH(QList<int>, childResults);
    QFETCH(int, expected);
    QFETCH(int, requestsSent);

    // Child i sends function code 0x10 + i; the bus answers it with childResults[i].
    TestComposite composite;
    ScriptedBus bus(
            [childResults](const QByteArray &request) {
                const int child = request.at(1) - 0x10;
                const int code = childResults.value(child);
                const QByteArray reply = code == 0
                        ? request.left(2) + QByteArray(4, '\0')
                        : request.left(1) + char(request.at(1) | 0x80) + char(code);
                return ScriptedBus::echoAndReply(request, reply);
            },
            [&composite](const QByteArray &datas) { composite.ParseDatas(datas); });
    QList<StubOperation<ReadMotorParamOperation> *> children;
    for (int child = 0; child < childResults.size(); ++child) {
        auto *op = new StubOperation<ReadMotorParamOperation>();
        op->bus = &bus;
        op->frame = QByteArray::fromHex("00") + char(0x10 + child) + QByteArray::fromHex("0010");
        composite.add(op);
        children << op;
    }
    composite.setMotorAddr(9);
    for (auto *op : qAsConst(children)) {
        QCOMPARE(op->parent(), &composite);
        QCOMPARE(op->getMotorAddr(), 9);
    }

    QCOMPARE(composite.exec(), expected);
    QCOMPARE(bus.requests().size(), requestsSent);
    QVERIFY(!composite.ParseDatas(QByteArray::fromHex("0910")));
}

// Many runs while other threads flood ParseDatas with foreign frames: the
// frame threads read the request while exec() replaces it. Long frames keep
// each read busy long enough for a replacement to land inside it. A torn
// request is rarely seen in a plain run; the thread-checker build of this
// test (its own CTest entry) fails on any unguarded access.
void tst_MotorOperation::requestRaceUnderFlood()
{
    const int runs = 400;
    const QByteArray padding(256, '\x5A');
    std::atomic<bool> flooding{true};
    Rig<ReadMotorParamOperation> rig([](const QByteArray &request) {
        // The reply carries the run number (byte 4 of the request).
        QByteArray reply = QByteArray::fromHex("0103000000");
        reply.append(request.at(4));
        return ScriptedBus::echoAndReply(request, reply);
    });

    const QList<QByteArray> foreign = {
            ScriptedBus::echoOf(QByteArray::fromHex("020300100002")),
            QByteArray::fromHex("0203000000FF"),
            QByteArray::fromHex("0104000000FF") + QByteArray(8 * 1024, '\x5A'),
            ScriptedBus::echoOf(QByteArray::fromHex("0103000000FF")),
            QByteArray::fromHex("02830B"),
    };
    const auto flood = [&rig, &flooding, &foreign] {
        for (int i = 0; flooding; ++i)
            rig.op.ParseDatas(foreign.at(i % foreign.size()));
    };
    std::thread flooders[] = {std::thread(flood), std::thread(flood)};

    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        rig.op.frame = QByteArray::fromHex("00030010") + char(run & 0xFF) + padding;
        if (rig.op.exec() != 0 || rig.op.getParamValue() != (run & 0xFF))
            ++failures;
    }
    flooding = false;
    for (std::thread &flooder : flooders)
        flooder.join();
    QCOMPARE(failures, 0);
    const QList<QByteArray> parsed = rig.op.parsedFrames();
    for (const QByteArray &frame : parsed)
        QVERIFY(!frame.contains("SENDFRAME"));
}

// A frame handler may still be inside the operation when the result it
// published becomes visible: a publisher about to release the operation's
// lock, or a composite still handing the frame to its later children. exec()
// waits for it, so that the caller may delete the operation as soon as exec()
// returns (which each run does; a sanitizer build also catches a late touch).
void tst_MotorOperation::execWaitsForHandlerOnItsWayOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");

    QTest::newRow("read") << "read" << 0;
    QTest::newRow("reboot, error reply") << "reboot" << 5;
    QTest::newRow("probe, answer") << "probe" << 0;
    // The reply fails the first child; the frame then goes on to the second.
    QTest::newRow("composite, first child fails") << "composite" << 2;
}

void tst_MotorOperation::execWaitsForHandlerOnItsWayOut()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    const int holdMs = 300;
    const QByteArray heldReply = QByteArrayLiteral("held reply");

    std::atomic<AbstractMotorOperation *> target{nullptr};
    std::atomic<bool> handlerDone{false};
    // Declared before the bus: a failing run ends with the bus stopped first.
    std::unique_ptr<AbstractMotorOperation> op;
    ScriptedBus bus(
            [&](const QByteArray &request) -> QList<BusDelivery> {
                if (kind == QLatin1String("composite"))
                    return deliveriesFor(QStringLiteral("exception"), request);
                if (kind == QLatin1String("probe"))
                    return {{heldReply, 0}};
                return {{ScriptedBus::echoOf(request), 0}, {heldReply, 0}};
            },
            [&](const QByteArray &datas) {
                AbstractMotorOperation *current = target.load();
                if (datas != heldReply) {
                    current->ParseDatas(datas);
                    return;
                }
                // A publisher stretched out: the result is out, the lock not
                // yet released.
                std::unique_lock<std::mutex> locker(current->dataMutex);
                current->result = expected;
                QThread::msleep(holdMs);
                handlerDone = true;
            });
    const auto onBus = [&bus](auto *stub) {
        stub->bus = &bus;
        stub->frame = requestFrame;
        return stub;
    };

    if (kind == QLatin1String("reboot")) {
        op.reset(onBus(new StubOperation<GenericRebootOperation>()));
    } else if (kind == QLatin1String("probe")) {
        op.reset(onBus(new StubOperation<MotorOnlineTestOperation>(5000, 7)));
    } else if (kind == QLatin1String("composite")) {
        // The second child is slow to take a reply: the frame that fails the
        // first child is still on its way through it when that child's run ends.
        struct SlowChild : StubOperation<ReadMotorParamOperation>
        {
            std::atomic<bool> *done = nullptr;
            int delayMs = 0;
            bool ParseDatas(const QByteArray &datas) override
            {
                if (datas.contains("SENDFRAME"))
                    return StubOperation::ParseDatas(datas);
                QThread::msleep(static_cast<unsigned long>(delayMs));
                const bool taken = StubOperation::ParseDatas(datas);
                *done = true;
                return taken;
            }
        };
        auto *slow = onBus(new SlowChild);
        slow->done = &handlerDone;
        slow->delayMs = holdMs;
        auto *composite = new TestComposite;
        composite->add(onBus(new StubOperation<ReadMotorParamOperation>()));
        composite->add(slow);
        op.reset(composite);
    } else {
        op.reset(onBus(new StubOperation<ReadMotorParamOperation>()));
    }
    op->setMotorAddr(motorAddr);
    target = op.get();

    QCOMPARE(op->exec(), expected);
    QVERIFY(handlerDone);
    // The reply was the last frame of the run: nothing more is delivered.
    op.reset();
}

// A frame handler passes the base's check with a reply while the run is on
// and is held before its parse until well after the run's wait has run out.
// exec() waits for it to leave, so that the operation may be deleted as soon
// as exec() returns; the reply came while the run was on, so the run reports
// it. Without that wait the handler would parse into a deleted operation.
void tst_MotorOperation::execWaitsForHandlerHeldBeforeItsParse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");

    QTest::newRow("read, reply timeout") << "read" << 0;
    QTest::newRow("reboot, error-ack time") << "reboot" << 5;
    QTest::newRow("probe, ack time") << "probe" << 0;
    QTest::newRow("composite, its child's reply timeout") << "composite" << 0;
}

void tst_MotorOperation::execWaitsForHandlerHeldBeforeItsParse()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    // The reply reaches the check at once; a loaded machine stalls it for
    // less than the window.
    const int windowMs = 300;
    const int holdMs = 900;

    std::atomic<AbstractMotorOperation *> target{nullptr};
    std::atomic<bool> heldWhileOn{false};
    // Declared before the bus: a failing run ends with the bus stopped first.
    std::unique_ptr<AbstractMotorOperation> op;
    ScriptedBus bus(
            [&kind](const QByteArray &request) {
                return deliveriesFor(kind == QLatin1String("reboot") ? QStringLiteral("errorReply")
                                                                     : QStringLiteral("reply"),
                                     request);
            },
            [&](const QByteArray &datas) { target.load()->ParseDatas(datas); });
    const auto held = [&](auto *stub) {
        stub->bus = &bus;
        stub->frame = requestFrame;
        stub->beforeParse = [&heldWhileOn, holdMs] {
            heldWhileOn = true;
            QThread::msleep(holdMs);
        };
        return stub;
    };

    if (kind == QLatin1String("reboot")) {
        auto *reboot = held(new StubOperation<GenericRebootOperation>());
        reboot->setPrivateErrAckTimeout(windowMs);
        op.reset(reboot);
    } else if (kind == QLatin1String("probe")) {
        op.reset(held(new StubOperation<MotorOnlineTestOperation>(windowMs, 7)));
    } else {
        auto *read = held(new StubOperation<ReadMotorParamOperation>());
        read->setPrivateTimeout(windowMs);
        if (kind == QLatin1String("composite")) {
            auto *composite = new TestComposite;
            composite->add(read);
            op.reset(composite);
        } else {
            op.reset(read);
        }
    }
    op->setMotorAddr(motorAddr);
    target = op.get();

    const int result = op->exec();
    // The handler's last touch of the operation is counting itself out; a
    // flag set by the bus after ParseDatas() returns may come later than
    // exec() does. Checked before the operation goes, so that a handler still
    // inside finishes (the bus stops first) before it is deleted.
    QCOMPARE(op->handlersInside.load(), 0);
    // Deleted as soon as the run ends, as a caller may.
    op.reset();
    QCOMPARE(result, expected);
    QVERIFY(heldWhileOn);
}

QTEST_GUILESS_MAIN(tst_MotorOperation)
#include "tst_motoroperation.moc"
