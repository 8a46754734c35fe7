/*
 * Tests SimBus, the simulated RTU bus with its drives. Most cases run on a FakeLine whose clock,
 * line.now, the test moves by hand: requests go in through bus.write, and replies show up in
 * bytesAvailable and read only once the clock reaches their time. Every request, reply and noise
 * burst is also kept in a journal, with times in microseconds and a taken or dropped flag. The
 * cases cover drive addressing, the standard register functions and their exceptions, injected
 * faults and their timing, frame boundaries drawn by line silence, custom functions with per-drive
 * models, wire-time emulation on the fake and the real clock, and use from two threads at once.
 */
#include "algorithm.h"
#include "fakeline.h"
#include "rtuframe.h"
#include "simbus.h"
#include "simfunctions.h"

#include <QtTest>

#include <atomic>
#include <thread>

// Registered as a metatype so SimFaults can be a QTest data column.
Q_DECLARE_METATYPE(SimFaults)

namespace {

// A journal entry as text, times from t0.
QString describe(const SimJournalEntry &e, qint64 t0)
{
    // Indexed by e.kind, so the order has to follow the SimJournalEntry kind values. journal()
    // checks the Request and Reply names against real entries.
    const char *kinds[] = {"request", "reply", "noise"};
    return QStringLiteral("%1 %2 address %3 drive %4 %5, %6..%7 us")
            .arg(QLatin1String(kinds[e.kind]), QString::fromLatin1(e.bytes.toHex()))
            .arg(e.address)
            .arg(e.drive)
            .arg(QLatin1String(e.valid ? "taken" : "dropped"))
            .arg(e.firstUs - t0)
            .arg(e.lastUs - t0);
}

} // namespace

class tst_SimBus : public QObject
{
    Q_OBJECT

private slots:
    void addDrive();
    void replies_data();
    void replies();
    void writesStore();
    void broadcastExecutesSilently();
    void faults_data();
    void faults();
    void faultTiming_data();
    void faultTiming();
    void endlessLine();
    void noiseNeverLooksLikeAFrame();
    void frameBoundaries_data();
    void frameBoundaries();
    void unknownFunctionEndsOnSilence();
    void handlerDecidesReply();
    void partsPerDriveAndFunction();
    void openLengthFunctionEndsOnSilence();
    void lineEmulation_data();
    void lineEmulation();
    void writesQueueOnTheWire();
    void lineEmulationOnRealClock();
    void journal();
    void concurrentUse();
};

void tst_SimBus::addDrive()
{
    SimBus bus;
    // Only addresses 1 to 247 take a drive, as in Modbus. 0 is the broadcast address, and both
    // refused ends return null.
    QVERIFY(!bus.addDrive(0));
    QVERIFY(!bus.addDrive(248));
    SimDrive *two = bus.addDrive(2);
    QVERIFY(two);
    // A second drive on a taken address is refused, and the first one stays in place.
    QVERIFY(!bus.addDrive(2));
    QCOMPARE(bus.drive(2), two);
    QVERIFY(!bus.drive(3));
    QCOMPARE(bus.drives(), QVector<SimDrive *>({two}));
    QCOMPARE(two->address(), 2);
    // Holding register 0 of a new drive holds its own address.
    QCOMPARE(two->holding(0), quint16(2));
    QCOMPARE(two->hardwareVersion(), SimDriveState::DefaultHardwareVersion);
}

void tst_SimBus::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    auto row = [](const char *name, const char *request, const char *reply) {
        // An empty reply string stands for no answer at all. It is compared with an empty
        // QByteArray, not with rtu("").
        QTest::newRow(name) << rtu(request) << (*reply ? rtu(reply) : QByteArray());
    };
    // Registers 10 and 11 are set to 0x1234 and 0xABCD in replies() before the request goes out.
    row("read holding", "0103000A0002", "0103041234ABCD");
    row("read own address", "010300000001", "0103020001");
    row("read presence", "010400000002", "01040400000000");
    row("read hardware version", "010400040002", "01040400100271");
    // Holding registers end at 0xFF, and input registers end below 0x40, as the "past" rows show
    // with code 2.
    row("read last holding register", "010300FF0001", "0103020000");
    row("write single", "01060051005F", "01060051005F");
    row("write multiple", "01100051000408004F0000000003E8", "011000510004");
    row("unknown function", "012B0E0100", "01AB01");
    // Modbus reads take 1 to 125 registers, so counts of 0 and 126 get code 3 rather than code 2.
    row("read zero registers", "010300000000", "018303");
    row("read 126 registers", "01030000007E", "018303");
    row("read past holding", "010300FF0002", "018302");
    row("read past input", "010400400001", "018402");
    row("write single past end", "010601000001", "018602");
    // The register count says 2 but the byte count says 2 bytes, not 4, so the write is refused
    // with code 3.
    row("write multiple, count mismatch", "011000000002020001", "019003");
    row("write multiple past end", "011000FF00020400010002", "019002");
    // A request for an address with no drive gets no reply.
    row("other address", "020300000001", "");
}

void tst_SimBus::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    drive->setHardwareVersion(0x00100271); // 0010-485-LA
    drive->setHolding(10, 0x1234);
    drive->setHolding(11, 0xABCD);
    QCOMPARE(line.transact(request), reply);
}

void tst_SimBus::writesStore()
{
    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    line.transact(rtu("01060051005F"));
    QCOMPARE(drive->holding(81), quint16(0x5F));
    line.transact(rtu("01100051000408004F0000000003E8"));
    QCOMPARE(drive->holding(81), quint16(0x4F));
    QCOMPARE(drive->holding(84), quint16(0x3E8));

    // A refused write stores nothing, not even the registers in range.
    line.transact(rtu("011000FF00020400070008"));
    QCOMPARE(drive->holding(0xFF), quint16(0));

    // A write hook refuses with its own code and keeps the old values.
    drive->withState([](SimDriveState &s) {
        // The hook covers register 4. The write to 3-4 overlaps it and is refused with the hook's
        // code 4. The write to 2-3 does not overlap it and goes through.
        s.holding.addWriteHook(4, 2, [](int, const QVector<quint16> &) { return quint8(4); });
    });
    QCOMPARE(line.transact(rtu("0110000300020400010002")), rtu("019004"));
    QCOMPARE(drive->holding(3), quint16(0));
    QCOMPARE(line.transact(rtu("0110000200020400010002")), rtu("011000020002"));
    QCOMPARE(drive->holding(3), quint16(2));
}

void tst_SimBus::broadcastExecutesSilently()
{
    FakeLine line;
    SimDrive *two = line.bus.addDrive(2);
    SimDrive *five = line.bus.addDrive(5);
    // Broadcasts reach every drive and are executed, but none answers. This holds for reads and
    // unknown functions too.
    QCOMPARE(line.transact(rtu("00060051005F")), QByteArray());
    QCOMPARE(line.transact(rtu("00100052000204ABCD0102")), QByteArray());
    QCOMPARE(line.transact(rtu("000400000002")), QByteArray());
    QCOMPARE(line.transact(rtu("004100")), QByteArray()); // unknown function: no exception either
    for (SimDrive *drive : {two, five}) {
        QCOMPARE(drive->holding(81), quint16(0x5F));
        QCOMPARE(drive->holding(82), quint16(0xABCD));
        QCOMPARE(drive->holding(83), quint16(0x0102));
    }
    const QVector<SimJournalEntry> journal = line.bus.journal();
    // Four entries, all requests: a broadcast leaves no reply in the journal.
    QCOMPARE(journal.size(), 4);
    for (const SimJournalEntry &e : journal)
        QCOMPARE(e.kind, SimJournalEntry::Request);
}

void tst_SimBus::faults_data()
{
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("executed");

    const QByteArray reply = rtu("01060051005F");
    QByteArray badCrc = reply;
    // Flipping both CRC bytes of the 8-byte frame gives the reply the badCrc fault should produce.
    badCrc[6] = char(badCrc.at(6) ^ 0xFF);
    badCrc[7] = char(badCrc.at(7) ^ 0xFF);

    SimFaults f;
    QTest::newRow("none") << f << reply << true;
    f = {};
    f.silent = true;
    QTest::newRow("silent") << f << QByteArray() << false;
    f = {};
    f.badCrc = true;
    QTest::newRow("bad crc") << f << badCrc << true;
    f = {};
    f.truncateBytes = 3;
    // truncateBytes drops bytes from the end: 8 - 3 leaves 5. At 100, nothing is left, but the
    // write is still executed.
    QTest::newRow("truncated") << f << reply.left(5) << true;
    f.truncateBytes = 100;
    QTest::newRow("truncated to nothing") << f << QByteArray() << true;
    f = {};
    f.garbageBefore = QByteArray::fromHex("AA55");
    QTest::newRow("garbage before") << f << QByteArray::fromHex("AA55") + reply << true;
    f = {};
    f.replyAddress = 7;
    // The reply carries address 7 and a CRC that fits it.
    QTest::newRow("reply from another address") << f << rtu("07060051005F") << true;
    f = {};
    f.splitAfter = 3;
    f.splitGapMs = 20;
    // A split reply arrives with the same bytes, so only its timing differs; faultTiming checks
    // that.
    QTest::newRow("split") << f << reply << true;
    f.splitAfter = 100;
    QTest::newRow("split after the end") << f << reply << true;
    f = {};
    f.refuseWith = 4;
    // refuseWith answers with that exception code and does not execute the write.
    QTest::newRow("refused with an exception") << f << rtu("018604") << false;
    f = {};
    f.shortenBy = 2;
    // shortenBy drops two bytes before a freshly computed CRC, so the frame checks out but is too
    // short.
    QTest::newRow("short reply, good crc") << f << rtu("01060051") << true;
}

void tst_SimBus::faults()
{
    QFETCH(SimFaults, faults);
    QFETCH(QByteArray, expected);
    QFETCH(bool, executed);

    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    drive->setFaults(faults);
    QCOMPARE(line.transact(rtu("01060051005F")), expected);
    QCOMPARE(drive->holding(81), quint16(executed ? 0x5F : 0));
    // requestsHandled counts executed requests, so silent and refused drives stay at 0.
    QCOMPARE(drive->requestsHandled(), executed ? 1 : 0);

    // What went on the wire is in the journal, garbage as noise of its own.
    QByteArray onWire;
    const QVector<SimJournalEntry> journal = line.bus.journal();
    // Joined in journal order, every non-request entry must rebuild the expected bytes. Each entry
    // is credited to drive 1, garbage included.
    for (const SimJournalEntry &e : journal) {
        if (e.kind != SimJournalEntry::Request) {
            onWire += e.bytes;
            QCOMPARE(e.drive, 1);
        }
    }
    QCOMPARE(onWire, expected);
}

void tst_SimBus::faultTiming_data()
{
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<qint64>("changeUs"); // from the request
    QTest::addColumn<int>("bytesBefore");

    SimFaults f;
    f.replyDelayMs = 50;
    // Delay plus split gap sets the change time: 50 ms gives 50000 us, and 10 ms + 20 ms gives
    // 30000 us with 3 bytes already out.
    QTest::newRow("delay") << f << qint64(50000) << 0;
    f = {};
    f.splitAfter = 3;
    f.splitGapMs = 20;
    QTest::newRow("split with gap") << f << qint64(20000) << 3;
    f.replyDelayMs = 10;
    QTest::newRow("delay and split") << f << qint64(30000) << 3;
}

void tst_SimBus::faultTiming()
{
    QFETCH(SimFaults, faults);
    QFETCH(qint64, changeUs);
    QFETCH(int, bytesBefore);

    FakeLine line;
    line.bus.addDrive(1)->setFaults(faults);
    const qint64 t0 = line.now;
    line.bus.write(rtu("01060051005F"));
    // One microsecond before the change only bytesBefore are there, and at the change all 8 are.
    // Without line emulation, no byte waits for wire time.
    line.now = t0 + changeUs - 1;
    QCOMPARE(line.bus.bytesAvailable(), qint64(bytesBefore));
    line.now = t0 + changeUs;
    QCOMPARE(line.bus.bytesAvailable(), qint64(8));
    QCOMPARE(line.bus.read(100), rtu("01060051005F"));
}

void tst_SimBus::endlessLine()
{
    FakeLine line;
    SimDrive *one = line.bus.addDrive(1);
    line.bus.addDrive(2);
    SimFaults f;
    f.endlessLine = true;
    one->setFaults(f);
    // One character time per byte, so 100 character times should bring at least 99 bytes of 0xFF.
    const qint64 charUs = line.bus.charTimeUs();

    line.bus.write(rtu("010300000001"));
    line.now += 100 * charUs;
    const QByteArray first = line.bus.read(1 << 16);
    QVERIFY2(first.size() >= 99, QByteArray::number(first.size()));
    QCOMPARE(first, QByteArray(first.size(), char(0xFF)));
    line.now += 100 * charUs;
    QVERIFY(line.bus.read(1 << 16).size() >= 99); // it keeps coming

    // The line is taken: another drive cannot answer.
    line.bus.write(rtu("020300000001"));
    line.now += 100 * charUs;
    QVERIFY(!line.bus.read(1 << 16).contains(rtu("0203020002")));

    // A reader that stops reading does not make the noise pile up.
    line.now += 10000000;
    // After ten unread seconds, the waiting noise stays at 4096 bytes or fewer.
    QVERIFY(line.bus.bytesAvailable() <= 4096);

    // stopNoise also clears the endlessLine flag in the drive's faults.
    one->stopNoise();
    QVERIFY(!one->faults().endlessLine);
    // Drain what came before the stop; after another 100 character times nothing new has arrived.
    line.bus.read(1 << 16);
    line.now += 100 * charUs;
    QCOMPARE(line.bus.bytesAvailable(), qint64(0));
    QCOMPARE(line.transact(rtu("010300000001")), rtu("0103020001"));

    const QVector<SimJournalEntry> journal = line.bus.journal();
    auto noise = std::find_if(journal.cbegin(), journal.cend(), [](const SimJournalEntry &e) {
        return e.kind == SimJournalEntry::Noise;
    });
    QVERIFY(noise != journal.cend());
    QCOMPARE(noise->drive, 1);
    // The whole burst is one journal entry, spanning more than the ten seconds it ran.
    QVERIFY(noise->lastUs - noise->firstUs > 10000000);
}

// A master collecting the noise must never take it for a frame.
void tst_SimBus::noiseNeverLooksLikeAFrame()
{
    QByteArray run;
    // Every length from 1 to 8192 is checked, so no run of 0xFF in that range passes as complete.
    for (int n = 1; n <= 8192; ++n) {
        run.append(char(0xFF));
        QVERIFY2(!Algorithm::isModbusFrameComplete(run), QByteArray::number(n));
    }
}

void tst_SimBus::frameBoundaries_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<qint64>("gapUs"); // between chunks
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("requests"); // journal: + taken, - dropped

    const QByteArray read = rtu("010300000001");
    const QByteArray reply = rtu("0103020001");
    const QByteArray readTwo = rtu("010300000002");
    const QByteArray replyTwo = rtu("01030400010000");
    QByteArray badCrc = read;
    badCrc[7] = char(badCrc.at(7) ^ 1);

    QTest::newRow("whole") << QByteArrayList{read} << qint64(0) << reply << "+";
    // A 1000 us gap is shorter than the bus silence, so the two parts make one frame. A 5000 us
    // gap is longer and leaves two short frames, both dropped.
    QTest::newRow("split, short gap")
            << QByteArrayList{read.left(3), read.mid(3)} << qint64(1000) << reply << "+";
    QTest::newRow("split, long gap")
            << QByteArrayList{read.left(3), read.mid(3)} << qint64(5000) << QByteArray() << "--";
    // Function 03 requests have a known length, so two frames in one write are split apart and
    // both are answered.
    QTest::newRow("two in one write")
            << QByteArrayList{read + readTwo} << qint64(0) << reply + replyTwo << "++";
    // A glued garbage byte spoils the whole frame. Silence after it lets the next request stand
    // alone.
    QTest::newRow("garbage glued to a request")
            << QByteArrayList{QByteArray::fromHex("AA") + read} << qint64(0) << QByteArray() << "-";
    QTest::newRow("garbage, silence, request")
            << QByteArrayList{QByteArray::fromHex("AA"), read} << qint64(5000) << reply << "-+";
    QTest::newRow("bad crc") << QByteArrayList{badCrc} << qint64(0) << QByteArray() << "-";
    QTest::newRow("cut short") << QByteArrayList{read.left(5)} << qint64(0) << QByteArray() << "-";
    // rtu("0103") has a good CRC but is too short for function 03, so it is dropped.
    QTest::newRow("good crc, wrong length")
            << QByteArrayList{rtu("0103"), read} << qint64(5000) << reply << "-+";
    // The 3000-byte burst shows up as two dropped entries before the request is taken.
    QTest::newRow("endless burst, then request")
            << QByteArrayList{QByteArray(3000, char(0x01)), read} << qint64(5000) << reply << "--+";
}

void tst_SimBus::frameBoundaries()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(qint64, gapUs);
    QFETCH(QByteArray, expected);
    QFETCH(QString, requests);

    FakeLine line;
    line.bus.addDrive(1);
    for (const QByteArray &chunk : qAsConst(chunks)) {
        line.bus.write(chunk);
        line.now += gapUs;
    }
    // A whole second after the last chunk, every reply is on the line.
    line.now += 1000000;
    QCOMPARE(line.bus.read(1 << 16), expected);

    QString seen;
    const QVector<SimJournalEntry> journal = line.bus.journal();
    for (const SimJournalEntry &e : journal) {
        if (e.kind == SimJournalEntry::Request)
            seen += e.valid ? QLatin1Char('+') : QLatin1Char('-');
    }
    QCOMPARE(seen, requests);
}

void tst_SimBus::unknownFunctionEndsOnSilence()
{
    FakeLine line;
    line.bus.addDrive(1);
    line.bus.setBaudRate(9600);
    const qint64 silence = line.bus.silenceUs();
    QCOMPARE(silence, qint64(3646)); // 3.5 x 1042 us
    const qint64 t0 = line.now;
    // Function 0x2B is unknown, so its length is unknown and only silence ends the frame. The code
    // 1 reply comes exactly one silence time after the write, and usecsToNextEvent counts down to
    // it.
    line.bus.write(rtu("012B0E0100"));
    line.now = t0 + silence - 1;
    QCOMPARE(line.bus.bytesAvailable(), qint64(0));
    QCOMPARE(line.bus.usecsToNextEvent(), qint64(1));
    line.now = t0 + silence;
    QCOMPARE(line.bus.read(100), rtu("01AB01"));
}

namespace {

// State of the test function 0x41, kept per drive.
struct CountModel : SimDriveModel
{
    // Models are per drive and start with their defaults on first use. On drive 2,
    // OtherModel::value still reads 7.
    int executed = 0;
};
struct OtherModel : SimDriveModel
{
    int value = 7;
};

// 0x41 with one argument byte: 0 executes and stays silent, 1 answers after
// 30 ms, 2 answers and then boots for 100 ms.
SimFunction scriptedFunction()
{
    // simFixedLength(5) covers address, function, the argument byte and the two CRC bytes, so the
    // frame ends as soon as its fifth byte arrives.
    return {simFixedLength(5), [](SimDriveState &drive, const QByteArray &request) {
                ++drive.model<CountModel>().executed;
                // The reply starts at the function byte, and the reply on the line carries the
                // address and a CRC, so arguments 1 and 2 come back as the request itself.
                SimReply reply(request.mid(1));
                // request.at(2) is the argument byte after address and function.
                switch (request.at(2)) {
                case 0:
                    return SimReply::none();
                case 1:
                    reply.delayMs = 30;
                    break;
                default:
                    reply.silenceMs = 100;
                }
                return reply;
            }};
}

int executedOn(SimDrive *drive)
{
    int executed = 0;
    drive->withState([&](SimDriveState &s) { executed = s.model<CountModel>().executed; });
    return executed;
}

} // namespace

void tst_SimBus::handlerDecidesReply()
{
    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    line.bus.setFunction(0x41, scriptedFunction());

    QCOMPARE(line.transact(rtu("014100")), QByteArray());
    QCOMPARE(executedOn(drive), 1);

    qint64 t0 = line.now;
    line.bus.write(rtu("014101"));
    // With a 30 ms delay, nothing is there one microsecond before 30000 us.
    line.now = t0 + 30000 - 1;
    QCOMPARE(line.bus.bytesAvailable(), qint64(0));
    line.now = t0 + 30000;
    QCOMPARE(line.bus.read(100), rtu("014101"));

    // The reply still goes out; then the drive hears nothing until it has booted.
    t0 = line.now;
    line.bus.write(rtu("014102"));
    // The reply to argument 2 goes out at once; only after it does the drive start its 100 ms
    // boot.
    QCOMPARE(line.bus.read(100), rtu("014102"));
    QVERIFY(drive->isBooting());
    line.now = t0 + 100000 - 1;
    // This read arrives one microsecond before the boot ends, so it gets no answer and is not
    // executed: executedOn stays at 3.
    line.bus.write(rtu("010300000001"));
    QCOMPARE(line.bus.read(100), QByteArray());
    QCOMPARE(executedOn(drive), 3);
    QCOMPARE(drive->requestsHandled(), 3);
    // Ten milliseconds past the boot, the drive answers again.
    line.now = t0 + 100000 + 10000;
    QVERIFY(!drive->isBooting());
    QCOMPARE(line.transact(rtu("010300000001")), rtu("0103020001"));
    // The unheard request is in the journal all the same.
    QCOMPARE(line.bus.journal().size(), 8);
}

void tst_SimBus::partsPerDriveAndFunction()
{
    FakeLine line;
    SimDrive *one = line.bus.addDrive(1);
    SimDrive *two = line.bus.addDrive(2);
    line.bus.setFunction(0x41, scriptedFunction());
    line.transact(rtu("014100"));
    line.transact(rtu("014100"));
    // Touching OtherModel on drive 1 must not show on drive 2.
    one->withState([](SimDriveState &s) { s.model<OtherModel>().value = 9; });
    QCOMPARE(executedOn(one), 2);
    QCOMPARE(executedOn(two), 0);
    int values[2] = {};
    one->withState([&](SimDriveState &s) { values[0] = s.model<OtherModel>().value; });
    two->withState([&](SimDriveState &s) { values[1] = s.model<OtherModel>().value; });
    QCOMPARE(values[0], 9);
    QCOMPARE(values[1], 7);
}

// A function whose requests carry no length (-1) takes the frame the
// silence ends, and its handler answers it.
void tst_SimBus::openLengthFunctionEndsOnSilence()
{
    FakeLine line;
    line.bus.addDrive(1);
    // A length of -1 means the frame ends at silence. The handler echoes from the function byte
    // on.
    line.bus.setFunction(
            0x41,
            {[](const QByteArray &) { return -1; },
             [](SimDriveState &, const QByteArray &request) { return request.mid(1); }});
    QCOMPARE(line.transact(rtu("0141AABBCC")), rtu("0141AABBCC"));
    QCOMPARE(line.transact(rtu("0141")), rtu("0141"));
    const QVector<SimJournalEntry> journal = line.bus.journal();
    // Two requests and two replies; both requests are taken.
    QCOMPARE(journal.size(), 4);
    QVERIFY(journal.at(0).valid && journal.at(2).valid);
}

void tst_SimBus::lineEmulation_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("bits");

    // Bits per character are start bit + data bits + parity bit, if any, + stop bits: 8N1 gives
    // 10, 8E1 11, 8N2 11, 7O1 10.
    QTest::newRow("9600 8N1") << 9600 << 8 << 0 << 1 << 10;
    QTest::newRow("9600 8E1") << 9600 << 8 << 2 << 1 << 11;
    QTest::newRow("19200 8N2") << 19200 << 8 << 0 << 2 << 11;
    QTest::newRow("38400 7O1") << 38400 << 7 << 1 << 1 << 10;
    QTest::newRow("115200 8N1") << 115200 << 8 << 0 << 1 << 10;
}

void tst_SimBus::lineEmulation()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, bits);

    FakeLine line;
    line.bus.addDrive(1)->setHardwareVersion(0x00100271); // 0010-485-LA
    line.bus.setBaudRate(baud, dataBits, parity, stopBits);
    line.bus.setLineEmulation(true);
    // Rounded to the nearest microsecond: at 9600 and 10 bits, (10000000 + 4800) / 9600 = 1042.
    const qint64 charUs = (qint64(bits) * 1000000 + baud / 2) / baud;
    QCOMPARE(line.bus.charTimeUs(), charUs);
    // 3.5 character times, rounded, but never under 1750 us. At 9600 8N1 that is 70009600 / 19200
    // = 3646. At 115200 it would be 304, so 1750 applies.
    const qint64 silence = qMax<qint64>(1750, (7LL * bits * 1000000 + baud) / (2 * baud));
    QCOMPARE(line.bus.silenceUs(), silence);

    // An 8-byte request, then 3.5 characters of quiet, then a 9-byte reply.
    const qint64 t0 = line.now;
    line.bus.write(rtu("010400040002"));
    const qint64 requestEnd = t0 + line.wireUs(8, bits, baud);
    // The reply begins one silence after the last request byte has left the line.
    const qint64 replyStart = requestEnd + silence;
    const struct
    {
        qint64 at;
        qint64 available;
    } steps[] = {
            {requestEnd, 0},
            {replyStart + line.wireUs(1, bits, baud) - 1, 0},
            {replyStart + line.wireUs(1, bits, baud), 1},
            {replyStart + line.wireUs(5, bits, baud), 5},
            {replyStart + line.wireUs(9, bits, baud) - 1, 8},
            {replyStart + line.wireUs(9, bits, baud), 9},
    };
    for (const auto &step : steps) {
        line.now = step.at;
        QCOMPARE(line.bus.bytesAvailable(), step.available);
    }
    QCOMPARE(line.bus.read(100), rtu("01040400100271"));

    const QVector<SimJournalEntry> journal = line.bus.journal();
    // The journal keeps the wire times: the request from t0 to its end, and the reply from one
    // silence later to its last byte.
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(0).firstUs, t0);
    QCOMPARE(journal.at(0).lastUs, requestEnd);
    QCOMPARE(journal.at(1).firstUs, replyStart);
    QCOMPARE(journal.at(1).lastUs, replyStart + line.wireUs(9, bits, baud));
}

// Bytes written while the line still carries earlier ones follow them.
void tst_SimBus::writesQueueOnTheWire()
{
    FakeLine line;
    line.bus.addDrive(1);
    line.bus.setBaudRate(9600);
    line.bus.setLineEmulation(true);
    const qint64 t0 = line.now;
    // Two broadcasts, so no replies come back; the second frame waits until the first has left the
    // line.
    line.bus.write(rtu("00060051005F"));
    line.bus.write(rtu("00060052005F"));
    line.now += 1000000;
    const QVector<SimJournalEntry> journal = line.bus.journal();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(0).firstUs, t0);
    QCOMPARE(journal.at(1).firstUs, journal.at(0).lastUs);
    // The second frame takes eight bytes' wire time at 10 bits and 9600 baud, right after the
    // first.
    QCOMPARE(journal.at(1).lastUs, journal.at(0).lastUs + line.wireUs(8, 10, 9600));
    QVERIFY(journal.at(1).valid);
}

// On the real clock a reply cannot come sooner than its wire time allows.
void tst_SimBus::lineEmulationOnRealClock()
{
    SimBus bus;
    bus.addDrive(1)->setHardwareVersion(0x00100271); // 0010-485-LA
    bus.setBaudRate(9600);
    bus.setLineEmulation(true);
    // 17 bytes (8 of request, 9 of reply) at 10 bits and 9600 baud take 17708 us, plus the silence
    // between them.
    const qint64 earliest = (17 * 10 * 1000000LL) / 9600 + bus.silenceUs();

    const qint64 t0 = SimBus::monotonicUs();
    bus.write(rtu("010400040002"));
    QByteArray reply;
    // Polls for up to ten seconds, adding whatever has arrived, until the full 9-byte reply is in.
    QTRY_VERIFY_WITH_TIMEOUT((reply += bus.read(100)).size() == 9, 10000);
    const qint64 elapsed = SimBus::monotonicUs() - t0;
    QCOMPARE(reply, rtu("01040400100271"));
    QVERIFY2(elapsed >= earliest, QByteArray::number(elapsed));

    const QVector<SimJournalEntry> journal = bus.journal();
    QCOMPARE(journal.size(), 2);
    QVERIFY(journal.at(0).firstUs >= t0);
    // Even on the real clock, the journal puts exactly one silence between the request end and the
    // reply start.
    QCOMPARE(journal.at(1).firstUs - journal.at(0).lastUs, bus.silenceUs());
}

void tst_SimBus::journal()
{
    FakeLine line;
    line.bus.addDrive(1);
    SimFaults f;
    f.replyDelayMs = 100;
    // The reply comes 100 ms late and carries address 9.
    f.replyAddress = 9;
    line.bus.drive(1)->setFaults(f);

    const qint64 t0 = line.now;
    line.bus.write(rtu("010300000001"));
    line.now += 50000;
    // At 50 ms the delayed reply is not on the line yet, so it is not in the journal either.
    QCOMPARE(line.bus.journal().size(), 1); // the reply is not on the wire yet
    line.now += 50000;

    // A garbled request is journalled too, as not taken.
    line.bus.write(QByteArray::fromHex("0103"));
    line.now += 10000;

    const QVector<SimJournalEntry> journal = line.bus.journal();
    QCOMPARE(journal.size(), 3);
    // Request entries show drive 0, while the reply shows drive 1, which sent it. Without line
    // emulation, first and last times are equal.
    QCOMPARE(describe(journal.at(0), t0),
             "request " + rtu("010300000001").toHex() + " address 1 drive 0 taken, 0..0 us");
    QCOMPARE(describe(journal.at(1), t0),
             "reply " + rtu("0903020001").toHex() + " address 9 drive 1 taken, 100000..100000 us");
    QCOMPARE(describe(journal.at(2), t0),
             QString("request 0103 address 1 drive 0 dropped, 100000..100000 us"));

    // clearJournal empties the journal.
    line.bus.clearJournal();
    QVERIFY(line.bus.journal().isEmpty());
}

// One thread plays the master while another turns knobs and reads state.
void tst_SimBus::concurrentUse()
{
    SimBus bus;
    SimDrive *one = bus.addDrive(1);
    SimDrive *two = bus.addDrive(2);
    std::atomic<bool> done{false};
    // Knob thread: it switches drive 2's reply delay between 0 and 1 ms, changes drive 1's
    // register 10, reads the journal and the next event time, and clears the journal every 64
    // rounds.
    std::thread knobs([&] {
        SimFaults f;
        for (int i = 0; !done; ++i) {
            f.replyDelayMs = i % 2;
            two->setFaults(f);
            one->setHolding(10, quint16(i));
            bus.journal();
            bus.usecsToNextEvent();
            if (i % 64 == 0)
                bus.clearJournal();
        }
    });
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
        // Odd rounds ask drive 1, even rounds ask drive 2.
        bus.write(rtu(i % 2 ? "0103000A0001" : "0203000A0001"));
        QByteArray reply;
        // Each request gets five seconds, so a lost reply costs one count instead of hanging the
        // test.
        const qint64 deadline = SimBus::monotonicUs() + 5000000;
        // A one-register read reply is 7 bytes.
        while (reply.size() < 7 && SimBus::monotonicUs() < deadline)
            reply += bus.read(100);
        answered += Algorithm::isModbusFrameComplete(reply) ? 1 : 0;
    }
    done = true;
    knobs.join();
    // Every one of the 300 requests must get a complete frame back.
    QCOMPARE(answered, 300);
}

QTEST_GUILESS_MAIN(tst_SimBus)
#include "tst_simbus.moc"
