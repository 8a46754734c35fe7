#ifndef SYNCMOTORGROUP_H
#define SYNCMOTORGROUP_H

#include "lockstep_export.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class AbstractMotorOperation;
class QueryMotionStateOperation;
class SyncMotor;
class SyncOperationRunner;

// A synchronous-motion strategy in memory and the operations that run it:
// motors by ascending address, each with its prepare operations and the same
// number of steps. Everything but dispatchDatas() runs on the control thread
// (or, for loading, while no run is under way).
class LOCKSTEP_EXPORT SyncMotorGroup : public QObject
{
    Q_OBJECT
public:
    explicit SyncMotorGroup(const QString &strName, QObject *parent = nullptr);
    ~SyncMotorGroup() override;

    bool loadFromJson(const QJsonObject &json);
    bool checkConfig();

    // The start-up phases; each returns the number of motors that passed.
    int checkMotorOnline();
    int execPrepareOperations();
    int initTargetPos();

    bool execAction(int nStepIndex);
    // Before a start broadcast: keeps every failed motor that may hear it
    // where it stands; false when one could not be kept still.
    bool holdFailedMotorsStill(int nStepIndex);
    bool checkMotionFinished(int nStepIndex, int runTimeMS);
    bool allActionsDone(int i) const;
    void nextAction(int i);
    void restartSteps();
    void resetStep(int i);
    void nextStep();
    bool anyMotorOk() const;
    bool anyMotorFailed() const;

    int getStepType(int i) const { return stepTypes.value(i); }
    int getStepCount() const { return stepTypes.size(); }
    int getCurrentStep() const { return currentStep; }
    QString getName() const { return name; }
    const QMap<int, SyncMotor *> &getMotors() const { return motors; }
    SyncMotor *getMotor(int nAddr) const { return motors.value(nAddr); }

    // Runs one operation of the group on the control thread while frames reach it.
    int execOperation(AbstractMotorOperation *op);
    // Hands bus bytes (on the send thread) to the operation being executed.
    void dispatchDatas(const QByteArray &datas);

    // The start-up phases stop between motors once *flag is set.
    void setStopRequest(const std::atomic<bool> *flag) { m_stopRequest = flag; }

    void logGroupMessage(const QString &strText);
    void reportMotorFault(SyncMotor *motor);

signals:
    void newLog(QString strSyncGroup, QString strLog);

private:
    void clearModel();
    void readMotorList(const QJsonArray &array);
    void readPrepareOperations(const QJsonArray &array);
    void readSyncSteps(const QJsonArray &array);
    void forListedMotors(const QJsonArray &array,
                         const std::function<void(const QJsonObject &, SyncMotor *)> &take);
    void createNeutralActions();
    bool stepCountsEqual();
    bool buildStepTypes();
    bool testMotorOnline(SyncMotor *motor);
    int runStartUpPhase(const std::function<bool(SyncMotor *)> &passes, const QString &strFault);
    void faultMotor(SyncMotor *motor, const QString &strError);
    void checkMotorMotion(SyncMotor *motor, int nStepIndex, int runTimeMS, bool &bAllFinished);
    bool stopRequested() const;

    QString name;
    std::unique_ptr<SyncOperationRunner> m_runner;
    AbstractMotorOperation *onlineTest = nullptr;
    QueryMotionStateOperation *motionQuery = nullptr;
    QMap<int, SyncMotor *> motors;
    QList<int> stepTypes;
    // Entries of the loaded file that the model could not take as written;
    // checkConfig() refuses the model while there are any.
    QStringList m_loadErrors;
    int currentStep = 0;
    int actionPhase = 0;
    const std::atomic<bool> *m_stopRequest = nullptr;
};

#endif // SYNCMOTORGROUP_H
