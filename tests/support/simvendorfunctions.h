#ifndef SIMVENDORFUNCTIONS_H
#define SIMVENDORFUNCTIONS_H

#include "simdrive.h"

#include <QHash>

// The drive's own functions beside the standard register functions:
// diagnostics (8), the special registers (0x65, sub-functions 3 and 0x10)
// and the single-byte loader codes; and the command writes to holding
// registers 4-5 (restart) and 6-7 (update mode), taken both by 0x10 and by
// 0x65/0x10.

// Restart and update-mode commands.
struct SimCommands : SimDriveModel
{
    static constexpr quint32 Restart = 0x52535400; // "RST\0" to registers 4-5
    static constexpr quint32 UpdateMode = 0x75706461; // "upda" to registers 6-7

    int bootMs = 500; // silence after a restart
    int restarts = 0;
    int updateRequests = 0;
};

// Special registers 2-3 (serial number), 8 (calibration: 0x5E5F starts one,
// a read returns the state in the low byte), 9 (bit 0 data present, bit 1
// data enabled; 0 or 1 written disables or enables) and 10 + 2 x i (items).
struct SimSpecialRegisters : SimDriveModel
{
    enum { Count = 64, Calibration = 8, DatasState = 9, FirstItem = 10 };
    static constexpr quint16 StartCalibration = 0x5E5F;

    SimRegisterBank bank{Count};
    int calibrationsStarted = 0;
};

// Diagnostics sub-functions 25 (latest alarm) and 26 (self-check bits).
struct SimDiagnostics : SimDriveModel
{
    quint16 latestAlarm = 0;
    quint16 selfCheckBits = 0;
};

// The loader codes: every reply carries a status, by default `status`, per
// code from `statusFor` when set there. A jump or reset with status 0 is not
// answered: the drive restarts (SimCommands::bootMs of silence).
struct SimLoaderCodes : SimDriveModel
{
    quint8 status = 0;
    QHash<int, quint8> statusFor;
    quint32 serialNumber = 0; // written by 0xBD, read by 0xD9
    int presenceTests = 0;
    int grabs = 0;
    int jumps = 0;
    int resets = 0;

    quint8 statusOf(quint8 code) const { return statusFor.value(code, status); }
};

QHash<quint8, SimFunction> simVendorFunctions();

// A restart or update-mode command written to holding registers starting at
// start: executes it and returns true with the reply (none).
bool simCommandWrite(SimDriveState &drive, int start, const QVector<quint16> &values,
                     SimReply &reply);

#endif // SIMVENDORFUNCTIONS_H
