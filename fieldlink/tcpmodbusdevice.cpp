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
    if (!isOpen() || frame.datas.size() < MinFrameBytes)
        return false;
    if (m_unanswered >= MaxUnanswered && !renewConnection())
        return false;
    ++m_sentId;
    DataFrame wire = frame;
    wire.datas = mbapRequest(m_sentId, frame.datas);
    const bool sent = AbstractModbusDevice::sendFrame(wire, timeoutMS);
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
    char header[HeaderBytes];
    const int headerBytes = readFor(header, HeaderBytes, clock, timeoutMS);
    if (headerBytes < HeaderBytes) {
        if (headerBytes > 0)
            qCDebug(lcFieldlink) << "TcpModbusDevice: reply header cut after" << headerBytes
                                 << "bytes";
        return false;
    }
    const quint16 id = headerWord(header, 0);
    const int length = headerWord(header, 4);
    qCDebug(lcFieldlink) << "head :" << QByteArray(header, HeaderBytes).toHex(' ') << "nRecvNum"
                         << id << "datalength" << length;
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
        drain(length, clock, timeoutMS);
        return false;
    }
    char body[BodyBufferBytes];
    if (readFor(body, length, clock, timeoutMS) < length)
        return false;
    frame.datas = QByteArray(body, length);
    Algorithm::AppendCRC16(frame.datas);
    m_lastForeign = !own;
    qCDebug(lcFieldlink) << "frame.data" << frame.datas.toHex(' ') << (own ? "" : "(foreign)");
    return !frame.datas.isEmpty();
}

void TcpModbusDevice::clearBuffer()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0); // takes in what the system holds, without waiting
    followSocketState();
    const qint64 stale = m_socket->skip(m_socket->bytesAvailable());
    if (stale > 0)
        qCDebug(lcFieldlink) << "dropped" << stale << "stale bytes";
}

// Takes in what the system holds for the socket without waiting: the peer's
// close shows there. Input stays for the frame loops.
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
// peer is gone or the thread is asked to stop; returns the count read.
int TcpModbusDevice::readFor(char *buf, int size, const QElapsedTimer &clock, int timeoutMS)
{
    int got = 0;
    while (got < size) {
        const int n = recvDataFromBus(buf + got, size - got);
        got += n;
        if (got == size || clock.elapsed() >= timeoutMS || stopRequested())
            break;
        if (n == 0 && !isOpen())
            break;
    }
    return got;
}

// Drops the body of a refused reply, so that the next reply starts clean.
void TcpModbusDevice::drain(int bytes, const QElapsedTimer &clock, int timeoutMS)
{
    char scrap[BodyBufferBytes];
    while (bytes > 0) {
        const int n = readFor(scrap, qMin(bytes, int(BodyBufferBytes)), clock, timeoutMS);
        if (n <= 0)
            break;
        bytes -= n;
    }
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
