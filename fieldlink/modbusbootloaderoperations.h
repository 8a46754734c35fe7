#ifndef MODBUSBOOTLOADEROPERATIONS_H
#define MODBUSBOOTLOADEROPERATIONS_H

#include "bootloaderoperations.h"
#include "modbusbasicoperation.h"
#include "modbusoperation.h"

// Layer switches and the loader's serial number over Modbus. The update mode
// is a write of "upda" to holding registers 6-7; the others are the
// single-byte loader codes, answered (when at all) by a 10-byte reply: the
// address, the code, one byte, the status (0 = success), a 32-bit value and
// the CRC. A drive that does not know a code refuses it with a Modbus
// exception: the address, the same code (its bit 7 is already set), the
// exception code and the CRC. Layer 1 is the bootloader, layer 2 the
// application-side loader.

// The status of a loader reply of that drive and code; -1 when reply is not
// one (a reply must be exactly 10 bytes with its CRC).
int loaderReplyStatus(const QByteArray &reply, int nAddr, quint8 code);
// The exception code of that drive's refusal of the code; -1 when reply is
// not one (a refusal is exactly 5 bytes with its CRC and a non-zero code).
int loaderRefusalException(const QByteArray &reply, int nAddr, quint8 code);

class ChangeToUpdateModeOperation_Modbus : public ModbusOperation<ChangeToUpdateModeOperation>
{
    Q_OBJECT
public:
    explicit ChangeToUpdateModeOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteMultiRegistor m_write;
};

// A request of the address, one loader code and the code's data; a 10-byte
// reply with that code publishes its status, and on status 0 its value is
// taken. The drive's refusal of the code publishes its exception code at
// once, as the register operations publish theirs.
template<typename Base> class ModbusLoaderCodeOperation : public ModbusOperation<Base>
{
public:
    template<typename... Args>
    explicit ModbusLoaderCodeOperation(quint8 code, Args &&...args)
        : ModbusOperation<Base>(std::forward<Args>(args)...), m_code(code)
    { }

    bool sendDatas() override
    {
        QByteArray frame(1, char(this->getMotorAddr() & 0xFF));
        frame.append(char(m_code));
        frame.append(codeData());
        return this->queueFrame(frame, sendTimeoutMs(), sendAttempts());
    }

protected:
    bool parseFrame(const QByteArray &datas) override
    {
        if (!Base::ParseDatas(datas))
            return false;
        const int nAddr = this->getMotorAddr();
        const int nException = loaderRefusalException(datas, nAddr, m_code);
        if (nException > 0) {
            this->publishResult(nException, modbusReplyErrorText(nException, datas));
            return true;
        }
        const int nStatus = loaderReplyStatus(datas, nAddr, m_code);
        if (nStatus < 0)
            return false;
        if (nStatus == 0)
            takeValue(datas);
        const int nResult = resultOfStatus(nStatus);
        this->publishResult(nResult, nResult ? modbusReplyErrorText(nResult, datas) : QString());
        return true;
    }

    // The result of a reply with that status: by default the status itself.
    virtual int resultOfStatus(int nStatus) const { return nStatus; }
    // What follows the code in the request.
    virtual QByteArray codeData() const { return {}; }
    // Reply wait of the send thread: by default the error-ack time of the
    // reboot-type switches, with one attempt.
    virtual int sendTimeoutMs() const { return AbstractMotorRebootOperation::s_nErrAckTimeoutMS; }
    virtual int sendAttempts() const { return 1; }
    // Takes the value of an accepted reply (bytes 4-7).
    virtual void takeValue(const QByteArray &reply) { Q_UNUSED(reply); }

private:
    const quint8 m_code;
};

class JumpToUplayerFromIAP_Modbus : public ModbusLoaderCodeOperation<JumpToUplayerOperation>
{
    Q_OBJECT
public:
    explicit JumpToUplayerFromIAP_Modbus(QObject *parent = nullptr);
};

class JumpToUplayerFromIAPAPP_Modbus : public ModbusLoaderCodeOperation<JumpToUplayerOperation>
{
    Q_OBJECT
public:
    explicit JumpToUplayerFromIAPAPP_Modbus(QObject *parent = nullptr);
};

class ResetOperationOnIAP_Modbus : public ModbusLoaderCodeOperation<ResetOperationOnBootloader>
{
    Q_OBJECT
public:
    explicit ResetOperationOnIAP_Modbus(QObject *parent = nullptr);
};

class ResetOperationOnIAPAPP_Modbus : public ModbusLoaderCodeOperation<ResetOperationOnBootloader>
{
    Q_OBJECT
public:
    explicit ResetOperationOnIAPAPP_Modbus(QObject *parent = nullptr);
};

// The grab is a probe sent while the drive starts: one short attempt.
class GrabIntoIAPOperation_Modbus : public ModbusLoaderCodeOperation<GrabIntoBootloaderOperation>
{
    Q_OBJECT
public:
    explicit GrabIntoIAPOperation_Modbus(QObject *parent = nullptr);
    GrabIntoIAPOperation_Modbus(int nAckTimeout, int nErrCodeForTimeout, QObject *parent = nullptr);

protected:
    int sendTimeoutMs() const override;
};

class GrabIntoIAPAPPOperation_Modbus : public ModbusLoaderCodeOperation<GrabIntoBootloaderOperation>
{
    Q_OBJECT
public:
    explicit GrabIntoIAPAPPOperation_Modbus(QObject *parent = nullptr);
    GrabIntoIAPAPPOperation_Modbus(int nAckTimeout, int nErrCodeForTimeout,
                                   QObject *parent = nullptr);

protected:
    int sendTimeoutMs() const override;
};

class WriteSerialNumberOnIAPAPP_Modbus : public ModbusLoaderCodeOperation<WriteSerialNumberOnIAPAPP>
{
    Q_OBJECT
public:
    explicit WriteSerialNumberOnIAPAPP_Modbus(QObject *parent = nullptr);

protected:
    QByteArray codeData() const override;
    int sendTimeoutMs() const override;
    int sendAttempts() const override;
};

class ReadSerialNumberOnIAPAPP_Modbus : public ModbusLoaderCodeOperation<ReadSerialNumberOnIAPAPP>
{
    Q_OBJECT
public:
    explicit ReadSerialNumberOnIAPAPP_Modbus(QObject *parent = nullptr);

protected:
    int sendTimeoutMs() const override;
    int sendAttempts() const override;
    void takeValue(const QByteArray &reply) override;
};

#endif // MODBUSBOOTLOADEROPERATIONS_H
