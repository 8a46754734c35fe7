/*
 * prepareRequest puts the slave address before the subclass's buildBody and stores the frame under
 * m_requestLock; queueRequest hands that stored frame to Fieldlink::getInstance().SendDataEx.
 * Replies come back through matchReply on the delivering thread: sortReply drops frames of other
 * drives or functions and takes refusals, then each subclass compares the echoed fields it checks.
 * Reads keep their data bytes under m_dataLock via takeData; the writes share registerBlock for
 * start, count and padded data. The concrete classes differ only in body layout and in which reply
 * fields they compare.
 */
#include "modbusbasicoperation.h"

#include "algorithm.h"
#include "driveregisters.h"
#include "fieldlink.h"

#include <QMutexLocker>

namespace {

using namespace DriveRegisters;

enum {
    CrcBytes = 2,
    MaxReadCount = 125, // registers one read may ask for
    MaxWriteCount = 123, // registers one write may carry
};

void appendWord(QByteArray &frame, int value)
{
    // High byte first: 0x1234 becomes 0x12 then 0x34.
    frame.append(char((value >> 8) & 0xFF));
    frame.append(char(value & 0xFF));
}

int wordAt(const QByteArray &frame, int offset)
{
    return int(Algorithm::ByteArray2UIntR(frame, offset, 2));
}

quint8 byteAt(const QByteArray &frame, int offset)
{
    return quint8(frame.at(offset));
}

// A reply with at least nBytes before its CRC.
bool holds(const QByteArray &reply, int nBytes)
{
    // nBytes 5 needs a reply of at least 7 bytes.
    return reply.size() >= nBytes + CrcBytes;
}

} // namespace

ModbusBasicOperation::~ModbusBasicOperation() = default;

bool ModbusBasicOperation::send(int nTimeoutMS, int nRepeatTimes)
{
    // An empty frame means the parameters give no valid request, so nothing is queued.
    if (prepareRequest().isEmpty())
        return false;
    return queueRequest(nTimeoutMS, nRepeatTimes);
}

QByteArray ModbusBasicOperation::prepareRequest()
{
    // Runs first so an exception code or data from an earlier run does not survive into this one.
    resetReply();
    const QByteArray body = buildBody();
    QByteArray frame;
    // An empty body leaves the stored request empty, which queueRequest then refuses.
    if (!body.isEmpty())
        frame = char(slaveAddr & 0xFF) + body;
    QMutexLocker locker(&m_requestLock);
    m_request = frame;
    return frame;
}

bool ModbusBasicOperation::queueRequest(int nTimeoutMS, int nRepeatTimes) const
{
    const QByteArray frame = request();
    if (frame.isEmpty())
        return false;
    return Fieldlink::getInstance().SendDataEx(frame, nTimeoutMS, nRepeatTimes);
}

QByteArray ModbusBasicOperation::request() const
{
    QMutexLocker locker(&m_requestLock);
    return m_request;
}

void ModbusBasicOperation::resetReply()
{
    m_exceptionCode = 0;
}

bool ModbusBasicOperation::isFromSlave(const QByteArray &reply) const
{
    return !reply.isEmpty() && byteAt(reply, 0) == (slaveAddr & 0xFF);
}

bool ModbusBasicOperation::takeErrorReply(const QByteArray &reply, quint8 errorFunction)
{
    // Needs the address, error function and exception code before the CRC: 5 bytes in all.
    if (!holds(reply, 3) || byteAt(reply, 1) != errorFunction)
        return false;
    m_exceptionCode = byteAt(reply, 2);
    return true;
}

ModbusBasicOperation::ReplyKind ModbusBasicOperation::sortReply(const QByteArray &reply,
                                                                quint8 function)
{
    // Needs the address and function before the CRC, so at least 4 bytes.
    if (!isFromSlave(reply) || !holds(reply, 2))
        return ReplyKind::Other;
    // A reply with the error code but no exception byte is not taken and counts as another's.
    if (byteAt(reply, 1) == errorCodeOf(function))
        return takeErrorReply(reply, errorCodeOf(function)) ? ReplyKind::Refused : ReplyKind::Other;
    return byteAt(reply, 1) == function ? ReplyKind::Normal : ReplyKind::Other;
}

QByteArray ModbusReadOperation::replyData() const
{
    QMutexLocker locker(&m_dataLock);
    return m_replyData;
}

void ModbusReadOperation::resetReply()
{
    ModbusBasicOperation::resetReply();
    QMutexLocker locker(&m_dataLock);
    m_replyData.clear();
}

bool ModbusReadOperation::takeData(const QByteArray &reply, int dataOffset, int nNeeded)
{
    if (!holds(reply, dataOffset))
        return false;
    // Count 2 reply: address, 3, start word, byte count 4, four data bytes, CRC, 11 bytes;
    // dataOffset 5 gives announced 4 and present 11 - 2 - 5 = 4, so bytes 5-8 are taken. An
    // announced 6 still takes 4; an announced 2 fails the check below.
    const int announced = byteAt(reply, dataOffset - 1);
    const int present = reply.size() - CrcBytes - dataOffset;
    const int taken = qMin(announced, present);
    if (taken < nNeeded)
        return false;
    // A normal reply clears any exception code.
    setExceptionCode(0);
    QMutexLocker locker(&m_dataLock);
    m_replyData = reply.mid(dataOffset, taken);
    return true;
}

ReadNormallyRegistor::ReadNormallyRegistor(quint8 nFunctionCode, int nStartRegister, int nCount)
    : functionCode(nFunctionCode), startRegister(nStartRegister), count(nCount)
{ }

QByteArray ReadNormallyRegistor::buildBody() const
{
    // Counts outside 1-125 build no body, so send() returns false.
    if (count < 1 || count > MaxReadCount)
        return {};
    QByteArray body(1, char(functionCode.load()));
    appendWord(body, startRegister);
    appendWord(body, count);
    return body;
}

// [addr][code][start inserted by the master][byte count][data][CRC]
bool ReadNormallyRegistor::matchReply(const QByteArray &reply)
{
    const ReplyKind kind = sortReply(reply, functionCode);
    if (kind != ReplyKind::Normal)
        return kind == ReplyKind::Refused;
    if (!holds(reply, 5))
        return false;
    // The start is masked to 16 bits before it is compared: 0x10005 matches an echoed 0x0005.
    if (wordAt(reply, 2) != (startRegister & 0xFFFF))
        return false;
    // Two data bytes per register are needed.
    return takeData(reply, 5, 2 * count);
}

ReadInputRegistor::ReadInputRegistor(int nStartRegister, int nCount)
    : ReadNormallyRegistor(ReadInput, nStartRegister, nCount)
{ }

ReadSpecialRegistor::ReadSpecialRegistor(int nStartRegister, int nCount)
    : startRegister(nStartRegister), count(nCount)
{ }

QByteArray ReadSpecialRegistor::buildBody() const
{
    if (count < 1 || count > MaxReadCount)
        return {};
    QByteArray body;
    body.append(char(Special));
    body.append(char(SpecialRead));
    appendWord(body, startRegister);
    appendWord(body, count);
    return body;
}

// [addr][0x65][0x03][start inserted by the master][byte count][data][CRC]
bool ReadSpecialRegistor::matchReply(const QByteArray &reply)
{
    const ReplyKind kind = sortReply(reply, Special);
    if (kind != ReplyKind::Normal)
        return kind == ReplyKind::Refused;
    // Address, function, sub-function, start word and byte count come before the data.
    if (!holds(reply, 6))
        return false;
    if (byteAt(reply, 2) != SpecialRead || wordAt(reply, 3) != (startRegister & 0xFFFF))
        return false;
    return takeData(reply, 6, 2 * count);
}

WriteSingleRegistor::WriteSingleRegistor(int nRegister, int nValue)
    : registerAddr(nRegister), value(nValue)
{ }

QByteArray WriteSingleRegistor::buildBody() const
{
    QByteArray body(1, char(WriteSingle));
    appendWord(body, registerAddr);
    appendWord(body, value);
    return body;
}

// [addr][0x06][register][value][CRC]; the echoed value is not compared.
bool WriteSingleRegistor::matchReply(const QByteArray &reply)
{
    const ReplyKind kind = sortReply(reply, WriteSingle);
    if (kind != ReplyKind::Normal)
        return kind == ReplyKind::Refused;
    // Address, function, register word and value word come before the CRC.
    if (!holds(reply, 6) || wordAt(reply, 2) != (registerAddr & 0xFFFF))
        return false;
    setExceptionCode(0);
    return true;
}

ModbusMultiWriteOperation::ModbusMultiWriteOperation(int nStartRegister, int nCount,
                                                     const QByteArray &datas)
    : startRegister(nStartRegister), count(nCount), data(datas)
{ }

void ModbusMultiWriteOperation::setData(const QByteArray &datas)
{
    QMutexLocker locker(&m_dataLock);
    data = datas;
}

QByteArray ModbusMultiWriteOperation::registerBlock() const
{
    // Read once so a concurrent setCount cannot change the count between the check and its uses.
    const int nCount = count;
    if (nCount < 1 || nCount > MaxWriteCount)
        return {};
    QByteArray block;
    appendWord(block, startRegister);
    appendWord(block, nCount);
    // At most 123 registers keeps the byte count at 246, within one byte.
    block.append(char(2 * nCount));
    QByteArray area(2 * nCount, '\0');
    {
        QMutexLocker locker(&m_dataLock);
        // Copies no more than either array holds; the rest of the area stays zero.
        std::copy_n(data.cbegin(), qMin(data.size(), area.size()), area.begin());
    }
    return block + area;
}

QByteArray WriteMultiRegistor::buildBody() const
{
    const QByteArray block = registerBlock();
    // An empty block means an invalid count, and it passes through as an empty body.
    return block.isEmpty() ? block : char(WriteMultiple) + block;
}

// [addr][0x10][start][count][CRC]; the echoed count is not compared.
bool WriteMultiRegistor::matchReply(const QByteArray &reply)
{
    const ReplyKind kind = sortReply(reply, WriteMultiple);
    if (kind != ReplyKind::Normal)
        return kind == ReplyKind::Refused;
    if (!holds(reply, 6) || wordAt(reply, 2) != (startRegister & 0xFFFF))
        return false;
    setExceptionCode(0);
    return true;
}

QByteArray WriteSpecialRegistor::buildBody() const
{
    const QByteArray block = registerBlock();
    if (block.isEmpty())
        return block;
    QByteArray body;
    body.append(char(Special));
    body.append(char(SpecialWrite));
    return body + block;
}

// [addr][0x65][0x10][start][count][CRC]
bool WriteSpecialRegistor::matchReply(const QByteArray &reply)
{
    const ReplyKind kind = sortReply(reply, Special);
    if (kind != ReplyKind::Normal)
        return kind == ReplyKind::Refused;
    if (!holds(reply, 7))
        return false;
    // Unlike WriteMultiRegistor, the echoed count is compared too.
    if (byteAt(reply, 2) != SpecialWrite || wordAt(reply, 3) != (startRegister & 0xFFFF) ||
        wordAt(reply, 5) != (count & 0xFFFF))
        return false;
    setExceptionCode(0);
    return true;
}
