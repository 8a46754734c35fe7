/*
 * Builds the eight-byte payload written to holding registers 81-84 for a move: a control-word
 * mode, a direction and a 32-bit step count or target.
 */
#include "driveregisters.h"

#include "algorithm.h"

namespace DriveRegisters {

namespace {

// Mode goes at offset 0 (register 81), direction at 2 (register 82) and the value at 4-7
// (registers 83-84).
QByteArray moveBlock(quint16 mode, quint16 direction, quint32 value)
{
    QByteArray block(8, '\0');
    Algorithm::UInt2ByteArrayR(mode, block, 0, 2);
    Algorithm::UInt2ByteArrayR(direction, block, 2, 2);
    Algorithm::UInt2ByteArrayR(value, block, 4, 4);
    return block;
}

} // namespace

QByteArray relativeMoveBlock(int steps)
{
    // Negated in unsigned arithmetic: -INT_MIN does not fit an int.
    const quint32 magnitude = steps < 0 ? 0u - quint32(steps) : quint32(steps);
    return moveBlock(RelativeMode, steps < 0 ? 0 : 1, magnitude);
}

QByteArray absoluteMoveBlock(int position)
{
    // A negative target keeps its two's-complement bits through the cast: -1 is sent as
    // 0xFFFFFFFF.
    return moveBlock(AbsoluteMode, 0, quint32(position));
}

} // namespace DriveRegisters
