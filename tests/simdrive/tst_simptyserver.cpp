/*
 * Tests SimPtyServer, which serves a SimBus over a pseudo-terminal: clients open the slave path
 * under /dev/pts/, their requests reach the bus and the replies come back. Client opens that path
 * as a raw, non-blocking serial port with the speed and framing it is given. valueMap parses the
 * "register=value" lists that the mbpoll rows expect. The tests cover a round trip with a reopened
 * line, client speed and stop bits reaching the bus, a speed set only through termios2, a prompt
 * stop while the line floods, and agreement between mbpoll, drive registers and the bus journal.
 */
#include "algorithm.h"
#include "rtuframe.h"
#include "simbus.h"
#include "simptyserver.h"
#include "termiosline.h"
#include "mbpollrun.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A serial-port client on the slave side of the pty.
class Client
{
public:
    explicit Client(const QString &path, speed_t speed = B115200, tcflag_t framing = CS8)
    {
        // O_NONBLOCK lets read() return at once when nothing is there, which the polling loop in
        // read() relies on. O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        // If tcgetattr fails, the descriptor stays open with its settings untouched; isOpen()
        // reports only whether the open succeeded.
        if (m_fd < 0 || tcgetattr(m_fd, &tio) != 0)
            return;
        cfmakeraw(&tio);
        // Size, parity and stop-bit flags are cleared before framing is applied, so CS8 | CSTOPB
        // gives 8 data bits, no parity and 2 stop bits. CLOCAL ignores modem lines and CREAD
        // enables receiving.
        tio.c_cflag =
                (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | framing | CLOCAL | CREAD;
        cfsetspeed(&tio, speed);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool write(const QByteArray &bytes)
    {
        // A short write counts as failure.
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Reads until `count` bytes came or the time is up.
    QByteArray read(int count, int timeoutMs = 10000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        // Each pass waits up to 10 ms for input and then reads up to 256 bytes. The result can
        // hold more than count bytes, which stopsAgainstEndlessLine allows for with >= 64.
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd pfd{m_fd, POLLIN, 0};
            ::poll(&pfd, 1, 10);
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
        }
        return got;
    }

private:
    int m_fd = -1;
};

// Turns "4=2571,5=4738" into {4: 2571, 5: 4738}. An empty string gives an empty map, which the
// rows use for "nothing printed" and "no register to check".
QMap<int, int> valueMap(const QString &text)
{
    QMap<int, int> map;
    const QStringList pairs = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &pair : pairs)
        map.insert(pair.section(QLatin1Char('='), 0, 0).toInt(),
                   pair.section(QLatin1Char('='), 1).toInt());
    return map;
}

} // namespace

class tst_SimPtyServer : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void followsClientLineSettings();
    void followsSpeedsWithoutAConstant();
    void stopsAgainstEndlessLine();
    void mbpollAgrees_data();
    void mbpollAgrees();
};

void tst_SimPtyServer::roundTrip()
{
    SimBus bus;
    bus.addDrive(2)->setHardwareVersion(0x00100271); // 0010-485-LA
    SimPtyServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.isRunning());
    QVERIFY(server.slavePath().startsWith(QLatin1String("/dev/pts/")));

    {
        Client client(server.slavePath());
        QVERIFY(client.isOpen());
        // Function 4 from register 4 with count 2 returns the version's two halves, 0x0010 and
        // 0x0271.
        QVERIFY(client.write(rtu("020400040002")));
        QCOMPARE(client.read(9), rtu("02040400100271"));
        // A second client after the first closed finds the line as before.
    }
    Client again(server.slavePath());
    QVERIFY(again.write(rtu("020300000001")));
    QCOMPARE(again.read(7), rtu("0203020002"));
    // Each exchange adds one request and one reply entry, so two exchanges give four entries.
    QCOMPARE(bus.journal().size(), 4);

    server.stop();
    QVERIFY(!server.isRunning());
    server.stop(); // twice is harmless
}

void tst_SimPtyServer::followsClientLineSettings()
{
    SimBus bus;
    bus.addDrive(1);
    bus.setBaudRate(115200, 8, 2, 1);
    SimPtyServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    // Speed and stop bits come from the client; parity stays the bus's own,
    // since a pty does not carry it.
    Client client(server.slavePath(), B9600, CS8 | CSTOPB);
    QTRY_COMPARE_WITH_TIMEOUT(bus.baudRate(), 9600, 10000);
    QCOMPARE(bus.stopBits(), 2);
    QCOMPARE(bus.parity(), 2);
    QCOMPARE(bus.charTimeUs(), qint64(1250)); // 12 bits at 9600 baud

    // Paced at 9600 8E2, a reply still arrives whole.
    bus.setLineEmulation(true);
    QVERIFY(client.write(rtu("010300000001")));
    QCOMPARE(client.read(7), rtu("0103020001"));
    const QVector<SimJournalEntry> journal = bus.journal();
    QCOMPARE(journal.size(), 2);
    // Seven reply bytes at 12 bits each take 7*12/9600 s = 8750 us. Adding 4800, half of 9600,
    // before the division rounds to the nearest microsecond.
    QCOMPARE(journal.at(1).lastUs - journal.at(1).firstUs, (7 * 12 * 1000000LL + 4800) / 9600);
}

// The serial layer sets speeds such as 256000 bit/s through termios2; the
// server follows them too.
void tst_SimPtyServer::followsSpeedsWithoutAConstant()
{
    SimBus bus;
    bus.addDrive(1);
    bus.setBaudRate(9600);
    SimPtyServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    // Opened blocking, since only the line settings change and no data flows.
    const int fd = ::open(server.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    LineFlags line;
    // Reading the settings first keeps everything but the speed as it was when they are written
    // back.
    QVERIFY(TermiosLine::read(fd, &line));
    line.speed = 256000;
    QVERIFY(TermiosLine::write(fd, line));
    // The bus value is polled for up to 10 s, as the server takes up the new speed only some time
    // after the write.
    QTRY_COMPARE_WITH_TIMEOUT(bus.baudRate(), 256000, 10000);
    ::close(fd);
}

// The pump ends promptly even while a drive floods a client that reads nothing.
void tst_SimPtyServer::stopsAgainstEndlessLine()
{
    SimBus bus;
    SimFaults f;
    // With endlessLine, one read request makes drive 1 keep sending, so the client gets at least
    // 64 bytes.
    f.endlessLine = true;
    bus.addDrive(1)->setFaults(f);
    SimPtyServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Client client(server.slavePath());
    QVERIFY(client.write(rtu("010300000001")));
    QVERIFY(client.read(64).size() >= 64);
    QTest::qWait(200); // let the pty fill up behind the client

    QElapsedTimer timer;
    timer.start();
    server.stop();
    // stop() must return within 5 s; on failure the elapsed milliseconds are printed.
    QVERIFY2(timer.elapsed() < 5000, QByteArray::number(timer.elapsed()));
    QVERIFY(!server.isRunning());
}

void tst_SimPtyServer::mbpollAgrees_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("printed"); // reference=value as mbpoll prints them
    QTest::addColumn<QString>("holding"); // register=value of drive 2 afterwards
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // Drive 2's version 0x0A0B1282 shows as 2571 (0x0A0B) and 4738 (0x1282). With -0 mbpoll
    // numbers references from 0 and without it from 1, yet both rows send register 4.
    QTest::newRow("input registers, 0-based")
            << QStringList{"-a", "2", "-t", "3", "-r", "4", "-c", "2", "-0"} << QStringList()
            << "4=2571,5=4738"
            << "" << rtu("020400040002") << rtu("0204040A0B1282");
    QTest::newRow("input registers, 1-based")
            << QStringList{"-a", "2", "-t", "3", "-r", "5", "-c", "2"} << QStringList()
            << "5=2571,6=4738"
            << "" << rtu("020400040002") << rtu("0204040A0B1282");
    // Drive 5 has no version set and reads zeros.
    QTest::newRow("presence of another drive")
            << QStringList{"-a", "5", "-t", "3", "-r", "0", "-c", "2", "-0"} << QStringList()
            << "0=0,1=0"
            << "" << rtu("050400000002") << rtu("05040400000000");
    // 40000 is above 32767, so the expected printout uses the unsigned register value.
    QTest::newRow("holding registers")
            << QStringList{"-a", "2", "-t", "4", "-r", "10", "-c", "3", "-0"} << QStringList()
            << "10=100,11=40000,12=7"
            << "" << rtu("0203000A0003") << rtu("02030600649C400007");
    QTest::newRow("write one holding register")
            << QStringList{"-a", "2", "-t", "4", "-r", "20", "-0"} << QStringList{"1234"} << ""
            << "20=1234" << rtu("0206001404D2") << rtu("0206001404D2");
    // The 1-based reference 21 is register 20 (0x14), and 65535 uses the full unsigned range.
    QTest::newRow("write one holding register, 1-based")
            << QStringList{"-a", "2", "-t", "4", "-r", "21"} << QStringList{"65535"} << ""
            << "20=65535" << rtu("02060014FFFF") << rtu("02060014FFFF");
    QTest::newRow("write several holding registers")
            << QStringList{"-a", "2", "-t", "4", "-r", "30", "-0"} << QStringList{"1", "2", "3"}
            << ""
            << "30=1,31=2,32=3" << rtu("0210001E000306000100020003") << rtu("0210001E0003");
    // Reading 2 registers at register 300 (0x12C) gets exception code 2 (reply 0x83 02), and
    // mbpoll exits with 1.
    QTest::newRow("illegal data address")
            << QStringList{"-a", "2", "-t", "4", "-r", "300", "-c", "2", "-0"} << QStringList()
            << ""
            << "" << rtu("0203012C0002") << rtu("028302");
}

// Debian's mbpoll, a master no one here wrote, reads and writes the drive
// over the pty; what it prints, the drive's registers and the journal agree.
void tst_SimPtyServer::mbpollAgrees()
{
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll); the oracle check cannot run");
    QFETCH(QStringList, options);
    QFETCH(QStringList, writes);
    QFETCH(QString, printed);
    QFETCH(QString, holding);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    SimBus bus;
    SimDrive *two = bus.addDrive(2);
    bus.addDrive(5);
    two->setHardwareVersion(0x0A0B1282);
    two->setHolding(10, 100);
    two->setHolding(11, 40000);
    two->setHolding(12, 7);
    SimPtyServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    const MbpollRun run = runMbpoll(server.slavePath(), options, writes);
    // A reply whose function byte has bit 0x80 set is a Modbus exception. mbpoll must then exit
    // with 1 and print the exception's text.
    const bool exception = (quint8(reply.at(1)) & 0x80) != 0;
    QVERIFY2(run.exitCode == (exception ? 1 : 0), qPrintable(run.output));
    QCOMPARE(run.values, valueMap(printed));
    if (exception)
        QVERIFY2(run.output.contains(QLatin1String("Illegal data address")),
                 qPrintable(run.output));
    // Every register named in the holding column must hold its value after the run; rows without
    // writes check nothing here.
    const QMap<int, int> expectedHolding = valueMap(holding);
    for (auto it = expectedHolding.cbegin(); it != expectedHolding.cend(); ++it)
        QCOMPARE(int(two->holding(it.key())), it.value());

    // Each run sends one request, so the journal holds the request and then the reply, the reply
    // starting no earlier than the request ended.
    const QVector<SimJournalEntry> journal = bus.journal();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(0).kind, SimJournalEntry::Request);
    QCOMPARE(journal.at(0).bytes, request);
    QCOMPARE(journal.at(1).kind, SimJournalEntry::Reply);
    QCOMPARE(journal.at(1).bytes, reply);
    QVERIFY(journal.at(0).lastUs <= journal.at(1).firstUs);
}

QTEST_GUILESS_MAIN(tst_SimPtyServer)
#include "tst_simptyserver.moc"
