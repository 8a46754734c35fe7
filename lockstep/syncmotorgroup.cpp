#include "syncmotorgroup.h"

#include "fieldlink.h"
#include "locksteplog.h"
#include "opcraftfactory.h"
#include "projectvalues.h"
#include "runlog.h"
#include "syncmotor.h"
#include "syncoperationrunner.h"
#include "syncstep.h"

#include <QHash>
#include <QJsonValue>
#include <QTime>
#include <QtGlobal>

#include <functional>

namespace {

const QString LogTopic = QStringLiteral("SyncMotorGroup");
const int MaxStepCount = 10000;
const int OnlineAttempts = 3;
const int ApplicationLayer = 3;
const int OnlineAckTimeoutMS = 50;
const int OnlineTimeoutCode = 254;
const int MaxQueryFailures = 3;

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The addresses of a "MotorAddrs" text: decimal numbers separated by ",",
// in order of first appearance; empty and non-numeric parts are dropped.
QList<int> parseMotorAddrs(const QString &strAddrs)
{
    QList<int> addrs;
    const QStringList parts = strAddrs.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool bOk = false;
        const int nAddr = part.toInt(&bOk, 10);
        if (bOk && !addrs.contains(nAddr))
            addrs.append(nAddr);
    }
    return addrs;
}

} // namespace

SyncMotorGroup::SyncMotorGroup(const QString &strName, QObject *parent)
    : QObject(parent), name(strName), m_runner(new SyncOperationRunner)
{
    OpcraftFactory *factory = Fieldlink::getInstance().getGenericOperationFactory();
    onlineTest = factory->createMotorOnlineTestOperation(this, ApplicationLayer, OnlineAckTimeoutMS,
                                                         OnlineTimeoutCode);
    motionQuery = factory->createQueryMotionStateOperation(this);
}

// The motors (and their operations) go before the runner they point to.
SyncMotorGroup::~SyncMotorGroup()
{
    clearModel();
}

void SyncMotorGroup::clearModel()
{
    qDeleteAll(motors);
    motors.clear();
    stepTypes.clear();
    m_loadErrors.clear();
}

bool SyncMotorGroup::loadFromJson(const QJsonObject &json)
{
    clearModel();
    const QJsonValue motorList = json.value(QLatin1String("MotorList"));
    const QJsonValue prepare = json.value(QLatin1String("PrepareOperations"));
    const QJsonValue syncSteps = json.value(QLatin1String("SyncSteps"));
    if (!motorList.isArray() || !prepare.isArray() || !syncSteps.isArray())
        return false;
    name = json.value(QLatin1String("Name")).toString();
    readMotorList(motorList.toArray());
    readPrepareOperations(prepare.toArray());
    readSyncSteps(syncSteps.toArray());
    if (!checkConfig())
        return false;
    createNeutralActions();
    return true;
}

// An entry that gives no address refuses the project: run without it, the
// group would move every other motor of the project without that one.
void SyncMotorGroup::readMotorList(const QJsonArray &array)
{
    QList<int> repeated;
    for (int i = 0; i < array.size(); ++i) {
        const QString problem = ProjectValues::motorEntryProblem(array.at(i), i + 1);
        if (!problem.isEmpty()) {
            m_loadErrors << problem;
            continue;
        }
        const QJsonObject entry = array.at(i).toObject();
        const int nAddr = entry.value(QLatin1String("Addr")).toInt();
        // The steps of every entry of that address would all go to one motor.
        if (motors.contains(nAddr)) {
            if (!repeated.contains(nAddr))
                repeated.append(nAddr);
            continue;
        }
        motors.insert(nAddr,
                      new SyncMotor(nAddr, entry.value(QLatin1String("Name")).toString(),
                                    m_runner.get(), this));
    }
    if (!repeated.isEmpty())
        m_loadErrors << ProjectValues::repeatedAddressMessage(repeated);
}

// Every object entry of array that has "MotorAddrs", once for each motor of
// the group it lists.
void SyncMotorGroup::forListedMotors(
        const QJsonArray &array, const std::function<void(const QJsonObject &, SyncMotor *)> &take)
{
    for (const QJsonValue &value : array) {
        const QJsonObject entry = value.toObject();
        if (!value.isObject() || !entry.contains(QLatin1String("MotorAddrs")))
            continue;
        const QList<int> addrs =
                parseMotorAddrs(entry.value(QLatin1String("MotorAddrs")).toString());
        for (int nAddr : addrs) {
            if (SyncMotor *motor = motors.value(nAddr))
                take(entry, motor);
        }
    }
}

// An entry of type "None" (or without a type) names no operation and is
// skipped; one that names an operation the factory does not build (a value
// it refuses, a type it does not know) would leave the motor unprepared.
void SyncMotorGroup::readPrepareOperations(const QJsonArray &array)
{
    QHash<const SyncMotor *, int> entriesOf;
    forListedMotors(array, [&](const QJsonObject &entry, SyncMotor *motor) {
        QString problem;
        if (AbstractMotorOperation *op = ProjectValues::buildPrepareOperation(
                    entry, motor->getAddr(), ++entriesOf[motor], motor, &problem))
            motor->appendPrepareOperation(op);
        else if (!problem.isEmpty())
            m_loadErrors << problem;
    });
}

// Every step entry of a motor is one of its steps: one that cannot be built
// refuses the project, as a step left out would shift every later step of
// that motor against the other motors' steps.
void SyncMotorGroup::readSyncSteps(const QJsonArray &array)
{
    QHash<const SyncMotor *, int> entriesOf;
    forListedMotors(array, [&](const QJsonObject &entry, SyncMotor *motor) {
        const int nStep = ++entriesOf[motor];
        const QStringList problems =
                ProjectValues::stepValueProblems(entry, motor->getAddr(), nStep);
        if (!problems.isEmpty()) {
            m_loadErrors << problems;
            return;
        }
        if (SyncStep *step = SyncStep::stepFromJson(entry, motor, m_runner.get()))
            motor->appendStep(step);
        else
            m_loadErrors << QStringLiteral("%1号电机第%2步无效，无法创建")
                                    .arg(motor->getAddr())
                                    .arg(nStep);
    });
}

void SyncMotorGroup::createNeutralActions()
{
    for (SyncMotor *motor : qAsConst(motors)) {
        const QList<SyncStep *> &steps = motor->getSteps();
        for (int i = 0; i < steps.size(); ++i)
            steps.at(i)->createNeutralAction(stepTypes.value(i));
    }
}

bool SyncMotorGroup::checkConfig()
{
    // What the file held wrongly comes first: the model read from it is not
    // the project, and the checks below would only report consequences.
    if (!m_loadErrors.isEmpty()) {
        for (const QString &error : qAsConst(m_loadErrors))
            logGroupMessage(error);
        return false;
    }
    if (motors.isEmpty()) {
        logGroupMessage(QStringLiteral("没有配置任何电机"));
        return false;
    }
    stepTypes.clear();
    if (!stepCountsEqual()) {
        logGroupMessage(QStringLiteral("部分电机没有配置的同步步骤或者配置的同步步骤数量不同"));
        return false;
    }
    return buildStepTypes();
}

bool SyncMotorGroup::stepCountsEqual()
{
    int nMin = MaxStepCount;
    int nMax = 0;
    for (const SyncMotor *motor : qAsConst(motors)) {
        nMin = qMin(nMin, motor->getSteps().size());
        nMax = qMax(nMax, motor->getSteps().size());
    }
    return nMin > 0 && nMax == nMin;
}

bool SyncMotorGroup::buildStepTypes()
{
    bool bOk = true;
    const int nSteps = motors.first()->getSteps().size();
    for (int l = 0; l < nSteps; ++l) {
        int nType = SyncStep::None;
        for (const SyncMotor *motor : qAsConst(motors)) {
            const int nMotorType = motor->getSteps().at(l)->getType();
            if (nMotorType == SyncStep::None)
                continue;
            if (nType == SyncStep::None) {
                nType = nMotorType;
            } else if (nMotorType != nType) {
                logGroupMessage(QStringLiteral("第%1步中配置的动作类型冲突(不能同时出现Move和Goto)")
                                        .arg(l));
                bOk = false;
                break;
            }
        }
        stepTypes.append(nType);
    }
    return bOk;
}

bool SyncMotorGroup::stopRequested() const
{
    return m_stopRequest && m_stopRequest->load();
}

int SyncMotorGroup::execOperation(AbstractMotorOperation *op)
{
    return m_runner->exec(op);
}

void SyncMotorGroup::dispatchDatas(const QByteArray &datas)
{
    m_runner->dispatch(datas);
}

void SyncMotorGroup::faultMotor(SyncMotor *motor, const QString &strError)
{
    motor->setLastError(strError);
    reportMotorFault(motor);
}

bool SyncMotorGroup::testMotorOnline(SyncMotor *motor)
{
    onlineTest->setMotorAddr(motor->getAddr());
    for (int attempt = 0; attempt < OnlineAttempts && !stopRequested(); ++attempt) {
        if (m_runner->exec(onlineTest) == AbstractMotorOperation::ResultSuccess)
            return true;
    }
    return false;
}

int SyncMotorGroup::checkMotorOnline()
{
    int nCount = 0;
    for (SyncMotor *motor : qAsConst(motors)) {
        if (stopRequested())
            break;
        motor->answeredThisRun = testMotorOnline(motor);
        if (motor->answeredThisRun) {
            motor->setLastError(QString());
            motor->queryFailCount = 0;
            ++nCount;
        } else if (!stopRequested()) {
            faultMotor(motor, QStringLiteral("通信测试失败"));
        }
    }
    return nCount;
}

// One start-up phase over the healthy motors, until a stop: a motor that does
// not pass is faulted with strFault. Returns the number that passed.
int SyncMotorGroup::runStartUpPhase(const std::function<bool(SyncMotor *)> &passes,
                                    const QString &strFault)
{
    int nCount = 0;
    for (SyncMotor *motor : qAsConst(motors)) {
        if (stopRequested())
            break;
        if (!motor->isOk())
            continue;
        if (passes(motor))
            ++nCount;
        else
            faultMotor(motor, strFault);
    }
    return nCount;
}

int SyncMotorGroup::execPrepareOperations()
{
    return runStartUpPhase(
            [](SyncMotor *motor) {
                return motor->execPrepareOperations() == AbstractMotorOperation::ResultSuccess;
            },
            QStringLiteral("执行准备操作失败"));
}

int SyncMotorGroup::initTargetPos()
{
    return runStartUpPhase(
            [this](SyncMotor *motor) {
                motionQuery->setMotorAddr(motor->getAddr());
                if (m_runner->exec(motionQuery) != AbstractMotorOperation::ResultSuccess)
                    return false;
                motor->initTargetPos(motionQuery->getCurrentPos());
                return true;
            },
            QStringLiteral("获取初始位置失败"));
}

bool SyncMotorGroup::execAction(int nStepIndex)
{
    bool bAllOk = true;
    for (SyncMotor *motor : qAsConst(motors)) {
        if (!motor->isOk())
            continue;
        SyncStep *step = motor->getSteps().at(nStepIndex);
        if (step->actionIndex != actionPhase || step->actionState == SyncStep::Done)
            continue;
        // A motor that stays still gets a neutral block, so the broadcast
        // does not start what an earlier step left in its registers.
        const int nResult = step->getType() == SyncStep::None ? step->execNeutralAction()
                                                              : step->execAction(actionPhase);
        step->actionState = nResult == AbstractMotorOperation::ResultSuccess ? SyncStep::Done
                                                                             : SyncStep::Failed;
        if (nResult == AbstractMotorOperation::ResultSuccess)
            continue;
        writeWarning(LogTopic,
                     QStringLiteral("[%1]%2号电机执行同步操作%3失败(%4)")
                             .arg(now())
                             .arg(motor->getAddr())
                             .arg(nStepIndex)
                             .arg(nResult));
        faultMotor(motor, QStringLiteral("执行同步操作失败"));
        bAllOk = false;
    }
    return bAllOk;
}

// The broadcast reaches a failed motor too: it would start whatever block its
// registers hold. A motor that did not answer the online test is taken to be
// off the bus; every other failed motor must take its neutral block, or the
// start must not go out.
bool SyncMotorGroup::holdFailedMotorsStill(int nStepIndex)
{
    if (getStepType(nStepIndex) == SyncStep::None)
        return true;
    for (SyncMotor *motor : qAsConst(motors)) {
        if (motor->isOk() || !motor->answeredThisRun)
            continue;
        const int nResult = motor->getSteps().at(nStepIndex)->execNeutralAction();
        if (nResult == AbstractMotorOperation::ResultSuccess)
            continue;
        writeWarning(LogTopic,
                     QStringLiteral("[%1]%2号电机不能保持静止，不发送启动信号(%3)")
                             .arg(now())
                             .arg(motor->getAddr())
                             .arg(nResult));
        logGroupMessage(motor->getName() + QStringLiteral("不能保持静止，不发送启动信号"));
        return false;
    }
    return true;
}

void SyncMotorGroup::nextAction(int i)
{
    bool bAdvanced = false;
    for (SyncMotor *motor : qAsConst(motors)) {
        SyncStep *step = motor->getSteps().at(i);
        if (step->actionIndex + 1 < step->getActions().size()) {
            ++step->actionIndex;
            step->actionState = SyncStep::Idle;
            bAdvanced = true;
        }
    }
    if (bAdvanced)
        ++actionPhase;
}

bool SyncMotorGroup::allActionsDone(int i) const
{
    for (const SyncMotor *motor : qAsConst(motors)) {
        const SyncStep *step = motor->getSteps().at(i);
        if (step->getType() != SyncStep::None && step->getActions().size() != step->actionIndex + 1)
            return false;
    }
    return true;
}

void SyncMotorGroup::restartSteps()
{
    currentStep = 0;
    resetStep(0);
}

void SyncMotorGroup::resetStep(int i)
{
    for (SyncMotor *motor : qAsConst(motors)) {
        SyncStep *step = motor->getSteps().value(i);
        if (step) {
            step->actionIndex = 0;
            step->actionState = SyncStep::Idle;
        }
    }
    actionPhase = 0;
}

void SyncMotorGroup::nextStep()
{
    if (stepTypes.isEmpty())
        return;
    currentStep = (currentStep + 1) % stepTypes.size();
    // The cycle repeats from where its last step ended; without this every
    // cycle with a net move would be judged against the first cycle's targets.
    if (currentStep == 0) {
        for (SyncMotor *motor : qAsConst(motors))
            motor->continueTargetsFromLastStep();
    }
    resetStep(currentStep);
}

bool SyncMotorGroup::checkMotionFinished(int nStepIndex, int runTimeMS)
{
    bool bAllFinished = true;
    for (SyncMotor *motor : qAsConst(motors)) {
        if (motor->isOk())
            checkMotorMotion(motor, nStepIndex, runTimeMS, bAllFinished);
    }
    return bAllFinished;
}

void SyncMotorGroup::checkMotorMotion(SyncMotor *motor, int nStepIndex, int runTimeMS,
                                      bool &bAllFinished)
{
    SyncStep *step = motor->getSteps().at(nStepIndex);
    const int nState = step->checkMotionState();
    if (nState != SyncStep::Finished)
        bAllFinished = false;
    if (nState == SyncStep::QueryFailed) {
        writeWarning(LogTopic,
                     QStringLiteral("[%1]%2号电机查询运动状态失败(%3)")
                             .arg(now())
                             .arg(motor->getAddr())
                             .arg(nState));
        if (++motor->queryFailCount >= MaxQueryFailures)
            faultMotor(motor, QStringLiteral("连续多次查询运动状态失败"));
        return;
    }
    motor->queryFailCount = 0;
    if (nState == SyncStep::Moving && runTimeMS >= step->getTimeoutMS()) {
        faultMotor(
                motor,
                QStringLiteral("动作没有在指定的超时时间(%1ms)内结束").arg(step->getTimeoutMS()));
    } else if (nState == SyncStep::PositionError) {
        faultMotor(motor,
                   QStringLiteral("位置超差 (目标位置：%1, 实际位置：%2)")
                           .arg(step->getTargetPos())
                           .arg(step->getCurrentPos()));
    }
}

bool SyncMotorGroup::anyMotorOk() const
{
    for (const SyncMotor *motor : qAsConst(motors)) {
        if (motor->isOk())
            return true;
    }
    return false;
}

bool SyncMotorGroup::anyMotorFailed() const
{
    for (const SyncMotor *motor : qAsConst(motors)) {
        if (!motor->isOk())
            return true;
    }
    return false;
}

void SyncMotorGroup::logGroupMessage(const QString &strText)
{
    qCDebug(lcLockstep).noquote() << name + QStringLiteral(": ") + strText;
    emit newLog(name, strText);
}

void SyncMotorGroup::reportMotorFault(SyncMotor *motor)
{
    const QString text = motor->getName() + motor->getLastError();
    qCDebug(lcLockstep).noquote() << name + QStringLiteral(": ") + text;
    emit newLog(name, text);
}
