#ifndef SYNCMOTOR_H
#define SYNCMOTOR_H

#include "lockstep_export.h"

#include <QList>
#include <QObject>
#include <QString>

class AbstractMotorOperation;
class SyncOperationRunner;
class SyncStep;

// One motor of a synchronous-motion group: its address, its prepare
// operations and its steps, and whether it is still healthy in this run.
class LOCKSTEP_EXPORT SyncMotor : public QObject
{
    Q_OBJECT
public:
    SyncMotor(int nAddr, const QString &strName, SyncOperationRunner *runner,
              QObject *parent = nullptr);

    int getAddr() const { return addr; }
    QString getName() const { return name; }
    bool isOk() const { return ok; }
    QString getLastError() const { return lastError; }
    const QList<AbstractMotorOperation *> &getPrepareOperations() const { return prepareOps; }
    const QList<SyncStep *> &getSteps() const { return steps; }

    void appendPrepareOperation(AbstractMotorOperation *op);
    void appendStep(SyncStep *step);

    // First non-zero result of the prepare operations in order, else 0.
    int execPrepareOperations();
    // Targets of every step from the position the motor stands at.
    void initTargetPos(int nInitPos);
    // Targets of the next cycle: from where the last step ends.
    void continueTargetsFromLastStep();

    // ok always follows whether lastError is empty.
    void setLastError(const QString &strError);

    // Consecutive failed motion-state queries of this run.
    int queryFailCount = 0;
    // Whether the motor answered the online test of this run. One that did
    // not is taken to be off the bus; any other may hear every broadcast.
    bool answeredThisRun = false;

private:
    int addr;
    QString name;
    bool ok = true;
    QString lastError;
    QList<AbstractMotorOperation *> prepareOps;
    QList<SyncStep *> steps;
    SyncOperationRunner *m_runner;
};

#endif // SYNCMOTOR_H
