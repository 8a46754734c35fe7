// Automatic addressing through the master, the real serial device and a
// pseudo-terminal to the simulated drives. The addressing operations send
// through the process-wide master, so that is the one under test.

#include "autoaddmotorthread.h"
#include "devgrove.h"
#include "devicetablemodel.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "simvendorfunctions.h"
#include "tcpmodbusdevice.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const int ProbeAddr = 1;
const int PeriodMs = 2000;
const int BootMs = 300; // well inside the second the thread waits for the new address
const int QuickBootMs = 100; // ... with room to spare on a busy machine
// An online test at the probe address that found nobody, or was answered
// late: logged by design.
const QString ProbeTimeout = QStringLiteral("请求应答超时30: 01 04 00 00 00 01 31 CA");

QByteArray onlineTest(int nAddr)
{
    QByteArray frame = QByteArray::fromHex("0004 0000 0001");
    frame[0] = char(nAddr);
    return withCrc(frame.toHex());
}

bool isOnlineTest(const QByteArray &request)
{
    return request.size() == 8 && request == onlineTest(quint8(request.at(0)));
}

bool isVersionQuery(const QByteArray &request)
{
    return request.size() == 8 && request.mid(1, 5) == QByteArray::fromHex("0400040002");
}

QList<int> addressRange(int first, int last)
{
    QList<int> out;
    for (int nAddr = first; nAddr <= last; ++nAddr)
        out.append(nAddr);
    return out;
}

enum Transport { InProcess, Pty, Tcp };

} // namespace

class tst_AutoAddMotor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void movesNewDriveToFreeAddress_data();
    void movesNewDriveToFreeAddress();
    void fullTreeWritesNothing();
    void idleProbeOncePerPeriod();
    void stopDuringNewAddressWait();
    void stopWhileTheProbeWaitsForTheBus();
    void closingTheBusStopsAddressing();
    void stopRightAfterStart();
    void oldAddressLeavesTreeAndGrid_data();
    void oldAddressLeavesTreeAndGrid();

private:
    void openBus();
    void openBusOver(Transport transport);
    QList<int> treeItemAddrs() const;
    bool isOnline(int nAddr) const;
    SimDrive *plugNewDrive(int bootMs = BootMs);
    void putInTree(const QList<int> &addrs);
    AutoAddMotorThread *thread() const;
    int countRequests(bool (*matches)(const QByteArray &)) const;
    QVector<qint64> probeTimesUs() const;
    void verifyOnlyProbeTimeouts();

    Fieldlink &m_master = Fieldlink::getInstance();
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_server;
    std::unique_ptr<SimTcpServer> m_tcpServer;
    std::unique_ptr<QTreeWidget> m_widget;
    std::unique_ptr<Devgrove> m_tree;
    std::unique_ptr<DeviceTableModel> m_grid;
};

void tst_AutoAddMotor::init()
{
    m_bus.reset(new SimBus);
    m_widget.reset(new QTreeWidget);
    m_tree.reset(new Devgrove);
    m_tree->bindUI(m_widget.get());
    m_tree->addRootItem(QStringLiteral("Modbus Master"));
    m_master.setDeviceTree(m_tree.get());
    takeRunLog();
}

void tst_AutoAddMotor::cleanup()
{
    m_master.stop();
    QVERIFY(!thread()->isRunning());
    m_master.setDeviceTree(nullptr);
    m_master.setDeviceTableModel(nullptr);
    m_grid.reset();
    m_tree.reset();
    m_widget.reset();
    m_server.reset();
    m_tcpServer.reset();
    m_bus.reset();
}

void tst_AutoAddMotor::openBus()
{
    if (!m_server) {
        m_server.reset(new SimPtyServer(m_bus.get()));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }
    QVERIFY(m_master.run(new ExtSerialPortModbusDevice(m_server->slavePath(), 115200)));
}

void tst_AutoAddMotor::openBusOver(Transport transport)
{
    switch (transport) {
    case InProcess:
        QVERIFY(m_master.run(new SimModbusDevice(m_bus.get())));
        break;
    case Pty:
        openBus();
        break;
    case Tcp:
        m_tcpServer.reset(new SimTcpServer(m_bus.get()));
        QVERIFY2(m_tcpServer->start(), qPrintable(m_tcpServer->errorString()));
        QVERIFY(m_master.run(
                new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcpServer->port())));
        break;
    }
}

bool tst_AutoAddMotor::isOnline(int nAddr) const
{
    return m_grid->data(m_grid->getDeviceIndex(nAddr), Qt::EditRole).toBool();
}

// Addresses of the motor items the widget shows, in tree order.
QList<int> tst_AutoAddMotor::treeItemAddrs() const
{
    QList<int> out;
    QTreeWidgetItem *root = m_widget->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        out.append(root->child(i)->data(0, Qt::UserRole).toInt());
    return out;
}

SimDrive *tst_AutoAddMotor::plugNewDrive(int bootMs)
{
    SimDrive *drive = m_bus->addDrive(ProbeAddr);
    if (drive)
        drive->withState([bootMs](SimDriveState &s) { s.model<SimCommands>().bootMs = bootMs; });
    return drive;
}

void tst_AutoAddMotor::putInTree(const QList<int> &addrs)
{
    for (int nAddr : addrs)
        m_tree->addMotor(nAddr, QString());
    QCOMPARE(m_master.getMotorAddrs(), addrs);
}

AutoAddMotorThread *tst_AutoAddMotor::thread() const
{
    auto *found = m_master.findChild<AutoAddMotorThread *>();
    Q_ASSERT(found);
    return found;
}

int tst_AutoAddMotor::countRequests(bool (*matches)(const QByteArray &)) const
{
    const QVector<QByteArray> requests = journalRequests(*m_bus);
    return int(std::count_if(requests.cbegin(), requests.cend(), matches));
}

// Bus times of the online tests at the probe address.
QVector<qint64> tst_AutoAddMotor::probeTimesUs() const
{
    QVector<qint64> out;
    for (const SimJournalEntry &entry : m_bus->journal())
        if (entry.kind == SimJournalEntry::Request && entry.bytes == onlineTest(ProbeAddr))
            out.append(entry.firstUs);
    return out;
}

// Where only probes went out, the only errors are their timeouts (and the
// master's note of a late frame on a busy machine).
void tst_AutoAddMotor::verifyOnlyProbeTimeouts()
{
    for (const LoggedEntry &entry : takeRunLog()) {
        if (entry.level != 1 || entry.content.startsWith(QStringLiteral("数据传输延迟过大")))
            continue;
        QVERIFY2(entry.topic == QStringLiteral("Fieldlink") && entry.content == ProbeTimeout,
                 qPrintable(entry.topic + QLatin1String(": ") + entry.content));
    }
}

void tst_AutoAddMotor::movesNewDriveToFreeAddress_data()
{
    QTest::addColumn<QList<int>>("tree");
    QTest::addColumn<QList<int>>("drives"); // already on the bus besides the new one
    QTest::addColumn<int>("expected");
    QTest::addColumn<QVector<QByteArray>>("before"); // requests before the reboot, hexadecimal

    const QByteArray probe = "010400000001";
    const QByteArray save = "010600087376";
    QTest::newRow("motors 1, 2, 3 in the tree")
            << QList<int>{1, 2, 3} << QList<int>{2, 3} << 4
            << QVector<QByteArray>{probe, "040400000001", "01100000000102 0004", save};
    QTest::newRow("a drive answers at 4 outside the tree")
            << QList<int>{1, 2, 3} << QList<int>{2, 3, 4} << 5
            << QVector<QByteArray>{probe, "040400000001", "01100000000102 0005", save};
    QTest::newRow("a gap in the tree; the probe address is never given")
            << QList<int>{2, 4} << QList<int>{2, 4} << 3
            << QVector<QByteArray>{probe, "030400000001", "01100000000102 0003", save};
}

void tst_AutoAddMotor::movesNewDriveToFreeAddress()
{
    QFETCH(QList<int>, tree);
    QFETCH(QList<int>, drives);
    QFETCH(int, expected);
    QFETCH(QVector<QByteArray>, before);

    for (int nAddr : drives)
        QVERIFY(m_bus->addDrive(nAddr));
    openBus();
    putInTree(tree);
    SimDrive *drive = plugNewDrive();
    QVERIFY(drive);

    m_master.startAutoAddMotor();
    QTRY_VERIFY_WITH_TIMEOUT(m_master.getMotorAddrs().contains(expected), 15000);
    QCOMPARE(drive->address(), expected);
    QCOMPARE(drive->holding(0), quint16(expected));
    QCOMPARE(m_bus->drive(expected), drive);
    // The drive answered at the probe address, but was never taken as a motor there.
    QVERIFY(!m_master.getOnlineMotors().contains(ProbeAddr));
    QVERIFY(m_master.getOnlineMotors().contains(expected));
    m_master.stopAutoAddMotor();

    // Up to the reboot: probe, one online test at the free address, the
    // address write and the save. Version queries of motors that answered
    // are the master's own. On a busy machine a reply can miss its window:
    // the send thread then repeats the request, or the probe is given up and
    // tried again a period later. Every try must follow that one sequence,
    // and the last must be whole.
    QVector<QByteArray> wanted;
    for (const QByteArray &hex : before)
        wanted.append(withCrc(hex));
    QVector<QVector<QByteArray>> tries;
    const QByteArray reboot = withCrc("0110000400020452535400");
    for (const QByteArray &request : journalRequests(*m_bus)) {
        if (request == reboot)
            break;
        if (isVersionQuery(request) || (!tries.isEmpty() && tries.last().last() == request))
            continue;
        if (tries.isEmpty() || request == wanted.first())
            tries.append(QVector<QByteArray>());
        tries.last().append(request);
    }
    QVERIFY(!tries.isEmpty());
    for (const QVector<QByteArray> &tried : tries)
        QVERIFY2(tried == wanted.mid(0, tried.size()), tried.last().toHex(' ').constData());
    QCOMPARE(tries.last(), wanted);
    QCOMPARE(countRequests(
                     [](const QByteArray &r) { return r == withCrc("0110000400020452535400"); }),
             1);
}

// With every address but the probe address in the tree there is nowhere to
// move a drive: only online tests go out.
void tst_AutoAddMotor::fullTreeWritesNothing()
{
    openBus();
    putInTree(addressRange(2, 247));
    SimDrive *drive = plugNewDrive();
    QVERIFY(drive);

    m_master.startAutoAddMotor();
    QTRY_VERIFY_WITH_TIMEOUT(probeTimesUs().size() >= 2, 10000);
    m_master.stopAutoAddMotor();

    const QVector<QByteArray> requests = journalRequests(*m_bus);
    for (const QByteArray &request : requests)
        QVERIFY2(isOnlineTest(request), request.toHex(' ').constData());
    QCOMPARE(drive->address(), ProbeAddr);
    QVERIFY(!m_master.getOnlineMotors().contains(ProbeAddr));
    verifyOnlyProbeTimeouts();
}

// Nothing at the probe address: one online test per period and nothing else.
void tst_AutoAddMotor::idleProbeOncePerPeriod()
{
    QVERIFY(m_bus->addDrive(2));
    openBus();
    putInTree({2});

    m_master.startAutoAddMotor();
    QTRY_VERIFY_WITH_TIMEOUT(probeTimesUs().size() >= 3, 15000);
    m_master.stopAutoAddMotor();

    const QVector<QByteArray> requests = journalRequests(*m_bus);
    for (const QByteArray &request : requests)
        QCOMPARE(request, onlineTest(ProbeAddr));
    const QVector<qint64> times = probeTimesUs();
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gapMs = (times.at(i) - times.at(i - 1)) / 1000;
        // Wide: the bus times carry the pseudo-terminal's own delays.
        QVERIFY2(gapMs >= PeriodMs - 300 && gapMs < PeriodMs + 1000,
                 qPrintable(QStringLiteral("probes %1 ms apart").arg(gapMs)));
    }
    verifyOnlyProbeTimeouts();
}

// A drive that does not come back at its new address: a stop during the
// one-second wait for it ends the wait at the next step.
void tst_AutoAddMotor::stopDuringNewAddressWait()
{
    openBus();
    putInTree({2, 3});
    QVERIFY(plugNewDrive(60000));

    m_master.startAutoAddMotor();
    // The first online test at the new address after the reboot: the wait runs.
    const QByteArray reboot = withCrc("0110000400020452535400");
    auto waiting = [&] {
        const QVector<QByteArray> requests = journalRequests(*m_bus);
        const int at = requests.indexOf(reboot);
        return at >= 0 && requests.indexOf(onlineTest(4), at) > at;
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 10000);

    QElapsedTimer timer;
    timer.start();
    m_master.stopAutoAddMotor();
    const qint64 stopMs = timer.elapsed();
    QVERIFY(!thread()->isRunning());
    // One 50 ms step and the online test under way (its echo and 50 ms);
    // the rest of the one-second wait would take far longer.
    QVERIFY2(stopMs < 600, qPrintable(QStringLiteral("stop took %1 ms").arg(stopMs)));
}

// The step under way when the stop comes still sees its frames: the probe
// that waits behind a slow request ends once its echo and ack time are
// through, not after its whole echo timeout.
void tst_AutoAddMotor::stopWhileTheProbeWaitsForTheBus()
{
    openBus();
    const QByteArray slow = QByteArray::fromHex("090400000001"); // nobody at 9
    QVERIFY(m_master.DirectSendData(slow, 1000));
    QTRY_VERIFY_WITH_TIMEOUT(!journalRequests(*m_bus).isEmpty(), 5000);
    m_master.startAutoAddMotor();
    QTest::qWait(200); // the probe is queued behind the slow request by now

    QElapsedTimer timer;
    timer.start();
    m_master.stopAutoAddMotor();
    const qint64 stopMs = timer.elapsed();
    // The rest of the slow request and 50 ms; the echo timeout is 2500 ms.
    QVERIFY2(stopMs < 2000, qPrintable(QStringLiteral("stop took %1 ms").arg(stopMs)));
    QTRY_COMPARE_WITH_TIMEOUT(journalRequests(*m_bus),
                              (QVector<QByteArray>{withCrc("090400000001"), onlineTest(ProbeAddr)}),
                              5000);
}

// Closing the bus ends addressing: the next bus is not probed, and
// addressing can be started again there.
void tst_AutoAddMotor::closingTheBusStopsAddressing()
{
    openBus();
    m_master.startAutoAddMotor();
    QTRY_VERIFY_WITH_TIMEOUT(!probeTimesUs().isEmpty(), 10000);
    QVERIFY(thread()->isAddressing());

    m_master.stop();
    QVERIFY(!thread()->isRunning());
    QVERIFY(!thread()->isAddressing());

    openBus();
    SimDrive *drive = plugNewDrive();
    QVERIFY(drive);
    // A reply from the probe address is a motor again.
    m_bus->clearJournal();
    QVERIFY(m_master.DirectSendData(QByteArray::fromHex("010400000002"), 100));
    QTRY_VERIFY_WITH_TIMEOUT(m_master.getOnlineMotors().contains(ProbeAddr), 10000);
    QCOMPARE(probeTimesUs().size(), 0);

    m_master.startAutoAddMotor();
    QTRY_COMPARE_WITH_TIMEOUT(drive->address(), 2, 15000);
}

// A stop that comes before the thread got going is not lost.
void tst_AutoAddMotor::stopRightAfterStart()
{
    openBus();
    for (int i = 0; i < 20; ++i) {
        m_master.startAutoAddMotor();
        m_master.stopAutoAddMotor();
        QVERIFY(!thread()->isRunning());
        QVERIFY(!thread()->isAddressing());
    }
}

// Drives 1, 3 and 5 found by a scan; addressing moves drive 1 to 2. Once
// it answers there, 1 leaves the tree, the grid and the online list, and
// the current motor, if it was 1, becomes none. A second drive at 1 whose
// address register is fixed (it refuses the write, saves and reboots with
// the other) still answers there after the move: 1 stays.
void tst_AutoAddMotor::oldAddressLeavesTreeAndGrid_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<bool>("secondDriveAtOne");
    QTest::addColumn<QList<int>>("expectedTree");

    const QList<int> moved{3, 5, 2};
    const QList<int> kept{1, 3, 5, 2};
    QTest::newRow("in-process") << int(InProcess) << false << moved;
    QTest::newRow("pty") << int(Pty) << false << moved;
    QTest::newRow("tcp") << int(Tcp) << false << moved;
    QTest::newRow("in-process, a drive stays at 1") << int(InProcess) << true << kept;
    QTest::newRow("pty, a drive stays at 1") << int(Pty) << true << kept;
}

void tst_AutoAddMotor::oldAddressLeavesTreeAndGrid()
{
    QFETCH(int, transport);
    QFETCH(bool, secondDriveAtOne);
    QFETCH(QList<int>, expectedTree);

    m_grid.reset(new DeviceTableModel(1, 247, 8));
    m_master.setDeviceTableModel(m_grid.get());
    SimDrive *moving = plugNewDrive(QuickBootMs);
    QVERIFY(moving);
    QVERIFY(m_bus->addDrive(3));
    QVERIFY(m_bus->addDrive(5));
    if (secondDriveAtOne) {
        SimDrive *staying = m_bus->addDrive(9);
        QVERIFY(staying);
        staying->withState([](SimDriveState &s) {
            s.address = ProbeAddr;
            s.holding.setValue(0, quint16(ProbeAddr));
            s.model<SimCommands>().bootMs = QuickBootMs / 2; // back before the moved one
            s.holding.addWriteHook(
                    0, 1, [](int, const QVector<quint16> &) { return quint8(SimIllegalValue); });
        });
    }
    openBusOver(Transport(transport));
    m_master.scanMOtors(1, 5);
    QTRY_COMPARE_WITH_TIMEOUT(treeItemAddrs(), (QList<int>{1, 3, 5}), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isOnline(1) && isOnline(3) && isOnline(5), 10000);
    m_widget->setCurrentItem(m_widget->topLevelItem(0)->child(0));
    QCOMPARE(m_master.getCurMotorAddr(), ProbeAddr);
    QSignalSpy current(m_tree.get(), &Devgrove::currentMotorChanged);
    m_bus->clearJournal();

    m_master.startAutoAddMotor();
    QTRY_COMPARE_WITH_TIMEOUT(moving->address(), 2, 15000);
    // The old address is looked at once the drive answers at its new one.
    const QByteArray reboot = withCrc("0110000400020452535400");
    auto probedAfterMove = [&] {
        const QVector<QByteArray> requests = journalRequests(*m_bus);
        const int rebootAt = requests.indexOf(reboot);
        const int at = rebootAt < 0 ? -1 : requests.indexOf(onlineTest(2), rebootAt);
        return at >= 0 && requests.indexOf(onlineTest(ProbeAddr), at) > at;
    };
    QTRY_VERIFY_WITH_TIMEOUT(probedAfterMove(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(treeItemAddrs(), expectedTree, 10000);
    m_master.stopAutoAddMotor();
    QCoreApplication::processEvents();

    QCOMPARE(treeItemAddrs(), expectedTree);
    QCOMPARE(m_master.getMotorAddrs(), expectedTree);
    QCOMPARE(m_master.getOnlineMotors().contains(ProbeAddr), secondDriveAtOne);
    for (int nAddr = 1; nAddr <= 6; ++nAddr)
        QCOMPARE(isOnline(nAddr), expectedTree.contains(nAddr));
    QCOMPARE(m_master.getCurMotorAddr(), secondDriveAtOne ? ProbeAddr : 0);
    QCOMPARE(current.isEmpty(), secondDriveAtOne);
    if (!secondDriveAtOne)
        QCOMPARE(current.last().at(0), QVariant(0));
}

QTEST_MAIN(tst_AutoAddMotor)
#include "tst_autoaddmotor.moc"
