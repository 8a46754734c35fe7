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

// Transaction id and protocol 0: how a reply to that request starts.
QByteArray headerStart(quint16 transactionId)
{
    QByteArray start(4, '\0');
    start[0] = char(transactionId >> 8);
    start[1] = char(transactionId);
    return start;
}
} // namespace

TcpModbusDevice::TcpModbusDevice(const QString &host, int port, QObject *parent)
    : AbstractModbusDevice(parent), m_socket(new QTcpSocket(this)), m_host(host), m_port(port)
{
    m_socket->setReadBufferSize(ReadBufferBytes);
}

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
        setOpenError(QStringLiteral("%1:%2 不是有效的地址").arg(m_host, QString::number(m_port)));
        return false;
    }
    if (!connectSocket()) {
        setOpenError(QStringLiteral("%1:%2 %3")
                             .arg(m_host, QString::number(m_port), m_socket->errorString()));
        return false;
    }
    m_sentId = 0;
    setOpen(true);
    return true;
}

// A fresh connection; a dropped or stale one is abandoned first.
bool TcpModbusDevice::connectSocket()
{
    m_socket->abort();
    // A new stream.
    m_inStep = true;
    m_cutHead.clear();
    m_cutBodyGot = 0;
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
    m_dropNamed = false;
    m_waitNamed = false;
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
    for (;;) {
        quint16 id = 0;
        int length = 0;
        if (!readHeader(&id, &length, clock, timeoutMS))
            return false;
        // Another request's reply (one that came after its request timed
        // out) is read whole, so that the own reply behind it is not lost,
        // and handed on as foreign.
        const bool own = id == m_sentId;
        if (own) {
            m_unanswered = 0;
            m_answeredUnits.set(m_lastUnit);
        }

        frame.reserved3 = 0;
        frame.timestamp = timestampUs();
        frame.direction = DataFrame::Received;
        QElapsedTimer bodyClock;
        bodyClock.start();
        if (!waitForInput(HeaderBytes + length, bodyClock, timeoutMS)) {
            // Its rest may come later or never.
            qCDebug(lcFieldlink) << "TcpModbusDevice: reply given up after"
                                 << m_socket->bytesAvailable() << "bytes";
            keepCut(int(m_socket->bytesAvailable()));
            return false;
        }
        if (length > BodyBufferBytes) {
            refuseLongReply(length, own);
            // The late reply of an earlier request may have the own reply
            // right behind it; a peer that sends such replies without end
            // does not hold the wait past its time.
            if (own || waitIsOver(clock, timeoutMS))
                return false;
            continue;
        }
        m_socket->skip(HeaderBytes);
        frame.datas = m_socket->read(length);
        Algorithm::AppendCRC16(frame.datas);
        m_lastForeign = !own;
        qCDebug(lcFieldlink) << "frame.data" << frame.datas.toHex(' ') << (own ? "" : "(foreign)");
        return frame.datas.size() == length + CrcBytes;
    }
}

void TcpModbusDevice::clearBuffer()
{
    const qint64 stale = dropInput(true);
    if (stale > 0)
        qCDebug(lcFieldlink) << "dropped" << stale << "stale bytes";
}

QString TcpModbusDevice::lineDescription() const
{
    return QStringLiteral("Modbus TCP %1:%2").arg(m_host, QString::number(m_port));
}

bool TcpModbusDevice::checkConnection()
{
    const qint64 unsolicited = dropInput(false);
    if (unsolicited > 0)
        qCDebug(lcFieldlink) << "dropped" << unsolicited << "bytes that came while idle";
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

// Moves what the system holds for the socket into the socket's bounded
// buffer without waiting; the peer's close shows here. True when bytes came.
bool TcpModbusDevice::takeIn()
{
    const qint64 before = m_socket->bytesAvailable();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
    followSocketState();
    return m_socket->bytesAvailable() > before;
}

// Waits until the socket holds that many bytes; false when the clock ran
// past timeoutMS first (what the system holds is still taken in once), the
// peer is gone or the thread is asked to stop. Bytes left after the peer
// closed still count.
bool TcpModbusDevice::waitForInput(qint64 bytes, const QElapsedTimer &clock, int timeoutMS)
{
    for (;;) {
        if (m_socket->bytesAvailable() >= bytes)
            return true;
        const qint64 left = timeoutMS - clock.elapsed();
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->waitForReadyRead(int(qBound<qint64>(0, left, ReadPollMs)));
        followSocketState();
        if (m_socket->bytesAvailable() >= bytes)
            return true;
        if (waitIsOver(clock, timeoutMS))
            return false;
    }
}

// Id and length of the header that starts the input, left unread. The rest
// of a frame given up is dropped first. Out of step, only the header of the
// reply to the request waiting counts, and what comes before it is dropped.
// False when none came in time; the first bytes of one that has begun stay
// for the next call.
bool TcpModbusDevice::readHeader(quint16 *id, int *length, const QElapsedTimer &clock,
                                 int timeoutMS)
{
    for (;;) {
        if (!m_cutHead.isEmpty() && !awaitCutRest(clock, timeoutMS))
            return false;
        if (!m_inStep && !findOwnHeader(clock, timeoutMS))
            return false;
        if (!waitForInput(HeaderBytes, clock, timeoutMS)) {
            if (m_socket->bytesAvailable() > 0)
                qCDebug(lcFieldlink) << "TcpModbusDevice: reply header cut after"
                                     << m_socket->bytesAvailable() << "bytes";
            return false;
        }
        char header[HeaderBytes];
        m_socket->peek(header, HeaderBytes);
        *id = headerWord(header, 0);
        *length = headerWord(header, 4);
        qCDebug(lcFieldlink) << "head :" << QByteArray(header, HeaderBytes).toHex(' ') << "nRecvNum"
                             << *id << "datalength" << *length;
        if (*length >= MinLength && *length <= MaxLength)
            return true;
        loseFraming(*length);
    }
}

// Waits, within the reply wait, until the input tells what became of the
// rest of the frame given up; false when the wait ended first.
bool TcpModbusDevice::awaitCutRest(const QElapsedTimer &clock, int timeoutMS)
{
    for (;;) {
        const bool lastLook = waitIsOver(clock, timeoutMS);
        const qint64 held = m_socket->bytesAvailable();
        if (settleCut(lastLook))
            return true;
        if (lastLook)
            return false;
        waitForInput(held + 1, clock, timeoutMS);
    }
}

// Looks at the input for the rest of the frame given up, which comes first
// if it comes at all. It came when the header of a reply follows it where
// its count ends: it is dropped. It did not come as announced when its
// header turns out to be no reply's or something else follows it. While the
// input cannot tell yet, the last look drops the rest by its count if all
// of it is there. If not, the rest never came when the input is whole
// replies from its start to its end, the reply to the last request among
// them; otherwise what came is taken as part of the rest. True when the
// frame is settled, in step or out of step.
bool TcpModbusDevice::settleCut(bool lastLook)
{
    const QByteArray held = m_socket->peek(m_socket->bytesAvailable());
    const int headMissing = HeaderBytes - m_cutHead.size();
    if (held.size() < headMissing) {
        if (lastLook)
            keepCut(held.size());
        return false;
    }
    const QByteArray header = m_cutHead + held.left(headMissing);
    const quint16 cutId = headerWord(header.constData(), 0);
    const int length = headerWord(header.constData(), 4);
    if (length < MinLength || length > MaxLength) {
        restMissing();
        return true;
    }
    const int rest = headMissing + length - m_cutBodyGot;
    if (held.size() >= rest + HeaderBytes) {
        if (followsCut(held.constData() + rest, cutId))
            dropCutRest(rest);
        else
            restMissing();
        return true;
    }
    if (!lastLook)
        return false;
    if (held.size() >= rest) {
        dropCutRest(rest);
        return true;
    }
    if (holdsWholeReplies(held, cutId)) {
        restMissing();
        return true;
    }
    keepCut(held.size());
    return false;
}

// Whether the input is whole replies to the request of the frame given up
// or to later ones, from its start to its end, the reply to the last
// request among them.
bool TcpModbusDevice::holdsWholeReplies(const QByteArray &input, quint16 cutId) const
{
    bool own = false;
    int at = 0;
    while (at + HeaderBytes <= input.size() && followsCut(input.constData() + at, cutId)) {
        own = own || headerWord(input.constData() + at, 0) == m_sentId;
        at += HeaderBytes + headerWord(input.constData() + at, 4);
    }
    return own && at == input.size();
}

// Whether the header is that of a reply to the request of the frame given
// up or to one sent since.
bool TcpModbusDevice::followsCut(const char *header, quint16 cutId) const
{
    const int length = headerWord(header, 4);
    return headerWord(header, 2) == 0 && length >= MinLength && length <= MaxLength &&
            quint16(m_sentId - headerWord(header, 0)) <= quint16(m_sentId - cutId);
}

// Takes that many input bytes as part of the frame given up.
void TcpModbusDevice::keepCut(int bytes)
{
    const QByteArray taken = m_socket->read(bytes);
    const int toHead = qMin(taken.size(), HeaderBytes - m_cutHead.size());
    m_cutHead.append(taken.constData(), toHead);
    m_cutBodyGot += taken.size() - toHead;
}

void TcpModbusDevice::dropCutRest(int bytes)
{
    m_socket->skip(bytes);
    qCDebug(lcFieldlink) << "TcpModbusDevice: dropped the" << bytes
                         << "late bytes of a reply given up";
    m_cutHead.clear();
    m_cutBodyGot = 0;
}

// The rest of the frame given up did not come as its header announced: what
// came of it is named, and the next reply is found by its transaction id.
// That frame answered an earlier request, not the one waiting.
void TcpModbusDevice::restMissing()
{
    nameDropped(QStringLiteral("应答不完整，只收到%1字节，已丢弃: %2")
                        .arg(m_cutHead.size() + m_cutBodyGot)
                        .arg(Algorithm::ByteArray2String(m_cutHead, true)),
                false);
    m_cutHead.clear();
    m_cutBodyGot = 0;
    m_inStep = false;
}

// Out of step: drops input until the header of the reply to the request
// waiting comes; false when it did not come in time.
bool TcpModbusDevice::findOwnHeader(const QElapsedTimer &clock, int timeoutMS)
{
    for (bool lastLook = false;;) {
        // The last bytes stay: the header may have begun there.
        dropToOwnHeader(HeaderBytes - 1);
        if (m_inStep || lastLook)
            return m_inStep;
        // Input that keeps coming is looked through once more when the
        // wait is over, so a peer that never stops sending cannot hold it.
        lastLook = waitIsOver(clock, timeoutMS);
        if (!waitForInput(m_socket->bytesAvailable() + 1, clock, timeoutMS))
            return false;
    }
}

bool TcpModbusDevice::waitIsOver(const QElapsedTimer &clock, int timeoutMS) const
{
    return clock.elapsed() >= timeoutMS || !isOpen() || stopRequested();
}

// Drops the input held before the header of the reply to the last request
// sent, and the stream is in step there. Without one, all but the last
// `keep` bytes are dropped and the stream is out of step. What is dropped
// is named: by badLength, or by a header of that reply with a length no
// reply can have among it, as such a header. Returns the count dropped.
qint64 TcpModbusDevice::dropToOwnHeader(int keep, int badLength)
{
    const QByteArray held = m_socket->peek(m_socket->bytesAvailable());
    const int at = ownHeaderAt(held);
    m_inStep = at >= 0;
    const int drop = m_inStep ? at : qMax(0, held.size() - keep);
    const qint64 dropped = qMax<qint64>(0, m_socket->skip(drop));
    if (badLength < 0 && dropped > 0)
        badLength = badOwnLength(held, int(dropped));
    if (badLength >= 0)
        nameDropped(QStringLiteral("应答帧头长度%1无效，丢弃已收到的%2字节")
                            .arg(badLength)
                            .arg(dropped),
                    true);
    else if (dropped > 0)
        nameDropped(QStringLiteral("应答数据无法识别，丢弃%1字节").arg(dropped), true);
    return dropped;
}

// Where the header of the reply to the last request sent starts in the
// input: its transaction id, protocol 0 and a length a reply can have. -1
// when it is not there.
int TcpModbusDevice::ownHeaderAt(const QByteArray &input) const
{
    const QByteArray start = headerStart(m_sentId);
    for (int at = input.indexOf(start); at >= 0; at = input.indexOf(start, at + 1)) {
        if (at + HeaderBytes > input.size())
            break;
        const int length = headerWord(input.constData() + at, 4);
        if (length >= MinLength && length <= MaxLength)
            return at;
    }
    return -1;
}

// The length of a header of the reply to the last request sent that starts
// in the first `before` bytes of the input; -1 when none does. Ahead of
// ownHeaderAt() it is one with a length no reply can have.
int TcpModbusDevice::badOwnLength(const QByteArray &input, int before) const
{
    const QByteArray start = headerStart(m_sentId);
    for (int at = input.indexOf(start); at >= 0 && at < before; at = input.indexOf(start, at + 1))
        if (at + HeaderBytes <= input.size())
            return headerWord(input.constData() + at, 4);
    return -1;
}

// Drops, without waiting and for a bounded time, what has come: nothing
// in it answers a request in flight. Returns the count dropped.
qint64 TcpModbusDevice::dropInput(bool partialToo)
{
    QElapsedTimer clock;
    clock.start();
    qint64 dropped = 0;
    bool came = true;
    while (came && clock.elapsed() < ClearLimitMs) {
        came = takeIn();
        dropped += dropHeld(partialToo);
    }
    return dropped;
}

// Drops what is held: the rest of a frame given up, then whole frames while
// the stream is in step, and everything before the header of the reply to
// the last request while it is not. With partialToo, a frame that has only
// begun to come is given up too: its rest may come or not.
qint64 TcpModbusDevice::dropHeld(bool partialToo)
{
    const qint64 before = m_socket->bytesAvailable();
    for (;;) {
        const qint64 held = m_socket->bytesAvailable();
        if (held <= 0)
            break;
        if (!m_cutHead.isEmpty()) {
            if (!settleCut(true))
                break; // all of it is taken as part of that rest
            continue;
        }
        if (!m_inStep) {
            dropToOwnHeader(0);
            if (!m_inStep)
                break;
            continue;
        }
        int length = -1;
        if (held >= HeaderBytes) {
            char header[HeaderBytes];
            m_socket->peek(header, HeaderBytes);
            length = headerWord(header, 4);
            if (length < MinLength || length > MaxLength) {
                loseFraming(length);
                continue;
            }
        }
        if (length < 0 || held < HeaderBytes + length) {
            if (partialToo)
                keepCut(int(held));
            break;
        }
        m_socket->skip(HeaderBytes + length);
    }
    return before - m_socket->bytesAvailable();
}

// A reply longer than the body buffer is drained whole, so that the stream
// stays in step, and named with its length and first bytes.
void TcpModbusDevice::refuseLongReply(int length, bool own)
{
    m_socket->skip(HeaderBytes);
    const QByteArray start = m_socket->read(8);
    m_socket->skip(length - start.size());
    nameDropped(QStringLiteral("应答长%1字节，超过本设备可接收的%2字节，已丢弃: %3 ...")
                        .arg(length)
                        .arg(int(BodyBufferBytes))
                        .arg(Algorithm::ByteArray2String(start, true)),
                own);
}

// A length no reply can have: the stream is out of step. What has come is
// dropped up to the header of the reply to the last request, if that is
// there already.
void TcpModbusDevice::loseFraming(int length)
{
    dropToOwnHeader(0, length);
}

// One line per request at most, so that a peer that keeps sending what is
// dropped cannot flood the run log. aboutTheWait: what is named is why the
// reply wait of the request finds no reply.
void TcpModbusDevice::nameDropped(const QString &text, bool aboutTheWait)
{
    qCDebug(lcFieldlink) << "TcpModbusDevice:" << text;
    if (m_dropNamed)
        return;
    m_dropNamed = true;
    m_waitNamed = aboutTheWait;
    writeError(QStringLiteral("TcpModbusDevice"), text);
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
