/*
 * Declares the abstract factories a protocol implements: OpcraftFactory for parameter, version,
 * motion and diagnostic operations, CalibrateOperationFactory for calibration, and
 * AdvancedMotorOperationFactory for bootloader and serial-number work. Every create method is pure
 * virtual, so a protocol subclass decides the concrete class. OpcraftFactory also builds its
 * operations from JSON by dispatching to those same virtuals. A subclass that overrides a create
 * method therefore changes the JSON path as well.
 */
#ifndef OPCRAFTFACTORY_H
#define OPCRAFTFACTORY_H

#include "bootloaderoperations.h"
#include "calibrationoperations.h"
#include "genericoperations.h"

#include <QJsonObject>
#include <QObject>

namespace OperationJson {
// Declared only so that a pointer to it can appear below without including its full definition.
struct KeyRefusal;
}

// Abstract factories: callers never name a protocol. Every create operation
// takes the parent first; the new operation is its child (or the caller's to
// delete when parent is null). Null means the protocol has no such operation.

class OPCRAFT_EXPORT OpcraftFactory : public QObject
{
    Q_OBJECT
public:
    explicit OpcraftFactory(QObject *parent = nullptr);

    // readOnly selects input rather than holding registers.
    virtual ReadMotorParamOperation *
    createReadMotorParamOperation(QObject *parent, int paramId, int paramBytes, bool readOnly) = 0;
    // On the JSON path, value is checked against the width paramBytes before this is called.
    virtual WriteMotorParamOperation *createWriteMotorParamOperation(QObject *parent, int paramId,
                                                                     int paramBytes, int value) = 0;
    // saveType and recoverType are selectors, not register values; the JSON path defaults them to
    // 0.
    virtual SaveMotorParamOperation *createSaveMotorParamOperation(QObject *parent,
                                                                   int saveType) = 0;
    virtual RecoverMotorParamOperation *createRecoverMotorParamOperation(QObject *parent,
                                                                         int recoverType) = 0;
    virtual ReadHardwareVersionOperation *createReadHardwareVersionOperation(QObject *parent) = 0;
    virtual ReadSoftwareVersionOperation *createReadSoftwareVersionOperation(QObject *parent,
                                                                             int layer) = 0;
    virtual ReadSerialNumberOperation *createReadSerialNumberOperation(QObject *parent) = 0;
    virtual GenericRebootOperation *createGenericRebootOperation(QObject *parent) = 0;
    virtual SaveAsHomeOperation *createSaveAsHomeOperation(QObject *parent) = 0;
    virtual SaveAsZeroOperation *createSaveAsZeroOperation(QObject *parent) = 0;
    // The JSON path limits controlWord to 0 to 0xFFFF and defaults it to 2.
    virtual WriteControlWordOperation *createWriteControlWordOperation(QObject *parent,
                                                                       int controlWord) = 0;
    // steps is a signed relative count; position is absolute.
    virtual MotorMoveOperation *createMotorMoveOperation(QObject *parent, int steps) = 0;
    virtual MotorGotoOperation *createMotorGotoOperation(QObject *parent, int position) = 0;
    virtual MotorGohomeOperation *createMotorGohomeOperation(QObject *parent) = 0;
    virtual QueryMotionStateOperation *createQueryMotionStateOperation(QObject *parent) = 0;
    // Both times are in milliseconds; the JSON path defaults them to 100 and 2000.
    virtual WaitForMotionStoped *createWaitForMotionStoped(QObject *parent, int queryIntervalMS,
                                                           int timeoutMS) = 0;
    // layer: 1 bootloader, 2 application-side loader, 3 (or any other) application.
    virtual MotorOnlineTestOperation *createMotorOnlineTestOperation(QObject *parent, int layer,
                                                                     int ackTimeout,
                                                                     int errCodeForTimeout) = 0;
    // The alarm and self-check operations come back with functionCodeType -1; setFunctionCodeType
    // must choose 0 or 1 before a run, since any other value fails to send.
    virtual QueryLatelyAlarmOperation *createQueryLatelyAlarmOperation(QObject *parent) = 0;
    virtual MotorSelfCheckOperation *createMotorSelfCheckOperation(QObject *parent) = 0;
    virtual WriteSerialNumberOnAPP *createWriteSerialNumberOnAPP(QObject *parent) = 0;
    // A move that also reads the position afterwards.
    virtual MotorMoveOperation *createMotorMoveOperationForPI(QObject *parent, int steps) = 0;

    // Builds the operation an operation JSON object describes ("OperationType"
    // and its keys), or null when the object is malformed or the type unknown.
    AbstractMotorOperation *createMotorOperation(const QJsonObject &json, QObject *parent);
    // The same; for an object not built for one of its keys, that key and why
    // go to *refusal.
    AbstractMotorOperation *createMotorOperation(const QJsonObject &json, QObject *parent,
                                                 OperationJson::KeyRefusal *refusal);
};

// Calibration operations are created without parameters; the index, value or enable flag is set
// through their setters before a run, and there is no JSON path.
class OPCRAFT_EXPORT CalibrateOperationFactory : public QObject
{
    Q_OBJECT
public:
    explicit CalibrateOperationFactory(QObject *parent = nullptr);

    virtual QueryCalibrationDatasStateOperation *
    createQueryCalibrationDatasStateOperation(QObject *parent) = 0;
    virtual EnableCalibrationDatasOperation *
    createEnableCalibrationDatasOperation(QObject *parent) = 0;
    virtual StartCalibrationOperation *createStartCalibrationOperation(QObject *parent) = 0;
    virtual QueryCalibrationStateOperation *
    createQueryCalibrationStateOperation(QObject *parent) = 0;
    virtual GetCalibrationDataOperation *createGetCalibrationDataOperation(QObject *parent) = 0;
    virtual SetCalibrationDataOperation *createSetCalibrationDataOperation(QObject *parent) = 0;
    virtual SaveCalibrationDatasOperation *createSaveCalibrationDatasOperation(QObject *parent) = 0;
};

// None of these operations can be reached through createMotorOperation.
class OPCRAFT_EXPORT AdvancedMotorOperationFactory : public QObject
{
    Q_OBJECT
public:
    explicit AdvancedMotorOperationFactory(QObject *parent = nullptr);

    virtual ChangeToUpdateModeOperation *createChangeToUpdateModeOperation(QObject *parent) = 0;
    virtual JumpToUplayerOperation *createJumpToUplayerOperation(QObject *parent, int layer) = 0;
    virtual ResetOperationOnBootloader *createResetOperationOnBootloader(QObject *parent,
                                                                         int layer) = 0;
    virtual GrabIntoBootloaderOperation *
    createGrabIntoBootloaderOperation(QObject *parent, int layer, int ackTimeout,
                                      int errCodeForTimeout) = 0;
    virtual WriteSerialNumberOnIAPAPP *createWriteSerialNumberOnIAPAPP(QObject *parent) = 0;
    virtual ReadSerialNumberOnIAPAPP *createReadSerialNumberOnIAPAPP(QObject *parent) = 0;
};

#endif // OPCRAFTFACTORY_H
