/*
 * Constructors and parameter setters for the calibration operations; none of them talks to the
 * drive. Three operations get a display name through setName(), while the others keep the base's
 * empty name. The setters only store fields.
 */
#include "calibrationoperations.h"

QueryCalibrationDatasStateOperation::QueryCalibrationDatasStateOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("查询校准数据状态"));
}

EnableCalibrationDatasOperation::EnableCalibrationDatasOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

void EnableCalibrationDatasOperation::setEnabled(bool bEnabled)
{
    enabled = bEnabled;
}

StartCalibrationOperation::StartCalibrationOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

QueryCalibrationStateOperation::QueryCalibrationStateOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("查询校准状态"));
}

GetCalibrationDataOperation::GetCalibrationDataOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

// Stores the index as given; no range check happens here.
void GetCalibrationDataOperation::setIndex(int nIndex)
{
    index = nIndex;
}

SetCalibrationDataOperation::SetCalibrationDataOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{ }

// Index and value are stored together, so one call sets both; neither has a setter of its own.
void SetCalibrationDataOperation::setData(int nIndex, unsigned int nValue)
{
    index = nIndex;
    value = nValue;
}

SaveCalibrationDatasOperation::SaveCalibrationDatasOperation(QObject *parent)
    : AbstractMotorOperation(parent)
{
    setName(QStringLiteral("保存校准数据"));
}
