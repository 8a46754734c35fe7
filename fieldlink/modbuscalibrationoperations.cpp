#include "modbuscalibrationoperations.h"

#include "algorithm.h"

namespace {

enum {
    StartRegister = 8, // write 0x5E 0x5F: start; read: state in the low byte
    DatasStateRegister = 9, // bit 0 data present, bit 1 data enabled
    FirstItemRegister = 10, // item i at 10 + 2 x i, 32 bit
    LastRegister = 0xFFFF,
    ItemRegisters = 2,
    SendTimeoutMs = 100,
    SendAttempts = 3,
    StateTimeoutMs = 2000,
};

const QByteArray StartCommand("\x5E\x5F", 2);

QByteArray enableData(bool bEnabled)
{
    return QByteArray(1, '\0') + char(bEnabled ? 1 : 0);
}

// -1 when the item lies outside the special registers.
int itemRegister(int nIndex)
{
    if (nIndex < 0 || nIndex > (LastRegister - FirstItemRegister - 1) / ItemRegisters)
        return -1;
    return FirstItemRegister + ItemRegisters * nIndex;
}

QByteArray valueData(unsigned int nValue)
{
    QByteArray data(4, '\0');
    Algorithm::UInt2ByteArrayR(nValue, data, 0, 4);
    return data;
}

} // namespace

QueryCalibrationDatasStateOperation_Modbus::QueryCalibrationDatasStateOperation_Modbus(
        QObject *parent)
    : ModbusOperation(parent), m_read(DatasStateRegister, 1)
{ }

bool QueryCalibrationDatasStateOperation_Modbus::sendDatas()
{
    return queueRequest(m_read, SendTimeoutMs, SendAttempts);
}

bool QueryCalibrationDatasStateOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    if (m_read.exceptionCode() == 0) {
        const quint8 bits = quint8(m_read.replyData().at(1));
        datasPresent = (bits & 0x01) != 0;
        enabled = (bits & 0x02) != 0;
    }
    publishReply(m_read, datas);
    return true;
}

EnableCalibrationDatasOperation_Modbus::EnableCalibrationDatasOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(DatasStateRegister, 1, enableData(false))
{ }

void EnableCalibrationDatasOperation_Modbus::setEnabled(bool bEnabled)
{
    EnableCalibrationDatasOperation::setEnabled(bEnabled);
    m_write.setData(enableData(bEnabled));
}

bool EnableCalibrationDatasOperation_Modbus::sendDatas()
{
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool EnableCalibrationDatasOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

StartCalibrationOperation_Modbus::StartCalibrationOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(StartRegister, 1, StartCommand)
{ }

bool StartCalibrationOperation_Modbus::sendDatas()
{
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool StartCalibrationOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

QueryCalibrationStateOperation_Modbus::QueryCalibrationStateOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_read(StartRegister, 1)
{ }

bool QueryCalibrationStateOperation_Modbus::sendDatas()
{
    return queueRequest(m_read, StateTimeoutMs, 1);
}

bool QueryCalibrationStateOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    if (m_read.exceptionCode() == 0)
        state = CalibrationState(quint8(m_read.replyData().at(1)));
    publishReply(m_read, datas);
    return true;
}

GetCalibrationDataOperation_Modbus::GetCalibrationDataOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_read(FirstItemRegister, ItemRegisters)
{ }

void GetCalibrationDataOperation_Modbus::setIndex(int nIndex)
{
    GetCalibrationDataOperation::setIndex(nIndex);
    m_read.setStartRegister(itemRegister(nIndex));
}

// An index outside the special registers is never sent.
bool GetCalibrationDataOperation_Modbus::sendDatas()
{
    if (itemRegister(index) < 0)
        return false;
    return queueRequest(m_read, SendTimeoutMs, SendAttempts);
}

bool GetCalibrationDataOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    if (m_read.exceptionCode() == 0)
        data = Algorithm::ByteArray2UIntR(m_read.replyData(), 0, 4);
    publishReply(m_read, datas);
    return true;
}

SetCalibrationDataOperation_Modbus::SetCalibrationDataOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(FirstItemRegister, ItemRegisters, valueData(0))
{ }

void SetCalibrationDataOperation_Modbus::setData(int nIndex, unsigned int nValue)
{
    SetCalibrationDataOperation::setData(nIndex, nValue);
    m_write.setStartRegister(itemRegister(nIndex));
    m_write.setData(valueData(nValue));
}

bool SetCalibrationDataOperation_Modbus::sendDatas()
{
    if (itemRegister(index) < 0)
        return false;
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool SetCalibrationDataOperation_Modbus::ParseDatas(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

SaveCalibrationDatasOperation_Modbus::SaveCalibrationDatasOperation_Modbus(QObject *parent)
    : ModbusOperation(parent)
{ }

int SaveCalibrationDatasOperation_Modbus::exec()
{
    publishResult(ResultSuccess);
    return ResultSuccess;
}
