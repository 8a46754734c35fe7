// The Modbus TCP device: MBAP framing against a scripted peer, and the
// master's road over it to the simulated drives behind their TCP server.

#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "simbus.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const int ErrorLevel = 1;
const int WarningLevel = 2;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray readRegisters(int address, int start, int count)
{
    QByteArray request = hex("0003");
    request[0] = char(address);
    request.append(char(start >> 8))
            .append(char(start))
            .append(char(count >> 8))
            .append(char(count));
    return request;
}

// A Modbus TCP peer that the test scripts byte by byte, with a device
// connected to it.
class ScriptedPeer
{
public:
    // Listens, connects the device and takes the connection.
    bool connectDevice()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        device.reset(new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_server.serverPort()));
        if (!device->open() || !m_server.waitForNewConnection(10000))
            return false;
        m_socket = m_server.nextPendingConnection();
        return m_socket != nullptr;
    }
    // The device sends a request; true when the peer got all of it.
    bool request(const QByteArray &rtuFrame, QByteArray *adu)
    {
        DataFrame frame;
        frame.datas = rtuFrame;
        if (!device->sendFrame(frame, 1000))
            return false;
        *adu = take(TcpModbusDevice::HeaderBytes + rtuFrame.size() - 2);
        return true;
    }
    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
        m_socket->waitForBytesWritten(1000);
    }
    // The device sends a request and these bytes come back; true once they
    // wait in the device's socket, not yet read.
    bool answerWith(const QByteArray &rtuFrame, const QByteArray &bytes)
    {
        QByteArray adu;
        if (!request(rtuFrame, &adu))
            return false;
        send(bytes);
        QTcpSocket *socket = device->findChild<QTcpSocket *>();
        QDeadlineTimer deadline(10000);
        while (socket && socket->bytesAvailable() < bytes.size() && !deadline.hasExpired())
            socket->waitForReadyRead(100);
        return socket && socket->bytesAvailable() >= bytes.size();
    }

    // Puts bytes on the way without waiting for room: what the system does
    // not take yet stays with the peer until flushOut().
    void stream(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    void flushOut() { m_socket->flush(); }
    qint64 pendingOut() const { return m_socket->bytesToWrite(); }
    // Bytes sent that the device's socket has not taken in yet: still with
    // the peer, on the way, or held by the system for the device.
    qint64 unread() const
    {
        int queued = 0;
        int waiting = 0;
        if (ioctl(int(m_socket->socketDescriptor()), SIOCOUTQ, &queued) != 0 ||
            ioctl(int(deviceSocket()->socketDescriptor()), FIONREAD, &waiting) != 0)
            return -1;
        return m_socket->bytesToWrite() + queued + waiting;
    }
    QTcpSocket *deviceSocket() const { return device->findChild<QTcpSocket *>(); }
    void close() { m_socket->close(); }

    std::unique_ptr<TcpModbusDevice> device;

private:
    QByteArray take(int size)
    {
        QByteArray bytes;
        QDeadlineTimer deadline(10000);
        while (bytes.size() < size && !deadline.hasExpired()) {
            if (m_socket->bytesAvailable() == 0)
                m_socket->waitForReadyRead(100);
            bytes.append(m_socket->readAll());
        }
        return bytes;
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
};

// The next attempt, as the send thread makes it: the device clears its input
// and sends a request under that transaction id; the peer answers it behind
// `ahead`, and the device must read that answer as its own.
void expectOwnReply(ScriptedPeer &peer, char id, const QByteArray &ahead = QByteArray())
{
    peer.device->clearBuffer();
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300100001"), &adu));
    QCOMPARE(adu.at(1), id);
    QByteArray reply = hex("000000000005"
                           "0103021234");
    reply[1] = id;
    peer.send(ahead + reply);
    DataFrame own;
    QVERIFY2(peer.device->recvFrame(own, 2000), qPrintable(QString::number(id)));
    QCOMPARE(own.datas, withCrc("0103021234"));
    QVERIFY(!peer.device->lastFrameIsForeign());
}

// The device sends a read and these bytes come back: the wait for its reply
// ends without one.
void expectRefused(ScriptedPeer &peer, const QByteArray &bytes)
{
    QVERIFY(peer.answerWith(withCrc("010300000002"), bytes));
    DataFrame refused;
    QVERIFY(!peer.device->recvFrame(refused, 300));
    QVERIFY(refused.datas.isEmpty());
}

// A Modbus TCP peer that answers every register read as it comes, each
// register holding the number of the holding-register read it answers. The
// holding-register read numbered `malformedRead` gets a header that
// announces 200 bytes, and only the first four bytes of its body.
class AnsweringPeer
{
public:
    explicit AnsweringPeer(int malformedRead) : m_malformedRead(malformedRead)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { serve(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        m_input += socket->readAll();
        while (m_input.size() >= TcpModbusDevice::HeaderBytes) {
            const int length = (quint8(m_input[4]) << 8) | quint8(m_input[5]);
            if (m_input.size() < TcpModbusDevice::HeaderBytes + length)
                return;
            const QByteArray adu = m_input.left(TcpModbusDevice::HeaderBytes + length);
            m_input.remove(0, adu.size());
            socket->write(answer(adu));
        }
    }
    QByteArray answer(const QByteArray &adu)
    {
        const bool holding = adu.at(7) == 0x03;
        m_reads += holding ? 1 : 0;
        const int count = (quint8(adu[10]) << 8) | quint8(adu[11]);
        QByteArray body = adu.mid(6, 2);
        body.append(char(2 * count));
        for (int i = 0; i < count; ++i)
            body.append('\0').append(char(m_reads));
        const bool malformed = holding && m_reads == m_malformedRead;
        QByteArray reply = adu.left(4); // transaction and protocol id
        reply.append('\0').append(char(malformed ? 200 : body.size()));
        return reply + (malformed ? body.left(4) : body);
    }

    QTcpServer m_server;
    QByteArray m_input;
    int m_reads = 0;
    const int m_malformedRead;
};

// A Modbus TCP peer on a thread of its own, on a loopback port, for the one
// connection a device makes to it. A derived peer stops it in its own
// destructor, since the thread uses the derived peer's members.
class ThreadedPeer
{
public:
    virtual ~ThreadedPeer()
    {
        stop();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool listen()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        return m_listener >= 0 &&
                ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
                ::listen(m_listener, 1) == 0 &&
                ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
                (m_port = ntohs(address.sin_port)) != 0;
    }
    quint16 port() const { return m_port; }

protected:
    // Takes the connection the device made, serves it on the thread and
    // closes it.
    void serve(const std::function<void(int connection)> &serving)
    {
        m_thread = std::thread([this, serving] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            serving(connection);
            ::close(connection);
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> m_stop{false};

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// A peer that sends the same bytes over and over, as fast as the connection
// takes them, until it is destroyed or its time is up; it reads nothing.
class StreamingPeer : public ThreadedPeer
{
public:
    StreamingPeer(const QByteArray &unit, int limitMs)
        : m_chunk(unit.repeated(qMax(1, (256 << 10) / unit.size()))), m_limitMs(limitMs)
    { }
    ~StreamingPeer() override { stop(); }
    // Takes the connection the device made and starts sending.
    void start()
    {
        serve([this](int connection) {
            // Blocking sends keep the device's side full; the send time-out
            // lets the peer see that it is to stop.
            const timeval sendTimeout = {0, 50000};
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
            QElapsedTimer clock;
            clock.start();
            while (!m_stop && clock.elapsed() < m_limitMs) {
                const ssize_t sent = ::send(connection, m_chunk.constData(), size_t(m_chunk.size()),
                                            MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
        });
    }

private:
    const QByteArray m_chunk;
    const int m_limitMs;
};

// A peer that plays a script, one answer per request it reads: the pieces
// of the answer, each sent after its pause, so that input can come in parts
// while the device waits. After the script it keeps the connection and
// reads on without answering.
class PacedPeer : public ThreadedPeer
{
public:
    struct Piece
    {
        int pauseMs;
        QByteArray bytes;
    };
    using Answer = QVector<Piece>;

    explicit PacedPeer(const QVector<Answer> &script) : m_script(script) { }
    ~PacedPeer() override { stop(); }
    // Takes the connection the device made and plays the script.
    void start()
    {
        serve([this](int connection) {
            // The receive time-out lets the peer see that it is to stop.
            const timeval pollTime = {0, 20000};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &pollTime, sizeof(pollTime));
            play(connection);
            while (!m_stop)
                readRequest(connection);
        });
    }

private:
    void play(int connection)
    {
        for (const Answer &answer : qAsConst(m_script)) {
            if (!readRequest(connection))
                return;
            for (const Piece &piece : answer) {
                QElapsedTimer paused;
                paused.start();
                while (!m_stop && paused.elapsed() < piece.pauseMs)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (m_stop ||
                    ::send(connection, piece.bytes.constData(), size_t(piece.bytes.size()),
                           MSG_NOSIGNAL) != piece.bytes.size())
                    return;
            }
        }
    }
    // Reads one whole request; false when the peer is to stop or the device
    // went.
    bool readRequest(int connection)
    {
        QByteArray input;
        while (!m_stop) {
            if (input.size() >= TcpModbusDevice::HeaderBytes &&
                input.size() >=
                        TcpModbusDevice::HeaderBytes + ((quint8(input[4]) << 8) | quint8(input[5])))
                return true;
            char buffer[512];
            const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got > 0)
                input.append(buffer, int(got));
            else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
        }
        return false;
    }

    const QVector<Answer> m_script;
};

// Reads as the send thread does: replies under another transaction id are
// passed over while the wait lasts. The own reply, or an empty frame.
DataFrame awaitOwnReply(TcpModbusDevice &device, int waitMs)
{
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        DataFrame reply;
        const int left = int(qMax<qint64>(0, waitMs - waiting.elapsed()));
        if (!device.recvFrame(reply, left))
            return DataFrame();
        if (!device.lastFrameIsForeign())
            return reply;
    }
}

// Errors the TCP device wrote to the run log since the last call.
QStringList deviceErrors()
{
    QStringList errors;
    for (const LoggedEntry &entry : takeRunLog())
        if (entry.topic == QLatin1String("TcpModbusDevice") && entry.level == ErrorLevel)
            errors.append(entry.content);
    return errors;
}
} // namespace

Q_DECLARE_METATYPE(PacedPeer::Answer)

class tst_TcpModbusDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestAndReplyFraming();
    void replyUnderAnotherIdIsForeign();
    void repliesThatAreRefused_data();
    void repliesThatAreRefused();
    void cutStaleReplyKeepsTheFraming_data();
    void cutStaleReplyKeepsTheFraming();
    void impossibleLengthDropsWhatCame_data();
    void impossibleLengthDropsWhatCame();
    void refusedConnection();
    void malformedReplyCostsOnlyItself_data();
    void malformedReplyCostsOnlyItself();
    void ownReplyBehindInputNotTaken_data();
    void ownReplyBehindInputNotTaken();
    void idleInputStaysBounded_data();
    void idleInputStaysBounded();
    void streamingPeerCannotHoldTheWait_data();
    void streamingPeerCannotHoldTheWait();
    void malformedInputIsNamedOncePerRequest_data();
    void malformedInputIsNamedOncePerRequest();
    void restInPiecesIsDroppedByItsCount_data();
    void restInPiecesIsDroppedByItsCount();
    void bodyBufferBoundary_data();
    void bodyBufferBoundary();
    void cutReplyAcrossTheIdWrap_data();
    void cutReplyAcrossTheIdWrap();

    void wrongIdIsForeignAndTheWaitTimesOut();
    void staleReplyLeavesTheNextRequestItsOwn();
    void broadcastWaitsAndKeepsTheConnection();
    void fourMissesInARowRenewTheConnection();
    void deviceLivesOnTheSendThreadWhileTheBusRuns();
    void oversizedReplyIsDrained();
    void malformedReplyCostsOneRead();
    void longReadIsNamedNotTimedOut_data();
    void longReadIsNamedNotTimedOut();
    void randomStreamIsNamedOncePerRequest();
    void splitHeaderMakesOneReply();
    void peerCloseEndsTheBus();
    void scanFindsTheDrives();
    void scanOfAllAddressesKeepsTheConnection();

private:
    void openBus();
    bool logged(const QString &topic, const QString &prefix, int level = ErrorLevel);
    int loggedCount(const QString &prefix);
    QStringList loggedDeviceErrors();
    QVector<DataFrame> holdingReplies() const;

    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimTcpServer> m_server;
    std::unique_ptr<Fieldlink> m_master;
    std::unique_ptr<FrameRecorder> m_frames;
    QPointer<TcpModbusDevice> m_device;
    QVector<LoggedEntry> m_log;
};

void tst_TcpModbusDevice::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kelbench.fieldlink.debug=false"));
}

void tst_TcpModbusDevice::init()
{
    m_bus.reset(new SimBus);
    m_server.reset(new SimTcpServer(m_bus.get()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_master.reset(new Fieldlink);
    m_frames.reset(new FrameRecorder(m_master.get()));
    takeRunLog();
    m_log.clear();
}

void tst_TcpModbusDevice::cleanup()
{
    m_master->stop();
    m_frames.reset();
    m_master.reset();
    m_server.reset();
    m_bus.reset();
}

void tst_TcpModbusDevice::openBus()
{
    m_device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(m_master->run(m_device));
}

bool tst_TcpModbusDevice::logged(const QString &topic, const QString &prefix, int level)
{
    m_log += takeRunLog();
    for (const LoggedEntry &entry : qAsConst(m_log))
        if (entry.level == level && entry.topic == topic && entry.content.startsWith(prefix))
            return true;
    return false;
}

int tst_TcpModbusDevice::loggedCount(const QString &prefix)
{
    m_log += takeRunLog();
    return ::logged(m_log, prefix).size();
}

// Errors of the TCP device in the run log so far.
QStringList tst_TcpModbusDevice::loggedDeviceErrors()
{
    m_log += takeRunLog();
    QStringList errors;
    for (const LoggedEntry &entry : qAsConst(m_log))
        if (entry.topic == QLatin1String("TcpModbusDevice") && entry.level == ErrorLevel)
            errors.append(entry.content);
    return errors;
}

// Replies to holding-register reads (the master adds input-register reads
// of its own: the version query of every new motor).
QVector<DataFrame> tst_TcpModbusDevice::holdingReplies() const
{
    QVector<DataFrame> out;
    for (const DataFrame &frame : m_frames->frames(DataFrame::Received))
        if (frame.datas.size() > 1 && frame.datas.at(1) == 0x03)
            out.append(frame);
    return out;
}

void tst_TcpModbusDevice::requestAndReplyFraming()
{
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    TcpModbusDevice &device = *peer.device;
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300000002"), &adu));
    QCOMPARE(adu,
             hex("000100000006"
                 "010300000002"));

    peer.send(hex("000100000007"
                  "0103040A0B0C0D"));
    DataFrame reply;
    QVERIFY(device.recvFrame(reply, 2000));
    QCOMPARE(reply.datas, withCrc("0103040A0B0C0D"));
    QCOMPARE(reply.direction, int(DataFrame::Received));

    // The next request carries the next id; a write's reply echoes it.
    QVERIFY(peer.request(withCrc("01060010007B"), &adu));
    QCOMPARE(adu,
             hex("000200000006"
                 "01060010007B"));
    peer.send(adu);
    DataFrame echo;
    QVERIFY(device.recvFrame(echo, 2000));
    QCOMPARE(echo.datas, withCrc("01060010007B"));

    device.close();
    QVERIFY(!device.isOpen());
    QVERIFY(!peer.request(withCrc("01060010007B"), &adu));
}

// A reply under another transaction id is read whole and marked foreign;
// the own reply right behind it is the next frame.
void tst_TcpModbusDevice::replyUnderAnotherIdIsForeign()
{
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300000001"), &adu));
    QVERIFY(peer.request(withCrc("010300100001"), &adu));
    QCOMPARE(adu.left(2), hex("0002"));

    peer.send(hex("000100000005"
                  "0103021111"
                  "000200000005"
                  "0103022222"));
    DataFrame stale;
    QVERIFY(peer.device->recvFrame(stale, 2000));
    QCOMPARE(stale.datas, withCrc("0103021111"));
    QVERIFY(peer.device->lastFrameIsForeign());
    DataFrame own;
    QVERIFY(peer.device->recvFrame(own, 2000));
    QCOMPARE(own.datas, withCrc("0103022222"));
    QVERIFY(!peer.device->lastFrameIsForeign());
}

void tst_TcpModbusDevice::repliesThatAreRefused_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("inStep"); // the next reply is read without clearing
    QTest::newRow("header of 5 bytes") << hex("0001000000") << false;
    QTest::newRow("body cut short") << hex("000100000007"
                                           "010304")
                                    << false;
    QTest::newRow("length above the buffer")
            << hex("00010000012C") + QByteArray(300, '\x5A') << true;
    QTest::newRow("longest reply, above the buffer")
            << hex("0001000000FE") + QByteArray(254, '\x5A') << true;
}

void tst_TcpModbusDevice::repliesThatAreRefused()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, inStep);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300000002"), &adu));

    peer.send(reply);
    DataFrame refused;
    QVERIFY(!peer.device->recvFrame(refused, 300));
    QVERIFY(refused.datas.isEmpty());
    if (!inStep)
        return;
    // Drained to the end of the refused reply: the next one reads cleanly.
    peer.send(hex("000100000007"
                  "0103040A0B0C0D"));
    DataFrame next;
    QVERIFY(peer.device->recvFrame(next, 2000));
    QCOMPARE(next.datas, withCrc("0103040A0B0C0D"));
    QVERIFY(peer.device->isOpen());
}

void tst_TcpModbusDevice::cutStaleReplyKeepsTheFraming_data()
{
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<int>("before"); // bytes of it that come before the clear
    QTest::addColumn<bool>("waitedFirst"); // a reply wait gave up on them first
    const QByteArray late = hex("000100000007"
                                "0103040A0B0C0D");
    QTest::newRow("cut inside the header") << late << 3 << false;
    QTest::newRow("cut after the header") << late << 6 << false;
    QTest::newRow("cut inside the body") << late << 9 << false;
    QTest::newRow("one whole, the next cut") << late + late << 13 + 8 << false;
    QTest::newRow("wait gave up inside the header") << late << 3 << true;
    QTest::newRow("wait gave up inside the body") << late << 9 << true;
    // Registers whose values read like a header under another id.
    QTest::newRow("rest that reads like a header") << hex("00010000000B"
                                                          "010308"
                                                          "0007000000050103")
                                                   << 9 << true;
    // Registers whose values read like the next request's own reply, 01 03 02
    // DE AD under transaction id 2: the rest is dropped by its count.
    const QByteArray lookalike = hex("00010000000F"
                                     "01030C"
                                     "000200000005010302DEAD"
                                     "00");
    QTest::newRow("rest holding the next reply's header, cut by the wait")
            << lookalike << 9 << true;
    QTest::newRow("rest holding the next reply's header, cut by the clear")
            << lookalike << 9 << false;
    QTest::newRow("rest holding the next reply's header, cut inside the header")
            << lookalike << 3 << true;
    QTest::newRow("rest holding the next reply's header further in") << lookalike << 7 << true;
}

// A late reply comes partly before the next attempt's clear and partly after
// its request: the rest of it is dropped, and the request's own reply behind
// it is read from its own header, as is the reply after that.
void tst_TcpModbusDevice::cutStaleReplyKeepsTheFraming()
{
    QFETCH(QByteArray, stale);
    QFETCH(int, before);
    QFETCH(bool, waitedFirst);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    QVERIFY(peer.answerWith(withCrc("010300000002"), stale.left(before)));
    if (waitedFirst) {
        DataFrame timedOut;
        QVERIFY(!peer.device->recvFrame(timedOut, 20));
    }

    expectOwnReply(peer, 2, stale.mid(before));
    if (QTest::currentTestFailed())
        return;
    expectOwnReply(peer, 3);
    QVERIFY(peer.device->isOpen());
}

void tst_TcpModbusDevice::impossibleLengthDropsWhatCame_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("length");
    QTest::newRow("length 0") << hex("000100000000"
                                     "5A5A5A5A5A5A5A")
                              << 0;
    QTest::newRow("unit identifier only") << hex("000100000001"
                                                 "01")
                                          << 1;
    QTest::newRow("longer than any reply") << hex("00010000FFFF"
                                                  "5A5A5A5A")
                                           << 0xFFFF;
}

// A header whose length no reply can have puts the stream out of step: what
// has come is dropped and logged, and the next reply is read cleanly.
void tst_TcpModbusDevice::impossibleLengthDropsWhatCame()
{
    QFETCH(QByteArray, garbage);
    QFETCH(int, length);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    expectRefused(peer, garbage);
    if (QTest::currentTestFailed())
        return;
    QStringList errors;
    for (const LoggedEntry &entry : takeRunLog())
        if (entry.topic == QLatin1String("TcpModbusDevice") && entry.level == ErrorLevel)
            errors.append(entry.content);
    QCOMPARE(errors,
             QStringList{QStringLiteral("应答帧头长度%1无效，丢弃已收到的%2字节")
                                 .arg(length)
                                 .arg(garbage.size())});
    expectOwnReply(peer, 2);
}

void tst_TcpModbusDevice::refusedConnection()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TcpModbusDevice device(QStringLiteral("127.0.0.1"), port);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TcpModbusDevice: no connection"));
    QVERIFY(!device.open());
    QVERIFY(!device.isOpen());
    QVERIFY(!m_master->run(new TcpModbusDevice(QStringLiteral("not an address"), 502)));
    QVERIFY(!m_master->DirectSendData(readRegisters(1, 0, 2), 100));
}

void tst_TcpModbusDevice::malformedReplyCostsOnlyItself_data()
{
    QTest::addColumn<QByteArray>("malformed");
    QTest::newRow("announces 200 bytes, sends 4") << hex("0001000000C8"
                                                         "01030212");
    QTest::newRow("length one too large") << hex("000100000006"
                                                 "0103021234");
    QTest::newRow("body stops after 2 bytes") << hex("000100000005"
                                                     "0103");
    QTest::newRow("header without its body") << hex("000100000005");
    QTest::newRow("header cut after 3 bytes") << hex("000100");
}

// The rest of a malformed reply never comes. Its request times out, and
// each request after it, sent after a clear as the send thread sends it,
// gets its own reply.
void tst_TcpModbusDevice::malformedReplyCostsOnlyItself()
{
    QFETCH(QByteArray, malformed);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    expectRefused(peer, malformed);
    for (char id = 2; id <= 4 && !QTest::currentTestFailed(); ++id)
        expectOwnReply(peer, id);
    QVERIFY(peer.device->isOpen());
}

void tst_TcpModbusDevice::ownReplyBehindInputNotTaken_data()
{
    QTest::addColumn<QByteArray>("ahead");
    QTest::newRow("late reply of 201 bytes") << hex("0001000000C9"
                                                    "0103C6") +
                    QByteArray(198, '\x5A');
    QTest::newRow("late reply of 254 bytes") << hex("0001000000FE"
                                                    "0103FB") +
                    QByteArray(251, '\x5A');
    QTest::newRow("length no reply can have") << hex("000100000000"
                                                     "5A5A5A5A");
}

// The first request timed out. Its late reply, too long for the body
// buffer, or bytes that no reply can start with, come in the same read as
// the second request's reply, just ahead of it: the second request still
// gets its own reply, within its time, and the stream stays in step.
void tst_TcpModbusDevice::ownReplyBehindInputNotTaken()
{
    QFETCH(QByteArray, ahead);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300000063"), &adu)); // 99 registers
    DataFrame timedOut;
    QVERIFY(!peer.device->recvFrame(timedOut, 20));
    expectOwnReply(peer, 2, ahead);
    if (!QTest::currentTestFailed())
        expectOwnReply(peer, 3);
}

void tst_TcpModbusDevice::idleInputStaysBounded_data()
{
    QTest::addColumn<QByteArray>("unit"); // what the peer sends over and over
    QTest::newRow("whole frames") << hex("FFFF00000005"
                                         "0103021234");
    QTest::newRow("bytes out of step") << QByteArray(4096, '\x5A');
}

// While the bus is idle the peer streams megabytes. The idle checks take
// them in and drop them: what the device holds stays small, one note at
// most goes to the run log, the next request gets its own reply, and a
// peer that closes while it streams is seen going. A reply wait behind all
// that the system holds takes in no more than the socket's bound.
void tst_TcpModbusDevice::idleInputStaysBounded()
{
    QFETCH(QByteArray, unit);
    const qint64 bound = 2 * TcpModbusDevice::ReadBufferBytes;
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    const QByteArray chunk = unit.repeated(qMax(1, 65536 / unit.size()));
    QDeadlineTimer deadline(60000);
    qint64 mostHeld = 0;
    const auto streamWhileIdle = [&](qint64 total) {
        qint64 streamed = 0;
        while ((streamed < total || peer.unread() != 0) && !deadline.hasExpired()) {
            if (streamed < total && peer.pendingOut() < chunk.size()) {
                peer.stream(chunk);
                streamed += chunk.size();
            }
            peer.flushOut();
            if (!peer.device->checkConnection())
                return;
            mostHeld = qMax(mostHeld, peer.deviceSocket()->bytesAvailable());
        }
    };
    streamWhileIdle(4 << 20);
    QVERIFY(peer.device->isOpen());
    QCOMPARE(peer.unread(), qint64(0));
    QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));

    while (peer.pendingOut() == 0 && !deadline.hasExpired())
        peer.stream(chunk); // until the system takes no more
    DataFrame first;
    peer.device->recvFrame(first, 100);
    QVERIFY2(peer.deviceSocket()->bytesAvailable() <= bound,
             qPrintable(QString::number(peer.deviceSocket()->bytesAvailable())));
    streamWhileIdle(0);
    QCOMPARE(peer.unread(), qint64(0));
    int notes = 0;
    for (const LoggedEntry &entry : takeRunLog())
        notes += entry.topic == QLatin1String("TcpModbusDevice") ? 1 : 0;
    QVERIFY2(notes <= 1, qPrintable(QString::number(notes)));
    expectOwnReply(peer, 1);
    if (QTest::currentTestFailed())
        return;

    peer.stream(chunk.repeated(16));
    while (peer.pendingOut() > 0 && peer.device->checkConnection() && !deadline.hasExpired())
        peer.flushOut();
    peer.close();
    while (peer.device->checkConnection() && !deadline.hasExpired()) { }
    QVERIFY(!peer.device->isOpen());
}

void tst_TcpModbusDevice::streamingPeerCannotHoldTheWait_data()
{
    QTest::addColumn<QByteArray>("unit"); // what the peer sends over and over
    QTest::newRow("bytes out of step") << QByteArray(4096, '\x5A');
    QTest::newRow("late replies too long for the body buffer")
            << hex("7777000000C9" // another id, 201 bytes
                   "0103C6") +
                    QByteArray(198, '\x5A');
}

// A peer that never stops sending, none of it the reply awaited: the wait
// for the reply still ends when its time is up, and a bus that is closed
// meanwhile ends at once, not when the peer pauses.
void tst_TcpModbusDevice::streamingPeerCannotHoldTheWait()
{
    QFETCH(QByteArray, unit);
    const int peerLimitMs = 12000;
    {
        StreamingPeer peer(unit, peerLimitMs);
        QVERIFY(peer.listen());
        TcpModbusDevice device(QStringLiteral("127.0.0.1"), peer.port());
        QVERIFY(device.open());
        peer.start();
        DataFrame request;
        request.datas = withCrc("010300000001");
        QVERIFY(device.sendFrame(request, 1000));
        QElapsedTimer waited;
        waited.start();
        DataFrame reply;
        QVERIFY(!device.recvFrame(reply, 300));
        QVERIFY2(waited.elapsed() >= 300 && waited.elapsed() < 5000,
                 qPrintable(QString::number(waited.elapsed())));
        QVERIFY(device.isOpen());
    }

    // A few rounds, since the peer may pause by chance.
    for (int round = 0; round < 5; ++round) {
        StreamingPeer peer(unit, peerLimitMs);
        QVERIFY(peer.listen());
        m_device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), peer.port());
        m_frames->clear();
        QVERIFY(m_master->run(m_device));
        peer.start();
        QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 1), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), 1, 10000);
        QElapsedTimer stopping;
        stopping.start();
        m_master->stop();
        QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    }
}

void tst_TcpModbusDevice::malformedInputIsNamedOncePerRequest_data()
{
    QTest::addColumn<QByteArray>("junk"); // what comes back for every request
    QTest::addColumn<bool>("underOwnId"); // its first two bytes become the request's id
    QTest::addColumn<QString>("first"); // how the first request's junk is named
    QTest::addColumn<QString>("later"); // how each later request's is named
    const QString badLength = QStringLiteral("应答帧头长度%1无效，丢弃已收到的");
    const QString unknown = QStringLiteral("应答数据无法识别，丢弃");
    QTest::newRow("length 300, as a relay rewrote it")
            << hex("00000000012C"
                   "0103021234")
            << true << badLength.arg(300) << badLength.arg(300);
    QTest::newRow("length 0") << hex("000000000000"
                                     "5A5A")
                              << true << badLength.arg(0) << badLength.arg(0);
    QTest::newRow("length 65535 under another id") << hex("77770000FFFF"
                                                          "5A5A5A5A")
                                                   << false << badLength.arg(65535) << unknown;
    // Its header announces 0x4F22 bytes.
    QTest::newRow("random bytes") << hex("C319E7804F22910B6DA837F25C04BE1388E92A71D6450F9C")
                                  << false << badLength.arg(20258) << unknown;
}

// Every request is answered with bytes that are no reply. Each wait names
// what it dropped in one run-log line, out of step as well as in step, and
// reports it named, so the send thread does not call it a time-out. A sound
// reply after them is read as the request's own and names nothing; a reply
// that does not come is left to the time-out.
void tst_TcpModbusDevice::malformedInputIsNamedOncePerRequest()
{
    QFETCH(QByteArray, junk);
    QFETCH(bool, underOwnId);
    QFETCH(QString, first);
    QFETCH(QString, later);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    deviceErrors();
    for (int id = 1; id <= 3; ++id) {
        QByteArray bytes = junk;
        if (underOwnId)
            bytes[1] = char(id);
        peer.device->clearBuffer();
        QVERIFY(peer.answerWith(withCrc("010300000001"), bytes));
        DataFrame refused;
        QVERIFY(!peer.device->recvFrame(refused, 300));
        const QStringList errors = deviceErrors();
        QVERIFY2(errors.size() == 1 && errors.first().startsWith(id == 1 ? first : later),
                 qPrintable(QStringLiteral("request %1: ").arg(id) + errors.join(" | ")));
        QVERIFY(peer.device->replyFailureLogged());
    }

    expectOwnReply(peer, 4);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!peer.device->replyFailureLogged());
    peer.device->clearBuffer();
    QByteArray adu;
    QVERIFY(peer.request(withCrc("010300000001"), &adu));
    DataFrame none;
    QVERIFY(!peer.device->recvFrame(none, 100));
    QVERIFY(!peer.device->replyFailureLogged());
    QCOMPARE(deviceErrors(), QStringList());
    QVERIFY(peer.device->isOpen());
}

void tst_TcpModbusDevice::restInPiecesIsDroppedByItsCount_data()
{
    QTest::addColumn<int>("cutAfter"); // bytes of the first reply that come before the rest
    QTest::addColumn<PacedPeer::Answer>("second"); // the answer to the second request
    QTest::addColumn<int>("waitMs"); // the second request's reply wait
    QTest::addColumn<QByteArray>("reply"); // its own reply, without CRC; empty: none
    QTest::addColumn<QString>("named"); // the device's error on the way; empty: none
    // The first reply. Its registers read like the second request's own
    // reply: 01 03 02 DE AD under transaction id 2.
    const QByteArray first = hex("00010000000F"
                                 "01030C"
                                 "000200000005010302DEAD"
                                 "00");
    const QByteArray rest = first.mid(9);
    const QByteArray own = hex("000200000005"
                               "0103021234");
    const QByteArray value = hex("0103021234");
    const QString neverCame = QStringLiteral("应答不完整，只收到9字节，已丢弃: 00 01 00 00 00 0F");
    using Answer = PacedPeer::Answer;
    QTest::newRow("rest and reply together")
            << 9 << Answer{{0, rest + own}} << 3000 << value << QString();
    QTest::newRow("rest in two pieces")
            << 9 << Answer{{0, rest.left(11)}, {150, rest.mid(11) + own}} << 3000 << value
            << QString();
    QTest::newRow("rest in three pieces, the reply apart")
            << 9
            << Answer{{0, rest.left(3)}, {100, rest.mid(3, 8)}, {100, rest.mid(11)}, {100, own}}
            << 3000 << value << QString();
    QTest::newRow("rest that never comes") << 9 << Answer{{0, own}} << 3000 << value << neverCame;
    // Where the rest would end, registers read like a header under an id
    // that no request carried.
    QTest::newRow("rest that never comes, a header-like reply where it would end")
            << 9
            << Answer{{0,
                       hex("00020000000D"
                           "01030A"
                           "AABBCC777700000005EE")}}
            << 3000 << hex("01030AAABBCC777700000005EE") << neverCame;
    // All of the rest but its last byte has come when the wait ends: the
    // request gets no reply rather than the one the rest reads like, and the
    // last byte is dropped by the count when it comes.
    QTest::newRow("rest that stops past the wait")
            << 7 << Answer{{0, first.mid(7, 13)}, {2000, first.mid(20) + own}} << 300
            << QByteArray() << QString();
}

// A reply is cut after its byte count and its request given up. Whatever
// pieces its rest comes in while the next request waits, the rest is dropped
// by the count its header announced, and the next request gets its own
// reply, not the one its rest reads like. A rest that never comes is named
// when the wait ends, and the own reply is found by its transaction id. The
// stream is in step after either.
void tst_TcpModbusDevice::restInPiecesIsDroppedByItsCount()
{
    QFETCH(int, cutAfter);
    QFETCH(PacedPeer::Answer, second);
    QFETCH(int, waitMs);
    QFETCH(QByteArray, reply);
    QFETCH(QString, named);
    const PacedPeer::Answer cut{{0, hex("00010000000F01030C").left(cutAfter)}};
    const PacedPeer::Answer third{{0, hex("0003000000050103025678")}};
    PacedPeer peer({cut, second, third});
    QVERIFY(peer.listen());
    TcpModbusDevice device(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(device.open());
    peer.start();
    deviceErrors();
    const auto send = [&device](const char *rtu) {
        device.clearBuffer();
        DataFrame request;
        request.datas = withCrc(rtu);
        return device.sendFrame(request, 1000);
    };

    QVERIFY(send("010300100006"));
    DataFrame cutShort;
    QVERIFY(!device.recvFrame(cutShort, 100));
    QVERIFY(send("010300300001"));
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(awaitOwnReply(device, waitMs).datas,
             reply.isEmpty() ? QByteArray() : withCrc(reply.toHex()));
    QVERIFY2(waited.elapsed() < waitMs + 7000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(deviceErrors(), named.isEmpty() ? QStringList() : QStringList{named});

    // Read from its own header, without waiting out the wait.
    QVERIFY(send("010300400001"));
    waited.restart();
    QCOMPARE(awaitOwnReply(device, 10000).datas, withCrc("0103025678"));
    QVERIFY2(waited.elapsed() < 9000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(deviceErrors(), QStringList());
}

void tst_TcpModbusDevice::bodyBufferBoundary_data()
{
    QTest::addColumn<int>("length"); // unit identifier and PDU
    QTest::addColumn<QString>("refusal"); // empty: the reply is taken
    const QString tooLong = QStringLiteral(
            "应答长%1字节，超过本设备可接收的200字节，已丢弃: 01 64 02 03 04 05 06 07 ...");
    QTest::newRow("200 bytes, the whole buffer") << 200 << QString();
    QTest::newRow("201 bytes, one above") << 201 << tooLong.arg(201);
    QTest::newRow("254 bytes, the longest reply") << 254 << tooLong.arg(254);
}

// The own reply longer than the body buffer is refused with its length in
// the run log, and reported named; one that fills the buffer is taken
// whole. The next reply is read from its own header either way.
void tst_TcpModbusDevice::bodyBufferBoundary()
{
    QFETCH(int, length);
    QFETCH(QString, refusal);
    QByteArray body(length, '\0');
    body[0] = 0x01;
    body[1] = 0x64;
    for (int i = 2; i < length; ++i)
        body[i] = char(i);
    QByteArray reply = hex("00010000");
    reply.append(char(length >> 8)).append(char(length)).append(body);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    deviceErrors();
    QVERIFY(peer.answerWith(withCrc("01640000"), reply));
    DataFrame got;
    const bool taken = peer.device->recvFrame(got, 2000);
    QCOMPARE(taken, refusal.isEmpty());
    if (taken) {
        QCOMPARE(got.datas.size(), length + 2);
        QCOMPARE(got.datas.left(length), body);
    } else {
        QVERIFY(got.datas.isEmpty());
    }
    QCOMPARE(deviceErrors(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(peer.device->replyFailureLogged(), !taken);

    expectOwnReply(peer, 2);
    QVERIFY(!peer.device->replyFailureLogged());
    QCOMPARE(deviceErrors(), QStringList());
}

void tst_TcpModbusDevice::cutReplyAcrossTheIdWrap_data()
{
    QTest::addColumn<bool>("restComes");
    QTest::addColumn<QString>("named"); // the device's error on the way; empty: none
    QTest::newRow("rest comes") << true << QString();
    QTest::newRow("rest never comes")
            << false << QStringLiteral("应答不完整，只收到9字节，已丢弃: FF FF 00 00 00 07");
}

// The reply to request 65535 is cut; the next request goes out under id 0.
// Whether the rest comes or not, request 0 gets its own reply at once, and
// request 1 after it too.
void tst_TcpModbusDevice::cutReplyAcrossTheIdWrap()
{
    QFETCH(bool, restComes);
    QFETCH(QString, named);
    ScriptedPeer peer;
    QVERIFY(peer.connectDevice());
    QByteArray adu;
    for (int id = 1; id <= 0xFFFE; ++id)
        QVERIFY(peer.request(withCrc("010300100001"), &adu));
    QCOMPARE(adu.left(2), hex("FFFE"));
    deviceErrors();

    peer.device->clearBuffer();
    QVERIFY(peer.request(withCrc("010300100002"), &adu));
    QCOMPARE(adu.left(2), hex("FFFF"));
    const QByteArray cut = hex("FFFF00000007"
                               "01030400000001");
    peer.send(cut.left(9));
    DataFrame none;
    QVERIFY(!peer.device->recvFrame(none, 100));

    peer.device->clearBuffer();
    QVERIFY(peer.request(withCrc("010300100001"), &adu));
    QCOMPARE(adu.left(2), hex("0000"));
    peer.send((restComes ? cut.mid(9) : QByteArray()) +
              hex("000000000005"
                  "0103021234"));
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(awaitOwnReply(*peer.device, 10000).datas, withCrc("0103021234"));
    QVERIFY2(waited.elapsed() < 9000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(deviceErrors(), named.isEmpty() ? QStringList() : QStringList{named});
    expectOwnReply(peer, 1);
    QCOMPARE(deviceErrors(), QStringList());
}

// A reply under an id the request does not carry answers no request: it
// is handed on as foreign and the request still times out.
void tst_TcpModbusDevice::wrongIdIsForeignAndTheWaitTimesOut()
{
    m_bus->addDrive(1);
    SimTcpFaults faults;
    faults.wrongTransactionId = true;
    m_server->setFaults(faults);
    openBus();
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 200));
    QTRY_VERIFY_WITH_TIMEOUT(
            logged("Fieldlink", QStringLiteral("请求应答超时200: 01 03 00 00 00 02")), 30000);
    QVERIFY(!holdingReplies().isEmpty());
    for (const DataFrame &frame : holdingReplies())
        QCOMPARE(frame.parsedDatas.mid(2, 2), hex("FFFF"));
}

// The drive answers 300 ms late. The first read times out after its 50 ms;
// its reply comes while the second read of the same drive and function
// waits. By its transaction id it is another request's: it is handed on as
// foreign, and the second read, with one attempt, still gets its own reply.
void tst_TcpModbusDevice::staleReplyLeavesTheNextRequestItsOwn()
{
    addLateDrive(*m_bus, 1, 300);
    openBus();

    QVERIFY(m_master->DirectSendData(readRegisters(1, 0x10, 1), 50));
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0x20, 1), 5000));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 2, 30000);
    if (!logged("Fieldlink", QStringLiteral("请求应答超时50: 01 03 00 10")))
        QSKIP("the first reply came in time on this slow run");

    const QVector<DataFrame> replies = holdingReplies();
    QCOMPARE(replies.at(0).parsedDatas, withCrc("0103021111").insert(2, hex("FFFF")));
    QCOMPARE(replies.at(1).parsedDatas, withCrc("0103022222").insert(2, hex("0020")));
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时5000")), 0);
    QCOMPARE(journalRequests(*m_bus).count(withCrc("010300200001")), 1);
}

// A broadcast is never answered: it waits the 50 ms that every network reply
// wait lasts and does not count against the connection.
void tst_TcpModbusDevice::broadcastWaitsAndKeepsTheConnection()
{
    m_bus->addDrive(1);
    openBus();
    const int broadcasts = 6;
    for (int i = 0; i < broadcasts; ++i)
        QVERIFY(m_master->DirectSendData(hex("000600100001"), 0));
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 1, 30000);

    const QVector<DataFrame> sent = m_frames->frames(DataFrame::Sent);
    QVERIFY(sent.size() >= broadcasts + 1);
    for (int i = 1; i <= broadcasts; ++i)
        QVERIFY2(sent[i].timestamp - sent[i - 1].timestamp >= 50000,
                 qPrintable(QStringLiteral("request %1 followed after %2 us")
                                    .arg(i)
                                    .arg(sent[i].timestamp - sent[i - 1].timestamp)));
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时50: 00 06")), broadcasts);
    QVERIFY(m_device && m_device->isOpen());
    QCOMPARE(m_bus->drive(1)->holding(0x10), quint16(1));
}

void tst_TcpModbusDevice::fourMissesInARowRenewTheConnection()
{
    m_bus->addDrive(1);
    SimDrive *lost = m_bus->addDrive(9);
    openBus();
    // Drive 9 answers once on this connection, then falls silent.
    QVERIFY(m_master->DirectSendData(readRegisters(9, 0, 2), 500));
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->getHardWareVersion(9).isEmpty(), 30000);
    SimFaults silent;
    silent.silent = true;
    lost->setFaults(silent);
    m_frames->clear();
    m_bus->clearJournal();

    const QByteArray answered = readRegisters(1, 0, 2);
    const QByteArray missed = readRegisters(9, 0, 2);
    // Three misses, then a reply, twice: the connection holds.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_master->DirectSendData(missed, 60));
        QVERIFY(m_master->DirectSendData(answered, 500));
    }
    // The first reply also brings the master's version query of drive 1.
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Received), 3, 30000);
    QCOMPARE(holdingReplies().size(), 2);
    QVERIFY(m_device->isOpen());

    // Four misses in a row: the next request goes over a renewed connection
    // and is answered; the bus stays up.
    QCOMPARE(m_server->connectionsAccepted(), 1);
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_master->DirectSendData(missed, 60));
    QVERIFY(m_master->DirectSendData(answered, 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 3, 30000);
    QVERIFY(logged("TcpModbusDevice", QStringLiteral("连续4个请求无应答"), WarningLevel));
    QCOMPARE(m_server->connectionsAccepted(), 2);
    QVERIFY(m_device->isOpen());
    QVERIFY(!logged("Fieldlink", QStringLiteral("总线设备已关闭")));
    // Eight requests, the version query of drive 1, four misses, one more.
    QCOMPARE(m_frames->count(DataFrame::Sent), 14);
    QCOMPARE(journalRequests(*m_bus).size(), 14);
}

void tst_TcpModbusDevice::deviceLivesOnTheSendThreadWhileTheBusRuns()
{
    m_bus->addDrive(1);
    openBus();
    QThread *const mainThread = QThread::currentThread();
    QTcpSocket *socket = m_device->findChild<QTcpSocket *>();
    QVERIFY(socket);
    QVERIFY(m_device->thread() != mainThread);
    QCOMPARE(socket->thread(), m_device->thread());
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 1, 30000);

    QThread *threadAtEnd = nullptr;
    connect(
            m_device, &QObject::destroyed, this,
            [&threadAtEnd](QObject *device) { threadAtEnd = device->thread(); },
            Qt::DirectConnection);
    m_master->stop();
    QVERIFY(m_device.isNull());
    QCOMPARE(threadAtEnd, mainThread);
}

// A relay that announces 300 bytes for every reply: each request's reply is
// drained and named in the run log for what it is, not as a time-out, and
// the next sound reply is read.
void tst_TcpModbusDevice::oversizedReplyIsDrained()
{
    m_bus->addDrive(1)->setHolding(0, 0x1234);
    SimTcpFaults faults;
    faults.announcedLength = 300;
    m_server->setFaults(faults);
    openBus();
    const int requests = 3;
    for (int i = 0; i < requests; ++i)
        QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 1), 1000));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), requests, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(loggedCount(QStringLiteral("应答帧头长度300无效")), requests, 30000);

    m_server->setFaults(SimTcpFaults());
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 1), 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 1, 30000);
    QCOMPARE(holdingReplies().first().datas, withCrc("0103021234"));
    QCOMPARE(loggedCount(QStringLiteral("应答帧头长度300无效")), requests);
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时")), 0);
}

// Eight reads through the master, the second answered by a header that
// announces 200 bytes and a body that stops after four: that read times
// out, and every other read gets its own reply.
void tst_TcpModbusDevice::malformedReplyCostsOneRead()
{
    AnsweringPeer peer(2);
    QVERIFY(peer.listen());
    m_device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(m_master->run(m_device));
    const int reads = 8;
    for (int i = 0; i < reads; ++i)
        QVERIFY(m_master->DirectSendData(readRegisters(1, 0x10, 1), 2000));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), reads - 1, 30000);

    const QVector<DataFrame> replies = holdingReplies();
    for (int i = 0; i < replies.size(); ++i) {
        QByteArray expected = hex("0103020000");
        expected[4] = char(i == 0 ? 1 : i + 2);
        Algorithm::AppendCRC16(expected);
        QCOMPARE(replies.at(i).datas, expected);
    }
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时")), 1);
    QVERIFY(logged("Fieldlink", QStringLiteral("请求应答超时2000: 01 03 00 10 00 01")));
    QVERIFY(m_device->isOpen());
}

void tst_TcpModbusDevice::longReadIsNamedNotTimedOut_data()
{
    QTest::addColumn<int>("count"); // registers read from 0
    QTest::addColumn<QString>("refusal"); // empty: the reply is taken
    const QString tooLong = QStringLiteral(
            "应答长%1字节，超过本设备可接收的200字节，已丢弃: 01 03 %2 00 00 00 01 00 ...");
    QTest::newRow("98 registers, 199 bytes taken") << 98 << QString();
    QTest::newRow("99 registers, 201 bytes refused") << 99 << tooLong.arg(201).arg("C6");
    QTest::newRow("100 registers, as the frame debugger reads them")
            << 100 << tooLong.arg(203).arg("C8");
    QTest::newRow("125 registers, 253 bytes refused") << 125 << tooLong.arg(253).arg("FA");
}

// A read of more registers than a 200-byte reply body holds: the drive
// answers, and the run log says that its reply was too long for the device,
// not that it timed out. The next read gets its own values.
void tst_TcpModbusDevice::longReadIsNamedNotTimedOut()
{
    QFETCH(int, count);
    QFETCH(QString, refusal);
    SimDrive *drive = m_bus->addDrive(1);
    for (int reg = 0; reg < 0x80; ++reg)
        drive->setHolding(reg, quint16(reg));
    openBus();
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, count), 2000));
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0x30, 2), 2000));
    const int replies = refusal.isEmpty() ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), replies, 30000);

    const QVector<DataFrame> got = holdingReplies();
    QCOMPARE(got.last().datas, withCrc("01030400300031"));
    if (replies == 2) {
        QCOMPARE(got.first().datas.size(), 3 + 2 * count + 2);
        QCOMPARE(got.first().datas.mid(2, 5), hex("C400000001"));
        QCOMPARE(got.first().datas.mid(1 + 2 * count, 2), hex("0061"));
    }
    QCOMPARE(loggedDeviceErrors(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时")), 0);
}

// A peer that streams random bytes: every request's wait names what it
// dropped, in one line per request at most and not as a time-out, and the
// bus stays open.
void tst_TcpModbusDevice::randomStreamIsNamedOncePerRequest()
{
    QRandomGenerator random(20261213);
    QByteArray unit(4096, '\0');
    for (char &byte : unit)
        byte = char(random.bounded(256));
    StreamingPeer peer(unit, 60000);
    QVERIFY(peer.listen());
    m_device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(m_master->run(m_device));
    peer.start();
    // The last request only shows that the waits before it have ended.
    const int requests = 4;
    for (int i = 0; i <= requests; ++i)
        QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 1), 200));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->count(DataFrame::Sent), requests + 1, 30000);
    QVERIFY(m_device->isOpen());
    m_master->stop();
    // One more each may name what came before the first request and during
    // the last one.
    const int named = loggedDeviceErrors().size();
    QVERIFY2(named >= requests && named <= requests + 2, qPrintable(QString::number(named)));
    QCOMPARE(loggedCount(QStringLiteral("请求应答超时")), 0);
}

void tst_TcpModbusDevice::splitHeaderMakesOneReply()
{
    m_bus->addDrive(1)->setHolding(0, 0xBEEF);
    SimTcpFaults faults;
    faults.splitHeaderAfter = 3;
    faults.splitGapMs = 30;
    m_server->setFaults(faults);
    openBus();
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 1), 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 1, 30000);
    const DataFrame reply = holdingReplies().first();
    QCOMPARE(reply.datas, withCrc("010302BEEF"));
    QCOMPARE(reply.parsedDatas, withCrc("010302BEEF").insert(2, hex("0000")));
}

// The peer closing the connection ends the bus, and the device comes back
// to the main thread while the master still owns it and can run it again.
void tst_TcpModbusDevice::peerCloseEndsTheBus()
{
    m_bus->addDrive(1);
    SimTcpFaults faults;
    faults.closeOnRequest = 2;
    m_server->setFaults(faults);
    openBus();
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 500));
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 500));
    QTRY_VERIFY_WITH_TIMEOUT(logged("Fieldlink", QStringLiteral("总线设备已关闭")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_device->thread(), QThread::currentThread(), 30000);
    QVERIFY(!m_device->isOpen());
    QCOMPARE(holdingReplies().size(), 1);
    QVERIFY(!m_master->DirectSendData(readRegisters(1, 0, 2), 500));

    // Running the same device again reconnects it; the master keeps it.
    m_server->setFaults(SimTcpFaults());
    QVERIFY(m_master->run(m_device));
    QVERIFY(m_device && m_device->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionsAccepted(), 2, 30000);
    QVERIFY(m_master->DirectSendData(readRegisters(1, 0, 2), 500));
    QTRY_COMPARE_WITH_TIMEOUT(holdingReplies().size(), 2, 30000);
}

void tst_TcpModbusDevice::scanFindsTheDrives()
{
    m_bus->addDrive(2);
    m_bus->addDrive(5);
    openBus();
    m_master->scanMOtors(1, 10);
    QTRY_COMPARE_WITH_TIMEOUT(m_master->getOnlineMotors(), (QList<int>{2, 5}), 30000);
    // Four empty addresses in a row (6 to 9) must not end the bus: the
    // version query of drive 5 still gets its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->getHardWareVersion(5).isEmpty(), 30000);
    QVERIFY(m_device->isOpen());
    QVERIFY(m_master->DirectSendData(readRegisters(2, 0, 2), 500));
}

// A gateway that finds no unit at an address is healthy: a scan of every
// address with two drives keeps its connection (it may be renewed once at
// most), while a unit that answered and then falls silent still counts.
void tst_TcpModbusDevice::scanOfAllAddressesKeepsTheConnection()
{
    m_bus->addDrive(2);
    m_bus->addDrive(5);
    TcpModbusDevice device(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(device.open());
    int answered = 0;
    for (int unit = 1; unit <= 247; ++unit) {
        DataFrame request;
        request.datas = readRegisters(unit, 0, 2);
        Algorithm::AppendCRC16(request.datas);
        QVERIFY2(device.sendFrame(request, 1000), qPrintable(QString::number(unit)));
        DataFrame reply;
        answered += device.recvFrame(reply, unit == 2 || unit == 5 ? 2000 : 5) ? 1 : 0;
    }
    QCOMPARE(answered, 2);
    QVERIFY(device.isOpen());
    QVERIFY2(m_server->connectionsAccepted() <= 2,
             qPrintable(QString::number(m_server->connectionsAccepted())));
    QVERIFY(loggedCount(QStringLiteral("连续")) <= 1);
}

QTEST_MAIN(tst_TcpModbusDevice)
#include "tst_tcpmodbusdevice.moc"
