#include "simptyserver.h"

#include "runlog.h"
#include "simbus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum { ChunkBytes = 4096 };
constexpr qint64 IdleWaitUs = 20000; // how often an idle pump looks at the line settings

struct Speed
{
    int baud;
    speed_t code;
};

const Speed speeds[] = {
        {1200, B1200},     {2400, B2400},       {4800, B4800},       {9600, B9600},
        {19200, B19200},   {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400}, {460800, B460800},   {500000, B500000},   {576000, B576000},
        {921600, B921600}, {1000000, B1000000}, {2000000, B2000000}, {4000000, B4000000},
};

int baudOf(speed_t code)
{
    for (const Speed &s : speeds) {
        if (s.code == code)
            return s.baud;
    }
    return 0;
}

speed_t codeOf(int baud)
{
    for (const Speed &s : speeds) {
        if (s.baud == baud)
            return s.code;
    }
    return B115200;
}

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

void logError(const char *what)
{
    writeError(QStringLiteral("SimPtyServer"), errnoText(what));
}

} // namespace

SimPtyServer::SimPtyServer(SimBus *bus) : m_bus(bus) { }

SimPtyServer::~SimPtyServer()
{
    stop();
}

bool SimPtyServer::start()
{
    if (m_pump.isRunning())
        return true;
    stop(); // a pump that ended by itself leaves its pty behind
    if (!openPty() || !m_pump.openWake(&m_error)) {
        stop();
        return false;
    }
    m_pump.start([this] { pump(); });
    return true;
}

void SimPtyServer::stop()
{
    m_pump.stop();
    closePty();
}

bool SimPtyServer::isRunning() const
{
    return m_pump.isRunning();
}

QString SimPtyServer::slavePath() const
{
    return m_slavePath;
}

QString SimPtyServer::errorString() const
{
    return m_error;
}

bool SimPtyServer::openPty()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        m_error = errnoText("posix_openpt");
        return false;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = errnoText("ptsname_r");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        m_error = errnoText("open pty slave");
        return false;
    }

    // Raw line at the bus's speed until a client sets its own.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (m_bus->stopBits() == 2)
        tio.c_cflag |= CSTOPB;
    cfsetspeed(&tio, codeOf(m_bus->baudRate()));
    if (tcsetattr(m_slave, TCSANOW, &tio) != 0) {
        m_error = errnoText("tcsetattr");
        return false;
    }
    // A bus without a speed takes the pty's from the first look on.
    m_lastSpeed = m_bus->baudRate() > 0 ? cfgetospeed(&tio) : B0;
    m_lastStopBits = tio.c_cflag & CSTOPB;
    m_pending.clear();
    return true;
}

void SimPtyServer::closePty()
{
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SimPtyServer::pump()
{
    while (m_pump.isRunning()) {
        const qint64 next = m_bus->usecsToNextEvent();
        const qint64 waitUs = next < 0 ? IdleWaitUs : qMin<qint64>(next, IdleWaitUs);
        pollfd fds[2] = {{m_master, short(POLLIN | (m_pending.isEmpty() ? 0 : POLLOUT)), 0},
                         {m_pump.wakeFd(), POLLIN, 0}};
        const timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
            logError("poll");
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        followLineSettings();
        if (!pumpInput() || !pumpOutput())
            break;
    }
}

// The client's speed and stop bits show through the master side of the
// pty; data bits and parity do not (the pty forces 8 bits, no parity), so
// the bus keeps its own.
void SimPtyServer::followLineSettings()
{
    termios tio{};
    if (tcgetattr(m_master, &tio) != 0)
        return;
    const unsigned speed = cfgetospeed(&tio);
    const unsigned stopBits = tio.c_cflag & CSTOPB;
    if (speed == m_lastSpeed && stopBits == m_lastStopBits)
        return;
    m_lastSpeed = speed;
    m_lastStopBits = stopBits;
    const int baud = baudOf(speed);
    if (baud <= 0)
        return; // a speed we cannot name: keep the bus's own
    m_bus->setBaudRate(baud, m_bus->dataBits(), m_bus->parity(), stopBits ? 2 : 1);
}

bool SimPtyServer::pumpInput()
{
    char buf[ChunkBytes];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            m_bus->write(QByteArray(buf, int(n)));
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EINTR || errno == EIO)
            return true; // EIO: no client has the slave open
        logError("read");
        return false;
    }
}

bool SimPtyServer::pumpOutput()
{
    if (m_pending.size() < ChunkBytes)
        m_pending.append(m_bus->read(ChunkBytes - m_pending.size()));
    if (m_pending.isEmpty())
        return true;
    const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
    if (n > 0)
        m_pending.remove(0, int(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        logError("write");
        return false;
    }
    return true;
}
