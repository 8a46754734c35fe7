/*
 * Implements the self-pipe scheme: the handler writes a byte into a non-blocking pipe, and the
 * notifier drains it and quits the application.
 */
#include "quitonsignals.h"

#include "runlog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int QuitSignals[] = {SIGTERM, SIGINT};
const int SignalCount = sizeof QuitSignals / sizeof QuitSignals[0];

int s_pipe[2] = {-1, -1};
struct sigaction s_previous[SignalCount];

void onQuitSignal(int)
{
    // errno is restored because write() in the handler may change it under the interrupted code.
    const int savedErrno = errno;
    const char byte = 1;
    // When the pipe is full, the write fails without blocking, and a byte already queued still
    // brings the quit.
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

void closePipe()
{
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking: a burst of signals must never block the handler.
    if (s_pipe[0] >= 0 || pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        writeError(QStringLiteral("QuitOnSignals"), QStringLiteral("无法监听退出信号"));
        return;
    }
    m_pNotifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &QuitOnSignals::onSignalByte);

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SignalCount; ++i)
        sigaction(QuitSignals[i], &action, &s_previous[i]);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_pNotifier)
        return;
    // The actions are put back before the pipe closes.
    for (int i = 0; i < SignalCount; ++i)
        sigaction(QuitSignals[i], &s_previous[i], nullptr);
    delete m_pNotifier;
    closePipe();
}

void QuitOnSignals::onSignalByte()
{
    char bytes[16];
    // Drains the pipe, so a burst of signals gives one quit.
    while (::read(s_pipe[0], bytes, sizeof bytes) > 0) { }
    QCoreApplication::quit();
}
