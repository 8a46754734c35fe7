// simdrive: simulated drives on a pseudo-terminal or behind a Modbus TCP
// server on 127.0.0.1, for manual tries and benchmarks. Prints the slave path
// (or "127.0.0.1:PORT") on its first line and ends by itself.

#include "algorithm.h"
#include "simbus.h"
#include "simmotion.h"
#include "simptyserver.h"
#include "simtcpserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler writes to [1], the event loop watches [0]; both stay -1 until
// quitOnSignals creates them.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler does only a single write(2), a call allowed inside a signal handler; its result
    // is ignored because a full pipe already holds a byte that will wake the loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the pump is joined on the way out.
void quitOnSignals(QCoreApplication &app)
{
    // If the pipe cannot be made, the signals keep their default action and end the process
    // without the orderly shutdown.
    if (pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // The notifier fires on the event-loop thread once a byte is waiting and quits the
    // application; the byte itself is never read.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Value-initialised, so sa_flags is 0 and no extra options are set.
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QTextStream &err()
{
    // One stderr stream is created on first use and shared by every error message.
    static QTextStream stream(stderr);
    return stream;
}

bool parseAddress(const QString &text, int *address)
{
    bool ok = false;
    *address = text.toInt(&ok);
    // Only slave addresses 1 to 247 pass, so 0 and text that is not a number are rejected;
    // *address is written even when the check fails.
    return ok && *address >= 1 && *address <= 247;
}

bool parseNumber(const QString &text, int *value)
{
    // Base 0 follows C prefixes: "0x10" is 16 and "010" is 8. Negative numbers are rejected.
    bool ok = false;
    *value = text.toInt(&ok, 0);
    return ok && *value >= 0;
}

// One fault knob: "kind" or "kind=value".
bool applyFault(SimFaults &f, const QString &kind, const QString &value)
{
    // The flag kinds ignore the value, so "silent=5" is accepted as plain silent.
    if (kind == QLatin1String("silent"))
        f.silent = true;
    else if (kind == QLatin1String("bad-crc"))
        f.badCrc = true;
    else if (kind == QLatin1String("endless"))
        f.endlessLine = true;
    else if (kind == QLatin1String("delay"))
        return parseNumber(value, &f.replyDelayMs);
    else if (kind == QLatin1String("truncate"))
        return parseNumber(value, &f.truncateBytes);
    else if (kind == QLatin1String("shorten"))
        return parseNumber(value, &f.shortenBy);
    else if (kind == QLatin1String("refuse")) {
        int code = 0;
        // The code must fit the exception byte, and 0 would mean no refusal in SimFaults, so only
        // 1 to 255 pass.
        if (!parseNumber(value, &code) || code < 1 || code > 255)
            return false;
        f.refuseWith = quint8(code);
    } else if (kind == QLatin1String("reply-address"))
        return parseNumber(value, &f.replyAddress) && f.replyAddress <= 255;
    else if (kind == QLatin1String("split")) {
        // "split=3/20" pauses the reply after 3 bytes for 20 ms. Exactly one slash is allowed, and
        // both parts must be non-negative.
        const QStringList parts = value.split(QLatin1Char('/'));
        return parts.size() == 2 && parseNumber(parts.at(0), &f.splitAfter) &&
                parseNumber(parts.at(1), &f.splitGapMs);
    } else if (kind == QLatin1String("garbage")) {
        // fromHex skips characters that are not hex digits; a value that decodes to nothing is
        // refused.
        f.garbageBefore = QByteArray::fromHex(value.toLatin1());
        return !f.garbageBefore.isEmpty();
    } else
        return false;
    // Only branches that did not return their own check arrive here.
    return true;
}

// One motion knob: move-ms=MS, off-target=N, never-finish, state-bytes=N.
bool applyMotionKnob(SimMotion &m, const QString &kind, const QString &value)
{
    if (kind == QLatin1String("never-finish"))
        m.neverFinish = true;
    else if (kind == QLatin1String("move-ms"))
        return parseNumber(value, &m.moveMs);
    else if (kind == QLatin1String("off-target"))
        return parseNumber(value, &m.offTargetBy);
    else if (kind == QLatin1String("state-bytes"))
        return parseNumber(value, &m.stateReplyBytes) && m.stateReplyBytes <= 255;
    else
        return false;
    return true;
}

bool isMotionKnob(const QString &kind)
{
    // Must name the same kinds applyMotionKnob accepts, or a motion knob falls through to
    // applyFault and is rejected.
    return kind == QLatin1String("never-finish") || kind == QLatin1String("move-ms") ||
            kind == QLatin1String("off-target") || kind == QLatin1String("state-bytes");
}

// "ADDR:KIND[=VALUE]" on a drive of the bus.
bool applyFaultOption(SimBus &bus, const QString &option)
{
    const int colon = option.indexOf(QLatin1Char(':'));
    int address = 0;
    // The address must name a drive that is already added, so drives have to exist before faults
    // are applied; configure does that.
    if (colon < 0 || !parseAddress(option.left(colon), &address) || !bus.drive(address))
        return false;
    const QString knob = option.mid(colon + 1);
    const int equals = knob.indexOf(QLatin1Char('='));
    SimDrive *drive = bus.drive(address);
    // With no '=', equals is -1 and left(-1) returns the whole knob, leaving the value empty.
    const QString kind = knob.left(equals);
    const QString value = equals < 0 ? QString() : knob.mid(equals + 1);
    if (isMotionKnob(kind)) {
        bool applied = false;
        // Motion knobs live in the drive's SimMotion model, which is reachable only through
        // withState under the lock and is created on first use.
        drive->withState([&](SimDriveState &s) {
            applied = applyMotionKnob(s.model<SimMotion>(), kind, value);
        });
        return applied;
    }
    // Read, change one knob, write back: several --fault options for the same drive add up instead
    // of replacing each other.
    SimFaults faults = drive->faults();
    if (!applyFault(faults, kind, value))
        return false;
    drive->setFaults(faults);
    return true;
}

bool parseHardwareVersion(const QString &text, quint32 *code)
{
    bool ok = false;
    *code = text.toUInt(&ok, 0);
    if (!ok)
        *code = quint32(Algorithm::encodeHardwareVersion(text));
    return ok || *code != 0;
}

// "CODE" for every drive or "ADDR:CODE" for one; a later option overrides
// an earlier one.
bool applyHardwareVersion(SimBus &bus, const QString &option)
{
    const int colon = option.indexOf(QLatin1Char(':'));
    int address = 0;
    quint32 code = 0;
    // Without a colon, colon is -1 and mid(0) is the whole option, so the code parses the same way
    // in both forms.
    if (!parseHardwareVersion(option.mid(colon + 1), &code))
        return false;
    if (colon < 0) {
        // Only drives added so far are changed, which is why configure adds the drives first.
        for (SimDrive *drive : bus.drives())
            drive->setHardwareVersion(code);
        return true;
    }
    if (!parseAddress(option.left(colon), &address) || !bus.drive(address))
        return false;
    bus.drive(address)->setHardwareVersion(code);
    return true;
}

int parityOf(const QString &text)
{
    const QStringList names = {QStringLiteral("none"), QStringLiteral("odd"),
                               QStringLiteral("even")};
    // The list position is the parity value passed to setBaudRate: none 0, odd 1, even 2. Matching
    // ignores case, and an unknown name gives -1.
    return names.indexOf(text.toLower());
}

struct Options
{
    // By default there is one drive, at address 1.
    QCommandLineOption drives{"drives", "Comma-separated drive addresses (1-247).", "list", "1"};
    QCommandLineOption hardware{
            "hardware-version",
            QStringLiteral("[ADDR:]CODE, repeatable: hardware version code (0x...) or text (e.g. "
                           "9926-485-VB) of every drive, or of drive ADDR. Default: %1.")
                    .arg(Algorithm::decodeHardwareVersion(
                            int(SimDriveState::DefaultHardwareVersion), QString(), QString())),
            "code"};
    QCommandLineOption baud{"baud", "Line speed; 0 follows the client's.", "rate", "0"};
    QCommandLineOption dataBits{"data-bits", "Data bits (5-8).", "n", "8"};
    QCommandLineOption parity{"parity", "none, odd or even.", "parity", "none"};
    QCommandLineOption stopBits{"stop-bits", "Stop bits (1 or 2).", "n", "1"};
    QCommandLineOption emulation{"line-emulation", "Pace bytes at their wire time."};
    QCommandLineOption fault{
            "fault",
            "ADDR:KIND[=VALUE], repeatable. Kinds: silent, delay=MS, bad-crc, "
            "truncate=N, shorten=N, refuse=CODE, split=AFTER/GAPMS, garbage=HEX, reply-address=A, "
            "endless; motion: move-ms=MS, off-target=N, never-finish, state-bytes=N.",
            "knob"};
    QCommandLineOption seconds{"seconds", "End after this many seconds; 0 runs until stopped.", "s",
                               "600"};
    QCommandLineOption tcp{"tcp",
                           "Serve Modbus TCP on 127.0.0.1 (a free port) instead of a "
                           "pseudo-terminal; prints 127.0.0.1:PORT."};
};

bool configure(const QCommandLineParser &parser, const Options &o, SimBus &bus)
{
    int dataBits = 0, stopBits = 0, baud = 0;
    const int parity = parityOf(parser.value(o.parity));
    // Every line setting is checked before any is applied, so a bad one leaves the bus untouched.
    if (!parseNumber(parser.value(o.baud), &baud) ||
        !parseNumber(parser.value(o.dataBits), &dataBits) || dataBits < 5 || dataBits > 8 ||
        !parseNumber(parser.value(o.stopBits), &stopBits) || stopBits < 1 || stopBits > 2 ||
        parity < 0) {
        err() << "simdrive: bad line settings\n";
        return false;
    }
    // Order matters: line settings first, then drives, then hardware versions and faults, because
    // the last two look drives up by address.
    bus.setBaudRate(baud, dataBits, parity, stopBits);
    bus.setLineEmulation(parser.isSet(o.emulation));

    const QStringList addresses = parser.value(o.drives).split(QLatin1Char(','));
    for (const QString &text : addresses) {
        int address = 0;
        // addDrive returning false is reported as a repeated address.
        if (!parseAddress(text.trimmed(), &address) || !bus.addDrive(address)) {
            err() << "simdrive: bad or repeated drive address " << text << '\n';
            return false;
        }
    }
    const QStringList versions = parser.values(o.hardware);
    for (const QString &option : versions) {
        if (!applyHardwareVersion(bus, option)) {
            err() << "simdrive: bad hardware version " << option << '\n';
            return false;
        }
    }
    const QStringList faults = parser.values(o.fault);
    for (const QString &option : faults) {
        if (!applyFaultOption(bus, option)) {
            err() << "simdrive: bad fault " << option << '\n';
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("simdrive"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Simulated Modbus RTU drives behind a pseudo-terminal, or behind a "
                           "Modbus TCP server with --tcp. Prints the terminal's path (or "
                           "127.0.0.1:PORT) on the first line."));
    parser.addHelpOption();
    const Options o;
    parser.addOptions({o.drives, o.hardware, o.baud, o.dataBits, o.parity, o.stopBits, o.emulation,
                       o.fault, o.seconds, o.tcp});
    parser.process(app);

    SimBus bus;
    int seconds = 0;
    // The bound keeps seconds * 1000 inside an int for the timer: 2,000,000 * 1000 =
    // 2,000,000,000, below 2,147,483,647.
    if (!parseNumber(parser.value(o.seconds), &seconds) || seconds > 2000000) {
        err() << "simdrive: bad --seconds\n";
        return 2;
    }
    if (!configure(parser, o, bus))
        return 2;

    // Both servers are built, but only the one chosen by --tcp is started; both are stopped at
    // exit.
    SimPtyServer pty(&bus);
    SimTcpServer tcp(&bus);
    const bool overTcp = parser.isSet(o.tcp);
    if (!(overTcp ? tcp.start() : pty.start())) {
        err() << "simdrive: " << (overTcp ? tcp.errorString() : pty.errorString()) << '\n';
        return 1;
    }
    // Qt::endl flushes, so a parent reading the pipe gets the first line at once.
    QTextStream(stdout) << (overTcp ? QStringLiteral("127.0.0.1:%1").arg(tcp.port())
                                    : pty.slavePath())
                        << Qt::endl;

    quitOnSignals(app);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    // Both servers are stopped after the loop ends, whether it ended by signal or by the --seconds
    // timer.
    pty.stop();
    tcp.stop();
    return code;
}
