// The road of a request through the master, the send thread and a bus
// device to the simulated drives, run twice: on the in-process device and
// through the real serial device over a pseudo-terminal.

#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "modbussendthread.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

class tst_BusRoad : public QObject
{
    Q_OBJECT
public:
    explicit tst_BusRoad(bool overPty) : m_overPty(overPty) { }

private slots:
    void init();
    void cleanup();

    void scanFindsDrivesAndVersions();
    void silentDriveUsesEveryAttempt();
    void broadcastExpectsNoReply();
    void badRepliesAreLogged_data();
    void badRepliesAreLogged();
    void splitReplyIsOneFrame();
    void producersLoseNothing();
    void stopIsBounded_data();
    void stopIsBounded();
    void framesKeepTheirDistance();
    void lateReplyIsNotTheNextReply();
    void foreignReplyKeepsTheWait();
    void hungUpLineEndsTheBus_data();
    void hungUpLineEndsTheBus();
    void idleLineIsWatched_data();
    void idleLineIsWatched();

private:
    void openBus(int baud = 115200);
    SimFaults silentFaults() const;

    const bool m_overPty;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_server;
    std::unique_ptr<Fieldlink> m_master;
    std::unique_ptr<FrameRecorder> m_frames;
};

void tst_BusRoad::init()
{
    m_bus.reset(new SimBus);
    m_master.reset(new Fieldlink);
    m_frames.reset(new FrameRecorder(m_master.get()));
    takeRunLog();
}

void tst_BusRoad::cleanup()
{
    m_master->stop();
    m_frames.reset();
    m_master.reset();
    m_server.reset();
    m_bus.reset();
}

void tst_BusRoad::openBus(int baud)
{
    AbstractModbusDevice *device = nullptr;
    if (m_overPty) {
        m_server.reset(new SimPtyServer(m_bus.get()));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        device = new ExtSerialPortModbusDevice(m_server->slavePath(), baud);
    } else {
        device = new SimModbusDevice(m_bus.get());
        QVERIFY(device->setBaudrate(baud));
    }
    QVERIFY(m_master->run(device));
}

SimFaults tst_BusRoad::silentFaults() const
{
    SimFaults faults;
    faults.silent = true;
    return faults;
}

void tst_BusRoad::scanFindsDrivesAndVersions()
{
    m_bus->addDrive(2)->setHardwareVersion(0x00100271);
    m_bus->addDrive(5)->setHardwareVersion(0x00200372);
    openBus();
    QSignalSpy onlineSpy(m_master.get(), &Fieldlink::motorOnline);

    m_master->scanMOtors(1, 10);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getHardWareVersion(5),
                              Algorithm::decodeHardwareVersion(0x00200372, QString(), QString()),
                              30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getHardWareVersion(2),
                              Algorithm::decodeHardwareVersion(0x00100271, QString(), QString()),
                              30000);
    QCOMPARE(m_master->getOnlineMotors(), (QList<int>{2, 5}));
    QCOMPARE(onlineSpy.count(), 2);
    QCOMPARE(onlineSpy.at(0), (QList<QVariant>{2, true}));
    QCOMPARE(onlineSpy.at(1), (QList<QVariant>{5, true}));

    // One version query per drive, and every address scanned once.
    QVector<QByteArray> versionQueries;
    QVector<int> scanned;
    for (const QByteArray &request : journalRequests(*m_bus)) {
        if (request.mid(1, 3) == QByteArray::fromHex("040004"))
            versionQueries.append(request);
        else if (request.mid(1, 3) == QByteArray::fromHex("040000"))
            scanned.append(quint8(request[0]));
    }
    QCOMPARE(versionQueries,
             (QVector<QByteArray>{withCrc("020400040002"), withCrc("050400040002")}));
    QCOMPARE(scanned, (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

void tst_BusRoad::silentDriveUsesEveryAttempt()
{
    m_bus->addDrive(3)->setFaults(silentFaults());
    m_bus->addDrive(2);
    openBus();

    const QByteArray request = withCrc("030400000002");
    QVERIFY(m_master->SendDataEx(QByteArray::fromHex("030400000002"), 80, 3));
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("020300000001"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);

    QCOMPARE(journalRequests(*m_bus).mid(0, 4),
             (QVector<QByteArray>{request, request, request, withCrc("020300000001")}));
    const QVector<DataFrame> sent = m_frames->frames(DataFrame::Sent);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent.at(i).datas, request);
    QCOMPARE(m_frames->frames(DataFrame::Received).first().parsedDatas.left(5),
             QByteArray::fromHex("0203000002"));
    const QString timeout =
            QStringLiteral("请求应答超时80: ") + Algorithm::ByteArray2String(request);
    const QStringList timeouts = logged(takeRunLog(), QStringLiteral("请求应答超时80: "));
    QCOMPARE(timeouts, (QStringList{timeout, timeout, timeout}));
}

void tst_BusRoad::broadcastExpectsNoReply()
{
    SimDrive *a = m_bus->addDrive(1);
    SimDrive *b = m_bus->addDrive(2);
    openBus();

    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("000600100005"), 0));
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300100001"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);

    const QVector<DataFrame> frames = m_frames->frames();
    QCOMPARE(frames.first().direction, int(DataFrame::Sent));
    QCOMPARE(frames.first().datas, withCrc("000600100005"));
    QCOMPARE(frames.at(1).direction, int(DataFrame::Sent));
    QCOMPARE(a->holding(0x10), quint16(5));
    QCOMPARE(b->holding(0x10), quint16(5));
    for (const LoggedEntry &entry : takeRunLog())
        QVERIFY2(!entry.content.contains(QStringLiteral("00 06 00 10")), qPrintable(entry.content));
}

void tst_BusRoad::badRepliesAreLogged_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("bad CRC") << "crc";
    QTest::newRow("truncated reply") << "truncated";
    QTest::newRow("garbage before the reply") << "garbage";
}

// Every attempt gets a bad frame: each is logged, none is passed on, and the
// request after it goes through.
void tst_BusRoad::badRepliesAreLogged()
{
    QFETCH(QString, fault);
    SimFaults faults;
    if (fault == "crc")
        faults.badCrc = true;
    else if (fault == "truncated")
        faults.truncateBytes = 2;
    else
        faults.garbageBefore = QByteArray::fromHex("5A5A");
    m_bus->addDrive(4)->setFaults(faults);
    m_bus->addDrive(2);
    openBus();

    QVERIFY(m_master->SendDataEx(QByteArray::fromHex("040400000002"), 200, 2));
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("020300000001"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);
    QCOMPARE(m_frames->frames(DataFrame::Received).first().datas.left(2),
             QByteArray::fromHex("0203"));
    const QStringList errors = logged(takeRunLog(), QStringLiteral("接收帧CRC错误: "));
    QCOMPARE(errors.size(), 2);
    QVERIFY(!m_master->getOnlineMotors().contains(4));
}

void tst_BusRoad::splitReplyIsOneFrame()
{
    SimFaults faults;
    faults.splitAfter = 3;
    faults.splitGapMs = 20;
    m_bus->addDrive(6)->setFaults(faults);
    openBus();

    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("060300000004"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);
    const DataFrame reply = m_frames->replies(0x03).first();
    QCOMPARE(reply.datas.size(), 13);
    QVERIFY(Algorithm::isModbusFrameComplete(reply.datas));
    QCOMPARE(reply.parsedDatas.left(5), QByteArray::fromHex("0603000008"));
    QCOMPARE(m_frames->frames(DataFrame::Received).first().datas, reply.datas);
}

// Four threads queue 250 reads each at once; every read goes out and is
// answered, each thread's reads in its own order.
void tst_BusRoad::producersLoseNothing()
{
    const int producers = 4;
    const int perProducer = 250;
    for (int p = 1; p <= producers; ++p)
        m_bus->addDrive(p);
    openBus();

    std::atomic<int> refused{0};
    QVector<QThread *> threads;
    for (int p = 1; p <= producers; ++p) {
        threads.append(QThread::create([this, p, perProducer, &refused] {
            for (int reg = 0; reg < perProducer; ++reg) {
                QByteArray request(6, '\0');
                request[0] = char(p);
                request[1] = 0x03;
                Algorithm::UInt2ByteArrayR(unsigned(reg), request, 2, 2);
                Algorithm::UInt2ByteArrayR(1, request, 4, 2);
                if (!m_master->DirectSendData(request, 1000))
                    ++refused;
            }
        }));
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(refused.load(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), producers * perProducer, 240000);

    QVector<QVector<int>> order(producers + 1);
    for (const DataFrame &frame : m_frames->replies(0x03)) {
        order[quint8(frame.parsedDatas.at(0))].append(
                int(Algorithm::ByteArray2UIntR(frame.parsedDatas, 2, 2)));
    }
    QVector<int> expected;
    for (int reg = 0; reg < perProducer; ++reg)
        expected.append(reg);
    for (int p = 1; p <= producers; ++p)
        QCOMPARE(order.at(p), expected);
    const QVector<LoggedEntry> log = takeRunLog();
    QVERIFY(logged(log, QStringLiteral("请求应答超时1000")).isEmpty());
    QVERIFY(logged(log, QStringLiteral("接收帧CRC错误")).isEmpty());
}

void tst_BusRoad::stopIsBounded_data()
{
    QTest::addColumn<bool>("endlessLine");
    QTest::addColumn<bool>("watching"); // the stop comes while a late reply is watched for
    QTest::newRow("long reply wait") << false << false;
    QTest::newRow("line never quiet") << true << false;
    QTest::newRow("watch for a late reply") << false << true;
}

// Closing the bus neither waits out a long reply timeout, nor the watch for
// a late reply, nor hangs on a line that never falls silent. A request that
// waited for the watch to end is not sent.
void tst_BusRoad::stopIsBounded()
{
    QFETCH(bool, endlessLine);
    QFETCH(bool, watching);
    SimFaults faults = silentFaults();
    if (endlessLine) {
        faults.silent = false;
        faults.endlessLine = true;
    }
    SimDrive *drive = m_bus->addDrive(7);
    drive->setFaults(faults);
    openBus();

    const QByteArray write = QByteArray::fromHex("070600100001");
    if (watching) {
        // The write waits for the late reply of the read until 4 s after
        // the read timed out.
        QVERIFY(m_master->DirectSendData(QByteArray::fromHex("070400000002"), 4000));
        QVERIFY(m_master->DirectSendData(write, 100));
        QVector<LoggedEntry> log;
        const auto timedOut = [&log] {
            log += takeRunLog();
            return !logged(log, QStringLiteral("请求应答超时4000")).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(timedOut(), 60000);
    } else {
        QVERIFY(m_master->SendDataEx(QByteArray::fromHex("070400000002"), 20000, 3));
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_frames->count(DataFrame::Sent) >= 1, 30000);
    if (endlessLine) {
        // The send thread stays in charge: the noise is cut and reported.
        QVector<LoggedEntry> log;
        auto noiseReported = [&log] {
            log += takeRunLog();
            return !logged(log, QStringLiteral("接收帧CRC错误")).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(noiseReported(), 30000);
    }
    QElapsedTimer timer;
    timer.start();
    m_master->stop();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!m_master->DirectSendData(QByteArray::fromHex("070400000002"), 100));
    drive->stopNoise();
    if (!endlessLine) // noise ends attempts at once: the next may have gone out
        QCOMPARE(m_frames->count(DataFrame::Sent), 1);
    QVERIFY(!journalRequests(*m_bus).contains(withCrc(write.toHex())));
}

// On the wire, a broadcast and the request after it stay two frames even
// with the longer characters of 8E1, and every request keeps the frame gap
// after the reply before it. Timed by the simulated line, so only the
// in-process device gives exact wire times.
void tst_BusRoad::framesKeepTheirDistance()
{
    if (m_overPty)
        QSKIP("wire times need the in-process line");
    m_bus->addDrive(1);
    m_bus->setLineEmulation(true);
    auto *device = new SimModbusDevice(m_bus.get());
    QVERIFY(device->setBaudrate(9600));
    QVERIFY(device->setParityBits(ModbusParityEven));
    QVERIFY(m_master->run(device));

    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_master->DirectSendData(QByteArray::fromHex("000600100005"), 0));
        QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300100001"), 500));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 3, 30000);
    // The version query of the new drive and its reply.
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->getHardWareVersion(1).isEmpty(), 30000);

    const QVector<SimJournalEntry> journal = m_bus->journal();
    QVERIFY(journal.size() >= 9);
    const qint64 gapUs = 5000; // 4 characters of 8E1 at 9600 baud, rounded up
    for (int i = 0; i < journal.size(); ++i) {
        QVERIFY2(journal.at(i).valid, qPrintable(QString::number(i)));
        if (i > 0) {
            const qint64 silence = journal.at(i).firstUs - journal.at(i - 1).lastUs;
            QVERIFY2(silence >= m_bus->silenceUs(), qPrintable(QString::number(silence)));
            if (journal.at(i).kind == SimJournalEntry::Request)
                QVERIFY2(silence >= gapUs, qPrintable(QString::number(silence)));
        }
    }
}

// Received frames whose parsed copy carries that start register.
static QVector<DataFrame> repliesAt(const QVector<DataFrame> &received, const QByteArray &reg)
{
    QVector<DataFrame> out;
    for (const DataFrame &frame : received)
        if (frame.parsedDatas.mid(2, 2) == reg)
            out.append(frame);
    return out;
}

// The drive answers 62 ms after a request whose reply wait is 50 ms. After
// the first read times out, the line is watched for that reply wait again
// before the second read to the drive goes out; a reply that comes in that
// time is handed on as foreign and never taken as the answer to the second
// read.
void tst_BusRoad::lateReplyIsNotTheNextReply()
{
    addLateDrive(*m_bus, 1, 62);
    openBus();

    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300100001"), 50));
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300200001"), 500));
    QTRY_VERIFY_WITH_TIMEOUT(
            !repliesAt(m_frames->frames(DataFrame::Received), QByteArray::fromHex("0020"))
                     .isEmpty(),
            30000);
    if (logged(takeRunLog(), QStringLiteral("请求应答超时50: ")).isEmpty())
        QSKIP("the first reply came in time on this slow run");

    // By the master's own send stamps: after the 50 ms reply wait, the line
    // was watched for another 50 ms before the second read.
    const QVector<DataFrame> sent = m_frames->frames(DataFrame::Sent);
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent.at(0).datas, withCrc("010300100001"));
    QCOMPARE(sent.at(1).datas, withCrc("010300200001"));
    const qint64 secondSentUs = sent.at(1).timestamp;
    const qint64 spacingUs = secondSentUs - sent.at(0).timestamp;
    QVERIFY2(spacingUs >= 99000, qPrintable(QString::number(spacingUs)));

    // What the master read before the second read went out is the late
    // reply, handed on as foreign; a reply that reaches it only later (a
    // slow pseudo-terminal) is the limit of RTU that the watch narrows.
    const QVector<DataFrame> received = m_frames->frames(DataFrame::Received);
    QVector<DataFrame> early;
    for (const DataFrame &reply : received)
        if (reply.timestamp < secondSentUs)
            early.append(reply);
    if (early.isEmpty())
        return;
    QCOMPARE(early.size(), 1);
    QCOMPARE(early.first().parsedDatas.left(7), QByteArray::fromHex("0103FFFF021111"));
    for (const DataFrame &answer : repliesAt(received, QByteArray::fromHex("0020")))
        QCOMPARE(answer.parsedDatas.mid(4, 3), QByteArray::fromHex("022222"));
}

// A late frame of drive 1 arrives while a read of drive 2 waits: it is
// handed on as foreign and the read still gets drive 2's reply on its first
// attempt, without a timeout.
void tst_BusRoad::foreignReplyKeepsTheWait()
{
    SimFaults faults;
    faults.replyDelayMs = 150;
    m_bus->addDrive(1)->setFaults(faults);
    SimDrive *second = m_bus->addDrive(2);
    second->setHolding(0x30, 0x3333);
    second->setFaults(faults);
    openBus();

    const QByteArray read = QByteArray::fromHex("020300300001");
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300100001"), 50));
    // Drive 1's late reply lands about 75 ms into this wait, drive 2's own
    // after 150 ms; the long wait keeps a loaded machine from a retry.
    QVERIFY(m_master->SendDataEx(read, 1000, 3));
    QTRY_VERIFY_WITH_TIMEOUT(
            !repliesAt(m_frames->frames(DataFrame::Received), QByteArray::fromHex("0030"))
                     .isEmpty(),
            30000);

    const QVector<DataFrame> received = m_frames->frames(DataFrame::Received);
    const QVector<DataFrame> answers = repliesAt(received, QByteArray::fromHex("0030"));
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().parsedDatas.left(7), QByteArray::fromHex("02030030023333"));
    const QVector<DataFrame> foreign = repliesAt(received, QByteArray::fromHex("FFFF"));
    QCOMPARE(foreign.size(), 1);
    QCOMPARE(quint8(foreign.first().datas.at(0)), quint8(1));
    QCOMPARE(journalRequests(*m_bus).count(withCrc("020300300001")), 1);
    const QStringList timeouts = logged(takeRunLog(), QStringLiteral("请求应答超时"));
    QCOMPARE(timeouts,
             QStringList{QStringLiteral("请求应答超时50: ") +
                         Algorithm::ByteArray2String(withCrc("010300100001"))});
}

void tst_BusRoad::hungUpLineEndsTheBus_data()
{
    QTest::addColumn<bool>("duringReplyWait");
    QTest::newRow("idle line") << false;
    QTest::newRow("found while waiting for a reply") << true;
}

// The far end of the serial line goes away with the bus open: the device
// notices, logs and closes, and the send thread ends the bus without
// waiting out the reply timeout. The master reports the end once, on its
// own thread; its owner's stop then closes the bus and a new bus works.
void tst_BusRoad::hungUpLineEndsTheBus()
{
    QFETCH(bool, duringReplyWait);
    if (!m_overPty)
        QSKIP("a hang-up needs the real serial device");
    SimDrive *drive = m_bus->addDrive(1);
    openBus();
    QVector<QThread *> endNotices;
    connect(m_master.get(), &Fieldlink::busEnded, this,
            [&endNotices] { endNotices.append(QThread::currentThread()); });
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300000001"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);
    if (duringReplyWait) {
        drive->setFaults(silentFaults());
        QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300000001"), 30000));
        QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), 3, 30000);
    }
    takeRunLog();

    m_server->stop();
    QElapsedTimer timer;
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->DirectSendData(QByteArray::fromHex("010300000001"), 100),
                             20000);
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVector<LoggedEntry> log;
    auto closedLogged = [&log] {
        log += takeRunLog();
        return !logged(log, QStringLiteral("总线设备已关闭")).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(closedLogged(), 10000);
    bool deviceLogged = false;
    for (const LoggedEntry &entry : log)
        deviceLogged |= entry.topic == QLatin1String("ExtSerialPortModbusDevice") &&
                entry.content.contains(QStringLiteral("设备已关闭"));
    QVERIFY(deviceLogged);
    QVERIFY(logged(log, QStringLiteral("请求应答超时")).isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(endNotices.size(), 1, 10000);
    QCOMPARE(endNotices.first(), QThread::currentThread());
    m_master->stop();
    drive->setFaults(SimFaults());
    openBus();
    m_frames->clear();
    QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300000001"), 500));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);
    QCOMPARE(endNotices.size(), 1);
}

void tst_BusRoad::idleLineIsWatched_data()
{
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("far end goes") << true;
    QTest::newRow("line stays") << false;
}

// An idle bus looks at its line without using it: a line that hangs up ends
// the bus by itself, once, logged as the hang-up of a busy line is, with no
// request sent; a line that stays is left alone.
void tst_BusRoad::idleLineIsWatched()
{
    QFETCH(bool, hangUp);
    if (!m_overPty)
        QSKIP("a hang-up needs the real serial device");
    m_bus->addDrive(1);
    openBus();
    QSignalSpy ends(m_master.get(), &Fieldlink::busEnded);
    takeRunLog();

    if (hangUp) {
        const QString port = m_server->slavePath();
        m_server->stop();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 10000);
        const QVector<LoggedEntry> log = takeRunLog();
        QCOMPARE(logged(log, QStringLiteral("串口 %1 读失败").arg(port)).size(), 1);
        QCOMPARE(logged(log, QStringLiteral("总线设备已关闭")).size(), 1);
        QVERIFY(!m_master->DirectSendData(QByteArray::fromHex("010300000001"), 100));
    } else {
        QTest::qWait(8 * ModbusSendThread::IdleCheckMs);
        QCOMPARE(ends.count(), 0);
        QVERIFY(m_master->DirectSendData(QByteArray::fromHex("010300000001"), 500));
        QTRY_COMPARE_WITH_TIMEOUT(m_frames->replies(0x03).size(), 1, 30000);
    }
    QTest::qWait(4 * ModbusSendThread::IdleCheckMs);
    QCOMPARE(ends.count(), hangUp ? 1 : 0);
    QCOMPARE(journalRequests(*m_bus).isEmpty(), hangUp);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tst_BusRoad inProcess(false);
    tst_BusRoad overPty(true);
    int status = QTest::qExec(&inProcess, argc, argv);
    status |= QTest::qExec(&overPty, argc, argv);
    return status;
}

#include "tst_busroad.moc"
