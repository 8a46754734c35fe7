// Late replies of a drive against the master's reply wait: over the real
// serial device on a pseudo-terminal, over the in-process device and over
// Modbus TCP. A read is answered with its own register's value or not at
// all; a reply that comes after its read timed out is handed on as a
// foreign frame (start register 0xFF 0xFF), and the next request to that
// drive goes out only once the line has been watched for the timed-out
// request's reply time. Requests to other drives keep the short watch.

#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "modbussendthread.h"
#include "ptypair.h"
#include "simbus.h"
#include "simfunctions.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"

#include <QMap>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace {

const int ReplyWaitMs = 100;
const int SentinelRegister = 0x20;

// Every register of every drive holds its own value: the slave address in
// the high byte, 0x40 + the register in the low one.
quint16 valueOf(int slave, int reg)
{
    return quint16((slave << 8) | (0x40 + reg));
}

QByteArray readHolding(int slave, int reg)
{
    QByteArray request = QByteArray::fromHex("000300000001");
    request[0] = char(slave);
    request[3] = char(reg);
    return request;
}

// Reply delays in ms by delayKey.
using Delays = QMap<int, int>;

int delayKey(int slave, int reg)
{
    return slave * 256 + reg;
}

// One frame as the master handed it on, taken apart.
struct Seen
{
    int index = 0; // place among all frames handed on
    qint64 us = 0; // the device's stamp: first byte written or read
    bool sent = false;
    int slave = 0;
    int function = 0;
    int reg = -1; // sent: the start register; received: as parsed, -1 for 0xFF 0xFF
    int value = -1; // received register reads: the first value
    bool answer = false; // received as the answer to a read (not foreign)
};

QVector<Seen> takeApart(const QVector<DataFrame> &frames)
{
    QVector<Seen> out;
    for (int i = 0; i < frames.size(); ++i) {
        const DataFrame &frame = frames.at(i);
        Seen seen;
        seen.index = i;
        seen.us = frame.timestamp;
        seen.sent = frame.direction == DataFrame::Sent;
        if (frame.datas.size() < 4)
            continue;
        seen.slave = quint8(frame.datas.at(0));
        seen.function = quint8(frame.datas.at(1));
        if (seen.sent) {
            seen.reg = int(Algorithm::ByteArray2UIntR(frame.datas, 2, 2));
        } else if ((seen.function == 0x03 || seen.function == 0x04) &&
                   frame.parsedDatas.size() >= 7) {
            const int reg = int(Algorithm::ByteArray2UIntR(frame.parsedDatas, 2, 2));
            seen.reg = reg == 0xFFFF ? -1 : reg;
            seen.answer = seen.reg >= 0;
            seen.value = int(Algorithm::ByteArray2UIntR(frame.parsedDatas, 5, 2));
        }
        out.append(seen);
    }
    return out;
}

// Drive 1 scripted by hand on the far side of a pseudo-terminal: holding
// registers 0x10, 0x20 and 0x30 hold 0x1111, 0x2222 and 0x3333, and every
// read of one register is answered at once, except the first read of
// register 0x10: noise comes 5 ms after it, and its reply replyAfterMs
// after it (never when negative).
class NoisyDrive
{
public:
    NoisyDrive(PtyPair &line, const QByteArray &noise, int replyAfterMs)
        : m_line(line), m_noise(noise), m_replyAfterMs(replyAfterMs)
    { }
    ~NoisyDrive()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void start()
    {
        m_thread = std::thread([this] { serve(); });
    }
    QVector<QByteArray> requests() const
    {
        QMutexLocker locker(&m_lock);
        return m_requests;
    }

private:
    void serve()
    {
        QByteArray input;
        bool first = true;
        while (!m_stop) {
            input += m_line.read(8 - input.size(), 20);
            if (input.size() < 8)
                continue;
            QElapsedTimer sinceRequest;
            sinceRequest.start();
            const QByteArray request = input;
            input.clear();
            {
                QMutexLocker locker(&m_lock);
                m_requests.append(request);
            }
            const int reg = int(Algorithm::ByteArray2UIntR(request, 2, 2));
            QByteArray reply = QByteArray::fromHex("010302");
            reply.append(char(reg >> 4)).append(char(reg >> 4));
            reply[3] = char(reply[3] * 0x11);
            reply[4] = reply[3];
            Algorithm::AppendCRC16(reply);
            if (reg == 0x10 && first) {
                first = false;
                QThread::msleep(5);
                m_line.write(m_noise);
                if (m_replyAfterMs < 0)
                    continue;
                while (!m_stop && sinceRequest.elapsed() < m_replyAfterMs)
                    QThread::msleep(1);
            }
            m_line.write(reply);
        }
    }

    PtyPair &m_line;
    const QByteArray m_noise;
    const int m_replyAfterMs;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_lock;
    QVector<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace

class tst_ReplyWatch : public QObject
{
    Q_OBJECT
public:
    enum Transport { InProcess, Pty, Tcp };
    explicit tst_ReplyWatch(Transport transport) : m_transport(transport) { }

private slots:
    void init();
    void cleanup();

    void lateRepliesKeepTheirRegister_data();
    void lateRepliesKeepTheirRegister();
    void otherSlavesKeepTheShortWatch_data();
    void otherSlavesKeepTheShortWatch();
    void lateReplyAnswersOnlyItsRetry_data();
    void lateReplyAnswersOnlyItsRetry();
    void replyAfterABadFrame_data();
    void replyAfterABadFrame();

private:
    void openBus();
    void delayReads(const QMap<int, int> &delays);
    bool serial() const { return m_transport != Tcp; }

    const Transport m_transport;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_ptyServer;
    std::unique_ptr<SimTcpServer> m_tcpServer;
    std::unique_ptr<Fieldlink> m_master;
    std::unique_ptr<FrameRecorder> m_frames;
};

void tst_ReplyWatch::init()
{
    m_bus.reset(new SimBus);
    m_master.reset(new Fieldlink);
    m_frames.reset(new FrameRecorder(m_master.get()));
    takeRunLog();
}

void tst_ReplyWatch::cleanup()
{
    m_master->stop();
    m_frames.reset();
    m_master.reset();
    m_ptyServer.reset();
    m_tcpServer.reset();
    m_bus.reset();
}

void tst_ReplyWatch::openBus()
{
    AbstractModbusDevice *device = nullptr;
    if (m_transport == Pty) {
        m_ptyServer.reset(new SimPtyServer(m_bus.get()));
        QVERIFY2(m_ptyServer->start(), qPrintable(m_ptyServer->errorString()));
        device = new ExtSerialPortModbusDevice(m_ptyServer->slavePath(), 115200);
    } else if (m_transport == Tcp) {
        m_tcpServer.reset(new SimTcpServer(m_bus.get()));
        QVERIFY2(m_tcpServer->start(), qPrintable(m_tcpServer->errorString()));
        device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcpServer->port());
    } else {
        device = new SimModbusDevice(m_bus.get());
    }
    QVERIFY(m_master->run(device));
}

// Reads of holding registers answered that many ms late, per drive and
// register (delayKey); the others on time.
void tst_ReplyWatch::delayReads(const QMap<int, int> &delays)
{
    SimFunction read = simDriveFunctions().value(0x03);
    const auto inner = read.handle;
    read.handle = [inner, delays](SimDriveState &drive, const QByteArray &request) {
        SimReply reply = inner(drive, request);
        reply.delayMs += delays.value(delayKey(drive.address, simWord(request, 2)));
        return reply;
    };
    m_bus->setFunction(0x03, read);
}

void tst_ReplyWatch::lateRepliesKeepTheirRegister_data()
{
    QTest::addColumn<QVector<int>>("slaves"); // registers 0..15 are read from each in turn
    QTest::addColumn<Delays>("delays"); // delayKey -> ms
    QTest::addColumn<int>("lateAttempts"); // attempts of a read answered late

    QMap<int, int> mixed;
    mixed.insert(delayKey(3, 0x00), 150);
    mixed.insert(delayKey(3, 0x02), 120);
    mixed.insert(delayKey(3, 0x05), 60); // late, but within the reply wait
    mixed.insert(delayKey(3, 0x09), 190);
    mixed.insert(delayKey(3, 0x0C), 150);
    QTest::newRow("120, 150 and 190 ms late among on-time replies")
            << QVector<int>{3} << mixed << 1;

    QMap<int, int> all;
    for (int reg = 0; reg < 16; ++reg)
        all.insert(delayKey(3, reg), 150);
    QTest::newRow("every reply 150 ms late") << QVector<int>{3} << all << 1;

    QMap<int, int> retried;
    retried.insert(delayKey(3, 0x00), 150);
    retried.insert(delayKey(3, 0x07), 190);
    QTest::newRow("late reads retried") << QVector<int>{3} << retried << 3;

    QMap<int, int> between = mixed;
    between.remove(delayKey(3, 0x05));
    QTest::newRow("reads of another drive in between") << QVector<int>{3, 5} << between << 1;

    // Later than the reply wait and the whole watch after it: the reply may
    // come after the next read of the drive went out and be taken for its
    // answer. RTU cannot tell; the design's bound is twice the reply wait.
    QMap<int, int> beyond;
    beyond.insert(delayKey(3, 0x00), 2 * ReplyWaitMs + 60);
    beyond.insert(delayKey(3, 0x08), 2 * ReplyWaitMs + 60);
    QTest::newRow("later than the whole watch") << QVector<int>{3} << beyond << 1;
}

// Registers 0..15 of each drive are read once each, in turn, with a reply
// wait of 100 ms; on-time reads may retry (so that a loaded machine does not
// decide the test), late ones have lateAttempts. Then:
// - every answer carries its own register's value; another register's value
//   only when the reply came more than twice the reply wait after its read
//   (the bound the watch guarantees);
// - every on-time register is answered;
// - late replies are handed on as foreign frames, 0xFF 0xFF as register;
//   over a serial line a late read that is retried is answered by its late
//   reply within the bound instead, with its own register;
// - over a serial line the next request to a drive whose request timed out
//   goes out at least twice the reply wait after that request, while one
//   to another drive does not wait that long; over TCP no request waits.
void tst_ReplyWatch::lateRepliesKeepTheirRegister()
{
    QFETCH(QVector<int>, slaves);
    QFETCH(Delays, delays);
    QFETCH(int, lateAttempts);

    for (int slave : slaves) {
        SimDrive *drive = m_bus->addDrive(slave);
        for (int reg = 0; reg <= SentinelRegister; ++reg)
            drive->setHolding(reg, valueOf(slave, reg));
    }
    delayReads(delays);
    openBus();

    for (int reg = 0; reg < 16; ++reg) {
        for (int slave : slaves) {
            const bool late = delays.value(delayKey(slave, reg)) >= ReplyWaitMs;
            QVERIFY(m_master->SendDataEx(readHolding(slave, reg), ReplyWaitMs,
                                         late ? lateAttempts : 3));
        }
    }
    // Requests are taken in order: once this one is answered, all are done.
    const int last = slaves.first();
    QVERIFY(m_master->SendDataEx(readHolding(last, SentinelRegister), 5000, 3));
    const auto sentinelAnswered = [this, last] {
        for (const Seen &seen : takeApart(m_frames->frames()))
            if (!seen.sent && seen.slave == last && seen.reg == SentinelRegister)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentinelAnswered(), 120000);
    const QVector<Seen> frames = takeApart(m_frames->frames());

    const qint64 boundUs = qint64(2 * ReplyWaitMs) * 1000;
    int beyondBound = 0;
    int foreignLate = 0;
    for (const Seen &reply : frames) {
        if (reply.sent || reply.function != 0x03 || !slaves.contains(reply.slave))
            continue;
        const int ownReg = (reply.value & 0xFF) - 0x40;
        QVERIFY2((reply.value >> 8) == reply.slave && ownReg >= 0 && ownReg <= SentinelRegister,
                 qPrintable(QString::number(reply.value, 16)));
        if (reply.reg < 0) {
            foreignLate += delays.value(delayKey(reply.slave, ownReg)) >= ReplyWaitMs ? 1 : 0;
            continue;
        }
        if (reply.reg == ownReg)
            continue;
        // Another register's value: only from a reply that came after the
        // whole watch of its read.
        qint64 readUs = -1;
        for (const Seen &sent : frames)
            if (sent.sent && sent.index < reply.index && sent.slave == reply.slave &&
                sent.function == 0x03 && sent.reg == ownReg)
                readUs = sent.us;
        QVERIFY(readUs >= 0);
        QVERIFY2(reply.us - readUs > boundUs,
                 qPrintable(QStringLiteral("register %1 answered with the value of %2, %3 us "
                                           "after its read")
                                    .arg(reply.reg)
                                    .arg(ownReg)
                                    .arg(reply.us - readUs)));
        ++beyondBound;
    }

    int lateReads = 0;
    int lateWithinBound = 0;
    for (int slave : slaves) {
        for (int reg = 0; reg < 16; ++reg) {
            const int delay = delays.value(delayKey(slave, reg));
            const bool retriedWithinBound = serial() && lateAttempts > 1 && delay < 2 * ReplyWaitMs;
            if (delay < ReplyWaitMs || retriedWithinBound) {
                // Answered: with its own value, or with another's from
                // beyond the bound (checked above).
                bool any = false;
                for (const Seen &reply : frames)
                    any |= reply.answer && reply.function == 0x03 && reply.slave == slave &&
                            reply.reg == reg;
                QVERIFY2(any, qPrintable(QStringLiteral("%1/%2 not answered").arg(slave).arg(reg)));
            }
            if (delay >= ReplyWaitMs) {
                ++lateReads;
                lateWithinBound += delay < 2 * ReplyWaitMs ? 1 : 0;
            }
        }
    }
    if ((lateWithinBound > 0 && lateAttempts == 1) || !serial())
        QVERIFY2(foreignLate > 0, "no late reply was handed on as foreign");
    // In process the line has no delay of its own: a reply within the bound
    // is never taken for another register.
    if (m_transport == InProcess && lateWithinBound == lateReads)
        QCOMPARE(beyondBound, 0);

    // Send stamps after each request that got no answer of its drive.
    qint64 shortestToOther = std::numeric_limits<qint64>::max();
    qint64 shortestToSame = std::numeric_limits<qint64>::max();
    const QVector<Seen> sent = [&frames] {
        QVector<Seen> out;
        for (const Seen &seen : frames)
            if (seen.sent)
                out.append(seen);
        return out;
    }();
    for (int i = 0; i + 1 < sent.size(); ++i) {
        const Seen &request = sent.at(i);
        bool gotAnswer = false;
        for (const Seen &reply : frames)
            gotAnswer |= reply.answer && reply.index > request.index &&
                    reply.index < sent.at(i + 1).index && reply.slave == request.slave;
        if (gotAnswer)
            continue;
        if (sent.at(i + 1).slave != request.slave)
            shortestToOther = qMin(shortestToOther, sent.at(i + 1).us - request.us);
        for (int j = i + 1; j < sent.size(); ++j) {
            if (sent.at(j).slave != request.slave)
                continue;
            const qint64 spacing = sent.at(j).us - request.us;
            shortestToSame = qMin(shortestToSame, spacing);
            if (serial())
                QVERIFY2(spacing >= boundUs - 1000,
                         qPrintable(QStringLiteral("request %1 after %2 us")
                                            .arg(sent.at(j).index)
                                            .arg(spacing)));
            break;
        }
    }
    // Retried over a serial line, late reads are answered in the watch.
    if (!serial() || lateAttempts == 1)
        QVERIFY(shortestToSame != std::numeric_limits<qint64>::max());
    if (!serial()) // the fastest of several, so that a loaded machine does not decide it
        QVERIFY2(shortestToSame < boundUs, qPrintable(QString::number(shortestToSame)));
    if (slaves.size() > 1)
        QVERIFY2(shortestToOther < boundUs, qPrintable(QString::number(shortestToOther)));
}

void tst_ReplyWatch::otherSlavesKeepTheShortWatch_data()
{
    QTest::addColumn<bool>("scan");
    QTest::newRow("scan over silent addresses") << true;
    QTest::newRow("broadcasts with a reply wait") << false;
}

// Nothing answers, so every request times out. Each next request goes to
// another address, or is a broadcast that no reply can follow: it waits the
// short watch (none over TCP), not the reply time of the one before.
void tst_ReplyWatch::otherSlavesKeepTheShortWatch()
{
    QFETCH(bool, scan);
    const int timeoutMs = 100; // the scan's own
    openBus();
    const int requests = 6;
    if (scan) {
        m_master->scanMOtors(1, requests);
    } else {
        for (int i = 0; i < requests; ++i)
            QVERIFY(m_master->DirectSendData(QByteArray::fromHex("000600100005"), timeoutMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), requests, 60000);
    const QVector<DataFrame> sent = m_frames->frames(DataFrame::Sent);
    const int shortWatchMs = serial() ? int(ModbusSendThread::LateWatchMs) : 0;
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (int i = 1; i < sent.size(); ++i) {
        const qint64 spacing = sent.at(i).timestamp - sent.at(i - 1).timestamp;
        QVERIFY2(spacing >= qint64(timeoutMs + shortWatchMs - 1) * 1000,
                 qPrintable(QString::number(spacing)));
        shortest = qMin(shortest, spacing);
    }
    QVERIFY2(shortest < qint64(2 * timeoutMs) * 1000, qPrintable(QString::number(shortest)));
}

void tst_ReplyWatch::lateReplyAnswersOnlyItsRetry_data()
{
    QTest::addColumn<QByteArray>("request"); // without CRC, to drive 3
    QTest::addColumn<int>("delayMs"); // of every reply of the drive
    QTest::addColumn<int>("attempts"); // of one request; 1: queued twice instead
    // Reply waits logged as timed out and requests the drive saw; -1: not
    // checked, where a loaded machine may send a retry after the reply came.
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("seen");
    const QByteArray read = QByteArray::fromHex("030300050001");
    const QByteArray write = QByteArray::fromHex("03060007ABCD");
    // Within the watch before the retry: the reply answers the request.
    QTest::newRow("read retried, reply 150 ms late") << read << 150 << 3 << 1 << 1;
    QTest::newRow("read retried, reply 190 ms late") << read << 190 << 3 << -1 << -1;
    QTest::newRow("write retried, reply 150 ms late") << write << 150 << 3 << 1 << 1;
    // In time, and later than the watch (then the retry's own wait takes it).
    QTest::newRow("read retried, reply in time") << read << 40 << 3 << 0 << 1;
    QTest::newRow("read retried, reply 270 ms late") << read << 270 << 3 << -1 << -1;
    // The same bytes queued twice are two requests: the late reply of the
    // first is not the answer to the second, which still goes out.
    QTest::newRow("read queued twice, reply 150 ms late") << read << 150 << 1 << 2 << 2;
    QTest::newRow("write queued twice, reply 150 ms late") << write << 150 << 1 << 2 << 2;
}

// Drive 3 answers every request late. A request with attempts that times out
// is answered by its late reply when that comes while the line is watched
// before the retry: the retry is not sent, so a write is executed once. A
// request queued again on its own is sent again, whatever came meanwhile.
void tst_ReplyWatch::lateReplyAnswersOnlyItsRetry()
{
    if (!serial())
        QSKIP("network replies carry the transaction id of their attempt: no watch");
    QFETCH(QByteArray, request);
    QFETCH(int, delayMs);
    QFETCH(int, attempts);
    QFETCH(int, timeouts);
    QFETCH(int, seen);

    SimDrive *drive = m_bus->addDrive(3);
    drive->setHolding(5, 0x1234);
    SimFaults faults;
    faults.replyDelayMs = delayMs;
    drive->setFaults(faults);
    openBus();
    const int requests = attempts > 1 ? 1 : 2;
    for (int i = 0; i < requests; ++i)
        QVERIFY(m_master->SendDataEx(request, ReplyWaitMs, attempts));
    // Requests are taken in order: once this one is answered, all are done.
    const QByteArray sentinel = QByteArray::fromHex("030300060001");
    QVERIFY(m_master->SendDataEx(sentinel, 5000, 3));
    const auto sentinelAnswered = [this] {
        for (const Seen &seen : takeApart(m_frames->frames()))
            if (!seen.sent && seen.slave == 3 && seen.reg == 6)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentinelAnswered(), 60000);

    const QByteArray framed = withCrc(request.toHex());
    if (seen >= 0)
        QCOMPARE(journalRequests(*m_bus).count(framed), seen);
    const QString timedOut = QStringLiteral("请求应答超时%1: %2")
                                     .arg(ReplyWaitMs)
                                     .arg(Algorithm::ByteArray2String(framed));
    if (timeouts >= 0)
        QCOMPARE(logged(takeRunLog(), timedOut).size(), timeouts);
    // A read answered carries its own register and value; one queued twice
    // has its late replies handed on as foreign only.
    if (quint8(request.at(1)) == 0x03) {
        int answers = 0;
        for (const Seen &reply : takeApart(m_frames->frames())) {
            if (reply.sent || reply.slave != 3 || reply.reg == 6 || reply.function != 0x03)
                continue;
            QCOMPARE(reply.value, 0x1234);
            answers += reply.answer ? 1 : 0;
            if (reply.answer)
                QCOMPARE(reply.reg, 5);
        }
        QCOMPARE(answers, attempts > 1 ? 1 : 0);
    } else {
        QCOMPARE(drive->holding(7), quint16(0xABCD));
    }
}

void tst_ReplyWatch::replyAfterABadFrame_data()
{
    QTest::addColumn<QByteArray>("noise"); // what comes first after the read of 0x10
    QTest::addColumn<int>("replyAfterMs"); // then its reply; -1: none
    QTest::addColumn<int>("waitMs"); // reply wait of the read of 0x10
    QTest::addColumn<int>("attempts"); // of the read of 0x10
    QTest::addColumn<bool>("answered"); // the read of 0x10 gets its reply
    QTest::addColumn<int>("seen"); // reads of 0x10 the drive saw
    const QByteArray noise = QByteArray::fromHex("FF00");
    // The noise fails the wait; the reply still comes, late or in time.
    QTest::newRow("noise, then the reply late") << noise << 150 << 100 << 1 << false << 1;
    QTest::newRow("noise, then the reply in time") << noise << 400 << 1000 << 1 << false << 1;
    QTest::newRow("noise, then the reply late, retried") << noise << 160 << 100 << 3 << true << 1;
    // Nothing after the bad frame: the next read is answered as ever.
    QTest::newRow("noise only") << noise << -1 << 100 << 1 << false << 1;
    QTest::newRow("the reply garbled only")
            << QByteArray::fromHex("01030211110000") << -1 << 100 << 1 << false << 1;
}

// The read of register 0x10 gets a frame that fails its CRC first, then
// perhaps its reply. That reply is never taken for the answer to the read
// of 0x20 queued behind it: the line is watched for it as after a timeout,
// and a retry of the read of 0x10 takes it.
void tst_ReplyWatch::replyAfterABadFrame()
{
    if (m_transport != Pty)
        QSKIP("a drive scripted on a pseudo-terminal");
    QFETCH(QByteArray, noise);
    QFETCH(int, replyAfterMs);
    QFETCH(int, waitMs);
    QFETCH(int, attempts);
    QFETCH(bool, answered);
    QFETCH(int, seen);

    PtyPair line;
    QVERIFY2(line.isValid(), qPrintable(line.errorString()));
    NoisyDrive drive(line, noise, replyAfterMs);
    QVERIFY(m_master->run(new ExtSerialPortModbusDevice(line.slavePath(), 115200)));
    drive.start();
    QVERIFY(m_master->SendDataEx(QByteArray::fromHex("010300100001"), waitMs, attempts));
    QVERIFY(m_master->SendDataEx(QByteArray::fromHex("010300200001"), 500, 1));
    QVERIFY(m_master->SendDataEx(QByteArray::fromHex("010300300001"), 5000, 3));
    const auto sentinelAnswered = [this] {
        for (const Seen &seen : takeApart(m_frames->frames()))
            if (seen.answer && seen.reg == 0x30)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentinelAnswered(), 60000);

    int answersOf10 = 0;
    int answersOf20 = 0;
    for (const Seen &reply : takeApart(m_frames->frames())) {
        if (!reply.answer)
            continue;
        QCOMPARE(reply.value, reply.reg / 0x10 * 0x1111); // its own register's value
        answersOf10 += reply.reg == 0x10 ? 1 : 0;
        answersOf20 += reply.reg == 0x20 ? 1 : 0;
    }
    QCOMPARE(answersOf10, answered ? 1 : 0);
    QCOMPARE(answersOf20, 1);
    QCOMPARE(drive.requests().count(withCrc("010300100001")), seen);
    QCOMPARE(logged(takeRunLog(), QStringLiteral("接收帧CRC错误")).size(), 1);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    for (auto transport : {tst_ReplyWatch::Pty, tst_ReplyWatch::InProcess, tst_ReplyWatch::Tcp}) {
        tst_ReplyWatch test(transport);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_replywatch.moc"
