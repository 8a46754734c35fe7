#include "devgrove.h"
#include "devicetablemodel.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <memory>

// Reaches the post-processing that normally runs on the send thread.
class TestableFieldlink : public Fieldlink
{
public:
    using Fieldlink::parseHardwareVersion;
    using Fieldlink::processFrame;
};

class tst_Fieldlink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void requestsWithoutBusAreRefused();
    void badRequestsAreRefused_data();
    void badRequestsAreRefused();
    void versionParse_data();
    void versionParse();
    void newMotors_data();
    void newMotors();
    void treeDetachedWhileMotorsArrive();
    void scanRange_data();
    void scanRange();
    void stopLeavesEveryCellOffline();
    void runWhileRunningReplacesTheBus();
    void withdrawRemovesOnlyWaitingRequests();
    void exceptionReplyFinishesTheRequest();
    void misaddressedReplyAddsNoMotor_data();
    void misaddressedReplyAddsNoMotor();
    void staleEndNoticeLeavesTheNextBus();

private:
    void startBus();
    AbstractModbusDevice *deviceOver(const QString &transport);
    QVector<int> requestedAddresses(quint8 function, int startRegister) const;

    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimBus> m_otherBus;
    std::unique_ptr<TestableFieldlink> m_master;
    std::unique_ptr<FrameRecorder> m_frames;
    std::unique_ptr<SimPtyServer> m_ptyServer;
    std::unique_ptr<SimTcpServer> m_tcpServer;
};

void tst_Fieldlink::init()
{
    m_bus.reset(new SimBus);
    m_master.reset(new TestableFieldlink);
    m_frames.reset(new FrameRecorder(m_master.get()));
    takeRunLog();
}

void tst_Fieldlink::cleanup()
{
    m_master->stop();
    m_frames.reset();
    m_master.reset();
    m_ptyServer.reset();
    m_tcpServer.reset();
    m_otherBus.reset();
    m_bus.reset();
}

void tst_Fieldlink::startBus()
{
    QVERIFY(m_master->run(new SimModbusDevice(m_bus.get())));
}

// A bus device on m_bus: in process, serial over a pty, or Modbus TCP;
// null when its server does not start.
AbstractModbusDevice *tst_Fieldlink::deviceOver(const QString &transport)
{
    if (transport == QLatin1String("pty")) {
        m_ptyServer.reset(new SimPtyServer(m_bus.get()));
        if (!m_ptyServer->start())
            return nullptr;
        return new ExtSerialPortModbusDevice(m_ptyServer->slavePath(), 115200);
    }
    if (transport == QLatin1String("tcp")) {
        m_tcpServer.reset(new SimTcpServer(m_bus.get()));
        if (!m_tcpServer->start())
            return nullptr;
        return new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcpServer->port());
    }
    return new SimModbusDevice(m_bus.get());
}

// Slave addresses of the journal's requests with that function and start
// register, in order.
QVector<int> tst_Fieldlink::requestedAddresses(quint8 function, int startRegister) const
{
    QVector<int> out;
    for (const QByteArray &request : journalRequests(*m_bus))
        if (request.size() >= 4 && quint8(request[1]) == function &&
            int(Algorithm::ByteArray2UIntR(request, 2, 2)) == startRegister)
            out.append(quint8(request[0]));
    return out;
}

void tst_Fieldlink::requestsWithoutBusAreRefused()
{
    const QByteArray read = QByteArray::fromHex("010400000002");
    QVERIFY(!m_master->DirectSendData(read, 100));

    auto *failing = new SimModbusDevice(m_bus.get());
    failing->setOpenFails(true);
    QPointer<SimModbusDevice> watch(failing);
    QVERIFY(!m_master->run(failing));
    QVERIFY(watch.isNull());
    QVERIFY(!m_master->SendDataEx(read, 100, 2));

    startBus();
    QVERIFY(m_master->DirectSendData(read, 100));
    m_master->stop();
    QVERIFY(!m_master->DirectSendData(read, 100));
}

void tst_Fieldlink::badRequestsAreRefused_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("sent");

    QTest::newRow("negative timeout") << -1 << 1 << 0;
    QTest::newRow("very negative timeout") << -100000 << 5 << 0;
    QTest::newRow("zero attempts") << 100 << 0 << 0;
    QTest::newRow("negative attempts") << 100 << -2 << 0;
    QTest::newRow("broadcast timeout") << 0 << 2 << 2;
    QTest::newRow("ordinary") << 100 << 1 << 1;
}

// A refused request returns false and never reaches the line; an accepted
// broadcast goes out once per attempt.
void tst_Fieldlink::badRequestsAreRefused()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, attempts);
    QFETCH(int, sent);

    m_bus->addDrive(1);
    startBus();
    const QByteArray broadcast = QByteArray::fromHex("000600100005");
    QCOMPARE(m_master->SendDataEx(broadcast, timeoutMs, attempts), sent > 0);
    const QByteArray marker = QByteArray::fromHex("010400010001");
    QVERIFY(m_master->DirectSendData(marker, 500));
    QTRY_COMPARE_WITH_TIMEOUT(requestedAddresses(0x04, 1).size(), 1, 10000);
    QCOMPARE(requestedAddresses(0x06, 0x10).size(), sent);
}

void tst_Fieldlink::versionParse_data()
{
    QTest::addColumn<QByteArray>("parsed");
    QTest::addColumn<bool>("taken");

    QTest::newRow("version reply") << withCrc("010400040400100271") << true;
    QTest::newRow("byte count 2") << withCrc("01040004020010") << false;
    QTest::newRow("byte count 4 in a short frame") << withCrc("01040004040010") << false;
    QTest::newRow("one byte short") << withCrc("010400040400100271").left(10) << false;
    QTest::newRow("start register 5") << withCrc("010400050400100271") << false;
    QTest::newRow("reply to another request") << withCrc("0104FFFF0400100271") << false;
    QTest::newRow("holding registers") << withCrc("010300040400100271") << false;
    QTest::newRow("exception reply") << withCrc("018402") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_Fieldlink::versionParse()
{
    QFETCH(QByteArray, parsed);
    QFETCH(bool, taken);

    QCOMPARE(m_master->getHardWareVersion(1), QString());
    m_master->parseHardwareVersion(parsed);
    const QString expected = Algorithm::decodeHardwareVersion(0x00100271, QString(), QString());
    QVERIFY(!expected.isEmpty());
    QCOMPARE(m_master->getHardWareVersion(1), taken ? expected : QString());
    QCOMPARE(m_master->getHardWareVersion(2), QString());

    // A later good reply replaces the entry.
    m_master->parseHardwareVersion(withCrc("010400040400200372"));
    QCOMPARE(m_master->getHardWareVersion(1),
             Algorithm::decodeHardwareVersion(0x00200372, QString(), QString()));
}

// Replies from these addresses reach the post-processing in this order.
void tst_Fieldlink::newMotors_data()
{
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QList<int>>("online");

    QTest::newRow("broadcast address") << QList<int>{0} << QList<int>();
    QTest::newRow("one motor") << QList<int>{5} << QList<int>{5};
    QTest::newRow("repeats add nothing") << QList<int>{5, 5, 5} << QList<int>{5};
    QTest::newRow("order first seen") << QList<int>{7, 2, 0, 7, 9, 2} << QList<int>{7, 2, 9};
}

void tst_Fieldlink::newMotors()
{
    QFETCH(QList<int>, replies);
    QFETCH(QList<int>, online);

    QTreeWidget widget;
    Devgrove tree;
    tree.bindUI(&widget);
    tree.addRootItem(QStringLiteral("Modbus Master"));
    m_master->setDeviceTree(&tree);
    startBus(); // no drives: the version queries only go out
    QSignalSpy onlineSpy(m_master.get(), &Fieldlink::motorOnline);

    for (int addr : replies) {
        QByteArray hex = QByteArray::number(addr, 16).rightJustified(2, '0') + "0304000A0014";
        DataFrame frame;
        frame.direction = DataFrame::Received;
        frame.datas = withCrc(hex);
        frame.parsedDatas = frame.datas;
        m_master->processFrame(frame);
    }
    // A bad frame is neither taken nor passed on.
    DataFrame broken;
    broken.datas = withCrc("0303040001");
    broken.datas[6] = char(broken.datas[6] ^ 0x55);
    m_master->processFrame(broken);

    QCOMPARE(m_master->getOnlineMotors(), online);
    QCOMPARE(onlineSpy.count(), online.size());
    for (int i = 0; i < online.size(); ++i)
        QCOMPARE(onlineSpy.at(i), (QList<QVariant>{online.at(i), true}));
    QCOMPARE(m_frames->count(DataFrame::Received), replies.size());
    QCOMPARE(tree.getMotorAddrs(), online);
    QTRY_COMPARE_WITH_TIMEOUT(requestedAddresses(0x04, 4), online.toVector(), 10000);
    QCOMPARE(logged(takeRunLog(), QStringLiteral("接收帧CRC错误")).size(), 1);
    m_master->setDeviceTree(nullptr);
}

// New motors keep arriving on another thread while trees are attached,
// detached and deleted: once setDeviceTree(nullptr) has returned the old
// tree is never called again, so deleting it is safe (the sanitizer build
// catches a call that slips in after the detach).
void tst_Fieldlink::treeDetachedWhileMotorsArrive()
{
    m_frames.reset(); // the frames themselves do not matter here
    std::atomic<bool> running{true};
    std::atomic<int> rounds{0};
    QThread *replies = QThread::create([this, &running, &rounds] {
        while (running) {
            for (int addr = 1; addr <= 247 && running; ++addr) {
                DataFrame frame;
                frame.direction = DataFrame::Received;
                frame.datas = QByteArray::fromHex("0003020007");
                frame.datas[0] = char(addr);
                Algorithm::AppendCRC16(frame.datas);
                frame.parsedDatas = frame.datas;
                m_master->processFrame(frame);
            }
            m_master->stop(); // forgets the motors seen, so that they count as new again
            ++rounds;
        }
    });
    replies->start();
    QElapsedTimer timer;
    timer.start();
    int trees = 0;
    while (timer.elapsed() < 2000 || rounds < 2) {
        QTreeWidget widget;
        auto *tree = new Devgrove;
        tree->bindUI(&widget);
        tree->addRootItem(QStringLiteral("Modbus Master"));
        m_master->setDeviceTree(tree);
        QCoreApplication::processEvents();
        m_master->setDeviceTree(nullptr);
        const QList<int> seen = tree->getMotorAddrs();
        QCoreApplication::processEvents();
        QCOMPARE(tree->getMotorAddrs(), seen);
        delete tree;
        ++trees;
        QVERIFY(timer.elapsed() < 60000);
    }
    running = false;
    QVERIFY(replies->wait(30000));
    delete replies;
    QVERIFY(trees > 0);
}

void tst_Fieldlink::scanRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QVector<int>>("scanned");

    QTest::newRow("reversed range") << 10 << 3 << QVector<int>{3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("from the broadcast address") << 0 << 2 << QVector<int>{1, 2};
    QTest::newRow("past the last slave") << 250 << 245 << QVector<int>{245, 246, 247};
    QTest::newRow("broadcast address only") << 0 << 0 << QVector<int>();
}

// Each scan reads input registers 0-1 of every slave in the range; the
// stored range is what a rescan from the tree covers.
void tst_Fieldlink::scanRange()
{
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(QVector<int>, scanned);

    for (int addr = 1; addr <= 247; ++addr)
        m_bus->addDrive(addr);
    startBus();
    m_master->scanMOtors(start, stop);
    QTRY_COMPARE_WITH_TIMEOUT(requestedAddresses(0x04, 0), scanned, 20000);
    const QList<int> online(scanned.cbegin(), scanned.cend());
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getOnlineMotors(), online, 20000);
    // Let the version queries of the new motors finish before the rescan.
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Received), 2 * scanned.size(), 20000);

    m_master->scanMotors();
    QTRY_COMPARE_WITH_TIMEOUT(requestedAddresses(0x04, 0), scanned + scanned, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getOnlineMotors(), online, 20000);
}

// Online events still queued when the bus closes must not leave cells lit.
void tst_Fieldlink::stopLeavesEveryCellOffline()
{
    DeviceTableModel model(1, 247, 8);
    m_master->setDeviceTableModel(&model);
    for (int addr : {2, 5, 9})
        m_bus->addDrive(addr);
    startBus();

    m_master->scanMOtors(1, 10);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getOnlineMotors(), (QList<int>{2, 5, 9}), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(model.data(model.getDeviceIndex(9), Qt::EditRole).toBool(), 10000);
    QVERIFY(model.data(model.getDeviceIndex(2), Qt::EditRole).toBool());
    QVERIFY(!model.data(model.getDeviceIndex(3), Qt::EditRole).toBool());

    // Rescan and close without letting the event loop run in between.
    // The send thread may lag on a loaded machine: wait for the first online
    // event without running the event loop, so that it stays queued.
    std::atomic<int> onlineEvents{0};
    QObject counter;
    connect(
            m_master.get(), &Fieldlink::motorOnline, &counter, [&onlineEvents] { ++onlineEvents; },
            Qt::DirectConnection);
    m_master->scanMOtors(1, 9);
    QElapsedTimer waited;
    waited.start();
    while (onlineEvents == 0 && waited.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY(onlineEvents > 0);
    m_master->stop();
    QVERIFY(!m_master->DirectSendData(QByteArray::fromHex("020400000002"), 100));
    QVERIFY(m_master->getOnlineMotors().isEmpty());
    QCoreApplication::processEvents();
    for (int addr = 1; addr <= 247; ++addr)
        QVERIFY2(!model.data(model.getDeviceIndex(addr), Qt::EditRole).toBool(),
                 qPrintable(QString::number(addr)));
    m_master->setDeviceTableModel(nullptr);
}

void tst_Fieldlink::runWhileRunningReplacesTheBus()
{
    m_otherBus.reset(new SimBus);
    SimBus &other = *m_otherBus;
    // A reply that takes a while: the new bus must wait for it in full.
    SimFaults slow;
    slow.replyDelayMs = 50;
    other.addDrive(1)->setFaults(slow);
    m_bus->addDrive(1);
    auto *first = new SimModbusDevice(m_bus.get());
    QPointer<SimModbusDevice> firstWatch(first);
    QVERIFY(m_master->run(first));
    QVERIFY(m_master->run(new SimModbusDevice(&other)));
    QVERIFY(firstWatch.isNull());

    const QByteArray read = QByteArray::fromHex("010400000002");
    QVERIFY(m_master->DirectSendData(read, 500));
    QTRY_VERIFY_WITH_TIMEOUT(journalRequests(other).contains(withCrc(read.toHex())), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getOnlineMotors(), QList<int>{1}, 10000);
    QVERIFY(journalRequests(*m_bus).isEmpty());
    QVERIFY(logged(takeRunLog(), QStringLiteral("请求应答超时500")).isEmpty());
}

void tst_Fieldlink::withdrawRemovesOnlyWaitingRequests()
{
    SimFaults silent;
    silent.silent = true;
    m_bus->addDrive(3)->setFaults(silent);
    m_bus->addDrive(2);
    startBus();

    const QByteArray head = QByteArray::fromHex("030400000002");
    const QByteArray waiting = QByteArray::fromHex("020400000002");
    const QByteArray next = QByteArray::fromHex("020400000001");
    QVERIFY(m_master->DirectSendData(head, 2500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), 1, 10000);
    QVERIFY(m_master->DirectSendData(waiting, 500));
    QVERIFY(m_master->DirectSendData(next, 500));

    using W = ModbusSendThread::Withdrawal;
    QCOMPARE(m_master->withdrawRequest(head), W::Started); // already on the line
    QCOMPARE(m_master->withdrawRequest(waiting), W::Withdrawn);
    QCOMPARE(m_master->withdrawRequest(waiting), W::NotQueued);
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames->frames(DataFrame::Received).isEmpty(), 10000);
    QCOMPARE(m_frames->frames(DataFrame::Received).first().datas.left(3),
             QByteArray::fromHex("020402"));
    QVERIFY(!journalRequests(*m_bus).contains(withCrc(waiting.toHex())));
    QCOMPARE(journalRequests(*m_bus).first(), withCrc(head.toHex()));
}

void tst_Fieldlink::exceptionReplyFinishesTheRequest()
{
    m_bus->addDrive(1);
    startBus();
    const QByteArray badRead = QByteArray::fromHex("01037FFF0001");
    QVERIFY(m_master->SendDataEx(badRead, 500, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames->frames(DataFrame::Received).isEmpty(), 10000);
    const DataFrame reply = m_frames->frames(DataFrame::Received).first();
    QCOMPARE(reply.datas, withCrc("018302"));
    QCOMPARE(reply.parsedDatas, reply.datas);
    // The version query of the new motor follows the single attempt.
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Received), 2, 10000);
    QCOMPARE(journalRequests(*m_bus).count(withCrc(badRead.toHex())), 1);
}

void tst_Fieldlink::misaddressedReplyAddsNoMotor_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("in process") << QStringLiteral("sim");
    QTest::newRow("serial over a pty") << QStringLiteral("pty");
    QTest::newRow("Modbus TCP") << QStringLiteral("tcp");
}

// Drive 1 answers under address 9. Nobody asked 9, so its reply is passed
// on but makes no motor; only drive 2, which answers for itself, is one.
void tst_Fieldlink::misaddressedReplyAddsNoMotor()
{
    QFETCH(QString, transport);
    SimFaults misaddressed;
    misaddressed.replyAddress = 9;
    m_bus->addDrive(1)->setFaults(misaddressed);
    m_bus->addDrive(2);
    QTreeWidget widget;
    Devgrove tree;
    tree.bindUI(&widget);
    tree.addRootItem(QStringLiteral("Modbus Master"));
    m_master->setDeviceTree(&tree);
    DeviceTableModel model(1, 247, 8);
    m_master->setDeviceTableModel(&model);
    QSignalSpy onlineSpy(m_master.get(), &Fieldlink::motorOnline);
    AbstractModbusDevice *device = deviceOver(transport);
    QVERIFY(device);
    QVERIFY(m_master->run(device));

    const auto from = [this](int direction, int nAddr) {
        QVector<DataFrame> out;
        for (const DataFrame &frame : m_frames->frames(direction))
            if (quint8(frame.datas.at(0)) == nAddr)
                out.append(frame);
        return out;
    };
    m_master->scanMOtors(1, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!from(DataFrame::Received, 9).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_master->getOnlineMotors().contains(2), 20000);
    // Anything the replies made the master send went out before this.
    const QByteArray marker = QByteArray::fromHex("020400010001");
    QVERIFY(m_master->DirectSendData(marker, 500));
    QTRY_VERIFY_WITH_TIMEOUT(journalRequests(*m_bus).contains(withCrc(marker.toHex())), 20000);

    const QVector<DataFrame> fromNine = from(DataFrame::Received, 9);
    QCOMPARE(fromNine.size(), 1);
    QCOMPARE(fromNine.first().parsedDatas.mid(2, 2), QByteArray::fromHex("FFFF"));
    QCOMPARE(m_master->getOnlineMotors(), QList<int>{2});
    QCOMPARE(onlineSpy.count(), 1);
    QCOMPARE(onlineSpy.first(), (QList<QVariant>{2, true}));
    QCOMPARE(tree.getMotorAddrs(), QList<int>{2});
    QVERIFY(from(DataFrame::Sent, 9).isEmpty()); // no version query for a phantom
    QTRY_VERIFY_WITH_TIMEOUT(model.data(model.getDeviceIndex(2), Qt::EditRole).toBool(), 10000);
    QVERIFY(!model.data(model.getDeviceIndex(9), Qt::EditRole).toBool());
    QVERIFY(!model.data(model.getDeviceIndex(1), Qt::EditRole).toBool());
    m_master->stop();
    m_master->setDeviceTree(nullptr);
    m_master->setDeviceTableModel(nullptr);
}

// The end of a bus is reported on the master's thread once that bus has
// ended by itself, and only while it is still the master's bus: a notice
// still queued when the next bus opens leaves that bus alone, and a stop
// by the owner reports nothing.
void tst_Fieldlink::staleEndNoticeLeavesTheNextBus()
{
    m_bus->addDrive(2);
    QVector<QThread *> noticeThreads;
    connect(m_master.get(), &Fieldlink::busEnded, this,
            [&noticeThreads] { noticeThreads.append(QThread::currentThread()); });

    startBus();
    m_master->stop();
    QCoreApplication::processEvents();
    QVERIFY(noticeThreads.isEmpty());

    // The peer goes while the bus is idle; the event loop does not run, so
    // the notice stays queued while the next bus opens.
    AbstractModbusDevice *device = deviceOver(QStringLiteral("tcp"));
    QVERIFY(device);
    QVERIFY(m_master->run(device));
    m_tcpServer->stop();
    const QByteArray read = QByteArray::fromHex("020400000002");
    QElapsedTimer waited;
    waited.start();
    while (m_master->DirectSendData(read, 100) && waited.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY2(waited.elapsed() < 10000, "the bus did not end");
    startBus();
    QCoreApplication::processEvents();
    QVERIFY(noticeThreads.isEmpty());
    QVERIFY(m_master->DirectSendData(read, 500));
    QTRY_VERIFY_WITH_TIMEOUT(!m_frames->replies(0x04).isEmpty(), 10000);

    // The same end with the event loop running is reported, once.
    m_master->stop();
    device = deviceOver(QStringLiteral("tcp"));
    QVERIFY(device);
    QVERIFY(m_master->run(device));
    m_tcpServer->stop();
    QTRY_COMPARE_WITH_TIMEOUT(noticeThreads.size(), 1, 10000);
    QCOMPARE(noticeThreads.first(), QThread::currentThread());
    QVERIFY(!m_master->DirectSendData(read, 100));
    QTest::qWait(200);
    QCOMPARE(noticeThreads.size(), 1);
}

QTEST_MAIN(tst_Fieldlink)
#include "tst_fieldlink.moc"
