#ifndef GENERICOPERATIONS_H
#define GENERICOPERATIONS_H

#include "abstractmotoroperation.h"

// The protocol-independent operations every drive offers. Each class fixes the
// parameters, the results and the display name; a protocol subclass adds the
// frames. Results are written by the frame thread, so they are atomic. They
// keep the value of the last successful parse, except the versions and the
// serial number (and the diagnostics reads of alarm and self check), which
// each run clears first.

class OPCRAFT_EXPORT ReadMotorParamOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit ReadMotorParamOperation(QObject *parent = nullptr);
    ReadMotorParamOperation(int nParamId, int nParamBytes, bool bReadOnly,
                            QObject *parent = nullptr);

    virtual void setParamId(int nParamId);
    virtual void setParamBytes(int nParamBytes);
    virtual void setReadOnly(bool bReadOnly);

    int getParamId() const { return paramId; }
    int getParamBytes() const { return paramBytes; }
    bool isReadOnly() const { return readOnly; }
    int getParamValue() const { return paramValue; }

protected:
    int paramId = 0;
    int paramBytes = 4;
    bool readOnly = false; // input registers instead of holding registers
    std::atomic<int> paramValue{0};
};

class OPCRAFT_EXPORT WriteMotorParamOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit WriteMotorParamOperation(QObject *parent = nullptr);
    WriteMotorParamOperation(int nParamId, int nParamBytes, int nValue, QObject *parent = nullptr);

    virtual void setParamId(int nParamId);
    virtual void setParamBytes(int nParamBytes);
    virtual void setParamValue(int nValue);

    int getParamId() const { return paramId; }
    int getParamBytes() const { return paramBytes; }
    int getParamValue() const { return paramValue; }

protected:
    int paramId = 0;
    int paramBytes = 4;
    int paramValue = 0;
};

class OPCRAFT_EXPORT SaveMotorParamOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit SaveMotorParamOperation(QObject *parent = nullptr);
    explicit SaveMotorParamOperation(int nSaveType, QObject *parent = nullptr);

    virtual void setSaveType(int nSaveType);
    int getSaveType() const { return saveType; }

protected:
    int saveType = 0;
};

class OPCRAFT_EXPORT RecoverMotorParamOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit RecoverMotorParamOperation(QObject *parent = nullptr);
    explicit RecoverMotorParamOperation(int nRecoverType, QObject *parent = nullptr);

    virtual void setRecoverType(int nRecoverType);
    int getRecoverType() const { return recoverType; }

protected:
    int recoverType = 0;
};

class OPCRAFT_EXPORT ReadHardwareVersionOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit ReadHardwareVersionOperation(QObject *parent = nullptr);

    int getIntVersion() const { return intVersion; }
    // The decoding of intVersion. Computed on each call and stored nowhere,
    // so that a caller on any thread may ask while a run is under way.
    QString getStrVersion() const;

protected:
    void resetRunState() override;

    std::atomic<int> intVersion{0};
};

class OPCRAFT_EXPORT ReadSoftwareVersionOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit ReadSoftwareVersionOperation(QObject *parent = nullptr);
    explicit ReadSoftwareVersionOperation(int nSoftwareType, QObject *parent = nullptr);

    // Layer: 1 bootloader, 2 application-side loader, 3 (or any other) application.
    virtual void setSoftwareType(int nSoftwareType);

    int getSoftwareType() const { return softwareType; }
    int getIntVersion() const { return intVersion; }
    // As for the hardware version: computed, never stored.
    QString getStrVersion() const;

protected:
    void resetRunState() override;

    int softwareType = 3;
    std::atomic<int> intVersion{0};
};

class OPCRAFT_EXPORT ReadSerialNumberOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit ReadSerialNumberOperation(QObject *parent = nullptr);

    // -1 before the first run, 0 after a run that read nothing.
    int getSerialNumer() const { return serialNumber; }

protected:
    void resetRunState() override;

    std::atomic<int> serialNumber{-1};
};

class OPCRAFT_EXPORT GenericRebootOperation : public AbstractMotorRebootOperation
{
    Q_OBJECT
public:
    explicit GenericRebootOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT SaveAsHomeOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit SaveAsHomeOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT SaveAsZeroOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit SaveAsZeroOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT WriteControlWordOperation : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    explicit WriteControlWordOperation(QObject *parent = nullptr);
    explicit WriteControlWordOperation(int nControlWord, QObject *parent = nullptr);

    virtual void setControlWord(int nControlWord);
    int getControlWord() const { return controlWord; }

protected:
    int controlWord = 2;
};

// Relative move by a signed number of steps.
class OPCRAFT_EXPORT MotorMoveOperation : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    explicit MotorMoveOperation(QObject *parent = nullptr);
    explicit MotorMoveOperation(int nSteps, QObject *parent = nullptr);

    virtual void setSteps(int nSteps);
    int getSteps() const { return steps; }

protected:
    int steps = 0;
};

// Absolute move to a position.
class OPCRAFT_EXPORT MotorGotoOperation : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    explicit MotorGotoOperation(QObject *parent = nullptr);
    explicit MotorGotoOperation(int nPosition, QObject *parent = nullptr);

    virtual void setPosition(int nPosition);
    int getPosition() const { return position; }

protected:
    int position = 0;
};

class OPCRAFT_EXPORT MotorGohomeOperation : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    explicit MotorGohomeOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT QueryMotionStateOperation : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    // Status word of a drive whose motion has finished.
    static constexpr unsigned int MotionFinished = 0x37;

    explicit QueryMotionStateOperation(QObject *parent = nullptr);

    unsigned int getStatusWord() const { return statusWord; }
    int getCurrentPos() const { return currentPos; }

protected:
    std::atomic<unsigned int> statusWord{0};
    std::atomic<int> currentPos{0};
};

// Polls the motion state until the drive reports standstill or the wait times
// out. The protocol subclass supplies the query.
class OPCRAFT_EXPORT WaitForMotionStoped : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit WaitForMotionStoped(QObject *parent = nullptr);
    WaitForMotionStoped(int nQueryInterval, int nWaitTimeout, QObject *parent = nullptr);

    void setMotorAddr(int nAddr) override;
    bool ParseDatas(const QByteArray &datas) override;

    void setQueryInterval(int nQueryInterval) { queryInterval = nQueryInterval; }
    void setWaitTimeout(int nWaitTimeout) { waitTimeout = nWaitTimeout; }

public slots:
    int exec() override;
    bool sendDatas() override { return true; }

protected:
    // Takes ownership of the query; set by the protocol subclass's constructor.
    void setQuery(QueryMotionStateOperation *op);

    QueryMotionStateOperation *query = nullptr;
    int queryInterval = 100;
    int waitTimeout = 2000;
};

class OPCRAFT_EXPORT MotorOnlineTestOperation : public AbstractOperationWithoutResponse
{
    Q_OBJECT
public:
    explicit MotorOnlineTestOperation(QObject *parent = nullptr);
    MotorOnlineTestOperation(int nAckTimeout, int nErrCodeForTimeout, QObject *parent = nullptr);
};

class OPCRAFT_EXPORT QueryLatelyAlarmOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit QueryLatelyAlarmOperation(QObject *parent = nullptr);

    int getAlarmCode() const { return alarmCode; }
    // 0 the diagnostics request, 1 the register request; others fail to send.
    void setFunctionCodeType(int nType) { functionCodeType = nType; }

protected:
    void resetRunState() override;

    std::atomic<int> alarmCode{0};
    int functionCodeType = -1;
};

class OPCRAFT_EXPORT MotorSelfCheckOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit MotorSelfCheckOperation(QObject *parent = nullptr);

    int getCheckResult() const { return checkResult; }
    // "合格", or the failed units followed by "不合格".
    QString getCheckResultDes() const;
    void setFunctionCodeType(int nType) { functionCodeType = nType; }

protected:
    void resetRunState() override;

    std::atomic<int> checkResult{0}; // bit 0 encoder, 1 communication, 2 EEPROM, 3 driver
    int functionCodeType = -1;
};

class OPCRAFT_EXPORT WriteSerialNumberOnAPP : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit WriteSerialNumberOnAPP(QObject *parent = nullptr);

    virtual void setSerialNumber(unsigned int nSerialNumber);

protected:
    unsigned int serialNumber = 0;
};

// Magnitude of a signed step count, computed unsigned so that INT_MIN has one.
inline unsigned int stepMagnitude(int nSteps)
{
    const unsigned int nBits = static_cast<unsigned int>(nSteps);
    return nSteps < 0 ? 0u - nBits : nBits;
}

#endif // GENERICOPERATIONS_H
