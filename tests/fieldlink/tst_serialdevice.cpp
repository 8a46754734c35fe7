#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "ptypair.h"
#include "simalarmfunctions.h"
#include "simbus.h"
#include "simptyserver.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

#include <poll.h>

class tst_SerialDevice : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void open_data();
    void open();
    void failedOpenIsDeletedByTheMaster();
    void speedChangeOnOpenPort();
    void refusedSpeedIsLoggedAsItIs();
    void connectionCheckOnlyLooks();
    void alarmHistoryOverTheLine_data();
    void alarmHistoryOverTheLine();

private:
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_server;
};

void tst_SerialDevice::init()
{
    m_bus.reset(new SimBus);
    m_server.reset(new SimPtyServer(m_bus.get()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void tst_SerialDevice::cleanup()
{
    m_server.reset();
    m_bus.reset();
}

// The line runs at the speed asked for or not at all.
void tst_SerialDevice::open_data()
{
    QTest::addColumn<bool>("existingPort");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("opens");

    QTest::newRow("115200") << true << 115200 << true;
    QTest::newRow("9600") << true << 9600 << true;
    QTest::newRow("speed the port does not know") << true << 14400 << false;
    QTest::newRow("speed 0") << true << 0 << false;
    QTest::newRow("negative speed") << true << -115200 << false;
    QTest::newRow("missing port") << false << 115200 << false;
}

void tst_SerialDevice::open()
{
    QFETCH(bool, existingPort);
    QFETCH(int, baud);
    QFETCH(bool, opens);

    QTemporaryDir dir;
    const QString port =
            existingPort ? m_server->slavePath() : dir.filePath(QStringLiteral("ttyNone"));
    ExtSerialPortModbusDevice device(port, baud);
    QCOMPARE(device.open(), opens);
    QCOMPARE(device.isOpen(), opens);
    if (opens) {
        QCOMPARE(device.baudRate(), baud);
        QTRY_COMPARE_WITH_TIMEOUT(m_bus->baudRate(), baud, 10000);
    }
    device.close();
    QVERIFY(!device.isOpen());

    // The port set later is the one the next open uses.
    ExtSerialPortModbusDevice later;
    later.setSerialPort(m_server->slavePath());
    QVERIFY(later.open());
}

void tst_SerialDevice::failedOpenIsDeletedByTheMaster()
{
    QTemporaryDir dir;
    Fieldlink master;
    auto *device = new ExtSerialPortModbusDevice(dir.filePath(QStringLiteral("ttyNone")), 115200);
    QPointer<ExtSerialPortModbusDevice> watch(device);
    QVERIFY(!master.run(device));
    QVERIFY(watch.isNull());
    QVERIFY(!master.DirectSendData(QByteArray::fromHex("010400000002"), 100));
}

// A change on an open port reaches the line at once; one the port refuses
// leaves both the device and the line as they were.
void tst_SerialDevice::speedChangeOnOpenPort()
{
    ExtSerialPortModbusDevice device(m_server->slavePath(), 115200);
    QVERIFY(device.open());
    QVERIFY(device.setBaudrate(9600));
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->baudRate(), 9600, 10000);
    QVERIFY(!device.setBaudrate(14400));
    QCOMPARE(device.baudRate(), 9600);
    QVERIFY(!device.setBaudrate(0));
    QCOMPARE(device.baudRate(), 9600);
    QVERIFY(device.setStopBits(ModbusStop2));
    QCOMPARE(device.stopBits(), ModbusStop2);
    QVERIFY(!device.setDataBits(ModbusData5));
    QCOMPARE(device.dataBits(), ModbusData8);
    QTest::qWait(100); // the line is polled; a refused speed must not show up
    QCOMPARE(m_bus->baudRate(), 9600);
}

// A speed the port does not take is reported as refused, never as a line
// running at a fallback speed.
void tst_SerialDevice::refusedSpeedIsLoggedAsItIs()
{
    takeRunLog();
    ExtSerialPortModbusDevice device(m_server->slavePath(), 14400);
    QVERIFY(!device.open());
    QVERIFY(device.setBaudrate(115200));
    QVERIFY(device.open());
    QVERIFY(!device.setBaudrate(14400));
    QCOMPARE(device.baudRate(), 115200);

    QStringList texts;
    for (const LoggedEntry &entry : takeRunLog())
        texts.append(entry.topic + QLatin1Char(' ') + entry.content);
    QCOMPARE(texts.filter(QStringLiteral("38400")), QStringList());
    QCOMPARE(texts.filter(QStringLiteral("14400")),
             QStringList{QStringLiteral("ExtSerialPortModbusDevice 串口 %1 不支持波特率 "
                                        "14400，未打开")
                                 .arg(m_server->slavePath())});
}

// The idle look at the line takes no byte: input waiting stays for the next
// read. Only a hang-up makes it fail, and then the device is closed.
void tst_SerialDevice::connectionCheckOnlyLooks()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    ExtSerialPortModbusDevice device(pty.slavePath(), 115200);
    QVERIFY(device.open());
    QVERIFY(device.checkConnection());

    QVERIFY(pty.write(QByteArray::fromHex("0103")));
    pollfd slave{pty.slaveFd(), POLLIN, 0};
    QCOMPARE(::poll(&slave, 1, 10000), 1); // the bytes wait on the line
    for (int i = 0; i < 3; ++i)
        QVERIFY(device.checkConnection());
    DataFrame waiting;
    QVERIFY(device.recvFrame(waiting, 1000));
    QCOMPARE(waiting.datas, QByteArray::fromHex("0103"));

    takeRunLog();
    pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!device.checkConnection(), 10000);
    QVERIFY(!device.isOpen());
    QStringList errors;
    for (const LoggedEntry &entry : takeRunLog())
        if (entry.topic == QLatin1String("ExtSerialPortModbusDevice"))
            errors.append(entry.content);
    QCOMPARE(errors,
             QStringList{QStringLiteral("串口 %1 读失败（线路断开或出错），设备已关闭")
                                 .arg(pty.slavePath())});
}

// A 63-family drive answers the alarm history (diagnostics 23) with the
// sub-function and 16 codes, 38 bytes with the CRC. Through the real serial
// device, at the line's own pace, the reply is handed on whole as soon as
// its last byte is in, also right behind another drive's history: the next
// request goes out after the frame gap, never after the long silence that
// ends a broken frame. Timed by the master's own stamps, the fastest of a
// few rounds, so that a loaded machine does not decide it.
void tst_SerialDevice::alarmHistoryOverTheLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("before"); // on the line right before the reply
    QTest::addColumn<int>("boundMs"); // reply wire time + the silence padding

    const QByteArray none;
    QTest::newRow("115200") << 115200 << none << 4 + 100;
    QTest::newRow("9600") << 9600 << none << 40 + 100;
    QTest::newRow("behind another drive's history")
            << 115200
            << QByteArray::fromHex("0208001743100000000000000000000000000000"
                                   "000000000000000000000000000000004890")
            << 4 + 100;
}

void tst_SerialDevice::alarmHistoryOverTheLine()
{
    QFETCH(int, baud);
    QFETCH(QByteArray, before);
    QFETCH(int, boundMs);
    QCOMPARE(int(AbstractModbusDevice::SilencePaddingMs), 100);

    SimDrive *drive = m_bus->addDrive(1);
    drive->withState([](SimDriveState &s) {
        SimAlarms::makeModel63(s);
        SimAlarms::raise(s, 0x2200);
        SimAlarms::raise(s, 0x3110);
    });
    SimFaults faults;
    faults.garbageBefore = before;
    drive->setFaults(faults);
    m_bus->setLineEmulation(true);
    const QByteArray history = QByteArray::fromHex(
            "0108001731102200000000000000000000000000000000000000000000000000000000000DCE");

    takeRunLog();
    Fieldlink master;
    FrameRecorder recorder(&master);
    QVERIFY(master.run(new ExtSerialPortModbusDevice(m_server->slavePath(), baud)));
    qint64 fastestUs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        recorder.clear();
        QVERIFY(master.DirectSendData(QByteArray::fromHex("010800170000"), 2000));
        QVERIFY(master.DirectSendData(QByteArray::fromHex("010400000002"), 2000));
        const auto readAnswered = [&recorder] {
            for (const DataFrame &reply : recorder.replies(0x04))
                if (reply.parsedDatas.mid(2, 2) == QByteArray(2, '\0'))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readAnswered(), 10000);

        const QVector<DataFrame> frames = recorder.frames();
        int own = -1;
        for (int i = 0; i < frames.size() && own < 0; ++i)
            if (frames.at(i).direction == DataFrame::Received &&
                frames.at(i).datas.startsWith(QByteArray::fromHex("0108")))
                own = i;
        QVERIFY2(own >= 0, "the history reply was not handed on");
        QCOMPARE(frames.at(own).datas, history);
        int next = own + 1;
        while (next < frames.size() && frames.at(next).direction != DataFrame::Sent)
            ++next;
        QVERIFY(next < frames.size());
        fastestUs = qMin(fastestUs, frames.at(next).timestamp - frames.at(own).timestamp);
    }
    QVERIFY2(fastestUs < boundMs * 1000, qPrintable(QString::number(fastestUs)));
    QVERIFY(logged(takeRunLog(), QStringLiteral("接收帧CRC错误")).isEmpty());
    master.stop();
}

QTEST_GUILESS_MAIN(tst_SerialDevice)
#include "tst_serialdevice.moc"
