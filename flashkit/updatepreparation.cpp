/*
 * Brings a drive to a state where its loader listens before an image goes out, and reads the
 * drive's versions for comparison with those in the file's name. init() stores the address,
 * decodes the name and rebuilds the step list through the subclass's buildSteps(). exec() then
 * runs the steps by fixed index, either once through runAction(), which polls until the step
 * finishes, is refused or passes prepareReplyLimit(), or repeatedly through tryUntilAccepted().
 * Version replies come back through compareVersion() and feed the two check methods, and the first
 * failure records its code through fail().
 */
#include "updatepreparation.h"

#include "algorithm.h"
#include "flashkitlogging.h"
#include "flashkitsettings.h"
#include "runlog.h"
#include "updateactions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {
const QString kTopic = QStringLiteral("UpdatePreparation");
constexpr int kPauseSliceMS = 10;
constexpr int kResetPauseMS = 50;
// Outside the application family, only these bits of the hardware version must match.
constexpr quint32 kInterfaceBits = 0x0F00;
} // namespace

AbstractUpdatePreparation::AbstractUpdatePreparation(int nFamily, QObject *parent)
    : QObject(parent), family(nFamily)
{ }

AbstractUpdatePreparation::~AbstractUpdatePreparation()
{
    clearSteps();
}

bool AbstractUpdatePreparation::ParseDatas(const QByteArray &datas)
{
    // Every step sees every reply, and the result is always true, whether or not a step took it.
    for (AbstractUpdateAction *action : qAsConst(actions))
        action->ParseDatas(datas);
    return true;
}

void AbstractUpdatePreparation::init(int nAddr, const QString &fileName)
{
    addr = nAddr;
    readFileVersions(fileName);
    // Cleared before buildSteps() so that the subclass's fixed step indices refer to the new list
    // only.
    clearSteps();
    buildSteps();
}

// The name without its folder, cut at its last "."; before its last "_" the
// hardware version, after it the software version.
void AbstractUpdatePreparation::readFileVersions(const QString &fileName)
{
    // For "dir/board_1.2.bin" the base is "board_1.2", giving hardware "board" and software "1.2".
    // A name without "_" leaves the software part empty, and "v1.0" without an extension loses its
    // ".0".
    QString base = QFileInfo(fileName).fileName();
    const int nDot = base.lastIndexOf(QLatin1Char('.'));
    if (nDot >= 0)
        base.truncate(nDot);
    const int nSplit = base.lastIndexOf(QLatin1Char('_'));
    const QString hard = nSplit >= 0 ? base.left(nSplit) : base;
    const QString soft = nSplit >= 0 ? base.mid(nSplit + 1) : QString();
    fileHardVersion = Algorithm::encodeHardwareVersion(hard);
    fileSoftVersion = Algorithm::encodeSoftwareVersion(soft);
    qCDebug(lcFlashkit).noquote() << QStringLiteral("SoftVersion: 0x%1; HardVersion: 0x%2")
                                             .arg(quint32(fileSoftVersion), 8, 16, QLatin1Char('0'))
                                             .arg(quint32(fileHardVersion), 8, 16,
                                                  QLatin1Char('0'));
}

void AbstractUpdatePreparation::clearSteps()
{
    qDeleteAll(actions);
    actions.clear();
}

void AbstractUpdatePreparation::appendStep(AbstractUpdateAction *action)
{
    connect(action, &AbstractUpdateAction::ReadySend, this, &AbstractUpdatePreparation::ReadySend,
            Qt::DirectConnection);
    if (auto *version = qobject_cast<GetVersionActionEx *>(action))
        connect(version, &GetVersionActionEx::recvVersion, this,
                &AbstractUpdatePreparation::compareVersion, Qt::DirectConnection);
    actions.append(action);
}

void AbstractUpdatePreparation::compareVersion(int nType, int nVersion)
{
    // Type 0 sets the hardware version; every other type sets the software one.
    if (nType == 0)
        curHardVersion = nVersion;
    else
        curSoftVersion = nVersion;
}

bool AbstractUpdatePreparation::checkHardwareVersion() const
{
    return sameHardware();
}

int AbstractUpdatePreparation::compareSoftwareVersion() const
{
    const quint32 file = quint32(fileSoftVersion);
    const quint32 current = quint32(curSoftVersion);
    if (file == current)
        return 0;
    // Compared unsigned: a file version 0x00010200 against a current 0x00010100 gives 1.
    return file > current ? 1 : -1;
}

void AbstractUpdatePreparation::abort()
{
    m_abort = true;
}

bool AbstractUpdatePreparation::runAction(AbstractUpdateAction *action)
{
    action->exec();
    QElapsedTimer sent;
    sent.start();
    // A finished step returns before any pause, and the limit is checked after each pause. A
    // non-zero status leaves the loop as a failure with that status.
    while (action->getStatus() == 0) {
        if (action->isFinished())
            return true;
        if (!pause(FlashkitSettings::pollPeriod()))
            return false;
        if (sent.elapsed() > FlashkitSettings::prepareReplyLimit())
            return fail(ErrorNoAnswer);
    }
    return fail(action->getStatus());
}

bool AbstractUpdatePreparation::tryUntilAccepted(AbstractUpdateAction *action, bool bEndAtException)
{
    // With the defaults, 100 tries 150 ms apart give about 15 s before ErrorNoAnswer.
    for (int nTry = 0; nTry < FlashkitSettings::prepareTries(); ++nTry) {
        action->exec();
        // Each send gets the whole try period for its reply before the check.
        if (!pause(FlashkitSettings::prepareTryPeriod()))
            return false;
        if (action->isFinished())
            return true;
        if (bEndAtException && action->isRefusedByException())
            return fail(action->getStatus());
    }
    return fail(ErrorNoAnswer);
}

bool AbstractUpdatePreparation::pause(int ms)
{
    QElapsedTimer slept;
    slept.start();
    for (;;) {
        // An abort counts as ErrorNoAnswer, so each caller can simply return false.
        if (m_abort)
            return fail(ErrorNoAnswer);
        const qint64 nLeft = ms - slept.elapsed();
        if (nLeft <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(nLeft, kPauseSliceMS)));
    }
}

bool AbstractUpdatePreparation::fail(int nErrorCode)
{
    failed = true;
    errorCode = nErrorCode;
    writeError(kTopic,
               QStringLiteral("%1 stopped with code %2")
                       .arg(QLatin1String(metaObject()->className()))
                       .arg(nErrorCode));
    return false;
}

bool AbstractUpdatePreparation::failWithoutSteps()
{
    // True only when there are no steps, after recording ErrorNotInitialised; fail() returns
    // false, hence the negation.
    return actions.isEmpty() && !fail(ErrorNotInitialised);
}

NormalUpdatePreparation::NormalUpdatePreparation(QObject *parent)
    : AbstractUpdatePreparation(AbstractUpdateAction::FamilyApplication, parent)
{ }

void NormalUpdatePreparation::buildSteps()
{
    appendStep(new ChangeToUpdateState(addr, family));
    appendStep(new QueryUpdateState(addr, family));
    appendStep(new GetVersionActionEx(addr, family, 0));
    appendStep(new GetVersionActionEx(addr, family, 3));
}

// Any accepted state reply counts: the loader listens, whatever its state.
// An exception reply says the drive has no such loader: no try will change
// that.
bool NormalUpdatePreparation::exec()
{
    if (failWithoutSteps())
        return false;
    // The indices follow buildSteps(): mode switch, state query, hardware version, then the type-3
    // version. The chain stops at the first false.
    return runAction(step(0)) && tryUntilAccepted(step(1), true) && runAction(step(2)) &&
            runAction(step(3));
}

AbnormalUpdatePreparation::AbnormalUpdatePreparation(int nFamily, QObject *parent)
    : AbstractUpdatePreparation(nFamily, parent)
{ }

void AbnormalUpdatePreparation::buildSteps()
{
    for (int nKind = 1; nKind <= 3; ++nKind)
        appendStep(new ResetMotor(addr, nKind));
    appendStep(new ChangeToPreemptMode(addr, family));
    appendStep(new GetVersionActionEx(addr, family, 0));
    // The last version read uses the family value itself as its type.
    appendStep(new GetVersionActionEx(addr, family, family));
}

bool AbnormalUpdatePreparation::exec()
{
    if (failWithoutSteps())
        return false;
    for (int i = 0; i < 3; ++i) {
        // Each ResetMotor marks itself accepted on send, so the 50 ms pauses are what space the
        // three resets.
        if (!runAction(step(i)) || !pause(kResetPauseMS))
            return false;
    }
    // The application may answer a preempt with an exception until its
    // restart takes effect: only the tries end the catch.
    return tryUntilAccepted(step(3)) && runAction(step(4)) && runAction(step(5));
}

bool AbnormalUpdatePreparation::checkHardwareVersion() const
{
    if (family == AbstractUpdateAction::FamilyApplication)
        return sameHardware();
    // A file value of 0x1234 against a drive value of 0x1299 differs only in 0x00AD, outside the
    // mask, and passes; against 0x1334 the difference 0x0100 fails.
    return ((quint32(fileHardVersion) ^ quint32(curHardVersion)) & kInterfaceBits) == 0;
}
