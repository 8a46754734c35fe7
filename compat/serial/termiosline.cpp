/*
 * Turns PortSettings into kernel termios2 flags and speed, and wraps the ioctls the port needs:
 * reading and writing the line, claiming and releasing it, and discarding and measuring its
 * queues. write merges only the managed control bits into what the driver holds, sets the speed as
 * a B-constant or as BOTHER, and makes reads return at once. read followed by difference lets the
 * caller see whether the driver kept the request.
 */
#include "termiosline.h"

// The kernel's own termios (with termios2); <termios.h> must stay out of here.
#include <asm/termbits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>

namespace {

// Control bits the line settings decide; the others stay as the driver has them.
constexpr quint32 s_managedCflag = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CREAD |
        CLOCAL | CBAUD | (CBAUD << IBSHIFT);
// What difference() compares.
constexpr quint32 s_framingCflag = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
// lineFlagsFor leaves lflag at 0 and iflag without ICRNL, ISTRIP and the like. Any of these flags
// left on by the driver therefore counts as a difference.
constexpr quint32 s_checkedIflag =
        IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | ICRNL | IXON | IXOFF;
constexpr quint32 s_checkedLflag = ICANON | ECHO | ISIG | IEXTEN;

struct SpeedCode
{
    quint32 bitsPerSecond;
    quint32 code;
};

constexpr SpeedCode s_speedCodes[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000}};

// The B-constant of a speed, or BOTHER with the number in c_ospeed.
quint32 speedCode(quint32 bitsPerSecond)
{
    // A linear search: 9600 maps to B9600, while 14400 and 256000 are absent and go out as BOTHER.
    for (const SpeedCode &entry : s_speedCodes) {
        if (entry.bitsPerSecond == bitsPerSecond)
            return entry.code;
    }
    return BOTHER;
}

// settingsProblem has already refused invalid values; DATA_8 falls through to CS8.
quint32 dataBitsFlag(DataBitsType bits)
{
    switch (bits) {
    case DATA_5:
        return CS5;
    case DATA_6:
        return CS6;
    case DATA_7:
        return CS7;
    case DATA_8:
        break;
    }
    return CS8;
}

quint32 parityFlags(ParityType parity)
{
    switch (parity) {
    case PAR_NONE:
        break;
    case PAR_ODD:
        return PARENB | PARODD;
    case PAR_EVEN:
        return PARENB;
    case PAR_MARK:
        // With CMSPAR the parity bit is stuck: PARODD makes it 1 (mark), and without PARODD it is
        // 0 (space).
        return PARENB | CMSPAR | PARODD;
    case PAR_SPACE:
        return PARENB | CMSPAR;
    }
    return 0;
}

QString hex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

namespace TermiosLine {

LineFlags lineFlagsFor(const PortSettings &settings)
{
    LineFlags flags;
    // 5-bit characters with CSTOPB go out with 1.5 stop bits.
    const bool longStop = settings.StopBits != STOP_1;
    flags.cflag = CREAD | CLOCAL | dataBitsFlag(settings.DataBits) | parityFlags(settings.Parity) |
            (longStop ? CSTOPB : 0) | (settings.FlowControl == FLOW_HARDWARE ? CRTSCTS : 0);
    // iflag is built from zero, so translation and stripping stay off. IGNPAR stays off so that
    // errored bytes are marked rather than dropped.
    flags.iflag = IGNBRK | (settings.Parity != PAR_NONE ? INPCK | PARMRK : 0) |
            (settings.FlowControl == FLOW_XONXOFF ? IXON | IXOFF : 0);
    // This is bits per second, not a code; write turns it into a B-constant or BOTHER.
    flags.speed = quint32(QextSerialBase::bitsPerSecond(settings.BaudRate));
    return flags;
}

QString difference(const LineFlags &wanted, const LineFlags &held, bool pseudoTerminal)
{
    // Stop bits, PARODD, CMSPAR and CRTSCTS are still compared on a pseudo-terminal.
    const quint32 cflagMask = pseudoTerminal ? s_framingCflag & ~(CSIZE | PARENB) : s_framingCflag;
    if ((wanted.cflag & cflagMask) != (held.cflag & cflagMask)) {
        return QStringLiteral("control flags %1 held as %2")
                .arg(hex(wanted.cflag & cflagMask), hex(held.cflag & cflagMask));
    }
    if ((wanted.iflag & s_checkedIflag) != (held.iflag & s_checkedIflag)) {
        return QStringLiteral("input flags %1 held as %2")
                .arg(hex(wanted.iflag & s_checkedIflag), hex(held.iflag & s_checkedIflag));
    }
    if ((wanted.lflag & s_checkedLflag) != (held.lflag & s_checkedLflag))
        return QStringLiteral("local flags %1 held as %2")
                .arg(hex(wanted.lflag & s_checkedLflag), hex(held.lflag & s_checkedLflag));
    // For 115200, a held 113000 differs by 2200, and 2200 * 50 = 110000 is not above 115200, so it
    // passes. A held 112000 gives 3200 * 50 = 160000 and fails.
    if (std::abs(qint64(held.speed) - qint64(wanted.speed)) * 50 > qint64(wanted.speed))
        return QStringLiteral("speed %1 bit/s held as %2 bit/s").arg(wanted.speed).arg(held.speed);
    return QString();
}

bool marksParityErrors(const LineFlags &held)
{
    // Without INPCK no errors are detected, and IGNPAR drops errored bytes before they can be
    // marked, so both conditions are needed.
    return (held.iflag & (INPCK | PARMRK)) == (INPCK | PARMRK) && !(held.iflag & IGNPAR);
}

bool read(int fd, LineFlags *flags)
{
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        return false;
    flags->iflag = line.c_iflag;
    flags->oflag = line.c_oflag;
    flags->cflag = line.c_cflag;
    flags->lflag = line.c_lflag;
    // Only the output speed is reported, since write sets both speeds alike.
    flags->speed = line.c_ospeed;
    return true;
}

bool write(int fd, const LineFlags &flags)
{
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        return false;
    line.c_iflag = flags.iflag;
    line.c_oflag = flags.oflag;
    line.c_lflag = flags.lflag;
    // The input speed bits stay clear: input runs at the output speed.
    constexpr quint32 speedBits = CBAUD | (CBAUD << IBSHIFT);
    // cflag bits the settings do not manage, such as HUPCL, are kept as the driver had them. The
    // managed bits come from flags, with the speed bits replaced by speedCode's result.
    line.c_cflag = (line.c_cflag & ~s_managedCflag) | (flags.cflag & s_managedCflag & ~speedBits) |
            speedCode(flags.speed);
    // These fields are required when speedCode returned BOTHER, because the kernel then takes the
    // rate from them.
    line.c_ospeed = flags.speed;
    line.c_ispeed = flags.speed;
    // Reads return at once with what is there.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    line.c_cc[VSTART] = 0x11;
    line.c_cc[VSTOP] = 0x13;
    return ioctl(fd, TCSETS2, &line) == 0;
}

bool isPseudoTerminal(int fd)
{
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    // Character majors of pseudo-terminal slaves: 136-143 (Unix98), 3 (BSD).
    const unsigned int deviceMajor = major(status.st_rdev);
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3;
}

bool claim(int fd)
{
    // If TIOCEXCL fails, the flock is undone, so a failed claim leaves the caller holding neither.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (ioctl(fd, TIOCEXCL) != 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return true;
}

void release(int fd)
{
    // The result is ignored; both callers close the descriptor right after.
    ioctl(fd, TIOCNXCL);
}

void discardQueues(int fd)
{
    ioctl(fd, TCFLSH, TCIOFLUSH);
}

qint64 inputQueue(int fd)
{
    int count = 0;
    // Failure yields -1, which bytesAvailable clamps to 0 and which ends flush's wait with false.
    return ioctl(fd, TIOCINQ, &count) == 0 ? count : -1;
}

qint64 outputQueue(int fd)
{
    int count = 0;
    return ioctl(fd, TIOCOUTQ, &count) == 0 ? count : -1;
}

} // namespace TermiosLine
