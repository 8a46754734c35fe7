#include "autodebugthread.h"

#include "debugdatas.h"

#include <QElapsedTimer>

namespace {
const int PollMs = 5;
}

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
    const QList<int> motors = m_bSendToMotors ? m_motorAddrs : QList<int>();
    for (int round = 0; m_bRunning && round < m_nSendTimes; ++round) {
        const QList<DebugItemInfo> lines = m_lines;
        for (const DebugItemInfo &line : lines) {
            if (!m_bRunning)
                break;
            sendLine(line, motors);
        }
        if (round < m_nSendTimes - 1) {
            QElapsedTimer pause;
            pause.start();
            waitWhileRunning(pause, m_roundIntervalMs);
        }
    }
    m_bRunning = false;
}

// A line without bytes, or one that does not parse, is skipped at once.
void AutoDebugThread::sendLine(const DebugItemInfo &line, const QList<int> &motors)
{
    QByteArray bytes;
    if (!DebugDatas::parse(line.Datas, bytes) || bytes.isEmpty())
        return;
    QElapsedTimer started;
    started.start();
    if (m_bSendToMotors) {
        for (int addr : motors) {
            bytes[0] = char(addr);
            emit ReadySend(bytes, line.TimeMS);
        }
    } else {
        emit ReadySend(bytes, line.TimeMS);
    }
    waitWhileRunning(started, line.TimeMS); // the emissions count towards the interval
}

void AutoDebugThread::waitWhileRunning(const QElapsedTimer &since, int intervalMs) const
{
    while (m_bRunning && since.elapsed() < intervalMs)
        QThread::msleep(PollMs);
}
