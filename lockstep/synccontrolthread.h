#ifndef SYNCCONTROLTHREAD_H
#define SYNCCONTROLTHREAD_H

#include "lockstep_export.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class AbstractSyncSignal;
class SyncMotorGroup;

// Runs one synchronous-motion strategy: checks the group, tests the motors,
// runs their prepare operations, reads their positions, then runs the steps
// cyclically, each started by a broadcast sync signal, until stopped or until
// a fault ends the group. The page starts and stops it; bus frames reach the
// group's operations through ParseDatas() on the send thread.
class LOCKSTEP_EXPORT SyncControlThread : public QThread
{
    Q_OBJECT
public:
    explicit SyncControlThread(QObject *parent = nullptr);
    ~SyncControlThread() override;

    // Replaces the group from a project file; refused while the thread runs.
    bool loadConfigFile(const QString &strPath);
    // The same, but only for a project that passes the checks: otherwise the
    // loaded project stays, and the checks' messages go to *pMessages.
    bool loadAcceptedConfigFile(const QString &strPath, QStringList *pMessages);
    // Bus bytes while the thread runs: false (not taken) otherwise.
    bool ParseDatas(const QByteArray &datas);

    // Written before each start.
    void setSyncCycleMS(int nCycleMS) { syncCycleMS = nCycleMS; }
    int getSyncCycleMS() const { return syncCycleMS; }
    void setStopGroupOnFault(bool bStop) { stopGroupOnFault = bStop; }
    bool getStopGroupOnFault() const { return stopGroupOnFault; }

    // Clears an old stop request and starts the thread.
    void startRun();
    // Asks the run to end after the operation under way, also while it is
    // still checking and preparing; does not wait for the thread. True when
    // this stop ends a run that was still going, false when the run had
    // already ended by itself (refused, faulted) or been stopped before.
    bool stopRun();
    // Whether the steps are running (not the checks and preparations).
    bool isStepsRunning() const { return running; }

    SyncMotorGroup *getGroup() const { return group; }

signals:
    void newLog(QString strSyncGroup, QString strLog);

protected:
    void run() override;

private:
    bool readProject(const QString &strPath, QJsonObject *pProject) const;
    bool startUp();
    bool phasePassed(int nCount, const QString &strRefusal);
    void runStep(int i);
    bool runActionPhases(int i);
    void runMotionCheck(int i);
    bool faultEndsGroup(bool bFaultSeen) const;
    void stopOnFault();
    void endByItself(const QString &strWhy);
    bool sendSyncSignal(int nType);
    bool sleepUnlessStopped(qint64 nMS);
    bool keepRunning() const;
    void log(const QString &strText);

    SyncMotorGroup *group;
    AbstractSyncSignal *syncSignal;
    QElapsedTimer lastSyncTime; // monotonic
    std::atomic<int> syncCycleMS{200};
    std::atomic<bool> stopGroupOnFault{false};
    std::atomic<bool> running{false};
    // Set by stopRun(), cleared by startRun(): a stop during the checks is
    // kept until the run looks at it.
    std::atomic<bool> m_stopRequest{false};
    // From startRun() until the run ends by itself or is stopped, whichever
    // comes first: tells stopRun() whether it was the stop that ended it.
    std::atomic<bool> m_runActive{false};
};

#endif // SYNCCONTROLTHREAD_H
