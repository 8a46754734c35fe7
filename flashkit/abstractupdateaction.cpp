/*
 * Runs one request to a drive's loader and reads its reply. A run begins by clearing the finished
 * flag, status and exception mark and restarting the timer, then hands the frame to the bus. A
 * reply is first checked as a Modbus exception, whose code becomes the status. CodedUpdateAction
 * builds address, code and payload, and takes only a whole 10-byte coded reply with status 0.
 */
#include "abstractupdateaction.h"

#include "algorithm.h"
#include "flashkitlogging.h"

AbstractUpdateAction::AbstractUpdateAction(int nAddr, int nFamily, QObject *parent)
    : QObject(parent), addr(nAddr), family(nFamily)
{ }

bool AbstractUpdateAction::isFinished()
{
    return finished;
}

void AbstractUpdateAction::sendRequest(const QByteArray &datas, int nTimeoutMS)
{
    beginExec();
    emit ReadySend(datas, nTimeoutMS);
}

void AbstractUpdateAction::beginExec()
{
    finished = false;
    status = 0;
    refusedByException = false;
    m_execTimer.start();
    qCDebug(lcFlashkit) << metaObject()->className() << "exec, address" << int(addr);
}

qint64 AbstractUpdateAction::msecsSinceExec() const
{
    // An invalid timer means beginExec() has not run yet, hence -1.
    return m_execTimer.isValid() ? m_execTimer.elapsed() : -1;
}

void AbstractUpdateAction::markAccepted()
{
    finished = true;
    qCDebug(lcFlashkit) << metaObject()->className() << "accepted, address" << int(addr);
}

quint8 AbstractUpdateAction::familyCode(quint8 applicationCode, quint8 bootloaderCode) const
{
    return isApplicationFamily() ? applicationCode : bootloaderCode;
}

bool AbstractUpdateAction::isFromOwnDrive(const QByteArray &datas) const
{
    // An empty frame never counts as the own drive's.
    return !datas.isEmpty() && quint8(datas.at(0)) == addr;
}

bool AbstractUpdateAction::takeExceptionReply(const QByteArray &datas, quint8 function)
{
    constexpr int kExceptionReplySize = 5;
    // Example: for function 0x43 only a 5-byte frame from this address with 0xC3 in byte 1 is
    // taken.
    if (datas.size() != kExceptionReplySize || !isFromOwnDrive(datas) ||
        quint8(datas.at(1)) != quint8(function | 0x80))
        return false;
    const quint8 exception = quint8(datas.at(2));
    qCDebug(lcFlashkit) << metaObject()->className() << "refused with exception" << int(exception)
                        << ", address" << int(addr);
    status = statusOfException(exception);
    refusedByException = true;
    return true;
}

int AbstractUpdateAction::statusOfException(quint8 exception)
{
    constexpr quint8 kIllegalFunction = 1;
    constexpr int kOtherExceptions = 0x100;
    // Example: exception 1 gives status 1, the loader's own "no such function"; exception 2 gives
    // 0x102 (258), above any status byte.
    return exception == kIllegalFunction ? int(exception) : kOtherExceptions | exception;
}

CodedUpdateAction::CodedUpdateAction(int nAddr, int nFamily, int nTimeoutMS, QObject *parent)
    : AbstractUpdateAction(nAddr, nFamily, parent), m_timeoutMS(nTimeoutMS)
{ }

bool CodedUpdateAction::exec()
{
    const quint8 nCode = code();
    // A code of 0 means the action has none in its current family: nothing is sent and the run
    // state stays as it was.
    if (nCode == 0) {
        qCWarning(lcFlashkit) << metaObject()->className() << "has no request code";
        return false;
    }
    QByteArray datas;
    datas.append(char(quint8(addr))).append(char(nCode)).append(payload());
    sendRequest(datas, m_timeoutMS);
    return true;
}

bool CodedUpdateAction::ParseDatas(const QByteArray &datas)
{
    // An exception reply refuses the request; otherwise only a whole coded
    // reply is read.
    const quint8 nCode = code();
    if (nCode == 0 || takeExceptionReply(datas, nCode))
        return false;
    if (datas.size() != kReplySize || !isFromOwnDrive(datas) || quint8(datas.at(1)) != nCode)
        return false;
    // Byte 2 is not examined; a nonzero status byte stays readable through getStatus() while
    // finished stays false.
    status = quint8(datas.at(3));
    if (status != 0)
        return false;
    // accepted() runs before markAccepted(), so its work is done by the time finished reads true.
    accepted(Algorithm::ByteArray2UIntR(datas, 4, 4));
    markAccepted();
    return true;
}
