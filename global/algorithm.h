/*
 * Declares static helpers for packing integers into frames, converting bytes and numbers to and
 * from text, computing checksums, and building commands and version codes. Beyond the static
 * useNewFunCode there is no state, so every call depends only on its arguments and that switch.
 * Readers and writers take an offset and a byte count; writing past the end grows the array.
 */
#ifndef ALGORITHM_H
#define ALGORITHM_H

#include "global_export.h"

#include <QByteArray>
#include <QString>
#include <QTime>

// Byte order, hexadecimal text, checksums and version codes shared by every
// part that builds or reads Modbus frames. Multi-byte register fields are most
// significant byte first; the CRC-16 goes on the wire low byte first.
class GLOBAL_EXPORT Algorithm
{
public:
    Algorithm();

    // True by default. It selects the newer function codes in the command builders and response
    // headers.
    static bool useNewFunCode;

    // Fixed-width integers in byte arrays.
    static void UInt2ByteArrayR(unsigned int value, QByteArray &array, int offset, int count);
    static void UInt2ByteArray(unsigned int value, QByteArray &array, int offset, int count);
    // Always four bytes, least significant first.
    static QByteArray UInt2ByteArray(unsigned int value);
    // count bytes at offset, read most significant first. Bytes past the array's end count as
    // zero, and an offset outside the array gives 0.
    static unsigned int ByteArray2UIntR(const QByteArray &array, int offset, int count);
    static unsigned int ByteArray2UInt(const QByteArray &array, int offset, int count);

    // Text.
    static QString ByteArray2String(const QByteArray &array, bool spaced = true);
    static QString ByteArray2StringR(const QByteArray &array, bool spaced = true);
    // Splits on the separator, skipping empty parts. Each part yields exactly one byte, and an
    // unparsable part yields zero.
    static QByteArray String2ByteArray(const QString &text,
                                       const QString &separator = QStringLiteral(" "),
                                       int base = 16);
    // A "0x" prefix selects hexadecimal; any parse failure gives 0.
    static int String2Int(const QString &text);
    static QString Int2String(int value, bool hex = false);
    // A negative decimals count selects the %g form.
    static QString Double2String(double value, int decimals, bool rounding = true);
    // Returns an invalid time for spans of 24 hours or more.
    static QTime TimestampToTime(quint64 microseconds);
    static QString TimestampToString(quint64 microseconds);

    // Checksums.
    static unsigned short CalcCRC16(const QByteArray &data);
    // Appends two bytes, growing the frame.
    static void AppendCRC16(QByteArray &frame);
    // True only for at least five bytes whose trailing two bytes match the CRC-16 of the rest.
    static bool isModbusFrameComplete(const QByteArray &frame);
    static unsigned int CalcCRC32(const QByteArray &data);

    // Command-building family of the older drive protocol.
    static void CreateQuickStopCommand(QByteArray &frame);
    static void CreateVModeCommand(QByteArray &frame, unsigned char a);
    static void CreatePModeCommand(QByteArray &frame, unsigned char a);
    static void CreateParamCommand(QByteArray &frame, unsigned char a, unsigned char b);
    static unsigned int GetHeartbeatResponseHeader(unsigned char a, unsigned char b);
    static unsigned int GetVModeResponseHeader(unsigned char a, unsigned char b);
    static unsigned int GetPModeResponseHeader(unsigned char a, unsigned char b);
    static unsigned int GetParamResponseHeader(unsigned char a, unsigned char b);

    // Version codes.
    static QString decodeSoftwareVersion(int code, const QString &prefix = QString(),
                                         const QString &suffix = QString());
    static int encodeSoftwareVersion(const QString &text);
    static int compareSoftwareVersion(int a, int b);
    static QString decodeHardwareVersion(int code, const QString &prefix = QString(),
                                         const QString &suffix = QString());
    static int encodeHardwareVersion(const QString &text);
};

#endif // ALGORITHM_H
