/*
 * Implements the protocol-independent operation classes: constructors that store parameters and
 * set a display name, setters that the protocol subclasses read, and per-run resets that clear
 * results. One class has its own run loop over a motion-state query. Its exec sleeps, runs the
 * query, and stops on standstill or timeout. Its ParseDatas hands every incoming frame to that
 * query, so the status word is current when exec tests it. The self-check result is turned into
 * text here from its failure bits.
 */
#include "genericoperations.h"

#include "algorithm.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

namespace {

// functionCodeType of the alarm and self-check reads that use the
// diagnostics request; only that path starts from a cleared value.
const int diagnosticsRequest = 0;

} // namespace

ReadMotorParamOperation::ReadMotorParamOperation(QObject *parent) : AbstractMotorOperation(parent)
{ }

// Parameters go straight to the fields; the one-argument constructor keeps the defaults of
// register 0, 4 bytes and holding registers.
ReadMotorParamOperation::ReadMotorParamOperation(int nParamId, int nParamBytes, bool bReadOnly,
                                                 QObject *parent)
    : AbstractMotorOperation(parent),
      paramId(nParamId),
      paramBytes(nParamBytes),
      readOnly(bReadOnly)
{ }

void ReadMotorParamOperation::setParamId(int nParamId)
{
    paramId = nParamId;
}

void ReadMotorParamOperation::setParamBytes(int nParamBytes)
{
    paramBytes = nParamBytes;
}

void ReadMotorParamOperation::setReadOnly(bool bReadOnly)
{
    readOnly = bReadOnly;
}

WriteMotorParamOperation::WriteMotorParamOperation(QObject *parent) : AbstractMotorOperation(parent)
{ }

WriteMotorParamOperation::WriteMotorParamOperation(int nParamId, int nParamBytes, int nValue,
                                                   QObject *parent)
    : AbstractMotorOperation(parent), paramId(nParamId), paramBytes(nParamBytes), paramValue(nValue)
{ }

void WriteMotorParamOperation::setParamId(int nParamId)
{
    paramId = nParamId;
}

void WriteMotorParamOperation::setParamBytes(int nParamBytes)
{
    paramBytes = nParamBytes;
}

void WriteMotorParamOperation::setParamValue(int nValue)
{
    paramValue = nValue;
}

// Delegates with save type 0 so that the display name is set in one place for both constructors.
SaveMotorParamOperation::SaveMotorParamOperation(QObject *parent)
    : SaveMotorParamOperation(0, parent)
{ }

SaveMotorParamOperation::SaveMotorParamOperation(int nSaveType, QObject *parent)
    : AbstractMotorOperation(parent), saveType(nSaveType)
{
    setName(QStringLiteral("保存参数"));
}

void SaveMotorParamOperation::setSaveType(int nSaveType)
{
    saveType = nSaveType;
}

RecoverMotorParamOperation::RecoverMotorParamOperation(QObject *parent)
    : RecoverMotorParamOperation(0, parent)
{ }

RecoverMotorParamOperation::RecoverMotorParamOperation(int nRecoverType, QObject *parent)
    : AbstractMotorOperation(parent), recoverType(nRecoverType)
{
    setName(QStringLiteral("恢复出厂设置"));
}

void RecoverMotorParamOperation::setRecoverType(int nRecoverType)
{
    recoverType = nRecoverType;
}

ReadHardwareVersionOperation::ReadHardwareVersionOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("读硬件版本"));
}

// Clearing before each run means a run whose reply is never parsed reports 0, not the previous
// run's version.
void ReadHardwareVersionOperation::resetRunState()
{
    intVersion = 0;
}

// Decodes the value current at the call; no text is cached.
QString ReadHardwareVersionOperation::getStrVersion() const
{
    return Algorithm::decodeHardwareVersion(intVersion);
}

// Defaults to layer 3, the application.
ReadSoftwareVersionOperation::ReadSoftwareVersionOperation(QObject *parent)
    : ReadSoftwareVersionOperation(3, parent)
{ }

ReadSoftwareVersionOperation::ReadSoftwareVersionOperation(int nSoftwareType, QObject *parent)
    : AbstractMotorOperation(parent), softwareType(nSoftwareType)
{
    setName(QStringLiteral("读软件版本"));
}

void ReadSoftwareVersionOperation::setSoftwareType(int nSoftwareType)
{
    softwareType = nSoftwareType;
}

void ReadSoftwareVersionOperation::resetRunState()
{
    intVersion = 0;
}

QString ReadSoftwareVersionOperation::getStrVersion() const
{
    return Algorithm::decodeSoftwareVersion(intVersion);
}

ReadSerialNumberOperation::ReadSerialNumberOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("读序列号"));
}

// Here it is set to 0, while a never-run operation holds -1, so a caller can tell a run that read
// nothing from no run at all.
void ReadSerialNumberOperation::resetRunState()
{
    serialNumber = 0;
}

GenericRebootOperation::GenericRebootOperation(QObject *parent)
    : AbstractMotorRebootOperation(parent)
{
    setName(QStringLiteral("重启"));
}

SaveAsHomeOperation::SaveAsHomeOperation(QObject *parent) : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("设置为原点"));
}

SaveAsZeroOperation::SaveAsZeroOperation(QObject *parent) : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("设置为零点"));
}

WriteControlWordOperation::WriteControlWordOperation(QObject *parent)
    : AbstractCompositeOperation(parent)
{ }

WriteControlWordOperation::WriteControlWordOperation(int nControlWord, QObject *parent)
    : AbstractCompositeOperation(parent), controlWord(nControlWord)
{ }

void WriteControlWordOperation::setControlWord(int nControlWord)
{
    controlWord = nControlWord;
}

MotorMoveOperation::MotorMoveOperation(QObject *parent) : AbstractCompositeOperation(parent) { }

MotorMoveOperation::MotorMoveOperation(int nSteps, QObject *parent)
    : AbstractCompositeOperation(parent), steps(nSteps)
{ }

void MotorMoveOperation::setSteps(int nSteps)
{
    steps = nSteps;
}

MotorGotoOperation::MotorGotoOperation(QObject *parent) : AbstractCompositeOperation(parent) { }

MotorGotoOperation::MotorGotoOperation(int nPosition, QObject *parent)
    : AbstractCompositeOperation(parent), position(nPosition)
{ }

void MotorGotoOperation::setPosition(int nPosition)
{
    position = nPosition;
}

MotorGohomeOperation::MotorGohomeOperation(QObject *parent) : AbstractCompositeOperation(parent) { }

QueryMotionStateOperation::QueryMotionStateOperation(QObject *parent)
    : AbstractCompositeOperation(parent)
{ }

WaitForMotionStoped::WaitForMotionStoped(QObject *parent) : AbstractMotorOperation(parent) { }

WaitForMotionStoped::WaitForMotionStoped(int nQueryInterval, int nWaitTimeout, QObject *parent)
    : AbstractMotorOperation(parent), queryInterval(nQueryInterval), waitTimeout(nWaitTimeout)
{ }

// Forwards the address so the inner query talks to the same drive; before setQuery there is no
// query and only this operation's address changes.
void WaitForMotionStoped::setMotorAddr(int nAddr)
{
    AbstractMotorOperation::setMotorAddr(nAddr);
    if (query)
        query->setMotorAddr(nAddr);
}

// Every frame goes to the query, whose parse updates the status word that exec tests; the query's
// own return value is ignored, and true comes back even with no query.
bool WaitForMotionStoped::ParseDatas(const QByteArray &datas)
{
    const FrameHandlerScope inside(*this);
    if (query)
        query->ParseDatas(datas);
    return true;
}

// Runs the query repeatedly on the calling thread, sleeping queryInterval ms before each attempt;
// busy is true only while the query runs. A missing query ends as ResultNotSent, standstill as
// ResultSuccess, and a timeout as ResultPending rather than a failure. Example: an interval of 100
// and a timeout of 2000 give about 2000 / (100 + query time) queries, fewer than 20.
int WaitForMotionStoped::exec()
{
    beginRun(ResultPending);
    if (!query)
        return finishRun(ResultNotSent);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // At least 1 ms: a bus that fails every query at once must not be
        // polled in a busy loop.
        QThread::msleep(static_cast<unsigned long>(qMax(1, queryInterval)));
        busy = true;
        const int nQuery = query->exec();
        busy = false;
        // A failed query does not end the wait; only a successful one whose status word is
        // MotionFinished (0x37) does.
        if (nQuery == ResultSuccess &&
            query->getStatusWord() == QueryMotionStateOperation::MotionFinished)
            return finishRun(ResultSuccess);
        // The timeout is checked after the query, so even a timeout of 0 makes one attempt.
        if (timer.elapsed() >= waitTimeout)
            return finishRun(ResultPending);
    }
}

// op must not be null. Reparenting makes this operation delete it. It takes the address already
// set, because setMotorAddr only forwards to a query that exists.
void WaitForMotionStoped::setQuery(QueryMotionStateOperation *op)
{
    op->setParent(this);
    op->setMotorAddr(motorAddr);
    query = op;
}

MotorOnlineTestOperation::MotorOnlineTestOperation(QObject *parent)
    : AbstractOperationWithoutResponse(parent)
{ }

MotorOnlineTestOperation::MotorOnlineTestOperation(int nAckTimeout, int nErrCodeForTimeout,
                                                   QObject *parent)
    : AbstractOperationWithoutResponse(nAckTimeout, nErrCodeForTimeout, parent)
{ }

QueryLatelyAlarmOperation::QueryLatelyAlarmOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("查询最近的报警"));
}

void QueryLatelyAlarmOperation::resetRunState()
{
    // Only the diagnostics request (type 0) starts from 0; the register request and the unset
    // default -1 keep the last alarm code.
    if (functionCodeType == diagnosticsRequest)
        alarmCode = 0;
}

MotorSelfCheckOperation::MotorSelfCheckOperation(QObject *parent) : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("设备自检"));
}

void MotorSelfCheckOperation::resetRunState()
{
    if (functionCodeType == diagnosticsRequest)
        checkResult = 0;
}

// Reads the atomic once so that every bit comes from the same value. Bits 0 to 3 name units in
// that order, joined by "、". For example, 5 (bits 0 and 2) gives the encoder and EEPROM names
// followed by "不合格". Higher bits name nothing, so 16 gives "不合格" alone.
QString MotorSelfCheckOperation::getCheckResultDes() const
{
    const int nResult = checkResult;
    if (nResult == 0)
        return QStringLiteral("合格");
    const QString units[] = {QStringLiteral("编码器"), QStringLiteral("通信"),
                             QStringLiteral("EEPROM"), QStringLiteral("驱动")};
    QStringList failed;
    for (int bit = 0; bit < 4; ++bit) {
        if (nResult & (1 << bit))
            failed << units[bit];
    }
    return failed.join(QStringLiteral("、")) + QStringLiteral("不合格");
}

WriteSerialNumberOnAPP::WriteSerialNumberOnAPP(QObject *parent) : AbstractMotorOperation(parent) { }

// Only stores the number for the next run.
void WriteSerialNumberOnAPP::setSerialNumber(unsigned int nSerialNumber)
{
    serialNumber = nSerialNumber;
}
