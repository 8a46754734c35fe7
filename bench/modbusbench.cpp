// modbusbench: register reads back to back through the master, the send
// thread and the serial device over a pseudo-terminal to a simulated drive,
// with the line paced at the bus speed; then the same over Modbus TCP on the
// loopback interface, the drive answering at once. Prints transactions per second
// beside the rate the master's pacing allows with a prompt drive, latency
// percentiles, how long after its request's echo each reply was handed on,
// the shortest silence the drive saw between frames and the number of
// late-frame run-log entries. The request is a register read or a loader
// presence test. It reports; it never fails on speed.

#include "algorithm.h"
#include "benchfigures.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "modbussendthread.h"
#include "runlogtablemodel.h"
#include "simbus.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "tcpmodbusdevice.h"
#include "timeperiod.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

struct Figures
{
    int baud = 0;
    int transactions = 0;
    double allowedPerSecond = 0;
    int unanswered = 0;
    double seconds = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double afterEchoP50Ms = 0;
    double afterEchoP99Ms = 0;
    double shortestSilenceMs = -1;
    int lateFrames = 0;
};

// The silence the master left before each of its requests; the drives keep
// their own silence before a reply.
double shortestSilenceMs(const QVector<SimJournalEntry> &journal)
{
    qint64 shortest = -1;
    for (int i = 1; i < journal.size(); ++i) {
        if (journal.at(i).kind != SimJournalEntry::Request)
            continue;
        const qint64 silence = journal.at(i).firstUs - journal.at(i - 1).lastUs;
        if (shortest < 0 || silence < shortest)
            shortest = silence;
    }
    return shortest < 0 ? -1 : double(shortest) / 1000.0;
}

int takeLateFrameEntries()
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    int late = 0;
    for (int row = 0; row < log.rowCount(); ++row) {
        const QString content =
                log.data(log.index(row, RunLogTableModel::ContentColumn)).toString();
        late += content.startsWith(QStringLiteral("数据传输延迟过大")) ? 1 : 0;
    }
    log.clear();
    return late;
}

// A request as the master queues it (no CRC), with its size and its
// reply's size on the wire.
struct Request
{
    QByteArray datas;
    int requestBytes;
    int replyBytes;
};

// The read of two registers, or the presence test of a loader layer.
bool requestOf(const QString &kind, Request &request)
{
    if (kind == QLatin1String("read"))
        request = {QByteArray::fromHex("010300000002"), 8, 9};
    else if (kind == QLatin1String("C1") || kind == QLatin1String("D1"))
        request = {QByteArray::fromHex("01") + QByteArray::fromHex(kind.toLatin1()), 4, 10};
    else
        return false;
    return true;
}

// Transactions per second the pacing allows with a drive that answers after
// the line's frame silence: each read waits the transmit time E from its
// start or until its reply is complete, whichever is later, then the gap L.
double allowedRate(const SimBus &bus, const AbstractModbusDevice &device, bool overTcp,
                   const Request &request)
{
    const qint64 waitUs = qint64(ModbusSendThread::sendWaitMs(device, request.requestBytes)) * 1000;
    const qint64 wireUs = overTcp
            ? 0
            : (request.requestBytes + request.replyBytes) * bus.charTimeUs() + bus.silenceUs();
    const qint64 periodUs =
            std::max(waitUs, wireUs) + qint64(ModbusSendThread::frameGapMs(device)) * 1000;
    return 1e6 / double(periodUs);
}

// Over the serial device at that speed, or over TCP with an untimed line.
bool runSpeed(int baud, int seconds, const Request &request, Figures &figures, QString &error,
              bool overTcp = false)
{
    figures.baud = baud;
    SimBus bus;
    bus.addDrive(1);
    bus.setBaudRate(baud);
    bus.setLineEmulation(!overTcp);
    SimPtyServer server(&bus);
    SimTcpServer tcpServer(&bus);
    if (!(overTcp ? tcpServer.start() : server.start())) {
        error = overTcp ? tcpServer.errorString() : server.errorString();
        return false;
    }

    Fieldlink master;
    QSemaphore replies;
    // Both on the send thread, which hands on the echo and then the reply.
    QElapsedTimer sinceEcho;
    std::vector<qint64> afterEchoUs;
    const char function = request.datas.at(1);
    QObject::connect(
            &master, &Fieldlink::frameArrive, &master,
            [&](const DataFrame &frame) {
                if (frame.direction == DataFrame::Sent) {
                    sinceEcho.start();
                } else if (frame.datas.size() > 1 && frame.datas.at(1) == function) {
                    afterEchoUs.push_back(sinceEcho.nsecsElapsed() / 1000);
                    replies.release();
                }
            },
            Qt::DirectConnection);
    AbstractModbusDevice *device = nullptr;
    if (overTcp)
        device = new TcpModbusDevice(QStringLiteral("127.0.0.1"), tcpServer.port());
    else
        device = new ExtSerialPortModbusDevice(server.slavePath(), baud);
    figures.allowedPerSecond = allowedRate(bus, *device, overTcp, request);
    if (!master.run(device)) {
        error = QStringLiteral("cannot open the bus device");
        return false;
    }
    takeLateFrameEntries();
    bus.clearJournal();

    std::vector<qint64> latenciesUs;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < qint64(seconds) * 1000) {
        QElapsedTimer one;
        one.start();
        if (!master.DirectSendData(request.datas, 500)) {
            error = QStringLiteral("request refused");
            return false;
        }
        if (replies.tryAcquire(1, 3000))
            latenciesUs.push_back(one.nsecsElapsed() / 1000);
        else
            ++figures.unanswered;
    }
    figures.seconds = double(total.nsecsElapsed()) / 1e9;
    master.stop();

    figures.transactions = int(latenciesUs.size());
    std::sort(latenciesUs.begin(), latenciesUs.end());
    figures.p50Ms = percentileMs(latenciesUs, 0.50);
    figures.p99Ms = percentileMs(latenciesUs, 0.99);
    std::sort(afterEchoUs.begin(), afterEchoUs.end());
    figures.afterEchoP50Ms = percentileMs(afterEchoUs, 0.50);
    figures.afterEchoP99Ms = percentileMs(afterEchoUs, 0.99);
    figures.shortestSilenceMs = shortestSilenceMs(bus.journal());
    figures.lateFrames = takeLateFrameEntries();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Modbus master throughput over a simulated line"));
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                     QStringLiteral("Run time per speed (default 3)."),
                                     QStringLiteral("s"), QStringLiteral("3"));
    QCommandLineOption speedsOption(
            QStringLiteral("speeds"),
            QStringLiteral("Comma-separated bus speeds; \"tcp\" for Modbus TCP on the "
                           "loopback interface (default 9600,115200,tcp)."),
            QStringLiteral("list"), QStringLiteral("9600,115200,tcp"));
    QCommandLineOption requestOption(
            QStringLiteral("request"),
            QStringLiteral("\"read\" (two holding registers) or a loader presence test, \"C1\" "
                           "or \"D1\" (default read)."),
            QStringLiteral("kind"), QStringLiteral("read"));
    parser.addOption(secondsOption);
    parser.addOption(speedsOption);
    parser.addOption(requestOption);
    parser.process(app);
    Request request;
    if (!requestOf(parser.value(requestOption), request)) {
        QTextStream(stderr) << "unknown request " << parser.value(requestOption) << "\n";
        return 2;
    }

    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    // The timer period the program holds while it runs; the threads started
    // from here inherit it.
    const bool period = timeBeginPeriod(1) == TimePeriodNoError;
    QTextStream out(stdout);
    out << "speed  transactions  tx/s    allowed tx/s  ratio  p50 ms  p99 ms  after echo p50/p99 "
           "ms  "
           "silence before request ms  late frames  unanswered\n";
    for (const QString &text :
         parser.value(speedsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Figures figures;
        QString error;
        const bool overTcp = text == QLatin1String("tcp");
        if (!runSpeed(overTcp ? 0 : text.toInt(), seconds, request, figures, error, overTcp)) {
            out << text << ": " << error << "\n";
            continue;
        }
        const double rate = figures.transactions / figures.seconds;
        const QString afterEcho = QStringLiteral("%1/%2")
                                          .arg(figures.afterEchoP50Ms, 0, 'f', 2)
                                          .arg(figures.afterEchoP99Ms, 0, 'f', 2);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
                        .arg(text, -6)
                        .arg(figures.transactions, -13)
                        .arg(rate, -7, 'f', 1)
                        .arg(figures.allowedPerSecond, -13, 'f', 1)
                        .arg(rate / figures.allowedPerSecond, -6, 'f', 3)
                        .arg(figures.p50Ms, -7, 'f', 2)
                        .arg(figures.p99Ms, -7, 'f', 2)
                        .arg(afterEcho, -22)
                        .arg(figures.shortestSilenceMs, -26, 'f', 2)
                        .arg(figures.lateFrames, -12)
                        .arg(figures.unanswered);
        out.flush();
    }
    if (period)
        timeEndPeriod(1);
    return 0;
}
