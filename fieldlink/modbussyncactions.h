#ifndef MODBUSSYNCACTIONS_H
#define MODBUSSYNCACTIONS_H

#include "modbusgenericoperations.h"
#include "modbusoperation.h"
#include "syncactions.h"

// Synchronous motion over Modbus: every motor's motion block (registers
// 81-84) is written without a start, then one broadcast write of the control
// word starts them all. There are no start actions.

// A ready frame broadcast to address 0: no reply is awaited, and only an
// error reply that comes within the error-ack time (1 ms) fails it.
class SendBroadcastMessage_Modbus : public ModbusOperation<AbstractMotorRebootOperation>
{
    Q_OBJECT
public:
    SendBroadcastMessage_Modbus(const QByteArray &frame, quint8 nFunctionCode,
                                QObject *parent = nullptr);

    void setFrame(const QByteArray &frame) { m_frame = frame; }

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    QByteArray m_frame; // set and sent on the exec thread
    const quint8 m_functionCode;
};

// 81 <- 0x005F (type 1 and any other) or 0x001F (type 2) to every drive;
// type 0 sends nothing.
class AbstractSyncSignal_Modbus : public AbstractSyncSignal
{
    Q_OBJECT
public:
    explicit AbstractSyncSignal_Modbus(QObject *parent = nullptr);

    void setType(int nType) override;

public slots:
    int exec() override;

private:
    SendBroadcastMessage_Modbus *m_broadcast;
};

class SyncMovePrepareAction_Modbus : public SyncMovePrepareAction
{
    Q_OBJECT
public:
    explicit SyncMovePrepareAction_Modbus(int nSteps = 0, QObject *parent = nullptr);

    void setSteps(int nSteps) override;

private:
    WriteMultiParamsOperation_Modbus *m_block;
};

class SyncGotoPrepareAction_Modbus : public SyncGotoPrepareAction
{
    Q_OBJECT
public:
    explicit SyncGotoPrepareAction_Modbus(int nPosition = 0, QObject *parent = nullptr);

    void setPosition(int nPosition) override;

private:
    WriteMultiParamsOperation_Modbus *m_block;
};

class LockstepStateChecker_Modbus : public LockstepStateChecker
{
    Q_OBJECT
public:
    explicit LockstepStateChecker_Modbus(QObject *parent = nullptr);

public slots:
    int exec() override;

private:
    QueryMotionStateOperation_Modbus *m_query;
};

#endif // MODBUSSYNCACTIONS_H
