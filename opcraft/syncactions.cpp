/*
 * Holds the parameters of synchronous-motion actions and builds them through SyncActionFactory,
 * whose pure virtual create methods a protocol layer implements. createPrepareAction and
 * createStartAction choose by step type. createSyncAction chooses by the JSON "ActionType" string
 * and reads the step count or the target position with OperationJson::KeyReader. A bad value
 * therefore yields null and a run-log line instead of an action.
 */
#include "syncactions.h"

#include "operationjson.h"

AbstractSyncAction::AbstractSyncAction(QObject *parent) : AbstractCompositeOperation(parent) { }

AbstractSyncSignal::AbstractSyncSignal(QObject *parent) : AbstractSyncAction(parent) { }

void AbstractSyncSignal::setType(int nType)
{
    type = nType;
}

SyncMovePrepareAction::SyncMovePrepareAction(QObject *parent) : AbstractSyncAction(parent) { }

SyncMovePrepareAction::SyncMovePrepareAction(int nSteps, QObject *parent)
    : AbstractSyncAction(parent), steps(nSteps)
{ }

void SyncMovePrepareAction::setSteps(int nSteps)
{
    steps = nSteps;
}

SyncMoveStartAction::SyncMoveStartAction(QObject *parent) : AbstractSyncAction(parent) { }

SyncGotoPrepareAction::SyncGotoPrepareAction(QObject *parent) : AbstractSyncAction(parent) { }

SyncGotoPrepareAction::SyncGotoPrepareAction(int nPosition, QObject *parent)
    : AbstractSyncAction(parent), position(nPosition)
{ }

void SyncGotoPrepareAction::setPosition(int nPosition)
{
    position = nPosition;
}

SyncGotoStartAction::SyncGotoStartAction(QObject *parent) : AbstractSyncAction(parent) { }

LockstepStateChecker::LockstepStateChecker(QObject *parent) : AbstractSyncAction(parent) { }

SyncActionFactory::SyncActionFactory(QObject *parent) : QObject(parent) { }

// value is a relative step count for MoveStep and an absolute position for GotoStep.
AbstractSyncAction *SyncActionFactory::createPrepareAction(QObject *parent, int type, int value)
{
    switch (type) {
    case MoveStep:
        return createSyncMovePrepareAction(parent, value);
    case GotoStep:
        return createSyncGotoPrepareAction(parent, value);
    default:
        return nullptr;
    }
}

AbstractSyncAction *SyncActionFactory::createStartAction(QObject *parent, int type)
{
    switch (type) {
    case MoveStep:
        return createSyncMoveStartAction(parent);
    case GotoStep:
        return createSyncGotoStartAction(parent);
    default:
        return nullptr;
    }
}

AbstractSyncAction *SyncActionFactory::createSyncAction(const QJsonObject &json, QObject *parent)
{
    const QString typeKey = QStringLiteral("ActionType");
    // A type that is missing, not a string or not one of the four names yields null.
    if (!json.contains(typeKey))
        return nullptr;
    const QString type = json.value(typeKey).toString();
    // The type text names the object in refusal messages:
    // {"ActionType":"MovePrepare","Steps":"10"} logs that the quoted "10" is not a whole number
    // and returns null.
    const OperationJson::KeyReader keys(json, type);
    if (type == QLatin1String("MovePrepare")) {
        // A missing "Steps" takes the key's default of 0, so the prepare action is built with 0
        // steps.
        const std::optional<int> steps = keys.optional(OperationJson::kStepsKey);
        return steps ? createSyncMovePrepareAction(parent, *steps) : nullptr;
    }
    if (type == QLatin1String("MoveStart"))
        return createSyncMoveStartAction(parent);
    if (type == QLatin1String("GotoPrepare")) {
        const std::optional<int> position = keys.optional(OperationJson::kPosKey);
        return position ? createSyncGotoPrepareAction(parent, *position) : nullptr;
    }
    if (type == QLatin1String("GotoStart"))
        return createSyncGotoStartAction(parent);
    return nullptr;
}
