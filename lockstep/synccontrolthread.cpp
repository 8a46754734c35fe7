#include "synccontrolthread.h"

#include "fieldlink.h"
#include "syncactions.h"
#include "syncmotorgroup.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const int MotionPollMS = 50;
// Longest uninterrupted sleep: a stop never waits longer than this.
const int SleepSliceMS = 50;

} // namespace

SyncControlThread::SyncControlThread(QObject *parent)
    : QThread(parent),
      group(new SyncMotorGroup(QStringLiteral("Sync Group"), this)),
      syncSignal(Fieldlink::getInstance().getSyncActionFactory()->createSyncSignal(this))
{
    group->setStopRequest(&m_stopRequest);
    connect(group, &SyncMotorGroup::newLog, this, &SyncControlThread::newLog);
}

SyncControlThread::~SyncControlThread()
{
    stopRun();
    wait();
}

bool SyncControlThread::loadConfigFile(const QString &strPath)
{
    QJsonObject project;
    return readProject(strPath, &project) && group->loadFromJson(project);
}

bool SyncControlThread::loadAcceptedConfigFile(const QString &strPath, QStringList *pMessages)
{
    QJsonObject project;
    if (!readProject(strPath, &project))
        return false;
    // A group of its own tries the project first, so a rejected one never
    // replaces what is loaded.
    SyncMotorGroup candidate{QString()};
    connect(&candidate, &SyncMotorGroup::newLog, &candidate,
            [pMessages](const QString &, const QString &strLog) { *pMessages << strLog; });
    return candidate.loadFromJson(project) && group->loadFromJson(project);
}

// The project object of a file; false when it can't be read or holds none,
// and while the thread runs: the run executes the model's operations, it is
// never replaced under it.
bool SyncControlThread::readProject(const QString &strPath, QJsonObject *pProject) const
{
    if (isRunning())
        return false;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    *pProject = document.object();
    return true;
}

bool SyncControlThread::ParseDatas(const QByteArray &datas)
{
    // From the start on, not only once the steps run: the checks and
    // preparations need their replies too.
    if (!isRunning())
        return false;
    group->dispatchDatas(datas);
    return true;
}

void SyncControlThread::startRun()
{
    m_stopRequest = false;
    m_runActive = true;
    start();
}

bool SyncControlThread::stopRun()
{
    m_stopRequest = true;
    running = false;
    return m_runActive.exchange(false);
}

bool SyncControlThread::keepRunning() const
{
    return running && !m_stopRequest;
}

void SyncControlThread::log(const QString &strText)
{
    emit newLog(group->getName(), strText);
}

void SyncControlThread::run()
{
    if (!startUp())
        return;
    log(QStringLiteral("开始执行..."));
    running = true;
    lastSyncTime.start();
    group->restartSteps();
    while (keepRunning())
        runStep(group->getCurrentStep());
    m_runActive = false;
    log(QStringLiteral("停止执行..."));
    running = false;
}

// Marked before the line is written: a stop that comes once the line is out
// did not end this run.
void SyncControlThread::endByItself(const QString &strWhy)
{
    m_runActive = false;
    log(strWhy);
}

// The checks and preparations; false when the run is refused or stopped.
bool SyncControlThread::startUp()
{
    log(QStringLiteral("准备执行..."));
    if (!group->checkConfig()) {
        endByItself(QStringLiteral("同步组配置有误，不能执行"));
        return false;
    }
    if (!phasePassed(group->checkMotorOnline(), QStringLiteral("没有在线电机，不能执行")) ||
        !phasePassed(group->execPrepareOperations(),
                     QStringLiteral("所有电机准备操作失败，不能执行")) ||
        !phasePassed(group->initTargetPos(), QStringLiteral("所有电机获取初始位置失败，不能执行")))
        return false;
    // A motor that failed the checks would only be noticed after the first
    // broadcast had set the others moving.
    if (stopGroupOnFault && group->anyMotorFailed()) {
        endByItself(QStringLiteral("电机异常，执行停止"));
        return false;
    }
    return true;
}

bool SyncControlThread::phasePassed(int nCount, const QString &strRefusal)
{
    if (m_stopRequest) {
        log(QStringLiteral("停止执行..."));
        return false;
    }
    if (nCount < 1) {
        endByItself(strRefusal);
        return false;
    }
    return true;
}

void SyncControlThread::runStep(int i)
{
    if (!runActionPhases(i))
        return;
    runMotionCheck(i);
    if (keepRunning())
        group->nextStep();
}

// Prepares every motor and broadcasts the start; false when the run ends.
bool SyncControlThread::runActionPhases(int i)
{
    while (keepRunning()) {
        const bool bOk = group->execAction(i);
        if (faultEndsGroup(!bOk)) {
            stopOnFault();
            return false;
        }
        if (!keepRunning())
            return false;
        if (!group->holdFailedMotorsStill(i)) {
            stopOnFault();
            return false;
        }
        if (!keepRunning() || !sendSyncSignal(group->getStepType(i)))
            return false;
        if (group->allActionsDone(i))
            return true;
        group->nextAction(i);
    }
    return false;
}

void SyncControlThread::runMotionCheck(int i)
{
    QElapsedTimer t0;
    t0.start();
    bool bFinished = false;
    while (keepRunning() && !bFinished) {
        if (!sleepUnlessStopped(MotionPollMS))
            return;
        bFinished = group->checkMotionFinished(i, int(t0.elapsed()));
        if (faultEndsGroup(group->anyMotorFailed())) {
            stopOnFault();
            return;
        }
        if (!keepRunning() || !sendSyncSignal(0))
            return;
    }
}

bool SyncControlThread::faultEndsGroup(bool bFaultSeen) const
{
    return !group->anyMotorOk() || (bFaultSeen && stopGroupOnFault);
}

void SyncControlThread::stopOnFault()
{
    endByItself(QStringLiteral("电机异常，执行停止"));
    running = false;
}

// Keeps the sync cycle, then broadcasts the start of nType (0: nothing is
// sent). False when a stop came during the wait; nothing is sent then.
bool SyncControlThread::sendSyncSignal(int nType)
{
    const qint64 nElapsed = lastSyncTime.elapsed();
    if (nElapsed < syncCycleMS && !sleepUnlessStopped(syncCycleMS - nElapsed))
        return false;
    syncSignal->setType(nType);
    group->execOperation(syncSignal);
    lastSyncTime.restart();
    return true;
}

bool SyncControlThread::sleepUnlessStopped(qint64 nMS)
{
    QElapsedTimer timer;
    timer.start();
    for (qint64 nLeft = nMS; nLeft > 0; nLeft = nMS - timer.elapsed()) {
        if (!keepRunning())
            return false;
        QThread::msleep(quint64(qMin<qint64>(nLeft, SleepSliceMS)));
    }
    return keepRunning();
}
