/*
 * Tests the basic-info query of a drive, and its thread form, against a scripted bus whose stub
 * drives echo each request and answer by function code. StubDrives decides for each request
 * whether to answer. ScriptedBus feeds its deliveries back into the ParseDatas of the object under
 * test, and StubOpcraftFactory builds the operations that createQueryOperation must be given
 * before any query. Spies capture the hardware, software and serial signals, so each test can
 * compare request counts and reported values; the thread tests run the same queries over a list of
 * motor addresses and check stopping and deletion.
 */
#include "querymotorbasicinfo.h"
#include "runlogprobe.h"
#include "stubfactories.h"

#include "algorithm.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

const unsigned int hardwareCode = 0x00051A02;
const unsigned int serialCode = 0x12345678;

// Adds the layer to a fixed base so each layer reports a distinct code: layer 2 gives 0x01020302,
// which lets the test match a signal to its layer.
unsigned int softwareCode(int layer)
{
    return 0x01020300u + unsigned(layer);
}

// Keeps the request's first two bytes and writes value into four bytes at offset 2, so each reply
// built here is six bytes long.
QByteArray reply(const QByteArray &request, unsigned int value)
{
    QByteArray datas = request.left(2);
    Algorithm::UInt2ByteArrayR(value, datas, 2, 4);
    return datas;
}

// Drives of the stub protocol: every request is echoed; the drives at
// silentAddr never answer, the others answer all but the first
// ignoredOnlineTests online tests, and refuse the version read of failedLayer.
struct StubDrives
{
    int silentAddr = -1;
    // Answers the online test, then only echoes.
    int unansweringAddr = -1;
    int ignoredOnlineTests = 0;
    int failedLayer = 0;
    std::atomic<int> onlineTests{0};

    QList<BusDelivery> answer(const QByteArray &request)
    {
        const QByteArray echo = ScriptedBus::echoOf(request);
        // A silent drive only echoes; an unanswering drive still passes the online test, so its
        // later reads get only echoes and wait out their timeout.
        if (request.at(0) == silentAddr ||
            (request.at(0) == unansweringAddr && request.at(1) != OnlineTestCode))
            return {{echo, 0}};
        switch (request.at(1)) {
        case OnlineTestCode:
            // The post-increment counts this test before comparing: with ignoredOnlineTests 2,
            // tests 0 and 1 go unanswered and the third gets a reply.
            if (onlineTests++ < ignoredOnlineTests)
                return {{echo, 0}};
            return ScriptedBus::echoAndReply(request, reply(request, 0));
        case HardwareVersionCode:
            return ScriptedBus::echoAndReply(request, reply(request, hardwareCode));
        case SoftwareVersionCode:
            // failedLayer 0 never matches, since layers 1 to 3 are read; a match answers with a
            // two-byte error frame instead of a version.
            if (request.at(2) == failedLayer)
                return ScriptedBus::echoAndReply(request, request.left(1) + "\xC2\x02");
            return ScriptedBus::echoAndReply(request, reply(request, softwareCode(request.at(2))));
        case SerialNumberCode:
            return ScriptedBus::echoAndReply(request, reply(request, serialCode));
        }
        // Any other function code gets neither an echo nor a reply.
        return {};
    }
};

// A basic-info thread on a scripted bus of stub drives; the drive at
// address 8 is silent.
struct ThreadRig
{
    ThreadRig()
    {
        drives.silentAddr = 8;
        thread.createQueryOperation(&factory);
    }

    // The thread sends through the bus: it stops first, even when a check failed.
    ~ThreadRig()
    {
        thread.requestInterruption();
        thread.wait();
    }

    // Members are destroyed in reverse order, so factory and bus go before thread; the destructor
    // body therefore ends the thread while the bus it sends through still exists.
    StubDrives drives;
    QueryMotorBasicInfoThread thread;
    ScriptedBus bus{[this](const QByteArray &request) { return drives.answer(request); },
                    [this](const QByteArray &datas) { thread.ParseDatas(datas); }};
    StubOpcraftFactory factory{&bus};
};

struct Spies
{
    explicit Spies(QObject *source)
        : hardware(source, SIGNAL(readyHardwareVersion(int, uint, QString))),
          software(source, SIGNAL(readySoftwareVersion(int, int, uint, QString))),
          serial(source, SIGNAL(readySerialNumber(int, uint)))
    { }

    // Argument 1 of readySoftwareVersion is the layer, and the list keeps emission order, so
    // comparing it also checks the order of layers.
    QList<int> softwareLayers() const
    {
        QList<int> layers;
        for (const QList<QVariant> &args : software)
            layers << args.at(1).toInt();
        return layers;
    }

    QSignalSpy hardware;
    QSignalSpy software;
    QSignalSpy serial;
};

} // namespace

class tst_QueryMotorBasicInfo : public QObject
{
    Q_OBJECT

private slots:
    // Drains run-log lines left by earlier tests, so each test's log checks see only its own
    // lines.
    void init() { takeRunLog(); }
    void queryBasicInfo_data();
    void queryBasicInfo();
    void withoutOperations();
    void secondCreateReplacesOperations();
    void threadQueriesEveryMotor();
    void threadKeepsOperationsWhileRunning();
    void deletingThreadEndsWithinOneOperation();
};

void tst_QueryMotorBasicInfo::queryBasicInfo_data()
{
    QTest::addColumn<int>("ignoredOnlineTests");
    QTest::addColumn<int>("failedLayer");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QList<int>>("layers");
    // Expected requests: one online test, one hardware read, three software layers and one serial
    // read make 6; each ignored online test adds one, so two give 8, and three ignored end the
    // query after its three attempts.
    QTest::addColumn<int>("requests");

    QTest::newRow("all answer") << 0 << 0 << true << QList<int>{1, 2, 3} << 6;
    QTest::newRow("online on the third attempt") << 2 << 0 << true << QList<int>{1, 2, 3} << 8;
    QTest::newRow("online test fails three times") << 3 << 0 << false << QList<int>() << 3;
    // A refused layer still costs its request, so the count stays 6 while layer 2 is missing from
    // the signals.
    QTest::newRow("layer 2 read fails") << 0 << 2 << true << QList<int>{1, 3} << 6;
}

void tst_QueryMotorBasicInfo::queryBasicInfo()
{
    QFETCH(int, ignoredOnlineTests);
    QFETCH(int, failedLayer);
    QFETCH(bool, reported);
    QFETCH(QList<int>, layers);
    QFETCH(int, requests);

    const int addr = 5;
    StubDrives drives;
    drives.ignoredOnlineTests = ignoredOnlineTests;
    drives.failedLayer = failedLayer;
    QueryMotorBasicInfo query;
    ScriptedBus bus([&drives](const QByteArray &request) { return drives.answer(request); },
                    [&query](const QByteArray &datas) { query.ParseDatas(datas); });
    StubOpcraftFactory factory(&bus);
    query.createQueryOperation(&factory);
    // The online test is created with three attempts, which is why three ignored tests in the data
    // end the query.
    QCOMPARE(factory.calls,
             QStringList({"createMotorOnlineTestOperation(3,100,254)",
                          "createReadHardwareVersionOperation()",
                          "createReadSoftwareVersionOperation(3)",
                          "createReadSerialNumberOperation()"}));
    Spies spies(&query);

    query.queryBasicInfo(addr);

    // Counts are checked right after queryBasicInfo returns, with no event loop turned, so the
    // query is expected to finish synchronously.
    QCOMPARE(bus.requests().size(), requests);
    QCOMPARE(spies.softwareLayers(), layers);
    QCOMPARE(spies.hardware.size(), reported ? 1 : 0);
    QCOMPARE(spies.serial.size(), reported ? 1 : 0);
    if (!reported)
        return;
    QCOMPARE(spies.hardware.first(),
             QList<QVariant>({addr, hardwareCode, Algorithm::decodeHardwareVersion(hardwareCode)}));
    for (const QList<QVariant> &args : qAsConst(spies.software)) {
        const int layer = args.at(1).toInt();
        QCOMPARE(args,
                 QList<QVariant>({addr, layer, softwareCode(layer),
                                  Algorithm::decodeSoftwareVersion(int(softwareCode(layer)))}));
    }
    QCOMPARE(spies.serial.first(), QList<QVariant>({addr, serialCode}));
}

void tst_QueryMotorBasicInfo::withoutOperations()
{
    QueryMotorBasicInfo query;
    Spies spies(&query);
    // With a null factory there are no operations: each query must fail or send nothing,
    // ParseDatas still reports true, and no signal is emitted.
    query.createQueryOperation(nullptr);
    query.queryBasicInfo(1);
    QVERIFY(!query.queryHardwareVersion(1));
    QVERIFY(!query.querySoftwareVersion(1, 2));
    QVERIFY(!query.querySerialNumber(1));
    QVERIFY(query.ParseDatas(QByteArray::fromHex("0104")));
    QCOMPARE(spies.hardware.size() + spies.software.size() + spies.serial.size(), 0);
}

void tst_QueryMotorBasicInfo::secondCreateReplacesOperations()
{
    StubOpcraftFactory factory;
    QueryMotorBasicInfo query;
    query.createQueryOperation(&factory);
    const QList<AbstractMotorOperation *> first = query.findChildren<AbstractMotorOperation *>();
    QCOMPARE(first.size(), 4);
    // A QPointer turns null when its operation is deleted, so it shows whether the first set was
    // destroyed rather than kept beside the new one.
    QList<QPointer<AbstractMotorOperation>> watched;
    for (AbstractMotorOperation *op : first)
        watched << op;

    query.createQueryOperation(&factory);
    for (const QPointer<AbstractMotorOperation> &op : qAsConst(watched))
        QVERIFY(op.isNull());
    QCOMPARE(query.findChildren<AbstractMotorOperation *>().size(), 4);
}

void tst_QueryMotorBasicInfo::threadQueriesEveryMotor()
{
    ThreadRig rig;
    QueryMotorBasicInfoThread &thread = rig.thread;
    thread.setMotors({3, 8, 5});
    Spies spies(&thread);

    // Before start, and again after the run, the thread does not take bus data, so ParseDatas
    // returns false.
    QVERIFY(!thread.ParseDatas(QByteArray::fromHex("0304")));
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 60000);
    // Motor 8 is silent, so two motors report, and six software signals are three layers each; the
    // serial count is awaited with a timeout after the thread has finished.
    QTRY_COMPARE_WITH_TIMEOUT(spies.serial.size(), 2, 10000);
    QCOMPARE(spies.hardware.size(), 2);
    QCOMPARE(spies.software.size(), 6);
    QCOMPARE(spies.serial.at(0).at(0).toInt(), 3);
    // Serial numbers arrive in the order given to setMotors, with the silent address skipped.
    QCOMPARE(spies.serial.at(1).at(0).toInt(), 5);
    QVERIFY(!thread.ParseDatas(QByteArray::fromHex("0304")));
}

void tst_QueryMotorBasicInfo::threadKeepsOperationsWhileRunning()
{
    ThreadRig rig;
    QueryMotorBasicInfoThread &thread = rig.thread;
    // Each silent motor costs three 100 ms online tests.
    thread.setMotors({8, 8, 8});
    thread.start();
    QVERIFY(thread.isRunning());
    rig.factory.calls.clear();
    // A create call while running must leave the factory untouched, so the operations in use are
    // kept.
    thread.createQueryOperation(&rig.factory);
    QVERIFY(rig.factory.calls.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 60000);
    // Three silent motors times three online tests give 9 requests, and nothing else is sent.
    QCOMPARE(rig.bus.requests().size(), 9);
    const QList<RunLogLine> log = takeRunLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().level, 2);
}

// A drive that passes the online test but answers nothing else costs five
// reply timeouts of 2 s. Deleting the thread during the first of them must
// not wait for the other four.
void tst_QueryMotorBasicInfo::deletingThreadEndsWithinOneOperation()
{
    // This static timeout is shared by the operations; at 2 s, the 4000 ms bound below is less
    // than two timeouts.
    AbstractMotorOperation::s_nTimeoutMS = 2000;
    StubDrives drives;
    drives.unansweringAddr = 6;
    auto thread = std::make_unique<QueryMotorBasicInfoThread>();
    std::mutex threadMutex; // the bus delivers to the thread until it goes
    QueryMotorBasicInfoThread *target = thread.get();
    ScriptedBus bus([&drives](const QByteArray &request) { return drives.answer(request); },
                    [&threadMutex, &target](const QByteArray &datas) {
                        // Delivering under the lock and checking target keeps the bus from calling
                        // ParseDatas on a thread that is being deleted.
                        std::lock_guard<std::mutex> lock(threadMutex);
                        if (target)
                            target->ParseDatas(datas);
                    });
    StubOpcraftFactory factory(&bus);
    thread->createQueryOperation(&factory);
    thread->setMotors({6, 6});
    QSignalSpy hardware(thread.get(), SIGNAL(readyHardwareVersion(int, uint, QString)));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(bus.requests().size() == 2, 10000); // online test, hardware version
    QCOMPARE(quint8(bus.requests().last().at(1)), quint8(HardwareVersionCode));

    QElapsedTimer timer;
    timer.start();
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        // Cleared before reset, so no delivery reaches the thread once its destruction begins.
        target = nullptr;
    }
    thread.reset();
    const qint64 elapsed = timer.elapsed();
    // Less than 4000 ms means deletion waited for at most the 2 s operation in progress.
    QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed)));
    // No request after the hardware read and no hardware signal: the remaining reads never
    // started.
    QCOMPARE(bus.requests().size(), 2);
    QCOMPARE(hardware.size(), 0);
}

QTEST_GUILESS_MAIN(tst_QueryMotorBasicInfo)
#include "tst_querymotorbasicinfo.moc"
