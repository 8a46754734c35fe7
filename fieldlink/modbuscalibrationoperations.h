/*
 * Declares the Modbus versions of the calibration operations. Each subclass pairs a calibration
 * operation base with ModbusOperation and owns one special-register request object. Its setters
 * rewrite that object, sendDatas queues it, and parseFrame matches replies against it.
 */
#ifndef MODBUSCALIBRATIONOPERATIONS_H
#define MODBUSCALIBRATIONOPERATIONS_H

#include "calibrationoperations.h"
#include "modbusbasicoperation.h"
#include "modbusoperation.h"

// The drive's calibration over the vendor function 0x65: special register 8
// starts a calibration and reports its state, 9 holds the data state, and
// 10 + 2 x i / 11 + 2 x i hold data item i. Replies are waited for with the
// default reply timeout.

class QueryCalibrationDatasStateOperation_Modbus
    : public ModbusOperation<QueryCalibrationDatasStateOperation>
{
    Q_OBJECT
public:
    explicit QueryCalibrationDatasStateOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    // Reads one register at the data-state register; a byte of its reply carries the present and
    // enabled flags.
    ReadSpecialRegistor m_read;
};

class EnableCalibrationDatasOperation_Modbus
    : public ModbusOperation<EnableCalibrationDatasOperation>
{
    Q_OBJECT
public:
    explicit EnableCalibrationDatasOperation_Modbus(QObject *parent = nullptr);

    // Also rewrites the request's data, so the value sent follows the flag.
    void setEnabled(bool bEnabled) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSpecialRegistor m_write;
};

class StartCalibrationOperation_Modbus : public ModbusOperation<StartCalibrationOperation>
{
    Q_OBJECT
public:
    explicit StartCalibrationOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    // Holds the fixed start command, built once in the constructor.
    WriteSpecialRegistor m_write;
};

class QueryCalibrationStateOperation_Modbus : public ModbusOperation<QueryCalibrationStateOperation>
{
    Q_OBJECT
public:
    explicit QueryCalibrationStateOperation_Modbus(QObject *parent = nullptr);

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadSpecialRegistor m_read;
};

class GetCalibrationDataOperation_Modbus : public ModbusOperation<GetCalibrationDataOperation>
{
    Q_OBJECT
public:
    explicit GetCalibrationDataOperation_Modbus(QObject *parent = nullptr);

    // Besides storing the index, moves the read to that item's register pair.
    void setIndex(int nIndex) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    ReadSpecialRegistor m_read;
};

class SetCalibrationDataOperation_Modbus : public ModbusOperation<SetCalibrationDataOperation>
{
    Q_OBJECT
public:
    explicit SetCalibrationDataOperation_Modbus(QObject *parent = nullptr);

    // Sets both the target register pair and the 4-byte value in one call.
    void setData(int nIndex, unsigned int nValue) override;

protected:
    bool parseFrame(const QByteArray &datas) override;

public slots:
    bool sendDatas() override;

private:
    WriteSpecialRegistor m_write;
};

// The drive keeps its calibration data by itself: saving sends nothing and
// succeeds at once.
class SaveCalibrationDatasOperation_Modbus : public ModbusOperation<SaveCalibrationDatasOperation>
{
    Q_OBJECT
public:
    explicit SaveCalibrationDatasOperation_Modbus(QObject *parent = nullptr);

public slots:
    int exec() override;
    // Nothing to queue; exec publishes the result directly.
    bool sendDatas() override { return true; }
};

#endif // MODBUSCALIBRATIONOPERATIONS_H
