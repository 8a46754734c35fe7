/*
 * Declares the protocol-independent operations on a drive's calibration data: asking whether data
 * are present and in use, switching their use, starting a calibration and polling its state,
 * reading or writing one item by index, and saving. Each class holds only the parameters set
 * before a run and the results read after it. CalibrateOperationFactory hands these types out, so
 * callers use them whatever the protocol. Results are atomic, so a getter may run on another
 * thread while a run stores them.
 */
#ifndef CALIBRATIONOPERATIONS_H
#define CALIBRATIONOPERATIONS_H

#include "abstractmotoroperation.h"

// The drive's calibration data: state, enable, start, single items and save.

class OPCRAFT_EXPORT QueryCalibrationDatasStateOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit QueryCalibrationDatasStateOperation(QObject *parent = nullptr);

    bool hasDatas() const { return datasPresent; }
    bool isEnabled() const { return enabled; }

protected:
    std::atomic<bool> datasPresent{false}; // the drive holds calibration data
    std::atomic<bool> enabled{false}; // and uses them
};

class OPCRAFT_EXPORT EnableCalibrationDatasOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit EnableCalibrationDatasOperation(QObject *parent = nullptr);

    // Only stores the flag for the next run; it stays false if this is never called.
    virtual void setEnabled(bool bEnabled);

protected:
    bool enabled = false;
};

class OPCRAFT_EXPORT StartCalibrationOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit StartCalibrationOperation(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT QueryCalibrationStateOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    // The state byte as the drive reports it; any value fits.
    enum CalibrationState : int {
        StateUnknown = -1, // not read yet
    };

    explicit QueryCalibrationStateOperation(QObject *parent = nullptr);

    CalibrationState getState() const { return state; }

protected:
    std::atomic<CalibrationState> state{StateUnknown};
};

// Calibration item i is a 32-bit value.
class OPCRAFT_EXPORT GetCalibrationDataOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit GetCalibrationDataOperation(QObject *parent = nullptr);

    // Only stores the item number for the next run; until then it is item 0.
    virtual void setIndex(int nIndex);
    unsigned int getData() const { return data; }

protected:
    int index = 0;
    std::atomic<unsigned int> data{0};
};

class OPCRAFT_EXPORT SetCalibrationDataOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit SetCalibrationDataOperation(QObject *parent = nullptr);

    // The item number and its 32-bit value are set together; both are 0 until this is called.
    virtual void setData(int nIndex, unsigned int nValue);

protected:
    int index = 0;
    unsigned int value = 0;
};

class OPCRAFT_EXPORT SaveCalibrationDatasOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit SaveCalibrationDatasOperation(QObject *parent = nullptr);
};

#endif // CALIBRATIONOPERATIONS_H
