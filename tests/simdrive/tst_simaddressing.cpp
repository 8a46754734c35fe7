/*
 * Tests address changes on a simulated drive. play runs a script of requests with expected replies
 * and clock advances on a FakeLine. The data rows check that a written address takes effect only
 * after a save followed by a restart or a loader reset, that out-of-range addresses are refused,
 * and that a stored address lasts across boots. addressing then checks the drive's final address
 * and that the bus finds the same drive there. A last test plugs a new drive in at address 1 while
 * the moved drive is booting.
 */
#include "fakeline.h"
#include "rtuframe.h"
#include "simaddressing.h"
#include "simvendorfunctions.h"

#include <QtTest>

namespace {

// Boot time given to each drive; a "+300" step waits it out exactly.
const int BootMs = 300;

// Runs the steps on the line: "request => reply" in hexadecimal without CRC
// (an empty reply: the drives stay silent), or "+N", N milliseconds passing.
// Each request's reply is read 10 ms after it was written.
void play(FakeLine &line, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            // midRef(1) skips the '+'; "+300" advances the microsecond clock by 300 * 1000 =
            // 300000.
            line.now += qint64(step.midRef(1).toInt()) * 1000;
            continue;
        }
        // If a step has nothing after "=>", parts.value(1) is empty after trimming, and the read
        // must be empty.
        const QStringList parts = step.split(QStringLiteral("=>"));
        line.bus.write(rtu(parts.at(0).toLatin1().constData()));
        line.now += 10000;
        const QByteArray hexReply = parts.value(1).trimmed().toLatin1();
        const QByteArray expected = hexReply.isEmpty() ? QByteArray() : rtu(hexReply.constData());
        // Comparing hex with spaces between bytes makes a failure show which byte differs.
        QCOMPARE(line.bus.read(1 << 16).toHex(' '), expected.toHex(' '));
    }
}

} // namespace

class tst_SimAddressing : public QObject
{
    Q_OBJECT

private slots:
    void addressing_data();
    void addressing();
    void newDriveAtAddressOneBesideAMovedOne();
};

void tst_SimAddressing::addressing_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("address"); // of the drive afterwards

    // write4, save and restart are reused across rows; restart has nothing after "=>", so every
    // row expects silence after it.
    const QString write4 = "0110000000010200 04 => 011000000001";
    const QString save = "010600087376 => 010600087376";
    const QString restart = "0110000400020452535400 =>";
    const QString boot = QStringLiteral("+%1").arg(BootMs);
    // After write4 the drive still answers at 1 although its register already reads 4. Only after
    // save, restart and the full boot time does it answer at 4 and no longer at 1.
    QTest::newRow("pending until saved and rebooted")
            << QStringList{write4,
                           "010400000001 => 0104020000", // still at 1
                           "040400000001 =>",
                           "010300000001 => 0103020004", // the register holds the new value
                           save,
                           "010400000001 => 0104020000",
                           restart,
                           "+100",
                           "010400000001 =>", // booting: deaf at both addresses
                           "040400000001 =>",
                           boot,
                           "040400000001 => 0404020000",
                           "010400000001 =>",
                           "040300000001 => 0403020004"}
            << 4;
    // The new address is written but not saved, so after the boot the drive answers at 1 and the
    // register reads 1 again.
    QTest::newRow("written but not saved: lost at reboot")
            << QStringList{"010600000004 => 010600000004",
                           restart,
                           boot,
                           "040400000001 =>",
                           "010400000001 => 0104020000",
                           "010300000001 => 0103020001"}
            << 1;
    // The save comes before the write, so it stores the old address, and the restart keeps the
    // drive at 1.
    QTest::newRow("saved before the write: the old address")
            << QStringList{save, "010600000005 => 010600000005", restart, boot,
                           "010400000001 => 0104020000"}
            << 1;
    QTest::newRow("loader reset boots too")
            << QStringList{write4, save, "01CA =>", boot, "040400000001 => 0404020000"} << 4;
    // Values 0x00 and 0xF8 are refused in both write forms. 0xF7 is accepted but never saved or
    // followed by a restart, so the address stays 1.
    QTest::newRow("out of range refused")
            << QStringList{"010600000000 => 018603", "0110000000010200F8 => 019003",
                           "01060000 00F7 => 0106000000F7"}
            << 1;
    // The second restart is sent to address 4, and after that boot the drive still answers at 4.
    QTest::newRow("stored address survives later boots")
            << QStringList{write4,
                           save,
                           restart,
                           boot,
                           "0410000400020452535400 =>",
                           boot,
                           "040400000001 => 0404020000"}
            << 4;
}

void tst_SimAddressing::addressing()
{
    QFETCH(QStringList, steps);
    QFETCH(int, address);

    FakeLine line;
    SimDrive *drive = line.bus.addDrive(1);
    drive->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = BootMs; });
    play(line, steps);
    QCOMPARE(drive->address(), address);
    // The bus must map the final address to this same drive object.
    QCOMPARE(line.bus.drive(address), drive);
}

// Address 1 is free as soon as its drive restarts to move away: a new drive
// plugged in there during the boot answers, and the moved one answers at its
// new address once booted.
void tst_SimAddressing::newDriveAtAddressOneBesideAMovedOne()
{
    FakeLine line;
    SimDrive *moved = line.bus.addDrive(1);
    moved->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = BootMs; });
    // Moves the drive to address 4, saves and restarts; the restart leaves it booting.
    play(line,
         {"010600000004 => 010600000004", "010600087376 => 010600087376",
          "0110000400020452535400 =>"});
    // Adding a drive at address 1 must succeed while the moved drive boots there, and must give a
    // new drive.
    SimDrive *fresh = line.bus.addDrive(1);
    QVERIFY(fresh);
    QVERIFY(fresh != moved);
    // During the boot, address 1 answers with the new drive's register value 1 and address 4 is
    // silent; after BootMs the moved drive answers at 4.
    play(line,
         {"010400000001 => 0104020000", "040400000001 =>", QStringLiteral("+%1").arg(BootMs),
          "040400000001 => 0404020000", "010300000001 => 0103020001"});
    // Exactly the two requests sent to address 1 after the new drive was added reach it; the
    // requests to address 4 do not.
    QCOMPARE(fresh->requestsHandled(), 2);
}

QTEST_GUILESS_MAIN(tst_SimAddressing)
#include "tst_simaddressing.moc"
