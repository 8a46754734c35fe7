/*
 * Tests Algorithm's helpers for drive frames and text. CRC-16 is appended low byte first and
 * checked by isModbusFrameComplete, and CRC-32 is checked against known values. Unsigned values
 * are read and written at an offset in both byte orders, and numbers, bytes, doubles and
 * microsecond timestamps are converted to and from text. Command frames and response headers
 * depend on the global Algorithm::useNewFunCode, which the slots that change it put back before
 * comparing. Each *_data slot fills rows that its namesake fetches; many rows probe empty input,
 * negative or out-of-range offsets and counts, and values too wide for 32 bits.
 */
#include "algorithm.h"

#include <QtTest>

#include <cmath>
#include <limits>

class tst_Algorithm : public QObject
{
    Q_OBJECT

private slots:
    void crc16_data();
    void crc16();
    void crc16Value();
    void frameComplete_data();
    void frameComplete();
    void crc32_data();
    void crc32();

    void writeUInt_data();
    void writeUInt();
    void readUInt_data();
    void readUInt();
    void littleEndianWord();

    void byteArray2String_data();
    void byteArray2String();
    void string2ByteArray_data();
    void string2ByteArray();
    void string2Int_data();
    void string2Int();
    void int2String_data();
    void int2String();
    void double2String_data();
    void double2String();
    void timestamp_data();
    void timestamp();

    void commandFamily_data();
    void commandFamily();
    void responseHeaders();

private:
    // Rows spell byte data as hex text, which QByteArray::fromHex turns into bytes.
    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
};

void tst_Algorithm::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("withCrc");
    // The CRC of the check string is 0x4B37, appended low byte first: 0x37, then 0x4B.
    QTest::newRow("check string") << QByteArray("123456789") << QByteArray("123456789\x37\x4B", 11);
    QTest::newRow("read input regs") << hex("010400000002") << hex("01040000000271CB");
    QTest::newRow("write single reg") << hex("010600010003") << hex("010600010003980B");
    // Empty input leaves the register at its start value, which is appended as FF FF.
    QTest::newRow("empty") << QByteArray() << hex("FFFF");
}

void tst_Algorithm::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, withCrc);
    Algorithm::AppendCRC16(data);
    QCOMPARE(data, withCrc);
}

void tst_Algorithm::crc16Value()
{
    // The register is 0x4B37; the returned value has its bytes swapped.
    QCOMPARE(Algorithm::CalcCRC16(QByteArray("123456789")), quint16(0x374B));
    // Empty input returns the start value; its two bytes are equal, so the swap makes no visible
    // difference.
    QCOMPARE(Algorithm::CalcCRC16(QByteArray()), quint16(0xFFFF));
}

void tst_Algorithm::frameComplete_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("complete");
    const QByteArray good = hex("01040000000271CB");
    QByteArray corrupted = good;
    // Changes one payload byte so the trailing CRC no longer matches.
    corrupted[3] = '\x01';
    // The same bytes with the CRC's two bytes swapped, which must not pass.
    const QByteArray swapped = good.left(6) + hex("CB71");
    QTest::newRow("good") << good << true;
    QTest::newRow("check string") << QByteArray("123456789\x37\x4B", 11) << true;
    // A five-byte frame passes while the four-byte one below fails despite a matching CRC, so a
    // complete frame also needs at least five bytes.
    QTest::newRow("five bytes") << hex("018302C0F1") << true;
    QTest::newRow("corrupted payload") << corrupted << false;
    QTest::newRow("crc high byte first") << swapped << false;
    QTest::newRow("truncated") << good.left(7) << false;
    QTest::newRow("four bytes with a valid crc") << hex("010281E1") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_Algorithm::frameComplete()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, complete);
    QCOMPARE(Algorithm::isModbusFrameComplete(frame), complete);
}

void tst_Algorithm::crc32_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("crc");
    // The standard CRC-32 check value of "123456789"; empty input gives 0.
    QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("one byte") << QByteArray("a") << 0xE8B7BE43u;
    QTest::newRow("high bytes") << hex("FF00FF80") << 0x81DDA7BFu;
}

void tst_Algorithm::crc32()
{
    QFETCH(QByteArray, data);
    QFETCH(uint, crc);
    QCOMPARE(Algorithm::CalcCRC32(data), crc);
}

// Each row gives the expected result for UInt2ByteArrayR (high byte first) and for UInt2ByteArray
// (low byte first).
void tst_Algorithm::writeUInt_data()
{
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("bigEndian");
    QTest::addColumn<QByteArray>("littleEndian");

    const QByteArray five = hex("AABBCCDDEE");
    // Only the low count bytes are written: with offset 3 and count 2, 0x5678 lands in bytes 3-4,
    // as 56 78 or as 78 56.
    QTest::newRow("inside") << five << 0x12345678u << 3 << 2 << hex("AABBCC5678")
                            << hex("AABBCC7856");
    QTest::newRow("empty, at start")
            << QByteArray() << 0x0102u << 0 << 2 << hex("0102") << hex("0201");
    // Writing past the end first pads the array with zeros: offset 3 on an empty array puts three
    // zero bytes before the value.
    QTest::newRow("empty, grows with zeros")
            << QByteArray() << 0x0102u << 3 << 2 << hex("0000000102") << hex("0000000201");
    QTest::newRow("straddles the end")
            << hex("AABB") << 0x12345678u << 1 << 4 << hex("AA12345678") << hex("AA78563412");
    // A count of one keeps only the low byte, 0xFF of 0x1FF.
    QTest::newRow("one byte") << five << 0x1FFu << 0 << 1 << hex("FFBBCCDDEE") << hex("FFBBCCDDEE");
    // A zero or negative count and a negative offset leave the array as it was.
    QTest::newRow("count zero") << five << 0x12u << 1 << 0 << five << five;
    QTest::newRow("negative count") << five << 0x12u << 1 << -3 << five << five;
    QTest::newRow("negative offset") << five << 0x1234u << -1 << 2 << five << five;
    // Six bytes is more than the value's four, so the two extra bytes are zeros: in front for high
    // byte first, behind for low byte first.
    QTest::newRow("count six is zero-extended")
            << QByteArray() << 0x12345678u << 0 << 6 << hex("000012345678") << hex("785634120000");
    // An offset near int max is ignored instead of growing the array.
    QTest::newRow("offset near int max")
            << five << 1u << std::numeric_limits<int>::max() << 2 << five << five;
}

void tst_Algorithm::writeUInt()
{
    QFETCH(QByteArray, array);
    QFETCH(uint, value);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(QByteArray, bigEndian);
    QFETCH(QByteArray, littleEndian);

    // Each form writes into its own copy of the input, so both start from the same bytes.
    QByteArray big = array;
    Algorithm::UInt2ByteArrayR(value, big, offset, count);
    QCOMPARE(big, bigEndian);
    QByteArray little = array;
    Algorithm::UInt2ByteArray(value, little, offset, count);
    QCOMPARE(little, littleEndian);
}

void tst_Algorithm::readUInt_data()
{
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("bigEndian");
    QTest::addColumn<uint>("littleEndian");

    const QByteArray four = hex("12345678");
    QTest::newRow("whole") << four << 0 << 4 << 0x12345678u << 0x78563412u;
    QTest::newRow("middle") << four << 1 << 2 << 0x3456u << 0x5634u;
    QTest::newRow("one byte") << four << 2 << 1 << 0x56u << 0x56u;
    // Only one byte is present. High byte first puts 0x78 in the high place with a zero below it,
    // giving 0x7800; low byte first gives 0x78.
    QTest::newRow("last byte of a pair") << four << 3 << 2 << 0x7800u << 0x78u;
    // Missing bytes in the window count as zeros: 12 34 followed by two zeros is 0x12340000 high
    // byte first.
    QTest::newRow("two bytes in a four-byte window")
            << hex("1234") << 0 << 4 << 0x12340000u << 0x3412u;
    // An offset at or past the end, a negative offset, a zero count and an empty array all give 0.
    QTest::newRow("at end") << four << 4 << 2 << 0u << 0u;
    QTest::newRow("past end") << four << 9 << 2 << 0u << 0u;
    QTest::newRow("negative offset") << four << -1 << 2 << 0u << 0u;
    QTest::newRow("count zero") << four << 0 << 0 << 0u << 0u;
    QTest::newRow("empty") << QByteArray() << 0 << 4 << 0u << 0u;
    // Only the low 32 bits survive. High byte first, 11 22 shift out and leave 0x12345678; low
    // byte first reads 78 56 34 12 22 11 from the top down and leaves 0x34122211.
    QTest::newRow("count six, last four bytes")
            << hex("112212345678") << 0 << 6 << 0x12345678u << 0x34122211u;
    // High byte first, the three present bytes and three zeros make 0x123456000000, cut to
    // 0x56000000; low byte first gives 0x563412.
    QTest::newRow("count six, three present")
            << hex("123456") << 0 << 6 << 0x56000000u << 0x563412u;
    // With a huge count, every present byte is shifted out of the high-byte-first result, while
    // low byte first still reads the four bytes.
    QTest::newRow("count int max")
            << four << 0 << std::numeric_limits<int>::max() << 0u << 0x78563412u;
}

void tst_Algorithm::readUInt()
{
    QFETCH(QByteArray, array);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(uint, bigEndian);
    QFETCH(uint, littleEndian);
    QCOMPARE(Algorithm::ByteArray2UIntR(array, offset, count), bigEndian);
    QCOMPARE(Algorithm::ByteArray2UInt(array, offset, count), littleEndian);
}

void tst_Algorithm::littleEndianWord()
{
    // The one-argument form always returns four bytes, low byte first, even for zero.
    QCOMPARE(Algorithm::UInt2ByteArray(0x12345678u), hex("78563412"));
    QCOMPARE(Algorithm::UInt2ByteArray(0u), hex("00000000"));
}

void tst_Algorithm::byteArray2String_data()
{
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<bool>("spaced");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reversed");
    // Each byte prints as two upper-case hex digits; the R form lists them last byte first.
    QTest::newRow("spaced") << hex("01A0FF") << true << "01 A0 FF"
                            << "FF A0 01";
    QTest::newRow("packed") << hex("01A0FF") << false << "01A0FF"
                            << "FFA001";
    QTest::newRow("one byte") << hex("0A") << true << "0A"
                              << "0A";
    QTest::newRow("empty") << QByteArray() << true << ""
                           << "";
}

void tst_Algorithm::byteArray2String()
{
    QFETCH(QByteArray, array);
    QFETCH(bool, spaced);
    QFETCH(QString, text);
    QFETCH(QString, reversed);
    QCOMPARE(Algorithm::ByteArray2String(array, spaced), text);
    QCOMPARE(Algorithm::ByteArray2StringR(array, spaced), reversed);
}

void tst_Algorithm::string2ByteArray_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("base");
    QTest::addColumn<QByteArray>("bytes");
    // Lower-case and upper-case hex digits both parse.
    QTest::newRow("hex frame") << "01 a0 FF"
                               << " " << 16 << hex("01A0FF");
    // Blank pieces between repeated separators are dropped.
    QTest::newRow("extra blanks dropped") << "  01   02 "
                                          << " " << 16 << hex("0102");
    // A piece that does not parse becomes 0.
    QTest::newRow("not a number is zero") << "01 zz 03"
                                          << " " << 16 << hex("010003");
    // Each value keeps its low eight bits: 256 gives 0x00 and 300 gives 0x2C.
    QTest::newRow("low eight bits") << "1,256,300"
                                    << "," << 10 << hex("01002C");
    // The split is on "x" only, so "2X3" stays one piece, fails to parse in base 16 and becomes 0.
    QTest::newRow("separator is case-sensitive") << "1x2X3"
                                                 << "x" << 16 << hex("0100");
    QTest::newRow("empty") << ""
                           << " " << 16 << QByteArray();
    // With base 99 every piece fails to parse, giving one zero byte each.
    QTest::newRow("invalid base") << "01 02"
                                  << " " << 99 << hex("0000");
}

void tst_Algorithm::string2ByteArray()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(int, base);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Algorithm::String2ByteArray(text, separator, base), bytes);
}

void tst_Algorithm::string2Int_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Hex needs a 0x or 0X prefix. Without it "1f" gives 0, and a prefix alone also gives 0.
    QTest::newRow("upper-case prefix") << "0X1f" << 31;
    QTest::newRow("decimal") << "12" << 12;
    QTest::newRow("negative decimal") << "-12" << -12;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("prefix only") << "0x" << 0;
    QTest::newRow("hex digits without prefix") << "1f" << 0;
    // A full 32-bit hex pattern is read as two's complement, so 0xFFFFFFE1 gives -31.
    QTest::newRow("full 32-bit pattern") << "0xFFFFFFE1" << -31;
    QTest::newRow("empty") << "" << 0;
}

void tst_Algorithm::string2Int()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(Algorithm::String2Int(text), value);
}

void tst_Algorithm::int2String_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimal") << 31 << false << "31";
    QTest::newRow("negative decimal") << -31 << false << "-31";
    QTest::newRow("hex") << 31 << true << "0x1F";
    QTest::newRow("hex zero") << 0 << true << "0x0";
    // Negative values print in hex as their 32-bit pattern, so -31 becomes 0xFFFFFFE1.
    QTest::newRow("negative hex is the 32-bit pattern") << -31 << true << "0xFFFFFFE1";
}

void tst_Algorithm::int2String()
{
    QFETCH(int, value);
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QCOMPARE(Algorithm::Int2String(value, hex), text);
    // Every text must also read back to the same value through String2Int.
    QCOMPARE(Algorithm::String2Int(Algorithm::Int2String(value, hex)), value);
}

void tst_Algorithm::double2String_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("rounding");
    QTest::addColumn<QString>("text");
    // decimals sets the digits after the point. With rounding false the extra digits are cut off,
    // so 2.999 gives 2.99 instead of 3.00.
    QTest::newRow("two decimals") << 3.14159 << 2 << true << "3.14";
    QTest::newRow("rounds up to the next unit") << 2.999 << 2 << true << "3.00";
    QTest::newRow("truncates") << 2.999 << 2 << false << "2.99";
    QTest::newRow("leading zeros of the fraction") << 1.05 << 3 << true << "1.050";
    QTest::newRow("integer, rounding") << 2.5 << 0 << true << "3";
    QTest::newRow("integer, truncating") << 2.5 << 0 << false << "2";
    // A negative decimals count selects the general form: six significant digits, with an exponent
    // once the number is large, so 1234567 gives 1.23457e+06.
    QTest::newRow("general form") << 1.5 << -1 << true << "1.5";
    QTest::newRow("general form, exponent") << 1234567.0 << -1 << true << "1.23457e+06";
    // Values past 32 and 64 bits print every digit.
    QTest::newRow("above 32 bits") << 5e9 << 0 << true << "5000000000";
    QTest::newRow("above 32 bits with decimals") << 3e9 << 2 << true << "3000000000.00";
    QTest::newRow("negative") << -3.14159 << 2 << true << "-3.14";
    // Rounding goes away from zero (-2.5 gives -3), and truncation goes toward zero (-2.999 gives
    // -2.99).
    QTest::newRow("negative integer") << -2.5 << 0 << true << "-3";
    QTest::newRow("negative truncating") << -2.999 << 2 << false << "-2.99";
    QTest::newRow("negative general form") << -1.5 << -1 << true << "-1.5";
    QTest::newRow("beyond 64 bits") << 1e20 << 1 << true << "100000000000000000000.0";
    QTest::newRow("many decimals") << 0.5 << 20 << true << "0.50000000000000000000";
    // NaN prints as "nan".
    QTest::newRow("not a number") << std::nan("") << 2 << true << "nan";
}

void tst_Algorithm::double2String()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, rounding);
    QFETCH(QString, text);
    QCOMPARE(Algorithm::Double2String(value, decimals, rounding), text);
}

void tst_Algorithm::timestamp_data()
{
    QTest::addColumn<quint64>("microseconds");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << QTime(0, 0) << "00:00:00.000000";
    // The count is microseconds since midnight: 3723004005 is 1 h, 2 min, 3 s, 4 ms and 5 µs.
    QTest::newRow("all fields") << quint64(3723004005) << QTime(1, 2, 3, 4) << "01:02:03.004005";
    // QTime keeps only milliseconds, so 999999 µs give 999 ms, while the text keeps all six
    // digits.
    QTest::newRow("last of the day")
            << quint64(86399999999) << QTime(23, 59, 59, 999) << "23:59:59.999999";
    // A full day or more is out of range and gives an invalid QTime and empty text.
    QTest::newRow("a day") << quint64(86400000000) << QTime() << "";
    QTest::newRow("largest count") << std::numeric_limits<quint64>::max() << QTime() << "";
}

void tst_Algorithm::timestamp()
{
    QFETCH(quint64, microseconds);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(Algorithm::TimestampToTime(microseconds), time);
    QCOMPARE(Algorithm::TimestampToString(microseconds), text);
}

void tst_Algorithm::commandFamily_data()
{
    QTest::addColumn<bool>("newCodes");
    QTest::addColumn<QByteArray>("quickStop");
    QTest::addColumn<QByteArray>("vMode");
    QTest::addColumn<QByteArray>("pMode");
    QTest::addColumn<QByteArray>("param");
    // Frames start as two bytes, so the commands also grow them with zeros.
    QTest::newRow("new codes") << true << hex("0110020002") << hex("0110030011")
                               << hex("0110040011") << hex("011006001122");
    QTest::newRow("old codes") << false << hex("0110018002") << hex("0110028011")
                               << hex("0110038011") << hex("011005801122");
}

void tst_Algorithm::commandFamily()
{
    QFETCH(bool, newCodes);
    QFETCH(QByteArray, quickStop);
    QFETCH(QByteArray, vMode);
    QFETCH(QByteArray, pMode);
    QFETCH(QByteArray, param);

    // useNewFunCode is global and responseHeaders expects it to be true. So it is saved here and
    // put back before any QCOMPARE, which would return from the slot on failure.
    const bool saved = Algorithm::useNewFunCode;
    Algorithm::useNewFunCode = newCodes;
    // Each frame starts as the two bytes 01 10, which every command extends.
    QByteArray frames[4];
    for (QByteArray &frame : frames)
        frame = hex("0110");
    Algorithm::CreateQuickStopCommand(frames[0]);
    Algorithm::CreateVModeCommand(frames[1], 0x11);
    Algorithm::CreatePModeCommand(frames[2], 0x11);
    Algorithm::CreateParamCommand(frames[3], 0x11, 0x22);
    Algorithm::useNewFunCode = saved;

    QCOMPARE(frames[0], quickStop);
    QCOMPARE(frames[1], vMode);
    QCOMPARE(frames[2], pMode);
    QCOMPARE(frames[3], param);
}

void tst_Algorithm::responseHeaders()
{
    // Relies on the flag defaulting to true and on commandFamily having restored it.
    QVERIFY(Algorithm::useNewFunCode);
    QCOMPARE(Algorithm::GetHeartbeatResponseHeader(0x11, 0x22), 0x22110007u);
    QCOMPARE(Algorithm::GetVModeResponseHeader(0x11, 0xFF), 0xFF118002u);
    QCOMPARE(Algorithm::GetPModeResponseHeader(0x11, 0x22), 0x22118003u);
    QCOMPARE(Algorithm::GetParamResponseHeader(0x11, 0x22), 0x22118005u);
    Algorithm::useNewFunCode = false;
    // The old-code results are captured and the flag reset before comparing, so a failure cannot
    // leave it false for later slots.
    const uint heartbeat = Algorithm::GetHeartbeatResponseHeader(0x11, 0x22);
    const uint param = Algorithm::GetParamResponseHeader(0x11, 0x22);
    Algorithm::useNewFunCode = true;
    QCOMPARE(heartbeat, 0x22310004u);
    QCOMPARE(param, 0x22110006u);
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(tst_Algorithm)
#include "tst_algorithm.moc"
