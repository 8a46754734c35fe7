/*
 * Modbus forms of the synchronous motion actions: the prepare actions write each drive's motion
 * block starting at the control word, and the sync signal then sends one control-word write to
 * address 0 that starts every drive at once. Each action owns one child operation, registered with
 * addChildOperation, that does the bus work. Its setters pass the new type, steps or position to
 * the base class and rebuild the child's frame or data to match.
 */
#include "modbussyncactions.h"

#include "driveregisters.h"

namespace {

using namespace DriveRegisters;

enum { ErrorAckMs = 1, BlockBytes = 8, BroadcastAddress = 0 };

// Builds a 6-byte single-register write to address 0 with only the low bytes of register and value
// set. Type 2 selects StartAbsolute and any other type selects StartRelative.
QByteArray startFrame(int nType)
{
    QByteArray frame(6, '\0');
    frame[0] = char(BroadcastAddress);
    frame[1] = char(WriteSingle);
    frame[3] = char(ControlWord);
    frame[5] = char(nType == 2 ? StartAbsolute : StartRelative);
    return frame;
}

} // namespace

SendBroadcastMessage_Modbus::SendBroadcastMessage_Modbus(const QByteArray &frame,
                                                         quint8 nFunctionCode, QObject *parent)
    : ModbusOperation(parent), m_frame(frame), m_functionCode(nFunctionCode)
{
    setPrivateErrAckTimeout(ErrorAckMs);
}

bool SendBroadcastMessage_Modbus::sendDatas()
{
    if (m_frame.isEmpty())
        return false;
    QByteArray frame = m_frame;
    // The address byte is forced to 0 even when setFrame supplied another one, so the write always
    // reaches every drive.
    frame[0] = char(BroadcastAddress);
    // A timeout of 0: the send thread waits for no reply.
    return queueFrame(frame, 0, 1);
}

// An error reply of its function, from whichever drive.
bool SendBroadcastMessage_Modbus::parseFrame(const QByteArray &datas)
{
    // Only an error reply to this function is accepted. The frame must pass the base parse and
    // hold at least 3 bytes, and byte 2 carries the exception code that is published.
    if (!AbstractMotorRebootOperation::ParseDatas(datas) || datas.size() < 3 ||
        quint8(datas.at(1)) != errorCodeOf(m_functionCode))
        return false;
    const int nCode = quint8(datas.at(2));
    publishResult(nCode, modbusReplyErrorText(nCode, datas));
    return true;
}

AbstractSyncSignal_Modbus::AbstractSyncSignal_Modbus(QObject *parent)
    : AbstractSyncSignal(parent),
      m_broadcast(new SendBroadcastMessage_Modbus(startFrame(type), WriteSingle))
{
    addChildOperation(m_broadcast);
}

void AbstractSyncSignal_Modbus::setType(int nType)
{
    AbstractSyncSignal::setType(nType);
    m_broadcast->setFrame(startFrame(nType));
}

int AbstractSyncSignal_Modbus::exec()
{
    // Type 0 reports success without running the base exec, so no broadcast is sent.
    if (type == 0) {
        publishResult(ResultSuccess);
        return ResultSuccess;
    }
    return AbstractSyncSignal::exec();
}

SyncMovePrepareAction_Modbus::SyncMovePrepareAction_Modbus(int nSteps, QObject *parent)
    : SyncMovePrepareAction(nSteps, parent),
      m_block(new WriteMultiParamsOperation_Modbus(ControlWord, BlockBytes,
                                                   relativeMoveBlock(nSteps)))
{
    addChildOperation(m_block);
}

void SyncMovePrepareAction_Modbus::setSteps(int nSteps)
{
    SyncMovePrepareAction::setSteps(nSteps);
    m_block->setDatas(relativeMoveBlock(nSteps));
}

SyncGotoPrepareAction_Modbus::SyncGotoPrepareAction_Modbus(int nPosition, QObject *parent)
    : SyncGotoPrepareAction(nPosition, parent),
      m_block(new WriteMultiParamsOperation_Modbus(ControlWord, BlockBytes,
                                                   absoluteMoveBlock(nPosition)))
{
    addChildOperation(m_block);
}

void SyncGotoPrepareAction_Modbus::setPosition(int nPosition)
{
    SyncGotoPrepareAction::setPosition(nPosition);
    m_block->setDatas(absoluteMoveBlock(nPosition));
}

LockstepStateChecker_Modbus::LockstepStateChecker_Modbus(QObject *parent)
    : LockstepStateChecker(parent), m_query(new QueryMotionStateOperation_Modbus)
{
    addChildOperation(m_query);
}

int LockstepStateChecker_Modbus::exec()
{
    // statusWord and currentPos are copied only after the base exec succeeds. On failure they keep
    // their previous values.
    const int nResult = LockstepStateChecker::exec();
    if (nResult != ResultSuccess)
        return nResult;
    statusWord = quint16(m_query->getStatusWord() & 0xFFFF);
    currentPos = m_query->getCurrentPos();
    return ResultSuccess;
}
