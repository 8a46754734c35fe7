/*
 * Implements the Algorithm helpers. Integers are packed and unpacked one byte at a time by
 * explicit byte position, so the layout does not depend on the host's byte order. The CRC tables
 * are built at compile time and shared by every checksum call. Command builders and response
 * headers pick one of two function-code sets according to the static useNewFunCode.
 */
#include "algorithm.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// The one piece of shared state. The command builders and response headers read it on every call,
// so changing it switches every later frame between the two code sets.
bool Algorithm::useNewFunCode = true;

namespace {

// Reflected CRC tables, built at compile time.
constexpr std::array<quint16, 256> makeCrc16Table()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Each table entry is the register after shifting its index through eight bit steps, so
        // the main loop can consume a whole byte per lookup.
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint32, 256> makeCrc32Table()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrc16Table = makeCrc16Table();
constexpr std::array<quint32, 256> kCrc32Table = makeCrc32Table();

// The CRC-16/MODBUS register over the first `size` bytes.
quint16 crc16Register(const char *data, int size)
{
    // The register starts with all sixteen bits set; an empty input returns that start value
    // unchanged.
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i)
        crc = quint16((crc >> 8) ^ kCrc16Table[(crc ^ quint8(data[i])) & 0xFF]);
    return crc;
}

// Bits taken from / put at byte position `bytePos` of a 32-bit number;
// positions beyond the fourth byte are the zero extension.
quint8 byteOf(unsigned int value, int bytePos)
{
    // A count above four asks for bytes the 32-bit value does not have; they come out as zero.
    return bytePos < 4 ? quint8(value >> (8 * bytePos)) : 0;
}

unsigned int placeByte(quint8 byte, int bytePos)
{
    return bytePos < 4 ? unsigned(byte) << (8 * bytePos) : 0;
}

// Writes `count` bytes at `offset`; `bigEndian` puts the most significant
// byte first. Growth fills with zero so no stray bytes reach the wire.
void writeUInt(unsigned int value, QByteArray &array, int offset, int count, bool bigEndian)
{
    // A zero or negative count, or a negative offset, writes nothing and leaves the array
    // unchanged.
    if (count <= 0 || offset < 0)
        return;
    const qint64 end = qint64(offset) + count;
    // The end is computed in 64 bits so that offset plus count cannot overflow int before the
    // check.
    if (end > std::numeric_limits<int>::max())
        return;
    if (end > array.size())
        array.append(int(end - array.size()), '\0');
    for (int i = 0; i < count; ++i) {
        // Big-endian example: value 0x1234, count 2. i = 0 takes byte position 1, which is 0x12,
        // and i = 1 takes position 0, which is 0x34.
        const int bytePos = bigEndian ? count - 1 - i : i;
        array[offset + i] = char(byteOf(value, bytePos));
    }
}

// Reads up to `count` bytes at `offset` into a `count`-byte window; the
// bytes present take the window's leading positions.
unsigned int readUInt(const QByteArray &array, int offset, int count, bool bigEndian)
{
    // An offset outside the array, or a zero or negative count, reads as 0.
    if (offset < 0 || count <= 0 || offset >= array.size())
        return 0;
    // A short array yields fewer bytes. Big-endian, count 2 with one byte 0xAB left: the byte
    // lands at position 1, so the result is 0xAB00.
    const int present = qMin(count, array.size() - offset);
    unsigned int value = 0;
    for (int i = 0; i < present; ++i) {
        const int bytePos = bigEndian ? count - 1 - i : i;
        value |= placeByte(quint8(array.at(offset + i)), bytePos);
    }
    return value;
}

// Fixed-point text of a non-negative value, or an empty text when the
// scaled value does not fit in 64 bits.
QString fixedPointText(double magnitude, int decimals, bool rounding)
{
    constexpr double kTwoPow63 = 9223372036854775808.0;
    constexpr int kMaxDecimals = 18;
    // 10^18 is the largest power of ten that still fits in a qint64.
    if (decimals > kMaxDecimals)
        return QString();
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Rounding adds half a unit and then truncates. Example: 3.14159 with two decimals gives
    // 314.159 + 0.5 = 314.659, which truncates to 314 and prints as "3.14".
    const double scaled = magnitude * double(scale) + (rounding ? 0.5 : 0.0);
    // Written as a negation so NaN is also rejected. 2^63 is exactly representable as a double,
    // unlike the qint64 maximum.
    if (!(scaled < kTwoPow63))
        return QString();
    const qint64 s = qint64(scaled);
    if (decimals == 0)
        return QString::number(s);
    // The fractional part is zero-padded to the full width: with two decimals, s = 5 prints as
    // "0.05".
    return QStringLiteral("%1.%2").arg(s / scale).arg(s % scale, decimals, 10, QLatin1Char('0'));
}

void setCommandBytes(QByteArray &frame, std::initializer_list<quint8> bytes)
{
    // Bytes 0 and 1 are left to the caller. Each listed byte goes to the next index from 2 onward,
    // and a shorter frame grows with zeros.
    int index = 2;
    for (quint8 byte : bytes)
        Algorithm::UInt2ByteArrayR(byte, frame, index++, 1);
}

quint8 byNewCode(quint8 newCode, quint8 oldCode)
{
    return Algorithm::useNewFunCode ? newCode : oldCode;
}

unsigned int responseHeader(unsigned char a, unsigned char b, unsigned int newCode,
                            unsigned int oldCode)
{
    // b occupies bits 24 to 31 and a bits 16 to 23; the selected code is added to that, not ORed.
    return (unsigned(b) << 24) + (unsigned(a) << 16) +
            (Algorithm::useNewFunCode ? newCode : oldCode);
}

} // namespace

Algorithm::Algorithm() = default;

void Algorithm::UInt2ByteArrayR(unsigned int value, QByteArray &array, int offset, int count)
{
    writeUInt(value, array, offset, count, true);
}

void Algorithm::UInt2ByteArray(unsigned int value, QByteArray &array, int offset, int count)
{
    writeUInt(value, array, offset, count, false);
}

QByteArray Algorithm::UInt2ByteArray(unsigned int value)
{
    QByteArray array;
    writeUInt(value, array, 0, 4, false);
    return array;
}

unsigned int Algorithm::ByteArray2UIntR(const QByteArray &array, int offset, int count)
{
    return readUInt(array, offset, count, true);
}

unsigned int Algorithm::ByteArray2UInt(const QByteArray &array, int offset, int count)
{
    return readUInt(array, offset, count, false);
}

QString Algorithm::ByteArray2String(const QByteArray &array, bool spaced)
{
    // Upper-case hex, with one space between bytes when spaced.
    const QByteArray hex = spaced ? array.toHex(' ') : array.toHex();
    return QString::fromLatin1(hex.toUpper());
}

QString Algorithm::ByteArray2StringR(const QByteArray &array, bool spaced)
{
    QByteArray reversed = array;
    // Reversing first makes a value stored least significant byte first read most significant
    // first: bytes 34 12 show as "12 34".
    std::reverse(reversed.begin(), reversed.end());
    return ByteArray2String(reversed, spaced);
}

QByteArray Algorithm::String2ByteArray(const QString &text, const QString &separator, int base)
{
    // With an invalid base nothing parses, so every part becomes a zero byte while the part count
    // is kept.
    const bool validBase = base == 0 || (base >= 2 && base <= 36);
    QByteArray bytes;
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    for (const QString &part : parts) {
        bool ok = false;
        const qlonglong number = validBase ? part.toLongLong(&ok, base) : 0;
        // A part that fails to parse gives 0. A larger number keeps only its low eight bits, so
        // "1FF" gives 0xFF.
        bytes.append(char(ok ? quint8(number) : 0));
    }
    return bytes;
}

int Algorithm::String2Int(const QString &text)
{
    bool ok = false;
    if (text.left(2).toLower() == QLatin1String("0x")) {
        // Hexadecimal is a 32-bit pattern, so 0xFFFFFFE1 reads back as -31.
        const uint pattern = text.mid(2).toUInt(&ok, 16);
        return ok ? int(pattern) : 0;
    }
    const int number = text.toInt(&ok, 10);
    return ok ? number : 0;
}

QString Algorithm::Int2String(int value, bool hex)
{
    // The value is printed as unsigned, so -31 gives "0xFFFFFFE1".
    if (hex)
        return QLatin1String("0x") + QString::number(uint(value), 16).toUpper();
    return QString::number(value);
}

QString Algorithm::Double2String(double value, int decimals, bool rounding)
{
    // Negative values are formatted by magnitude with a '-' in front, so rounding moves them away
    // from zero.
    if (value < 0)
        return QLatin1Char('-') + Double2String(-value, decimals, rounding);
    // A negative decimals count selects the shortest %g form instead of a fixed-point one.
    if (decimals < 0)
        return QString::asprintf("%g", value);
    const QString text =
            std::isfinite(value) ? fixedPointText(value, decimals, rounding) : QString();
    // Beyond 64 bits the plain fixed form serves; such values carry no
    // fraction a truncation could drop.
    return text.isEmpty() ? QString::number(value, 'f', decimals) : text;
}

QTime Algorithm::TimestampToTime(quint64 microseconds)
{
    // Example: 3,723,456,789 µs gives 3,723,456 ms, 3,723 s, 62 min and 1 h, so the time is
    // 01:02:03.456.
    const quint64 ms = microseconds / 1000;
    const quint64 secs = ms / 1000;
    const quint64 mins = secs / 60;
    const quint64 hours = mins / 60;
    // QTime cannot hold 24 hours or more, so such spans return an invalid time.
    if (hours >= 24)
        return QTime();
    return QTime(int(hours), int(mins - 60 * hours), int(secs - 60 * mins), int(ms - 1000 * secs));
}

QString Algorithm::TimestampToString(quint64 microseconds)
{
    const QTime time = TimestampToTime(microseconds);
    if (!time.isValid())
        return QString();
    // Appends the sub-millisecond digits; the example above becomes "01:02:03.456789".
    return time.toString(QStringLiteral("HH:mm:ss.zzz")) +
            QStringLiteral("%1").arg(microseconds % 1000, 3, 10, QLatin1Char('0'));
}

unsigned short Algorithm::CalcCRC16(const QByteArray &data)
{
    // Swapping the register's bytes means a most-significant-first write, as in AppendCRC16, puts
    // the register's low byte first.
    return qbswap(crc16Register(data.constData(), data.size()));
}

void Algorithm::AppendCRC16(QByteArray &frame)
{
    // The checksum is taken over the whole frame as it stands, so every other byte must be in
    // place before this call.
    UInt2ByteArrayR(CalcCRC16(frame), frame, frame.size(), 2);
}

bool Algorithm::isModbusFrameComplete(const QByteArray &frame)
{
    // Fewer than five bytes cannot be a complete frame.
    if (frame.size() < 5)
        return false;
    const int payload = frame.size() - 2;
    // Recomputes over everything except the last two bytes and compares the result with those two
    // bytes, read most significant first.
    return qbswap(crc16Register(frame.constData(), payload)) == ByteArray2UIntR(frame, payload, 2);
}

unsigned int Algorithm::CalcCRC32(const QByteArray &data)
{
    // Starts with all bits set and inverts the register at the end; an empty input therefore gives
    // 0.
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = (crc >> 8) ^ kCrc32Table[(crc ^ quint8(byte)) & 0xFF];
    return ~crc;
}

void Algorithm::CreateQuickStopCommand(QByteArray &frame)
{
    // Each byte is chosen by useNewFunCode at call time, so the same call can build different
    // frames.
    setCommandBytes(frame, {byNewCode(2, 1), byNewCode(0, 0x80), 2});
}

void Algorithm::CreateVModeCommand(QByteArray &frame, unsigned char a)
{
    setCommandBytes(frame, {byNewCode(3, 2), byNewCode(0, 0x80), a});
}

void Algorithm::CreatePModeCommand(QByteArray &frame, unsigned char a)
{
    setCommandBytes(frame, {byNewCode(4, 3), byNewCode(0, 0x80), a});
}

void Algorithm::CreateParamCommand(QByteArray &frame, unsigned char a, unsigned char b)
{
    setCommandBytes(frame, {byNewCode(6, 5), byNewCode(0, 0x80), a, b});
}

unsigned int Algorithm::GetHeartbeatResponseHeader(unsigned char a, unsigned char b)
{
    return responseHeader(a, b, 7, 0x200004);
}

unsigned int Algorithm::GetVModeResponseHeader(unsigned char a, unsigned char b)
{
    return responseHeader(a, b, 0x8002, 3);
}

unsigned int Algorithm::GetPModeResponseHeader(unsigned char a, unsigned char b)
{
    return responseHeader(a, b, 0x8003, 4);
}

unsigned int Algorithm::GetParamResponseHeader(unsigned char a, unsigned char b)
{
    return responseHeader(a, b, 0x8005, 6);
}
