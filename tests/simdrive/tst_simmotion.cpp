/*
 * Tests SimMotion on a FakeLine bus whose clock the test advances by hand. play() sends each
 * hexadecimal request with a CRC and discards its reply, and turns each "+N" step into N ms of bus
 * time. Afterwards the tests read input registers 31 to 34 and compare the whole reply, or inspect
 * SimMotion's counters. Rows cover relative and absolute moves, homing and zeroing, stops, the
 * off-target and never-finish knobs, a broadcast start, which control-word values are accepted,
 * and a state reply with a changed byte count.
 */
#include "fakeline.h"
#include "rtuframe.h"
#include "simmotion.h"

#include <QtTest>

namespace {

// The output of rtu() goes straight to the bus in readState, unlike play()'s steps, which get
// their CRC appended there.
const QByteArray ReadState = rtu("0104001F0004"); // status word, 32, position

// Runs the steps on the line: a hexadecimal request (written, its reply read
// at once) or "+N", N milliseconds passing.
void play(FakeLine &line, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            // now counts microseconds, so "+100" adds 100000.
            line.now += qint64(step.midRef(1).toInt()) * 1000;
            continue;
        }
        QByteArray frame = QByteArray::fromHex(step.toLatin1());
        Algorithm::AppendCRC16(frame);
        line.bus.write(frame);
        // The reply is read and thrown away so it cannot mix with the reply that readState
        // collects later.
        line.bus.read(1 << 16);
    }
}

QByteArray readState(FakeLine &line)
{
    line.bus.write(ReadState);
    return line.bus.read(1 << 16);
}

// Every move in these tests takes 100 ms, so "+50" stops the clock halfway: a 1000-step move then
// reads 500 (0x1F4).
void setMotion(SimDrive *drive, int offTargetBy, bool neverFinish)
{
    drive->withState([=](SimDriveState &s) {
        SimMotion &m = s.model<SimMotion>();
        m.moveMs = 100;
        m.offTargetBy = offTargetBy;
        m.neverFinish = neverFinish;
    });
}

// Forward1000 writes four registers from 81: 0x004F, then 0x0001 (the forward direction, as
// "relative move backwards" shows with 0x0000), then 1000 as a 32-bit value. StartRelative writes
// 0x005F to register 81 alone.
const char *const Forward1000 = "01100051000408004F0001000003E8";
const char *const StartRelative = "01060051005F";

} // namespace

class tst_SimMotion : public QObject
{
    Q_OBJECT

private slots:
    void moves_data();
    void moves();
    void broadcastStartsEveryDrive();
    void commandValues_data();
    void commandValues();
    void stateReplyOfTheWrongLength();
};

void tst_SimMotion::moves_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("offTargetBy");
    QTest::addColumn<bool>("neverFinish");
    QTest::addColumn<QByteArray>("state"); // reply to the read of 31-34 afterwards

    auto row = [](const char *name, const QStringList &steps, const char *state,
                  int offTargetBy = 0, bool neverFinish = false) {
        QTest::newRow(name) << steps << offTargetBy << neverFinish << rtu(state);
    };
    const QString fwd = Forward1000;
    const QString start = StartRelative;
    // The status word reads 0x37 when no move runs and 0x27 (39, moving) during one; a block
    // written without a start leaves the position at 0.
    row("block alone starts nothing", {fwd, "+500"}, "010408 0037 0000 00000000");
    row("relative move halfway", {fwd, start, "+50"}, "010408 0027 0000 000001F4");
    row("relative move at its target", {fwd, start, "+100"}, "010408 0037 0000 000003E8");
    // A direction word of 0 reverses the move: -1000 reads as 0xFFFFFC18 in two's complement.
    row("relative move backwards", {"01100051000408004F0000000003E8", start, "+100"},
        "010408 0037 0000 FFFFFC18");
    // Relative moves add up: 1000 + 1000 = 2000 (0x7D0).
    row("moves add up", {fwd, start, "+100", start, "+100"}, "010408 0037 0000 000007D0");
    // A 0x000F block value followed by 0x001F on register 81 moves to an absolute position, here
    // -1 (0xFFFFFFFF).
    row("absolute move to -1", {"01100051000408000F0000FFFFFFFF", "01060051001F", "+100"},
        "010408 0037 0000 FFFFFFFF");
    // The same forward move is assembled in separate writes: direction 1 in register 82, 1000 in
    // registers 83 and 84, then 0x4F and 0x5F to register 81 one at a time.
    row("start as one write of 81",
        {"01060052 0001", "01100053 0002 04 000003E8", "01100051000102004F", "01100051000102005F",
         "+100"},
        "010408 0037 0000 000003E8");
    // At position 1000, a command goes to register 0x48 and then register 0x47's command, which
    // alone zeros the position at rest. A 0x0F and 0x1F pair on register 81 then ends at 1000.
    row("homing goes to the set home",
        {fwd, start, "+100", "010600485348", "01060047535A", "01060051000F", "01060051001F",
         "+100"},
        "010408 0037 0000 000003E8");
    // After an absolute move to 300 (0x12C), 0x0F and then 0x1F on register 81 bring the drive
    // back to 0.
    row("goto then gohome",
        {"01100051000408000F00000000012C", "01060051001F", "+100", "01060051000F", "01060051001F",
         "+100"},
        "010408 0037 0000 00000000");
    // 0x0007 at 50 ms halts at 500 and the next 100 ms add nothing; 0x0002 at 25 ms halts at 250
    // (0xFA).
    row("hold halts where it is", {fwd, start, "+50", "010600510007", "+100"},
        "010408 0037 0000 000001F4");
    row("quick stop halts too", {fwd, start, "+25", "010600510002", "+100"},
        "010408 0037 0000 000000FA");
    row("zero while at rest", {fwd, start, "+100", "01060047535A"}, "010408 0037 0000 00000000");
    // offTargetBy 5 ends the 1000-step move at 1005 (0x3ED).
    row("ends off target", {fwd, start, "+100"}, "010408 0037 0000 000003ED", 5);
    // With neverFinish the status stays 0x27 even 5 s later, while the position sits at its
    // target.
    row("never finishes", {fwd, start, "+5000"}, "010408 0027 0000 000003E8", 0, true);
}

void tst_SimMotion::moves()
{
    QFETCH(QStringList, steps);
    QFETCH(int, offTargetBy);
    QFETCH(bool, neverFinish);
    QFETCH(QByteArray, state);

    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    setMotion(drive, offTargetBy, neverFinish);
    play(line, steps);
    QCOMPARE(readState(line), state);
}

// One broadcast of 0x005F starts the moves prepared on every drive; no
// drive answers it.
void tst_SimMotion::broadcastStartsEveryDrive()
{
    FakeLine line;
    SimDrive *one = line.bus.addDrive(1);
    SimDrive *two = line.bus.addDrive(2);
    setMotion(one, 0, false);
    setMotion(two, 0, false);
    // Drive 1 gets the forward 1000 block; drive 2 gets direction 0 with a distance of 20 (0x14).
    play(line, {Forward1000, "02100051000408004F000000000014"});
    line.bus.write(rtu("00060051005F"));
    line.now += 10000;
    QCOMPARE(line.bus.read(1 << 16), QByteArray());
    // After 10 of the 100 ms, drive 1 has covered a tenth of its move: 100 (0x64).
    QCOMPARE(readState(line), rtu("010408 0027 0000 00000064"));
    line.now += 100000;
    // At 110 ms both drives are done: drive 1 at 1000, drive 2 at -20 (0xFFFFFFEC).
    QCOMPARE(readState(line), rtu("010408 0037 0000 000003E8"));
    line.bus.write(rtu("0204001F0004"));
    QCOMPARE(line.bus.read(1 << 16), rtu("020408 0037 0000 FFFFFFEC"));
    // Each drive counts exactly one started move, so the single broadcast reached both of them
    // once.
    for (SimDrive *drive : {one, two})
        drive->withState([](SimDriveState &s) { QCOMPARE(s.model<SimMotion>().movesStarted, 1); });
}

void tst_SimMotion::commandValues_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("selfChecks");

    auto row = [](const char *name, const char *request, const char *reply, int selfChecks = 0) {
        QTest::newRow(name) << rtu(request) << rtu(reply) << selfChecks;
    };
    // Each accepted control-word value is echoed as a normal write reply.
    for (const char *value : {"0002", "0006", "0007", "000F", "001F", "004F", "005F", "0080"}) {
        const QByteArray write = QByteArray("01060051") + value;
        QTest::addRow("control word %s", value) << rtu(write) << rtu(write) << 0;
    }
    // Any other value gets exception 3, both in a single write (0x86) and inside a block (0x90).
    row("control word 0x1234 refused", "010600511234", "018603");
    row("control word refused in a block", "0110005100020412340000", "019003");
    // Registers 0x47, 0x48 and 0x74 refuse 0x0001 with exception 3. The self-check value on 0x74
    // is echoed and counted once in selfChecks.
    row("zero takes only its command", "010600470001", "018603");
    row("home takes only its command", "010600480001", "018603");
    row("self check", "010600747465", "010600747465", 1);
    row("self check takes only its command", "010600740001", "018603");
}

void tst_SimMotion::commandValues()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, selfChecks);

    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    line.bus.write(request);
    QCOMPARE(line.bus.read(1 << 16), reply);
    drive->withState(
            [&](SimDriveState &s) { QCOMPARE(s.model<SimMotion>().selfChecks, selfChecks); });
}

// The knob answers the state block with another number of data bytes, the
// byte count and the CRC telling the truth; other reads stay as they are.
void tst_SimMotion::stateReplyOfTheWrongLength()
{
    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    drive->withState([](SimDriveState &s) { s.model<SimMotion>().stateReplyBytes = 6; });
    // With stateReplyBytes set to 6, the four-register read returns byte count 6 and only the
    // first three registers' data.
    QCOMPARE(readState(line), rtu("010406 0037 0000 0000"));
    line.bus.write(rtu("0104001F0002"));
    QCOMPARE(line.bus.read(1 << 16), rtu("010404 0037 0000"));
}

QTEST_GUILESS_MAIN(tst_SimMotion)
#include "tst_simmotion.moc"
