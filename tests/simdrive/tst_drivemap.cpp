/*
 * Tests the register map of a simulated drive on a SimBus whose clock the test moves by hand
 * through FakeLine. Each requests row sends one RTU request to drive 1, which addMappedDrive fills
 * with known values, and compares the reply. It then sends Probe to see whether the drive has gone
 * deaf (booting) and reads one named piece of drive state through probe. bootEnds checks that a
 * restarted drive answers again exactly when its boot time has passed. faultKnobs sets SimFaults
 * on the drive to get refused or shortened replies.
 */
#include "fakeline.h"
#include "rtuframe.h"
#include "simmotion.h"
#include "simvendorfunctions.h"

#include <QtTest>

// Lets SimFaults be used as a QTest column type and fetched with QFETCH.
Q_DECLARE_METATYPE(SimFaults)

namespace {

const QByteArray Probe = rtu("010300000001"); // read of the own address
// The reply a drive at address 1 sends to Probe while it still listens; requests expects either
// this or an empty read.
const QByteArray ProbeReply = rtu("0103020001");

// Drive 1 with a value in every register the map names.
SimDrive *addMappedDrive(SimBus &bus)
{
    SimDrive *drive = bus.addDrive(1);
    drive->setHardwareVersion(0x00100271); // 0010-485-LA
    drive->withState([](SimDriveState &s) {
        s.input.setValue32(2, 0x12345678); // serial number
        s.input.setValue32(6, 0x01020304); // layer 1
        s.input.setValue32(8, 0x05060708); // layer 2
        s.input.setValue32(10, 0x090A0B0C); // layer 3
        s.model<SimMotion>().position = -1; // at rest: status 0x0037
        SimSpecialRegisters &special = s.model<SimSpecialRegisters>();
        special.bank.setValue32(2, 0x0A0B0C0D);
        special.bank.setValue(8, 0x0003);
        special.bank.setValue(9, 0x0001);
        special.bank.setValue32(16, 0xCAFEBABE); // item 3
        SimDiagnostics &diag = s.model<SimDiagnostics>();
        diag.latestAlarm = 0x0012;
        diag.selfCheckBits = 0x0005;
        s.model<SimLoaderCodes>().serialNumber = 0x00ABCDEF;
    });
    return drive;
}

// A named piece of drive state a request may change.
int probe(SimDrive *drive, const QString &name)
{
    // Stays -1 for a name that is not in the table below.
    int value = -1;
    drive->withState([&](SimDriveState &s) {
        const SimCommands &commands = s.model<SimCommands>();
        const SimSpecialRegisters &special = s.model<SimSpecialRegisters>();
        const SimLoaderCodes &loader = s.model<SimLoaderCodes>();
        // The table is built on every call and reads every value, although only the named one is
        // returned. 32-bit registers are cast to int, so rows must give their expected values in
        // the same form.
        const QHash<QString, int> values{
                {"restarts", commands.restarts},
                {"updateRequests", commands.updateRequests},
                {"calibrationsStarted", special.calibrationsStarted},
                {"datasState", special.bank.value(9)},
                {"special2", int(special.bank.value32(2))},
                {"item3", int(special.bank.value32(16))},
                {"loaderSerial", int(loader.serialNumber)},
                {"presenceTests", loader.presenceTests},
                {"grabs", loader.grabs},
                {"jumps", loader.jumps},
                {"resets", loader.resets},
                {"holding81", s.holding.value(81)},
                {"holding8", s.holding.value(8)},
        };
        value = values.value(name, -1);
    });
    return value;
}

} // namespace

class tst_DriveMap : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void bootEnds();
    void faultKnobs_data();
    void faultKnobs();
};

void tst_DriveMap::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    QTest::addColumn<bool>("booting"); // the drive hears nothing afterwards
    QTest::addColumn<int>("loaderStatus"); // -1: as the drive starts
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("stateValue");

    // By default a row expects no boot, checks no state and leaves the loader status as the drive
    // starts. rtu appends the CRC to request and reply, but an empty reply stays empty with no
    // CRC, which means silence is expected. Spaces inside the hex strings only group bytes,
    // because QByteArray::fromHex skips characters that are not hex digits.
    auto row = [](const char *name, const char *request, const char *reply, bool booting = false,
                  const char *state = "", int stateValue = -1, int loaderStatus = -1) {
        QTest::newRow(name) << rtu(request) << (*reply ? rtu(reply) : QByteArray()) << booting
                            << loaderStatus << QString::fromLatin1(state) << stateValue;
    };
    // Function codes and their error replies.
    row("03 own address", "010300000001", "0103020001");
    row("03 error", "010300FF0002", "018302");
    row("04 presence", "010400000002", "01040400000000");
    row("04 serial number", "010400020002", "01040412345678");
    row("04 hardware version", "010400040002", "01040400100271");
    row("04 layer 1 version", "010400060002", "01040401020304");
    row("04 layer 2 version", "010400080002", "01040405060708");
    row("04 layer 3 version", "0104000A0002", "010404090A0B0C");
    // 0037 is the status from the at-rest position -1 set in addMappedDrive, and FFFFFFFF is that
    // position as a 32-bit value.
    row("04 motion state block", "0104001F0004", "0104080037 0000 FFFFFFFF");
    row("04 latest alarm", "010400260001", "0104020012");
    row("04 error", "010400400001", "018402");
    // The state check reads holding register 81 back, so the write must have been stored as well
    // as echoed.
    row("06 control word", "01060051005F", "01060051005F", false, "holding81", 0x5F);
    row("06 save parameters", "010600087376", "010600087376", false, "holding8", 0x7376);
    row("06 restore factory", "0106000B6C64", "0106000B6C64");
    row("06 zero", "01060047535A", "01060047535A");
    row("06 home", "010600485348", "010600485348");
    row("06 self check", "010600747465", "010600747465");
    row("06 error", "010601000001", "018602");
    row("08 latest alarm", "010800190000", "010800190012");
    row("08 self check", "0108001A0000", "0108001A0005");
    row("08 unknown sub-function", "010800010000", "01F801");
    row("08 data not zero", "010800190001", "01F803");
    row("10 motion block", "01100051000408004F0000000003E8", "011000510004", false, "holding81",
        0x4F);
    row("10 error", "011000FF00020400010002", "019002");
    // Restart and update mode, in both forms.
    row("10 restart", "0110000400020452535400", "", true, "restarts", 1);
    row("65/10 restart", "016510000400020452535400", "", true, "restarts", 1);
    // The update-mode request gets no reply either, but the drive keeps listening: Probe is still
    // answered.
    row("10 update mode", "0110000600020475706461", "", false, "updateRequests", 1);
    row("65/10 update mode", "016510000600020475706461", "", false, "updateRequests", 1);
    // Any other value in these registers gets an ordinary write reply and does not restart the
    // drive, so restarts stays 0.
    row("10 other value to 4-5", "0110000400020452535401", "011000040002", false, "restarts", 0);
    // Special registers.
    row("65/03 serial number", "016503000200 02", "016503040A0B0C0D");
    row("65/03 calibration state", "0165030008 0001", "0165030200 03");
    row("65/03 data state", "01650300090001", "016503020001");
    row("65/03 item 3", "01650300100002", "01650304CAFEBABE");
    row("65/03 error", "01650300400001", "01E502");
    row("65/10 serial number", "016510000200020400000007", "0165100002 0002", false, "special2", 7);
    row("65/10 start calibration", "01651000080001025E5F", "01651000080001", false,
        "calibrationsStarted", 1);
    row("65/10 calibration refuses other values", "01651000080001021234", "01E503", false,
        "calibrationsStarted", 0);
    row("65/10 enable data", "01651000090001020001", "01651000090001", false, "datasState", 3);
    row("65/10 disable data", "01651000090001020000", "01651000090001", false, "datasState", 1);
    row("65/10 data state refuses 2", "01651000090001020002", "01E503", false, "datasState", 1);
    row("65/10 item 3", "016510001000020400000001", "01651000100002", false, "item3", 1);
    row("65/10 error", "016510004000010200 00", "01E502");
    row("65 unknown sub-function", "0165040000", "01E501");
    // Loader codes: 10-byte replies, status in byte 3, value in 4-7.
    row("C1 presence", "01C1", "01C10000 00000000", false, "presenceTests", 1);
    row("D1 presence", "01D1", "01D10000 00000000", false, "presenceTests", 1);
    row("C2 grab", "01C2", "01C20000 00000000", false, "grabs", 1);
    row("D2 grab", "01D2", "01D20000 00000000", false, "grabs", 1);
    row("C4 jump", "01C4", "", true, "jumps", 1);
    row("D4 jump", "01D4", "", true, "jumps", 1);
    row("CA reset", "01CA", "", true, "resets", 1);
    row("DA reset", "01DA", "", true, "resets", 1);
    // With loader status 5 set before the request, the jump is refused with 5 in the reply, no
    // boot follows, and jumps still counts the attempt.
    row("D4 jump refused", "01D4", "01D40005 00000000", false, "jumps", 1, 5);
    row("DA reset refused", "01DA", "01DA0007 00000000", false, "resets", 1, 7);
    row("D2 grab refused", "01D2", "01D20009 00000000", false, "grabs", 1, 9);
    row("BD write serial number", "01BD334412345678", "01BD0000 00000000", false, "loaderSerial",
        0x12345678);
    // A wrong key gets status 3 and leaves the serial number set in addMappedDrive.
    row("BD wrong key", "01BD334512345678", "01BD0003 00000000", false, "loaderSerial", 0x00ABCDEF);
    row("BD refused", "01BD334412345678", "01BD0006 00000000", false, "loaderSerial", 0x00ABCDEF,
        6);
    row("D9 read serial number", "01D9", "01D90000 00ABCDEF");
    row("D9 refused", "01D9", "01D90004 00000000", false, "", -1, 4);
}

void tst_DriveMap::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, booting);
    QFETCH(int, loaderStatus);
    QFETCH(QString, state);
    QFETCH(int, stateValue);

    FakeLine line;
    SimDrive *drive = addMappedDrive(line.bus);
    // Only rows with a loader status of 0 or more change it; -1 keeps the value the drive starts
    // with.
    if (loaderStatus >= 0)
        drive->withState(
                [&](SimDriveState &s) { s.model<SimLoaderCodes>().status = quint8(loaderStatus); });

    // 10 ms after each request: a request without a length ends on silence.
    line.bus.write(request);
    // The clock counts microseconds, so 10000 is 10 ms; without this gap a request with no length
    // field would not yet be complete.
    line.now += 10000;
    // 1 << 16 is 65536 bytes, more than any reply here, so one read takes the whole reply.
    QCOMPARE(line.bus.read(1 << 16), reply);
    line.bus.write(Probe);
    line.now += 10000;
    // The Probe is what shows whether the drive still listens after the request, as some requests
    // get no reply even when no boot follows.
    QCOMPARE(line.bus.read(1 << 16), booting ? QByteArray() : ProbeReply);
    QCOMPARE(drive->isBooting(), booting);
    if (!state.isEmpty())
        QCOMPARE(probe(drive, state), stateValue);
}

// A restarted drive hears nothing for its boot time, then answers again.
void tst_DriveMap::bootEnds()
{
    FakeLine line;
    SimDrive *drive = addMappedDrive(line.bus);
    // 200 ms of boot time, which is 200000 on the microsecond clock.
    drive->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = 200; });
    const qint64 t0 = line.now;
    line.bus.write(rtu("0110000400020452535400"));
    // The clock is set to 1 µs before t0 + 200 ms, so the drive must still be deaf to Probe.
    line.now = t0 + 200000 - 1;
    line.bus.write(Probe);
    QCOMPARE(line.bus.read(100), QByteArray());
    line.now = t0 + 200000;
    // At exactly t0 + 200000 the drive reports that it is no longer booting, before any further
    // request reaches it.
    QVERIFY(!drive->isBooting());
    line.bus.write(Probe);
    QCOMPARE(line.bus.read(100), ProbeReply);
}

void tst_DriveMap::faultKnobs_data()
{
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    SimFaults f;
    // Each row refused by refuseWith 4 expects exception code 04 in its reply, including the
    // restart, which would otherwise get no reply.
    f.refuseWith = 4;
    QTest::newRow("special read refused") << f << rtu("01650300080001") << rtu("01E504");
    QTest::newRow("diagnostics refused") << f << rtu("010800190000") << rtu("01F804");
    QTest::newRow("restart refused") << f << rtu("0110000400020452535400") << rtu("019004");
    // Resets f, so the shortened rows do not also carry refuseWith.
    f = {};
    f.shortenBy = 1;
    // The full reply in requests is 01D9000000ABCDEF; with shortenBy 1 the last byte is dropped
    // and the CRC is computed over the shorter frame.
    QTest::newRow("short loader reply") << f << rtu("01D9") << rtu("01D9000000ABCD");
    QTest::newRow("short special read") << f << rtu("01650300100002") << rtu("01650304CAFEBA");
}

void tst_DriveMap::faultKnobs()
{
    QFETCH(SimFaults, faults);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    FakeLine line;
    SimDrive *drive = addMappedDrive(line.bus);
    drive->setFaults(faults);
    QCOMPARE(line.transact(request), reply);
    // A refused or shortened reply must not leave the drive booting.
    QVERIFY(!drive->isBooting());
}

QTEST_GUILESS_MAIN(tst_DriveMap)
#include "tst_drivemap.moc"
