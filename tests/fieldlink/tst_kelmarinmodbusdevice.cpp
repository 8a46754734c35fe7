// The USB adapter device over the D2XX call layer: every path against the
// fake back end, the master's road over it, and the real libftdi1 back end
// with no adapter plugged in.

#include "d2xxfake.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "kelmarinmodbusdevice.h"
#include "modbussendthread.h"
#include "simbus.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

// Registering the enum as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(D2xxFake::Call)

namespace {
// Run-log topic under which the adapter device files its entries; errorsOf filters on it.
const QString Topic = QStringLiteral("KelmarinModbusDevice");

// Byte i holds char(i), wrapping after 255, so a chunk lost, repeated or cut in a split write
// shows when the chunks are joined and compared.
QByteArray numberedBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(i);
    return bytes;
}

// takeRunLog empties the whole log, so entries of other topics and levels are dropped as well.
// Each call therefore sees only what was logged since the previous take.
QStringList errorsOf(const QString &topic)
{
    QStringList out;
    for (const LoggedEntry &entry : takeRunLog())
        if (entry.topic == topic && entry.level == 1)
            out.append(entry.content);
    return out;
}
} // namespace

class tst_KelmarinModbusDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void availableDeviceCount_data();
    void availableDeviceCount();
    void openProgramsTheAdapter();
    void openFailures_data();
    void openFailures();
    void reopenClosesTheFirstHandle();
    void writesAreSplitAndChecked_data();
    void writesAreSplitAndChecked();
    void adapterFailureClosesTheDevice_data();
    void adapterFailureClosesTheDevice();
    void parityErrorDropsTheChunk();
    void settingsReprogramAnOpenAdapter_data();
    void settingsReprogramAnOpenAdapter();
    void refusedSettingIsUndone();
    void sendDataWritesAllAtOnce();
    void masterScansOverTheAdapter();
    void unpluggedAdapterEndsTheBus();
    void idleAdapterIsWatched_data();
    void idleAdapterIsWatched();
    void realBackendFindsNoAdapter();

private:
    // A fresh fake for each test function, made in init and destroyed in cleanup, so failures,
    // call records and open ports never carry over between tests.
    std::unique_ptr<D2xxFake> m_fake;
};

void tst_KelmarinModbusDevice::initTestCase()
{
    // Debug output of the fieldlink category is switched off, so only warnings and errors reach
    // the test log, where ignoreMessage checks them.
    QLoggingCategory::setFilterRules(QStringLiteral("kelbench.fieldlink.debug=false"));
}

void tst_KelmarinModbusDevice::init()
{
    m_fake.reset(new D2xxFake);
    // Drops entries left in the run log by earlier tests, so errorsOf sees only this test's
    // entries.
    takeRunLog();
}

void tst_KelmarinModbusDevice::cleanup()
{
    m_fake.reset();
}

void tst_KelmarinModbusDevice::availableDeviceCount_data()
{
    QTest::addColumn<int>("adapters");
    QTest::addColumn<bool>("listingFails");
    QTest::addColumn<int>("expected");
    QTest::newRow("three adapters") << 3 << false << 3;
    QTest::newRow("none plugged in") << 0 << false << 0;
    QTest::newRow("listing fails") << 3 << true << 0;
}

void tst_KelmarinModbusDevice::availableDeviceCount()
{
    QFETCH(int, adapters);
    QFETCH(bool, listingFails);
    QFETCH(int, expected);
    m_fake->setDeviceCount(adapters);
    if (listingFails)
        m_fake->failOn(D2xxFake::ListDevices);
    // A failed device listing counts as no adapters, even with three configured in the fake.
    QCOMPARE(KelmarinModbusDevice::availableDeviceCount(), expected);
}

void tst_KelmarinModbusDevice::openProgramsTheAdapter()
{
    m_fake->setDeviceCount(3);
    KelmarinModbusDevice device(2, 9600);
    QVERIFY(device.setStopBits(ModbusStop2));
    QVERIFY(device.setParityBits(ModbusParityEven));
    // Settings made before open are only stored; the adapter is programmed from them when open
    // runs.
    QVERIFY2(m_fake->calls().isEmpty(), "a closed device programs nothing");

    QVERIFY(device.open());
    QVERIFY(device.isOpen());
    // Open programs the adapter in this order: baud rate, data characteristics (8 data bits,
    // stop-bits code 2, even-parity code 2), read and write timeouts, latency timer, then a
    // latency read-back.
    QCOMPARE(m_fake->calls(),
             (QStringList{"FT_Open 2", "FT_SetBaudRate 9600", "FT_SetDataCharacteristics 8 2 2",
                          "FT_SetTimeouts 1 500", "FT_SetLatencyTimer 1", "FT_GetLatencyTimer"}));
    device.close();
    QVERIFY(!device.isOpen());
    // Close releases the D2XX handle, and FT_Close is the last call made.
    QCOMPARE(m_fake->openPorts(), 0);
    QCOMPARE(m_fake->calls().constLast(), QStringLiteral("FT_Close"));

    // An index past the adapters fails on FT_Open.
    device.setDeviceIndex(3);
    // The warning text is matched exactly, spelling included. The test fails if the warning is not
    // emitted.
    QTest::ignoreMessage(QtWarningMsg, "KelmarinModbusDevice::open faild on FT_Open");
    QVERIFY(!device.open());
}

void tst_KelmarinModbusDevice::openFailures_data()
{
    QTest::addColumn<D2xxFake::Call>("failing");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("lastCall");
    // lastCall is the index of the failing call in open's sequence, from FT_Open at 0 to
    // FT_GetLatencyTimer at 5.
    QTest::newRow("FT_Open") << D2xxFake::Open << "FT_Open" << false << 0;
    QTest::newRow("FT_SetBaudRate") << D2xxFake::SetBaudRate << "FT_SetBaudRate" << false << 1;
    QTest::newRow("FT_SetDataCharacteristics")
            << D2xxFake::SetDataCharacteristics << "FT_SetDataCharacteristics" << false << 2;
    QTest::newRow("FT_SetTimeouts") << D2xxFake::SetTimeouts << "FT_SetTimeouts" << false << 3;
    QTest::newRow("FT_SetLatencyTimer")
            << D2xxFake::SetLatencyTimer << "FT_SetLatencyTimer" << false << 4;
    // A failing latency read-back is not fatal: open still succeeds, and no warning is emitted.
    QTest::newRow("FT_GetLatencyTimer only traces")
            << D2xxFake::GetLatencyTimer << QString() << true << 5;
}

void tst_KelmarinModbusDevice::openFailures()
{
    QFETCH(D2xxFake::Call, failing);
    QFETCH(QString, warning);
    QFETCH(bool, opens);
    QFETCH(int, lastCall);
    m_fake->failOn(failing);
    KelmarinModbusDevice device(0, 115200);
    if (!warning.isEmpty())
        QTest::ignoreMessage(
                QtWarningMsg,
                qPrintable(QStringLiteral("KelmarinModbusDevice::open faild on ") + warning));

    QCOMPARE(device.open(), opens);
    QCOMPARE(device.isOpen(), opens);
    QCOMPARE(m_fake->openPorts(), opens ? 1 : 0);
    // The steps stop at the failing one; a handle that was opened is closed.
    const QStringList calls = m_fake->calls();
    const bool handleOpened = failing != D2xxFake::Open;
    // Worked example: when FT_SetTimeouts fails (lastCall 3), the calls are Open, SetBaudRate,
    // SetDataCharacteristics, SetTimeouts and then FT_Close, which is 3 + 1 + 1 = 5. When FT_Open
    // fails, there is only 1 call, because no handle exists to close.
    QCOMPARE(calls.size(), lastCall + 1 + (!opens && handleOpened ? 1 : 0));
    if (!opens && handleOpened)
        QCOMPARE(calls.constLast(), QStringLiteral("FT_Close"));
    char byte = 0;
    // sendDataToBus returns the number of bytes written, which is 0 when the open failed.
    QCOMPARE(device.sendDataToBus(&byte, 1), opens ? 1 : 0);
}

void tst_KelmarinModbusDevice::reopenClosesTheFirstHandle()
{
    KelmarinModbusDevice device(0, 115200);
    QVERIFY(device.open());
    // Opening an open device first closes the old handle, so one port stays open and exactly one
    // FT_Close is recorded.
    QVERIFY(device.open());
    QCOMPARE(m_fake->openPorts(), 1);
    QCOMPARE(m_fake->calls().filter(QStringLiteral("FT_Close")).size(), 1);
    QVERIFY(device.isOpen());
}

void tst_KelmarinModbusDevice::writesAreSplitAndChecked_data()
{
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("writeLimit");
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<QStringList>("errors");
    // sendFrame writes in chunks of at most 200 bytes, so 256 bytes go out as 200 and then 56; a
    // write limit of 0 leaves each write whole.
    QTest::newRow("256 bytes: 200 + 56") << 256 << 0 << QList<int>{200, 56} << QStringList();
    QTest::newRow("200 bytes: one call") << 200 << 0 << QList<int>{200} << QStringList();
    // With a limit of 150, the first 200-byte write takes only 150 bytes. The device logs the
    // short write and continues from byte 150, so the remaining 106 bytes go out in one call and
    // sendFrame still succeeds.
    QTest::newRow("short write is logged, the rest follows")
            << 256 << 150 << QList<int>{150, 106}
            << QStringList{"FT_Write(200 Bytes) faild: (150 Bytes Written)"};
}

void tst_KelmarinModbusDevice::writesAreSplitAndChecked()
{
    QFETCH(int, frameBytes);
    QFETCH(int, writeLimit);
    QFETCH(QList<int>, chunks);
    QFETCH(QStringList, errors);
    KelmarinModbusDevice device(0, 115200);
    QVERIFY(device.open());
    m_fake->setWriteLimit(writeLimit);
    DataFrame frame;
    frame.datas = numberedBytes(frameBytes);

    QVERIFY(device.sendFrame(frame, 1000));
    QList<int> sizes;
    QByteArray wire;
    for (const QByteArray &chunk : m_fake->writes()) {
        sizes.append(chunk.size());
        wire.append(chunk);
    }
    QCOMPARE(sizes, chunks);
    // Joining the chunks back into the frame shows that no byte was skipped or sent twice.
    QCOMPARE(wire, frame.datas);
    QCOMPARE(errorsOf(Topic), errors);
}

// An unplugged adapter fails its calls: the device logs it and closes at
// once, without retrying, so that the send thread ends the bus.
void tst_KelmarinModbusDevice::adapterFailureClosesTheDevice_data()
{
    QTest::addColumn<D2xxFake::Call>("failing");
    QTest::addColumn<QStringList>("errors");
    // The close entry is filled in with the name of the failing call; the status FT_IO_ERROR
    // appears in it as 4.
    const QString closed = QStringLiteral("%1 失败（4），适配器已断开或出错，设备已关闭");
    // A failed write logs its own FT_Write entry before the close entry, while a failed queue
    // check or read logs only the close entry.
    QTest::newRow("write") << D2xxFake::Write
                           << QStringList{QStringLiteral("FT_Write faild: 4"),
                                          closed.arg("FT_Write")};
    QTest::newRow("queue status") << D2xxFake::GetQueueStatus
                                  << QStringList{closed.arg("FT_GetQueueStatus")};
    QTest::newRow("read") << D2xxFake::Read << QStringList{closed.arg("FT_Read")};
}

void tst_KelmarinModbusDevice::adapterFailureClosesTheDevice()
{
    QFETCH(D2xxFake::Call, failing);
    QFETCH(QStringList, errors);
    KelmarinModbusDevice device(0, 115200);
    QVERIFY(device.open());
    // Two bytes are queued so that recvFrame gets as far as the queue-status and read calls.
    m_fake->receive(QByteArray::fromHex("0103"));
    m_fake->failOn(failing, FT_IO_ERROR);
    DataFrame frame;
    frame.datas = withCrc("010300000002");
    QElapsedTimer timer;
    timer.start();
    // The write failure is reached through sendFrame, and the queue-status and read failures
    // through recvFrame.
    if (failing == D2xxFake::Write)
        QVERIFY(!device.sendFrame(frame, 1000));
    else
        QVERIFY(!device.recvFrame(frame, 1000));
    // Returning well inside the 1000 ms timeout shows that the device gave up at the first failure
    // instead of retrying until the timeout.
    QVERIFY2(timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!device.isOpen());
    QCOMPARE(m_fake->openPorts(), 0);
    QCOMPARE(errorsOf(Topic), errors);
    // The failed write recorded nothing, and the read-side cases never write.
    QVERIFY(m_fake->writes().isEmpty());
}

void tst_KelmarinModbusDevice::parityErrorDropsTheChunk()
{
    KelmarinModbusDevice device(0, 115200);
    QVERIFY(device.open());
    char buf[100];
    m_fake->receive(QByteArray::fromHex("0103"));
    m_fake->setParityError(true);
    // On a parity error the chunk is still read from the adapter, then discarded. The call returns
    // 0 and logs one error.
    QCOMPARE(device.recvDataFromBus(buf, sizeof buf), 0);
    QCOMPARE(m_fake->pendingBytes(), 0); // read and dropped
    QCOMPARE(errorsOf(Topic), QStringList{"奇偶校验出错"});

    m_fake->setParityError(false);
    m_fake->receive(QByteArray::fromHex("0405"));
    QCOMPARE(device.recvDataFromBus(buf, sizeof buf), 2);
    QCOMPARE(QByteArray(buf, 2), QByteArray::fromHex("0405"));
    // errorsOf already took the parity entry, so a clean read must log nothing new.
    QVERIFY(errorsOf(Topic).isEmpty());

    // A read asks for no more than the caller's room.
    m_fake->receive(numberedBytes(150));
    // The read is capped at the 100-byte buffer, so 50 of the 150 queued bytes stay on the
    // adapter.
    QCOMPARE(device.recvDataFromBus(buf, sizeof buf), 100);
    QCOMPARE(m_fake->pendingBytes(), 50);
}

void tst_KelmarinModbusDevice::settingsReprogramAnOpenAdapter_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("call");
    // The device starts at 7 data bits, stop-bits code 2 and even-parity code 2. Odd parity
    // changes only the last field, giving 7 2 1; 8 data bits give 8 2 2; one stop bit gives code
    // 0, giving 7 0 2.
    QTest::newRow("parity keeps data and stop bits")
            << "parity" << int(ModbusParityOdd) << "FT_SetDataCharacteristics 7 2 1";
    QTest::newRow("data bits keep stop bits and parity")
            << "data" << int(ModbusData8) << "FT_SetDataCharacteristics 8 2 2";
    QTest::newRow("stop bits keep data bits and parity")
            << "stop" << int(ModbusStop1) << "FT_SetDataCharacteristics 7 0 2";
    QTest::newRow("speed") << "baud" << 19200 << "FT_SetBaudRate 19200";
}

void tst_KelmarinModbusDevice::settingsReprogramAnOpenAdapter()
{
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(QString, call);
    KelmarinModbusDevice device(0, 9600);
    QVERIFY(device.setDataBits(ModbusData7));
    QVERIFY(device.setStopBits(ModbusStop2));
    QVERIFY(device.setParityBits(ModbusParityEven));
    QVERIFY(device.open());
    // Clearing the records leaves only the calls made by the setting change to compare.
    m_fake->clearRecords();

    bool changed = false;
    if (setting == QLatin1String("parity"))
        changed = device.setParityBits(ModbusParityBits(value));
    else if (setting == QLatin1String("data"))
        changed = device.setDataBits(ModbusDataBits(value));
    else if (setting == QLatin1String("stop"))
        changed = device.setStopBits(ModbusStopBits(value));
    else
        changed = device.setBaudrate(value);
    QVERIFY(changed);
    // A change on an open adapter re-sends only the one D2XX call it affects, not the whole open
    // sequence.
    QCOMPARE(m_fake->calls(), QStringList{call});
}

void tst_KelmarinModbusDevice::refusedSettingIsUndone()
{
    KelmarinModbusDevice device(0, 9600);
    QVERIFY(device.open());
    m_fake->failOn(D2xxFake::SetDataCharacteristics);
    m_fake->failOn(D2xxFake::SetBaudRate);
    // When the adapter refuses a setting, the setter returns false and the stored value goes back
    // to what it was: no parity and 9600 baud.
    QVERIFY(!device.setParityBits(ModbusParityEven));
    QCOMPARE(device.parityBits(), ModbusParityNone);
    QVERIFY(!device.setBaudrate(19200));
    QCOMPARE(device.baudRate(), 9600);
    // The base rule still refuses before the adapter is asked.
    m_fake->clearRecords();
    QVERIFY(!device.setStopBits(ModbusStop1_5));
    QVERIFY(m_fake->calls().isEmpty());
}

void tst_KelmarinModbusDevice::sendDataWritesAllAtOnce()
{
    KelmarinModbusDevice device(0, 115200);
    const QByteArray bytes = numberedBytes(300);
    // A closed device refuses to send.
    QVERIFY(!device.sendData(bytes));
    QVERIFY(device.open());
    QVERIFY(device.sendData(bytes));
    // Unlike sendFrame, sendData hands all 300 bytes to a single write.
    QCOMPARE(m_fake->writes(), QList<QByteArray>{bytes});
    m_fake->setWriteLimit(100);
    // A short write of 100 of the 300 bytes makes sendData fail.
    QVERIFY(!device.sendData(bytes));
}

// The adapter wired to the simulated line: the send thread's polled reads
// and writes go through the D2XX calls.
void tst_KelmarinModbusDevice::masterScansOverTheAdapter()
{
    SimBus bus;
    bus.addDrive(2)->setHardwareVersion(0x00100271);
    // The fake's write callback feeds the simulated line, and its read callback returns up to 4096
    // bytes from it, so the device reaches the simulated drive at address 2 through D2XX calls.
    m_fake->setLine([&bus](const QByteArray &bytes) { bus.write(bytes); },
                    [&bus] { return bus.read(4096); });
    Fieldlink master;
    FrameRecorder frames(&master);
    QVERIFY(master.run(new KelmarinModbusDevice(0, 115200)));

    master.scanMOtors(1, 3);
    // The scan must find address 2 and report its hardware version, decoded the same way the test
    // decodes the configured value.
    QTRY_COMPARE_WITH_TIMEOUT(master.getHardWareVersion(2),
                              Algorithm::decodeHardwareVersion(0x00100271, QString(), QString()),
                              30000);
    QCOMPARE(master.getOnlineMotors(), QList<int>{2});
    const QVector<DataFrame> replies = frames.frames(DataFrame::Received);
    QVERIFY(!replies.isEmpty());
    // The first reply starts with address 2, function 0x04 and a byte count of 4.
    QCOMPARE(replies.first().datas.left(3), QByteArray::fromHex("020404"));
    master.stop();
    // Stopping the master closes the adapter handle.
    QCOMPARE(m_fake->openPorts(), 0);
}

// The adapter goes away with the bus open: the send thread ends the bus
// with its own entry, and new requests are refused.
void tst_KelmarinModbusDevice::unpluggedAdapterEndsTheBus()
{
    Fieldlink master;
    QVERIFY(master.run(new KelmarinModbusDevice(0, 115200)));
    m_fake->failOn(D2xxFake::Write, FT_IO_ERROR);
    // The first request is still accepted because it is only queued; once the send thread's write
    // fails and the device closes, later requests are refused.
    QVERIFY(master.DirectSendData(QByteArray::fromHex("010300000001"), 100));
    QTRY_VERIFY_WITH_TIMEOUT(!master.DirectSendData(QByteArray::fromHex("010300000001"), 100),
                             10000);
    QStringList errors;
    // Entries are collected across polls, because each errorsOf call empties the run log.
    auto busEnded = [&errors] {
        errors += errorsOf(QStringLiteral("Fieldlink"));
        return !errors.filter(QStringLiteral("总线设备已关闭")).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(busEnded(), 10000);
    QCOMPARE(m_fake->openPorts(), 0);
    master.stop();
}

void tst_KelmarinModbusDevice::idleAdapterIsWatched_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::newRow("unplugged") << true;
    QTest::newRow("stays plugged in") << false;
}

// An idle bus looks at the adapter's queue now and then, without writing or
// reading: an adapter that goes away ends the bus by itself, once; one that
// stays keeps it, over several looks.
void tst_KelmarinModbusDevice::idleAdapterIsWatched()
{
    QFETCH(bool, unplug);
    // Atomic because the read callback runs on the send thread while the test thread polls the
    // count.
    std::atomic<int> looks{0};
    m_fake->setLine([](const QByteArray &) {},
                    [&looks] {
                        ++looks;
                        return QByteArray();
                    });
    Fieldlink master;
    QSignalSpy ends(&master, &Fieldlink::busEnded);
    QVERIFY(master.run(new KelmarinModbusDevice(0, 115200)));
    // Drops the entries logged while the bus was opened, so only the close entry is compared
    // later.
    takeRunLog();

    if (unplug) {
        m_fake->failOn(D2xxFake::GetQueueStatus, FT_IO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 10000);
        QCOMPARE(errorsOf(Topic),
                 QStringList{QStringLiteral("FT_GetQueueStatus 失败（4），适配器已断开或出错，"
                                            "设备已关闭")});
        QCOMPARE(m_fake->openPorts(), 0);
        QVERIFY(!master.DirectSendData(QByteArray::fromHex("010300000001"), 100));
    } else {
        // At least four reads show several idle checks of the adapter while the bus stays open.
        QTRY_VERIFY_WITH_TIMEOUT(looks >= 4, 10000);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(m_fake->openPorts(), 1);
    }
    // Waiting four idle-check periods shows that busEnded is not emitted a second time, nor at all
    // while the adapter stays plugged in.
    QTest::qWait(4 * ModbusSendThread::IdleCheckMs);
    QCOMPARE(ends.count(), unplug ? 1 : 0);
    // Idle checks never write to the adapter.
    QVERIFY(m_fake->writes().isEmpty());
    master.stop();
    // The read callback captures the local looks by reference, but the fake lives on until
    // cleanup, so the callbacks are cleared before looks goes out of scope.
    m_fake->setLine(nullptr, nullptr);
}

void tst_KelmarinModbusDevice::realBackendFindsNoAdapter()
{
    m_fake.reset(); // back to libftdi1
    // With no adapter attached to the machine, the real back end counts none, and open fails with
    // the same warning as the fake.
    QCOMPARE(KelmarinModbusDevice::availableDeviceCount(), 0);
    KelmarinModbusDevice device(0, 115200);
    QTest::ignoreMessage(QtWarningMsg, "KelmarinModbusDevice::open faild on FT_Open");
    QVERIFY(!device.open());
    QVERIFY(!device.isOpen());
}

QTEST_MAIN(tst_KelmarinModbusDevice)
#include "tst_kelmarinmodbusdevice.moc"
