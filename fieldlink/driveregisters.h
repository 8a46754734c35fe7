#ifndef DRIVEREGISTERS_H
#define DRIVEREGISTERS_H

#include "fieldlink_export.h"

#include <QByteArray>
#include <QtGlobal>

// The drive's Modbus vocabulary as the operations use it: function codes,
// holding, input and special registers with their command values, the
// diagnostic sub-functions and the single-byte loader codes. Every multi-byte
// field is big-endian; a 32-bit value takes two registers, high word first.
namespace DriveRegisters {

// Function codes.
enum FunctionCode : quint8 {
    ReadHolding = 0x03,
    ReadInput = 0x04,
    WriteSingle = 0x06,
    Diagnostics = 0x08,
    WriteMultiple = 0x10,
    Special = 0x65, // vendor special registers, with a sub-function byte
};

// Sub-functions of the special-register function.
enum SpecialSubFunction : quint8 {
    SpecialRead = 0x03,
    SpecialWrite = 0x10,
};

// Function code of the error reply to a function: the code with bit 7 set,
// except diagnostics, whose error replies carry 0xF8.
constexpr quint8 errorCodeOf(quint8 function)
{
    return function == Diagnostics ? quint8(0xF8) : quint8(function | 0x80);
}

// Holding registers and the values written to them.
enum HoldingRegister : int {
    SlaveAddress = 0,
    Restart = 4, // 4-5
    UpdateMode = 6, // 6-7
    SaveParameters = 8,
    RestoreFactory = 11,
    SetZero = 71,
    SetHome = 72,
    ControlWord = 81,
    MoveDirection = 82,
    MoveSteps = 83, // 83-84: step count of a relative move, target of an absolute one
    SelfCheckCommand = 116,
};

constexpr quint32 RestartCommand = 0x52535400; // "RST\0"
constexpr quint32 UpdateModeCommand = 0x75706461; // "upda"
constexpr quint16 SaveCommand = 0x7376; // "sv", save type 0
constexpr quint16 SaveCommandOther = 0x7673; // "vs", any other save type
constexpr quint16 RestoreCommand = 0x6C64; // "ld", restore type 0
constexpr quint16 RestoreCommandOther = 0x646C; // "dl", any other restore type
constexpr quint16 SetZeroCommand = 0x535A; // "SZ"
constexpr quint16 SetHomeCommand = 0x5348; // "SH"
constexpr quint16 SelfCheckValue = 0x7465; // "te"

enum ControlWordValue : quint16 {
    AbsoluteMode = 0x000F,
    StartAbsolute = 0x001F, // also starts homing
    RelativeMode = 0x004F,
    StartRelative = 0x005F,
};

// Input registers.
enum InputRegister : int {
    Presence = 0, // 0-1
    SerialNumber = 2, // 2-3
    HardwareVersion = 4, // 4-5
    SoftwareVersionLayer1 = 6, // 6-7
    SoftwareVersionLayer2 = 8, // 8-9
    SoftwareVersionLayer3 = 10, // 10-11
    StatusWord = 31, // read as the block 31-34
    CurrentPosition = 33, // 33-34
    LatestAlarm = 38,
};

constexpr quint16 MotionFinished = 0x0037; // status word

// First of the two input registers of a layer's software version: layer 1
// the bootloader, 2 the application-side loader, anything else the
// application.
constexpr int softwareVersionRegister(int layer)
{
    return layer == 1 ? SoftwareVersionLayer1
                      : (layer == 2 ? SoftwareVersionLayer2 : SoftwareVersionLayer3);
}

// Diagnostic sub-functions.
enum DiagnosticsSubFunction : quint16 {
    ClearCountersDiagnostics = 10,
    FirstCounterDiagnostics = 11, // 11-18: the bus counters
    LastCounterDiagnostics = 18,
    ErrorRegisterDiagnostics = 21,
    HistoryCountDiagnostics = 22,
    AlarmHistoryDiagnostics = 23, // the 16 latest alarm codes
    ClearHistoryDiagnostics = 24,
    LatestAlarmDiagnostics = 25,
    SelfCheckDiagnostics = 26, // bit 0 encoder, 1 communication, 2 EEPROM, 3 driver
};

constexpr int AlarmHistoryCodes = 16;

// Length of the drive's reply to a diagnostics sub-function, CRC included:
// the sub-function and a value, or the sub-function and the alarm history's
// codes. -1 for any other sub-function, whose reply has no length known
// beforehand (0, for one, echoes whatever data came with the request).
constexpr int diagnosticsReplyBytes(quint16 subFunction)
{
    if (subFunction == AlarmHistoryDiagnostics)
        return 6 + 2 * AlarmHistoryCodes; // address, 8, sub-function, codes, CRC
    if ((subFunction >= ClearCountersDiagnostics && subFunction <= LastCounterDiagnostics) ||
        (subFunction >= ErrorRegisterDiagnostics && subFunction <= SelfCheckDiagnostics))
        return 8; // address, 8, sub-function, value, CRC
    return -1;
}

// Special registers (function 0x65).
enum SpecialRegister : int {
    SpecialSerialNumber = 2, // 2-3
    Calibration = 8, // write 0x5E 0x5F to start; read: state in the low byte
    CalibrationDatasState = 9, // low byte: bit 0 data present, bit 1 data enabled
    FirstCalibrationItem = 10, // item i at 10 + 2 x i, 32 bit
};

constexpr quint16 StartCalibrationCommand = 0x5E5F;
constexpr quint8 CalibrationDatasPresent = 0x01;
constexpr quint8 CalibrationDatasEnabled = 0x02;

// First special register of calibration item i; -1 when the item lies
// outside the register space.
constexpr int calibrationItemRegister(int index)
{
    return index < 0 || index > (0xFFFF - FirstCalibrationItem - 1) / 2
            ? -1
            : FirstCalibrationItem + 2 * index;
}

// Single-byte loader codes: the request is the address and the code (and
// what the code needs), a reply is 10 bytes with the CRC: address, code, one
// byte, status (0 = success), a 32-bit value.
enum LoaderCode : quint8 {
    PresenceTestOnIAP = 0xC1,
    PresenceTestOnIAPAPP = 0xD1,
    GrabIntoIAP = 0xC2,
    GrabIntoIAPAPP = 0xD2,
    JumpFromIAP = 0xC4,
    JumpFromIAPAPP = 0xD4,
    ResetOnIAP = 0xCA,
    ResetOnIAPAPP = 0xDA,
    WriteSerialNumberOnIAPAPP = 0xBD, // followed by 0x33 0x44 and the number
    ReadSerialNumberOnIAPAPP = 0xD9,
};

constexpr int LoaderReplyBytes = 10;
// The longest loader request, a frame of the firmware image: address, code,
// frame index and its complement, 1024 image bytes, CRC. Longer than a
// Modbus frame; only a serial line carries it.
constexpr int MaxLoaderFrameBytes = 4 + 1024 + 2;
constexpr int LoaderStatusByte = 3;
constexpr int LoaderValueByte = 4;

// Whether a function code is one of the loader and update codes (0xBD and
// the two layers' families 0xC1-0xCE, 0xD1-0xDE), whose replies are
// LoaderReplyBytes long. They have bit 7 set like an exception reply; a
// drive that does not know one refuses it with the same code and an
// exception code, 5 bytes with the CRC.
constexpr bool isLoaderCode(quint8 code)
{
    return code == WriteSerialNumberOnIAPAPP || (code >= 0xC1 && code <= 0xCE) ||
            (code >= 0xD1 && code <= 0xDE);
}

// Registers 81-84 of a relative move: relative mode, direction (1 for a
// step count of 0 or more), the step count's magnitude. The magnitude is
// taken unsigned, so that the smallest int is sent as 0x80000000.
FIELDLINK_EXPORT QByteArray relativeMoveBlock(int steps);
// Registers 81-84 of an absolute move: absolute mode, 0, the target.
FIELDLINK_EXPORT QByteArray absoluteMoveBlock(int position);

} // namespace DriveRegisters

#endif // DRIVEREGISTERS_H
