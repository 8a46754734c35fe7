#ifndef FLAGBITS_H
#define FLAGBITS_H

#include <QtGlobal>

// Bit fields of a 32-bit flag value: field i of width n holds bits n*i to
// n*i+n-1. Widths are clamped to 0..32; a field that starts at bit 32 or
// beyond is always 0. All shifts go through shiftedBits.
namespace FlagBits {

int clampWidth(int bits);
// value shifted left by count (right when count is negative); 0 once the
// shift reaches 32 bits.
quint32 shiftedBits(quint32 value, qint64 count);
// The lowest `bits` bits set.
quint32 lowBits(qint64 bits);
quint32 field(quint32 value, int index, int width);
// value with field index replaced by fieldValue masked to the width.
quint32 withField(quint32 value, int index, int width, quint32 fieldValue);
// The bits that `fields` fields of the width cover.
quint32 coveredBits(int fields, int width);

} // namespace FlagBits

#endif // FLAGBITS_H
