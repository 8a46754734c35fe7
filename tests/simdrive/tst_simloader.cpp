/*
 * Tests the simulated firmware loader on a SimBus with no pty in between. LoaderLine builds a bus
 * with a hand-driven clock, installs SimLoader, adds drive 9 and sets the loader's layer. Requests
 * are then framed with address and CRC and their replies read after advancing the clock. Most
 * checks read the status byte of a ten-byte coded reply; others compare whole replies, the stored
 * image or the layer afterwards. Covered are the image transfer (start, numbered 1024-byte frames,
 * file end with a CRC-32), which layer answers which code, values from the register map, restart
 * and preempt timing, layer-switching commands, and scripted refusal and drop rules.
 */
#include "rtuframe.h"
#include "simbus.h"
#include "simloader.h"
#include "simvendorfunctions.h"

#include <QtTest>

namespace {

constexpr int kAddress = 9;

// A drive with its loader on a bus whose clock the test moves by hand.
struct LoaderLine
{
    SimBus bus;
    SimDrive *drive = nullptr;
    // Bus time in microseconds, as transact() adds advanceMs * 1000. It starts at one second and
    // moves only when a test sends a request.
    qint64 now = 1000000;

    explicit LoaderLine(SimLoaderModel::Layer layer = SimLoaderModel::ApplicationLoader)
    {
        // The clock lambda captures this, so the bus always reads this object's now field; a
        // copied LoaderLine would still read the original's field.
        bus.setClock([this] { return now; });
        SimLoader::install(bus);
        drive = bus.addDrive(kAddress);
        loader([layer](SimLoaderModel &l) { l.layer = layer; });
    }
    // Runs fn on the drive's SimLoaderModel inside withState. Tests use it both to read loader
    // fields and to change them before sending requests.
    void loader(const std::function<void(SimLoaderModel &)> &fn)
    {
        drive->withState([&fn](SimDriveState &s) { fn(s.model<SimLoaderModel>()); });
    }
    SimLoaderModel::Layer layer()
    {
        SimLoaderModel::Layer out = SimLoaderModel::Application;
        loader([&out](SimLoaderModel &l) { out = l.layer; });
        return out;
    }
    // Sends a request (hex without address and CRC) and returns the reply
    // as received, after advanceMs of bus time.
    QByteArray transact(const QByteArray &pdu, int advanceMs = 5)
    {
        // The frame is address, PDU and then the appended CRC-16; the read takes up to 64 KiB, so
        // everything the bus produced by then comes back, possibly nothing.
        QByteArray frame = QByteArray(1, char(kAddress)) + pdu;
        Algorithm::AppendCRC16(frame);
        bus.write(frame);
        // Time moves between write and read, giving the drive advanceMs in which to answer. A long
        // advance can also carry the clock past a boot or a preempt window.
        now += qint64(advanceMs) * 1000;
        return bus.read(1 << 16);
    }
    // Status byte of a coded reply; -1 for none or a reply of another shape.
    int status(const QByteArray &pdu, int advanceMs = 5)
    {
        const QByteArray reply = transact(pdu, advanceMs);
        // A coded reply is 10 bytes: address, the request's function echoed back, a byte, the
        // status at byte 3, a 32-bit value and the CRC. An empty reply, a Modbus exception (whose
        // function byte differs) or any other length gives -1.
        if (reply.size() != 10 || !Algorithm::isModbusFrameComplete(reply) ||
            reply.at(1) != pdu.at(0))
            return -1;
        return quint8(reply.at(3));
    }
};

// Big-endian order, as the requests carry sizes and CRCs: 3072 (0x00000C00) becomes the bytes 00
// 00 0C 00.
QByteArray be32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(quint8(value >> shift)));
    return bytes;
}

// Byte i is n*31+i truncated to 8 bits, so frames with different numbers differ; for n = 1 the
// first byte is 31. A stored image thus shows which frames were kept.
QByteArray frameData(int n)
{
    QByteArray data(1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(n * 31 + i);
    return data;
}

// Function 0xDD, the frame index, its complement, then the data; tests pass a complement other
// than ~index to provoke a refusal.
QByteArray framePdu(quint8 index, quint8 complement, const QByteArray &data)
{
    return QByteArray("\xDD", 1) + char(index) + char(complement) + data;
}

} // namespace

class tst_SimLoader : public QObject
{
    Q_OBJECT
private slots:
    void transferChecks_data();
    void transferChecks();
    void blocksRestartIndexes();
    void layersAnswerTheirCodes();
    void valuesFromRegisterMap();
    void restartAndPreemptWindow();
    void commandsSwitchLayers_data();
    void commandsSwitchLayers();
    void refusalAndDropRules();
};

void tst_SimLoader::transferChecks_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<QList<int>>("frames"); // frame numbers sent; +1000: complement wrong
    QTest::addColumn<quint32>("crcFlip"); // xor applied to the file end's CRC
    QTest::addColumn<QList<int>>("statuses"); // start, each frame, file end

    // The statuses list holds one entry for the start (0xD3), one per frame sent and one for the
    // file end (0xDE). Announcing 3072 bytes means three 1024-byte frames with indexes 0 to 2.
    QTest::newRow("clean transfer")
            << 3072 << QList<int>{0, 1, 2} << 0u << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("index against complement")
            << 3072 << QList<int>{0, 1001} << 0u << QList<int>{0, 0, 10, 6};
    QTest::newRow("unexpected index") << 3072 << QList<int>{0, 2} << 0u << QList<int>{0, 0, 7, 6};
    // Frame 0 is sent twice: the repeat is answered 0, transferChecks keeps its data once, and the
    // file end still succeeds.
    QTest::newRow("repeated index acknowledged again")
            << 2048 << QList<int>{0, 0, 1} << 0u << QList<int>{0, 0, 0, 0, 0};
    // 88064 bytes are 86 frames of 1024 and 87040 bytes are 85 frames. The larger start is refused
    // with 9, and every later request then gets 6.
    QTest::newRow("start above the cap") << 88064 << QList<int>{0} << 0u << QList<int>{9, 6, 6};
    QTest::newRow("largest image") << 87040 << QList<int>{} << 0u << QList<int>{0, 6};
    // Announcing 1024 bytes allows one frame, so the second is refused with 9. The file end still
    // matches, since only accepted frames enter the expected image.
    QTest::newRow("more frames than announced")
            << 1024 << QList<int>{0, 1} << 0u << QList<int>{0, 0, 9, 0};
    QTest::newRow("CRC mismatch") << 2048 << QList<int>{0, 1} << 1u << QList<int>{0, 0, 0, 8};
}

void tst_SimLoader::transferChecks()
{
    QFETCH(int, announced);
    QFETCH(QList<int>, frames);
    QFETCH(quint32, crcFlip);
    QFETCH(QList<int>, statuses);

    LoaderLine line;
    QList<int> got;
    QByteArray sent;
    got << line.status(QByteArray("\xD3", 1) + be32(quint32(announced)));
    for (int n : frames) {
        // Numbers of 1000 and above mark a wrong complement: 1001 sends frame 1 with the
        // complement's lowest bit flipped.
        const bool badComplement = n >= 1000;
        const int number = n % 1000;
        // Indexes wrap at 100, the block rule that blocksRestartIndexes checks.
        const quint8 index = quint8(number % 100);
        const QByteArray data = frameData(number);
        got << line.status(framePdu(index, quint8(~index ^ (badComplement ? 1 : 0)), data));
        // The expected image takes only frames answered 0 and a repeat of the frame just added
        // once; refused or mis-complemented frames never count.
        if (!badComplement && !sent.endsWith(data) && got.last() == 0)
            sent += data;
    }
    // The file end carries the CRC-32 of the expected image, with crcFlip xored in to force a
    // mismatch.
    got << line.status(QByteArray("\xDE", 1) + be32(SimLoader::crc32(sent) ^ crcFlip));
    QCOMPARE(got, statuses);

    QByteArray stored;
    bool complete = false;
    line.loader([&](SimLoaderModel &l) {
        stored = l.image;
        complete = l.imageComplete;
    });
    // The image counts as complete exactly when the file end was answered 0. The stored bytes must
    // equal the accepted frames even when that file end was refused.
    QCOMPARE(complete, statuses.last() == 0);
    QVERIFY(stored == sent);
}

// Frame indexes count within blocks of 100: the 101st frame is index 0.
void tst_SimLoader::blocksRestartIndexes()
{
    LoaderLine line;
    // Raising the application cap to 1 MiB lets 101 frames (103424 bytes) be announced, more than
    // the 87040 bytes the default accepts in transferChecks.
    line.loader([](SimLoaderModel &l) { l.applicationCap = 1 << 20; });
    QCOMPARE(line.status(QByteArray("\xD3", 1) + be32(101 * 1024)), 0);
    QByteArray sent;
    for (int n = 0; n < 100; ++n) {
        QCOMPARE(line.status(framePdu(quint8(n), quint8(~n), frameData(n))), 0);
        sent += frameData(n);
    }
    // After index 99 the next frame must be index 0 again: index 100 is refused with 7, while
    // index 0 with complement 0xFF carries on the transfer.
    QCOMPARE(line.status(framePdu(100, quint8(~100), frameData(100))), 7);
    QCOMPARE(line.status(framePdu(0, 0xFF, frameData(100))), 0);
    sent += frameData(100);
    QCOMPARE(line.status(QByteArray("\xDE", 1) + be32(SimLoader::crc32(sent))), 0);
}

void tst_SimLoader::layersAnswerTheirCodes()
{
    // The application answers neither 0xD1 nor 0xC1 with a coded reply.
    LoaderLine app(SimLoaderModel::Application);
    QCOMPARE(app.status(QByteArray("\xD1", 1)), -1);
    QCOMPARE(app.status(QByteArray("\xC1", 1)), -1);

    LoaderLine appLoader(SimLoaderModel::ApplicationLoader);
    // The application loader answers 0xD1 only, and the bootloader answers 0xC1 only.
    QCOMPARE(appLoader.status(QByteArray("\xD1", 1)), 0);
    QCOMPARE(appLoader.status(QByteArray("\xC1", 1)), -1);

    LoaderLine bootloader(SimLoaderModel::Bootloader);
    QCOMPARE(bootloader.status(QByteArray("\xD1", 1)), -1);
    QCOMPARE(bootloader.status(QByteArray("\xC1", 1)), 0);
    // The bootloader has its own size cap, checked through 0xC3: 15360 bytes are accepted and
    // 16384 are refused with 9.
    bootloader.loader([](SimLoaderModel &l) { l.bootloaderCap = 15360; });
    QCOMPARE(bootloader.status(QByteArray("\xC3", 1) + be32(15360)), 0);
    QCOMPARE(bootloader.status(QByteArray("\xC3", 1) + be32(16384)), 9);
    // Jumping up from the bootloader restarts into the application loader.
    QCOMPARE(bootloader.status(QByteArray("\xC4", 1)), -1);
    QCOMPARE(bootloader.layer(), SimLoaderModel::ApplicationLoader);
}

void tst_SimLoader::valuesFromRegisterMap()
{
    LoaderLine line;
    line.drive->setHardwareVersion(0x00100271);
    // Each request code takes its value from the drive state: 0xD8 the hardware version, 0xD5 to
    // 0xD7 the input register pairs from 6, 8 and 10, 0xD9 the serial number and 0xDB the abnormal
    // bits. 0xD1 returns the update state, which reads 1 for WaitingForUpdate.
    line.drive->withState([](SimDriveState &s) {
        s.model<SimLoaderCodes>().serialNumber = 0xA1B2C3D4;
        s.input.setValue32(6, 0x01000001); // software, layer 1
        s.input.setValue32(8, 0x02000002);
        s.input.setValue32(10, 0x03000003);
        s.model<SimLoaderModel>().abnormalBits = 0x09;
        s.model<SimLoaderModel>().updateState = SimLoaderModel::WaitingForUpdate;
    });
    const QList<QPair<const char *, const char *>> expected = {
            {"d8", "09d8000000100271"}, {"d5", "09d5000001000001"}, {"d6", "09d6000002000002"},
            {"d7", "09d7000003000003"}, {"d9", "09d90000a1b2c3d4"}, {"db", "09db000000000009"},
            {"d1", "09d1000000000001"}};
    for (const auto &pair : expected) {
        const QByteArray reply = line.transact(QByteArray::fromHex(pair.first));
        // Only the first 8 bytes are compared as hex. The last two are the CRC, which
        // isModbusFrameComplete checks instead.
        QCOMPARE(reply.left(8).toHex(), QByteArray(pair.second));
        QVERIFY(Algorithm::isModbusFrameComplete(reply));
    }
}

// A restart leaves the drive deaf while it boots; a preempt within the
// window after that catches the loader of the code's layer, otherwise the
// application runs.
void tst_SimLoader::restartAndPreemptWindow()
{
    LoaderLine line;
    // The boot takes 20 ms, and a preempt is heard for 500 ms after it.
    line.drive->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = 20; });
    line.loader([](SimLoaderModel &l) { l.preemptWindowMs = 500; });
    // Advancing only 1 ms keeps the next request inside the boot; that request then moves the
    // clock 30 ms, past the 20 ms boot.
    QCOMPARE(line.status(QByteArray("\xDA", 1), 1), -1); // restarts without a reply
    QCOMPARE(line.status(QByteArray("\xC2", 1), 30), -1); // still booting
    QCOMPARE(line.status(QByteArray("\xC1", 1)), -1); // only a preempt is heard
    QCOMPARE(line.status(QByteArray("\xC2", 1)), 0);
    QCOMPARE(line.layer(), SimLoaderModel::Bootloader);
    QCOMPARE(line.transact(QByteArray("\xC1", 1)).mid(4, 4).toHex(), QByteArray("00000001"));

    // The check at the end shows the drive came up in the application: 600 ms passed before the
    // next request, beyond the 20 ms boot plus the 500 ms window.
    QCOMPARE(line.status(QByteArray("\xCA", 1), 600), -1); // no preempt this time
    QCOMPARE(line.status(QByteArray("\xD2", 1)), -1);
    QCOMPARE(line.status(QByteArray("\xC1", 1)), -1);
    QCOMPARE(line.layer(), SimLoaderModel::Application);
}

void tst_SimLoader::commandsSwitchLayers_data()
{
    QTest::addColumn<QByteArray>("writeHead"); // function and the fields before the value
    // The same command is sent with function 0x65 followed by 0x10, and with plain function 0x10;
    // both must switch layers.
    QTest::newRow("special registers") << QByteArray::fromHex("6510");
    QTest::newRow("holding registers") << QByteArray::fromHex("10");
}

// "upda" puts a running application into its loader; "RST\0" restarts it,
// and a preempt in the window after the boot catches the loader.
void tst_SimLoader::commandsSwitchLayers()
{
    QFETCH(QByteArray, writeHead);

    LoaderLine line(SimLoaderModel::Application);
    line.drive->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = 20; });
    QCOMPARE(line.status(QByteArray::fromHex("d1")), -1);
    // After writeHead come register 0x0006, count 2, byte count 4 and the four command bytes; the
    // write itself gets no reply.
    QVERIFY(line.transact(writeHead + QByteArray::fromHex("000600020475706461")).isEmpty());
    QCOMPARE(line.layer(), SimLoaderModel::ApplicationLoader);
    // Bytes 3 to 7 give status 0 and the value 1, the value valuesFromRegisterMap shows for
    // WaitingForUpdate.
    QCOMPARE(line.transact(QByteArray::fromHex("d1")).mid(3, 5).toHex(), QByteArray("0000000001"));

    // Back in the application after a jump up, then restarted by command.
    QCOMPARE(line.status(QByteArray::fromHex("d4"), 30), -1);
    QCOMPARE(line.layer(), SimLoaderModel::Application);
    // This write goes to register 0x0004 and lets 30 ms pass, beyond the 20 ms boot. A 0xD2 inside
    // the window then gets status 0 and leaves the drive in the application loader.
    QVERIFY(line.transact(writeHead + QByteArray::fromHex("000400020452535400"), 30).isEmpty());
    QCOMPARE(line.status(QByteArray::fromHex("d2")), 0);
    QCOMPARE(line.layer(), SimLoaderModel::ApplicationLoader);
}

void tst_SimLoader::refusalAndDropRules()
{
    LoaderLine line;
    // The checks below show the effect of the two rules: the 0xD3 rule drops one reply, and the
    // 0xDD rule refuses frame index 1 twice with status 7.
    line.loader([](SimLoaderModel &l) {
        l.rules << SimLoaderRule{0xDD, 1, 2, 7} << SimLoaderRule{0xD3, -1, 1, 0};
    });
    QCOMPARE(line.status(QByteArray("\xD3", 1) + be32(2048)), -1); // reply dropped...
    QCOMPARE(line.status(QByteArray("\xD3", 1) + be32(2048)), 0); // ...once
    // Index 0 is untouched by the 0xDD rule. Index 1 is accepted on its third try, so a refused
    // frame can be resent with the same index.
    QCOMPARE(line.status(framePdu(0, 0xFF, frameData(0))), 0);
    QCOMPARE(line.status(framePdu(1, 0xFE, frameData(1))), 7);
    QCOMPARE(line.status(framePdu(1, 0xFE, frameData(1))), 7);
    QCOMPARE(line.status(framePdu(1, 0xFE, frameData(1))), 0);
}

QTEST_GUILESS_MAIN(tst_SimLoader)
#include "tst_simloader.moc"
