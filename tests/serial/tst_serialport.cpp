/*
 * Drives QextSerialPort against a real pseudo-terminal pair. init makes a fresh PtyPair before
 * each test run, and cleanup destroys it. The port opens the slave path, while the test reads and
 * writes the master through m_pty and reads the slave's termios state with slaveLine. Warnings the
 * port logs are taken from the RunLogTableModel singleton by newPortWarnings. That function
 * remembers how many rows it has scanned, so each call returns only warnings logged since the
 * previous call. init calls it once to start each test from zero.
 */
#include "ptypair.h"
#include "qextserialport.h"
#include "runlogtablemodel.h"

#include "portsettingsrows.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/ioctl.h>
#include <termios.h>

using PortChange = std::function<bool(QextSerialPort &)>;

// Registered so lambdas can be columns in refusedSetting_data.
Q_DECLARE_METATYPE(PortChange)

namespace {

// Sets the line through the setters, in the order the bus device uses.
bool applyLine(QextSerialPort &port, const PortSettings &settings)
{
    // && stops at the first refused setter and returns false. The order matters because each
    // setter checks the data-bits and stop-bits pairing against current values. On a fresh port, 5
    // data bits with 1.5 stop bits works as setDataBits(5) then setStopBits(1.5). Moving an
    // already configured port from 1.5 stop bits to 8 data bits this way would be refused
    // part-way.
    return port.setBaudRate(settings.BaudRate) && port.setDataBits(settings.DataBits) &&
            port.setStopBits(settings.StopBits) && port.setParity(settings.Parity) &&
            port.setFlowControl(settings.FlowControl);
}

// Run-log warnings under "QextSerialPort" written since the last call.
QStringList newPortWarnings()
{
    // Static, so it persists across calls and tests, and each log row is looked at once.
    static int seen = 0;
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    QStringList warnings;
    for (; seen < log.rowCount(); ++seen) {
        const auto cell = [&](int column, int role) { return log.index(seen, column).data(role); };
        // The level is read through EditRole as an int to match the Warning enumerator, while
        // topic and content are read as display text.
        if (cell(RunLogTableModel::LevelColumn, Qt::EditRole).toInt() ==
                    RunLogTableModel::Warning &&
            cell(RunLogTableModel::TopicColumn, Qt::DisplayRole) == "QextSerialPort")
            warnings << cell(RunLogTableModel::ContentColumn, Qt::DisplayRole).toString();
    }
    return warnings;
}

} // namespace

// The serial port over a pseudo-terminal: the port opens the slave side, the
// test is the drive on the master side.
class tst_SerialPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchange_data();
    void exchange();
    void appliedLine_data();
    void appliedLine();
    void baudRate2_data();
    void baudRate2();
    void refusedSetting_data();
    void refusedSetting();
    void wholeLineChange_data();
    void wholeLineChange();
    void openFailure_data();
    void openFailure();
    void shortNameOpensUnderDev();
    void openIsExclusive();
    void emptyReadWaitsForTimeout();
    void hangUpIsReported();
    void waitForReadyReadWakesOnInput();

private:
    bool openPort(QextSerialPort &port);
    QByteArray receive(QextSerialPort &port, int count);

    // Replaced in init and released in cleanup, so no test sees a line or master state left by
    // another.
    std::unique_ptr<PtyPair> m_pty;
};

void tst_SerialPort::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    // Discards warnings already logged, so counts taken later in the test cover only that test.
    newPortWarnings();
}

void tst_SerialPort::cleanup()
{
    m_pty.reset();
}

bool tst_SerialPort::openPort(QextSerialPort &port)
{
    // The port is given the slave side of the pair, and the test keeps the master.
    port.setPortName(m_pty->slavePath());
    return port.open(QIODevice::ReadWrite);
}

// Reads from the port as the bus device does until `count` bytes came, at
// most for five seconds.
QByteArray tst_SerialPort::receive(QextSerialPort &port, int count)
{
    QByteArray received;
    const auto drain = [&] {
        char buffer[100];
        // Reads no more than bytesAvailable reports, capped at the 100-byte buffer. A result of 0
        // or -1 appends nothing.
        const qint64 got = port.read(buffer, qMin<qint64>(port.bytesAvailable(), sizeof buffer));
        if (got > 0)
            received.append(buffer, int(got));
        return received.size();
    };
    // qWaitFor keeps processing events while it polls, for up to 5000 ms. On time-out the bytes
    // gathered so far are returned, possibly fewer than count.
    const bool complete = QTest::qWaitFor([&] { return drain() >= count; }, 5000);
    Q_UNUSED(complete) // the caller compares what came
    return received;
}

void tst_SerialPort::exchange_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    QByteArray allBytes;
    for (int value = 0; value < 256; ++value)
        allBytes.append(char(value));
    // The reply contains two 0xFF bytes, so the parity row exercises un-doubling on the receive
    // path.
    const QByteArray request = QByteArray::fromHex("010300000002C40B");
    const QByteArray reply = QByteArray::fromHex("010304FF0000FFFA33");
    QTest::newRow("no parity") << line(BAUD115200, DATA_8, PAR_NONE, STOP_1) << request << reply;
    // With parity the driver marks errors and doubles every received 0xFF.
    QTest::newRow("even parity") << line(BAUD9600, DATA_8, PAR_EVEN, STOP_1) << request << reply;
    // The 512-byte reply carries each byte value twice, including 0x00 and 0xFF, and must arrive
    // exactly as the master wrote it.
    QTest::newRow("every byte value, odd parity")
            << line(BAUD500000, DATA_8, PAR_ODD, STOP_1) << allBytes << allBytes + allBytes;
    // Long runs of 0xFF out and of zero bytes in must pass unchanged in both directions when no
    // parity marking is on.
    QTest::newRow("0xFF runs, no parity") << line(BAUD19200, DATA_8, PAR_NONE, STOP_2)
                                          << QByteArray(300, char(0xFF)) << QByteArray(301, '\0');
}

void tst_SerialPort::exchange()
{
    QFETCH(PortSettings, settings);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    QextSerialPort port;
    QVERIFY(openPort(port));
    QVERIFY(applyLine(port, settings));

    QCOMPARE(port.write(request.constData(), request.size()), qint64(request.size()));
    // The master must see exactly the bytes written, with no extra or altered bytes.
    QCOMPARE(m_pty->read(request.size(), 5000).toHex(), request.toHex());

    QVERIFY(m_pty->write(reply));
    QCOMPARE(receive(port, reply.size()).toHex(), reply.toHex());
    QCOMPARE(port.lastError(), ulong(E_NO_ERROR));
    // Nothing may remain buffered after the reply, so the port neither withheld bytes nor produced
    // extra ones.
    QCOMPARE(port.bytesAvailable(), qint64(0));
}

// With PARENB forced off, the parity kind still shows in PARODD and CMSPAR. So 7E1 expects cflag 0
// but still INPCK and PARMRK in iflag. 1.5 stop bits shows as CSTOPB.
void tst_SerialPort::appliedLine_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflag"); // stop bits, parity kind and flow as the slave holds them
    QTest::addColumn<uint>("iflag");

    // A pseudo-terminal always holds 8 data bits without parity enable; the
    // built flags for those are checked in tst_serialline.
    QTest::newRow("9600 8N1") << line(BAUD9600, DATA_8, PAR_NONE, STOP_1) << 9600u << 0u
                              << uint(IGNBRK);
    QTest::newRow("19200 7E1") << line(BAUD19200, DATA_7, PAR_EVEN, STOP_1) << 19200u << 0u
                               << uint(IGNBRK | INPCK | PARMRK);
    QTest::newRow("38400 8O2") << line(BAUD38400, DATA_8, PAR_ODD, STOP_2) << 38400u
                               << uint(PARODD | CSTOPB) << uint(IGNBRK | INPCK | PARMRK);
    QTest::newRow("5 data bits, 1.5 stop bits")
            << line(BAUD1200, DATA_5, PAR_NONE, STOP_1_5) << 1200u << uint(CSTOPB) << uint(IGNBRK);
    QTest::newRow("mark parity") << line(BAUD9600, DATA_8, PAR_MARK, STOP_1) << 9600u
                                 << uint(PARODD | CMSPAR) << uint(IGNBRK | INPCK | PARMRK);
    QTest::newRow("hardware flow") << line(BAUD57600, DATA_8, PAR_NONE, STOP_1, FLOW_HARDWARE)
                                   << 57600u << uint(CRTSCTS) << uint(IGNBRK);
    QTest::newRow("xon/xoff flow") << line(BAUD4800, DATA_8, PAR_NONE, STOP_1, FLOW_XONXOFF)
                                   << 4800u << 0u << uint(IGNBRK | IXON | IXOFF);
    QTest::newRow("256000 bit/s") << line(BAUD256000, DATA_8, PAR_NONE, STOP_1) << 256000u << 0u
                                  << uint(IGNBRK);
    QTest::newRow("500000 bit/s") << line(BAUD500000, DATA_8, PAR_EVEN, STOP_1) << 500000u << 0u
                                  << uint(IGNBRK | INPCK | PARMRK);
    QTest::newRow("1000000 bit/s") << line(BAUD1000000, DATA_8, PAR_NONE, STOP_2) << 1000000u
                                   << uint(CSTOPB) << uint(IGNBRK);
    QTest::newRow("1500000 bit/s")
            << line(BAUD1500000, DATA_8, PAR_NONE, STOP_1) << 1500000u << 0u << uint(IGNBRK);
}

void tst_SerialPort::appliedLine()
{
    QFETCH(PortSettings, settings);
    QFETCH(uint, speed);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    // Each check reads the slave's termios afresh. A failed check returns only from the lambda,
    // but the test is still marked failed.
    const auto verifyHeld = [&] {
        PtyLine held;
        QVERIFY(m_pty->slaveLine(&held));
        QCOMPARE(held.speed, speed);
        QCOMPARE(held.cflag & uint(CSTOPB | PARODD | CMSPAR | CRTSCTS), cflag);
        QCOMPARE(held.cflag & uint(CREAD | CLOCAL), uint(CREAD | CLOCAL));
        QCOMPARE(held.iflag, iflag);
        // Only the raw-mode bits are required clear here. Other oflag and lflag bits are not
        // compared.
        QCOMPARE(held.oflag & uint(OPOST), 0u);
        QCOMPARE(held.lflag & uint(ICANON | ECHO | ISIG | IEXTEN), 0u);
    };

    // Set while open, then taken again by the next open.
    QextSerialPort port;
    QVERIFY(openPort(port));
    QVERIFY(applyLine(port, settings));
    verifyHeld();
    port.close();
    QVERIFY(openPort(port));
    verifyHeld();
    // No warning means that each applied line matched what was wanted, within the pseudo-terminal
    // tolerance.
    QCOMPARE(newPortWarnings(), QStringList());
}

void tst_SerialPort::baudRate2_data()
{
    QTest::addColumn<int>("bitsPerSecond");
    QTest::addColumn<uint>("speed");

    // Each number here has an enumerator, so it must be applied exactly. addRow names the rows by
    // the number.
    const int mapped[] = {110,   300,   600,    1200,   2400,   4800,    9600,   19200,
                          38400, 57600, 115200, 256000, 500000, 1000000, 1500000};
    for (const int bitsPerSecond : mapped)
        QTest::addRow("%d", bitsPerSecond) << bitsPerSecond << uint(bitsPerSecond);
    // Unknown numbers run at 38400 bit/s and leave a warning.
    QTest::newRow("14400 falls back") << 14400 << 38400u;
    QTest::newRow("230400 falls back") << 230400 << 38400u;
    QTest::newRow("0 falls back") << 0 << 38400u;
    QTest::newRow("-9600 falls back") << -9600 << 38400u;
}

void tst_SerialPort::baudRate2()
{
    QFETCH(int, bitsPerSecond);
    QFETCH(uint, speed);

    QextSerialPort port;
    QVERIFY(openPort(port));
    // Starting at 1200 shows that a 38400 seen afterwards was written by setBaudRate2 and is not a
    // leftover.
    QVERIFY(port.setBaudRate(BAUD1200));
    // setBaudRate2 succeeds even for an unknown number, because it falls back instead of refusing.
    QVERIFY(port.setBaudRate2(bitsPerSecond));
    PtyLine held;
    QVERIFY(m_pty->slaveLine(&held));
    QCOMPARE(held.speed, speed);

    const QStringList warnings = newPortWarnings();
    // A mapped number is applied as is and logs nothing. A fallback logs exactly one warning that
    // names the rejected number.
    if (int(speed) == bitsPerSecond) {
        QCOMPARE(warnings, QStringList());
    } else {
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QString::number(bitsPerSecond)),
                 qPrintable(warnings.first()));
    }
}

void tst_SerialPort::refusedSetting_data()
{
    QTest::addColumn<PortChange>("prepare");
    QTest::addColumn<PortChange>("change");

    const PortChange none = [](QextSerialPort &) { return true; };
    // This row relies on a new port having 8 data bits, as its name states.
    QTest::newRow("1.5 stop bits with 8 data bits")
            << none << PortChange([](QextSerialPort &p) { return p.setStopBits(STOP_1_5); });
    QTest::newRow("5 data bits with 2 stop bits")
            << PortChange([](QextSerialPort &p) { return p.setStopBits(STOP_2); })
            << PortChange([](QextSerialPort &p) { return p.setDataBits(DATA_5); });
    // prepare reaches 5 data bits with 1.5 stop bits. Then 6 data bits is refused, because 1.5
    // stop bits pairs only with 5.
    QTest::newRow("6 data bits with 1.5 stop bits") << PortChange([](QextSerialPort &p) {
        return p.setDataBits(DATA_5) && p.setStopBits(STOP_1_5);
    }) << PortChange([](QextSerialPort &p) { return p.setDataBits(DATA_6); });
    // 25 is one past BAUD1500000, whose stored value is 24.
    QTest::newRow("unknown speed value")
            << none
            << PortChange([](QextSerialPort &p) { return p.setBaudRate(BaudRateType(25)); });
    QTest::newRow("unknown parity value")
            << none << PortChange([](QextSerialPort &p) { return p.setParity(ParityType(7)); });
    QTest::newRow("unknown flow value")
            << none << PortChange([](QextSerialPort &p) { return p.setFlowControl(FlowType(3)); });
}

void tst_SerialPort::refusedSetting()
{
    QFETCH(PortChange, prepare);
    QFETCH(PortChange, change);

    QextSerialPort port;
    QVERIFY(openPort(port));
    QVERIFY(prepare(port));
    PtyLine before;
    QVERIFY(m_pty->slaveLine(&before));
    // A snapshot of both the port's settings and the slave's termios is taken before the refused
    // change, so both can be shown untouched.
    const PortSettings kept = port.settings();
    // Drops warnings from prepare, so only the refusal's warning is counted.
    newPortWarnings();

    QVERIFY(!change(port));
    // A refusal sets E_SETTING_REFUSED and logs exactly one warning.
    QCOMPARE(port.lastError(), ulong(E_SETTING_REFUSED));
    QCOMPARE(newPortWarnings().size(), 1);
    QCOMPARE(port.baudRate(), kept.BaudRate);
    QCOMPARE(port.dataBits(), kept.DataBits);
    QCOMPARE(port.parity(), kept.Parity);
    QCOMPARE(port.stopBits(), kept.StopBits);
    QCOMPARE(port.flowControl(), kept.FlowControl);
    PtyLine after;
    QVERIFY(m_pty->slaveLine(&after));
    QCOMPARE(after.cflag, before.cflag);
    QCOMPARE(after.iflag, before.iflag);
    QCOMPARE(after.speed, before.speed);

    // Refused while closed as well.
    port.close();
    // A closed port checks settings the same way and keeps its stored values.
    QVERIFY(!change(port));
    QCOMPARE(port.stopBits(), kept.StopBits);
    QCOMPARE(port.dataBits(), kept.DataBits);
}

void tst_SerialPort::wholeLineChange_data()
{
    QTest::addColumn<PortSettings>("from");
    QTest::addColumn<PortSettings>("to");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<uint>("cstopb"); // as the slave holds it afterwards

    // setLineSettings applies all fields at once. Going from five to eight therefore works, even
    // though setDataBits(8) on its own would be refused while 1.5 stop bits are held.
    const PortSettings five = line(BAUD1200, DATA_5, PAR_NONE, STOP_1_5);
    const PortSettings eight = line(BAUD9600, DATA_8, PAR_EVEN, STOP_2);
    // STOP_1_5 and STOP_2 both show on the slave as CSTOPB. A refused row keeps the from settings,
    // and with them their CSTOPB.
    QTest::newRow("5 data 1.5 stop to 8 data 2 stop") << five << eight << true << uint(CSTOPB);
    QTest::newRow("8 data 2 stop to 5 data 1.5 stop") << eight << five << true << uint(CSTOPB);
    QTest::newRow("8 data 2 stop to 8 data 1 stop")
            << eight << line(BAUD9600, DATA_8, PAR_NONE, STOP_1) << true << 0u;
    QTest::newRow("refused: 8 data 1.5 stop")
            << five << line(BAUD9600, DATA_8, PAR_NONE, STOP_1_5) << false << uint(CSTOPB);
    QTest::newRow("refused: 5 data 2 stop")
            << line(BAUD9600, DATA_8, PAR_NONE, STOP_1) << line(BAUD9600, DATA_5, PAR_NONE, STOP_2)
            << false << 0u;
}

void tst_SerialPort::wholeLineChange()
{
    QFETCH(PortSettings, from);
    QFETCH(PortSettings, to);
    QFETCH(bool, taken);
    QFETCH(uint, cstopb);

    // Each row runs both on an open port and on a closed one. The closed case reopens before
    // reading the slave, so the stored settings must be applied by open.
    for (const bool open : {true, false}) {
        QextSerialPort port;
        QVERIFY(openPort(port));
        QVERIFY(port.setLineSettings(from));
        if (!open)
            port.close();
        newPortWarnings();
        QCOMPARE(port.setLineSettings(to), taken);
        QCOMPARE(newPortWarnings().size(), taken ? 0 : 1);
        const PortSettings expected = taken ? to : from;
        QCOMPARE(port.dataBits(), expected.DataBits);
        QCOMPARE(port.stopBits(), expected.StopBits);
        QCOMPARE(port.parity(), expected.Parity);
        QCOMPARE(port.baudRate(), expected.BaudRate);
        QCOMPARE(port.settings().Timeout_Millisec, 1); // the port's own time-out stays
        if (!open)
            QVERIFY(port.open(QIODevice::ReadWrite));
        PtyLine held;
        QVERIFY(m_pty->slaveLine(&held));
        QCOMPARE(held.cflag & uint(CSTOPB), cstopb);
        // The slave speed must match the numeric rate of whichever settings were kept.
        QCOMPARE(held.speed, uint(QextSerialBase::bitsPerSecond(expected.BaudRate)));
    }
}

void tst_SerialPort::openFailure_data()
{
    // An empty name selects the pty slave, which exists and is a terminal, so only the settings
    // can make that open fail.
    QTest::addColumn<QString>("fileName"); // in the test's folder; empty: the pty
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<ulong>("error");

    QTest::newRow("missing device") << "ttyNothing" << PortSettings() << ulong(E_FILE_NOT_FOUND);
    QTest::newRow("not a terminal") << "plain.txt" << PortSettings() << ulong(E_INVALID_DEVICE);
    QTest::newRow("settings that do not pair")
            << QString() << line(BAUD9600, DATA_8, PAR_NONE, STOP_1_5) << ulong(E_SETTING_REFUSED);
}

void tst_SerialPort::openFailure()
{
    QFETCH(QString, fileName);
    QFETCH(PortSettings, settings);
    QFETCH(ulong, error);

    // The plain file is created for every row but used only by "not a terminal". The missing
    // device name resolves inside the fresh temporary folder, so it cannot exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile plain(dir.filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("text") == 4);
    plain.close();

    // Settings given to the constructor are checked at open, and the 8 data bits with 1.5 stop
    // bits row fails there.
    QextSerialPort port(fileName.isEmpty() ? m_pty->slavePath() : dir.filePath(fileName), settings);
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.lastError(), error);
    const QStringList warnings = newPortWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("open failed"), qPrintable(warnings.first()));
    char byte = 0;
    // After a failed open, write returns -1 and transfers nothing.
    QCOMPARE(port.write(&byte, 1), qint64(-1));
    // Closing a port that never opened, twice, must not fail the run.
    port.close();
    port.close();
}

void tst_SerialPort::shortNameOpensUnderDev()
{
    QVERIFY(m_pty->slavePath().startsWith("/dev/"));
    // mid(5) drops the "/dev/" prefix, so the port must resolve the short name under /dev itself.
    QextSerialPort port(m_pty->slavePath().mid(5));
    QVERIFY(port.open(QIODevice::ReadWrite));
    QCOMPARE(port.write("\x11", 1), qint64(1));
    // Pushes the byte to the master before the master side reads it.
    QVERIFY(port.flush());
    QCOMPARE(m_pty->read(1, 5000), QByteArray("\x11"));
}

// A second master on the same line is refused, also for a privileged user,
// and the line is free again once the first one closes.
void tst_SerialPort::openIsExclusive()
{
    const auto exclusive = [this] {
        int flag = -1;
        // TIOCGEXCL reports whether the terminal is in exclusive mode. -1 stands for a failed
        // ioctl and can never equal 0 or 1.
        return ioctl(m_pty->slaveFd(), TIOCGEXCL, &flag) == 0 ? flag : -1;
    };
    QextSerialPort first;
    QVERIFY(openPort(first));
    QCOMPARE(exclusive(), 1);
    newPortWarnings();

    QextSerialPort second;
    QVERIFY(!openPort(second));
    // A refused second open sets E_PERMISSION_DENIED and logs one warning.
    QCOMPARE(second.lastError(), ulong(E_PERMISSION_DENIED));
    QCOMPARE(newPortWarnings().size(), 1);

    // The first port still owns a working line.
    QCOMPARE(first.write("\x5A", 1), qint64(1));
    QCOMPARE(m_pty->read(1, 5000), QByteArray("\x5A"));

    first.close();
    // Closing the first port clears exclusive mode, so the next opens succeed.
    QCOMPARE(exclusive(), 0);
    QVERIFY(openPort(second));
    second.close();
    QVERIFY(openPort(first));
}

void tst_SerialPort::emptyReadWaitsForTimeout()
{
    // A new port waits 1 ms, whatever time-out its settings brought.
    PortSettings slow;
    // The 30 s in the settings must not be waited for, and the 10000 ms bound shows that it was
    // not.
    slow.Timeout_Sec = 30;
    QextSerialPort port(slow);
    QVERIFY(openPort(port));
    char buffer[8];
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    port.setTimeout(0, 300);
    clock.restart();
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
    // After setTimeout(0, 300), an empty read must wait out the 300 ms, less 10 ms of timer slack.
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
}

void tst_SerialPort::hangUpIsReported()
{
    QextSerialPort port;
    QVERIFY(openPort(port));
    // Closing the master hangs up the slave the port holds.
    m_pty->closeMaster();
    char buffer[8] = {};
    // After a hang-up, read and write each return -1 and set their own error code.
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(-1));
    QCOMPARE(port.lastError(), ulong(E_READ_FAILED));
    QCOMPARE(port.write(buffer, sizeof buffer), qint64(-1));
    QCOMPARE(port.lastError(), ulong(E_WRITE_FAILED));
}

// The bus device sleeps in waitForReadyRead between reads: it returns as
// soon as input is there, after the time-out when none comes, and at once,
// with a read failure, when the line has hung up.
void tst_SerialPort::waitForReadyReadWakesOnInput()
{
    QextSerialPort port;
    QVERIFY(openPort(port));
    QElapsedTimer timer;
    timer.start();
    // With no input, the wait runs the full 50 ms, less 5 ms of slack, and returns false.
    QVERIFY(!port.waitForReadyRead(50));
    QVERIFY2(timer.elapsed() >= 45 && timer.elapsed() < 5000,
             qPrintable(QString::number(timer.elapsed())));

    // The write comes 100 ms later, so the port is already blocked in waitForReadyRead when input
    // arrives. Returning well inside the 20 s wait shows that the input woke it.
    QThread *writer = QThread::create([this] {
        QThread::msleep(100);
        m_pty->write(QByteArray::fromHex("0103"));
    });
    writer->start();
    timer.restart();
    QVERIFY(port.waitForReadyRead(20000));
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    // The thread is joined before it is deleted.
    QVERIFY(writer->wait(10000));
    delete writer;
    // The bytes that woke the wait must then be readable.
    QCOMPARE(receive(port, 2), QByteArray::fromHex("0103"));

    m_pty->closeMaster();
    timer.restart();
    // After the hang-up, the wait returns false at once instead of after 20 s, and sets
    // E_READ_FAILED.
    QVERIFY(!port.waitForReadyRead(20000));
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(port.lastError(), ulong(E_READ_FAILED));
}

// Runs with a QCoreApplication and no GUI. The moc include is needed for the Q_OBJECT class
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
