// operationbench: exec() latency of a register read (a 4-byte holding
// parameter) run as an operation, as the program's workers run them: the
// request through the master and the send thread to a simulated drive whose
// line is paced at the bus speed, its echo and reply fed back to the
// operation on the send thread. Over the in-process bus device and over a
// pseudo-terminal through the serial device. It reports; it never fails on
// speed.

#include "benchfigures.h"
#include "dataframe.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "opcraftfactory.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Figures
{
    int runs = 0;
    int failed = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

// Runs the read for the given time on an open bus and measures each exec().
// The send thread hands frames to op until the bus stops.
Figures measure(AbstractMotorOperation &op, int seconds)
{
    Fieldlink &master = Fieldlink::getInstance();
    op.setMotorAddr(1);
    const QMetaObject::Connection feed = QObject::connect(
            &master, &Fieldlink::frameArrive, &master,
            [&op](const DataFrame &frame) {
                op.ParseDatas(frame.direction == DataFrame::Sent
                                      ? frame.datas + QByteArrayLiteral("SENDFRAME")
                                      : frame.parsedDatas);
            },
            Qt::DirectConnection);

    Figures figures;
    std::vector<qint64> latenciesUs;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < qint64(seconds) * 1000) {
        QElapsedTimer one;
        one.start();
        if (op.exec() == 0)
            latenciesUs.push_back(one.nsecsElapsed() / 1000);
        else
            ++figures.failed;
    }
    QObject::disconnect(feed);
    std::sort(latenciesUs.begin(), latenciesUs.end());
    figures.runs = int(latenciesUs.size());
    figures.p50Ms = percentileMs(latenciesUs, 0.50);
    figures.p99Ms = percentileMs(latenciesUs, 0.99);
    figures.maxMs = latenciesUs.empty() ? 0 : double(latenciesUs.back()) / 1000.0;
    return figures;
}

bool runSpeed(int baud, bool overPty, int seconds, Figures &figures, QString &error)
{
    SimBus bus;
    bus.addDrive(1);
    bus.setBaudRate(baud);
    bus.setLineEmulation(true);
    SimPtyServer server(&bus);
    AbstractModbusDevice *device = nullptr;
    if (overPty) {
        if (!server.start()) {
            error = server.errorString();
            return false;
        }
        device = new ExtSerialPortModbusDevice(server.slavePath(), baud);
    } else {
        device = new SimModbusDevice(&bus);
        device->setBaudrate(baud);
    }
    Fieldlink &master = Fieldlink::getInstance();
    const std::unique_ptr<ReadMotorParamOperation> op(
            master.getGenericOperationFactory()->createReadMotorParamOperation(nullptr, 5, 4,
                                                                               false));
    if (!master.run(device)) {
        error = QStringLiteral("cannot open the bus device");
        return false;
    }
    figures = measure(*op, seconds);
    // Stopped before the operation goes: a reply that came after its run
    // timed out, or a frame already on its way when measure() disconnected,
    // is still handed to it on the send thread.
    master.stop();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("exec() latency of a register read over a simulated line"));
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                     QStringLiteral("Run time per case (default 3)."),
                                     QStringLiteral("s"), QStringLiteral("3"));
    QCommandLineOption speedsOption(QStringLiteral("speeds"),
                                    QStringLiteral("Comma-separated bus speeds (default "
                                                   "9600,115200)."),
                                    QStringLiteral("list"), QStringLiteral("9600,115200"));
    parser.addOption(secondsOption);
    parser.addOption(speedsOption);
    parser.process(app);

    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    QTextStream out(stdout);
    out << "speed   device      runs   p50 ms  p99 ms  max ms  failed\n";
    for (const QString &text :
         parser.value(speedsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (bool overPty : {false, true}) {
            Figures figures;
            QString error;
            const QString device = overPty ? QStringLiteral("pty") : QStringLiteral("in-process");
            if (!runSpeed(text.toInt(), overPty, seconds, figures, error)) {
                out << text << " " << device << ": " << error << "\n";
                continue;
            }
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                            .arg(text, -7)
                            .arg(device, -11)
                            .arg(figures.runs, -6)
                            .arg(figures.p50Ms, -7, 'f', 2)
                            .arg(figures.p99Ms, -7, 'f', 2)
                            .arg(figures.maxMs, -7, 'f', 2)
                            .arg(figures.failed);
            out.flush();
        }
    }
    return 0;
}
