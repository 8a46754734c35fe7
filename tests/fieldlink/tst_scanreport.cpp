// A scan that ends without finding a drive says so in the run log, naming
// the range, the line and the replies that failed their CRC; a scan that
// finds one, or that the bus cut short, writes nothing of the kind.

#include "d2xxfake.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "kelmarinmodbusdevice.h"
#include "modbussendthread.h"
#include "runlogtablemodel.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_ScanReport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanEnd_data();
    void scanEnd();
    void scanCutShort_data();
    void scanCutShort();
    void newScanTakesOver();
    void requestsThatRunToTheirEnd();

private:
    AbstractModbusDevice *deviceOver(const QString &transport);
    void waitForQueueDone();
    QStringList scanWarnings();

    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_ptyServer;
    std::unique_ptr<SimTcpServer> m_tcpServer;
    std::unique_ptr<D2xxFake> m_adapter;
    QTemporaryDir m_dir;
    QString m_portName; // the serial port the device opens
    std::unique_ptr<Fieldlink> m_master;
    std::unique_ptr<FrameRecorder> m_frames;
    QVector<LoggedEntry> m_log;
};

void tst_ScanReport::init()
{
    m_bus.reset(new SimBus);
    m_master.reset(new Fieldlink);
    m_frames.reset(new FrameRecorder(m_master.get()));
    takeRunLog();
    m_log.clear();
}

void tst_ScanReport::cleanup()
{
    m_master->stop();
    m_frames.reset();
    m_master.reset();
    m_ptyServer.reset();
    m_tcpServer.reset();
    m_adapter.reset();
    m_bus.reset();
}

// A bus device on m_bus, its line set apart from the defaults where the
// transport has one; null when its server does not start.
AbstractModbusDevice *tst_ScanReport::deviceOver(const QString &transport)
{
    if (transport.startsWith(QLatin1String("pty"))) {
        m_ptyServer.reset(new SimPtyServer(m_bus.get()));
        if (!m_ptyServer->start())
            return nullptr;
        m_portName = m_ptyServer->slavePath();
        // "ptylink": the port under a name with a percent sign in it.
        if (transport == QLatin1String("ptylink")) {
            const QString link = m_dir.filePath(QStringLiteral("tty%1"));
            if (!QFile::link(m_portName, link))
                return nullptr;
            m_portName = link;
        }
        auto *device = new ExtSerialPortModbusDevice(m_portName, 19200);
        device->setParityBits(ModbusParityEven);
        return device;
    }
    if (transport == QLatin1String("tcp")) {
        m_tcpServer.reset(new SimTcpServer(m_bus.get()));
        if (!m_tcpServer->start())
            return nullptr;
        return new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcpServer->port());
    }
    if (transport == QLatin1String("adapter")) {
        m_adapter.reset(new D2xxFake);
        SimBus *bus = m_bus.get();
        m_adapter->setLine([bus](const QByteArray &bytes) { bus->write(bytes); },
                           [bus] { return bus->read(4096); });
        auto *device = new KelmarinModbusDevice(0, 9600);
        device->setFraming(ModbusData7, ModbusStop2);
        device->setParityBits(ModbusParityOdd);
        return device;
    }
    return new SimModbusDevice(m_bus.get());
}

// Requests are taken in order: once a request queued now has gone out,
// everything queued before it, the scan included, has run to its end.
void tst_ScanReport::waitForQueueDone()
{
    const QByteArray marker = QByteArray::fromHex("F00300000001");
    const auto markersSent = [this, &marker] {
        int count = 0;
        for (const DataFrame &frame : m_frames->frames(DataFrame::Sent))
            count += frame.datas == withCrc(marker.toHex()) ? 1 : 0;
        return count;
    };
    const int before = markersSent();
    QVERIFY(m_master->DirectSendData(marker, 0));
    QTRY_COMPARE_WITH_TIMEOUT(markersSent(), before + 1, 60000);
}

// Scan warnings written so far, as "level topic: text".
QStringList tst_ScanReport::scanWarnings()
{
    m_log += takeRunLog();
    QStringList out;
    for (const LoggedEntry &entry : m_log)
        if (entry.content.startsWith(QStringLiteral("扫描地址")))
            out.append(
                    QStringLiteral("%1 %2: %3").arg(entry.level).arg(entry.topic, entry.content));
    return out;
}

void tst_ScanReport::scanEnd_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QVector<int>>("fine"); // drives that answer
    QTest::addColumn<QVector<int>>("garbled"); // drives whose replies fail their CRC
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("warning"); // %1: port or path; empty: none

    const QVector<int> none;
    const QString sim = QStringLiteral("SimModbusDevice，115200 bps，8 数据位，无校验，1 停止位");
    QTest::newRow("nothing answers")
            << "sim" << none << none << 1 << 5
            << QStringLiteral("扫描地址 1~5 结束，未发现电机（%1）；扫描期间 0 个应答CRC错误")
                       .arg(sim);
    QTest::newRow("garbled replies")
            << "sim" << none << QVector<int>{2, 4} << 1 << 5
            << QStringLiteral("扫描地址 1~5 结束，未发现电机（%1）；扫描期间 2 个应答CRC错误，"
                              "线路设置可能与电机不符")
                       .arg(sim);
    QTest::newRow("garbled replies on a serial line")
            << "pty" << none << QVector<int>{3} << 2 << 4
            << QStringLiteral(
                       "扫描地址 2~4 结束，未发现电机（串口 %1，19200 bps，8 数据位，偶校验，1 "
                       "停止位）；扫描期间 1 个应答CRC错误，线路设置可能与电机不符");
    // The scan's only read is also its last.
    QTest::newRow("one garbled address")
            << "sim" << none << QVector<int>{4} << 4 << 4
            << QStringLiteral("扫描地址 4~4 结束，未发现电机（%1）；扫描期间 1 个应答CRC错误，"
                              "线路设置可能与电机不符")
                       .arg(sim);
    QTest::newRow("port named with a percent sign")
            << "ptylink" << none << none << 1 << 1
            << QStringLiteral(
                       "扫描地址 1~1 结束，未发现电机（串口 %1，19200 bps，8 数据位，偶校验，1 "
                       "停止位）；扫描期间 0 个应答CRC错误");
    QTest::newRow("nothing answers through the adapter")
            << "adapter" << none << none << 1 << 2
            << QStringLiteral("扫描地址 1~2 结束，未发现电机（USB-485 适配器 0，9600 bps，7 "
                              "数据位，奇校验，2 停止位）；扫描期间 0 个应答CRC错误");
    QTest::newRow("nothing answers over TCP")
            << "tcp" << none << none << 1 << 3
            << QStringLiteral(
                       "扫描地址 1~3 结束，未发现电机（Modbus TCP 127.0.0.1:%1）；扫描期间 0 "
                       "个应答CRC错误");
    QTest::newRow("reversed range past the last slave")
            << "sim" << none << none << 250 << 246
            << QStringLiteral("扫描地址 246~247 结束，未发现电机（%1）；扫描期间 0 个应答CRC错误")
                       .arg(sim);
    QTest::newRow("only the broadcast address")
            << "sim" << none << none << 0 << 0
            << QStringLiteral("扫描地址 0~0 结束，未发现电机（%1）；扫描期间 0 个应答CRC错误")
                       .arg(sim);
    QTest::newRow("one drive answers") << "sim" << QVector<int>{3} << none << 1 << 5 << QString();
    QTest::newRow("one answers among garbled")
            << "sim" << QVector<int>{5} << QVector<int>{2, 4} << 1 << 5 << QString();
    QTest::newRow("the last address answers")
            << "pty" << QVector<int>{4} << none << 2 << 4 << QString();
    QTest::newRow("one answers over TCP")
            << "tcp" << QVector<int>{1} << none << 1 << 3 << QString();
    // A garbled drive outside the range was read before the scan.
    QTest::newRow("bad replies before the scan are not counted")
            << "sim" << none << QVector<int>{9} << 1 << 3
            << QStringLiteral("扫描地址 1~3 结束，未发现电机（%1）；扫描期间 0 个应答CRC错误")
                       .arg(sim);
}

void tst_ScanReport::scanEnd()
{
    QFETCH(QString, transport);
    QFETCH(QVector<int>, fine);
    QFETCH(QVector<int>, garbled);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, warning);

    for (int slave : fine)
        m_bus->addDrive(slave);
    SimFaults badCrc;
    badCrc.badCrc = true;
    for (int slave : garbled)
        m_bus->addDrive(slave)->setFaults(badCrc);
    AbstractModbusDevice *device = deviceOver(transport);
    QVERIFY(device);
    QVERIFY(m_master->run(device));
    if (warning.isEmpty())
        ;
    else if (m_ptyServer)
        warning = warning.arg(m_portName);
    else if (m_tcpServer)
        warning = warning.arg(m_tcpServer->port());

    for (int slave : garbled) {
        if (slave >= qMin(first, last) && slave <= qMax(first, last))
            continue;
        QByteArray read = QByteArray::fromHex("000400000002");
        read[0] = char(slave);
        QVERIFY(m_master->DirectSendData(read, 100));
        QTRY_VERIFY_WITH_TIMEOUT(
                !logged(m_log += takeRunLog(), QStringLiteral("接收帧CRC错误")).isEmpty(), 30000);
    }

    m_master->scanMOtors(first, last);
    waitForQueueDone();
    QVERIFY(!m_master->isScanning());
    const QStringList expected = warning.isEmpty()
            ? QStringList()
            : QStringList{QStringLiteral("%1 Fieldlink: %2")
                                  .arg(RunLogTableModel::Warning)
                                  .arg(warning)};
    QCOMPARE(scanWarnings(), expected);
    QCOMPARE(logged(m_log, QStringLiteral("接收帧CRC错误")).size(), garbled.size());
    QCOMPARE(m_master->getOnlineMotors(), QList<int>(fine.cbegin(), fine.cend()));
}

void tst_ScanReport::scanCutShort_data()
{
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("bus closed") << false;
    QTest::newRow("line hung up") << true;
}

// A scan over silent addresses is cut short: it did not find nothing, it
// did not finish, and says nothing. The next bus's scan reports as usual.
void tst_ScanReport::scanCutShort()
{
    QFETCH(bool, hangUp);
    AbstractModbusDevice *device = deviceOver(QStringLiteral("pty"));
    QVERIFY(device);
    QVERIFY(m_master->run(device));
    // About 125 ms per address: far from its end when it is cut.
    m_master->scanMOtors(1, 30);
    QTRY_VERIFY_WITH_TIMEOUT(m_frames->count(DataFrame::Sent) >= 2, 30000);
    QVERIFY(m_master->isScanning());
    if (hangUp) {
        m_ptyServer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(
                !logged(m_log += takeRunLog(), QStringLiteral("总线设备已关闭")).isEmpty(), 30000);
    }
    m_master->stop();
    QVERIFY(m_frames->count(DataFrame::Sent) < 30);
    QCOMPARE(scanWarnings(), QStringList());
    // Nothing waits for the end of a scan cut short.
    QVERIFY(!m_master->isScanning());

    m_ptyServer.reset(); // it would read the line too
    m_bus->addDrive(12);
    QVERIFY(m_master->run(new SimModbusDevice(m_bus.get())));
    m_master->scanMOtors(11, 12);
    // The drive found is asked for its version: it would answer during the
    // next scan and be found there again.
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->getHardWareVersion(12).isEmpty(), 30000);
    waitForQueueDone();
    QCOMPARE(m_master->getOnlineMotors(), QList<int>{12});
    QCOMPARE(scanWarnings(), QStringList());
    m_master->scanMOtors(13, 14);
    waitForQueueDone();
    QCOMPARE(scanWarnings(),
             QStringList{QStringLiteral("%1 Fieldlink: 扫描地址 13~14 结束，未发现电机（"
                                        "SimModbusDevice，115200 bps，8 数据位，无校验，1 "
                                        "停止位）；扫描期间 0 个应答CRC错误")
                                 .arg(RunLogTableModel::Warning)});
}

// A scan started while the last one is still on the line takes over: only
// it reports, once, when its own last read has run.
void tst_ScanReport::newScanTakesOver()
{
    QVERIFY(m_master->run(new SimModbusDevice(m_bus.get())));
    // About 125 ms per address: the first is far from its end.
    m_master->scanMOtors(1, 20);
    m_master->scanMOtors(21, 22);
    QVERIFY(m_frames->count(DataFrame::Sent) < 20);
    QVERIFY(m_master->isScanning());
    waitForQueueDone();
    QVERIFY(!m_master->isScanning());
    QCOMPARE(scanWarnings(),
             QStringList{QStringLiteral("%1 Fieldlink: 扫描地址 21~22 结束，未发现电机（"
                                        "SimModbusDevice，115200 bps，8 数据位，无校验，1 "
                                        "停止位）；扫描期间 0 个应答CRC错误")
                                 .arg(RunLogTableModel::Warning)});
}

// What the scan's end is told by: the send thread numbers requests in queue
// order and reports each that ran to its end, answered or not, but not one
// that a closing bus cut short.
void tst_ScanReport::requestsThatRunToTheirEnd()
{
    m_bus->addDrive(1);
    SimDrive *silent = m_bus->addDrive(2);
    SimFaults faults;
    faults.silent = true;
    silent->setFaults(faults);
    SimModbusDevice device(m_bus.get());
    QVERIFY(device.open());
    ModbusSendThread thread;
    QVector<quint64> finished;
    QMutex lock;
    connect(
            &thread, &ModbusSendThread::requestFinished, &thread,
            [&](quint64 id) {
                QMutexLocker locker(&lock);
                finished.append(id);
            },
            Qt::DirectConnection);
    const auto finishedIds = [&] {
        QMutexLocker locker(&lock);
        return finished;
    };
    const auto request = [](const char *hex, int timeoutMs) {
        DataFrame frame;
        frame.datas = withCrc(hex);
        frame.timestamp = ModbusSendThread::packTiming(timeoutMs, 1);
        return frame;
    };

    quint64 id = 0;
    QVERIFY(!thread.enqueue(request("010300000001", 100), &id)); // no bus yet
    thread.startBus(&device);
    quint64 answered = 0, timedOut = 0, cut = 0, never = 0;
    QVERIFY(thread.enqueue(request("010300000001", 500), &answered));
    QVERIFY(thread.enqueue(request("020300000001", 50), &timedOut));
    QVERIFY(thread.enqueue(request("020300000001", 30000), &cut));
    QVERIFY(thread.enqueue(request("010300000001", 500), &never));
    QCOMPARE(timedOut, answered + 1);
    QCOMPARE(cut, answered + 2);
    QCOMPARE(never, answered + 3);
    QTRY_COMPARE_WITH_TIMEOUT(finishedIds(), (QVector<quint64>{answered, timedOut}), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(journalRequests(*m_bus).size(), 3, 30000);
    thread.stopBus();
    QCOMPARE(finishedIds(), (QVector<quint64>{answered, timedOut}));

    // A new bus goes on numbering.
    thread.startBus(&device);
    QVERIFY(thread.enqueue(request("010300000001", 500), &id));
    QCOMPARE(id, never + 1);
    QTRY_COMPARE_WITH_TIMEOUT(finishedIds().size(), 3, 30000);
    QCOMPARE(finishedIds().last(), id);
    thread.stopBus();
}

QTEST_GUILESS_MAIN(tst_ScanReport)
#include "tst_scanreport.moc"
