/*
 * Adds a motion model to a drive's register functions. Register writes first pass an acceptance
 * check and are stored; applyWrite then starts, halts or re-zeroes moves. Reads first refresh the
 * status, position and latest alarm inputs at the request's bus time. No clock steps the moves:
 * settle ends a move lazily when a request comes after its duration, and positionAt interpolates
 * in between.
 */
#include "simmotion.h"

#include "simfunctions.h"
#include "simvendorfunctions.h"

#include <QVector>

namespace {

enum : int {
    SetZeroRegister = 71,
    SetHomeRegister = 72,
    ControlWordRegister = 81,
    DirectionRegister = 82,
    StepsRegister = 83, // 83-84
    SelfCheckRegister = 116,
    StatusRegister = 31,
    PositionRegister = 33, // 33-34
    StateBlockCount = 4, // 31-34
    LatestAlarmRegister = 38,
};

enum : quint16 {
    SetZeroCommand = 0x535A,
    SetHomeCommand = 0x5348,
    SelfCheckCommand = 0x7465,
    QuickStop = 0x0002,
    Release = 0x0006,
    Hold = 0x0007,
    AbsoluteMode = 0x000F,
    StartAbsolute = 0x001F,
    RelativeMode = 0x004F,
    StartRelative = 0x005F,
    FaultReset = 0x0080,
};

bool acceptedControlWord(quint16 value)
{
    switch (value) {
    case QuickStop:
    case Release:
    case Hold:
    case AbsoluteMode:
    case StartAbsolute:
    case RelativeMode:
    case StartRelative:
    case FaultReset:
        return true;
    default:
        return false;
    }
}

// The command registers take only their commands.
bool acceptable(const SimWrite &w)
{
    const struct
    {
        int reg;
        quint16 command;
    } commands[] = {{SetZeroRegister, SetZeroCommand},
                    {SetHomeRegister, SetHomeCommand},
                    {SelfCheckRegister, SelfCheckCommand}};
    for (const auto &c : commands) {
        // One command register holding a wrong value refuses the whole write, even when the
        // write's other registers were acceptable.
        if (w.covers(c.reg) && w.at(c.reg) != c.command)
            return false;
    }
    return !w.covers(ControlWordRegister) || acceptedControlWord(w.at(ControlWordRegister));
}

qint32 wrapped(qint64 value)
{
    // Keeps the low 32 bits as two's complement, so a target of 0x100000005 reads as 5 and
    // 0xFFFFFFFF reads as -1.
    return qint32(quint32(quint64(value)));
}

// Ends a move whose time has come.
void settle(SimMotion &m, qint64 nowUs)
{
    // A finished move's end position, offTargetBy included, is stored only here, so each hook
    // calls this before it reads or changes the motion state.
    if (m.moving && !m.isMovingAt(nowUs)) {
        m.position = wrapped(m.target + m.offTargetBy);
        m.moving = false;
    }
}

void halt(SimMotion &m, qint64 nowUs)
{
    m.position = m.positionAt(nowUs);
    m.moving = false;
}

void startMove(SimMotion &m, qint64 nowUs, qint64 target)
{
    // Freezing the current position first makes it the new move's starting point for
    // interpolation.
    halt(m, nowUs);
    m.target = target;
    m.startUs = nowUs;
    m.moving = true;
    m.targetWritten = false;
    ++m.movesStarted;
}

void applyControlWord(SimDriveState &drive, SimMotion &m, quint16 value)
{
    const qint64 now = drive.nowUs;
    switch (value) {
    case StartRelative: {
        const qint64 steps = drive.holding.value32(StepsRegister);
        const bool forward = drive.holding.value(DirectionRegister) != 0;
        // The move is relative to where the drive is now, even in mid-move: at 100 with 50 steps
        // backward, the target is 50. The target stays 64-bit, and only the reported position
        // wraps.
        startMove(m, now, qint64(m.positionAt(now)) + (forward ? steps : -steps));
        break;
    }
    case StartAbsolute:
        // Registers 83-84 are read as a signed target only when they were written since the last
        // start; otherwise the drive moves home.
        startMove(m, now, m.targetWritten ? qint32(drive.holding.value32(StepsRegister)) : m.home);
        break;
    case QuickStop:
    case Release:
    case Hold:
        halt(m, now);
        break;
    default:
        break;
    }
}

// After the write has been stored.
void applyWrite(SimDriveState &drive, const SimWrite &w)
{
    SimMotion &m = drive.model<SimMotion>();
    settle(m, drive.nowUs);
    // A write to either half of the 32-bit step count marks the target as written.
    if (w.covers(StepsRegister) || w.covers(StepsRegister + 1))
        m.targetWritten = true;
    if (w.covers(ControlWordRegister))
        applyControlWord(drive, m, w.at(ControlWordRegister));
    if (w.covers(SetZeroRegister)) {
        halt(m, drive.nowUs);
        m.position = 0;
    }
    if (w.covers(SetHomeRegister))
        m.home = m.positionAt(drive.nowUs);
    if (w.covers(SelfCheckRegister))
        ++m.selfChecks;
}

// Brings the status, position and alarm registers up to the request's time.
void refreshInputs(SimDriveState &drive)
{
    SimMotion &m = drive.model<SimMotion>();
    settle(m, drive.nowUs);
    drive.input.setValue(StatusRegister, m.moving ? m.movingStatus : SimMotion::Finished);
    drive.input.setValue32(PositionRegister, quint32(m.positionAt(drive.nowUs)));
    drive.input.setValue(LatestAlarmRegister, drive.model<SimDiagnostics>().latestAlarm);
}

// A reply to the state block with another number of data bytes than asked
// (zeros past the registers), its byte count telling the truth.
QByteArray resizedStateReply(const QByteArray &pdu, int dataBytes)
{
    // mid(2) skips the function code and the byte count. A 4-register reply (8 bytes) asked for 6
    // bytes keeps its first 6; asked for 10, it gains two zeros.
    QByteArray data = pdu.mid(2).leftJustified(dataBytes, '\0', true);
    QByteArray out = pdu.left(1);
    out.append(char(dataBytes));
    return out + data;
}

SimFunction withMotionReads(const SimFunction &inner)
{
    SimFunction f = inner;
    f.handle = [inner](SimDriveState &drive, const QByteArray &request) -> SimReply {
        refreshInputs(drive);
        SimReply reply = inner.handle(drive, request);
        const int knob = drive.model<SimMotion>().stateReplyBytes;
        const bool stateBlock =
                simWord(request, 2) == StatusRegister && simWord(request, 4) == StateBlockCount;
        // Only a normal function-4 reply is resized, with the knob capped to fit the one-byte
        // count; exceptions and silence pass unchanged.
        if (knob >= 0 && stateBlock && !reply.pdu.isEmpty() && quint8(reply.pdu.at(0)) == 0x04)
            reply.pdu = resizedStateReply(reply.pdu, qMin(knob, 255));
        return reply;
    };
    return f;
}

} // namespace

bool SimMotion::isMovingAt(qint64 nowUs) const
{
    // With a zero or negative moveMs, a move is finished at once unless neverFinish holds it.
    return moving && (neverFinish || nowUs - startUs < qint64(moveMs) * 1000);
}

qint32 SimMotion::positionAt(qint64 nowUs) const
{
    if (!moving)
        return position;
    const qint64 durationUs = qint64(qMax(0, moveMs)) * 1000;
    const qint64 elapsedUs = qBound(qint64(0), nowUs - startUs, durationUs);
    // Under neverFinish the position stops exactly at the target; offTargetBy applies only to
    // moves that finish.
    if (elapsedUs >= durationUs)
        return wrapped(target + (neverFinish ? 0 : offTargetBy));
    const qint64 from = position;
    // Linear between start and target; the product stays within 64 bits
    // (33-bit distance times a duration below 2^30 us).
    return wrapped(from + (target - from) * elapsedUs / durationUs);
}

void simAddMotion(QHash<quint8, SimFunction> &table)
{
    table.insert(0x04, withMotionReads(table.value(0x04)));
    table.insert(0x06, simWatchWrites(table.value(0x06), acceptable, applyWrite));
    table.insert(0x10, simWatchWrites(table.value(0x10), acceptable, applyWrite));
}
