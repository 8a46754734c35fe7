/*
 * Implements two test factories that build the operations and sync actions the code under test
 * asks for, recording each request's name and arguments before returning. Parameter, version,
 * serial-number, online-test and several other operations are wrapped in StubOperation and passed
 * through attach, which points them at the shared bus and gives each one a two-byte frame. Motion,
 * control-word and wait operations come back as the plain classes without that wiring. The sync
 * factory can return null for start actions, as controlled by withStartActions.
 */
#include "stubfactories.h"

// Sets the operation's bus and frame, then returns the same pointer so each factory can build and
// wire the stub in one expression. The frame is a zero byte followed by code, so code 'A' gives
// the two bytes 0x00 0x41; calls that omit code rely on the default declared with attach.
template<class Op> Op *StubOpcraftFactory::attach(Op *op, char code)
{
    op->bus = bus;
    op->frame = QByteArray(1, '\0') + QByteArray(1, code);
    return op;
}

ReadMotorParamOperation *StubOpcraftFactory::createReadMotorParamOperation(QObject *parent,
                                                                           int paramId,
                                                                           int paramBytes,
                                                                           bool readOnly)
{
    // Every factory method calls record before it builds anything, with the arguments as received
    // and in parameter order, so a test sees the request even if the returned object is later
    // discarded.
    record("createReadMotorParamOperation", paramId, paramBytes, readOnly);
    return attach(
            new StubOperation<ReadMotorParamOperation>(paramId, paramBytes, readOnly, parent));
}

WriteMotorParamOperation *StubOpcraftFactory::createWriteMotorParamOperation(QObject *parent,
                                                                             int paramId,
                                                                             int paramBytes,
                                                                             int value)
{
    record("createWriteMotorParamOperation", paramId, paramBytes, value);
    return attach(new StubOperation<WriteMotorParamOperation>(paramId, paramBytes, value, parent));
}

SaveMotorParamOperation *StubOpcraftFactory::createSaveMotorParamOperation(QObject *parent,
                                                                           int saveType)
{
    record("createSaveMotorParamOperation", saveType);
    return attach(new StubOperation<SaveMotorParamOperation>(saveType, parent));
}

RecoverMotorParamOperation *StubOpcraftFactory::createRecoverMotorParamOperation(QObject *parent,
                                                                                 int recoverType)
{
    record("createRecoverMotorParamOperation", recoverType);
    return attach(new StubOperation<RecoverMotorParamOperation>(recoverType, parent));
}

ReadHardwareVersionOperation *
StubOpcraftFactory::createReadHardwareVersionOperation(QObject *parent)
{
    record("createReadHardwareVersionOperation");
    // Version and serial-number reads get a distinct code in their frame, unlike the parameter
    // operations above, which take the default code.
    return attach(new StubOperation<ReadHardwareVersionOperation>(parent), HardwareVersionCode);
}

ReadSoftwareVersionOperation *
StubOpcraftFactory::createReadSoftwareVersionOperation(QObject *parent, int layer)
{
    record("createReadSoftwareVersionOperation", layer);
    // The layer argument is passed to the stub's constructor as well as being recorded.
    return attach(new StubOperation<ReadSoftwareVersionOperation>(layer, parent),
                  SoftwareVersionCode);
}

ReadSerialNumberOperation *StubOpcraftFactory::createReadSerialNumberOperation(QObject *parent)
{
    record("createReadSerialNumberOperation");
    return attach(new StubOperation<ReadSerialNumberOperation>(parent), SerialNumberCode);
}

GenericRebootOperation *StubOpcraftFactory::createGenericRebootOperation(QObject *parent)
{
    record("createGenericRebootOperation");
    return attach(new StubOperation<GenericRebootOperation>(parent));
}

SaveAsHomeOperation *StubOpcraftFactory::createSaveAsHomeOperation(QObject *parent)
{
    record("createSaveAsHomeOperation");
    return attach(new StubOperation<SaveAsHomeOperation>(parent));
}

SaveAsZeroOperation *StubOpcraftFactory::createSaveAsZeroOperation(QObject *parent)
{
    record("createSaveAsZeroOperation");
    return attach(new StubOperation<SaveAsZeroOperation>(parent));
}

WriteControlWordOperation *StubOpcraftFactory::createWriteControlWordOperation(QObject *parent,
                                                                               int controlWord)
{
    record("createWriteControlWordOperation", controlWord);
    // Returned as the plain class rather than a StubOperation, and not passed through attach, so
    // no bus or frame is set on it here; the same holds for the motion, query and wait factories
    // below.
    return new WriteControlWordOperation(controlWord, parent);
}

MotorMoveOperation *StubOpcraftFactory::createMotorMoveOperation(QObject *parent, int steps)
{
    record("createMotorMoveOperation", steps);
    return new MotorMoveOperation(steps, parent);
}

MotorGotoOperation *StubOpcraftFactory::createMotorGotoOperation(QObject *parent, int position)
{
    record("createMotorGotoOperation", position);
    return new MotorGotoOperation(position, parent);
}

MotorGohomeOperation *StubOpcraftFactory::createMotorGohomeOperation(QObject *parent)
{
    record("createMotorGohomeOperation");
    return new MotorGohomeOperation(parent);
}

QueryMotionStateOperation *StubOpcraftFactory::createQueryMotionStateOperation(QObject *parent)
{
    record("createQueryMotionStateOperation");
    return new QueryMotionStateOperation(parent);
}

WaitForMotionStoped *
StubOpcraftFactory::createWaitForMotionStoped(QObject *parent, int queryIntervalMS, int timeoutMS)
{
    record("createWaitForMotionStoped", queryIntervalMS, timeoutMS);
    // Both times are forwarded unchanged, with queryIntervalMS before timeoutMS, in the same order
    // they are recorded in.
    return new WaitForMotionStoped(queryIntervalMS, timeoutMS, parent);
}

MotorOnlineTestOperation *StubOpcraftFactory::createMotorOnlineTestOperation(QObject *parent,
                                                                             int layer,
                                                                             int ackTimeout,
                                                                             int errCodeForTimeout)
{
    // layer is recorded but not handed to the stub constructor, which receives only ackTimeout and
    // errCodeForTimeout; the frame carries OnlineTestCode.
    record("createMotorOnlineTestOperation", layer, ackTimeout, errCodeForTimeout);
    return attach(
            new StubOperation<MotorOnlineTestOperation>(ackTimeout, errCodeForTimeout, parent),
            OnlineTestCode);
}

QueryLatelyAlarmOperation *StubOpcraftFactory::createQueryLatelyAlarmOperation(QObject *parent)
{
    record("createQueryLatelyAlarmOperation");
    return attach(new StubOperation<QueryLatelyAlarmOperation>(parent));
}

MotorSelfCheckOperation *StubOpcraftFactory::createMotorSelfCheckOperation(QObject *parent)
{
    record("createMotorSelfCheckOperation");
    return attach(new StubOperation<MotorSelfCheckOperation>(parent));
}

WriteSerialNumberOnAPP *StubOpcraftFactory::createWriteSerialNumberOnAPP(QObject *parent)
{
    record("createWriteSerialNumberOnAPP");
    return attach(new StubOperation<WriteSerialNumberOnAPP>(parent));
}

MotorMoveOperation *StubOpcraftFactory::createMotorMoveOperationForPI(QObject *parent, int steps)
{
    record("createMotorMoveOperationForPI", steps);
    // Builds the same MotorMoveOperation type as createMotorMoveOperation; only the recorded name
    // differs, which is how a test can tell which entry point was used.
    return new MotorMoveOperation(steps, parent);
}

AbstractSyncSignal *StubSyncActionFactory::createSyncSignal(QObject *parent)
{
    // The sync factory records calls the same way but returns plain objects that are never wired
    // to a bus.
    record("createSyncSignal");
    return new AbstractSyncSignal(parent);
}

SyncMovePrepareAction *StubSyncActionFactory::createSyncMovePrepareAction(QObject *parent,
                                                                          int steps)
{
    record("createSyncMovePrepareAction", steps);
    return new SyncMovePrepareAction(steps, parent);
}

SyncMoveStartAction *StubSyncActionFactory::createSyncMoveStartAction(QObject *parent)
{
    record("createSyncMoveStartAction");
    // The call is recorded even when withStartActions is false and null is returned, so a test can
    // check that the request was made while the caller is given no start action.
    return withStartActions ? new SyncMoveStartAction(parent) : nullptr;
}

SyncGotoPrepareAction *StubSyncActionFactory::createSyncGotoPrepareAction(QObject *parent,
                                                                          int position)
{
    record("createSyncGotoPrepareAction", position);
    return new SyncGotoPrepareAction(position, parent);
}

SyncGotoStartAction *StubSyncActionFactory::createSyncGotoStartAction(QObject *parent)
{
    record("createSyncGotoStartAction");
    // Follows the same withStartActions rule as the move start action.
    return withStartActions ? new SyncGotoStartAction(parent) : nullptr;
}

LockstepStateChecker *StubSyncActionFactory::createLockstepStateChecker(QObject *parent)
{
    record("createLockstepStateChecker");
    return new LockstepStateChecker(parent);
}
