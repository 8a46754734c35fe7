#ifndef SIMALARMFUNCTIONS_H
#define SIMALARMFUNCTIONS_H

#include "simdrive.h"

#include <QHash>
#include <QVector>

// The alarm history, the error register and the bus counters of a drive, as
// the two drive families report them:
// - a 63-family model answers diagnostics (8) sub-functions 10 (clear the
//   counters), 11-18 (the counters), 21 (error register), 22 (history
//   count), 23 (the history: 16 codes, 32 data bytes) and 24 (clear the
//   history); other drives refuse these with 0xF8 / illegal function;
// - every drive shows the error register in input register 37 and the
//   history count and its first 8 codes in 39-47 (the latest alarm, in 38,
//   is SimDiagnostics::latestAlarm, which raise() sets); other drives clear
//   the history when 0x6C64 is written to holding register 0x73.
struct SimAlarms : SimDriveModel
{
    enum { HistorySize = 16, CounterCount = 8 };
    static constexpr quint32 Model63HardwareVersion = 0x00630282; // 0063-485-HB

    bool model63 = false;
    quint16 errorRegister = 0;
    QVector<quint16> history; // newest first, at most HistorySize codes
    quint16 counters[CounterCount] = {}; // diagnostics sub-functions 11 to 18, as set

    // Records an alarm: the latest alarm and the head of the history.
    static void raise(SimDriveState &drive, quint16 code);
    // Makes the drive a 63-family model, with its hardware version code.
    static void makeModel63(SimDriveState &drive);
};

// Adds the alarm functions to a drive's function table: wraps its
// diagnostics, input-register read and single-register write handlers.
void simAddAlarmFunctions(QHash<quint8, SimFunction> &table);

#endif // SIMALARMFUNCTIONS_H
