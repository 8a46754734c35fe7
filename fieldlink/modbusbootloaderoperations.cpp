/*
 * Holds the two reply classifiers that ModbusLoaderCodeOperation::parseFrame applies to every
 * delivered frame, and the concrete layer and serial-number operations. Each operation's
 * constructor picks its loader code; subclasses change only the reply wait, the attempts, the data
 * after the code or how the value is taken. The update-mode switch is the one plain register
 * write, sent through a WriteMultiRegistor member.
 */
#include "modbusbootloaderoperations.h"

#include "algorithm.h"
#include "driveregisters.h"

namespace {

using namespace DriveRegisters;

enum {
    GrabTimeoutMs = 30,
    WriteTimeoutMs = 100,
    WriteAttempts = 3,
    ReadTimeoutMs = 500,
    ReadAttempts = 3,
};

const QByteArray WriteSerialKey("\x33\x44", 2); // "3D"

// The value as 4 bytes, in the byte order Algorithm::UInt2ByteArrayR writes.
QByteArray word32(unsigned int nValue)
{
    QByteArray data(4, '\0');
    Algorithm::UInt2ByteArrayR(nValue, data, 0, 4);
    return data;
}

bool isFromDriveWithCode(const QByteArray &reply, int nSize, int nAddr, quint8 code)
{
    // The size must match exactly, so a longer or shorter frame of that drive is not taken.
    return reply.size() == nSize && quint8(reply.at(0)) == (nAddr & 0xFF) &&
            quint8(reply.at(1)) == code;
}

} // namespace

int loaderReplyStatus(const QByteArray &reply, int nAddr, quint8 code)
{
    if (!isFromDriveWithCode(reply, LoaderReplyBytes, nAddr, code))
        return -1;
    return quint8(reply.at(LoaderStatusByte));
}

int loaderRefusalException(const QByteArray &reply, int nAddr, quint8 code)
{
    enum { RefusalBytes = 5, ExceptionByte = 2 };
    // The error function of a code with bit 7 set is the code itself.
    if (!isFromDriveWithCode(reply, RefusalBytes, nAddr, quint8(code | 0x80)))
        return -1;
    const int nException = quint8(reply.at(ExceptionByte));
    // A zero exception code is not a refusal, so parseFrame goes on to read the frame as a status
    // reply.
    return nException > 0 ? nException : -1;
}

ChangeToUpdateModeOperation_Modbus::ChangeToUpdateModeOperation_Modbus(QObject *parent)
    : ModbusOperation(parent), m_write(UpdateMode, 2, word32(UpdateModeCommand))
{ }

bool ChangeToUpdateModeOperation_Modbus::sendDatas()
{
    // One attempt at the error-ack time of the reboot-type operations.
    return queueRequest(m_write, s_nErrAckTimeoutMS, 1);
}

bool ChangeToUpdateModeOperation_Modbus::parseFrame(const QByteArray &datas)
{
    return takeAndPublish(m_write, datas);
}

JumpToUplayerFromIAP_Modbus::JumpToUplayerFromIAP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(JumpFromIAP, parent)
{ }

JumpToUplayerFromIAPAPP_Modbus::JumpToUplayerFromIAPAPP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(JumpFromIAPAPP, parent)
{ }

ResetOperationOnIAP_Modbus::ResetOperationOnIAP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(ResetOnIAP, parent)
{ }

ResetOperationOnIAPAPP_Modbus::ResetOperationOnIAPAPP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(ResetOnIAPAPP, parent)
{ }

GrabIntoIAPOperation_Modbus::GrabIntoIAPOperation_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(GrabIntoIAP, parent)
{ }

GrabIntoIAPOperation_Modbus::GrabIntoIAPOperation_Modbus(int nAckTimeout, int nErrCodeForTimeout,
                                                         QObject *parent)
    : ModbusLoaderCodeOperation(GrabIntoIAP, nAckTimeout, nErrCodeForTimeout, parent)
{ }

int GrabIntoIAPOperation_Modbus::sendTimeoutMs() const
{
    return GrabTimeoutMs;
}

GrabIntoIAPAPPOperation_Modbus::GrabIntoIAPAPPOperation_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(GrabIntoIAPAPP, parent)
{ }

GrabIntoIAPAPPOperation_Modbus::GrabIntoIAPAPPOperation_Modbus(int nAckTimeout,
                                                               int nErrCodeForTimeout,
                                                               QObject *parent)
    : ModbusLoaderCodeOperation(GrabIntoIAPAPP, nAckTimeout, nErrCodeForTimeout, parent)
{ }

int GrabIntoIAPAPPOperation_Modbus::sendTimeoutMs() const
{
    return GrabTimeoutMs;
}

WriteSerialNumberOnIAPAPP_Modbus::WriteSerialNumberOnIAPAPP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(DriveRegisters::WriteSerialNumberOnIAPAPP, parent)
{ }

QByteArray WriteSerialNumberOnIAPAPP_Modbus::codeData() const
{
    // The request becomes the address, the code, the two key bytes and the 4 serial bytes: 8 bytes
    // before the CRC.
    return WriteSerialKey + word32(serialNumber);
}

int WriteSerialNumberOnIAPAPP_Modbus::sendTimeoutMs() const
{
    return WriteTimeoutMs;
}

int WriteSerialNumberOnIAPAPP_Modbus::sendAttempts() const
{
    return WriteAttempts;
}

ReadSerialNumberOnIAPAPP_Modbus::ReadSerialNumberOnIAPAPP_Modbus(QObject *parent)
    : ModbusLoaderCodeOperation(DriveRegisters::ReadSerialNumberOnIAPAPP, parent)
{ }

int ReadSerialNumberOnIAPAPP_Modbus::sendTimeoutMs() const
{
    return ReadTimeoutMs;
}

int ReadSerialNumberOnIAPAPP_Modbus::sendAttempts() const
{
    return ReadAttempts;
}

void ReadSerialNumberOnIAPAPP_Modbus::takeValue(const QByteArray &reply)
{
    // Called only for status 0; the 4 value bytes at LoaderValueByte become the serial number.
    serialNumber = int(Algorithm::ByteArray2UIntR(reply, LoaderValueByte, 4));
}
