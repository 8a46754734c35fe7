/*
 * Builds the Modbus versions of the generic drive operations in three styles. Single-request
 * classes own one register request object, which their constructor and setters keep current;
 * sendDatas sends it and parseFrame takes the matching reply. Composite classes add child write or
 * read operations, keeping pointers only to the children their setters or results need. Probe and
 * diagnostic classes assemble raw six-byte frames with frameOf, recognise replies byte by byte,
 * and choose between a diagnostics path and a register path through functionCodeType. Parameter
 * widths of 1 to 4 bytes are rounded up to whole registers, right-aligned in the data, and checked
 * only at send time.
 */
#include "modbusgenericoperations.h"

#include "algorithm.h"
#include "driveregisters.h"
#include "fieldlinklogging.h"
#include "runlog.h"

namespace {

using namespace DriveRegisters;

// Reply sizes count whole frames including the two CRC bytes; the parsers tell reply kinds apart
// partly by these lengths.
enum {
    CrcBytes = 2,
    ExceptionReplyBytes = 5, // address, error code, exception code, CRC
    DiagnosticsReplyBytes = 8, // address, 8, sub-function, value, CRC
    MotionStateBytes = 8, // registers 31-34
    // Presence, register-path alarm and register-path self-check requests wait 30 ms and are sent
    // once. The diagnostics path waits 100 ms with three attempts.
    ProbeTimeoutMs = 30,
    DiagnosticsTimeoutMs = 100,
    DiagnosticsAttempts = 3,
    MaxParamBytes = 4,
};

// Matched against functionCodeType; any other value makes the probe send nothing.
enum FunctionCodeType { DiagnosticsPath = 0, RegisterPath = 1 };

// Self-check bits reported when the register path is refused: all four
// units failed.
const int AllUnitsFailed = 0x0F;

// Rounds bytes up to 16-bit registers: 1 and 2 bytes give 1, 3 and 4 bytes give 2, and an 8-byte
// move block gives 4.
int registersFor(int nBytes)
{
    return (nBytes + 1) / 2;
}

bool validParamBytes(int nBytes)
{
    return nBytes >= 1 && nBytes <= MaxParamBytes;
}

// A parameter value in the data area of its registers, right-aligned: a
// 1-byte parameter of 0x12 is the register value 0x0012.
QByteArray paramArea(int nValue, int nBytes)
{
    // A width outside 1 to 4 yields an empty area; the send methods refuse such widths before
    // anything is queued.
    if (!validParamBytes(nBytes))
        return {};
    QByteArray area(2 * registersFor(nBytes), '\0');
    // Example: 3 bytes give a 4-byte area, and the value fills bytes 1 to 3 while byte 0 stays
    // zero.
    Algorithm::UInt2ByteArrayR(unsigned(nValue), area, area.size() - nBytes, nBytes);
    return area;
}

// The value of a parameter from its registers' data, right-aligned.
int paramValueOf(const QByteArray &area, int nBytes)
{
    // Reads only the last nBytes of the data, the inverse of paramArea, so the padding byte of a
    // 3-byte parameter is ignored.
    return int(Algorithm::ByteArray2UIntR(area, area.size() - nBytes, nBytes));
}

quint32 word32(const QByteArray &data)
{
    return Algorithm::ByteArray2UIntR(data, 0, 4);
}

QByteArray word32Data(quint32 nValue)
{
    QByteArray data(4, '\0');
    Algorithm::UInt2ByteArrayR(nValue, data, 0, 4);
    return data;
}

int wordAt(const QByteArray &frame, int offset)
{
    return int(Algorithm::ByteArray2UIntR(frame, offset, 2));
}

quint8 byteAt(const QByteArray &frame, int offset)
{
    return quint8(frame.at(offset));
}

// Builds a 6-byte request without CRC: the address (its low 8 bits only), the function code, then
// two 16-bit fields such as register and count, or sub-function and data.
QByteArray frameOf(int nAddr, quint8 function, int first, int second)
{
    QByteArray frame(6, '\0');
    frame[0] = char(nAddr & 0xFF);
    frame[1] = char(function);
    Algorithm::UInt2ByteArrayR(unsigned(first), frame, 2, 2);
    Algorithm::UInt2ByteArrayR(unsigned(second), frame, 4, 2);
    return frame;
}

bool isFrom(const QByteArray &datas, int nAddr)
{
    // Requires at least the address and function bytes before the parsers read byte 1.
    return datas.size() >= 2 && byteAt(datas, 0) == (nAddr & 0xFF);
}

bool isExceptionReply(const QByteArray &datas, quint8 errorFunction)
{
    return datas.size() == ExceptionReplyBytes && byteAt(datas, 1) == errorFunction;
}

bool isDiagnosticsReply(const QByteArray &datas, int subFunction)
{
    return datas.size() == DiagnosticsReplyBytes && byteAt(datas, 1) == Diagnostics &&
            wordAt(datas, 2) == subFunction;
}

// A function-4 reply for register reg (inserted by the master) whose data
// holds at least one register.
bool isInputRegisterReply(const QByteArray &datas, int reg)
{
    enum { DataOffset = 5 };
    // The minimum frame is 9 bytes: address, function, 2-byte register, byte count, one 2-byte
    // register and CRC. The alarm parser therefore reads the value at offset 5.
    return datas.size() >= DataOffset + 2 + CrcBytes && byteAt(datas, 1) == ReadInput &&
            wordAt(datas, 2) == reg && byteAt(datas, 4) >= 2;
}

void logBadWidth(const char *className, int nRegister, int nBytes)
{
    writeError(QStringLiteral("Opcraft"),
               QStringLiteral("%1: parameter %2 has %3 bytes, outside 1 to 4; not sent")
                       .arg(QLatin1String(className))
                       .arg(nRegister)
                       .arg(nBytes));
}

quint16 saveCommand(int nType)
{
    // Type 0 selects SaveCommand; any other type, negative ones included, selects
    // SaveCommandOther, and restoreCommand below follows the same rule.
    return nType == 0 ? SaveCommand : SaveCommandOther;
}

quint16 restoreCommand(int nType)
{
    return nType == 0 ? RestoreCommand : RestoreCommandOther;
}

} // namespace

// The byte count only sizes the request, so 8 bytes become 4 registers. setDatas later replaces
// the data without changing that count.
WriteMultiParamsOperation_Modbus::WriteMultiParamsOperation_Modbus(int nStartRegister, int nBytes,
                                                                   const QByteArray &datas,
                                                                   QObject *parent)
    : ModbusRegisterOperation(parent), m_write(nStartRegister, registersFor(nBytes), datas)
{ }

void WriteMultiParamsOperation_Modbus::setDatas(const QByteArray &datas)
{
    m_write.setData(datas);
}

bool WriteMultiParamsOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_write);
}

bool WriteMultiParamsOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

ReadMultiParamsOperation_Modbus::ReadMultiParamsOperation_Modbus(quint8 nFunctionCode,
                                                                 int nStartRegister, int nCount,
                                                                 QObject *parent)
    : ModbusRegisterOperation(parent), m_read(nFunctionCode, nStartRegister, nCount)
{ }

bool ReadMultiParamsOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_read);
}

// The data stays in the request object, which clears it for every run.
bool ReadMultiParamsOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_read, datas);
}

// Defaults to parameter 0, 4 bytes, read from holding registers.
ReadMotorParamOperation_Modbus::ReadMotorParamOperation_Modbus(QObject *parent)
    : ReadMotorParamOperation_Modbus(0, 4, false, parent)
{ }

ReadMotorParamOperation_Modbus::ReadMotorParamOperation_Modbus(int nParamId, int nParamBytes,
                                                               bool bReadOnly, QObject *parent)
    : ModbusRegisterOperation(nParamId, nParamBytes, bReadOnly, parent),
      m_read(ReadHolding, nParamId, registersFor(nParamBytes))
{
    rebuild();
}

// Rebuilds the whole request from the base class fields. The setters call the base setter first so
// that rebuild sees the new value. Read-only parameters are input registers and are read with
// ReadInput.
void ReadMotorParamOperation_Modbus::rebuild()
{
    m_read.setFunctionCode(readOnly ? ReadInput : ReadHolding);
    m_read.setStartRegister(paramId);
    m_read.setCount(registersFor(paramBytes));
}

void ReadMotorParamOperation_Modbus::setParamId(int nParamId)
{
    ReadMotorParamOperation::setParamId(nParamId);
    rebuild();
}

void ReadMotorParamOperation_Modbus::setParamBytes(int nParamBytes)
{
    ReadMotorParamOperation::setParamBytes(nParamBytes);
    rebuild();
}

void ReadMotorParamOperation_Modbus::setReadOnly(bool bReadOnly)
{
    ReadMotorParamOperation::setReadOnly(bReadOnly);
    rebuild();
}

bool ReadMotorParamOperation_Modbus::sendDatas()
{
    // The width is checked here rather than in the setters, which accept any value. An
    // out-of-range width is logged and nothing is queued.
    if (!validParamBytes(paramBytes)) {
        logBadWidth(metaObject()->className(), paramId, paramBytes);
        return false;
    }
    return sendRegisterRequest(m_read);
}

bool ReadMotorParamOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeRead(m_read, datas, [this](const QByteArray &data) {
        // Example: a 3-byte parameter reads 2 registers (4 bytes) and keeps the last 3.
        paramValue = paramValueOf(data, paramBytes);
    });
}

WriteMotorParamOperation_Modbus::WriteMotorParamOperation_Modbus(QObject *parent)
    : WriteMotorParamOperation_Modbus(0, 4, 0, parent)
{ }

WriteMotorParamOperation_Modbus::WriteMotorParamOperation_Modbus(int nParamId, int nParamBytes,
                                                                 int nValue, QObject *parent)
    : ModbusRegisterOperation(nParamId, nParamBytes, nValue, parent),
      m_write(nParamId, registersFor(nParamBytes), {})
{
    // The request was built with empty data; it is filled here from the fields the base
    // constructor stored.
    rebuild();
}

void WriteMotorParamOperation_Modbus::rebuild()
{
    m_write.setStartRegister(paramId);
    m_write.setCount(registersFor(paramBytes));
    m_write.setData(paramArea(paramValue, paramBytes));
}

void WriteMotorParamOperation_Modbus::setParamId(int nParamId)
{
    WriteMotorParamOperation::setParamId(nParamId);
    rebuild();
}

void WriteMotorParamOperation_Modbus::setParamBytes(int nParamBytes)
{
    WriteMotorParamOperation::setParamBytes(nParamBytes);
    rebuild();
}

void WriteMotorParamOperation_Modbus::setParamValue(int nValue)
{
    WriteMotorParamOperation::setParamValue(nValue);
    rebuild();
}

bool WriteMotorParamOperation_Modbus::sendDatas()
{
    if (!validParamBytes(paramBytes)) {
        logBadWidth(metaObject()->className(), paramId, paramBytes);
        return false;
    }
    return sendRegisterRequest(m_write);
}

bool WriteMotorParamOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

SaveMotorParamOperation_Modbus::SaveMotorParamOperation_Modbus(int nSaveType, QObject *parent)
    : ModbusRegisterOperation(nSaveType, parent), m_write(SaveParameters, saveCommand(nSaveType))
{ }

void SaveMotorParamOperation_Modbus::setSaveType(int nSaveType)
{
    SaveMotorParamOperation::setSaveType(nSaveType);
    // The command value follows the type, as in the constructor.
    m_write.setValue(saveCommand(nSaveType));
}

bool SaveMotorParamOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_write);
}

bool SaveMotorParamOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

RecoverMotorParamOperation_Modbus::RecoverMotorParamOperation_Modbus(int nRecoverType,
                                                                     QObject *parent)
    : ModbusRegisterOperation(nRecoverType, parent),
      m_write(RestoreFactory, restoreCommand(nRecoverType))
{ }

void RecoverMotorParamOperation_Modbus::setRecoverType(int nRecoverType)
{
    RecoverMotorParamOperation::setRecoverType(nRecoverType);
    m_write.setValue(restoreCommand(nRecoverType));
}

bool RecoverMotorParamOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_write);
}

bool RecoverMotorParamOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

ReadHardwareVersionOperation_Modbus::ReadHardwareVersionOperation_Modbus(QObject *parent)
    : ModbusRegisterOperation(parent), m_read(HardwareVersion, 2)
{ }

bool ReadHardwareVersionOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_read);
}

bool ReadHardwareVersionOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeRead(m_read, datas,
                    [this](const QByteArray &data) { intVersion = int(word32(data)); });
}

ReadSoftwareVersionOperation_Modbus::ReadSoftwareVersionOperation_Modbus(int nSoftwareType,
                                                                         QObject *parent)
    : ModbusRegisterOperation(nSoftwareType, parent),
      m_read(softwareVersionRegister(nSoftwareType), 2)
{ }

void ReadSoftwareVersionOperation_Modbus::setSoftwareType(int nSoftwareType)
{
    ReadSoftwareVersionOperation::setSoftwareType(nSoftwareType);
    m_read.setStartRegister(softwareVersionRegister(nSoftwareType));
}

bool ReadSoftwareVersionOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_read);
}

bool ReadSoftwareVersionOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeRead(m_read, datas,
                    [this](const QByteArray &data) { intVersion = int(word32(data)); });
}

ReadSerialNumberOperation_Modbus::ReadSerialNumberOperation_Modbus(QObject *parent)
    : ModbusRegisterOperation(parent), m_read(SerialNumber, 2)
{ }

bool ReadSerialNumberOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_read);
}

bool ReadSerialNumberOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeRead(m_read, datas,
                    [this](const QByteArray &data) { serialNumber = int(word32(data)); });
}

GenericRebootOperation_Modbus::GenericRebootOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(Restart, 2, word32Data(RestartCommand))
{ }

bool GenericRebootOperation_Modbus::sendDatas()
{
    // Queued directly, once, waiting s_nErrAckTimeoutMS.
    return queueRequest(m_write, s_nErrAckTimeoutMS, 1);
}

bool GenericRebootOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

SaveAsHomeOperation_Modbus::SaveAsHomeOperation_Modbus(QObject *parent)
    : ModbusRegisterOperation(parent), m_write(SetHome, SetHomeCommand)
{ }

bool SaveAsHomeOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_write);
}

bool SaveAsHomeOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

SaveAsZeroOperation_Modbus::SaveAsZeroOperation_Modbus(QObject *parent)
    : ModbusRegisterOperation(parent), m_write(SetZero, SetZeroCommand)
{ }

bool SaveAsZeroOperation_Modbus::sendDatas()
{
    return sendRegisterRequest(m_write);
}

bool SaveAsZeroOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

WriteControlWordOperation_Modbus::WriteControlWordOperation_Modbus(int nControlWord,
                                                                   QObject *parent)
    : WriteControlWordOperation(nControlWord, parent),
      m_write(new WriteMotorParamOperation_Modbus(ControlWord, 2, nControlWord))
{
    // The child writes the 2-byte control word. This pointer is kept so that setControlWord can
    // change the child's value.
    addChildOperation(m_write);
}

void WriteControlWordOperation_Modbus::setControlWord(int nControlWord)
{
    WriteControlWordOperation::setControlWord(nControlWord);
    m_write->setParamValue(nControlWord);
}

MotorMoveOperation_Modbus::MotorMoveOperation_Modbus(int nSteps, QObject *parent)
    : MotorMoveOperation(nSteps, parent),
      m_block(new WriteMultiParamsOperation_Modbus(ControlWord, 8, relativeMoveBlock(nSteps)))
{
    // The 8-byte block covers four registers from ControlWord. The start command is added after it
    // and is not kept, since it never changes.
    addChildOperation(m_block);
    addChildOperation(new WriteMotorParamOperation_Modbus(ControlWord, 2, StartRelative));
}

void MotorMoveOperation_Modbus::setSteps(int nSteps)
{
    MotorMoveOperation::setSteps(nSteps);
    // Only the block data changes; the start child stays as built.
    m_block->setDatas(relativeMoveBlock(nSteps));
}

MotorGotoOperation_Modbus::MotorGotoOperation_Modbus(int nPosition, QObject *parent)
    : MotorGotoOperation(nPosition, parent),
      m_block(new WriteMultiParamsOperation_Modbus(ControlWord, 8, absoluteMoveBlock(nPosition)))
{
    // Same pattern as the relative move, with the absolute block and StartAbsolute.
    addChildOperation(m_block);
    addChildOperation(new WriteMotorParamOperation_Modbus(ControlWord, 2, StartAbsolute));
}

void MotorGotoOperation_Modbus::setPosition(int nPosition)
{
    MotorGotoOperation::setPosition(nPosition);
    m_block->setDatas(absoluteMoveBlock(nPosition));
}

MotorGohomeOperation_Modbus::MotorGohomeOperation_Modbus(QObject *parent)
    : MotorGohomeOperation(parent)
{
    // Two control word writes, AbsoluteMode first and then StartAbsolute, with no position block.
    addChildOperation(new WriteMotorParamOperation_Modbus(ControlWord, 2, AbsoluteMode));
    addChildOperation(new WriteMotorParamOperation_Modbus(ControlWord, 2, StartAbsolute));
}

QueryMotionStateOperation_Modbus::QueryMotionStateOperation_Modbus(QObject *parent)
    : QueryMotionStateOperation(parent),
      m_read(new ReadMultiParamsOperation_Modbus(ReadInput, StatusWord, 4))
{
    // One child reads four input registers (8 bytes) from StatusWord; exec decodes that child's
    // data.
    addChildOperation(m_read);
}

int QueryMotionStateOperation_Modbus::exec()
{
    const int nResult = QueryMotionStateOperation::exec();
    // Any non-success result of the base exec is returned unchanged.
    if (nResult != ResultSuccess)
        return nResult;
    const QByteArray data = m_read->getReplyData();
    // A reply of any other length is reported as ResultPending, with the data in printable form
    // from ByteArray2String.
    if (data.size() != MotionStateBytes) {
        const QString text = QStringLiteral("QueryMotionStateOperation faild: len = %1, datas = %2")
                                     .arg(data.size())
                                     .arg(Algorithm::ByteArray2String(data));
        qCDebug(lcFieldlink) << text;
        publishResult(ResultPending, text);
        return ResultPending;
    }
    // Bytes 0-1 give the status word and bytes 4-7 the position; bytes 2-3 are not used.
    statusWord = Algorithm::ByteArray2UIntR(data, 0, 2);
    currentPos = int(Algorithm::ByteArray2UIntR(data, 4, 4));
    return ResultSuccess;
}

WaitForMotionStoped_Modbus::WaitForMotionStoped_Modbus(QObject *parent)
    : WaitForMotionStoped(parent)
{
    // Both constructors install the same query; they differ only in the interval and timeout
    // passed on.
    setQuery(new QueryMotionStateOperation_Modbus);
}

WaitForMotionStoped_Modbus::WaitForMotionStoped_Modbus(int nQueryInterval, int nWaitTimeout,
                                                       QObject *parent)
    : WaitForMotionStoped(nQueryInterval, nWaitTimeout, parent)
{
    setQuery(new QueryMotionStateOperation_Modbus);
}

MotorOnlineTestOnAPP_Modbus::MotorOnlineTestOnAPP_Modbus(QObject *parent) : ModbusOperation(parent)
{ }

MotorOnlineTestOnAPP_Modbus::MotorOnlineTestOnAPP_Modbus(int nAckTimeout, int nErrCodeForTimeout,
                                                         QObject *parent)
    : ModbusOperation(nAckTimeout, nErrCodeForTimeout, parent)
{ }

bool MotorOnlineTestOnAPP_Modbus::sendDatas()
{
    // Reads one input register at Presence, waiting 30 ms, and sends it once.
    return queueFrame(frameOf(getMotorAddr(), ReadInput, Presence, 1), ProbeTimeoutMs, 1);
}

bool MotorOnlineTestOnAPP_Modbus::parseFrame(const QByteArray &datas)
{
    // Any frame from this address whose function byte is ReadInput counts as presence, whatever
    // its data; a frame with any other function byte is left.
    if (!MotorOnlineTestOperation::ParseDatas(datas) || !isFrom(datas, getMotorAddr()) ||
        byteAt(datas, 1) != ReadInput)
        return false;
    publishResult(ResultSuccess);
    return true;
}

MotorOnlineTestOnLoader_Modbus::MotorOnlineTestOnLoader_Modbus(quint8 code, int nAckTimeout,
                                                               int nErrCodeForTimeout,
                                                               QObject *parent)
    : ModbusLoaderCodeOperation(code, nAckTimeout, nErrCodeForTimeout, parent)
{ }

// Whatever status the loader reports, it answered: it is there.
int MotorOnlineTestOnLoader_Modbus::resultOfStatus(int nStatus) const
{
    Q_UNUSED(nStatus)
    return ResultSuccess;
}

int MotorOnlineTestOnLoader_Modbus::sendTimeoutMs() const
{
    // Loader probes use the same 30 ms wait as the application probe.
    return ProbeTimeoutMs;
}

// Defaults to an acknowledgment timeout of 50 and ResultPending on timeout.
MotorOnlineTestOnIAP_Modbus::MotorOnlineTestOnIAP_Modbus(QObject *parent)
    : MotorOnlineTestOnIAP_Modbus(50, ResultPending, parent)
{ }

MotorOnlineTestOnIAP_Modbus::MotorOnlineTestOnIAP_Modbus(int nAckTimeout, int nErrCodeForTimeout,
                                                         QObject *parent)
    : MotorOnlineTestOnLoader_Modbus(PresenceTestOnIAP, nAckTimeout, nErrCodeForTimeout, parent)
{ }

MotorOnlineTestOnIAPAPP_Modbus::MotorOnlineTestOnIAPAPP_Modbus(QObject *parent)
    : MotorOnlineTestOnIAPAPP_Modbus(50, ResultPending, parent)
{ }

MotorOnlineTestOnIAPAPP_Modbus::MotorOnlineTestOnIAPAPP_Modbus(int nAckTimeout,
                                                               int nErrCodeForTimeout,
                                                               QObject *parent)
    : MotorOnlineTestOnLoader_Modbus(PresenceTestOnIAPAPP, nAckTimeout, nErrCodeForTimeout, parent)
{ }

QueryLatelyAlarmOperation_Modbus::QueryLatelyAlarmOperation_Modbus(QObject *parent)
    : ModbusOperation(parent)
{ }

bool QueryLatelyAlarmOperation_Modbus::sendDatas()
{
    // The diagnostics path asks LatestAlarmDiagnostics with data 0; the register path reads one
    // input register at LatestAlarm.
    const int nAddr = getMotorAddr();
    switch (functionCodeType) {
    case DiagnosticsPath:
        return queueFrame(frameOf(nAddr, Diagnostics, LatestAlarmDiagnostics, 0),
                          DiagnosticsTimeoutMs, DiagnosticsAttempts);
    case RegisterPath:
        return queueFrame(frameOf(nAddr, ReadInput, LatestAlarm, 1), ProbeTimeoutMs, 1);
    default:
        return false;
    }
}

bool QueryLatelyAlarmOperation_Modbus::parseFrame(const QByteArray &datas)
{
    // Only a pending operation takes a reply, so once a result is published, later frames are
    // ignored.
    if (!QueryLatelyAlarmOperation::ParseDatas(datas) || getResult() != ResultPending ||
        !isFrom(datas, getMotorAddr()))
        return false;
    // An exception reply to either function ends the operation with its exception code as the
    // result, whichever path was used.
    for (quint8 errorFunction : {errorCodeOf(Diagnostics), errorCodeOf(ReadInput)}) {
        if (isExceptionReply(datas, errorFunction)) {
            publishResult(byteAt(datas, 2), modbusReplyErrorText(byteAt(datas, 2), datas));
            return true;
        }
    }
    // A diagnostics reply carries the value at offset 4, after address, function and sub-function.
    // A register reply carries it at offset 5, after the byte count.
    if (isDiagnosticsReply(datas, LatestAlarmDiagnostics))
        alarmCode = wordAt(datas, 4);
    else if (isInputRegisterReply(datas, LatestAlarm))
        alarmCode = wordAt(datas, 5);
    else
        return false;
    publishResult(ResultSuccess);
    return true;
}

MotorSelfCheckOperation_Modbus::MotorSelfCheckOperation_Modbus(QObject *parent)
    : ModbusOperation(parent)
{ }

bool MotorSelfCheckOperation_Modbus::sendDatas()
{
    const int nAddr = getMotorAddr();
    switch (functionCodeType) {
    case DiagnosticsPath:
        return queueFrame(frameOf(nAddr, Diagnostics, SelfCheckDiagnostics, 0),
                          DiagnosticsTimeoutMs, DiagnosticsAttempts);
    case RegisterPath:
        return queueFrame(frameOf(nAddr, WriteSingle, SelfCheckCommand, SelfCheckValue),
                          ProbeTimeoutMs, 1);
    default:
        return false;
    }
}

bool MotorSelfCheckOperation_Modbus::parseFrame(const QByteArray &datas)
{
    if (!MotorSelfCheckOperation::ParseDatas(datas) || getResult() != ResultPending ||
        !isFrom(datas, getMotorAddr()))
        return false;
    // A diagnostics exception reports its code and keeps checkResult. A register-path exception
    // sets all four failure bits. A diagnostics reply gives the bits read, and an 8-byte echo of
    // the self-check write gives 0.
    int nCode = ResultSuccess;
    if (isExceptionReply(datas, errorCodeOf(Diagnostics))) {
        nCode = byteAt(datas, 2);
    } else if (isExceptionReply(datas, errorCodeOf(WriteSingle))) {
        checkResult = AllUnitsFailed;
        nCode = byteAt(datas, 2);
    } else if (isDiagnosticsReply(datas, SelfCheckDiagnostics)) {
        checkResult = wordAt(datas, 4);
    } else if (datas.size() == DiagnosticsReplyBytes && byteAt(datas, 1) == WriteSingle &&
               wordAt(datas, 2) == SelfCheckCommand) {
        checkResult = 0;
    } else {
        return false;
    }
    // Error text is built only for a non-zero code.
    publishResult(nCode, nCode ? modbusReplyErrorText(nCode, datas) : QString());
    return true;
}

WriteSerialNumberOnAPP_Modbus::WriteSerialNumberOnAPP_Modbus(QObject *parent)
    : ModbusRegisterOperation(parent), m_write(SpecialSerialNumber, 2, word32Data(0))
{ }

void WriteSerialNumberOnAPP_Modbus::setSerialNumber(unsigned int nSerialNumber)
{
    WriteSerialNumberOnAPP::setSerialNumber(nSerialNumber);
    // The serial number is sent as 4 bytes across two registers.
    m_write.setData(word32Data(nSerialNumber));
}

// No reply wait of its own: the default one.
bool WriteSerialNumberOnAPP_Modbus::sendDatas()
{
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool WriteSerialNumberOnAPP_Modbus::parseFrame(const QByteArray &datas)
{
    return takeFirstAndPublish(m_write, datas);
}

MotorMoveOperationForPI_Modbus::MotorMoveOperationForPI_Modbus(int nSteps, QObject *parent)
    : MotorMoveOperation(nSteps, parent),
      m_block(new WriteMultiParamsOperation_Modbus(ControlWord, 8, relativeMoveBlock(nSteps))),
      m_readPos(new ReadMotorParamOperation_Modbus(CurrentPosition, 4, true))
{
    // The position read is added between the block and the start command; getPos returns the value
    // that child read.
    addChildOperation(m_block);
    addChildOperation(m_readPos);
    addChildOperation(new WriteMotorParamOperation_Modbus(ControlWord, 2, StartRelative));
}

void MotorMoveOperationForPI_Modbus::setSteps(int nSteps)
{
    MotorMoveOperation::setSteps(nSteps);
    m_block->setDatas(relativeMoveBlock(nSteps));
}

int MotorMoveOperationForPI_Modbus::getPos() const
{
    return m_readPos->getParamValue();
}
