/*
 * Declares the Modbus forms of four abstract factories: the general motor operations, the
 * synchronous motion actions, the calibration operations and the advanced loader operations. Code
 * that holds a base factory calls its virtual create methods. Each override here returns the
 * matching operation or action type, so the bus protocol is chosen once, by which factory is made.
 * None of these classes declares fields of its own, so their create calls can be made in any
 * order.
 */
#ifndef MODBUSOPERATIONFACTORIES_H
#define MODBUSOPERATIONFACTORIES_H

#include "fieldlink_export.h"
#include "opcraftfactory.h"
#include "syncactions.h"

// The Modbus forms of the operations and synchronous actions. Each create
// call makes a new operation, a child of parent; nothing is shared.

// Layer of the online test: 1 the bootloader, 2 the application-side
// loader, any other the application.
class FIELDLINK_EXPORT OpcraftFactory_Modbus : public OpcraftFactory
{
    Q_OBJECT
public:
    // The factory is a QObject: given a parent, it is deleted with that parent. Each created
    // operation takes its own parent per call, and that parent need not be this factory.
    explicit OpcraftFactory_Modbus(QObject *parent = nullptr);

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
    // Returns the same MotorMoveOperation type as createMotorMoveOperation and takes the same
    // steps argument, so a caller cannot tell the two results apart by type alone.
    MotorMoveOperation *createMotorMoveOperationForPI(QObject *parent, int steps) override;
};

// The motions start from the broadcast sync signal: no start actions (null).
class FIELDLINK_EXPORT SyncActionFactory_Modbus : public SyncActionFactory
{
    Q_OBJECT
public:
    // As with the operation factory, the parent given here owns only the factory, not the actions
    // it creates.
    explicit SyncActionFactory_Modbus(QObject *parent = nullptr);

    // Returns the base signal type. Together with the prepare actions, this signal carries the
    // whole synchronous move.
    AbstractSyncSignal *createSyncSignal(QObject *parent) override;
    SyncMovePrepareAction *createSyncMovePrepareAction(QObject *parent, int steps) override;
    // Since this factory gives no start action, a caller must test this result, and that of
    // createSyncGotoStartAction, for null before using it.
    SyncMoveStartAction *createSyncMoveStartAction(QObject *parent) override;
    SyncGotoPrepareAction *createSyncGotoPrepareAction(QObject *parent, int position) override;
    SyncGotoStartAction *createSyncGotoStartAction(QObject *parent) override;
    LockstepStateChecker *createLockstepStateChecker(QObject *parent) override;
};

// Every create method here takes only the parent, so no per-call argument reaches the calibration
// operations through this factory.
class FIELDLINK_EXPORT CalibrateOperationFactory_Modbus : public CalibrateOperationFactory
{
    Q_OBJECT
public:
    explicit CalibrateOperationFactory_Modbus(QObject *parent = nullptr);

    QueryCalibrationDatasStateOperation *
    createQueryCalibrationDatasStateOperation(QObject *parent) override;
    EnableCalibrationDatasOperation *
    createEnableCalibrationDatasOperation(QObject *parent) override;
    StartCalibrationOperation *createStartCalibrationOperation(QObject *parent) override;
    QueryCalibrationStateOperation *createQueryCalibrationStateOperation(QObject *parent) override;
    GetCalibrationDataOperation *createGetCalibrationDataOperation(QObject *parent) override;
    SetCalibrationDataOperation *createSetCalibrationDataOperation(QObject *parent) override;
    SaveCalibrationDatasOperation *createSaveCalibrationDatasOperation(QObject *parent) override;
};

// Layer 1 selects the bootloader's codes, any other layer the
// application-side loader's.
class FIELDLINK_EXPORT AdvancedMotorOperationFactory_Modbus : public AdvancedMotorOperationFactory
{
    Q_OBJECT
public:
    explicit AdvancedMotorOperationFactory_Modbus(QObject *parent = nullptr);

    ChangeToUpdateModeOperation *createChangeToUpdateModeOperation(QObject *parent) override;
    JumpToUplayerOperation *createJumpToUplayerOperation(QObject *parent, int layer) override;
    ResetOperationOnBootloader *createResetOperationOnBootloader(QObject *parent,
                                                                 int layer) override;
    // Takes the same layer, ack timeout and timeout error code as createMotorOnlineTestOperation,
    // with layer read by the rule above this class.
    GrabIntoBootloaderOperation *createGrabIntoBootloaderOperation(QObject *parent, int layer,
                                                                   int ackTimeout,
                                                                   int errCodeForTimeout) override;
    // Counterparts of createWriteSerialNumberOnAPP and createReadSerialNumberOperation in the
    // operation factory. Like them, these take only the parent.
    WriteSerialNumberOnIAPAPP *createWriteSerialNumberOnIAPAPP(QObject *parent) override;
    ReadSerialNumberOnIAPAPP *createReadSerialNumberOnIAPAPP(QObject *parent) override;
};

#endif // MODBUSOPERATIONFACTORIES_H
