#include "abstractmodbusdevice.h"

#include "algorithm.h"
#include "fieldlinklogging.h"

#include <QElapsedTimer>
#include <QThread>

AbstractModbusDevice::AbstractModbusDevice(QObject *parent) : QObject(parent) { }

AbstractModbusDevice::~AbstractModbusDevice() = default;

bool AbstractModbusDevice::isOpen() const
{
    return m_open;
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
// frame interval plus a margin. A line that never goes quiet is cut after
// MaxFrameBytes or after the reply timeout plus the time of 256 characters;
// the send thread then reports the bytes as a bad frame.
void AbstractModbusDevice::collectReply(QByteArray &datas, int timeoutMS)
{
    const qint64 silenceMs = getMinFrameInterval() + SilencePaddingMs;
    const qint64 capMs = qint64(timeoutMS) + transmitWaitMs(256);
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLast;
    sinceStart.start();
    sinceLast.start();
    while (!splitCompleteFrame(datas)) {
        if (datas.size() >= MaxFrameBytes || sinceStart.elapsed() >= capMs) {
            qCDebug(lcFieldlink) << "reply collection cut after" << datas.size() << "bytes";
            return;
        }
        if (stopRequested() || !isOpen())
            return;
        const qint64 quietLeft = silenceMs - sinceLast.elapsed();
        const qint64 capLeft = capMs - sinceStart.elapsed();
        if (quietLeft > 0)
            waitForBusData(int(qBound<qint64>(1, qMin(quietLeft, capLeft), WaitStepMs)));
        if (readInto(datas))
            sinceLast.restart();
        else if (sinceLast.elapsed() >= silenceMs)
            return;
    }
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

// True when datas starts with a complete frame; bytes after it move to the
// next receive. A frame whose length is known ends there as soon as its CRC
// matches; one without a length ends when all bytes so far carry a good CRC.
bool AbstractModbusDevice::splitCompleteFrame(QByteArray &datas)
{
    const int length = replyFrameLength(datas);
    if (length < 0)
        return Algorithm::isModbusFrameComplete(datas);
    if (length == 0 || datas.size() < length)
        return false;
    const QByteArray frame = datas.left(length);
    if (!Algorithm::isModbusFrameComplete(frame))
        return false;
    m_pending = datas.mid(length);
    datas = frame;
    return true;
}

int AbstractModbusDevice::replyFrameLength(const QByteArray &datas)
{
    if (datas.size() < 2)
        return 0;
    const quint8 function = quint8(datas.at(1));
    if (function & 0x80)
        return 5; // address, function, exception code, CRC
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        return datas.size() < 3 ? 0 : 5 + quint8(datas.at(2));
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8; // echo of address and value or count
    default:
        return -1;
    }
}

void AbstractModbusDevice::waitForBusData(int msecs)
{
    if (msecs > 0)
        QThread::msleep(1);
}

bool AbstractModbusDevice::sendFrame(DataFrame &frame, int timeoutMS)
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
