/*
 * Wraps a pseudo-terminal pair for tests. The constructor opens it with openpty, puts both ends in
 * raw mode, makes the master non-blocking and keeps the slave's path for the code under test.
 * Tests talk through the master: write() loops until every byte is taken, read() collects up to a
 * count before a deadline, and readUntilQuiet() reads until the line stays silent.
 */
#include "ptypair.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool makeRaw(int fd)
{
    termios line{};
    if (tcgetattr(fd, &line) != 0)
        return false;
    cfmakeraw(&line);
    // With VMIN and VTIME both 0, a read returns at once with whatever is waiting, possibly
    // nothing.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

} // namespace

PtyPair::PtyPair()
{
    char name[256] = {};
    int master = -1;
    if (openpty(&master, &m_slave, name, nullptr, nullptr) != 0) {
        m_error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Non-blocking master: write() and read() wait with poll() instead of blocking.
    if (!makeRaw(master) || !makeRaw(m_slave) ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        m_error = QStringLiteral("raw mode: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        return;
    }
    // Set only after every step succeeded; on failure m_error holds the reason.
    m_master = master;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::write(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
                ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (count > 0) {
            done += count;
            continue;
        }
        // EAGAIN means the pty buffer is full, so it waits up to 10 ms for room and retries.
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        pollfd line{m_master, POLLOUT, 0};
        ::poll(&line, 1, 10);
    }
    return true;
}

QByteArray PtyPair::read(int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < count) {
        // The remaining budget: with timeoutMs 500 and 480 ms gone, the next wait is 20 ms.
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        if (!waitReadable(left))
            break;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, size_t(qMin<int>(count - bytes.size(), 4096)));
        if (got > 0)
            bytes.append(buffer, int(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    return bytes;
}

QByteArray PtyPair::readUntilQuiet(int quietMs, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // An empty result means quietMs passed with no byte, which ends the loop; timeoutMs is
        // checked only between reads, so the total can exceed it by up to quietMs.
        const QByteArray more = read(4096, quietMs);
        if (more.isEmpty())
            break;
        bytes.append(more);
    }
    return bytes;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PtyPair::waitReadable(int timeoutMs) const
{
    pollfd line{m_master, POLLIN, 0};
    int ready;
    do {
        // Retried on EINTR; a timeout or another error returns false.
        ready = ::poll(&line, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (line.revents & POLLIN);
}
