/*
 * Declares the test factories that stand in for OpcraftFactory and SyncActionFactory. Each also
 * inherits CallRecorder, so a test can read its create calls as a list of text. StubOpcraftFactory
 * keeps a ScriptedBus pointer for the operations it builds. A private attach helper takes each new
 * operation together with a frame code that defaults to 0x03. StubCode names the codes, other than
 * that default, used by the operations of the basic-info query.
 */
#ifndef STUBFACTORIES_H
#define STUBFACTORIES_H

#include "opcraftfactory.h"
#include "stuboperation.h"
#include "syncactions.h"

#include <QStringList>
#include <QVariant>

// Records every create call as "name(arg,arg,...)".
class CallRecorder
{
public:
    // Grows by one entry per record call, in call order, and nothing in CallRecorder clears it; a
    // test compares or clears it itself.
    QStringList calls;

    // Each argument goes through QVariant(args).toString(), so every argument type must be
    // QVariant-constructible. For example, record("createMotorMoveOperation", 100) appends
    // "createMotorMoveOperation(100)", a bool argument shows as "true" or "false", and a call with
    // no arguments gives "name()".
    template<class... Args> void record(const char *name, Args... args)
    {
        const QStringList texts{QVariant(args).toString()...};
        // QString::arg with two strings fills %1 and %2 in one pass, so a percent sign inside an
        // argument's text is never taken as a placeholder.
        calls << QStringLiteral("%1(%2)").arg(QLatin1String(name), texts.join(QLatin1Char(',')));
    }
};

// Frame codes of the stub protocol, one per operation that the basic-info
// query runs.
enum StubCode : char {
    // These values differ from 0x03, which is both the default of attach and the code a default
    // StubOperation frame carries in byte 1, the byte its replies are matched against.
    OnlineTestCode = 0x04,
    HardwareVersionCode = 0x41,
    SoftwareVersionCode = 0x42,
    SerialNumberCode = 0x43,
};

// Creates stub operations that send through bus (which may be null: then
// every send is refused).
class StubOpcraftFactory : public OpcraftFactory, public CallRecorder
{
public:
    // Explicit, so a bare ScriptedBus pointer never converts to a factory by accident.
    explicit StubOpcraftFactory(ScriptedBus *scriptedBus = nullptr) : bus(scriptedBus) { }

    // Public, so a test can point the factory at a bus after constructing it.
    ScriptedBus *bus;

    ReadMotorParamOperation *createReadMotorParamOperation(QObject *parent, int paramId,
                                                           int paramBytes, bool readOnly) override;
    WriteMotorParamOperation *createWriteMotorParamOperation(QObject *parent, int paramId,
                                                             int paramBytes, int value) override;
    SaveMotorParamOperation *createSaveMotorParamOperation(QObject *parent, int saveType) override;
    RecoverMotorParamOperation *createRecoverMotorParamOperation(QObject *parent,
                                                                 int recoverType) override;
    ReadHardwareVersionOperation *createReadHardwareVersionOperation(QObject *parent) override;
    ReadSoftwareVersionOperation *createReadSoftwareVersionOperation(QObject *parent,
                                                                     int layer) override;
    ReadSerialNumberOperation *createReadSerialNumberOperation(QObject *parent) override;
    GenericRebootOperation *createGenericRebootOperation(QObject *parent) override;
    SaveAsHomeOperation *createSaveAsHomeOperation(QObject *parent) override;
    SaveAsZeroOperation *createSaveAsZeroOperation(QObject *parent) override;
    WriteControlWordOperation *createWriteControlWordOperation(QObject *parent,
                                                               int controlWord) override;
    MotorMoveOperation *createMotorMoveOperation(QObject *parent, int steps) override;
    MotorGotoOperation *createMotorGotoOperation(QObject *parent, int position) override;
    MotorGohomeOperation *createMotorGohomeOperation(QObject *parent) override;
    QueryMotionStateOperation *createQueryMotionStateOperation(QObject *parent) override;
    WaitForMotionStoped *createWaitForMotionStoped(QObject *parent, int queryIntervalMS,
                                                   int timeoutMS) override;
    MotorOnlineTestOperation *createMotorOnlineTestOperation(QObject *parent, int layer,
                                                             int ackTimeout,
                                                             int errCodeForTimeout) override;
    QueryLatelyAlarmOperation *createQueryLatelyAlarmOperation(QObject *parent) override;
    MotorSelfCheckOperation *createMotorSelfCheckOperation(QObject *parent) override;
    WriteSerialNumberOnAPP *createWriteSerialNumberOnAPP(QObject *parent) override;
    MotorMoveOperation *createMotorMoveOperationForPI(QObject *parent, int steps) override;

private:
    // Generic over the concrete operation type, so each create method gets back its own type
    // rather than a base pointer.
    template<class Op> Op *attach(Op *op, char code = 0x03);
};

class StubSyncActionFactory : public SyncActionFactory, public CallRecorder
{
public:
    // Whether the start actions exist (a protocol may start by the signal alone).
    bool withStartActions = true;

    AbstractSyncSignal *createSyncSignal(QObject *parent) override;
    SyncMovePrepareAction *createSyncMovePrepareAction(QObject *parent, int steps) override;
    SyncMoveStartAction *createSyncMoveStartAction(QObject *parent) override;
    SyncGotoPrepareAction *createSyncGotoPrepareAction(QObject *parent, int position) override;
    SyncGotoStartAction *createSyncGotoStartAction(QObject *parent) override;
    LockstepStateChecker *createLockstepStateChecker(QObject *parent) override;
};

#endif // STUBFACTORIES_H
