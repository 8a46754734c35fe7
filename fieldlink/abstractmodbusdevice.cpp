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
bool AbstractModbusDevice::setDataBits(ModbusDataBits dataBits)
{
    if (dataBits < ModbusData5 || dataBits > ModbusData8)
        return false;
    if (dataBits == ModbusData5 && m_stopBits == ModbusStop2)
        return false;
    if (dataBits != ModbusData5 && m_stopBits == ModbusStop1_5)
        return false;
    return storeSetting(m_dataBits, dataBits, LineSetting::Framing);
}

bool AbstractModbusDevice::setStopBits(ModbusStopBits stopBits)
{
    if (stopBits < ModbusStop1 || stopBits > ModbusStop2)
        return false;
    if (stopBits == ModbusStop2 && m_dataBits == ModbusData5)
        return false;
    if (stopBits == ModbusStop1_5 && m_dataBits != ModbusData5)
        return false;
    return storeSetting(m_stopBits, stopBits, LineSetting::Framing);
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
    char buf[ChunkSize];
    QElapsedTimer waited;
    waited.start();
    int got = recvDataFromBus(buf, ChunkSize);
    while (got <= 0 && waited.elapsed() < timeoutMS && !stopRequested()) {
        QThread::msleep(1);
        got = recvDataFromBus(buf, ChunkSize);
    }
    if (got <= 0)
        return false;

    frame.reserved3 = 0;
    frame.timestamp = timestampUs();
    frame.direction = DataFrame::Received;
    frame.datas = QByteArray(buf, qMin(got, int(ChunkSize)));
    collectReply(frame.datas, timeoutMS);
    return !frame.datas.isEmpty();
}

// Collects until the frame is complete or the line has been silent for the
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
    char buf[ChunkSize];
    while (!Algorithm::isModbusFrameComplete(datas)) {
        if (datas.size() >= MaxFrameBytes || sinceStart.elapsed() >= capMs) {
            qCDebug(lcFieldlink) << "reply collection cut after" << datas.size() << "bytes";
            return;
        }
        if (stopRequested())
            return;
        QThread::msleep(1);
        const int got = recvDataFromBus(buf, qMin(int(ChunkSize), MaxFrameBytes - datas.size()));
        if (got > 0) {
            datas.append(buf, got);
            sinceLast.restart();
        } else if (sinceLast.elapsed() >= silenceMs) {
            return;
        }
    }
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
        // A negative result (write error) counts as no progress.
        if (sinceProgress.elapsed() >= timeoutMS || stopRequested())
            break;
        QThread::yieldCurrentThread();
    }
    return sent == datas.size();
}

void AbstractModbusDevice::clearBuffer()
{
    QElapsedTimer spent;
    spent.start();
    char buf[ChunkSize];
    int dropped = 0;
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
