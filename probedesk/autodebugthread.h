#ifndef AUTODEBUGTHREAD_H
#define AUTODEBUGTHREAD_H

#include "debugiteminfo.h"
#include "probedesk_export.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <atomic>

// Replays debugger lines in rounds: each line's frame goes out once (or once
// per motor of a list, with the motor's address in byte 0), then the thread
// waits out the line's interval counted from the line's start; rounds are
// separated by the round interval. A line that is no request the bus can
// carry is skipped and named in the run log once per run. The lines, count,
// flag and motor list are written only while no run is active; the run works
// on copies.
class PROBEDESK_EXPORT AutoDebugThread : public QThread
{
    Q_OBJECT
public:
    explicit AutoDebugThread(QObject *parent = nullptr);
    // Ends an active run and joins the thread.
    ~AutoDebugThread() override;

    void setLines(const QList<DebugItemInfo> &lines) { m_lines = lines; }
    QList<DebugItemInfo> lines() const { return m_lines; }
    void setSendTimes(int nTimes) { m_nSendTimes = nTimes; }
    void setSendToMotors(bool bToMotors) { m_bSendToMotors = bToMotors; }
    void setMotorAddrs(const QList<int> &addrs) { m_motorAddrs = addrs; }
    // The pause between rounds; may change during a run.
    void setRoundIntervalMs(int ms) { m_roundIntervalMs = ms; }
    int roundIntervalMs() const { return m_roundIntervalMs; }

    // Marks the run active before the thread starts, so that a stop request
    // made right after is not lost. False when a run is already active.
    bool startRun();
    // Asks an active run to end; it ends within about 5 ms of a wait.
    void requestStop() { m_bRunning = false; }
    bool isRunActive() const { return m_bRunning; }

signals:
    bool ReadySend(QByteArray datas, int nTimeoutMS);

protected:
    void run() override;

private:
    // Emits the request (once per motor when sending to several) and waits
    // out the line's interval.
    void sendLine(QByteArray bytes, int timeMs, const QList<int> &motors);
    // Sleeps in short steps until the time has passed or the run is stopped.
    void waitWhileRunning(const QElapsedTimer &since, int intervalMs) const;

    QList<DebugItemInfo> m_lines;
    int m_nSendTimes = 1;
    bool m_bSendToMotors = false;
    QList<int> m_motorAddrs;
    std::atomic<bool> m_bRunning{false};
    std::atomic<int> m_roundIntervalMs{200};
};

#endif // AUTODEBUGTHREAD_H
