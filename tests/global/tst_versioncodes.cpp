/*
 * Checks the Algorithm version-code helpers against tables of expected results. Software codes
 * carry three version numbers in the top three bytes and a tag in the low byte. The tag byte's
 * high nibble A, B, C or F marks alpha, beta or service pack, and its low nibble is the tag
 * number. Hardware codes carry a 16-bit board number, then a flag and interface byte, then a class
 * and model byte. Each *_data method feeds rows through QFETCH to the test of the same name, and
 * the round-trip tests decode a code and expect the text to encode back to the same code.
 */
#include "algorithm.h"

#include <QtTest>

class tst_VersionCodes : public QObject
{
    Q_OBJECT

private slots:
    void decodeSoftware_data();
    void decodeSoftware();
    void encodeSoftware_data();
    void encodeSoftware();
    void softwareRoundTrip();
    void compareSoftware_data();
    void compareSoftware();

    void decodeHardware_data();
    void decodeHardware();
    void encodeHardware_data();
    void encodeHardware();
    void hardwareRoundTripAllBoards();
    void hardwareRoundTripAllFields();

private:
    // Shared by both hardware round-trip tests; fails the current test when decoding then encoding
    // changes the code.
    static void checkHardwareRoundTrip(quint32 code);
};

void tst_VersionCodes::decodeSoftware_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("text");
    // Low byte 0x00 is a plain release; in the other rows the tag byte splits into letter nibble
    // and number, e.g. 0xCC is nibble C (SP) with number 12.
    QTest::newRow("release") << 0x01020300u << ""
                             << ""
                             << "1.2.3";
    QTest::newRow("alpha tag") << 0x010203A2u << ""
                               << ""
                               << "1.2.3.A2";
    QTest::newRow("beta tag") << 0x010203B3u << ""
                              << ""
                              << "1.2.3.B3";
    QTest::newRow("service pack") << 0x0A0000C1u << ""
                                  << ""
                                  << "10.0.0.SP1";
    QTest::newRow("nibble 15 is a service pack") << 0xFFFFFFF0u << ""
                                                 << ""
                                                 << "255.255.255.SP0";
    // A tag byte whose high nibble is no tag letter, here 0x05, is left out of the text entirely.
    QTest::newRow("number without tag hidden") << 0x01020305u << ""
                                               << ""
                                               << "1.2.3";
    QTest::newRow("two-digit tag number") << 0x010203CCu << ""
                                          << ""
                                          << "1.2.3.SP12";
    // The expected text keeps %1 as is, so this row checks that the suffix is appended unchanged
    // and not filled in as a placeholder.
    QTest::newRow("prefix and suffix") << 0x01020300u << "V"
                                       << "%1"
                                       << "V1.2.3%1";
}

void tst_VersionCodes::decodeSoftware()
{
    QFETCH(uint, code);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, text);
    // Codes above 0x7FFFFFFF become negative ints here, and decoding must still read them as in
    // row 0xFFFFFFF0.
    QCOMPARE(Algorithm::decodeSoftwareVersion(int(code), prefix, suffix), text);
}

void tst_VersionCodes::encodeSoftware_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("code");
    // A leading V or v and the case of the tag are ignored; tag letter plus number become the low
    // byte, so SP1 gives 0xC1.
    QTest::newRow("service pack with label") << "V1.2.3.SP1" << 0x010203C1u;
    QTest::newRow("release") << "1.2.3" << 0x01020300u;
    QTest::newRow("two parts") << "V1.2" << 0x01020000u;
    QTest::newRow("alpha") << "1.2.3.A2" << 0x010203A2u;
    QTest::newRow("lower-case beta") << "v1.2.3.b3" << 0x010203B3u;
    QTest::newRow("lower-case service pack") << "1.2.3.sp4" << 0x010203C4u;
    QTest::newRow("two-digit service pack") << "1.2.3.SP12" << 0x010203CCu;
    QTest::newRow("alpha fifteen") << "1.2.3.A15" << 0x010203AFu;
    // A tag number above 15 does not fit a nibble; the expected byte is 0x16, the same as reading
    // 16 as hex like the next row.
    QTest::newRow("tag number above fifteen") << "1.2.3.A16" << 0x01020316u;
    QTest::newRow("hex fourth part") << "1.2.3.7F" << 0x0102037Fu;
    QTest::newRow("empty parts dropped") << "1..2.3" << 0x01020300u;
    // Each part keeps only its low eight bits: 256 gives 0x00 and 257 gives 0x01.
    QTest::newRow("low eight bits") << "256.257.3" << 0x00010300u;
    // Parts that are not numbers count as zero, so x leaves the second byte 0 and ZZ leaves the
    // low byte 0.
    QTest::newRow("parts not numbers") << "1.x.3.ZZ" << 0x01000300u;
    QTest::newRow("further parts ignored") << "1.2.3.A1.9" << 0x010203A1u;
    QTest::newRow("no digit") << "abc" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("file name part") << "V2.10.0.sp2" << 0x020A00C2u;
}

void tst_VersionCodes::encodeSoftware()
{
    QFETCH(QString, text);
    QFETCH(uint, code);
    QCOMPARE(uint(Algorithm::encodeSoftwareVersion(text)), code);
}

void tst_VersionCodes::softwareRoundTrip()
{
    // Every release and every A, B and SP build, for a spread of numbers.
    const quint32 numbers[] = {0x000000, 0x010203, 0x0A0000, 0x7FFFFF, 0x800000, 0xFFFFFF};
    // Each number fills the top three bytes; 0x7FFFFF and 0x800000 straddle the sign bit of the
    // int code, and 0xFFFFFF sets every bit above the tag byte.
    for (quint32 number : numbers) {
        // 49 low bytes: 0 for a release plus nibbles A, B and C with tag numbers 0 to 15. Other
        // nibbles are left out since they decode hidden or, for F, as SP and would come back as C.
        QVector<quint32> lastBytes{0};
        for (quint32 tag = 10; tag <= 12; ++tag) {
            for (quint32 n = 0; n <= 15; ++n)
                lastBytes << ((tag << 4) | n);
        }
        for (quint32 b3 : lastBytes) {
            const int code = int((number << 8) | b3);
            const QString text = Algorithm::decodeSoftwareVersion(code);
            QCOMPARE(Algorithm::encodeSoftwareVersion(text), code);
            // The same text with a leading V, as in file names, must give the same code.
            QCOMPARE(Algorithm::encodeSoftwareVersion(QLatin1Char('V') + text), code);
        }
    }
}

void tst_VersionCodes::compareSoftware_data()
{
    QTest::addColumn<uint>("a");
    QTest::addColumn<uint>("b");
    QTest::addColumn<int>("result");
    // result is positive when a is newer, negative when b is newer and zero when they are equal.
    QTest::newRow("equal") << 0x01020300u << 0x01020300u << 0;
    QTest::newRow("release over alpha") << 0x01020300u << 0x010203A1u << 1;
    QTest::newRow("alpha under release") << 0x010203A1u << 0x01020300u << -1;
    QTest::newRow("release over beta") << 0x01020300u << 0x010203B9u << 1;
    // A service pack ranks above its release, alpha and beta rank below it, and beta ranks above
    // alpha.
    QTest::newRow("service pack over release") << 0x01020300u << 0x010203C1u << -1;
    QTest::newRow("release under service pack") << 0x010203C1u << 0x01020300u << 1;
    QTest::newRow("beta over alpha") << 0x010203B1u << 0x010203A1u << 1;
    QTest::newRow("revision") << 0x01020300u << 0x01020400u << -1;
    QTest::newRow("older release over newer alpha") << 0x01020300u << 0x010202A1u << 1;
    // 0x80000000 is negative as an int, yet major 128 must still beat 127, so the major byte is
    // compared as unsigned.
    QTest::newRow("major 128 over 127") << 0x80000000u << 0x7F000000u << 1;
    QTest::newRow("major 255 over 1") << 0xFF000000u << 0x01000000u << 1;
    QTest::newRow("major 1 under 200") << 0x01000000u << 0xC8000000u << -1;
}

void tst_VersionCodes::compareSoftware()
{
    QFETCH(uint, a);
    QFETCH(uint, b);
    QFETCH(int, result);
    QCOMPARE(Algorithm::compareSoftwareVersion(int(a), int(b)), result);
}

void tst_VersionCodes::decodeHardware_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    // Board 0x0A0B prints as lower-case 0a0b; flag nibble 1 adds A, interface 2 is 485, class
    // nibble 8 is H and model 2 is B, counting letters from @ for 0.
    QTest::newRow("flag, 485, class H") << 0x0A0B1282u << "0a0bA-485-HB";
    QTest::newRow("class L") << 0x00100271u << "0010-485-LA";
    QTest::newRow("no class") << 0x00100205u << "0010-485-E";
    QTest::newRow("CAN, class V") << 0x00100191u << "0010-CAN-VA";
    QTest::newRow("232") << 0xABCD0382u << "abcd-232-HB";
    QTest::newRow("485-PI") << 0x00100482u << "0010-485-PI-HB";
    QTest::newRow("CANOPEN") << 0x00100692u << "0010-CANOPEN-VB";
    // Interface nibbles 0 and 5 have no name and both print ERR.
    QTest::newRow("interface 5 is ERR") << 0x00100582u << "0010-ERR-HB";
    QTest::newRow("interface 0 is ERR") << 0x00100082u << "0010-ERR-HB";
    // Class nibbles 0 and 10 print no class letter, and flag nibble 2 prints no A, the same as
    // flag 0.
    QTest::newRow("class nibble 10 shows none") << 0x001002A2u << "0010-485-B";
    QTest::newRow("flag nibble 2 shows none") << 0x00102282u << "0010-485-HB";
    QTest::newRow("model 0") << 0x00100280u << "0010-485-H@";
    QTest::newRow("model 15") << 0x0010028Fu << "0010-485-HO";
}

void tst_VersionCodes::decodeHardware()
{
    QFETCH(uint, code);
    QFETCH(QString, text);
    QCOMPARE(Algorithm::decodeHardwareVersion(int(code)), text);
    // The prefix HW and the suffix %1 must wrap the text unchanged, %1 included.
    QCOMPARE(Algorithm::decodeHardwareVersion(int(code), "HW ", " %1"), "HW " + text + " %1");
}

void tst_VersionCodes::encodeHardware_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("code");
    // A trailing A after the board digits sets flag nibble 1, giving 0x12 in the interface byte
    // with 485.
    QTest::newRow("flag") << "0010A-485-HB" << 0x00101282u;
    QTest::newRow("CANOPEN") << "0010-CANOPEN-VB" << 0x00100692u;
    QTest::newRow("hex digit A in the board") << "0a0bA-485-HB" << 0x0A0B1282u;
    QTest::newRow("board A1 without flag") << "00a1-485-HB" << 0x00A10282u;
    QTest::newRow("board of letters only") << "abcd-485-HB" << 0xABCD0282u;
    QTest::newRow("board of letters with flag") << "ABCDA-232-LA" << 0xABCD1371u;
    // Short boards count from the right, so 10 gives board 0x0010.
    QTest::newRow("short board with flag") << "10A-485-HB" << 0x00101282u;
    // An A inside the board text ends the board and sets the flag: 12A45 and 012A45 both give
    // 0x0012, while 12345 without an A keeps its last four digits, 0x2345.
    QTest::newRow("five characters, A inside") << "12A45-485-HB" << 0x00121282u;
    QTest::newRow("six characters, A inside") << "012A45-485-HB" << 0x00121282u;
    QTest::newRow("five hex digits, no A") << "12345-485-HB" << 0x23450282u;
    QTest::newRow("file name") << "KVQ1234A-485-HB" << 0x12341282u;
    QTest::newRow("file name, no class") << "KVQ1234-232-B" << 0x12340302u;
    QTest::newRow("underscores") << "0010_485_LA" << 0x00100271u;
    QTest::newRow("485-PI") << "0010-485-PI-HB" << 0x00100482u;
    QTest::newRow("485-PI with underscores") << "0010_485_PI_HB" << 0x00100482u;
    QTest::newRow("485-PI without model") << "0010-485-PI" << 0x00100400u;
    // Unknown words and letters encode as zero fields: USB gives interface 0 and X gives class 0
    // while model B is kept.
    QTest::newRow("unknown interface") << "0010-USB-HB" << 0x00100082u;
    QTest::newRow("unknown class") << "0010-485-XB" << 0x00100202u;
    // A lone letter after the interface is read as the model; V is 22 past @ and only its low
    // nibble 6 is kept, and Z likewise gives 26, masked to 0xA.
    QTest::newRow("model letter masked") << "0010-485-V" << 0x00100206u;
    QTest::newRow("model past O masked") << "0010-485-HZ" << 0x0010028Au;
    QTest::newRow("board only") << "0010" << 0x00100000u;
    // A G in the board makes the whole board 0, while the later fields still encode.
    QTest::newRow("board not hex") << "12G4-485-HB" << 0x00000282u;
    QTest::newRow("lower case") << "0010a-canopen-vb" << 0x00101692u;
    QTest::newRow("empty") << "" << 0u;
}

void tst_VersionCodes::encodeHardware()
{
    QFETCH(QString, text);
    QFETCH(uint, code);
    QCOMPARE(uint(Algorithm::encodeHardwareVersion(text)), code);
}

void tst_VersionCodes::checkHardwareRoundTrip(quint32 code)
{
    // On a mismatch the message shows the code, the decoded text and the re-encoded value, both
    // codes as 8-digit hex.
    const QString text = Algorithm::decodeHardwareVersion(int(code));
    const uint encoded = uint(Algorithm::encodeHardwareVersion(text));
    if (encoded != code)
        QFAIL(qPrintable(QStringLiteral("%1 -> %2 -> %3")
                                 .arg(code, 8, 16, QLatin1Char('0'))
                                 .arg(text)
                                 .arg(encoded, 8, 16, QLatin1Char('0'))));
}

// Codes whose fields all decode to something the encoder can read back:
// flag 0 or 1, a named interface, class none/L/H/V, any model letter.
static const quint32 kFlags[] = {0x00, 0x10};
// Interface nibbles 0 and 5 both print ERR and class nibbles 0 and 10 both print no letter, so the
// text cannot tell them apart; only named interfaces and class 0, L, H, V are used.
static const quint32 kInterfaces[] = {1, 2, 3, 4, 6};
static const quint32 kClasses[] = {0x00, 0x70, 0x80, 0x90};

void tst_VersionCodes::hardwareRoundTripAllBoards()
{
    // Every board number, with the other fields cycling through their values.
    for (quint32 board = 0; board <= 0xFFFF; ++board) {
        const quint32 b2 = kFlags[board % 2] | kInterfaces[board % 5];
        // Board 7, for example: flag 0x10 and interface 3 give b2 0x13, class index 7 / 3 % 4 = 2
        // gives 0x80, model 7 gives b3 0x87, so the code is 0x00071387, i.e. 0007A-232-HG.
        const quint32 b3 = kClasses[(board / 3) % 4] | (board % 16);
        checkHardwareRoundTrip((board << 16) | (b2 << 8) | b3);
        // Stop at the first failing board so one fault does not yield up to 65536 failure
        // messages.
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_VersionCodes::hardwareRoundTripAllFields()
{
    // Boards full of the hex digit a, whose text sits next to the flag letter A, plus the
    // extremes; 8 boards times 2 × 5 × 4 × 16 gives 5120 codes.
    const quint32 boards[] = {0x0000, 0x0010, 0x0A0B, 0x00A1, 0xABCD, 0xAAAA, 0xA000, 0xFFFF};
    for (quint32 board : boards) {
        for (quint32 flag : kFlags) {
            for (quint32 interface : kInterfaces) {
                for (quint32 klass : kClasses) {
                    for (quint32 model = 0; model < 16; ++model) {
                        checkHardwareRoundTrip((board << 16) | ((flag | interface) << 8) | klass |
                                               model);
                        if (QTest::currentTestFailed())
                            return;
                    }
                }
            }
        }
    }
}

// No QApplication is created, since these tests use no widgets or event loop.
QTEST_APPLESS_MAIN(tst_VersionCodes)
#include "tst_versioncodes.moc"
