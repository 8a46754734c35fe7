/*
 * Reads and writes equal-width bit fields of a 32-bit value: field and withField take index times
 * width as the offset and build masks from lowBits, while shiftedBits turns shifts of 32 or more
 * either way into 0.
 */
#include "flagbits.h"

namespace FlagBits {

int clampWidth(int bits)
{
    return qBound(0, bits, 32);
}

quint32 shiftedBits(quint32 value, qint64 count)
{
    if (count >= 32 || count <= -32)
        return 0;
    return count >= 0 ? value << count : value >> -count;
}

quint32 lowBits(qint64 bits)
{
    if (bits <= 0)
        return 0;
    // Width 32 or more takes all ones directly; otherwise, e.g., bits 3 gives (1 << 3) - 1 = 7.
    return bits >= 32 ? ~quint32(0) : shiftedBits(1, bits) - 1;
}

quint32 field(quint32 value, int index, int width)
{
    const qint64 offset = qint64(index) * width;
    return shiftedBits(value, -offset) & lowBits(width);
}

quint32 withField(quint32 value, int index, int width, quint32 fieldValue)
{
    const qint64 offset = qint64(index) * width;
    const quint32 mask = shiftedBits(lowBits(width), offset);
    return (value & ~mask) | (shiftedBits(fieldValue, offset) & mask);
}

quint32 coveredBits(int fields, int width)
{
    return lowBits(qint64(fields) * width);
}

} // namespace FlagBits
