#include "modbusoperationfactories.h"

#include "modbusbootloaderoperations.h"
#include "modbuscalibrationoperations.h"

namespace {
const int BootloaderLayer = 1;
} // namespace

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
    if (layer == BootloaderLayer)
        return new JumpToUplayerFromIAP_Modbus(parent);
    return new JumpToUplayerFromIAPAPP_Modbus(parent);
}

ResetOperationOnBootloader *
AdvancedMotorOperationFactory_Modbus::createResetOperationOnBootloader(QObject *parent, int layer)
{
    if (layer == BootloaderLayer)
        return new ResetOperationOnIAP_Modbus(parent);
    return new ResetOperationOnIAPAPP_Modbus(parent);
}

GrabIntoBootloaderOperation *
AdvancedMotorOperationFactory_Modbus::createGrabIntoBootloaderOperation(QObject *parent, int layer,
                                                                        int ackTimeout,
                                                                        int errCodeForTimeout)
{
    if (layer == BootloaderLayer)
        return new GrabIntoIAPOperation_Modbus(ackTimeout, errCodeForTimeout, parent);
    return new GrabIntoIAPAPPOperation_Modbus(ackTimeout, errCodeForTimeout, parent);
}

WriteSerialNumberOnIAPAPP *
AdvancedMotorOperationFactory_Modbus::createWriteSerialNumberOnIAPAPP(QObject *parent)
{
    return new WriteSerialNumberOnIAPAPP_Modbus(parent);
}

ReadSerialNumberOnIAPAPP *
AdvancedMotorOperationFactory_Modbus::createReadSerialNumberOnIAPAPP(QObject *parent)
{
    return new ReadSerialNumberOnIAPAPP_Modbus(parent);
}
