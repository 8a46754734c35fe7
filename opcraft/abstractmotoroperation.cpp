#include "abstractmotoroperation.h"

#include "algorithm.h"
#include "opcraftlog.h"
#include "runlog.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTime>

namespace {

const QByteArray sendFrameMarker = QByteArrayLiteral("SENDFRAME");
const QByteArray invalidRequest = QByteArrayLiteral("INVALID DATAS");
const QString logTopic = QStringLiteral("Opcraft");

} // namespace

std::atomic<int> AbstractMotorOperation::s_nTimeoutMS{2000};
std::atomic<int> AbstractMotorRebootOperation::s_nErrAckTimeoutMS{100};

AbstractMotorOperation::AbstractMotorOperation(QObject *parent)
    : QObject(parent), request(invalidRequest)
{ }

void AbstractMotorOperation::setMotorAddr(int nAddr)
{
    motorAddr = nAddr;
}

bool AbstractMotorOperation::ParseDatas(const QByteArray &datas)
{
    if (!busy)
        return false;
    // A reply identical to the request (a single-register write) also counts
    // as the echo when the echo itself has not been seen yet.
    if (!sent && containsRequest(datas)) {
        // A parse of an earlier run's reply that was still under way when
        // this run began may have published into it; nothing before the own
        // echo belongs to this run.
        if (repliesNeedEcho() && result != ResultPending)
            publishResult(ResultPending);
        sent = true;
        return false;
    }
    if (datas.contains(sendFrameMarker))
        return false;
    // Before the own echo a reply can only be a late one of an earlier run or
    // another requester's.
    return sent || !repliesNeedEcho();
}

int AbstractMotorOperation::exec()
{
    beginRun(ResultPending);
    busy = true; // before queueing, so that the echo cannot be missed
    if (!sendDatas())
        return finishRun(ResultNotSent);

    if (!awaitOwnEcho(ResultPending)) {
        writeError(logTopic,
                   QStringLiteral("Send datas timeout: %1")
                           .arg(Algorithm::ByteArray2String(getRequest())));
        return finishRun(ResultNotSent);
    }

    const QTime echoMoment = QTime::currentTime();
    waitWhileResultIs(ResultPending, replyTimeout());
    closeRun();
    const int nResult = getResult();
    if (nResult != ResultSuccess) {
        writeError(logTopic,
                   QStringLiteral("%1[%2]").arg(
                           getErrorText(), echoMoment.toString(QStringLiteral("HH:mm:ss.zzz"))));
    }
    qCDebug(lcOpcraft) << metaObject()->className() << "addr" << motorAddr.load() << "result"
                       << nResult;
    return nResult;
}

// The new bytes are swapped in under the lock; the old ones are released
// after it, outside the critical section.
void AbstractMotorOperation::setRequest(const QByteArray &datas)
{
    QByteArray bytes = datas;
    std::lock_guard<std::mutex> locker(dataMutex);
    request.swap(bytes);
}

QByteArray AbstractMotorOperation::getRequest() const
{
    std::lock_guard<std::mutex> locker(dataMutex);
    return request;
}

QString AbstractMotorOperation::getErrorText() const
{
    std::lock_guard<std::mutex> locker(dataMutex);
    return errorText;
}

void AbstractMotorOperation::publishResult(int nResult, const QString &strErrorText)
{
    QString text = strErrorText;
    // Text and result change together, so that two publishers cannot leave
    // the text of one beside the result of the other.
    std::lock_guard<std::mutex> locker(dataMutex);
    errorText.swap(text);
    result = nResult;
}

void AbstractMotorOperation::beginRun(int nInitialResult)
{
    sent = false;
    setRequest(invalidRequest);
    resetRunState();
    publishResult(nInitialResult);
}

void AbstractMotorOperation::closeRun()
{
    busy = false;
    // A handler counts itself in before it looks at busy, and busy is
    // cleared before the count is read: a handler that found the run on is
    // counted here. Handlers take microseconds; spin briefly, then poll.
    QElapsedTimer timer;
    timer.start();
    while (handlersInside > 0) {
        const qint64 elapsed = timer.elapsed();
        if (elapsed > s_nHandlerExitTimeoutMS) {
            writeError(logTopic,
                       QStringLiteral("%1: a frame handler is still inside the operation %2 ms "
                                      "after its run ended")
                               .arg(QLatin1String(metaObject()->className()))
                               .arg(elapsed));
            break;
        }
        if (elapsed < 1)
            QThread::yieldCurrentThread();
        else
            QThread::msleep(1);
    }
    // A publisher that bypasses the count still holds this lock while it
    // writes: taking it waits for one that has not yet let go of it.
    std::lock_guard<std::mutex> locker(dataMutex);
}

int AbstractMotorOperation::finishRun(int nResult)
{
    closeRun();
    std::lock_guard<std::mutex> locker(dataMutex);
    result = nResult;
    return nResult;
}

void AbstractMotorOperation::waitWhileResultIs(int nUnchanged, int nLimitMS) const
{
    QElapsedTimer timer;
    timer.start();
    while (result == nUnchanged && timer.elapsed() < nLimitMS)
        QThread::msleep(1);
}

bool AbstractMotorOperation::awaitOwnEcho(int nUnchanged)
{
    return waitForEcho(nUnchanged) || awaitEchoOfStartedRequest(nUnchanged);
}

bool AbstractMotorOperation::echoOrSettlingReplySeen(int nUnchanged) const
{
    return sent || (!repliesNeedEcho() && result != nUnchanged);
}

bool AbstractMotorOperation::waitForEcho(int nUnchanged) const
{
    QElapsedTimer timer;
    timer.start();
    while (!echoOrSettlingReplySeen(nUnchanged)) {
        if (timer.elapsed() > s_nEchoTimeoutMS)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// After the echo wait ran out: takes the request back from the bus, or, when
// it is already on the line and cannot be, waits once more for its echo. A
// request that is nowhere (dropped when the bus closed) will never echo.
bool AbstractMotorOperation::awaitEchoOfStartedRequest(int nUnchanged)
{
    switch (withdrawRequest()) {
    case WithdrawResult::Withdrawn:
        return false;
    case WithdrawResult::NotPresent:
        // It may have gone out and echoed just after the wait ran out.
        return echoOrSettlingReplySeen(nUnchanged);
    case WithdrawResult::InFlight:
        return waitForEcho(nUnchanged);
    }
    return false;
}

bool AbstractMotorOperation::containsRequest(const QByteArray &datas) const
{
    // A shared copy: the search runs outside the lock.
    const QByteArray ownRequest = getRequest();
    return !ownRequest.isEmpty() && datas.contains(ownRequest);
}

int AbstractMotorOperation::replyTimeout() const
{
    return privateTimeout > 0 ? privateTimeout : s_nTimeoutMS.load();
}

AbstractMotorRebootOperation::AbstractMotorRebootOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

int AbstractMotorRebootOperation::exec()
{
    beginRun(ResultSuccess);
    // Busy before queueing: an error reply that comes at once is still taken.
    busy = true;
    if (!sendDatas())
        return finishRun(ResultNotSent);
    // Silence counts only once the request has left: the error-ack time runs
    // from its echo, not from the queueing.
    if (!awaitOwnEcho(ResultSuccess))
        return finishRun(ResultNotSent);
    const int nLimit = privateErrAckTimeout > 0 ? privateErrAckTimeout : s_nErrAckTimeoutMS.load();
    waitWhileResultIs(ResultSuccess, nLimit);
    closeRun();
    return getResult();
}

AbstractOperationWithoutResponse::AbstractOperationWithoutResponse(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

AbstractOperationWithoutResponse::AbstractOperationWithoutResponse(int nAckTimeout,
                                                                   int nErrCodeForTimeout,
                                                                   QObject *parent)
    : AbstractMotorOperation(parent), ackTimeout(nAckTimeout), errCodeForTimeout(nErrCodeForTimeout)
{ }

int AbstractOperationWithoutResponse::exec()
{
    beginRun(ResultPending);
    busy = true;
    if (!sendDatas())
        return finishRun(ResultNotSent);
    // The ack time runs from the echo, so that a busy bus does not eat it.
    // Without an ack time the probe is sent and left to itself.
    if (ackTimeout > 0 && !awaitOwnEcho(ResultPending))
        return finishRun(ResultNotSent);
    waitWhileResultIs(ResultPending, ackTimeout);
    closeRun();
    const int nResult = getResult();
    return nResult == ResultPending ? finishRun(errCodeForTimeout) : nResult;
}

AbstractCompositeOperation::AbstractCompositeOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

void AbstractCompositeOperation::setMotorAddr(int nAddr)
{
    AbstractMotorOperation::setMotorAddr(nAddr);
    for (AbstractMotorOperation *op : qAsConst(childOperations))
        op->setMotorAddr(nAddr);
}

// The scope covers the whole way through the children: exec() does not
// return while a frame is still on its way to a later child.
bool AbstractCompositeOperation::ParseDatas(const QByteArray &datas)
{
    const FrameHandlerScope inside(*this);
    if (!busy)
        return false;
    for (AbstractMotorOperation *op : qAsConst(childOperations))
        op->ParseDatas(datas);
    return true;
}

int AbstractCompositeOperation::exec()
{
    beginRun(ResultSuccess);
    busy = true;
    int nResult = ResultSuccess;
    for (AbstractMotorOperation *op : qAsConst(childOperations)) {
        nResult = op->exec();
        if (nResult != ResultSuccess)
            break;
    }
    return finishRun(nResult);
}

void AbstractCompositeOperation::addChildOperation(AbstractMotorOperation *op)
{
    op->setParent(this);
    childOperations.append(op);
}
