#include "modbussendthread.h"

#include "abstractmodbusdevice.h"
#include "algorithm.h"
#include "fieldlinklogging.h"
#include "runlog.h"

#include <QElapsedTimer>
#include <QTime>

namespace {
const char *const LogTopic = "Fieldlink";
const int SendTimeoutMs = 1000; // give up a write after this long without progress
const int SendFailPauseMs = 100;
const int NetworkMinWaitMs = 50;
const qint64 AttemptUnit = qint64(1) << 32;
const QByteArray MismatchRegister("\xFF\xFF", 2);

bool isRegisterRead(quint8 function)
{
    return function == 0x03 || function == 0x04;
}

bool isSpecialRead(const QByteArray &frame)
{
    return frame.size() >= 3 && quint8(frame[1]) == 0x65 && quint8(frame[2]) == 0x03;
}
} // namespace

ModbusSendThread::ModbusSendThread(QObject *parent) : QThread(parent) { }

ModbusSendThread::~ModbusSendThread()
{
    stopBus();
}

void ModbusSendThread::startBus(AbstractModbusDevice *device)
{
    if (QThread::isRunning())
        stopBus();
    QMutexLocker locker(&m_queueLock);
    m_device = device;
    m_deviceHome = QThread::currentThread();
    m_queue.clear();
    m_headStarted = false;
    // Set before start() so that a stop right after a start is never lost.
    m_running = true;
    m_busOpen = true;
    locker.unlock();
    start();
}

void ModbusSendThread::stopBus()
{
    {
        QMutexLocker locker(&m_queueLock);
        m_busOpen = false;
        m_running = false;
        m_work.wakeAll();
    }
    requestInterruption();
    wait();
    m_device = nullptr;
}

bool ModbusSendThread::enqueue(const DataFrame &request)
{
    QMutexLocker locker(&m_queueLock);
    if (!m_busOpen)
        return false;
    m_queue.append(request);
    m_work.wakeOne();
    return true;
}

ModbusSendThread::Withdrawal ModbusSendThread::withdraw(const QByteArray &datas)
{
    QMutexLocker locker(&m_queueLock);
    for (int i = m_headStarted ? 1 : 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).datas == datas) {
            m_queue.removeAt(i);
            return Withdrawal::Withdrawn;
        }
    }
    if (m_headStarted && !m_queue.isEmpty() && m_queue.first().datas == datas)
        return Withdrawal::Started;
    return Withdrawal::NotQueued;
}

int ModbusSendThread::pendingCount() const
{
    QMutexLocker locker(&m_queueLock);
    return m_queue.size();
}

qint64 ModbusSendThread::packTiming(int timeoutMs, int attempts)
{
    return qint64(timeoutMs) + qint64(attempts) * AttemptUnit;
}

int ModbusSendThread::timeoutOf(qint64 packed)
{
    return qint32(quint32(quint64(packed) & 0xFFFFFFFFu));
}

int ModbusSendThread::attemptsOf(qint64 packed)
{
    return int((packed - timeoutOf(packed)) / AttemptUnit);
}

int ModbusSendThread::sendWaitMs(const AbstractModbusDevice &device, int requestBytes)
{
    return device.transmitWaitMs(requestBytes + 4);
}

int ModbusSendThread::frameGapMs(const AbstractModbusDevice &device)
{
    return qMax(device.getMinFrameInterval(), 2);
}

bool ModbusSendThread::replyAnswers(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 2 || reply.size() < 3)
        return false;
    if (request[0] != reply[0] || request[1] != reply[1])
        return false;
    if (isRegisterRead(quint8(reply[1]))) {
        if (request.size() < 6)
            return false;
        const unsigned count = Algorithm::ByteArray2UIntR(request, 4, 2);
        return quint8(reply[2]) == 2 * count;
    }
    if (isSpecialRead(reply))
        return request.size() >= 5 && isSpecialRead(request);
    return true;
}

QByteArray ModbusSendThread::parseReply(const QByteArray &request, const QByteArray &reply)
{
    QByteArray parsed = reply;
    if (reply.size() < 2)
        return parsed;
    int at = -1;
    if (isRegisterRead(quint8(reply[1])))
        at = 2;
    else if (isSpecialRead(reply))
        at = 3;
    if (at > 0)
        parsed.insert(at, replyAnswers(request, reply) ? request.mid(at, 2) : MismatchRegister);
    return parsed;
}

void ModbusSendThread::run()
{
    m_gapMs = frameGapMs(*m_device);
    m_gap.usecsUsed(true);
    DataFrame request;
    while (takeHead(request)) {
        if (!m_device->isOpen()) {
            endOnClosedDevice();
            break;
        }
        sendRequest(request);
        finishHead();
        // A device that closed during the request (a dropped connection)
        // ends the bus now rather than at the next request.
        if (m_running && !m_device->isOpen()) {
            endOnClosedDevice();
            break;
        }
    }
    if (m_device->isNetworkDevice())
        m_device->moveToThread(m_deviceHome);
    m_running = false;
}

// Waits, with the queue lock held, only while the queue is empty and the
// thread should run, so no wake-up is lost.
bool ModbusSendThread::takeHead(DataFrame &request)
{
    QMutexLocker locker(&m_queueLock);
    while (m_running && m_queue.isEmpty())
        m_work.wait(&m_queueLock);
    if (!m_running)
        return false;
    request = m_queue.first();
    m_headStarted = true;
    return true;
}

void ModbusSendThread::finishHead()
{
    QMutexLocker locker(&m_queueLock);
    if (m_headStarted && !m_queue.isEmpty())
        m_queue.removeFirst();
    m_headStarted = false;
}

// Requests not yet started stay queued; producers are refused from now on,
// as with no device at all.
void ModbusSendThread::endOnClosedDevice()
{
    writeError(LogTopic, QStringLiteral("总线设备已关闭，发送线程结束"));
    QMutexLocker locker(&m_queueLock);
    m_headStarted = false;
    m_running = false;
    m_busOpen = false;
}

void ModbusSendThread::sendRequest(DataFrame request)
{
    const int attempts = attemptsOf(request.timestamp);
    int waitMs = timeoutOf(request.timestamp);
    if (attempts < 1 || waitMs < 0)
        return;
    if (m_device->isNetworkDevice())
        waitMs = qMax(waitMs, NetworkMinWaitMs);
    // The reply wait starts only once the request has left the line.
    const int transmitMs = sendWaitMs(*m_device, request.datas.size());

    for (int attempt = 0; attempt < attempts && m_running; ++attempt) {
        keepGap();
        QElapsedTimer sinceStart;
        sinceStart.start();
        m_device->clearBuffer();
        if (!m_device->sendFrame(request, SendTimeoutMs)) {
            qCDebug(lcFieldlink) << "send failed:" << request.datas.toHex(' ');
            QThread::msleep(SendFailPauseMs);
            continue;
        }
        const qint64 spent = sinceStart.elapsed();
        if (spent < transmitMs)
            QThread::msleep(quint64(transmitMs - spent));
        handOn(request);
        if (awaitReply(request, waitMs))
            return;
    }
}

// True when the request is finished: a good reply came, or the bus is
// closing.
bool ModbusSendThread::awaitReply(const DataFrame &request, int waitMs)
{
    DataFrame reply;
    const bool received = m_device->recvFrame(reply, waitMs);
    bool done = true;
    if (received && Algorithm::isModbusFrameComplete(reply.datas)) {
        reply.parsedDatas = parseReply(request.datas, reply.datas);
        handOn(reply);
    } else if (!m_running) {
        // The wait was cut short by stopBus: nothing to report.
    } else if (received) {
        writeError(
                LogTopic,
                QStringLiteral("接收帧CRC错误: %1").arg(Algorithm::ByteArray2String(reply.datas)));
        done = false;
    } else {
        if (waitMs > 0)
            writeError(LogTopic,
                       QStringLiteral("请求应答超时%1: %2")
                               .arg(waitMs)
                               .arg(Algorithm::ByteArray2String(request.datas)));
        done = false;
    }
    // After a broadcast too, so the next frame keeps its distance.
    m_gap.usecsUsed(true);
    return done;
}

void ModbusSendThread::handOn(DataFrame &frame)
{
    frame.timeText = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    emit frameArrived(frame);
}

// Sleeps the whole gap when the last reply wait ended less than a gap ago.
void ModbusSendThread::keepGap()
{
    if (m_gap.msecsUsed(false) < m_gapMs)
        QThread::msleep(quint64(m_gapMs));
}
