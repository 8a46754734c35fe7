// Debian's mbpoll as an independent Modbus TCP master against the simulated
// drives' TCP server: in process, where the journal can be compared, and
// through the simdrive program's --tcp mode.

#include "fieldlinktestsupport.h"
#include "mbpollrun.h"
#include "simbus.h"
#include "simtcpserver.h"

#include <QtTest>

namespace {

// One poll over Modbus TCP: the later "-m tcp" overrides the serial defaults
// of runMbpoll, which mbpoll ignores in TCP mode.
MbpollRun runMbpoll(quint16 port, const QStringList &options, const QStringList &writes = {})
{
    return runMbpoll(QStringLiteral("127.0.0.1"),
                     QStringList{"-m", "tcp", "-p", QString::number(port)} + options, writes);
}

// Frames of the journal as (kind, bytes), in wire order.
QVector<QPair<int, QByteArray>> journalFrames(const SimBus &bus)
{
    // The kind is turned into an int so that a whole entry can be compared against a qMakePair in
    // one QCOMPARE.
    QVector<QPair<int, QByteArray>> out;
    for (const SimJournalEntry &entry : bus.journal())
        out.append({int(entry.kind), entry.bytes});
    return out;
}

} // namespace

class tst_TcpMbpoll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesAndReadsAgreeWithTheJournal();
    void absentDriveTimesOut();
    void simdriveProgramServesTcp();
};

void tst_TcpMbpoll::initTestCase()
{
    // Skipping in initTestCase skips every test slot of the class.
    if (!haveMbpoll())
        QSKIP("mbpoll is not on PATH (Debian package mbpoll)");
}

void tst_TcpMbpoll::writesAndReadsAgreeWithTheJournal()
{
    // A second drive shows that a write to address 3 leaves address 4 untouched.
    SimBus bus;
    bus.addDrive(3);
    bus.addDrive(4);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    // -t 4 selects holding registers, and -0 makes -r 40 a zero-based register number. The value
    // 4321 is 0x10E1, the bytes seen in the journal.
    const MbpollRun write =
            runMbpoll(server.port(), {"-a", "3", "-t", "4", "-r", "40", "-0"}, {"4321"});
    QVERIFY2(write.exitCode == 0, qPrintable(write.output));
    const MbpollRun read =
            runMbpoll(server.port(), {"-a", "3", "-t", "4", "-r", "40", "-c", "2", "-0"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.output));
    QCOMPARE(read.values, (QMap<int, int>{{40, 4321}, {41, 0}}));
    QCOMPARE(bus.drive(3)->holding(40), quint16(4321));
    QCOMPARE(bus.drive(4)->holding(40), quint16(0));

    // Each TCP request went onto the line as the RTU frame of the same PDU,
    // and its reply came back.
    const QVector<QPair<int, QByteArray>> frames = journalFrames(bus);
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames[0].first, int(SimJournalEntry::Request));
    const QByteArray writeRequest = frames[0].second;
    // mbpoll may write one register with function 06 or with function 10 (count 1, two bytes), so
    // both frames are accepted.
    QVERIFY2(writeRequest == withCrc("0306002810E1") ||
                     writeRequest ==
                             withCrc("031000280001"
                                     "0210E1"),
             qPrintable(writeRequest.toHex(' ')));
    QCOMPARE(frames[1].first, int(SimJournalEntry::Reply));
    QCOMPARE(frames[2], qMakePair(int(SimJournalEntry::Request), withCrc("030300280002")));
    QCOMPARE(frames[3], qMakePair(int(SimJournalEntry::Reply), withCrc("03030410E10000")));
    // Each mbpoll run opens its own connection, which gives two accepts for the write and the
    // read.
    QCOMPARE(server.connectionsAccepted(), 2);
}

void tst_TcpMbpoll::absentDriveTimesOut()
{
    SimBus bus;
    bus.addDrive(3);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const MbpollRun run =
            runMbpoll(server.port(), {"-a", "9", "-t", "4", "-r", "0", "-0", "-o", "0.3"});
    QVERIFY2(run.exitCode != 0 && run.values.isEmpty(), qPrintable(run.output));
    const QVector<QPair<int, QByteArray>> frames = journalFrames(bus);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], qMakePair(int(SimJournalEntry::Request), withCrc("090300000001")));
}

void tst_TcpMbpoll::simdriveProgramServesTcp()
{
    // The simdrive program is looked for next to the test executable.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/simdrive");
    if (!QFileInfo::exists(program))
        QSKIP("the simdrive program is not built");
    QProcess simdrive;
    simdrive.start(
            program,
            {"--tcp", "--drives", "4", "--hardware-version", "0010A-485-HB", "--seconds", "120"});
    QVERIFY(simdrive.waitForStarted(30000));
    QDeadlineTimer deadline(30000);
    // The loop waits for simdrive's first line and stops early if the deadline passes or the
    // process exits.
    while (!simdrive.canReadLine() && !deadline.hasExpired() &&
           simdrive.state() == QProcess::Running)
        simdrive.waitForReadyRead(100);
    const QString where = QString::fromLocal8Bit(simdrive.readLine()).trimmed();
    // The first line must be exactly host:port, and the port is captured for mbpoll.
    const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:(\\d+)$")).match(where);
    QVERIFY2(m.hasMatch(), qPrintable(where));

    // 0010A-485-HB is the code 0x00101282.
    const MbpollRun version = runMbpoll(quint16(m.captured(1).toUInt()),
                                        {"-a", "4", "-t", "3", "-r", "4", "-c", "2", "-0"});
    // Input registers 4 and 5 hold the high and low halves of the version code.
    QCOMPARE(version.values, (QMap<int, int>{{4, 0x0010}, {5, 0x1282}}));

    simdrive.terminate();
    // The state is checked first because simdrive may already have exited.
    QVERIFY(simdrive.state() == QProcess::NotRunning || simdrive.waitForFinished(30000));
    // On Unix terminate sends SIGTERM, so simdrive must end normally with code 0 on that signal.
    QCOMPARE(simdrive.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simdrive.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_TcpMbpoll)
#include "tst_tcpmbpoll.moc"
