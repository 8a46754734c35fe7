/*
 * Serves the drive's vendor function codes in the simulator. simVendorFunctions builds a table
 * that maps each code to a frame-length rule and a handler. Each handler reads a request frame
 * (address at byte 0, code at byte 1, no CRC counted in its size checks), changes the model it
 * gets through drive.model<T>(), and returns a PDU, an exception or a SimReply. For 0x65 the
 * handler picks the sub-function from byte 2. Its write passes through simCommandWrite first, so
 * restart and update-mode words are executed and never stored, and only then is it checked against
 * the calibration registers and the bank. Loader and serial-number replies share the 7-byte PDU
 * from loaderReply, and a successful jump or reset answers with silence instead.
 */
#include "simvendorfunctions.h"

#include "algorithm.h"
#include "simfunctions.h"

namespace {

// DiagnosticsError is the code that diagnostics exceptions go out under, and the table entry for
// Diagnostics carries it too.
enum : quint8 {
    Diagnostics = 0x08,
    DiagnosticsError = 0xF8,
    Special = 0x65,
    SpecialRead = 0x03,
    SpecialWrite = 0x10,
    WriteSerialNumber = 0xBD,
    ReadSerialNumber = 0xD9,
};

// LatestAlarm and SelfCheck are diagnostics sub-function numbers. The two register numbers are the
// first of the register pairs that the 32-bit commands are written to, and MaxWriteCount bounds
// the count of a 0x65/0x10 write.
enum {
    LatestAlarm = 25,
    SelfCheck = 26,
    RestartRegister = 4,
    UpdateModeRegister = 6,
    MaxWriteCount = 123,
};

// Must match request bytes 2-3 of a serial-number write; any other pair replaces the configured
// status with SimIllegalValue.
const QByteArray SerialNumberKey("\x33\x44", 2); // "3D"

QByteArray specialError(quint8 code)
{
    return simExceptionReply(Special, code);
}

// The request holds the start at bytes 3-4 and the count at 5-6. Bytes 1-2 (code and sub-function)
// are passed on together with Special | 0x80 as the exception code.
QByteArray specialRead(const SimRegisterBank &bank, const QByteArray &request)
{
    return simReadReply(bank, simWord(request, 3), simWord(request, 5), request.mid(1, 2),
                        quint8(Special | 0x80));
}

// The calibration registers take one register at a time and only their
// commands.
quint8 calibrationWrite(SimSpecialRegisters &special, int start, const QVector<quint16> &values)
{
    // Only reached with a count of 1, so the first value is the whole write.
    const quint16 value = values.first();
    // A start command is only counted; the bank is left as it is, so a later read returns whatever
    // state it already held.
    if (start == SimSpecialRegisters::Calibration &&
        value == SimSpecialRegisters::StartCalibration) {
        ++special.calibrationsStarted;
        return 0;
    }
    // Only bit 1 takes the written 0 or 1, and bit 0 is kept. For example, bits 0x0003 with 0
    // written give (3 & ~2) | 0 = 0x0001, and bits 0x0001 with 1 written give 1 | 2 = 0x0003.
    if (start == SimSpecialRegisters::DatasState && value <= 1) {
        const quint16 bits = special.bank.value(SimSpecialRegisters::DatasState);
        special.bank.setValue(SimSpecialRegisters::DatasState,
                              quint16((bits & ~quint16(2)) | (value << 1)));
        return 0;
    }
    // Any other value written to either calibration register is refused.
    return SimIllegalValue;
}

// True when [start, start + count) overlaps registers 8-9. For example, start 7 with count 2
// covers 7-8 and gives true, while start 6 with count 2 ends below 8 and gives false.
bool touchesCalibration(int start, int count)
{
    return start <= SimSpecialRegisters::DatasState &&
            start + count > SimSpecialRegisters::Calibration;
}

// The frame must carry exactly byteCount bytes of data after byte 7, and byteCount must be twice
// the count; otherwise the reply is an illegal-value exception.
SimReply specialWrite(SimDriveState &drive, const QByteArray &request)
{
    const int start = simWord(request, 3);
    const int count = simWord(request, 5);
    const int byteCount = quint8(request.at(7));
    if (count < 1 || count > MaxWriteCount || byteCount != 2 * count ||
        request.size() != 8 + byteCount)
        return specialError(SimIllegalValue);
    const QVector<quint16> values = simWords(request, 8, count);
    SimReply reply;
    // Command words at registers 4-5 or 6-7 are answered with simCommandWrite's reply and are not
    // written to the bank.
    if (simCommandWrite(drive, start, values, reply))
        return reply;
    SimSpecialRegisters &special = drive.model<SimSpecialRegisters>();
    if (!special.bank.contains(start, count))
        return specialError(SimIllegalAddress);
    // A write of more than one register that overlaps 8 or 9 is refused whole, even when its other
    // registers would take the values.
    quint8 refusal = 0;
    if (touchesCalibration(start, count))
        refusal = count == 1 ? calibrationWrite(special, start, values) : quint8(SimIllegalValue);
    else
        refusal = special.bank.write(start, values);
    if (refusal)
        return specialError(refusal);
    // A good write is answered with bytes 1-6: code, sub-function, start and count.
    return request.mid(1, 6);
}

SimReply special(SimDriveState &drive, const QByteArray &request)
{
    switch (quint8(request.at(2))) {
    case SpecialRead:
        return specialRead(drive.model<SimSpecialRegisters>().bank, request);
    case SpecialWrite:
        return specialWrite(drive, request);
    default:
        return specialError(SimIllegalFunction);
    }
}

// 0x65 frames: sub-function 3 has a fixed length, 0x10 a byte count at 7.
int specialLength(const QByteArray &frame)
{
    // Gives 0 until the sub-function byte is there, and -1 for any sub-function this table does
    // not serve.
    if (frame.size() < 3)
        return 0;
    switch (quint8(frame.at(2))) {
    case SpecialRead:
        // 9 bytes = address, code, sub-function, start (2), count (2) and CRC (2).
        return 9;
    case SpecialWrite:
        return simCountedLength(7)(frame);
    default:
        return -1;
    }
}

// Sub-function at bytes 2-3, and bytes 4-5 must be zero. The reply echoes bytes 1-3 and appends
// the word; for example, sub-function 25 with latestAlarm 0x0102 gives 08 00 19 01 02.
SimReply diagnostics(SimDriveState &drive, const QByteArray &request)
{
    const int sub = simWord(request, 2);
    if (simWord(request, 4) != 0)
        return simExceptionPdu(DiagnosticsError, SimIllegalValue);
    const SimDiagnostics &diag = drive.model<SimDiagnostics>();
    quint16 value = 0;
    if (sub == LatestAlarm)
        value = diag.latestAlarm;
    else if (sub == SelfCheck)
        value = diag.selfCheckBits;
    else
        return simExceptionPdu(DiagnosticsError, SimIllegalFunction);
    QByteArray pdu = request.mid(1, 3);
    simAppendWord(pdu, value);
    return pdu;
}

// code, one byte, status, 32-bit value: 10 bytes with address and CRC.
QByteArray loaderReply(quint8 code, quint8 status, quint32 value = 0)
{
    QByteArray pdu(7, '\0');
    pdu[0] = char(code);
    pdu[2] = char(status);
    Algorithm::UInt2ByteArrayR(value, pdu, 3, 4);
    return pdu;
}

// Only the low nibble picks the action, so 0xC1 and 0xD1 both count as presence tests. The status
// is looked up per full code.
SimReply loaderCode(SimDriveState &drive, const QByteArray &request)
{
    const quint8 code = quint8(request.at(1));
    SimLoaderCodes &loader = drive.model<SimLoaderCodes>();
    const quint8 status = loader.statusOf(code);
    switch (code & 0x0F) {
    case 0x01:
        ++loader.presenceTests;
        break;
    case 0x02:
        ++loader.grabs;
        break;
    case 0x04:
    case 0x0A:
        // Counted even when the status refuses the jump or reset.
        ++((code & 0x0F) == 0x04 ? loader.jumps : loader.resets);
        // Status 0 means no reply at all: the drive stays silent for bootMs, as after a restart.
        if (status == 0) {
            SimReply reboot;
            reboot.silenceMs = drive.model<SimCommands>().bootMs;
            return reboot;
        }
        break;
    }
    return loaderReply(code, status);
}

SimReply writeSerialNumber(SimDriveState &drive, const QByteArray &request)
{
    SimLoaderCodes &loader = drive.model<SimLoaderCodes>();
    quint8 status = loader.statusOf(WriteSerialNumber);
    // A wrong key overrides any configured status, and the serial number is stored only when the
    // status is 0.
    if (request.mid(2, 2) != SerialNumberKey)
        status = SimIllegalValue;
    if (status == 0)
        loader.serialNumber = Algorithm::ByteArray2UIntR(request, 4, 4);
    return loaderReply(WriteSerialNumber, status);
}

SimReply readSerialNumber(SimDriveState &drive, const QByteArray &)
{
    const SimLoaderCodes &loader = drive.model<SimLoaderCodes>();
    const quint8 status = loader.statusOf(ReadSerialNumber);
    // The stored serial number is sent only with status 0; otherwise the value field is zero.
    return loaderReply(ReadSerialNumber, status, status == 0 ? loader.serialNumber : 0);
}

bool isCommand(int start, const QVector<quint16> &values, int reg, quint32 command)
{
    // The command is the high word first. For example, Restart matches only values {0x5253,
    // 0x5400} written at register 4.
    return start == reg && values.size() == 2 &&
            ((quint32(values.at(0)) << 16) | values.at(1)) == command;
}

} // namespace

bool simCommandWrite(SimDriveState &drive, int start, const QVector<quint16> &values,
                     SimReply &reply)
{
    SimCommands &commands = drive.model<SimCommands>();
    // reply is reset to none first, so a false return leaves it as none, and a restart only adds
    // silenceMs.
    reply = SimReply::none();
    if (isCommand(start, values, RestartRegister, SimCommands::Restart)) {
        ++commands.restarts;
        reply.silenceMs = commands.bootMs;
        return true;
    }
    if (isCommand(start, values, UpdateModeRegister, SimCommands::UpdateMode)) {
        ++commands.updateRequests;
        return true;
    }
    return false;
}

QHash<quint8, SimFunction> simVendorFunctions()
{
    QHash<quint8, SimFunction> table;
    // Each entry holds a length rule and a handler, with an exception code for diagnostics.
    table.insert(Diagnostics, {simFixedLength(8), diagnostics, DiagnosticsError});
    table.insert(Special, {specialLength, special});
    // The eight loader codes are the C and D rows with the low nibbles 1, 2, 4 and A that
    // loaderCode switches on. Each is 4 bytes: address, code and CRC.
    for (quint8 code : {0xC1, 0xC2, 0xC4, 0xCA, 0xD1, 0xD2, 0xD4, 0xDA})
        table.insert(code, {simFixedLength(4), loaderCode});
    table.insert(WriteSerialNumber, {simFixedLength(10), writeSerialNumber});
    table.insert(ReadSerialNumber, {simFixedLength(4), readSerialNumber});
    return table;
}
