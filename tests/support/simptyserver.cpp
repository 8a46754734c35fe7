#include "simptyserver.h"

#include "runlog.h"
#include "simbus.h"
#include "termiosline.h"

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

constexpr quint32 DefaultBaud = 115200; // the line of a bus without a speed of its own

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
    if (tcsetattr(m_slave, TCSANOW, &tio) != 0) {
        m_error = errnoText("tcsetattr");
        return false;
    }
    // The speed goes through termios2, which names every speed.
    LineFlags line;
    if (!TermiosLine::read(m_slave, &line)) {
        m_error = errnoText("read line settings");
        return false;
    }
    line.speed = m_bus->baudRate() > 0 ? quint32(m_bus->baudRate()) : DefaultBaud;
    if (!TermiosLine::write(m_slave, line)) {
        m_error = errnoText("set line speed");
        return false;
    }
    // A bus without a speed takes the pty's from the first look on.
    m_lastSpeed = m_bus->baudRate() > 0 ? line.speed : 0;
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
        const qint64 waitUs = usecsToWait();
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

// How long the pump may sleep. The next event is asked first and the bytes
// already due second: a byte that falls due between the two calls is then
// seen by the second, where asking only for the next event would miss it
// and leave a reply unsent until the idle wait ran out.
qint64 SimPtyServer::usecsToWait() const
{
    const qint64 next = m_bus->usecsToNextEvent();
    if (m_pending.size() < ChunkBytes && m_bus->bytesAvailable() > 0)
        return 0;
    return next < 0 ? IdleWaitUs : qMin<qint64>(next, IdleWaitUs);
}

// The client's speed and stop bits show through the master side of the
// pty; data bits and parity do not (the pty forces 8 bits, no parity), so
// the bus keeps its own.
void SimPtyServer::followLineSettings()
{
    LineFlags line;
    if (!TermiosLine::read(m_master, &line))
        return;
    const quint32 stopBits = line.cflag & CSTOPB;
    if (line.speed == m_lastSpeed && stopBits == m_lastStopBits)
        return;
    m_lastSpeed = line.speed;
    m_lastStopBits = stopBits;
    if (line.speed == 0)
        return; // no speed set: keep the bus's own
    m_bus->setBaudRate(int(line.speed), m_bus->dataBits(), m_bus->parity(), stopBits ? 2 : 1);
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
