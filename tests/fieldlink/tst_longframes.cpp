// The longest frame each transport puts on the line. A frame longer than
// its protocol carries is refused by the device with a run-log error: none
// of it reaches the line, the bus stays open and the next request is
// answered. Over a serial line the loader's image frames are longer than
// Modbus frames; over Modbus TCP the MBAP length sets one limit for all.

#include "d2xxfake.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "kelmarinmodbusdevice.h"
#include "simbus.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"

#include <QtTest>

#include <memory>

namespace {
const int ErrorLevel = 1;

// A request for address 1 that makes a frame of frameBytes with its CRC;
// the data bytes count up from 2, so that a cut frame shows.
QByteArray requestOf(quint8 function, int frameBytes)
{
    QByteArray request(frameBytes - 2, '\0');
    request[0] = char(1);
    request[1] = char(function);
    for (int i = 2; i < request.size(); ++i)
        request[i] = char(i);
    return request;
}

bool readAnswered(const FrameRecorder &recorder)
{
    for (const DataFrame &reply : recorder.replies(0x04))
        if (reply.parsedDatas.mid(2, 2) == QByteArray(2, '\0'))
            return true;
    return false;
}
} // namespace

class tst_LongFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void longestFrame_data();
    void longestFrame();

private:
    AbstractModbusDevice *transport(const QString &kind);

    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_pty;
    std::unique_ptr<SimTcpServer> m_tcp;
    std::unique_ptr<D2xxFake> m_adapter;
};

void tst_LongFrames::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kelbench.fieldlink.debug=false"));
}

void tst_LongFrames::init()
{
    m_bus.reset(new SimBus);
    m_bus->addDrive(1);
    takeRunLog();
}

void tst_LongFrames::cleanup()
{
    m_pty.reset();
    m_tcp.reset();
    m_adapter.reset();
    m_bus.reset();
}

// A device on the simulated line over the pty, the adapter or TCP.
AbstractModbusDevice *tst_LongFrames::transport(const QString &kind)
{
    if (kind == QLatin1String("pty")) {
        m_pty.reset(new SimPtyServer(m_bus.get()));
        if (!m_pty->start())
            return nullptr;
        return new ExtSerialPortModbusDevice(m_pty->slavePath(), 115200);
    }
    if (kind == QLatin1String("adapter")) {
        m_adapter.reset(new D2xxFake);
        SimBus *bus = m_bus.get();
        m_adapter->setLine([bus](const QByteArray &bytes) { bus->write(bytes); },
                           [bus] { return bus->read(4096); });
        return new KelmarinModbusDevice(0, 115200);
    }
    m_tcp.reset(new SimTcpServer(m_bus.get()));
    if (!m_tcp->start())
        return nullptr;
    return new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcp->port());
}

void tst_LongFrames::longestFrame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("refusal"); // empty: the frame goes out

    const QString pty = QStringLiteral("ExtSerialPortModbusDevice");
    const QString adapter = QStringLiteral("KelmarinModbusDevice");
    const QString tcp = QStringLiteral("TcpModbusDevice");
    const QString none;
    const QString tooLong = QStringLiteral("帧长%1字节，超过协议允许的%2字节（含CRC），未发送: "
                                           "01 %3 02 03 04 05 06 07 ...");

    QTest::newRow("pty, 256 bytes go out") << "pty" << 0x64 << 256 << pty << none;
    QTest::newRow("pty, 257 bytes refused")
            << "pty" << 0x64 << 257 << pty << tooLong.arg(257).arg(256).arg("64");
    QTest::newRow("pty, a loader image frame goes out") << "pty" << 0xDD << 1030 << pty << none;
    QTest::newRow("pty, a loader frame one byte longer refused")
            << "pty" << 0xDD << 1031 << pty << tooLong.arg(1031).arg(1030).arg("DD");
    QTest::newRow("adapter, 256 bytes go out") << "adapter" << 0x64 << 256 << adapter << none;
    QTest::newRow("adapter, 257 bytes refused")
            << "adapter" << 0x64 << 257 << adapter << tooLong.arg(257).arg(256).arg("64");
    QTest::newRow("adapter, a loader image frame goes out")
            << "adapter" << 0xCD << 1030 << adapter << none;
    QTest::newRow("tcp, 256 bytes (MBAP length 254) go out") << "tcp" << 0x64 << 256 << tcp << none;
    QTest::newRow("tcp, 257 bytes refused")
            << "tcp" << 0x64 << 257 << tcp << tooLong.arg(257).arg(256).arg("64");
    QTest::newRow("tcp, a loader image frame refused")
            << "tcp" << 0xDD << 1030 << tcp << tooLong.arg(1030).arg(256).arg("DD");
}

void tst_LongFrames::longestFrame()
{
    QFETCH(QString, kind);
    QFETCH(int, function);
    QFETCH(int, frameBytes);
    QFETCH(QString, topic);
    QFETCH(QString, refusal);

    AbstractModbusDevice *device = transport(kind);
    QVERIFY(device);
    Fieldlink master;
    FrameRecorder recorder(&master);
    QVERIFY(master.run(device));
    const QByteArray request = requestOf(quint8(function), frameBytes);
    QVERIFY(master.DirectSendData(request, 300));
    QVERIFY(master.DirectSendData(QByteArray::fromHex("010400000002"), 2000));
    QTRY_VERIFY_WITH_TIMEOUT(readAnswered(recorder), 10000);

    const auto isLongFrame = [&](const QByteArray &frame) {
        return frame.size() == frameBytes && frame.startsWith(request);
    };
    bool onTheLine = false;
    for (const QByteArray &seen : journalRequests(*m_bus))
        onTheLine = onTheLine || isLongFrame(seen);
    bool handedOn = false;
    for (const DataFrame &sent : recorder.frames(DataFrame::Sent))
        handedOn = handedOn || isLongFrame(sent.datas);
    QCOMPARE(onTheLine, refusal.isEmpty());
    QCOMPARE(handedOn, refusal.isEmpty());

    // The device's own errors, and nothing that says the line or bus ended.
    QStringList errors;
    QStringList ended;
    for (const LoggedEntry &entry : takeRunLog()) {
        if (entry.level == ErrorLevel && entry.topic == topic)
            errors.append(entry.content);
        if (entry.content.contains(QStringLiteral("断开")) ||
            entry.content.contains(QStringLiteral("关闭")))
            ended.append(entry.content);
    }
    QCOMPARE(errors, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(ended, QStringList());
    // The bus goes on, over TCP on the connection it had.
    QVERIFY(master.DirectSendData(QByteArray::fromHex("010400000002"), 2000));
    if (m_tcp)
        QCOMPARE(m_tcp->connectionsAccepted(), 1);
    master.stop();
}

QTEST_GUILESS_MAIN(tst_LongFrames)
#include "tst_longframes.moc"
