#ifndef MODBUSBASICOPERATION_H
#define MODBUSBASICOPERATION_H

#include "fieldlink_export.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>

// One register request of an operation: builds the request frame, hands it to
// the master and recognises its own reply among the frames the master
// delivers. An operation holds one as a member and reuses it for every run.
//
// Replies reach matchReply as the master delivers them to operations: for a
// register read (3, 4 and 0x65/0x03) with the request's start register
// inserted, and always with the two CRC bytes at the end. The CRC bytes are
// never taken as data, and a reply too short for what it claims is not taken.
//
// send() runs on the operation's exec thread, matchReply() on the thread that
// delivers frames; what matchReply sets is read by the exec thread only after
// the operation has published its result.
//
// Exported only for the library's own tests; nothing outside the library
// uses it.
class FIELDLINK_EXPORT ModbusBasicOperation
{
public:
    ModbusBasicOperation() = default;
    virtual ~ModbusBasicOperation();
    ModbusBasicOperation(const ModbusBasicOperation &) = delete;
    ModbusBasicOperation &operator=(const ModbusBasicOperation &) = delete;

    // True when reply answers this request (normally or with an error); then
    // exceptionCode and, for reads, replyData are set. False changes nothing.
    virtual bool matchReply(const QByteArray &reply) = 0;
    // Builds the frame, stores it and queues it with the master; false when
    // the master has no open bus or the request cannot be built.
    virtual bool send(int nTimeoutMS, int nRepeatTimes);

    // The two halves of send(), for an operation that has to store the frame
    // before it is queued: prepareRequest() resets the reply state, builds
    // and stores the frame (empty when it cannot be built); queueRequest()
    // hands the stored frame to the master.
    QByteArray prepareRequest();
    bool queueRequest(int nTimeoutMS, int nRepeatTimes) const;

    void setSlaveAddr(int nAddr) { slaveAddr = nAddr; }
    int getSlaveAddr() const { return slaveAddr; }
    int exceptionCode() const { return m_exceptionCode; }
    QByteArray request() const;

protected:
    // The frame after the address byte (function code and data), empty when
    // the parameters make no valid request.
    virtual QByteArray buildBody() const = 0;
    virtual void resetReply();

    // Byte 0 is this drive and byte 1 the error function code: the error
    // reply is taken, whatever request it belonged to.
    bool takeErrorReply(const QByteArray &reply, quint8 errorFunction);
    bool isFromSlave(const QByteArray &reply) const;
    // The one rule shared by every matchReply: a reply of this drive with
    // the function's error code is its refusal (taken here), one with the
    // function code is looked at further, anything else is another's.
    enum class ReplyKind { Other, Refused, Normal };
    ReplyKind sortReply(const QByteArray &reply, quint8 function);
    void setExceptionCode(int nCode) { m_exceptionCode = nCode; }

    std::atomic<int> slaveAddr{0};

private:
    std::atomic<int> m_exceptionCode{0};
    mutable QMutex m_requestLock;
    QByteArray m_request;
};

// Base of the register reads: keeps the data bytes of the last taken reply.
class FIELDLINK_EXPORT ModbusReadOperation : public ModbusBasicOperation
{
public:
    // The data bytes of the last matched normal reply.
    QByteArray replyData() const;

protected:
    void resetReply() override;
    // Takes the data that starts at dataOffset, as many bytes as the byte
    // count before it announces but never the CRC; false when fewer than
    // nNeeded bytes are there.
    bool takeData(const QByteArray &reply, int dataOffset, int nNeeded);

private:
    mutable QMutex m_dataLock;
    QByteArray m_replyData;
};

class FIELDLINK_EXPORT ReadNormallyRegistor : public ModbusReadOperation
{
public:
    ReadNormallyRegistor(quint8 nFunctionCode, int nStartRegister, int nCount);

    bool matchReply(const QByteArray &reply) override;

    void setFunctionCode(quint8 nCode) { functionCode = nCode; }
    void setStartRegister(int nStart) { startRegister = nStart; }
    void setCount(int nCount) { count = nCount; }

protected:
    QByteArray buildBody() const override;

    std::atomic<quint8> functionCode;
    std::atomic<int> startRegister;
    std::atomic<int> count;
};

class FIELDLINK_EXPORT ReadInputRegistor : public ReadNormallyRegistor
{
public:
    ReadInputRegistor(int nStartRegister, int nCount);
};

class FIELDLINK_EXPORT ReadSpecialRegistor : public ModbusReadOperation
{
public:
    ReadSpecialRegistor(int nStartRegister, int nCount);

    bool matchReply(const QByteArray &reply) override;

    void setStartRegister(int nStart) { startRegister = nStart; }

protected:
    QByteArray buildBody() const override;

    std::atomic<int> startRegister;
    std::atomic<int> count;
};

class FIELDLINK_EXPORT WriteSingleRegistor : public ModbusBasicOperation
{
public:
    WriteSingleRegistor(int nRegister, int nValue);

    bool matchReply(const QByteArray &reply) override;

    void setValue(int nValue) { value = nValue; }

protected:
    QByteArray buildBody() const override;

    std::atomic<int> registerAddr;
    std::atomic<int> value; // the low 16 bits are sent
};

// Shared by the two multi-register writes: start, count and a data area of
// exactly 2 x count bytes (a shorter data array is padded with zeros, a
// longer one cut).
class FIELDLINK_EXPORT ModbusMultiWriteOperation : public ModbusBasicOperation
{
public:
    ModbusMultiWriteOperation(int nStartRegister, int nCount, const QByteArray &datas);

    void setStartRegister(int nStart) { startRegister = nStart; }
    void setCount(int nCount) { count = nCount; }
    void setData(const QByteArray &datas);

protected:
    // start, count, byte count and the data area; empty for a count that no
    // write can carry.
    QByteArray registerBlock() const;

    std::atomic<int> startRegister;
    std::atomic<int> count;

private:
    mutable QMutex m_dataLock;
    QByteArray data;
};

class FIELDLINK_EXPORT WriteMultiRegistor : public ModbusMultiWriteOperation
{
public:
    using ModbusMultiWriteOperation::ModbusMultiWriteOperation;

    bool matchReply(const QByteArray &reply) override;

protected:
    QByteArray buildBody() const override;
};

class FIELDLINK_EXPORT WriteSpecialRegistor : public ModbusMultiWriteOperation
{
public:
    using ModbusMultiWriteOperation::ModbusMultiWriteOperation;

    bool matchReply(const QByteArray &reply) override;

protected:
    QByteArray buildBody() const override;
};

#endif // MODBUSBASICOPERATION_H
