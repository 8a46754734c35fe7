/*
 * Holds one motor's prepare operations and steps, each reparented to the motor and stamped with
 * its address when appended. It runs the prepare operations through the shared runner and chains
 * the step targets from a start position.
 */
#include "syncmotor.h"

#include "abstractmotoroperation.h"
#include "syncoperationrunner.h"
#include "syncstep.h"

SyncMotor::SyncMotor(int nAddr, const QString &strName, SyncOperationRunner *runner,
                     QObject *parent)
    : QObject(parent), addr(nAddr), name(strName), m_runner(runner)
{ }

void SyncMotor::appendPrepareOperation(AbstractMotorOperation *op)
{
    op->setParent(this);
    op->setMotorAddr(addr);
    prepareOps.append(op);
}

void SyncMotor::appendStep(SyncStep *step)
{
    step->setParent(this);
    step->setMotorAddr(addr);
    steps.append(step);
}

int SyncMotor::execPrepareOperations()
{
    for (AbstractMotorOperation *op : qAsConst(prepareOps)) {
        const int nResult = m_runner->exec(op);
        // The loop stops at the first failure, so later prepare operations never run after one
        // fails.
        if (nResult != AbstractMotorOperation::ResultSuccess)
            return nResult;
    }
    return AbstractMotorOperation::ResultSuccess;
}

void SyncMotor::initTargetPos(int nInitPos)
{
    int p = nInitPos;
    // Each step's rule gets the position the previous one returned, so the targets chain from
    // nInitPos.
    for (SyncStep *step : qAsConst(steps))
        p = step->applyTargetRule(p);
}

void SyncMotor::continueTargetsFromLastStep()
{
    // With no steps there is no end position to continue from, so nothing changes.
    if (!steps.isEmpty())
        initTargetPos(steps.last()->getTargetPos());
}

void SyncMotor::setLastError(const QString &strError)
{
    lastError = strError;
    ok = lastError.isEmpty();
}
