/*
 * Tests the device-free parts of the serial layer, each through a QTest slot fed by a matching
 * _data slot. ParityMarkDecoder is fed sequences of chunks. TermiosLine::lineFlagsFor turns
 * PortSettings into termios flags and a numeric speed. QextSerialBase::settingsProblem accepts or
 * refuses settings. TermiosLine::difference compares a wanted line with what a driver holds, with
 * or without pseudo-terminal tolerance. QextSerialBase::bitsPerSecond maps the enumeration to
 * plain numbers.
 */
#include "paritymarkdecoder.h"
#include "qextserialbase.h"
#include "termiosline.h"

#include "portsettingsrows.h"

#include <QtTest>

#include <termios.h>

// Registered so LineFlags can be a column type in lineDifference_data.
Q_DECLARE_METATYPE(LineFlags)

namespace {

// Builds a wanted or held line from the three fields the lineDifference rows vary.
LineFlags flags(quint32 cflag, quint32 iflag, quint32 speed)
{
    LineFlags held;
    held.cflag = cflag;
    held.iflag = iflag;
    held.speed = speed;
    return held;
}

} // namespace

// The pure parts of the serial layer: error-mark decoding, the line flags
// built from settings, the checks of settings and of what a driver holds.
class tst_SerialLine : public QObject
{
    Q_OBJECT

private slots:
    void parityMarks_data();
    void parityMarks();
    void lineFlags_data();
    void lineFlags();
    void settingsProblem_data();
    void settingsProblem();
    void lineDifference_data();
    void lineDifference();
    void bitsPerSecond_data();
    void bitsPerSecond();
};

// Rows follow the termios PARMRK encoding. A received 0xFF arrives doubled. A byte with a parity
// or framing error arrives as 0xFF 0x00 followed by the byte. The decoder must yield the plain
// bytes and count the marks. For example, 41 FF 00 42 43 gives 41 42 43 with one error, and the
// byte after the mark is kept.
void tst_SerialLine::parityMarks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("errors");
    QTest::addColumn<bool>("insideMark");

    // Keeps the rows readable as hex text instead of escaped char strings.
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    QTest::newRow("plain bytes") << QList<QByteArray>{hex("010203")} << hex("010203") << 0 << false;
    QTest::newRow("empty chunk") << QList<QByteArray>{QByteArray()} << QByteArray() << 0 << false;
    QTest::newRow("doubled 0xFF is one 0xFF")
            << QList<QByteArray>{hex("00FFFF00FFFF")} << hex("00FF00FF") << 0 << false;
    QTest::newRow("error mark") << QList<QByteArray>{hex("41FF004243")} << hex("414243") << 1
                                << false;
    QTest::newRow("error on a zero byte")
            << QList<QByteArray>{hex("FF0000")} << hex("00") << 1 << false;
    QTest::newRow("error on 0xFF") << QList<QByteArray>{hex("FF00FF")} << hex("FF") << 1 << false;
    QTest::newRow("two errors") << QList<QByteArray>{hex("FF0001FF0002")} << hex("0102") << 2
                                << false;
    // The decoder holds a pending 0xFF, or 0xFF 0x00, across calls. For example, "41FF" then
    // "FF42" yields 41 and then FF 42, so the pieces join to 41 FF 42 with no error.
    QTest::newRow("0xFF split between reads")
            << QList<QByteArray>{hex("41FF"), hex("FF42")} << hex("41FF42") << 0 << false;
    QTest::newRow("error split after 0xFF")
            << QList<QByteArray>{hex("FF"), hex("0042")} << hex("42") << 1 << false;
    QTest::newRow("error split after 0xFF 0x00")
            << QList<QByteArray>{hex("FF00"), hex("42")} << hex("42") << 1 << false;
    // A trailing 0xFF is withheld rather than emitted, because only the next chunk decides whether
    // it was doubled or starts a mark. isInsideMark reports that held state.
    QTest::newRow("chunk ends inside a mark")
            << QList<QByteArray>{hex("41FF")} << hex("41") << 0 << true;
    // A lone 0xFF followed by a byte that is neither 0xFF nor 0x00 is not an escape, so both bytes
    // pass through unchanged.
    QTest::newRow("stray 0xFF before another byte")
            << QList<QByteArray>{hex("FF41")} << hex("FF41") << 0 << false;
}

void tst_SerialLine::parityMarks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, data);
    QFETCH(int, errors);
    QFETCH(bool, insideMark);

    // One decoder serves all chunks of a row, so state carried between decode calls is part of
    // what is checked. The per-call results are summed before comparing.
    ParityMarkDecoder decoder;
    ParityMarkDecoder::Result total;
    for (const QByteArray &chunk : qAsConst(chunks)) {
        const ParityMarkDecoder::Result result = decoder.decode(chunk);
        total.data += result.data;
        total.errors += result.errors;
    }
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(total.data.toHex(), data.toHex());
    QCOMPARE(total.errors, errors);
    QCOMPARE(decoder.isInsideMark(), insideMark);
}

// The expected cflag covers only the framing bits. Parity adds INPCK and PARMRK to iflag, and
// IGNBRK is always set. CMSPAR with PARODD gives mark parity, and CMSPAR alone gives space parity.
// 1.5 stop bits has no termios flag of its own and maps to CSTOPB, like 2. XON/XOFF lands in
// iflag, and hardware flow lands in cflag as CRTSCTS.
void tst_SerialLine::lineFlags_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<uint>("cflag"); // framing bits expected
    QTest::addColumn<uint>("iflag");
    QTest::addColumn<uint>("speed");

    QTest::newRow("9600 8N1") << line(BAUD9600, DATA_8, PAR_NONE, STOP_1) << uint(CS8)
                              << uint(IGNBRK) << 9600u;
    QTest::newRow("19200 7E1") << line(BAUD19200, DATA_7, PAR_EVEN, STOP_1) << uint(CS7 | PARENB)
                               << uint(IGNBRK | INPCK | PARMRK) << 19200u;
    QTest::newRow("38400 6O1") << line(BAUD38400, DATA_6, PAR_ODD, STOP_1)
                               << uint(CS6 | PARENB | PARODD) << uint(IGNBRK | INPCK | PARMRK)
                               << 38400u;
    QTest::newRow("5 data bits, 1.5 stop bits") << line(BAUD1200, DATA_5, PAR_NONE, STOP_1_5)
                                                << uint(CS5 | CSTOPB) << uint(IGNBRK) << 1200u;
    QTest::newRow("8 data bits, 2 stop bits") << line(BAUD115200, DATA_8, PAR_NONE, STOP_2)
                                              << uint(CS8 | CSTOPB) << uint(IGNBRK) << 115200u;
    QTest::newRow("mark parity") << line(BAUD9600, DATA_8, PAR_MARK, STOP_1)
                                 << uint(CS8 | PARENB | CMSPAR | PARODD)
                                 << uint(IGNBRK | INPCK | PARMRK) << 9600u;
    QTest::newRow("space parity") << line(BAUD9600, DATA_7, PAR_SPACE, STOP_1)
                                  << uint(CS7 | PARENB | CMSPAR) << uint(IGNBRK | INPCK | PARMRK)
                                  << 9600u;
    QTest::newRow("hardware flow") << line(BAUD57600, DATA_8, PAR_NONE, STOP_1, FLOW_HARDWARE)
                                   << uint(CS8 | CRTSCTS) << uint(IGNBRK) << 57600u;
    QTest::newRow("xon/xoff flow") << line(BAUD4800, DATA_8, PAR_NONE, STOP_1, FLOW_XONXOFF)
                                   << uint(CS8) << uint(IGNBRK | IXON | IXOFF) << 4800u;
    // The speed column is the plain number of bits per second, also for rates such as 256000 that
    // have no classic Bxxx constant.
    QTest::newRow("256000 bit/s") << line(BAUD256000, DATA_8, PAR_NONE, STOP_1) << uint(CS8)
                                  << uint(IGNBRK) << 256000u;
    QTest::newRow("1500000 bit/s")
            << line(BAUD1500000, DATA_8, PAR_EVEN, STOP_1) << uint(CS8 | PARENB)
            << uint(IGNBRK | INPCK | PARMRK) << 1500000u;
}

void tst_SerialLine::lineFlags()
{
    QFETCH(PortSettings, settings);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);
    QFETCH(uint, speed);

    const LineFlags built = TermiosLine::lineFlagsFor(settings);
    // Only these bits are compared exactly, so other cflag bits the builder may set do not fail a
    // row. CREAD and CLOCAL are checked on the next line as bits that must be present.
    const uint framing = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
    QCOMPARE(built.cflag & framing, cflag);
    QCOMPARE(built.cflag & (CREAD | CLOCAL), uint(CREAD | CLOCAL));
    QCOMPARE(built.iflag, iflag);
    // Raw: no output processing, no echo, no line editing, no signals.
    QCOMPARE(built.oflag, 0u);
    QCOMPARE(built.lflag, 0u);
    QCOMPARE(built.speed, speed);
}

// The refused pairs follow the classic UART rule: 1.5 stop bits go only with 5 data bits, and 2
// stop bits never go with 5. Values outside each enumeration are refused too, such as one past
// BAUD1500000, -1, data bits 4, parity 5, stop bits 3 and flow 3. Default settings are accepted.
void tst_SerialLine::settingsProblem_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<bool>("refused");

    QTest::newRow("defaults") << PortSettings() << false;
    QTest::newRow("5 data bits, 1.5 stop bits")
            << line(BAUD9600, DATA_5, PAR_NONE, STOP_1_5) << false;
    QTest::newRow("6 data bits, 2 stop bits") << line(BAUD9600, DATA_6, PAR_ODD, STOP_2) << false;
    QTest::newRow("8 data bits, 1.5 stop bits")
            << line(BAUD9600, DATA_8, PAR_NONE, STOP_1_5) << true;
    QTest::newRow("5 data bits, 2 stop bits") << line(BAUD9600, DATA_5, PAR_NONE, STOP_2) << true;
    QTest::newRow("speed value past the last")
            << line(BaudRateType(BAUD1500000 + 1), DATA_8, PAR_NONE, STOP_1) << true;
    QTest::newRow("negative speed value")
            << line(BaudRateType(-1), DATA_8, PAR_NONE, STOP_1) << true;
    QTest::newRow("data bits value 4") << line(BAUD9600, DataBitsType(4), PAR_NONE, STOP_1) << true;
    QTest::newRow("parity value 5") << line(BAUD9600, DATA_8, ParityType(5), STOP_1) << true;
    QTest::newRow("stop bits value 3") << line(BAUD9600, DATA_8, PAR_NONE, StopBitsType(3)) << true;
    QTest::newRow("flow value 3") << line(BAUD9600, DATA_8, PAR_NONE, STOP_1, FlowType(3)) << true;
}

void tst_SerialLine::settingsProblem()
{
    QFETCH(PortSettings, settings);
    QFETCH(bool, refused);
    const QString problem = QextSerialBase::settingsProblem(settings);
    // An empty string means accepted. Otherwise the string is the reason, and it is printed when
    // the row fails.
    QVERIFY2(problem.isEmpty() != refused, qPrintable(problem));
}

// With pseudoTerminal set, a held CS8 without PARENB is tolerated, because a pseudo-terminal
// forces that. A lost CSTOPB still counts as a difference. Speed may differ by up to 2 %: 252000
// against 256000 is 4000/256000 ≈ 1.56 % and passes, while 38400 does not. Dropped iflag bits or
// CRTSCTS always count.
void tst_SerialLine::lineDifference_data()
{
    QTest::addColumn<LineFlags>("wanted");
    QTest::addColumn<LineFlags>("held");
    QTest::addColumn<bool>("pseudoTerminal");
    QTest::addColumn<bool>("differs");

    const LineFlags sevenEven = flags(CS7 | PARENB | CSTOPB, IGNBRK | INPCK | PARMRK, 9600);
    const LineFlags forcedEight = flags(CS8 | CSTOPB, IGNBRK | INPCK | PARMRK, 9600);
    QTest::newRow("held as wanted") << sevenEven << sevenEven << false << false;
    QTest::newRow("serial driver forced 8 bits without parity")
            << sevenEven << forcedEight << false << true;
    QTest::newRow("pseudo-terminal forces 8 bits without parity")
            << sevenEven << forcedEight << true << false;
    QTest::newRow("pseudo-terminal dropped the stop bit")
            << sevenEven << flags(CS8, IGNBRK | INPCK | PARMRK, 9600) << true << true;
    QTest::newRow("error marking dropped")
            << sevenEven << flags(CS7 | PARENB | CSTOPB, IGNBRK, 9600) << false << true;
    QTest::newRow("hardware flow dropped")
            << flags(CS8 | CRTSCTS, IGNBRK, 9600) << flags(CS8, IGNBRK, 9600) << false << true;
    QTest::newRow("speed within 2 %")
            << flags(CS8, IGNBRK, 256000) << flags(CS8, IGNBRK, 252000) << false << false;
    QTest::newRow("speed replaced")
            << flags(CS8, IGNBRK, 256000) << flags(CS8, IGNBRK, 38400) << false << true;
}

void tst_SerialLine::lineDifference()
{
    QFETCH(LineFlags, wanted);
    QFETCH(LineFlags, held);
    QFETCH(bool, pseudoTerminal);
    QFETCH(bool, differs);
    const QString difference = TermiosLine::difference(wanted, held, pseudoTerminal);
    QVERIFY2(difference.isEmpty() != differs, qPrintable(difference));
}

// storedValue pins the numeric value of each enumerator, because configurations and callers keep
// the integer. For example, BAUD110 is 2 and BAUD1500000 is 24. A number outside the enumeration
// maps to 0 bits per second.
void tst_SerialLine::bitsPerSecond_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("storedValue"); // what configurations and callers hold
    QTest::addColumn<int>("bitsPerSecond");

    QTest::newRow("110") << int(BAUD110) << 2 << 110;
    QTest::newRow("38400") << int(BAUD38400) << 15 << 38400;
    QTest::newRow("115200") << int(BAUD115200) << 19 << 115200;
    QTest::newRow("256000") << int(BAUD256000) << 21 << 256000;
    QTest::newRow("1500000") << int(BAUD1500000) << 24 << 1500000;
    QTest::newRow("outside the enumeration") << 99 << 99 << 0;
}

void tst_SerialLine::bitsPerSecond()
{
    QFETCH(int, rate);
    QFETCH(int, storedValue);
    QFETCH(int, bitsPerSecond);
    // Fails if the enumeration is reordered, which would change what integers already stored mean.
    QCOMPARE(rate, storedValue);
    QCOMPARE(QextSerialBase::bitsPerSecond(BaudRateType(rate)), bitsPerSecond);
}

// Runs with a QCoreApplication and no GUI. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_SerialLine)
#include "tst_serialline.moc"
