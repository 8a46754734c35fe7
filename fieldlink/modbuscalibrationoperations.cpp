/*
 * Drives the calibration of the drive through special registers. Each class builds one read or
 * write request object in its constructor and keeps it current through its setters; sendDatas
 * queues it, and parseFrame decodes the matching reply. Requests are queued with a 100 ms wait and
 * three attempts. The calibration state query is the exception: it waits 2000 ms and is sent once.
 * A reply that takeReply does not accept is left alone, while an accepted exception reply is still
 * published but leaves the decoded fields untouched. Saving is the one operation that sends no
 * request.
 */
#include "modbuscalibrationoperations.h"

#include "algorithm.h"
#include "driveregisters.h"

namespace {

using namespace DriveRegisters;

// ItemRegisters is two because each data item is a 4-byte value built by valueData, which fills
// two 16-bit registers.
enum {
    ItemRegisters = 2,
    SendTimeoutMs = 100,
    SendAttempts = 3,
    StateTimeoutMs = 2000,
};

// Writes nValue into a zero-filled buffer of nBytes bytes through Algorithm::UInt2ByteArrayR; 2
// bytes fill one register and 4 bytes fill two.
QByteArray wordData(unsigned int nValue, int nBytes)
{
    QByteArray data(nBytes, '\0');
    Algorithm::UInt2ByteArrayR(nValue, data, 0, nBytes);
    return data;
}

// One register holding 1 for enabled or 0 for disabled.
QByteArray enableData(bool bEnabled)
{
    return wordData(bEnabled ? 1 : 0, 2);
}

QByteArray valueData(unsigned int nValue)
{
    return wordData(nValue, 4);
}

} // namespace

QueryCalibrationDatasStateOperation_Modbus::QueryCalibrationDatasStateOperation_Modbus(
        QObject *parent)
    : ModbusOperation(parent), m_read(CalibrationDatasState, 1)
{ }

bool QueryCalibrationDatasStateOperation_Modbus::sendDatas()
{
    return queueRequest(m_read, SendTimeoutMs, SendAttempts);
}

bool QueryCalibrationDatasStateOperation_Modbus::parseFrame(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    // Flags are decoded only from a normal reply. On an exception reply, datasPresent and enabled
    // keep their previous values, but the reply is still published below.
    if (m_read.exceptionCode() == 0) {
        // Both flags sit in the second byte of the single register read.
        const quint8 bits = quint8(m_read.replyData().at(1));
        datasPresent = (bits & CalibrationDatasPresent) != 0;
        enabled = (bits & CalibrationDatasEnabled) != 0;
    }
    publishReply(m_read, datas);
    return true;
}

EnableCalibrationDatasOperation_Modbus::EnableCalibrationDatasOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(CalibrationDatasState, 1, enableData(false))
{ }

// The base setter runs first and the request data second, so the stored flag and the frame sent
// agree.
void EnableCalibrationDatasOperation_Modbus::setEnabled(bool bEnabled)
{
    EnableCalibrationDatasOperation::setEnabled(bEnabled);
    m_write.setData(enableData(bEnabled));
}

bool EnableCalibrationDatasOperation_Modbus::sendDatas()
{
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool EnableCalibrationDatasOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

// The command never changes, so the request is complete once constructed and no setter touches it.
StartCalibrationOperation_Modbus::StartCalibrationOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(Calibration, 1, wordData(StartCalibrationCommand, 2))
{ }

bool StartCalibrationOperation_Modbus::sendDatas()
{
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool StartCalibrationOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

QueryCalibrationStateOperation_Modbus::QueryCalibrationStateOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_read(Calibration, 1)
{ }

// The state read waits up to 2000 ms and is sent only once, unlike the three 100 ms attempts used
// by the other operations here.
bool QueryCalibrationStateOperation_Modbus::sendDatas()
{
    return queueRequest(m_read, StateTimeoutMs, 1);
}

bool QueryCalibrationStateOperation_Modbus::parseFrame(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    if (m_read.exceptionCode() == 0)
        state = CalibrationState(quint8(m_read.replyData().at(1)));
    publishReply(m_read, datas);
    return true;
}

GetCalibrationDataOperation_Modbus::GetCalibrationDataOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_read(FirstCalibrationItem, ItemRegisters)
{ }

// A negative register from calibrationItemRegister is stored as the start register as well;
// sendDatas then refuses to send.
void GetCalibrationDataOperation_Modbus::setIndex(int nIndex)
{
    GetCalibrationDataOperation::setIndex(nIndex);
    m_read.setStartRegister(calibrationItemRegister(nIndex));
}

// An index outside the special registers is never sent.
bool GetCalibrationDataOperation_Modbus::sendDatas()
{
    if (calibrationItemRegister(index) < 0)
        return false;
    return queueRequest(m_read, SendTimeoutMs, SendAttempts);
}

bool GetCalibrationDataOperation_Modbus::parseFrame(const QByteArray &datas)
{
    if (!takeReply(m_read, datas))
        return false;
    if (m_read.exceptionCode() == 0)
        data = Algorithm::ByteArray2UIntR(m_read.replyData(), 0, 4);
    publishReply(m_read, datas);
    return true;
}

SetCalibrationDataOperation_Modbus::SetCalibrationDataOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(FirstCalibrationItem, ItemRegisters, valueData(0))
{ }

// Index and value travel together: both the target register pair and its 4 data bytes are
// replaced, so a later sendDatas writes nValue to item nIndex.
void SetCalibrationDataOperation_Modbus::setData(int nIndex, unsigned int nValue)
{
    SetCalibrationDataOperation::setData(nIndex, nValue);
    m_write.setStartRegister(calibrationItemRegister(nIndex));
    m_write.setData(valueData(nValue));
}

bool SetCalibrationDataOperation_Modbus::sendDatas()
{
    if (calibrationItemRegister(index) < 0)
        return false;
    return queueRequest(m_write, SendTimeoutMs, SendAttempts);
}

bool SetCalibrationDataOperation_Modbus::parseFrame(const QByteArray &datas)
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
