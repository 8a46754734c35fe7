// flashkitbench: a firmware image of N frames (85 by default: the largest
// application image) sent by the update thread through the master and the
// serial device over a pseudo-terminal to the simulated loader, the line
// paced at the bus speed. Prints the update time beside the time its bytes
// take on the wire, requests and replies together. It reports; it never
// fails on speed.

#include "flashkitsettings.h"
#include "updaterig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// The one bus address used both to place the simulated loader in the rig and to aim the update
// thread at it; the two must agree or the update talks to no one.
constexpr int kAddress = 1;

// One run's results: updateMs is wall-clock time around the update thread, while wireMs, busyMs
// and requests are all taken from the bus journal afterwards.
struct Figures
{
    bool ok = false;
    int errorCode = 0;
    double updateMs = 0;
    double wireMs = 0; // every byte of every frame at the line speed
    double busyMs = 0; // first request's first byte to the last reply's last
    int requests = 0;
};

// A linear congruential generator with a fixed seed of 1, so every run sends the same bytes for
// the same size; each byte is the top 8 bits of the 32-bit state.
QByteArray pseudoRandomImage(int size)
{
    QByteArray image(size, '\0');
    quint32 seed = 1;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image[i] = char(seed >> 24);
    }
    return image;
}

bool runUpdate(int frames, int baud, Figures &figures, QString &error)
{
    UpdateRig rig(UpdateRig::PseudoTerminal, kAddress, SimLoaderModel::ApplicationLoader, baud,
                  true);
    // The simulated loader's application cap is raised to 1 << 30 bytes, so images well past the
    // 85-frame default are still accepted.
    rig.loader([](SimLoaderModel &l) { l.applicationCap = 1 << 30; });
    if (!rig.open()) {
        error = QStringLiteral("cannot open the bus device");
        return false;
    }
    // The journal is cleared after the device opens, so the byte counts and the busy span below
    // cover only what the update sends and receives.
    rig.bus.clearJournal();
    // The image is frames × kFrameSize bytes; with the default 85 frames of 1024 bytes that is
    // 87040 bytes.
    if (!rig.thread.init(kAddress, 1, pseudoRandomImage(frames * FlashkitSettings::kFrameSize))) {
        error = QStringLiteral("the update task refused the image");
        return false;
    }
    // The clock spans the thread's start through wait(), so updateMs includes thread start-up and
    // all frame pacing.
    QElapsedTimer clock;
    clock.start();
    rig.thread.start();
    rig.thread.wait();
    figures.updateMs = double(clock.nsecsElapsed()) / 1e6;
    figures.ok = rig.thread.getResult();
    figures.errorCode = rig.thread.getErrorCode();
    // The master is stopped before the journal is read, so the copy below is taken after the
    // update's traffic has ended.
    rig.master.stop();

    const QVector<SimJournalEntry> journal = rig.bus.journal();
    qint64 bytes = 0;
    for (const SimJournalEntry &entry : journal) {
        bytes += entry.bytes.size();
        // Every entry adds its bytes, requests and replies alike; the bool comparison adds 1 only
        // for request entries.
        figures.requests += entry.kind == SimJournalEntry::Request;
    }
    // For example, with a character time of 100 µs, 50000 journalled bytes give a wireMs of 5000
    // ms.
    figures.wireMs = double(bytes) * double(rig.bus.charTimeUs()) / 1000.0;
    // With an empty journal, busyMs stays 0. Otherwise it spans the first entry's first byte to
    // the last entry's last byte, silences included.
    if (!journal.isEmpty())
        figures.busyMs = double(journal.last().lastUs - journal.first().firstUs) / 1000.0;
    // This returns true even when the update itself failed: that outcome is carried in ok and
    // errorCode, and false is kept for set-up failures.
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Firmware update time over a simulated serial line"));
    parser.addHelpOption();
    const QCommandLineOption framesOption(QStringLiteral("frames"),
                                          QStringLiteral("Frames of 1024 bytes (default 85)."),
                                          QStringLiteral("n"), QStringLiteral("85"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
                                        QStringLiteral("Bus speed (default 115200)."),
                                        QStringLiteral("bps"), QStringLiteral("115200"));
    const QCommandLineOption intervalOption(
            QStringLiteral("interval"), QStringLiteral("Frame interval in ms (default 20)."),
            QStringLiteral("ms"), QString::number(FlashkitSettings::kDefaultFrameInterval));
    const QCommandLineOption pollOption(
            QStringLiteral("poll"), QStringLiteral("Reply poll period in ms (default 50)."),
            QStringLiteral("ms"), QString::number(FlashkitSettings::kDefaultPollPeriod));
    parser.addOption(framesOption);
    parser.addOption(baudOption);
    parser.addOption(intervalOption);
    parser.addOption(pollOption);
    parser.process(app);

    // A missing or non-numeric value reads as 0, so these floors give at least 1 frame and 1200
    // baud.
    const int frames = qMax(1, parser.value(framesOption).toInt());
    const int baud = qMax(1200, parser.value(baudOption).toInt());
    // Both values are held in FlashkitSettings before the run, and the table reads them back from
    // there rather than from the options.
    FlashkitSettings::setFrameInterval(parser.value(intervalOption).toInt());
    FlashkitSettings::setPollPeriod(parser.value(pollOption).toInt());

    QTextStream out(stdout);
    Figures figures;
    QString error;
    if (!runUpdate(frames, baud, figures, error)) {
        out << error << "\n";
        return 1;
    }
    out << "frames  speed   interval ms  poll ms  result  update ms  wire ms  bus busy ms  "
           "update/wire  ms per step   requests\n";
    // The update/wire column is the update time over the wire time. The per-step column divides
    // the update time among frames + 2 steps, for example 85 frames giving 87.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
                    .arg(frames, -7)
                    .arg(baud, -7)
                    .arg(FlashkitSettings::frameInterval(), -12)
                    .arg(FlashkitSettings::pollPeriod(), -8)
                    .arg(figures.ok ? QStringLiteral("ok") : QString::number(figures.errorCode), -7)
                    .arg(figures.updateMs, -10, 'f', 0)
                    .arg(figures.wireMs, -8, 'f', 0)
                    .arg(figures.busyMs, -12, 'f', 0)
                    .arg(figures.updateMs / figures.wireMs, -12, 'f', 2)
                    .arg(figures.updateMs / (frames + 2), -13, 'f', 1)
                    .arg(figures.requests);
    // Exit code 1 stands both for a failed update and, above, for a run that could not be set up.
    return figures.ok ? 0 : 1;
}
