/*
 * run() works on copies of the lines and the motor list. m_bRunning is set by startRun and cleared
 * by requestStop or at the run's end; it is polled between lines and during every wait, which is
 * how a stop reaches the thread.
 */
#include "autodebugthread.h"

#include "debugdatas.h"
#include "runlog.h"

#include <QElapsedTimer>
#include <QSet>

namespace {
const int PollMs = 5;
const QString Topic = QStringLiteral("AutoDebugThread");
} // namespace

AutoDebugThread::AutoDebugThread(QObject *parent) : QThread(parent) { }

AutoDebugThread::~AutoDebugThread()
{
    requestStop();
    wait();
}

bool AutoDebugThread::startRun()
{
    if (m_bRunning)
        return false;
    wait(); // a run that has just ended may still be leaving run()
    m_bRunning = true;
    start();
    return true;
}

void AutoDebugThread::run()
{
    // With a single target the motor list is not used, so it is not copied.
    const QList<int> motors = m_bSendToMotors ? m_motorAddrs : QList<int>();
    const QList<DebugItemInfo> lines = m_lines;
    QSet<int> reported; // lines already named in the run log during this run
    // A send count of 0 or less runs no round.
    for (int round = 0; m_bRunning && round < m_nSendTimes; ++round) {
        for (int index = 0; index < lines.size() && m_bRunning; ++index) {
            const DebugItemInfo &line = lines.at(index);
            QByteArray bytes;
            const QString problem = DebugDatas::checkRequest(line.Datas, bytes);
            if (problem.isEmpty()) {
                sendLine(bytes, line.TimeMS, motors);
            } else if (!reported.contains(index)) {
                // Skipped at once; named once per run, not every round.
                reported.insert(index);
                // Lines taken from a table carry their row; otherwise the list index is named.
                writeError(Topic,
                           DebugDatas::lineProblemText(line.row >= 0 ? line.row : index, problem));
            }
        }
        // No pause follows the last round.
        if (round < m_nSendTimes - 1) {
            QElapsedTimer pause;
            pause.start();
            waitWhileRunning(pause, m_roundIntervalMs);
        }
    }
    m_bRunning = false;
}

void AutoDebugThread::sendLine(QByteArray bytes, int timeMs, const QList<int> &motors)
{
    QElapsedTimer started;
    started.start();
    if (m_bSendToMotors) {
        for (int addr : motors) {
            // bytes is a copy, so overwriting the address leaves the caller's frame intact.
            bytes[0] = char(addr);
            emit ReadySend(bytes, timeMs);
        }
    } else {
        emit ReadySend(bytes, timeMs);
    }
    // A 10 ms line whose emissions took 3 ms waits about 7 ms more, rounded up to the 5 ms poll
    // step. With an empty motor list nothing is sent, but the wait still happens.
    waitWhileRunning(started, timeMs); // the emissions count towards the interval
}

void AutoDebugThread::waitWhileRunning(const QElapsedTimer &since, int intervalMs) const
{
    while (m_bRunning && since.elapsed() < intervalMs)
        QThread::msleep(PollMs);
}
