/*
 * Builds one motor's step of a synchronous move from a project-file entry and runs it on the bus.
 * stepFromJson() checks the entry and calls createActions(), which gets a state checker and, for
 * Move or Goto, a prepare action and an optional start action from the shared factory. The step
 * owns these and the neutral block. setMotorAddr() passes the address to all of them, and every
 * exec goes through the one runner. checkMotionState() judges the motion, and applyTargetRule()
 * chains targets from step to step.
 */
#include "syncstep.h"

#include "fieldlink.h"
#include "projectvalues.h"
#include "syncactions.h"
#include "syncmotor.h"
#include "syncoperationrunner.h"

#include <QtGlobal>

namespace {

const quint16 FinishedStatus = 0x37;

SyncActionFactory *syncFactory()
{
    return Fieldlink::getInstance().getSyncActionFactory();
}

} // namespace

// stepFromJson() stores the int from ProjectValues::stepType() as the type and compares it with
// these enumerators, so the two numberings must match.
static_assert(SyncStep::None == 0 && SyncStep::Move == 1 && SyncStep::Goto == 2,
              "ProjectValues::stepType() numbers the step types so");

SyncStep::SyncStep(SyncOperationRunner *runner, QObject *parent) : QObject(parent), m_runner(runner)
{ }

SyncStep *SyncStep::stepFromJson(const QJsonObject &json, SyncMotor *motor,
                                 SyncOperationRunner *runner)
{
    const std::optional<int> nType = ProjectValues::stepType(json);
    // Each check returns null before anything is allocated: no step type, a type whose target key
    // is absent from the entry, or any of the four numbers unreadable.
    if (!nType)
        return nullptr;
    if (const ProjectValues::IntKey *target = ProjectValues::targetKey(*nType);
        target && !json.contains(QLatin1String(target->name)))
        return nullptr;
    const std::optional<int> moveSteps = ProjectValues::readInt(json, ProjectValues::kMoveSteps);
    const std::optional<int> targetPos = ProjectValues::readInt(json, ProjectValues::kTargetPos);
    const std::optional<int> allowableError =
            ProjectValues::readInt(json, ProjectValues::kAllowableError);
    const std::optional<int> timeoutMS = ProjectValues::readInt(json, ProjectValues::kTimeoutMS);
    if (!moveSteps || !targetPos || !allowableError || !timeoutMS)
        return nullptr;
    // The motor is the QObject parent and so deletes the step.
    auto *step = new SyncStep(runner, motor);
    step->type = *nType;
    step->name = json.value(QLatin1String("Name")).toString();
    step->moveSteps = *moveSteps;
    step->targetPos = *targetPos;
    step->allowableError = *allowableError;
    step->timeoutMS = *timeoutMS;
    step->createActions();
    return step;
}

void SyncStep::deleteActions()
{
    // The step owns its actions and checker; clearing them first lets createActions() run again
    // without leaking.
    qDeleteAll(actions);
    actions.clear();
    delete checker;
    checker = nullptr;
}

void SyncStep::createActions()
{
    deleteActions();
    SyncActionFactory *factory = syncFactory();
    checker = factory->createLockstepStateChecker(this);
    if (type == None)
        return;
    AbstractSyncAction *prepare =
            factory->createPrepareAction(this, type, type == Move ? moveSteps : targetPos);
    if (!prepare)
        return;
    actions.append(prepare);
    if (AbstractSyncAction *start = factory->createStartAction(this, type))
        actions.append(start);
}

void SyncStep::createNeutralAction(int nGroupType)
{
    delete m_neutral;
    m_neutral = nullptr;
    if (nGroupType == None)
        return;
    m_neutral = syncFactory()->createPrepareAction(this, nGroupType, 0);
    if (m_neutral)
        m_neutral->setMotorAddr(m_motorAddr);
}

void SyncStep::setMotorAddr(int nAddr)
{
    m_motorAddr = nAddr;
    for (AbstractSyncAction *action : qAsConst(actions))
        action->setMotorAddr(nAddr);
    if (checker)
        checker->setMotorAddr(nAddr);
    if (m_neutral)
        m_neutral->setMotorAddr(nAddr);
}

int SyncStep::execAction(int nIndex)
{
    // An index past the list, such as 1 when only a prepare action exists, gives ResultNotSent
    // without touching the bus.
    if (nIndex < 0 || nIndex >= actions.size())
        return AbstractMotorOperation::ResultNotSent;
    return m_runner->exec(actions.at(nIndex));
}

int SyncStep::execNeutralAction()
{
    if (!m_neutral)
        return AbstractMotorOperation::ResultSuccess;
    // An absolute start goes to whatever target the registers hold: only the
    // position the motor stands at now keeps it there. Without that position
    // nothing is written; a guessed target would move it.
    if (auto *gotoBlock = qobject_cast<SyncGotoPrepareAction *>(m_neutral)) {
        if (!checker)
            return AbstractMotorOperation::ResultNotSent;
        const int nRead = m_runner->exec(checker);
        if (nRead != AbstractMotorOperation::ResultSuccess)
            return nRead;
        gotoBlock->setPosition(checker->getCurrentPos());
    }
    return m_runner->exec(m_neutral);
}

int SyncStep::checkMotionState()
{
    // Status comes before position, so a motor still on its way counts as Moving rather than as a
    // PositionError.
    if (!checker || m_runner->exec(checker) != AbstractMotorOperation::ResultSuccess)
        return QueryFailed;
    if (checker->getStatusWord() != FinishedStatus)
        return Moving;
    // The difference is taken in 64 bits: a current position of 2000000000 and a target of
    // -2000000000 differ by 4000000000, beyond int. With allowableError 10 and target 1000, 1005
    // is Finished and 1011 is a PositionError.
    if (qAbs(qint64(checker->getCurrentPos()) - targetPos) > allowableError)
        return PositionError;
    return Finished;
}

int SyncStep::getCurrentPos() const
{
    return checker ? checker->getCurrentPos() : 0;
}

// Positions are the drive's 32-bit two's complement: sums wrap as they do there.
static int wrappingAdd(int a, int b)
{
    // Unsigned arithmetic wraps without signed overflow: 2147483647 + 1 gives -2147483648.
    return int(quint32(a) + quint32(b));
}

static int wrappingSub(int a, int b)
{
    return int(quint32(a) - quint32(b));
}

int SyncStep::applyTargetRule(int p)
{
    // Move: p 100 with moveSteps 50 gives targetPos 150 and returns 150. Goto: targetPos 300 from
    // p 100 gives moveSteps 200 and returns 300. The prepare action keeps the value it got when
    // createActions() ran.
    switch (type) {
    case Move:
        p = wrappingAdd(p, moveSteps);
        targetPos = p;
        break;
    case Goto:
        moveSteps = wrappingSub(targetPos, p);
        p = targetPos;
        break;
    default:
        moveSteps = 0;
        targetPos = p;
        break;
    }
    return p;
}
