/*
 * Layers the alarm model onto a drive's function table by wrapping three existing handlers, each
 * capturing the previous one and falling through to it for anything it does not own. Diagnostics
 * (8) answers the alarm sub-functions from SimAlarms on a 63-family drive and refuses them on
 * others. Input-register reads (4) copy the alarm state into registers 37 and 39-47 before the
 * inner read builds its reply. Single-register writes (6) clear the history after an accepted
 * write of the clear command on other drives. SimAlarms::raise() and makeModel63() set the state
 * these handlers report.
 */
#include "simalarmfunctions.h"

#include "simfunctions.h"
#include "simvendorfunctions.h"

#include <algorithm>

namespace {

enum : quint8 { ReadInput = 0x04, WriteSingle = 0x06, Diagnostics = 0x08, DiagnosticsError = 0xF8 };

enum {
    ClearCounters = 10,
    FirstCounter = 11,
    LastCounter = 18,
    ErrorRegister = 21,
    HistoryCount = 22,
    History = 23,
    ClearHistory = 24,
};

enum {
    ErrorRegisterInput = 37,
    HistoryCountInput = 39,
    HistoryInputCodes = 8,
    ClearHistoryRegister = 0x73,
};

const quint16 ClearHistoryCommand = 0x6C64;

bool isAlarmSubFunction(int sub)
{
    // Sub-functions 19 and 20 fall outside both ranges and go to the inner handler.
    return (sub >= ClearCounters && sub <= LastCounter) ||
            (sub >= ErrorRegister && sub <= ClearHistory);
}

quint16 historyCode(const SimAlarms &alarms, int index)
{
    // Slots past the recorded alarms read 0, so history replies keep their fixed length.
    return index < alarms.history.size() ? alarms.history.at(index) : 0;
}

void clearHistory(SimDriveState &drive)
{
    drive.model<SimAlarms>().history.clear();
    // The latest alarm, input register 38, is cleared together with the history.
    drive.model<SimDiagnostics>().latestAlarm = 0;
}

// Reply of a 63-family drive: the sub-function, then its value (or, for the
// history, its 16 codes).
QByteArray alarmDiagnostics(SimDriveState &drive, const QByteArray &request)
{
    SimAlarms &alarms = drive.model<SimAlarms>();
    const int sub = simWord(request, 2);
    // The request still starts with the address byte, so bytes 1..3 are the function code and the
    // sub-function word, echoed at the head of the reply.
    QByteArray pdu = request.mid(1, 3);
    switch (sub) {
    case ClearCounters:
        std::fill(std::begin(alarms.counters), std::end(alarms.counters), quint16(0));
        simAppendWord(pdu, 0);
        break;
    case ErrorRegister:
        simAppendWord(pdu, alarms.errorRegister);
        break;
    case HistoryCount:
        simAppendWord(pdu, quint16(alarms.history.size()));
        break;
    case History:
        // Always HistorySize words: with 3 alarms recorded, 3 codes then 13 zeros, 32 data bytes.
        for (int i = 0; i < SimAlarms::HistorySize; ++i)
            simAppendWord(pdu, historyCode(alarms, i));
        break;
    case ClearHistory:
        clearHistory(drive);
        simAppendWord(pdu, 0);
        break;
    default: // the counters
        // Only 11..18 can reach here after isAlarmSubFunction, so sub - FirstCounter indexes 0..7.
        simAppendWord(pdu, alarms.counters[sub - FirstCounter]);
        break;
    }
    return pdu;
}

SimFunction withAlarmDiagnostics(SimFunction function)
{
    function.handle = [inner = function.handle](SimDriveState &drive,
                                                const QByteArray &request) -> SimReply {
        if (!isAlarmSubFunction(simWord(request, 2)))
            return inner(drive, request);
        // Checked after the sub-function, so other drives keep their ordinary diagnostics and
        // refuse only these.
        if (!drive.model<SimAlarms>().model63)
            return simExceptionPdu(DiagnosticsError, SimIllegalFunction);
        // The data word of every alarm sub-function must be 0.
        if (simWord(request, 4) != 0)
            return simExceptionPdu(DiagnosticsError, SimIllegalValue);
        return alarmDiagnostics(drive, request);
    };
    return function;
}

// Input registers 37 and 39-47 show the alarm state at the moment they are
// read (38, the latest alarm, is the motion model's).
SimFunction withAlarmInputs(SimFunction function)
{
    function.handle = [inner = function.handle](SimDriveState &drive, const QByteArray &request) {
        const SimAlarms &alarms = drive.model<SimAlarms>();
        // Written into the register bank before the inner read, so the reply shows the alarm state
        // at this request.
        drive.input.setValue(ErrorRegisterInput, alarms.errorRegister);
        drive.input.setValue(HistoryCountInput, quint16(alarms.history.size()));
        for (int i = 0; i < HistoryInputCodes; ++i)
            drive.input.setValue(HistoryCountInput + 1 + i, historyCode(alarms, i));
        return inner(drive, request);
    };
    return function;
}

bool isClearHistory(const QByteArray &request)
{
    return simWord(request, 2) == ClearHistoryRegister &&
            simWord(request, 4) == ClearHistoryCommand;
}

SimFunction withClearHistoryWrite(SimFunction function)
{
    function.handle = [inner = function.handle](SimDriveState &drive, const QByteArray &request) {
        const SimReply reply = inner(drive, request);
        // Only a reply that starts with code 6 counts as an accepted write. An exception reply
        // starts with another code and clears nothing.
        const bool written = !reply.pdu.isEmpty() && quint8(reply.pdu.at(0)) == WriteSingle;
        if (written && isClearHistory(request) && !drive.model<SimAlarms>().model63)
            clearHistory(drive);
        return reply;
    };
    return function;
}

} // namespace

void SimAlarms::raise(SimDriveState &drive, quint16 code)
{
    SimAlarms &alarms = drive.model<SimAlarms>();
    // Prepend then trim: the newest code goes first, and once 16 are kept the oldest falls off.
    alarms.history.prepend(code);
    alarms.history.resize(qMin(alarms.history.size(), int(HistorySize)));
    drive.model<SimDiagnostics>().latestAlarm = code;
}

void SimAlarms::makeModel63(SimDriveState &drive)
{
    drive.model<SimAlarms>().model63 = true;
    drive.input.setValue32(SimDriveState::HardwareVersionRegister, Model63HardwareVersion);
}

void simAddAlarmFunctions(QHash<quint8, SimFunction> &table)
{
    table.insert(Diagnostics, withAlarmDiagnostics(table.value(Diagnostics)));
    table.insert(ReadInput, withAlarmInputs(table.value(ReadInput)));
    table.insert(WriteSingle, withClearHistoryWrite(table.value(WriteSingle)));
}
