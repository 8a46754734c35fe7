#include "tcpmodbusdevice.h"

#include "algorithm.h"
#include "fieldlinklogging.h"
#include "runlog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {
const int MinFrameBytes = 4; // address, function code and CRC
const int CrcBytes = 2;

// MBAP header and body of a request: the RTU frame without its CRC, under
// its transaction id, protocol 0 and the length of unit identifier plus PDU.
QByteArray mbapRequest(quint16 transactionId, const QByteArray &rtuFrame)
{
    const int bodyBytes = rtuFrame.size() - CrcBytes;
    QByteArray adu(TcpModbusDevice::HeaderBytes, '\0');
    Algorithm::UInt2ByteArrayR(transactionId, adu, 0, 2);
    Algorithm::UInt2ByteArrayR(unsigned(bodyBytes), adu, 4, 2);
    adu.append(rtuFrame.constData(), bodyBytes);
    return adu;
}

quint16 headerWord(const char *header, int offset)
{
    return quint16((quint8(header[offset]) << 8) | quint8(header[offset + 1]));
}
} // namespace

TcpModbusDevice::TcpModbusDevice(const QString &host, int port, QObject *parent)
    : AbstractModbusDevice(parent), m_socket(new QTcpSocket(this)), m_host(host), m_port(port)
{ }

TcpModbusDevice::~TcpModbusDevice()
{
    close();
}

bool TcpModbusDevice::open()
{
    if (isOpen())
        return true;
    const QHostAddress address(m_host);
    if (address.isNull() || m_port <= 0 || m_port > 0xFFFF) {
        qCWarning(lcFieldlink) << "TcpModbusDevice: bad address" << m_host << m_port;
        return false;
    }
    if (!connectSocket())
        return false;
    m_sentId = 0;
    setOpen(true);
    return true;
}

// A fresh connection; a dropped or stale one is abandoned first.
bool TcpModbusDevice::connectSocket()
{
    m_socket->abort();
    resetFraming(); // a new stream
    m_socket->connectToHost(QHostAddress(m_host), quint16(m_port), QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(ConnectTimeoutMs)) {
        qCWarning(lcFieldlink) << "TcpModbusDevice: no connection to" << m_host << m_port
                               << m_socket->errorString();
        m_socket->abort();
        return false;
    }
    // Qt applies these only to a connected socket.
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 0);
    m_unanswered = 0;
    m_answeredUnits.reset();
    return true;
}

// Several requests in a row to units that answered before, without a reply,
// may mean a dead connection (or just as well unplugged motors): the
// connection is renewed, and only a peer that cannot be reached again ends
// the bus.
bool TcpModbusDevice::renewConnection()
{
    writeWarning(QStringLiteral("TcpModbusDevice"),
                 QStringLiteral("连续%1个请求无应答，重新连接 %2:%3")
                         .arg(m_unanswered)
                         .arg(m_host)
                         .arg(m_port));
    if (connectSocket())
        return true;
    close();
    return false;
}

void TcpModbusDevice::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState &&
            !m_socket->waitForDisconnected(DisconnectTimeoutMs))
            m_socket->abort();
    }
    m_socket->close();
    setOpen(false);
}

// A connection whose peer has stopped answering is renewed here, before the
// request; if that fails the send thread finds the device closed and ends.
bool TcpModbusDevice::sendFrame(DataFrame &frame, int timeoutMS)
{
    if (!isOpen() || frame.datas.size() < MinFrameBytes || !fitsProtocol(frame))
        return false;
    if (m_unanswered >= MaxUnanswered && !renewConnection())
        return false;
    ++m_sentId;
    DataFrame wire = frame;
    wire.datas = mbapRequest(m_sentId, frame.datas);
    const bool sent = writeFrame(wire, timeoutMS);
    frame.timestamp = wire.timestamp;
    m_lastUnit = quint8(frame.datas.at(0));
    // A broadcast is never answered, and a unit never heard from may simply
    // be absent: neither counts.
    if (sent && m_lastUnit != 0 && m_answeredUnits.test(m_lastUnit))
        ++m_unanswered;
    return sent;
}

int TcpModbusDevice::sendDataToBus(const char *data, int len)
{
    if (len <= 0 || m_socket->state() != QAbstractSocket::ConnectedState) {
        followSocketState();
        return 0;
    }
    const qint64 before = m_socket->bytesToWrite();
    const qint64 written = m_socket->write(data, len);
    const bool flushed = m_socket->flush();
    qCDebug(lcFieldlink) << "before send:" << before << "sending:" << len
                         << "after send:" << m_socket->bytesToWrite() << "bSend:" << flushed
                         << "nBytesWritten :" << written;
    return written > 0 ? int(written) : 0;
}

// What is already there, else what comes within a short wait. Bytes left
// after the peer closed are still handed out.
int TcpModbusDevice::recvDataFromBus(char *buf, int maxLen)
{
    if (maxLen <= 0)
        return 0;
    if (m_socket->bytesAvailable() <= 0) {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->waitForReadyRead(ReadPollMs);
        followSocketState();
    }
    const qint64 got = m_socket->read(buf, maxLen);
    return got > 0 ? int(got) : 0;
}

bool TcpModbusDevice::recvFrame(DataFrame &frame, int timeoutMS)
{
    m_lastForeign = false;
    if (!isOpen())
        return false;
    QElapsedTimer clock;
    clock.start();
    quint16 id = 0;
    int length = 0;
    if (!readHeader(&id, &length, clock, timeoutMS))
        return false;
    // Another request's reply (one that came after its request timed out)
    // is read whole, so that the own reply behind it is not lost, and
    // handed on as foreign.
    const bool own = id == m_sentId;
    if (own) {
        m_unanswered = 0;
        m_answeredUnits.set(m_lastUnit);
    }

    frame.reserved3 = 0;
    frame.timestamp = timestampUs();
    frame.direction = DataFrame::Received;
    clock.restart();
    if (length > BodyBufferBytes) {
        qCDebug(lcFieldlink) << "TcpModbusDevice: reply of" << length << "bytes refused";
        m_staleBytes = length;
        dropStale(clock, timeoutMS);
        return false;
    }
    char body[BodyBufferBytes];
    const int got = readFor(body, length, clock, timeoutMS);
    if (got < length) {
        m_staleBytes = length - got;
        return false;
    }
    frame.datas = QByteArray(body, length);
    Algorithm::AppendCRC16(frame.datas);
    m_lastForeign = !own;
    qCDebug(lcFieldlink) << "frame.data" << frame.datas.toHex(' ') << (own ? "" : "(foreign)");
    return !frame.datas.isEmpty();
}

void TcpModbusDevice::clearBuffer()
{
    checkConnection();
    const qint64 held = m_socket->bytesAvailable();
    QElapsedTimer clock;
    clock.start();
    quint16 id = 0;
    int length = 0;
    while (readHeader(&id, &length, clock, 0, false))
        m_staleBytes = length;
    // So is the frame whose header has only begun to come.
    m_headerIsStale = !m_headerPart.isEmpty();
    const qint64 stale = held - m_socket->bytesAvailable();
    if (stale > 0)
        qCDebug(lcFieldlink) << "dropped" << stale << "stale bytes";
}

// Takes in what the system holds for the socket without waiting: the peer's
// close shows there. Input stays for the frame loops and the clear.
bool TcpModbusDevice::checkConnection()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
    followSocketState();
    return isOpen();
}

void TcpModbusDevice::connectReturn()
{
    qCDebug(lcFieldlink) << "connect success!";
}

void TcpModbusDevice::connectERR(QAbstractSocket::SocketError error)
{
    qCDebug(lcFieldlink) << error << "connect err!!!!";
}

void TcpModbusDevice::disconnectProcess()
{
    qCDebug(lcFieldlink) << "disconnect !!!";
}

// Reads until size bytes have come, timeoutMS have passed on the clock, the
// peer is gone or the thread is asked to stop; without wait, takes only what
// has come. Returns the count read.
int TcpModbusDevice::readFor(char *buf, int size, const QElapsedTimer &clock, int timeoutMS,
                             bool wait)
{
    int got = 0;
    while (got < size) {
        const int n = wait ? recvDataFromBus(buf + got, size - got)
                           : int(qMax<qint64>(0, m_socket->read(buf + got, size - got)));
        got += n;
        if (got == size || !wait || clock.elapsed() >= timeoutMS || stopRequested())
            break;
        if (n == 0 && !isOpen())
            break;
    }
    return got;
}

// The header of the next frame that is not stale; the frames given up
// before it are dropped on the way. False when no whole header came in time
// (its first bytes are kept for the next call) or the stream is out of step.
bool TcpModbusDevice::readHeader(quint16 *id, int *length, const QElapsedTimer &clock,
                                 int timeoutMS, bool wait)
{
    for (;;) {
        if (!dropStale(clock, timeoutMS, wait))
            return false;
        char rest[HeaderBytes];
        const int missing = HeaderBytes - m_headerPart.size();
        const int got = readFor(rest, missing, clock, timeoutMS, wait);
        m_headerPart.append(rest, got);
        if (got < missing) {
            if (wait && !m_headerPart.isEmpty())
                qCDebug(lcFieldlink) << "TcpModbusDevice: reply header cut after"
                                     << m_headerPart.size() << "bytes";
            return false;
        }
        const char *header = m_headerPart.constData();
        *id = headerWord(header, 0);
        *length = headerWord(header, 4);
        qCDebug(lcFieldlink) << "head :" << m_headerPart.toHex(' ') << "nRecvNum" << *id
                             << "datalength" << *length;
        m_headerPart.clear();
        const bool stale = m_headerIsStale;
        m_headerIsStale = false;
        if (*length < MinLength || *length > MaxLength) {
            loseFraming(*length);
            return false;
        }
        if (!stale)
            return true;
        m_staleBytes = *length;
    }
}

// Drops what is still to come of frames given up; false when not all of it
// came in time.
bool TcpModbusDevice::dropStale(const QElapsedTimer &clock, int timeoutMS, bool wait)
{
    char scrap[BodyBufferBytes];
    while (m_staleBytes > 0) {
        const int asked = qMin(m_staleBytes, int(BodyBufferBytes));
        const int got = readFor(scrap, asked, clock, timeoutMS, wait);
        m_staleBytes -= got;
        if (got < asked)
            return false;
    }
    return true;
}

// A length no reply can have: the stream is out of step. What has come is
// dropped; the next frame is looked for in what comes after it.
void TcpModbusDevice::loseFraming(int length)
{
    checkConnection();
    const qint64 dropped = m_socket->skip(m_socket->bytesAvailable());
    resetFraming();
    writeError(QStringLiteral("TcpModbusDevice"),
               QStringLiteral("应答帧头长度%1无效，丢弃已收到的%2字节")
                       .arg(length)
                       .arg(HeaderBytes + qMax<qint64>(dropped, 0)));
}

void TcpModbusDevice::resetFraming()
{
    m_headerPart.clear();
    m_headerIsStale = false;
    m_staleBytes = 0;
}

// The open flag mirrors the socket, for threads that may not touch it. A
// connection that drops while open is logged with its reason (the device's
// own close does not come through here).
void TcpModbusDevice::followSocketState()
{
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    if (isOpen() && !connected)
        writeError(QStringLiteral("TcpModbusDevice"),
                   QStringLiteral("连接已断开 %1:%2: %3")
                           .arg(m_host, QString::number(m_port), m_socket->errorString()));
    setOpen(connected);
}
