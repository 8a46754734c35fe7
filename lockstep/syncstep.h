#ifndef SYNCSTEP_H
#define SYNCSTEP_H

#include "lockstep_export.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class AbstractSyncAction;
class LockstepStateChecker;
class SyncMotor;
class SyncOperationRunner;

// One step of one motor of a synchronous-motion group: what it does (no
// motion, a relative move or an absolute move), where it must end, how long
// it may take, and the actions and state checker that run it on the bus.
class LOCKSTEP_EXPORT SyncStep : public QObject
{
    Q_OBJECT
public:
    enum Type { None = 0, Move = 1, Goto = 2 };
    enum ActionState { Idle = 0, Failed = 1, Done = 2 };
    // Outcome of one motion check.
    enum MotionState { QueryFailed = -1, Finished = 0, Moving = 1, PositionError = 16 };

    SyncStep(SyncOperationRunner *runner, QObject *parent = nullptr);

    // A step from a step entry of the project file, child of motor; null for
    // an entry that ProjectValues::stepValueProblems() finds a problem in.
    static SyncStep *stepFromJson(const QJsonObject &json, SyncMotor *motor,
                                  SyncOperationRunner *runner);

    // Builds the state checker and, for a move or goto, the prepare action
    // (and the start action when the protocol has one).
    void createActions();
    // The block that keeps the motor where it stands under the step's start
    // (nGroupType: the group's type of this step): for a relative start a move
    // of 0, for an absolute start a goto to the position it reports. Written
    // when the step is None for this motor, or when the motor has failed.
    void createNeutralAction(int nGroupType);
    void setMotorAddr(int nAddr);

    int execAction(int nIndex);
    // Writes the neutral block, for an absolute start after reading the
    // position; non-zero when the read or the write failed, and then nothing
    // keeps the motor still. 0 without writing when no motor moves.
    int execNeutralAction();
    int checkMotionState();

    QString getName() const { return name; }
    int getType() const { return type; }
    int getMoveSteps() const { return moveSteps; }
    int getTargetPos() const { return targetPos; }
    int getAllowableError() const { return allowableError; }
    int getTimeoutMS() const { return timeoutMS; }
    int getCurrentPos() const;
    const QList<AbstractSyncAction *> &getActions() const { return actions; }
    LockstepStateChecker *getChecker() const { return checker; }
    AbstractSyncAction *getNeutralAction() const { return m_neutral; }

    // Steps of the initial-position rule: the running position p in, out.
    int applyTargetRule(int p);

    // The group's walk over the step; only the control thread touches them.
    int actionIndex = 0;
    int actionState = Idle;

private:
    void deleteActions();

    QString name;
    int type = None;
    int moveSteps = 0;
    int targetPos = 0;
    int allowableError = 10;
    int timeoutMS = 2000;
    QList<AbstractSyncAction *> actions;
    LockstepStateChecker *checker = nullptr;
    AbstractSyncAction *m_neutral = nullptr;
    int m_motorAddr = 0;
    SyncOperationRunner *m_runner;
};

#endif // SYNCSTEP_H
