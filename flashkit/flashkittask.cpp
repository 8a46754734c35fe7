/*
 * Turns one firmware image into an ordered list of bootloader actions and runs them. init() pads
 * the image, rebuilds the list under the mutex and reports the step count. exec() then fetches the
 * steps one by one by index, and runAction() sends each one. It polls the action in awaitReply()
 * until it is accepted, refused, silent or aborted, resends it up to tryCount() times and keeps
 * the frame spacing before stepIt. Replies enter through ParseDatas(), which offers them to every
 * action under the same lock; the first failing step records its code through fail() and ends the
 * run.
 */
#include "flashkittask.h"

#include "algorithm.h"
#include "flashkitlogging.h"
#include "flashkitsettings.h"
#include "runlog.h"
#include "updateactions.h"

#include <QMutexLocker>
#include <QThread>

namespace {
const QString kTopic = QStringLiteral("FlashkitTask");
constexpr int kIntervalSliceMS = 5;
} // namespace

FlashkitTask::FlashkitTask(QObject *parent) : QObject(parent) { }

FlashkitTask::~FlashkitTask()
{
    // Taken so that a ParseDatas() call from the bus thread never walks the list while its actions
    // are deleted.
    QMutexLocker lock(&m_actionsLock);
    clearActions();
}

int FlashkitTask::familyOfUpdateType(int nUpdateType)
{
    // Any type up to 2, negatives included, gives the application family; 3 gives the bootloader,
    // and 4 gives -1.
    if (nUpdateType <= 2)
        return AbstractUpdateAction::FamilyApplication;
    if (nUpdateType == 3)
        return AbstractUpdateAction::FamilyBootloader;
    return -1;
}

QByteArray FlashkitTask::padImage(const QByteArray &image)
{
    // A 2500-byte image leaves 452, so 572 bytes of 0xFF make 3072, three whole frames; an empty
    // image comes back empty.
    const int remainder = image.size() % FlashkitSettings::kFrameSize;
    if (remainder == 0)
        return image;
    return image + QByteArray(FlashkitSettings::kFrameSize - remainder, char(0xFF));
}

bool FlashkitTask::init(int nAddr, int nUpdateType, const QByteArray &image)
{
    int nSteps = 0;
    {
        QMutexLocker lock(&m_actionsLock);
        if (m_running) {
            qCWarning(lcFlashkit) << "FlashkitTask: init refused while an update runs";
            return false;
        }
        // Whatever happens below, the previous image is never sent again.
        clearActions();
        failed = false;
        errorCode = 0;
        m_abort = false;
        const int nFamily = familyOfUpdateType(nUpdateType);
        if (nFamily < 0) {
            qCWarning(lcFlashkit) << "FlashkitTask: unsupported update type" << nUpdateType;
            return false;
        }
        buildActions(nAddr, nFamily, padImage(image));
        nSteps = actions.size();
    }
    // Emitted after the lock is released, so a directly connected slot may call getStepCount()
    // without locking the mutex twice.
    emit initFinished(nSteps);
    return true;
}

void FlashkitTask::buildActions(int nAddr, int nFamily, const QByteArray &image)
{
    const int nSize = image.size();
    const int nFrames = nSize / FlashkitSettings::kFrameSize;
    // nFrames is exact because the image is padded, and nBlocks rounds up. For 250 frames, blocks
    // 0 and 1 hold 100 frames and a block end each, and block 2 holds 50 and none, giving 1 + 250
    // + 2 + 1 = 254 steps. An empty image gives only the start and the file end.
    const int nBlocks = (nSize + FlashkitSettings::kBlockSize - 1) / FlashkitSettings::kBlockSize;

    appendAction(new StartUpdateAction(nAddr, nFamily, nSize, this));
    for (int nBlock = 0; nBlock < nBlocks; ++nBlock) {
        const int nFirst = nBlock * FlashkitSettings::kFramesPerBlock;
        const int nInBlock = qMin(FlashkitSettings::kFramesPerBlock, nFrames - nFirst);
        for (int nIndex = 0; nIndex < nInBlock; ++nIndex) {
            const QByteArray frame = image.mid((nFirst + nIndex) * FlashkitSettings::kFrameSize,
                                               FlashkitSettings::kFrameSize);
            appendAction(new SendFrameAction(nAddr, nFamily, nBlock, nIndex, frame, this));
        }
        // A last, shorter block ends with the file end instead.
        if (nInBlock == FlashkitSettings::kFramesPerBlock)
            appendAction(new BlockEndAction(nAddr, nFamily, nBlock, nInBlock, this));
    }
    appendAction(
            new FileEndAction(nAddr, nFamily, nBlocks, nSize, Algorithm::CalcCRC32(image), this));
}

void FlashkitTask::appendAction(AbstractUpdateAction *action)
{
    connect(action, &AbstractUpdateAction::ReadySend, this, &FlashkitTask::ReadySend,
            Qt::DirectConnection);
    actions.append(action);
}

void FlashkitTask::clearActions()
{
    qDeleteAll(actions);
    actions.clear();
}

AbstractUpdateAction *FlashkitTask::actionAt(int nIndex) const
{
    QMutexLocker lock(&m_actionsLock);
    return nIndex < actions.size() ? actions.at(nIndex) : nullptr;
}

int FlashkitTask::getStepCount() const
{
    QMutexLocker lock(&m_actionsLock);
    return actions.size();
}

bool FlashkitTask::ParseDatas(const QByteArray &datas)
{
    QMutexLocker lock(&m_actionsLock);
    bool bAccepted = false;
    // The call comes first so that every action parses each reply, even after another one has
    // accepted it.
    for (AbstractUpdateAction *action : qAsConst(actions))
        bAccepted = action->ParseDatas(datas) || bAccepted;
    return bAccepted;
}

void FlashkitTask::abort()
{
    m_abort = true;
}

bool FlashkitTask::exec()
{
    {
        // Taken under the list's lock, so that init() either ran before or
        // sees the update running and leaves the list alone.
        QMutexLocker lock(&m_actionsLock);
        m_running = true;
        failed = false;
        errorCode = 0;
    }
    // An empty list fails at once with step 0; fail() returns false, so the loop never runs.
    bool bOk = getStepCount() > 0 || fail(ErrorNotInitialised, 0);
    for (int nStep = 0; bOk; ++nStep) {
        AbstractUpdateAction *action = actionAt(nStep);
        if (!action)
            break;
        const int nError = runAction(action);
        bOk = nError == 0 || fail(nError, nStep);
    }
    m_running = false;
    return bOk;
}

// Sends an action until it is accepted or its tries are used up; returns 0
// or the error code of the update.
int FlashkitTask::runAction(AbstractUpdateAction *action)
{
    for (int nSends = 1; !m_abort; ++nSends) {
        QElapsedTimer sent;
        action->exec();
        sent.start();
        int nRefusal = 0;
        const Outcome outcome = awaitReply(action, sent, nRefusal);
        if (outcome == Accepted) {
            if (!waitFrameInterval(sent))
                break;
            emit stepIt();
            return 0;
        }
        if (outcome == Aborted)
            break;
        // A refusal is resent like silence. With 3 tries, a third send refused with status 7
        // returns 7, and a third silent one returns ErrorNoAnswer.
        if (nSends >= FlashkitSettings::tryCount())
            return outcome == Refused ? nRefusal : int(ErrorNoAnswer);
    }
    return ErrorNoAnswer;
}

// A refusal's status is kept as seen: a later reply may change the action's.
FlashkitTask::Outcome FlashkitTask::awaitReply(AbstractUpdateAction *action,
                                               const QElapsedTimer &sent, int &nRefusal) const
{
    for (;;) {
        // Checked before the status, so an action that has finished counts as accepted whatever
        // its status.
        if (action->isFinished())
            return Accepted;
        nRefusal = action->getStatus();
        if (nRefusal != 0)
            return Refused;
        if (m_abort)
            return Aborted;
        if (sent.elapsed() > FlashkitSettings::replyLimit())
            return Silent;
        // This sleep is not sliced, so an abort is seen within one poll period.
        QThread::msleep(FlashkitSettings::pollPeriod());
    }
}

// The spacing counts from the send, so a slow reply adds no extra wait.
bool FlashkitTask::waitFrameInterval(const QElapsedTimer &sent) const
{
    for (;;) {
        if (m_abort)
            return false;
        // With a 20 ms interval and a reply after 8 ms, 12 ms remain and are slept as 5, 5 and 2
        // ms; a reply after 30 ms waits no more.
        const qint64 nLeft = FlashkitSettings::frameInterval() - sent.elapsed();
        if (nLeft <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(nLeft, kIntervalSliceMS)));
    }
}

bool FlashkitTask::fail(int nErrorCode, int nStep)
{
    failed = true;
    errorCode = nErrorCode;
    writeError(kTopic,
               QStringLiteral("Update stopped at step %1 with code %2")
                       .arg(nStep + 1)
                       .arg(nErrorCode));
    return false;
}
