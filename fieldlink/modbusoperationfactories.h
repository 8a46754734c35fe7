#ifndef MODBUSOPERATIONFACTORIES_H
#define MODBUSOPERATIONFACTORIES_H

#include "fieldlink_export.h"
#include "opcraftfactory.h"

// The Modbus forms of the calibration and layer-switch operations. Each
// create call makes a new operation, a child of parent.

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
    GrabIntoBootloaderOperation *createGrabIntoBootloaderOperation(QObject *parent, int layer,
                                                                   int ackTimeout,
                                                                   int errCodeForTimeout) override;
    WriteSerialNumberOnIAPAPP *createWriteSerialNumberOnIAPAPP(QObject *parent) override;
    ReadSerialNumberOnIAPAPP *createReadSerialNumberOnIAPAPP(QObject *parent) override;
};

#endif // MODBUSOPERATIONFACTORIES_H
