#ifndef SIMMOTION_H
#define SIMMOTION_H

#include "simdrive.h"

#include <QHash>

// The drive's motion and the registers that report on it:
// - holding 81-84, the motion block: control word, direction (1 forward),
//   step count of a relative move or target of an absolute one. Writing it
//   stores it and starts nothing.
// - a write of 0x005F to 81 (to the drive, or broadcast to address 0) starts
//   a relative move by the stored direction and count; 0x001F starts an
//   absolute move to the stored target, or home when no target was written
//   since the last start (homing writes 0x000F and 0x001F only).
// - 81 also takes 0x000F, 0x004F, 0x0080 (fault reset) and 2, 6, 7 (quick
//   stop, release, hold), which halt a running move where it is; any other
//   value is refused with exception 3.
// - holding 71 <- 0x535A: the current position becomes zero; 72 <- 0x5348:
//   it becomes home; 116 <- 0x7465 runs a self check (the plain write reply;
//   its result bits are those of diagnostics 26). Other values are refused.
// - input 31, the status word: 0x0037 at rest, movingStatus while a move
//   runs; input 33-34 the position (two's complement), moving linearly to
//   the target over moveMs; input 38 the latest alarm (SimDiagnostics, the
//   same code diagnostics 25 reports).
// Times are the bus times of the requests, so a drive moves only as far as
// the line's clock has gone.
struct SimMotion : SimDriveModel
{
    static constexpr quint16 Finished = 0x0037;

    // How the drive moves.
    int moveMs = 100; // every move runs this long
    quint16 movingStatus = 0x0027;
    // Knobs, off by default.
    int offTargetBy = 0; // a move ends this many steps beyond its target
    bool neverFinish = false; // a started move never reports finished
    int stateReplyBytes = -1; // data bytes answered to a read of 31-34; -1 as asked

    // State, read by tests through SimDrive::withState.
    qint32 position = 0; // at rest, or where the running move started
    qint32 home = 0;
    int movesStarted = 0;
    int selfChecks = 0;
    bool moving = false;
    qint64 target = 0; // of the running move, not yet wrapped to 32 bits
    qint64 startUs = 0;
    bool targetWritten = false; // 83-84 written since the last start

    // Position at the bus time nowUs (the running move interpolated).
    qint32 positionAt(qint64 nowUs) const;
    bool isMovingAt(qint64 nowUs) const;
};

// Wraps the register functions 4, 6 and 0x10 of a table in the motion model.
void simAddMotion(QHash<quint8, SimFunction> &table);

#endif // SIMMOTION_H
