/*
 * Qt Test cases for the generic operations: the motion-stop wait driven by scripted queries, the
 * self-check result text, display names and default values, the software-version text, which
 * values survive a failed run, and the step magnitude. Stub operations send through a ScriptedBus
 * whose script turns each request into deliveries. The delivery callback passes each frame back
 * into the operation's ParseDatas, so one exec() covers request, echo and reply. ValueProbe hides
 * an operation's concrete type behind a base pointer, a value reader and a bus setter, letting one
 * data-driven test cover every kind in its table.
 */
#include "bootloaderoperations.h"
#include "calibrationoperations.h"
#include "genericoperations.h"
#include "stuboperation.h"

#include "algorithm.h"

#include <QElapsedTimer>
#include <QtTest>

#include <climits>
#include <thread>
#include <memory>

namespace {

// A motion-state query that answers from a script of (result, status word)
// pairs; past the end it repeats the last pair.
class ScriptedMotionQuery : public QueryMotionStateOperation
{
public:
    // Takes the script by value and moves it in, so the caller's list is left untouched.
    explicit ScriptedMotionQuery(QList<QPair<int, unsigned int>> answers)
        : script(std::move(answers))
    { }

    // Replaces the real query's exec entirely: no frame is sent, and each call just consumes the
    // next script entry.
    int exec() override
    {
        // An empty script gives index -1, for which QList::value returns a default pair {0, 0}.
        const auto answer = script.value(qMin(calls, script.size() - 1));
        ++calls;
        // A failed answer leaves statusWord as it was. With the script {0, 0x27}, {255, finished},
        // {0, finished}, the second call still shows 0x27, so only the third ends the wait.
        if (answer.first == ResultSuccess)
            statusWord = answer.second;
        return answer.first;
    }

    QList<QPair<int, unsigned int>> script;
    // Counts every exec, failed ones included; the tests bound it with minQueries and maxQueries.
    int calls = 0;
};

// A query slow to take a frame: the frame is held before it reaches the
// query's own handling, while it is inside the wait that hands it on.
class SlowFrameQuery : public ScriptedMotionQuery
{
public:
    using ScriptedMotionQuery::ScriptedMotionQuery;

    bool ParseDatas(const QByteArray &datas) override
    {
        // Set before the sleep so the test can tell the frame is inside. left is set after the
        // sleep but before the base parse runs.
        entered = true;
        QThread::msleep(holdMs);
        left = true;
        return ScriptedMotionQuery::ParseDatas(datas);
    }

    // The default of 0 keeps the base behaviour unless a test sets a hold.
    int holdMs = 0;
    // Atomic because the frame thread writes these flags while the test thread reads them.
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

class TestWait : public WaitForMotionStoped
{
public:
    TestWait(int nQueryInterval, int nWaitTimeout, ScriptedMotionQuery *motionQuery)
        : WaitForMotionStoped(nQueryInterval, nWaitTimeout)
    {
        // With a null query nothing is set, which waitForMotionStopedWithoutQuery relies on.
        // setQuery makes the wait the query's parent (checked in waitForMotionStoped), so the
        // query is deleted together with the wait.
        if (motionQuery)
            setQuery(motionQuery);
    }
};

class TestSelfCheck : public MotorSelfCheckOperation
{
public:
    // Refuses every send; this subclass is only used for its getters and the description text.
    bool sendDatas() override { return false; }
    // Writes the protected field directly, so getCheckResultDes can be checked without a run.
    void setCheckResult(int value) { checkResult = value; }
    int functionCode() const { return functionCodeType; }
};

class TestAlarm : public QueryLatelyAlarmOperation
{
public:
    bool sendDatas() override { return false; }
    int functionCode() const { return functionCodeType; }
};

using MotionScript = QList<QPair<int, unsigned int>>;

// One stub operation and the value it reports, whatever its class.
struct ValueProbe
{
    // Shared because both lambdas also capture the typed pointer, which keeps the operation alive
    // as long as any copy of the probe exists.
    std::shared_ptr<AbstractMotorOperation> op;
    std::function<int()> value;
    // Sets the stub's bus after the probe exists, since the bus's delivery callback needs the
    // probe.
    std::function<void(ScriptedBus *)> attach;
};

template<class Op, class Read> ValueProbe probeOf(Read read, int nFunctionCodeType = 0)
{
    auto op = std::make_shared<StubOperation<Op>>();
    // Address 1 matches byte 0 of the replies in valuesAfterFailedRun; StubOperation ignores
    // frames carrying any other address.
    op->setMotorAddr(1);
    // Only these two classes have a function code type, so the other classes skip the call at
    // compile time.
    if constexpr (std::is_base_of_v<QueryLatelyAlarmOperation, Op> ||
                  std::is_base_of_v<MotorSelfCheckOperation, Op>)
        op->setFunctionCodeType(nFunctionCodeType);
    // The typed getter's result is cast to int, so every kind reads the same way.
    return {op, [op, read] { return int(read(*op)); }, [op](ScriptedBus *bus) { op->bus = bus; }};
}

ValueProbe probeOf(const QString &kind)
{
    if (kind == QLatin1String("hardware version"))
        return probeOf<ReadHardwareVersionOperation>(
                [](const ReadHardwareVersionOperation &op) { return op.getIntVersion(); });
    if (kind == QLatin1String("software version"))
        return probeOf<ReadSoftwareVersionOperation>(
                [](const ReadSoftwareVersionOperation &op) { return op.getIntVersion(); });
    if (kind == QLatin1String("serial number"))
        return probeOf<ReadSerialNumberOperation>(
                [](const ReadSerialNumberOperation &op) { return op.getSerialNumer(); });
    if (kind == QLatin1String("parameter"))
        return probeOf<ReadMotorParamOperation>(
                [](const ReadMotorParamOperation &op) { return op.getParamValue(); });
    // Example: "alarm by diagnostics" gives type 0 and an alarm probe, while "self check by
    // register" matches nothing above, gets type 1 and falls through to the self-check probe.
    const int type = kind.endsWith(QLatin1String("diagnostics")) ? 0 : 1;
    if (kind.startsWith(QLatin1String("alarm")))
        return probeOf<QueryLatelyAlarmOperation>(
                [](const QueryLatelyAlarmOperation &op) { return op.getAlarmCode(); }, type);
    return probeOf<MotorSelfCheckOperation>(
            [](const MotorSelfCheckOperation &op) { return op.getCheckResult(); }, type);
}

} // namespace

// Needed for QTest::addColumn<MotionScript> and for the QFETCH of the script.
Q_DECLARE_METATYPE(MotionScript)

class tst_GenericOperations : public QObject
{
    Q_OBJECT

private slots:
    void waitForMotionStoped_data();
    void waitForMotionStoped();
    void waitForMotionStopedWithoutQuery();
    void waitForMotionStopedWaitsForAFrameOnItsWay();
    void checkResultDes_data();
    void checkResultDes();
    void displayNamesAndDefaults();
    void versionTextOfLastRead();
    void versionTextReadDuringRuns();
    void valuesAfterFailedRun_data();
    void valuesAfterFailedRun();
    void stepMagnitude_data();
    void stepMagnitude();
};

void tst_GenericOperations::waitForMotionStoped_data()
{
    QTest::addColumn<int>("queryInterval");
    QTest::addColumn<int>("waitTimeout");
    QTest::addColumn<MotionScript>("script");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minQueries");
    QTest::addColumn<int>("maxQueries");
    QTest::addColumn<int>("minElapsed");

    // Rows give minElapsed as queries × interval, for example 3 × 10 = 30 ms, so one interval of
    // sleep is expected for every query, the first one included.
    const unsigned int finished = QueryMotionStateOperation::MotionFinished;
    QTest::newRow("finished at the first query")
            << 10 << 2000 << MotionScript{{0, finished}} << 0 << 1 << 1 << 10;
    QTest::newRow("finishes at the third query")
            << 10 << 2000 << MotionScript{{0, 0x27}, {0, 0x27}, {0, finished}} << 0 << 3 << 3 << 30;
    // The failed second answer carries a status of finished, yet the wait still goes on to a third
    // query.
    QTest::newRow("failed query is repeated, its stale status ignored")
            << 10 << 2000 << MotionScript{{0, 0x27}, {255, finished}, {0, finished}} << 0 << 3 << 3
            << 30;
    // 254 is the timeout result; a wait timeout of zero still allows one query and one sleep of 20
    // ms.
    QTest::newRow("wait timeout 0 still queries once")
            << 20 << 0 << MotionScript{{0, 0x27}} << 254 << 1 << 1 << 20;
    // A wait many intervals long, so that even a loaded machine makes a
    // second query within it.
    QTest::newRow("never finishes")
            << 20 << 1000 << MotionScript{{0, 0x27}} << 254 << 2 << 51 << 1000;
    // maxQueries 51 is 1000 / 20 + 1 for a 1000 ms wait at 20 ms intervals. A query that always
    // fails still ends the wait with the timeout code 254, not its own 255.
    QTest::newRow("query always fails")
            << 20 << 1000 << MotionScript{{255, finished}} << 254 << 2 << 51 << 1000;
    // Two queries at the 1 ms floor need only 2 ms, so the interval of INT_MIN must be floored
    // rather than negated or cast to unsigned.
    QTest::newRow("negative interval sleeps 1 ms")
            << INT_MIN << 2000 << MotionScript{{0, 0x27}, {0, finished}} << 0 << 2 << 2 << 2;
    // A closed bus fails every query at once: without a sleep of at least
    // 1 ms the wait would make thousands of queries.
    QTest::newRow("interval 0 on a closed bus")
            << 0 << 200 << MotionScript{{255, finished}} << 254 << 2 << 210 << 200;
    // At the 1 ms floor, a 200 ms wait allows about 200 queries; the bound of 210 leaves slack.
    QTest::newRow("negative interval on a closed bus")
            << -100 << 200 << MotionScript{{255, finished}} << 254 << 2 << 210 << 200;
}

void tst_GenericOperations::waitForMotionStoped()
{
    QFETCH(int, queryInterval);
    QFETCH(int, waitTimeout);
    QFETCH(MotionScript, script);
    QFETCH(int, expected);
    QFETCH(int, minQueries);
    QFETCH(int, maxQueries);
    QFETCH(int, minElapsed);

    // Not deleted here, because the wait takes the query as its child.
    auto *query = new ScriptedMotionQuery(script);
    TestWait wait(queryInterval, waitTimeout, query);
    // Setting the address on the wait passes it on to its query.
    wait.setMotorAddr(12);
    QCOMPARE(query->getMotorAddr(), 12);
    QCOMPARE(query->parent(), &wait);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(wait.exec(), expected);
    QVERIFY(timer.elapsed() >= minElapsed);
    // A negative interval that reached the sleep as unsigned would last weeks.
    QVERIFY(timer.elapsed() < 60000);
    // Prints the query count when the bound fails.
    QVERIFY2(query->calls >= minQueries && query->calls <= maxQueries,
             qPrintable(QString::number(query->calls)));
}

void tst_GenericOperations::waitForMotionStopedWithoutQuery()
{
    // Intervals of 100 s: a wait that slept even once would break the 50 s bound.
    TestWait wait(100000, 100000, nullptr);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(wait.exec(), 255);
    QVERIFY(timer.elapsed() < 50000);
    // The wait reports a frame as taken even when it has no query to hand it to.
    QVERIFY(wait.ParseDatas(QByteArray::fromHex("0103")));
}

// A frame still on its way through the wait to its query when the motion has
// finished: exec() returns only once it has left, so that the wait may be
// deleted then.
void tst_GenericOperations::waitForMotionStopedWaitsForAFrameOnItsWay()
{
    auto *query = new SlowFrameQuery(MotionScript{{0, QueryMotionStateOperation::MotionFinished}});
    // One second, far longer than the 50 ms interval within which the query reports finished.
    query->holdMs = 1000;
    auto wait = std::make_unique<TestWait>(50, 2000, query);
    std::thread frameThread([&wait] { wait->ParseDatas(QByteArray::fromHex("0104")); });
    // Starts exec only once the frame is inside the query, so the run is sure to overlap it.
    QTRY_VERIFY_WITH_TIMEOUT(query->entered, 5000);

    const int result = wait->exec();
    // Read before the wait goes away; it is true only if exec waited out the hold.
    const bool leftBeforeTheEnd = query->left;
    // Deleted before the join, as a caller may do once exec returns; the frame thread must by then
    // be out of both the wait and its query.
    wait.reset();
    frameThread.join();
    QCOMPARE(result, 0);
    QVERIFY(leftBeforeTheEnd);
}

// Bits 0 to 3 name encoder, communication, EEPROM and driver, listed in bit order: 0x0A has bits 1
// and 3, giving communication and driver. A non-zero value with none of these bits set, such as
// 0x10, gives only the failed text, and 0xF2 keeps just bit 1.
void tst_GenericOperations::checkResultDes_data()
{
    QTest::addColumn<int>("checkResult");
    QTest::addColumn<QString>("text");

    QTest::newRow("passed") << 0 << QStringLiteral("合格");
    QTest::newRow("encoder") << 0x01 << QStringLiteral("编码器不合格");
    QTest::newRow("encoder and EEPROM") << 0x05 << QStringLiteral("编码器、EEPROM不合格");
    QTest::newRow("communication and driver") << 0x0A << QStringLiteral("通信、驱动不合格");
    QTest::newRow("all four") << 0x0F << QStringLiteral("编码器、通信、EEPROM、驱动不合格");
    QTest::newRow("only bit 4") << 0x10 << QStringLiteral("不合格");
    QTest::newRow("high bits ignored") << 0xF2 << QStringLiteral("通信不合格");
}

void tst_GenericOperations::checkResultDes()
{
    QFETCH(int, checkResult);
    QFETCH(QString, text);
    TestSelfCheck op;
    op.setCheckResult(checkResult);
    QCOMPARE(op.getCheckResultDes(), text);
}

void tst_GenericOperations::displayNamesAndDefaults()
{
    // The parameter read and the move operation are expected to have an empty name.
    const QList<QPair<std::shared_ptr<AbstractMotorOperation>, QString>> names = {
            {std::make_shared<StubOperation<SaveMotorParamOperation>>(),
             QStringLiteral("保存参数")},
            {std::make_shared<StubOperation<RecoverMotorParamOperation>>(),
             QStringLiteral("恢复出厂设置")},
            {std::make_shared<StubOperation<ReadHardwareVersionOperation>>(),
             QStringLiteral("读硬件版本")},
            {std::make_shared<StubOperation<ReadSoftwareVersionOperation>>(),
             QStringLiteral("读软件版本")},
            {std::make_shared<StubOperation<ReadSerialNumberOperation>>(),
             QStringLiteral("读序列号")},
            {std::make_shared<StubOperation<GenericRebootOperation>>(), QStringLiteral("重启")},
            {std::make_shared<StubOperation<SaveAsHomeOperation>>(), QStringLiteral("设置为原点")},
            {std::make_shared<StubOperation<SaveAsZeroOperation>>(), QStringLiteral("设置为零点")},
            {std::make_shared<TestAlarm>(), QStringLiteral("查询最近的报警")},
            {std::make_shared<TestSelfCheck>(), QStringLiteral("设备自检")},
            {std::make_shared<StubOperation<QueryCalibrationDatasStateOperation>>(),
             QStringLiteral("查询校准数据状态")},
            {std::make_shared<StubOperation<QueryCalibrationStateOperation>>(),
             QStringLiteral("查询校准状态")},
            {std::make_shared<StubOperation<SaveCalibrationDatasOperation>>(),
             QStringLiteral("保存校准数据")},
            {std::make_shared<StubOperation<ReadMotorParamOperation>>(), QString()},
            {std::make_shared<MotorMoveOperation>(), QString()},
    };
    for (const auto &entry : names)
        QCOMPARE(entry.first->getName(), entry.second);

    // Values a caller may read before the first successful run.
    QCOMPARE(StubOperation<ReadSerialNumberOperation>().getSerialNumer(), -1);
    QCOMPARE(StubOperation<ReadSerialNumberOnIAPAPP>().getSerialNumber(), -1);
    QCOMPARE(StubOperation<QueryCalibrationStateOperation>().getState(),
             QueryCalibrationStateOperation::StateUnknown);
    // The software type 3 is the byte that StubOperation appends to each version-read request.
    QCOMPARE(StubOperation<ReadSoftwareVersionOperation>().getSoftwareType(), 3);
    QCOMPARE(StubOperation<ReadMotorParamOperation>().getParamBytes(), 4);
    QCOMPARE(WriteControlWordOperation().getControlWord(), 2);
    QCOMPARE(StubOperation<MotorOnlineTestOperation>().getAckTimeout(), 50);
    QCOMPARE(StubOperation<GrabIntoBootloaderOperation>().getErrCodeForTimeout(), 254);
    // An unset request type must fail the run, not pick a request.
    QCOMPARE(TestAlarm().functionCode(), -1);
    QCOMPARE(TestSelfCheck().functionCode(), -1);
}

void tst_GenericOperations::versionTextOfLastRead()
{
    // Its bytes 01 02 03 05 end up in the reply's value field and must read back as the same int.
    const int code = 0x01020305;
    StubOperation<ReadSoftwareVersionOperation> op;
    op.setMotorAddr(3);
    op.frame = QByteArray::fromHex("0042");
    ScriptedBus bus(
            [code](const QByteArray &request) {
                // Bytes 0 and 1 of the request are the address 3 and the code 0x42, so the reply
                // passes StubOperation's address and code check; the appended software type is
                // dropped.
                QByteArray reply = request.left(2);
                // QByteArray::number(0x01020305, 16) is "1020305", seven digits; rightJustified(8,
                // '0') restores the leading zero before fromHex turns the text into four bytes.
                reply.append(
                        QByteArray::fromHex(QByteArray::number(code, 16).rightJustified(8, '0')));
                // The echo comes first, then the reply.
                return ScriptedBus::echoAndReply(request, reply);
            },
            [&op](const QByteArray &datas) { op.ParseDatas(datas); });
    op.bus = &bus;

    QCOMPARE(op.exec(), 0);
    QCOMPARE(op.getIntVersion(), code);
    const QString text = op.getStrVersion();
    QVERIFY(!text.isEmpty());
    QCOMPARE(text, Algorithm::decodeSoftwareVersion(code));
    // A second call gives the same text for the same value.
    QCOMPARE(op.getStrVersion(), text);
}

// Run 1 reads 42, run 2 is refused by the drive. The versions and the serial
// number (and the diagnostics reads of alarm and self check) start each run
// cleared, so a failed run never reports the previous drive's values; the
// others keep the last value read.
// A caller may ask for the text on its own thread while the operation runs
// on another: it always gets the decoding of a value that was read (or of
// the cleared value), never a torn or stale text.
void tst_GenericOperations::versionTextReadDuringRuns()
{
    // Chosen by request number: even requests get the first code and odd requests the second.
    const QList<int> codes = {0x01020305, 0x01020405};
    StubOperation<ReadSoftwareVersionOperation> op;
    op.setMotorAddr(3);
    op.frame = QByteArray::fromHex("0042");
    std::atomic<int> requests{0};
    ScriptedBus bus(
            [&codes, &requests](const QByteArray &request) {
                QByteArray reply = request.left(2);
                Algorithm::UInt2ByteArrayR(uint(codes.at(requests++ % 2)), reply, 2, 4);
                return ScriptedBus::echoAndReply(request, reply);
            },
            [&op](const QByteArray &datas) { op.ParseDatas(datas); });
    op.bus = &bus;
    // The cleared value and the two codes read (a low nibble without tag is
    // not shown).
    const QStringList valid = {QStringLiteral("0.0.0"), QStringLiteral("1.2.3"),
                               QStringLiteral("1.2.4")};

    std::atomic<int> failedRuns{0};
    std::atomic<bool> running{true};
    // Runs 200 times on its own thread while the test thread below keeps reading the text.
    std::thread runner([&op, &failedRuns, &running] {
        for (int run = 0; run < 200; ++run) {
            if (op.exec() != 0)
                ++failedRuns;
        }
        running = false;
    });
    QStringList unexpected;
    // Polls without pause until the runner is done; every text seen must be one of the three valid
    // ones.
    while (running) {
        const QString text = op.getStrVersion();
        if (!valid.contains(text))
            unexpected << text;
    }
    runner.join();
    // Every request gets a good reply, so all 200 runs must succeed.
    QCOMPARE(failedRuns.load(), 0);
    QCOMPARE(unexpected, QStringList());
}

void tst_GenericOperations::valuesAfterFailedRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("afterFailure");

    QTest::newRow("hardware version cleared") << "hardware version" << 0;
    QTest::newRow("software version cleared") << "software version" << 0;
    QTest::newRow("serial number cleared") << "serial number" << 0;
    QTest::newRow("alarm by diagnostics cleared") << "alarm by diagnostics" << 0;
    QTest::newRow("self check by diagnostics cleared") << "self check by diagnostics" << 0;
    QTest::newRow("alarm by register kept") << "alarm by register" << 42;
    QTest::newRow("self check by register kept") << "self check by register" << 42;
    QTest::newRow("parameter kept") << "parameter" << 42;
}

void tst_GenericOperations::valuesAfterFailedRun()
{
    QFETCH(QString, kind);
    QFETCH(int, afterFailure);

    ValueProbe probe = probeOf(kind);
    std::atomic<int> runs{0};
    ScriptedBus bus(
            [&runs](const QByteArray &request) {
                // First run: address 1, code 03 as in the default frame, and value 00 00 00 2A =
                // 42. Later runs get 0x83, which is 0x03 | 0x80, an exception with code 2, so exec
                // returns 2.
                const QByteArray reply = ++runs == 1 ? QByteArray::fromHex("01030000002A")
                                                     : QByteArray::fromHex("018302");
                return ScriptedBus::echoAndReply(request, reply);
            },
            [&probe](const QByteArray &datas) { probe.op->ParseDatas(datas); });
    probe.attach(&bus);

    QCOMPARE(probe.op->exec(), 0);
    QCOMPARE(probe.value(), 42);
    QCOMPARE(probe.op->exec(), 2);
    // Kinds that are cleared read 0 after the failed run; kinds that are kept still read 42.
    QCOMPARE(probe.value(), afterFailure);
}

void tst_GenericOperations::stepMagnitude_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<uint>("magnitude");

    QTest::newRow("zero") << 0 << 0u;
    QTest::newRow("forward") << 1000 << 1000u;
    QTest::newRow("backward") << -1000 << 1000u;
    QTest::newRow("largest") << INT_MAX << 2147483647u;
    // The magnitude of INT_MIN, 2147483648, is above INT_MAX, so this row only holds if the
    // magnitude is formed as unsigned.
    QTest::newRow("smallest") << INT_MIN << 2147483648u;
}

void tst_GenericOperations::stepMagnitude()
{
    QFETCH(int, steps);
    QFETCH(uint, magnitude);
    // Calls the global stepMagnitude, not the test slot of the same name.
    QCOMPARE(::stepMagnitude(steps), magnitude);
}

// Runs the slots in declaration order under a core application without widgets.
QTEST_GUILESS_MAIN(tst_GenericOperations)
#include "tst_genericoperations.moc"
