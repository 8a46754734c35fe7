// scanbench: what the watch for late replies costs. Through the master, the
// send thread and the serial device over a pseudo-terminal to simulated
// drives (the line paced at the bus speed): a scan of a range of addresses
// with nothing answering and with one or two drives answering, timed from
// the scan's call until its last read has run; then the polling of drives
// that have gone silent, one drive alone (every request waits out the late
// reply of the one before) and two in turn (each request goes to the other
// drive). Prints figures; it never fails on speed.

#include "algorithm.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "runlogtablemodel.h"
#include "simbus.h"
#include "simptyserver.h"
#include "timeperiod.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTextStream>
#include <QThread>

#include <atomic>

namespace {

// A broadcast read with no reply wait: it goes out once everything queued
// before it has run, and nothing answers it.
const QByteArray Marker = QByteArray::fromHex("000300000001");

struct Line
{
    SimBus bus;
    SimPtyServer server{&bus};
    Fieldlink master;
    std::atomic<int> sent{0};
    QSemaphore markers;

    bool open(int baud, const QVector<int> &drives, QString &error)
    {
        for (int address : drives)
            bus.addDrive(address);
        bus.setBaudRate(baud);
        bus.setLineEmulation(true);
        if (!server.start()) {
            error = server.errorString();
            return false;
        }
        QByteArray marker = Marker;
        Algorithm::AppendCRC16(marker);
        QObject::connect(
                &master, &Fieldlink::frameArrive, &master,
                [this, marker](const DataFrame &frame) {
                    if (frame.direction != DataFrame::Sent)
                        return;
                    if (frame.datas == marker)
                        markers.release();
                    else
                        ++sent;
                },
                Qt::DirectConnection);
        if (!master.run(new ExtSerialPortModbusDevice(server.slavePath(), baud))) {
            error = QStringLiteral("cannot open the bus device");
            return false;
        }
        return true;
    }
    ~Line() { master.stop(); }
};

void dropRunLog()
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    log.clear();
}

// Seconds from the scan's call until its last read has run.
bool timeScan(int baud, int last, const QVector<int> &drives, double &seconds, int &sent,
              QString &error)
{
    Line line;
    if (!line.open(baud, drives, error))
        return false;
    QElapsedTimer timer;
    timer.start();
    line.master.scanMOtors(1, last);
    if (!line.master.DirectSendData(Marker, 0)) {
        error = QStringLiteral("request refused");
        return false;
    }
    if (!line.markers.tryAcquire(1, 600000)) {
        error = QStringLiteral("the scan did not end");
        return false;
    }
    seconds = double(timer.nsecsElapsed()) / 1e9;
    sent = line.sent;
    if (line.master.getOnlineMotors().size() != drives.size()) {
        error = QStringLiteral("found %1 of %2 drives")
                        .arg(line.master.getOnlineMotors().size())
                        .arg(drives.size());
        return false;
    }
    dropRunLog();
    return true;
}

// Requests per second to silent drives, taken in turn, each with a 100 ms
// reply wait; the queue is kept a little ahead of the line.
bool timePolling(int baud, int slaves, int runSeconds, double &perSecond, QString &error)
{
    Line line;
    QVector<int> drives;
    for (int address = 1; address <= slaves; ++address)
        drives.append(address);
    if (!line.open(baud, drives, error))
        return false;
    SimFaults silent;
    silent.silent = true;
    for (SimDrive *drive : line.bus.drives())
        drive->setFaults(silent);

    QElapsedTimer timer;
    timer.start();
    int queued = 0;
    while (timer.elapsed() < qint64(runSeconds) * 1000) {
        while (queued - line.sent < 2) {
            QByteArray read = QByteArray::fromHex("000300000001");
            read[0] = char(1 + queued % slaves);
            if (!line.master.DirectSendData(read, 100)) {
                error = QStringLiteral("request refused");
                return false;
            }
            ++queued;
        }
        QThread::msleep(5);
    }
    const int sent = line.sent;
    perSecond = sent / (double(timer.nsecsElapsed()) / 1e9);
    line.master.stop();
    dropRunLog();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Cost of the late-reply watch for scans and silent drives"));
    parser.addHelpOption();
    QCommandLineOption lastOption(QStringLiteral("last"),
                                  QStringLiteral("Last address scanned, from 1 (default 247)."),
                                  QStringLiteral("address"), QStringLiteral("247"));
    QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                     QStringLiteral("Polling time per case (default 5)."),
                                     QStringLiteral("s"), QStringLiteral("5"));
    QCommandLineOption speedOption(QStringLiteral("speed"),
                                   QStringLiteral("Bus speed (default 115200)."),
                                   QStringLiteral("baud"), QStringLiteral("115200"));
    parser.addOption(lastOption);
    parser.addOption(secondsOption);
    parser.addOption(speedOption);
    parser.process(app);
    const int last = qBound(2, parser.value(lastOption).toInt(), 247);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int baud = parser.value(speedOption).toInt();

    const bool period = timeBeginPeriod(1) == TimePeriodNoError;
    QTextStream out(stdout);
    out << "speed " << baud << " baud, reply wait 100 ms\n";
    out << "scan 1-" << last << "                 seconds  requests  ms per address\n";
    const QVector<QPair<QString, QVector<int>>> scans = {
            {QStringLiteral("nothing answering"), {}},
            {QStringLiteral("one drive answering"), {last / 2}},
            {QStringLiteral("two drives answering"), {last / 3, 2 * last / 3}},
    };
    for (const auto &scan : scans) {
        double scanSeconds = 0;
        int sent = 0;
        QString error;
        if (!timeScan(baud, last, scan.second, scanSeconds, sent, error)) {
            out << scan.first << ": " << error << "\n";
            continue;
        }
        out << QStringLiteral("  %1 %2 %3 %4\n")
                        .arg(scan.first, -26)
                        .arg(scanSeconds, -8, 'f', 2)
                        .arg(sent, -9)
                        .arg(1000.0 * scanSeconds / last, 0, 'f', 1);
        out.flush();
    }
    out << "polling silent drives           requests/s\n";
    for (int slaves : {1, 2}) {
        double perSecond = 0;
        QString error;
        const QString name =
                slaves == 1 ? QStringLiteral("one drive") : QStringLiteral("two in turn");
        if (!timePolling(baud, slaves, seconds, perSecond, error)) {
            out << name << ": " << error << "\n";
            continue;
        }
        out << QStringLiteral("  %1 %2\n").arg(name, -30).arg(perSecond, 0, 'f', 2);
        out.flush();
    }
    if (period)
        timeEndPeriod(1);
    return 0;
}
