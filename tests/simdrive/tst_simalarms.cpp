/*
 * Checks the simulated alarm model over a fake RTU line. Each case builds one drive with a known
 * error register, three raised alarms and eight counters, sends one request, compares the reply
 * frame, and then reads back the history size, latest alarm and first counter. Model-63 drives
 * answer diagnostics sub-functions of function 0x08 and treat register 0x73 as a plain register.
 * The other drives refuse those sub-functions with code 1 and clear the history when 0x6C64 is
 * written to 0x73. Input registers 37 to 47 read the same for both families.
 */
#include "fakeline.h"
#include "rtuframe.h"
#include "simalarmfunctions.h"
#include "simvendorfunctions.h"

#include <QtTest>

namespace {

// Drive 1 with error register 0x001a, the alarms 0x2200, 0xff05 and 0x7121
// (latest) and the counters 11 to 18 at 0x0101 to 0x0808.
SimDrive *addAlarmedDrive(SimBus &bus, bool model63)
{
    SimDrive *drive = bus.addDrive(1);
    // Everything runs inside one withState call. Model 63 is set up before the alarms are raised,
    // so those alarms land on the drive already configured.
    drive->withState([model63](SimDriveState &s) {
        if (model63)
            SimAlarms::makeModel63(s);
        SimAlarms &alarms = s.model<SimAlarms>();
        alarms.errorRegister = 0x001a;
        // The raise order decides the history order: 0x7121 is raised last, so it is the latest
        // alarm and comes first in the sub-function 23 reply (7121, FF05, 2200).
        for (quint16 code : {0x2200, 0xff05, 0x7121})
            SimAlarms::raise(s, code);
        // Counter i holds 0x0101 times (i + 1), and sub-function n reads counter n - 11.
        // Sub-function 11 reads 0x0101, 14 reads counters[3] = 0x0404, and 18 reads counters[7] =
        // 0x0808.
        for (int i = 0; i < SimAlarms::CounterCount; ++i)
            alarms.counters[i] = quint16(0x0101 * (i + 1));
    });
    return drive;
}

// Every field starts at -1. No row expects -1, so a value that was never filled in fails the
// comparison instead of passing as zero.
struct AlarmState
{
    int historySize = -1;
    int latestAlarm = -1;
    int counter11 = -1;
};

AlarmState alarmState(SimDrive *drive)
{
    AlarmState state;
    drive->withState([&](SimDriveState &s) {
        state.historySize = s.model<SimAlarms>().history.size();
        state.latestAlarm = s.model<SimDiagnostics>().latestAlarm;
        // counters[0] is the counter sub-function 11 reads, which is why the field is named
        // counter11.
        state.counter11 = s.model<SimAlarms>().counters[0];
    });
    return state;
}

} // namespace

class tst_SimAlarms : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void historyKeepsNewestSixteen();
    void model63HasItsVersionCode();
};

void tst_SimAlarms::requests_data()
{
    QTest::addColumn<bool>("model63");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("historySize"); // after the request
    QTest::addColumn<int>("latestAlarm");
    QTest::addColumn<int>("counter11");

    // The defaults are the untouched state from addAlarmedDrive: three alarms, latest 0x7121,
    // first counter 0x0101. A row only names what its request changes.
    auto row = [](const char *name, bool model63, const char *request, const char *reply,
                  int historySize = 3, int latestAlarm = 0x7121, int counter11 = 0x0101) {
        QTest::newRow(name) << model63 << rtu(request) << rtu(reply) << historySize << latestAlarm
                            << counter11;
    };
    // Diagnostics of the 63 family.
    row("63: 10 clears the counters", true, "0108000A0000", "0108000A0000", 3, 0x7121, 0);
    row("63: 11 bus messages", true, "0108000B0000", "0108000B0101");
    row("63: 14 slave messages", true, "0108000E0000", "0108000E0404");
    row("63: 18 character overruns", true, "010800120000", "010800120808");
    row("63: 21 error register", true, "010800150000", "01080015001A");
    row("63: 22 history count", true, "010800160000", "010800160003");
    // The history is always sixteen words, newest first, with unused slots zero: three alarms,
    // then 52 hex zeros, which is 13 words.
    row("63: 23 history", true, "010800170000",
        "01080017 7121FF052200 0000000000000000000000000000000000000000000000000000");
    row("63: 24 clears the history", true, "010800180000", "010800180000", 0, 0);
    row("63: 25 latest alarm", true, "010800190000", "010800197121");
    // A non-zero data field is refused with code 3 under function byte F8, and the state stays as
    // it was.
    row("63: data not zero", true, "010800150001", "01F803");
    row("63: 0x73 is a plain register", true, "010600736C64", "010600736C64");
    // Other drives refuse those sub-functions and clear through 0x73.
    row("other: 21 refused", false, "010800150000", "01F801");
    row("other: 11 refused", false, "0108000B0000", "01F801");
    row("other: 24 refused", false, "010800180000", "01F801");
    row("other: 0x73 clears the history", false, "010600736C64", "010600736C64", 0, 0);
    row("other: 0x73 other value", false, "010600731234", "010600731234");
    row("other: self-check write echoes", false, "010600747465", "010600747465");
    // Input registers of both families.
    row("37 error register", false, "010400250001", "010402001A");
    row("38 latest alarm", false, "010400260001", "0104027121");
    // Register 39 holds the history count (3) and 40 to 47 the first eight history words. So 9
    // registers come back as byte count 0x12 = 18: 0003, 7121, FF05, 2200, then five zero words.
    row("39-47 history", false, "010400270009", "01041200037121FF05220000000000000000000000");
    row("63: 39-47 history", true, "010400270009", "01041200037121FF05220000000000000000000000");
}

void tst_SimAlarms::requests()
{
    QFETCH(bool, model63);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, historySize);
    QFETCH(int, latestAlarm);
    QFETCH(int, counter11);

    FakeLine line;
    SimDrive *drive = addAlarmedDrive(line.bus, model63);
    QCOMPARE(line.transact(request), reply);
    // The state is read after the transaction, so each row checks what its request left behind.
    const AlarmState state = alarmState(drive);
    QCOMPARE(state.historySize, historySize);
    QCOMPARE(state.latestAlarm, latestAlarm);
    QCOMPARE(state.counter11, counter11);
}

void tst_SimAlarms::historyKeepsNewestSixteen()
{
    FakeLine line;
    SimDrive *drive = addAlarmedDrive(line.bus, true);
    drive->withState([](SimDriveState &s) {
        // Sixteen more alarms on top of the three from addAlarmedDrive leave only the newest
        // sixteen. The count reads 0x0010, and the history runs FF0F down to FF00, with the first
        // three gone.
        for (quint16 code = 0xff00; code <= 0xff0f; ++code)
            SimAlarms::raise(s, code);
    });
    QCOMPARE(line.transact(rtu("010800160000")), rtu("010800160010"));
    QCOMPARE(line.transact(rtu("010800170000")),
             rtu("01080017 FF0FFF0EFF0DFF0CFF0BFF0AFF09FF08FF07FF06FF05FF04FF03FF02FF01FF00"));
}

void tst_SimAlarms::model63HasItsVersionCode()
{
    FakeLine line;
    addAlarmedDrive(line.bus, true);
    // Input registers 4 and 5 hold the hardware version. For a model-63 drive they read 0x0063 and
    // 0x0282.
    QCOMPARE(line.transact(rtu("010400040002")), rtu("01040400630282"));
}

QTEST_GUILESS_MAIN(tst_SimAlarms)
#include "tst_simalarms.moc"
