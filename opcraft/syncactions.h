#ifndef SYNCACTIONS_H
#define SYNCACTIONS_H

#include "abstractmotoroperation.h"

#include <QJsonObject>
#include <QObject>

// Building blocks of synchronous multi-motor motion: every motor of a group is
// prepared, then one broadcast starts them all. The protocol layer supplies
// the children of each composite.

class OPCRAFT_EXPORT AbstractSyncAction : public AbstractCompositeOperation
{
    Q_OBJECT
public:
    explicit AbstractSyncAction(QObject *parent = nullptr);
};

// The broadcast start. Type 1 starts relative moves, 2 absolute moves, 0 sends
// nothing and only paces the caller's cycle.
class OPCRAFT_EXPORT AbstractSyncSignal : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit AbstractSyncSignal(QObject *parent = nullptr);

    virtual void setType(int nType);
    int getType() const { return type; }

protected:
    int type = 1;
};

class OPCRAFT_EXPORT SyncMovePrepareAction : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit SyncMovePrepareAction(QObject *parent = nullptr);
    explicit SyncMovePrepareAction(int nSteps, QObject *parent = nullptr);

    virtual void setSteps(int nSteps);
    int getSteps() const { return steps; }

protected:
    int steps = 0; // relative, signed
};

class OPCRAFT_EXPORT SyncMoveStartAction : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit SyncMoveStartAction(QObject *parent = nullptr);
};

class OPCRAFT_EXPORT SyncGotoPrepareAction : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit SyncGotoPrepareAction(QObject *parent = nullptr);
    explicit SyncGotoPrepareAction(int nPosition, QObject *parent = nullptr);

    virtual void setPosition(int nPosition);
    int getPosition() const { return position; }

protected:
    int position = 0; // absolute
};

class OPCRAFT_EXPORT SyncGotoStartAction : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit SyncGotoStartAction(QObject *parent = nullptr);
};

// Reads back one motor's status word and position; 0x37 means finished.
class OPCRAFT_EXPORT LockstepStateChecker : public AbstractSyncAction
{
    Q_OBJECT
public:
    explicit LockstepStateChecker(QObject *parent = nullptr);

    quint16 getStatusWord() const { return statusWord; }
    int getCurrentPos() const { return currentPos; }

protected:
    std::atomic<quint16> statusWord{0};
    std::atomic<int> currentPos{0};
};

class OPCRAFT_EXPORT SyncActionFactory : public QObject
{
    Q_OBJECT
public:
    // Step types of a synchronous-motion strategy.
    enum StepType { MoveStep = 1, GotoStep = 2 };

    explicit SyncActionFactory(QObject *parent = nullptr);

    virtual AbstractSyncSignal *createSyncSignal(QObject *parent) = 0;
    virtual SyncMovePrepareAction *createSyncMovePrepareAction(QObject *parent, int steps) = 0;
    // May be null: the protocol may start motions by the sync signal alone.
    virtual SyncMoveStartAction *createSyncMoveStartAction(QObject *parent) = 0;
    virtual SyncGotoPrepareAction *createSyncGotoPrepareAction(QObject *parent, int position) = 0;
    virtual SyncGotoStartAction *createSyncGotoStartAction(QObject *parent) = 0;
    virtual LockstepStateChecker *createLockstepStateChecker(QObject *parent) = 0;

    // The prepare or start action of a step type; null for any other type.
    AbstractSyncAction *createPrepareAction(QObject *parent, int type, int value);
    AbstractSyncAction *createStartAction(QObject *parent, int type);
    // From {"ActionType": "MovePrepare" | "MoveStart" | "GotoPrepare" | "GotoStart", ...}.
    AbstractSyncAction *createSyncAction(const QJsonObject &json, QObject *parent);
};

#endif // SYNCACTIONS_H
