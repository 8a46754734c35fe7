#include "modbussendthread.h"

#include "driveregisters.h"

#include "abstractmodbusdevice.h"
#include "algorithm.h"
#include "fieldlinklogging.h"
#include "runlog.h"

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

// The address a request goes to; 0, as a broadcast, for an empty one.
quint8 slaveOf(const QByteArray &request)
{
    return request.isEmpty() ? 0 : quint8(request.at(0));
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

bool ModbusSendThread::enqueue(const DataFrame &request, quint64 *id)
{
    QMutexLocker locker(&m_queueLock);
    if (!m_busOpen)
        return false;
    m_queue.append({request, ++m_lastQueuedId});
    if (id)
        *id = m_lastQueuedId;
    m_work.wakeOne();
    return true;
}

ModbusSendThread::Withdrawal ModbusSendThread::withdraw(const QByteArray &datas)
{
    QMutexLocker locker(&m_queueLock);
    for (int i = m_headStarted ? 1 : 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).request.datas == datas) {
            m_queue.removeAt(i);
            return Withdrawal::Withdrawn;
        }
    }
    if (m_headStarted && !m_queue.isEmpty() && m_queue.first().request.datas == datas)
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

bool ModbusSendThread::replyBelongs(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 2 || reply.size() < 2 || request[0] != reply[0])
        return false;
    // A reply carries the request's function code or its error code; loader
    // codes already have bit 7 set and diagnostics errors come back as 0xF8.
    const quint8 function = quint8(request[1]);
    const quint8 code = quint8(reply[1]);
    return code == function || code == DriveRegisters::errorCodeOf(function);
}

bool ModbusSendThread::replyAnswers(const QByteArray &request, const QByteArray &reply)
{
    if (reply.size() < 3 || !replyBelongs(request, reply) || request[1] != reply[1])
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
    m_watchLate = false;
    m_lateUntilMs.fill(0);
    m_lineClock.start();
    DataFrame request;
    while (takeHead(request)) {
        if (!m_device->isOpen()) {
            endOnClosedDevice();
            break;
        }
        sendRequest(request);
        const quint64 id = finishHead();
        // A device that closed during the request (a dropped connection)
        // ends the bus now rather than at the next request.
        if (m_running && !m_device->isOpen()) {
            endOnClosedDevice();
            break;
        }
        // A request cut short by a closing bus did not run to its end.
        if (m_running)
            emit requestFinished(id);
    }
    if (m_device->isNetworkDevice())
        m_device->moveToThread(m_deviceHome);
    m_running = false;
}

// Waits, with the queue lock held, only while the queue is empty and the
// thread should run, so no wake-up is lost. An idle bus looks at its line
// now and then (without the lock), so that a connection lost while nothing
// is sent ends the bus when it drops, not at the next request.
bool ModbusSendThread::takeHead(DataFrame &request)
{
    QMutexLocker locker(&m_queueLock);
    while (m_running && m_queue.isEmpty()) {
        if (m_work.wait(&m_queueLock, IdleCheckMs) || !m_running || !m_queue.isEmpty())
            continue;
        locker.unlock();
        if (!m_device->checkConnection()) {
            endOnClosedDevice();
            return false;
        }
        locker.relock();
    }
    if (!m_running)
        return false;
    request = m_queue.first().request;
    m_headStarted = true;
    return true;
}

// Removes the request in progress from the queue and returns its number.
quint64 ModbusSendThread::finishHead()
{
    QMutexLocker locker(&m_queueLock);
    quint64 id = 0;
    if (m_headStarted && !m_queue.isEmpty())
        id = m_queue.takeFirst().id;
    m_headStarted = false;
    return id;
}

// Requests not yet started stay queued; producers are refused from now on,
// as with no device at all.
void ModbusSendThread::endOnClosedDevice()
{
    writeError(LogTopic, QStringLiteral("总线设备已关闭，发送线程结束"));
    {
        QMutexLocker locker(&m_queueLock);
        m_headStarted = false;
        m_running = false;
        m_busOpen = false;
    }
    emit busEnded();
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
    const qint64 transmitUs = qint64(sendWaitMs(*m_device, request.datas.size())) * 1000;

    for (int attempt = 0; attempt < attempts && m_running && m_device->isOpen(); ++attempt) {
        if (watchForLateReplies(request, attempt > 0))
            return;
        keepGap();
        // A bus closed during the watch sends nothing more.
        if (!m_running)
            return;
        QElapsedTimer sinceStart;
        sinceStart.start();
        m_device->clearBuffer();
        if (!m_device->sendFrame(request, SendTimeoutMs)) {
            qCDebug(lcFieldlink) << "send failed:" << request.datas.toHex(' ');
            if (m_device->isOpen())
                QThread::msleep(SendFailPauseMs);
            continue;
        }
        sleepUntil(sinceStart, transmitUs);
        handOn(request);
        if (awaitReply(request, waitMs))
            return;
    }
}

// True when the request is finished: a reply that belongs to it came, or the
// bus is closing. Frames of other slaves or functions (a late reply, another
// master's traffic) and network replies under another transaction id are
// handed on as foreign and the wait goes on within its time.
bool ModbusSendThread::awaitReply(const DataFrame &request, int waitMs)
{
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        DataFrame reply;
        const int left = int(qMax<qint64>(0, waitMs - waiting.elapsed()));
        const bool received = m_device->recvFrame(reply, left);
        // After a broadcast too, so the next frame keeps its distance.
        m_gap.usecsUsed(true);
        if (!m_running || !m_device->isOpen())
            return true; // the wait was cut short by a closing bus: nothing to report
        const bool complete = received && Algorithm::isModbusFrameComplete(reply.datas);
        if (complete && takeReply(request, reply))
            return true;
        if (complete)
            handOnForeign(reply);
        if (complete && waiting.elapsed() < waitMs)
            continue;
        const bool badFrame = received && !complete;
        if (badFrame)
            ++m_badReplies;
        logFailedWait(request, reply, badFrame, waitMs);
        // Its reply may still come: as late as its own reply time after the
        // end of the wait, which a bad frame (noise, a garbled start) may
        // have cut short.
        if (waitMs > 0 && (badFrame || !m_device->replyFailureLogged()))
            expectLateReply(request, qMax<qint64>(0, waitMs - waiting.elapsed()) + waitMs);
        return false;
    }
}

// Hands on a complete frame as the reply to the request when it belongs to
// it: it comes from the request's slave for its function, and the transport
// does not know it as another request's.
bool ModbusSendThread::takeReply(const DataFrame &request, DataFrame &reply)
{
    if (m_device->lastFrameIsForeign() || !replyBelongs(request.datas, reply.datas))
        return false;
    reply.parsedDatas = parseReply(request.datas, reply.datas);
    handOn(reply);
    return true;
}

void ModbusSendThread::logFailedWait(const DataFrame &request, const DataFrame &reply,
                                     bool badFrame, int waitMs)
{
    if (badFrame) {
        writeError(
                LogTopic,
                QStringLiteral("接收帧CRC错误: %1").arg(Algorithm::ByteArray2String(reply.datas)));
        return;
    }
    if (waitMs <= 0 || m_device->replyFailureLogged())
        return; // a broadcast expects nothing; the device named what came instead
    writeError(LogTopic,
               QStringLiteral("请求应答超时%1: %2")
                       .arg(waitMs)
                       .arg(Algorithm::ByteArray2String(request.datas)));
}

// A request got no reply: it may still come within lateMs from now. The line
// is watched before the next request goes out.
void ModbusSendThread::expectLateReply(const DataFrame &request, qint64 lateMs)
{
    m_watchLate = true;
    const quint8 slave = slaveOf(request.datas);
    if (slave != 0) // a broadcast has no reply to wait for
        m_lateUntilMs[slave] = qMax(m_lateUntilMs[slave], m_lineClock.elapsed() + lateMs);
}

// An RTU reply carries nothing that ties it to its request: a late reply of
// a slave is taken for the answer to the next request to that slave if it
// comes while that request waits. So a request to a slave goes out only once
// the late reply of its request that got none (it timed out, or a bad frame
// ended its wait) can come no more, also when it is a retry of the same
// request, and when requests to other slaves went out meanwhile. Their
// replies carry another address: after a timeout they wait only
// LateWatchMs, as a scan does. What comes during a watch is handed on
// as a foreign frame. A reply later than the whole watch cannot be told
// apart from the answer to the next request.
// Before a retry, what comes from the slave for the request's function is
// the late reply of an attempt before it: the request is answered by it and
// not sent again (a write would be executed twice).
// Network replies carry their transaction id and need no watch.
// True when the retried request was answered so.
bool ModbusSendThread::watchForLateReplies(const DataFrame &request, bool retry)
{
    const bool shortWatch = m_watchLate;
    m_watchLate = false;
    if (m_device->isNetworkDevice())
        return false;
    qint64 untilMs = shortWatch ? m_lineClock.elapsed() + LateWatchMs : 0;
    const quint8 slave = slaveOf(request.datas);
    if (slave != 0)
        untilMs = qMax(untilMs, m_lateUntilMs[slave]);
    for (qint64 left = untilMs - m_lineClock.elapsed(); left > 0 && m_running && m_device->isOpen();
         left = untilMs - m_lineClock.elapsed()) {
        DataFrame late;
        if (!m_device->recvFrame(late, int(left)))
            break;
        m_gap.usecsUsed(true);
        if (!Algorithm::isModbusFrameComplete(late.datas))
            qCDebug(lcFieldlink) << "dropped late bytes:" << late.datas.toHex(' ');
        else if (retry && takeReply(request, late))
            return true;
        else
            handOnForeign(late);
    }
    return false;
}

// A frame that answers no request in flight: register reads get 0xFF 0xFF
// as their start register, so that no page takes them for its own.
void ModbusSendThread::handOnForeign(DataFrame &frame)
{
    frame.parsedDatas = parseReply(QByteArray(), frame.datas);
    frame.stampTimeText();
    emit foreignFrameArrived(frame);
}

void ModbusSendThread::handOn(DataFrame &frame)
{
    frame.stampTimeText();
    emit frameArrived(frame);
}

// Keeps at least the frame gap between the end of the last reply wait and
// the next request.
void ModbusSendThread::keepGap()
{
    const qint64 sinceUs = m_gap.usecsUsed(false);
    const qint64 gapUs = qint64(m_gapMs) * 1000;
    if (sinceUs < gapUs)
        QThread::usleep(quint64(gapUs - sinceUs));
}

void ModbusSendThread::sleepUntil(const QElapsedTimer &since, qint64 usecs)
{
    const qint64 spentUs = since.nsecsElapsed() / 1000;
    if (spentUs < usecs)
        QThread::usleep(quint64(usecs - spentUs));
}
