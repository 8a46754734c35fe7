/*
 * Implements the four Modbus operation factories. Each create method builds the matching *_Modbus
 * class with new, hands the given parent on so that Qt's object tree owns the result (the caller
 * owns it when parent is null), and returns it as the abstract base type that callers use. The
 * factories keep no state of their own. The layer numbers in the anonymous namespace decide which
 * loader variant some methods build. Factory methods take parent first, while the constructors
 * take it last, so every call reorders its arguments.
 */
#include "modbusoperationfactories.h"

#include "modbusbootloaderoperations.h"
#include "modbuscalibrationoperations.h"
#include "modbusgenericoperations.h"
#include "modbussyncactions.h"

namespace {
// Layer numbers as callers pass them: 1 picks the IAP classes and 2 the IAPAPP classes. What any
// other value gets differs from method to method, as noted at each branch.
const int BootloaderLayer = 1;
const int LoaderLayer = 2;
} // namespace

// Holds no members of its own; the parent is only forwarded to the base factory.
OpcraftFactory_Modbus::OpcraftFactory_Modbus(QObject *parent) : OpcraftFactory(parent) { }

// Every factory argument is passed on in the same order, except parent, which moves from first
// place to the constructor's last place.
ReadMotorParamOperation *OpcraftFactory_Modbus::createReadMotorParamOperation(QObject *parent,
                                                                              int paramId,
                                                                              int paramBytes,
                                                                              bool readOnly)
{
    return new ReadMotorParamOperation_Modbus(paramId, paramBytes, readOnly, parent);
}

WriteMotorParamOperation *OpcraftFactory_Modbus::createWriteMotorParamOperation(QObject *parent,
                                                                                int paramId,
                                                                                int paramBytes,
                                                                                int value)
{
    return new WriteMotorParamOperation_Modbus(paramId, paramBytes, value, parent);
}

SaveMotorParamOperation *OpcraftFactory_Modbus::createSaveMotorParamOperation(QObject *parent,
                                                                              int saveType)
{
    return new SaveMotorParamOperation_Modbus(saveType, parent);
}

RecoverMotorParamOperation *OpcraftFactory_Modbus::createRecoverMotorParamOperation(QObject *parent,
                                                                                    int recoverType)
{
    return new RecoverMotorParamOperation_Modbus(recoverType, parent);
}

ReadHardwareVersionOperation *
OpcraftFactory_Modbus::createReadHardwareVersionOperation(QObject *parent)
{
    return new ReadHardwareVersionOperation_Modbus(parent);
}

ReadSoftwareVersionOperation *
OpcraftFactory_Modbus::createReadSoftwareVersionOperation(QObject *parent, int layer)
{
    // The layer goes in as the software type, so the constructor's default of 3 never applies on
    // this path, because a value is always passed.
    return new ReadSoftwareVersionOperation_Modbus(layer, parent);
}

ReadSerialNumberOperation *OpcraftFactory_Modbus::createReadSerialNumberOperation(QObject *parent)
{
    return new ReadSerialNumberOperation_Modbus(parent);
}

GenericRebootOperation *OpcraftFactory_Modbus::createGenericRebootOperation(QObject *parent)
{
    return new GenericRebootOperation_Modbus(parent);
}

SaveAsHomeOperation *OpcraftFactory_Modbus::createSaveAsHomeOperation(QObject *parent)
{
    return new SaveAsHomeOperation_Modbus(parent);
}

SaveAsZeroOperation *OpcraftFactory_Modbus::createSaveAsZeroOperation(QObject *parent)
{
    return new SaveAsZeroOperation_Modbus(parent);
}

WriteControlWordOperation *OpcraftFactory_Modbus::createWriteControlWordOperation(QObject *parent,
                                                                                  int controlWord)
{
    // The control word is forwarded as given; the constructor's default of 2 does not apply
    // through this path.
    return new WriteControlWordOperation_Modbus(controlWord, parent);
}

MotorMoveOperation *OpcraftFactory_Modbus::createMotorMoveOperation(QObject *parent, int steps)
{
    return new MotorMoveOperation_Modbus(steps, parent);
}

MotorGotoOperation *OpcraftFactory_Modbus::createMotorGotoOperation(QObject *parent, int position)
{
    return new MotorGotoOperation_Modbus(position, parent);
}

MotorGohomeOperation *OpcraftFactory_Modbus::createMotorGohomeOperation(QObject *parent)
{
    return new MotorGohomeOperation_Modbus(parent);
}

QueryMotionStateOperation *OpcraftFactory_Modbus::createQueryMotionStateOperation(QObject *parent)
{
    return new QueryMotionStateOperation_Modbus(parent);
}

WaitForMotionStoped *OpcraftFactory_Modbus::createWaitForMotionStoped(QObject *parent,
                                                                      int queryIntervalMS,
                                                                      int timeoutMS)
{
    // Both sides keep interval first and timeout second, so only parent changes place.
    return new WaitForMotionStoped_Modbus(queryIntervalMS, timeoutMS, parent);
}

MotorOnlineTestOperation *
OpcraftFactory_Modbus::createMotorOnlineTestOperation(QObject *parent, int layer, int ackTimeout,
                                                      int errCodeForTimeout)
{
    // Example: layer 1 gives the IAP loader presence test and 2 the IAPAPP one. Layer 0, 3 or any
    // other number falls through to the application test.
    if (layer == BootloaderLayer)
        return new MotorOnlineTestOnIAP_Modbus(ackTimeout, errCodeForTimeout, parent);
    if (layer == LoaderLayer)
        return new MotorOnlineTestOnIAPAPP_Modbus(ackTimeout, errCodeForTimeout, parent);
    return new MotorOnlineTestOnAPP_Modbus(ackTimeout, errCodeForTimeout, parent);
}

QueryLatelyAlarmOperation *OpcraftFactory_Modbus::createQueryLatelyAlarmOperation(QObject *parent)
{
    return new QueryLatelyAlarmOperation_Modbus(parent);
}

MotorSelfCheckOperation *OpcraftFactory_Modbus::createMotorSelfCheckOperation(QObject *parent)
{
    return new MotorSelfCheckOperation_Modbus(parent);
}

WriteSerialNumberOnAPP *OpcraftFactory_Modbus::createWriteSerialNumberOnAPP(QObject *parent)
{
    return new WriteSerialNumberOnAPP_Modbus(parent);
}

MotorMoveOperation *OpcraftFactory_Modbus::createMotorMoveOperationForPI(QObject *parent, int steps)
{
    // The returned pointer has the plain MotorMoveOperation type, so a caller that needs getPos()
    // must cast back to MotorMoveOperationForPI_Modbus, which reads the position between writing
    // the motion block and starting it.
    return new MotorMoveOperationForPI_Modbus(steps, parent);
}

SyncActionFactory_Modbus::SyncActionFactory_Modbus(QObject *parent) : SyncActionFactory(parent) { }

AbstractSyncSignal *SyncActionFactory_Modbus::createSyncSignal(QObject *parent)
{
    return new AbstractSyncSignal_Modbus(parent);
}

SyncMovePrepareAction *SyncActionFactory_Modbus::createSyncMovePrepareAction(QObject *parent,
                                                                             int steps)
{
    return new SyncMovePrepareAction_Modbus(steps, parent);
}

// Callers receive nullptr here and must check for it before using the result; the prepare action
// built above is the only move object this factory creates.
SyncMoveStartAction *SyncActionFactory_Modbus::createSyncMoveStartAction(QObject *)
{
    return nullptr;
}

SyncGotoPrepareAction *SyncActionFactory_Modbus::createSyncGotoPrepareAction(QObject *parent,
                                                                             int position)
{
    return new SyncGotoPrepareAction_Modbus(position, parent);
}

// The goto start action is likewise nullptr and must be checked by callers.
SyncGotoStartAction *SyncActionFactory_Modbus::createSyncGotoStartAction(QObject *)
{
    return nullptr;
}

LockstepStateChecker *SyncActionFactory_Modbus::createLockstepStateChecker(QObject *parent)
{
    return new LockstepStateChecker_Modbus(parent);
}

CalibrateOperationFactory_Modbus::CalibrateOperationFactory_Modbus(QObject *parent)
    : CalibrateOperationFactory(parent)
{ }

QueryCalibrationDatasStateOperation *
CalibrateOperationFactory_Modbus::createQueryCalibrationDatasStateOperation(QObject *parent)
{
    return new QueryCalibrationDatasStateOperation_Modbus(parent);
}

EnableCalibrationDatasOperation *
CalibrateOperationFactory_Modbus::createEnableCalibrationDatasOperation(QObject *parent)
{
    return new EnableCalibrationDatasOperation_Modbus(parent);
}

StartCalibrationOperation *
CalibrateOperationFactory_Modbus::createStartCalibrationOperation(QObject *parent)
{
    return new StartCalibrationOperation_Modbus(parent);
}

QueryCalibrationStateOperation *
CalibrateOperationFactory_Modbus::createQueryCalibrationStateOperation(QObject *parent)
{
    return new QueryCalibrationStateOperation_Modbus(parent);
}

GetCalibrationDataOperation *
CalibrateOperationFactory_Modbus::createGetCalibrationDataOperation(QObject *parent)
{
    return new GetCalibrationDataOperation_Modbus(parent);
}

SetCalibrationDataOperation *
CalibrateOperationFactory_Modbus::createSetCalibrationDataOperation(QObject *parent)
{
    return new SetCalibrationDataOperation_Modbus(parent);
}

SaveCalibrationDatasOperation *
CalibrateOperationFactory_Modbus::createSaveCalibrationDatasOperation(QObject *parent)
{
    return new SaveCalibrationDatasOperation_Modbus(parent);
}

AdvancedMotorOperationFactory_Modbus::AdvancedMotorOperationFactory_Modbus(QObject *parent)
    : AdvancedMotorOperationFactory(parent)
{ }

ChangeToUpdateModeOperation *
AdvancedMotorOperationFactory_Modbus::createChangeToUpdateModeOperation(QObject *parent)
{
    return new ChangeToUpdateModeOperation_Modbus(parent);
}

JumpToUplayerOperation *
AdvancedMotorOperationFactory_Modbus::createJumpToUplayerOperation(QObject *parent, int layer)
{
    // Only layer 1 picks the IAP jump. Every other value, 2 and also 0 or 3, gets the IAPAPP one,
    // unlike the online test, where unknown layers go to the application.
    if (layer == BootloaderLayer)
        return new JumpToUplayerFromIAP_Modbus(parent);
    return new JumpToUplayerFromIAPAPP_Modbus(parent);
}

ResetOperationOnBootloader *
AdvancedMotorOperationFactory_Modbus::createResetOperationOnBootloader(QObject *parent, int layer)
{
    // Same split as the jump: layer 1 gives the IAP reset, and any other layer gives the IAPAPP
    // reset.
    if (layer == BootloaderLayer)
        return new ResetOperationOnIAP_Modbus(parent);
    return new ResetOperationOnIAPAPP_Modbus(parent);
}

GrabIntoBootloaderOperation *
AdvancedMotorOperationFactory_Modbus::createGrabIntoBootloaderOperation(QObject *parent, int layer,
                                                                        int ackTimeout,
                                                                        int errCodeForTimeout)
{
    // ackTimeout and errCodeForTimeout reach either variant unchanged; again only layer 1 selects
    // IAP.
    if (layer == BootloaderLayer)
        return new GrabIntoIAPOperation_Modbus(ackTimeout, errCodeForTimeout, parent);
    return new GrabIntoIAPAPPOperation_Modbus(ackTimeout, errCodeForTimeout, parent);
}

WriteSerialNumberOnIAPAPP *
AdvancedMotorOperationFactory_Modbus::createWriteSerialNumberOnIAPAPP(QObject *parent)
{
    // The IAPAPP serial-number write and read take no layer argument, unlike the jump, reset and
    // grab methods above, so they always build the IAPAPP class.
    return new WriteSerialNumberOnIAPAPP_Modbus(parent);
}

ReadSerialNumberOnIAPAPP *
AdvancedMotorOperationFactory_Modbus::createReadSerialNumberOnIAPAPP(QObject *parent)
{
    return new ReadSerialNumberOnIAPAPP_Modbus(parent);
}
