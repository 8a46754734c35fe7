#include "abstractmodbusdevice.h"

#include "algorithm.h"
#include "driveregisters.h"
#include "fieldlinklogging.h"
#include "runlog.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

QString parityText(ModbusParityBits parity)
{
    switch (parity) {
    case ModbusParityNone:
        return QStringLiteral("无校验");
    case ModbusParityOdd:
        return QStringLiteral("奇校验");
    case ModbusParityEven:
        return QStringLiteral("偶校验");
    }
    return QStringLiteral("校验方式%1").arg(int(parity));
}

QString stopBitsText(ModbusStopBits stopBits)
{
    switch (stopBits) {
    case ModbusStop1:
        return QStringLiteral("1");
    case ModbusStop1_5:
        return QStringLiteral("1.5");
    case ModbusStop2:
        return QStringLiteral("2");
    }
    return QString::number(int(stopBits));
}

} // namespace

AbstractModbusDevice::AbstractModbusDevice(QObject *parent) : QObject(parent) { }

AbstractModbusDevice::~AbstractModbusDevice() = default;

bool AbstractModbusDevice::isOpen() const
{
    return m_open;
}

QString AbstractModbusDevice::lineSettingsText() const
{
    return QStringLiteral("%1 bps，%2 数据位，%3，%4 停止位")
            .arg(baudRate())
            .arg(int(dataBits()) + 5)
            .arg(parityText(parityBits()), stopBitsText(stopBits()));
}

QString AbstractModbusDevice::lineDescription() const
{
    return QStringLiteral("%1，%2").arg(QString::fromLatin1(metaObject()->className()),
                                        lineSettingsText());
}

bool AbstractModbusDevice::setBaudrate(int baudRate)
{
    if (baudRate <= 0)
        return false;
    return storeSetting(m_baudRate, baudRate, LineSetting::Speed);
}

// 1.5 stop bits go only with 5 data bits, 2 stop bits only with 6 to 8.
static bool framingFits(int dataBits, int stopBits)
{
    if (dataBits < ModbusData5 || dataBits > ModbusData8 || stopBits < ModbusStop1 ||
        stopBits > ModbusStop2)
        return false;
    if (stopBits == ModbusStop2)
        return dataBits != ModbusData5;
    if (stopBits == ModbusStop1_5)
        return dataBits == ModbusData5;
    return true;
}

bool AbstractModbusDevice::setDataBits(ModbusDataBits dataBits)
{
    return setFraming(dataBits, ModbusStopBits(m_stopBits.load()));
}

bool AbstractModbusDevice::setStopBits(ModbusStopBits stopBits)
{
    return setFraming(ModbusDataBits(m_dataBits.load()), stopBits);
}

bool AbstractModbusDevice::setFraming(ModbusDataBits dataBits, ModbusStopBits stopBits)
{
    if (!framingFits(dataBits, stopBits))
        return false;
    const int previousData = m_dataBits.exchange(dataBits);
    const int previousStop = m_stopBits.exchange(stopBits);
    if (applyLineSetting(LineSetting::Framing))
        return true;
    m_dataBits = previousData;
    m_stopBits = previousStop;
    applyLineSetting(LineSetting::Framing);
    return false;
}

bool AbstractModbusDevice::setParityBits(ModbusParityBits parity)
{
    if (parity < ModbusParityNone)
        return false;
    return storeSetting(m_parity, parity, LineSetting::Framing);
}

bool AbstractModbusDevice::applyLineSetting(LineSetting)
{
    return true;
}

bool AbstractModbusDevice::storeSetting(std::atomic<int> &field, int value, LineSetting setting)
{
    const int previous = field.exchange(value);
    if (applyLineSetting(setting))
        return true;
    field = previous;
    applyLineSetting(setting);
    return false;
}

bool AbstractModbusDevice::recvFrame(DataFrame &frame, int timeoutMS)
{
    if (!isOpen())
        return false;
    QElapsedTimer waited;
    waited.start();
    QByteArray datas;
    datas.swap(m_pending);
    while (datas.isEmpty() && !readInto(datas)) {
        const qint64 left = timeoutMS - waited.elapsed();
        if (left <= 0 || stopRequested() || !isOpen())
            return false;
        waitForBusData(int(qMin<qint64>(left, WaitStepMs)));
    }

    frame.reserved3 = 0;
    frame.timestamp = timestampUs();
    frame.direction = DataFrame::Received;
    collectReply(datas, timeoutMS);
    frame.datas = datas;
    return !frame.datas.isEmpty();
}

// Collects until a frame is complete or the line has been silent for the
// frame interval plus a margin. A frame that needs only the line to fall
// quiet after it (a loader code's refusal, a reply of no known length) ends
// once a read finds nothing the frame interval after its last byte. A line
// that never goes quiet is cut after MaxFrameBytes or after the reply
// timeout plus the time of 256 characters; the send thread then reports the
// bytes as a bad frame. Bytes after the frame move to the next receive.
void AbstractModbusDevice::collectReply(QByteArray &datas, int timeoutMS)
{
    const qint64 frameEndMs = getMinFrameInterval();
    const qint64 silenceMs = frameEndMs + SilencePaddingMs;
    const qint64 capMs = qint64(timeoutMS) + transmitWaitMs(256);
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLast;
    sinceStart.start();
    sinceLast.start();
    int frameBytes = completeFrameBytes(datas, false);
    while (frameBytes == 0) {
        if (datas.size() >= MaxFrameBytes || sinceStart.elapsed() >= capMs) {
            qCDebug(lcFieldlink) << "reply collection cut after" << datas.size() << "bytes";
            return;
        }
        if (stopRequested() || !isOpen())
            return;
        const qint64 quietMs = completeFrameBytes(datas, true) > 0 ? frameEndMs : silenceMs;
        const qint64 quietLeft = quietMs - sinceLast.elapsed();
        const qint64 capLeft = capMs - sinceStart.elapsed();
        if (quietLeft > 0)
            waitForBusData(int(qBound<qint64>(1, qMin(quietLeft, capLeft), WaitStepMs)));
        if (readInto(datas)) {
            sinceLast.restart();
            frameBytes = completeFrameBytes(datas, false);
        } else if (sinceLast.elapsed() >= silenceMs) {
            return;
        } else if (sinceLast.elapsed() >= frameEndMs) {
            frameBytes = completeFrameBytes(datas, true);
        }
    }
    m_pending = datas.mid(frameBytes);
    datas.truncate(frameBytes);
}

// Appends what the line holds, up to the collection cap; true when it
// brought bytes.
bool AbstractModbusDevice::readInto(QByteArray &datas)
{
    char buf[ChunkSize];
    const int room = qMin(int(ChunkSize), MaxFrameBytes - datas.size());
    if (room <= 0)
        return false;
    const int got = recvDataFromBus(buf, room);
    if (got <= 0)
        return false;
    datas.append(buf, qMin(got, room));
    return true;
}

static bool startsWithFrame(const QByteArray &datas, int length)
{
    return length > 0 && datas.size() >= length &&
            Algorithm::isModbusFrameComplete(datas.left(length));
}

// A frame whose length is known ends there as soon as its CRC matches. One
// without a known length ends where the line falls quiet after bytes that
// all carry a good CRC: a shorter run of bytes that happens to end in a good
// CRC is no frame while more bytes keep coming. A loader code's refusal ends
// at its fifth byte once the line has fallen quiet, or at once when the
// bytes after it do not make the longer reply.
int AbstractModbusDevice::completeFrameBytes(const QByteArray &datas, bool lineQuiet)
{
    const ReplyLength length = replyFrameLength(datas);
    if (length.bytes < 0)
        return lineQuiet && Algorithm::isModbusFrameComplete(datas) ? datas.size() : 0;
    if (startsWithFrame(datas, length.bytes))
        return length.bytes;
    const bool longerReplyFailed = length.bytes > 0 && datas.size() >= length.bytes;
    if ((lineQuiet || longerReplyFailed) && startsWithFrame(datas, length.refusalBytes))
        return length.refusalBytes;
    return 0;
}

AbstractModbusDevice::ReplyLength AbstractModbusDevice::replyFrameLength(const QByteArray &datas)
{
    const int exceptionBytes = 5; // address, function, exception code, CRC
    const int have = datas.size();
    if (have < 2)
        return {};
    const quint8 function = quint8(datas.at(1));
    if (DriveRegisters::isLoaderCode(function))
        return {DriveRegisters::LoaderReplyBytes, exceptionBytes};
    if (function & 0x80)
        return {exceptionBytes, 0};
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: // byte count, data
        return {have < 3 ? 0 : 5 + quint8(datas.at(2)), 0};
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10: // echo of address and value or count
        return {8, 0};
    case DriveRegisters::Diagnostics:
        if (have < 4)
            return {};
        return {DriveRegisters::diagnosticsReplyBytes(
                        quint16(Algorithm::ByteArray2UIntR(datas, 2, 2))),
                0};
    case DriveRegisters::Special:
        if (have < 3)
            return {};
        if (quint8(datas.at(2)) == DriveRegisters::SpecialWrite)
            return {9, 0}; // sub-function, start, count
        if (quint8(datas.at(2)) != DriveRegisters::SpecialRead)
            return {-1, 0};
        return {have < 4 ? 0 : 6 + quint8(datas.at(3)), 0}; // sub-function, byte count, data
    default:
        return {-1, 0};
    }
}

void AbstractModbusDevice::waitForBusData(int msecs)
{
    if (msecs > 0)
        QThread::msleep(1);
}

bool AbstractModbusDevice::sendFrame(DataFrame &frame, int timeoutMS)
{
    return isOpen() && fitsProtocol(frame) && writeFrame(frame, timeoutMS);
}

// A drive or gateway drops what it cannot take as a frame, and a network
// peer drops the connection with it: such a frame never reaches the line.
// The loader's image frames are longer than Modbus frames; a serial line
// carries them, an MBAP header cannot announce them.
int AbstractModbusDevice::protocolFrameLimit(const QByteArray &frame, bool networkDevice)
{
    const bool loaderFrame = frame.size() > 1 && DriveRegisters::isLoaderCode(quint8(frame.at(1)));
    return loaderFrame && !networkDevice ? DriveRegisters::MaxLoaderFrameBytes
                                         : int(MaxProtocolFrameBytes);
}

bool AbstractModbusDevice::fitsProtocol(const DataFrame &frame) const
{
    const QByteArray &datas = frame.datas;
    const int limit = protocolFrameLimit(datas, isNetworkDevice());
    if (datas.size() <= limit)
        return true;
    writeError(QString::fromLatin1(metaObject()->className()),
               QStringLiteral("帧长%1字节，超过协议允许的%2字节（含CRC），未发送: %3 ...")
                       .arg(datas.size())
                       .arg(limit)
                       .arg(Algorithm::ByteArray2String(datas.left(8), true)));
    return false;
}

bool AbstractModbusDevice::writeFrame(DataFrame &frame, int timeoutMS)
{
    if (!isOpen())
        return false;
    frame.timestamp = timestampUs();
    const QByteArray &datas = frame.datas;
    int sent = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (sent < datas.size()) {
        const int taken = sendDataToBus(datas.constData() + sent, datas.size() - sent);
        if (taken > 0) {
            sent += qMin(taken, datas.size() - sent);
            sinceProgress.restart();
            continue;
        }
        // A negative result (write error) counts as no progress; a transport
        // that found its line gone has closed itself.
        if (!isOpen() || sinceProgress.elapsed() >= timeoutMS || stopRequested())
            break;
        QThread::msleep(1);
    }
    return sent == datas.size();
}

void AbstractModbusDevice::clearBuffer()
{
    QElapsedTimer spent;
    spent.start();
    char buf[ChunkSize];
    int dropped = m_pending.size();
    m_pending.clear();
    while (dropped < ClearLimitBytes && spent.elapsed() < ClearLimitMs) {
        const int got = recvDataFromBus(buf, ChunkSize);
        if (got <= 0)
            break;
        dropped += got;
    }
    if (dropped > 0)
        qCDebug(lcFieldlink) << "dropped" << dropped << "stale bytes";
}

float AbstractModbusDevice::calcTransmitTime(int bytes) const
{
    return float(bytes) * float(characterHalfBits()) * 500.0f / float(m_baudRate);
}

int AbstractModbusDevice::transmitWaitMs(int bytes) const
{
    return int(wholeMsFor(qint64(bytes) * characterHalfBits()));
}

int AbstractModbusDevice::getMinFrameInterval() const
{
    return qMax(1, int(wholeMsFor(4 * characterHalfBits())));
}

bool AbstractModbusDevice::isNetworkDevice() const
{
    const QByteArray name = metaObject()->className();
    return name == "TcpModbusDevice" || name == "UdpModbusDevice";
}

bool AbstractModbusDevice::stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

int AbstractModbusDevice::characterHalfBits() const
{
    static const int stopHalfBits[] = {2, 3, 4};
    const int data = 5 + qBound(0, m_dataBits.load(), 3);
    const int parity = m_parity == ModbusParityNone ? 0 : 1;
    return 2 * (1 + data + parity) + stopHalfBits[qBound(0, m_stopBits.load(), 2)];
}

// floor(halfBitTimes / 2 / baud s) + 1, in ms, in integers so that exact
// multiples are not lost to rounding.
qint64 AbstractModbusDevice::wholeMsFor(qint64 halfBitTimes) const
{
    return halfBitTimes * 500 / m_baudRate + 1;
}
