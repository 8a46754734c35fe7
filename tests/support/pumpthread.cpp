/*
 * Runs a pump body on its own std::thread and stops it through a non-blocking wake pipe. stop()
 * clears the running flag, writes one byte so a body polling wakeFd() returns, then joins the
 * thread. The destructor calls stop(), so destroying the owner joins its pump.
 */
#include "pumpthread.h"

#include "runlog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

PumpThread::~PumpThread()
{
    stop();
}

bool PumpThread::openWake(QString *error)
{
    closeWake();
    // O_NONBLOCK keeps stop()'s one-byte write from blocking even when earlier wake bytes were
    // never drained.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0)
        return true;
    *error = QStringLiteral("wake pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    m_wake[0] = m_wake[1] = -1;
    return false;
}

void PumpThread::start(std::function<void()> body)
{
    // A body that returned on its own leaves a joinable thread, and assigning a new std::thread
    // over it would call std::terminate.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        // The thread clears the flag itself, so isRunning() also reports a pump that ended without
        // stop().
        m_running = false;
    });
}

void PumpThread::stop()
{
    if (m_thread.joinable()) {
        // Cleared before the wake byte, so a body that sees the pipe readable and rechecks
        // isRunning() leaves its loop.
        m_running = false;
        const char wake = 1;
        if (::write(m_wake[1], &wake, 1) < 0) {
            writeError(QStringLiteral("PumpThread"),
                       QStringLiteral("cannot wake the pump: %1")
                               .arg(QString::fromLocal8Bit(strerror(errno))));
        }
        m_thread.join();
    }
    m_running = false;
    closeWake();
}

void PumpThread::closeWake()
{
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
