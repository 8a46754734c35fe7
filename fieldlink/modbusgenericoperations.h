#ifndef MODBUSGENERICOPERATIONS_H
#define MODBUSGENERICOPERATIONS_H

#include "fieldlink_export.h"
#include "genericoperations.h"
#include "modbusbasicoperation.h"
#include "modbusbootloaderoperations.h"
#include "modbusoperation.h"

// The generic operations over Modbus. Each holds one register request built
// in its constructor (kept up to date by the setters), or child operations.

// The register operations' pattern: 100 ms x 3 attempts on the wire and a
// reply wait from the echo that covers them all: after an attempt times out,
// the next goes out only once the line has been watched for its reply time
// (late replies), so the last attempt is answered some 400 ms after the
// first echo. A late reply that comes in that watch answers the run, and no
// retry goes out. A reply is taken only while the run still waits: the
// first matching reply decides, later ones are ignored.
template<typename Base> class ModbusRegisterOperation : public ModbusOperation<Base>
{
public:
    using ModbusOperation<Base>::ModbusOperation;

    enum {
        SendTimeoutMs = 100,
        SendAttempts = 3,
        ReplyTimeoutMs = (2 * SendAttempts - 1) * SendTimeoutMs + 50
    };

protected:
    bool sendRegisterRequest(ModbusBasicOperation &request)
    {
        this->setPrivateTimeout(ReplyTimeoutMs);
        return this->queueRequest(request, SendTimeoutMs, SendAttempts);
    }

    bool takeFirstReply(ModbusBasicOperation &request, const QByteArray &datas)
    {
        return Base::ParseDatas(datas) && this->getResult() == Base::ResultPending &&
                request.matchReply(datas);
    }

    bool takeFirstAndPublish(ModbusBasicOperation &request, const QByteArray &datas)
    {
        if (!takeFirstReply(request, datas))
            return false;
        this->publishReply(request, datas);
        return true;
    }

    // Takes a read reply: on a normal one, take(data) reads the value.
    template<typename Take>
    bool takeRead(ModbusReadOperation &read, const QByteArray &datas, Take take)
    {
        if (!takeFirstReply(read, datas))
            return false;
        if (read.exceptionCode() == 0)
            take(read.replyData());
        this->publishReply(read, datas);
        return true;
    }
};

// Writes a block of holding registers: count = bytes / 2 rounded up, the
// data copied from the start of the area.
class WriteMultiParamsOperation_Modbus : public ModbusRegisterOperation<AbstractMotorOperation>
{
    Q_OBJECT
public:
    WriteMultiParamsOperation_Modbus(int nStartRegister, int nBytes, const QByteArray &datas,
                                     QObject *parent = nullptr);

    void setDatas(const QByteArray &datas);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteMultiRegistor m_write;
};

// Reads count registers; the data of the run's normal reply is kept.
class ReadMultiParamsOperation_Modbus : public ModbusRegisterOperation<AbstractMotorOperation>
{
    Q_OBJECT
public:
    ReadMultiParamsOperation_Modbus(quint8 nFunctionCode, int nStartRegister, int nCount,
                                    QObject *parent = nullptr);

    // Empty unless this run took a normal reply.
    QByteArray getReplyData() const { return m_read.replyData(); }

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadNormallyRegistor m_read;
};

class ReadMotorParamOperation_Modbus : public ModbusRegisterOperation<ReadMotorParamOperation>
{
    Q_OBJECT
public:
    explicit ReadMotorParamOperation_Modbus(QObject *parent = nullptr);
    ReadMotorParamOperation_Modbus(int nParamId, int nParamBytes, bool bReadOnly,
                                   QObject *parent = nullptr);

    void setParamId(int nParamId) override;
    void setParamBytes(int nParamBytes) override;
    void setReadOnly(bool bReadOnly) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    void rebuild();

    ReadNormallyRegistor m_read;
};

class WriteMotorParamOperation_Modbus : public ModbusRegisterOperation<WriteMotorParamOperation>
{
    Q_OBJECT
public:
    explicit WriteMotorParamOperation_Modbus(QObject *parent = nullptr);
    WriteMotorParamOperation_Modbus(int nParamId, int nParamBytes, int nValue,
                                    QObject *parent = nullptr);

    void setParamId(int nParamId) override;
    void setParamBytes(int nParamBytes) override;
    void setParamValue(int nValue) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    void rebuild();

    WriteMultiRegistor m_write;
};

class SaveMotorParamOperation_Modbus : public ModbusRegisterOperation<SaveMotorParamOperation>
{
    Q_OBJECT
public:
    explicit SaveMotorParamOperation_Modbus(int nSaveType = 0, QObject *parent = nullptr);

    void setSaveType(int nSaveType) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSingleRegistor m_write;
};

class RecoverMotorParamOperation_Modbus : public ModbusRegisterOperation<RecoverMotorParamOperation>
{
    Q_OBJECT
public:
    explicit RecoverMotorParamOperation_Modbus(int nRecoverType = 0, QObject *parent = nullptr);

    void setRecoverType(int nRecoverType) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSingleRegistor m_write;
};

class ReadHardwareVersionOperation_Modbus
    : public ModbusRegisterOperation<ReadHardwareVersionOperation>
{
    Q_OBJECT
public:
    explicit ReadHardwareVersionOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadInputRegistor m_read;
};

class ReadSoftwareVersionOperation_Modbus
    : public ModbusRegisterOperation<ReadSoftwareVersionOperation>
{
    Q_OBJECT
public:
    explicit ReadSoftwareVersionOperation_Modbus(int nSoftwareType = 3, QObject *parent = nullptr);

    void setSoftwareType(int nSoftwareType) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadInputRegistor m_read;
};

class ReadSerialNumberOperation_Modbus : public ModbusRegisterOperation<ReadSerialNumberOperation>
{
    Q_OBJECT
public:
    explicit ReadSerialNumberOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadInputRegistor m_read;
};

// "RST\0" to holding registers 4-5: silence is success, an error reply fails.
class GenericRebootOperation_Modbus : public ModbusOperation<GenericRebootOperation>
{
    Q_OBJECT
public:
    explicit GenericRebootOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteMultiRegistor m_write;
};

class SaveAsHomeOperation_Modbus : public ModbusRegisterOperation<SaveAsHomeOperation>
{
    Q_OBJECT
public:
    explicit SaveAsHomeOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSingleRegistor m_write;
};

class SaveAsZeroOperation_Modbus : public ModbusRegisterOperation<SaveAsZeroOperation>
{
    Q_OBJECT
public:
    explicit SaveAsZeroOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSingleRegistor m_write;
};

class WriteControlWordOperation_Modbus : public WriteControlWordOperation
{
    Q_OBJECT
public:
    explicit WriteControlWordOperation_Modbus(int nControlWord = 2, QObject *parent = nullptr);

    void setControlWord(int nControlWord) override;

private:
    WriteMotorParamOperation_Modbus *m_write;
};

// Registers 81-84 <- relative mode, direction, step count; then 81 <- start.
class MotorMoveOperation_Modbus : public MotorMoveOperation
{
    Q_OBJECT
public:
    explicit MotorMoveOperation_Modbus(int nSteps = 0, QObject *parent = nullptr);

    void setSteps(int nSteps) override;

private:
    WriteMultiParamsOperation_Modbus *m_block;
};

// Registers 81-84 <- absolute mode, 0, target; then 81 <- start.
class MotorGotoOperation_Modbus : public MotorGotoOperation
{
    Q_OBJECT
public:
    explicit MotorGotoOperation_Modbus(int nPosition = 0, QObject *parent = nullptr);

    void setPosition(int nPosition) override;

private:
    WriteMultiParamsOperation_Modbus *m_block;
};

class MotorGohomeOperation_Modbus : public MotorGohomeOperation
{
    Q_OBJECT
public:
    explicit MotorGohomeOperation_Modbus(QObject *parent = nullptr);
};

// Input registers 31-34: status word, an unused word, the position.
class QueryMotionStateOperation_Modbus : public QueryMotionStateOperation
{
    Q_OBJECT
public:
    explicit QueryMotionStateOperation_Modbus(QObject *parent = nullptr);

public slots:
    // 254 when the reply does not carry exactly the four registers: the old
    // status word must never pass for the drive's current one.
    int exec() override;

private:
    ReadMultiParamsOperation_Modbus *m_read;
};

class WaitForMotionStoped_Modbus : public WaitForMotionStoped
{
    Q_OBJECT
public:
    explicit WaitForMotionStoped_Modbus(QObject *parent = nullptr);
    WaitForMotionStoped_Modbus(int nQueryInterval, int nWaitTimeout, QObject *parent = nullptr);
};

// The application answers a read of input register 0; any function-4 reply
// of the drive counts (a scan reply too).
class MotorOnlineTestOnAPP_Modbus : public ModbusOperation<MotorOnlineTestOperation>
{
    Q_OBJECT
public:
    explicit MotorOnlineTestOnAPP_Modbus(QObject *parent = nullptr);
    MotorOnlineTestOnAPP_Modbus(int nAckTimeout, int nErrCodeForTimeout, QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;
};

// A loader's presence code: any 10-byte reply with the code means present;
// a drive that refuses the code is not in that loader.
class MotorOnlineTestOnLoader_Modbus : public ModbusLoaderCodeOperation<MotorOnlineTestOperation>
{
public:
    MotorOnlineTestOnLoader_Modbus(quint8 code, int nAckTimeout, int nErrCodeForTimeout,
                                   QObject *parent);

protected:
    int resultOfStatus(int nStatus) const override;
    int sendTimeoutMs() const override;
};

class MotorOnlineTestOnIAP_Modbus : public MotorOnlineTestOnLoader_Modbus
{
    Q_OBJECT
public:
    explicit MotorOnlineTestOnIAP_Modbus(QObject *parent = nullptr);
    MotorOnlineTestOnIAP_Modbus(int nAckTimeout, int nErrCodeForTimeout, QObject *parent = nullptr);
};

class MotorOnlineTestOnIAPAPP_Modbus : public MotorOnlineTestOnLoader_Modbus
{
    Q_OBJECT
public:
    explicit MotorOnlineTestOnIAPAPP_Modbus(QObject *parent = nullptr);
    MotorOnlineTestOnIAPAPP_Modbus(int nAckTimeout, int nErrCodeForTimeout,
                                   QObject *parent = nullptr);
};

// functionCodeType 0: diagnostics 25; 1: input register 38.
class QueryLatelyAlarmOperation_Modbus : public ModbusOperation<QueryLatelyAlarmOperation>
{
    Q_OBJECT
public:
    explicit QueryLatelyAlarmOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;
};

// functionCodeType 0: diagnostics 26 with the result bits; 1: holding
// register 116 <- "te", whose plain write reply carries no bits.
class MotorSelfCheckOperation_Modbus : public ModbusOperation<MotorSelfCheckOperation>
{
    Q_OBJECT
public:
    explicit MotorSelfCheckOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;
};

// Special registers 2-3 <- the serial number.
class WriteSerialNumberOnAPP_Modbus : public ModbusRegisterOperation<WriteSerialNumberOnAPP>
{
    Q_OBJECT
public:
    explicit WriteSerialNumberOnAPP_Modbus(QObject *parent = nullptr);

    void setSerialNumber(unsigned int nSerialNumber) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSpecialRegistor m_write;
};

// A relative move that reads the position (input 33-34) after writing the
// motion block and before starting it.
class FIELDLINK_EXPORT MotorMoveOperationForPI_Modbus : public MotorMoveOperation
{
    Q_OBJECT
public:
    explicit MotorMoveOperationForPI_Modbus(int nSteps = 0, QObject *parent = nullptr);

    void setSteps(int nSteps) override;
    int getPos() const;

private:
    WriteMultiParamsOperation_Modbus *m_block;
    ReadMotorParamOperation_Modbus *m_readPos;
};

#endif // MODBUSGENERICOPERATIONS_H
