/*
 * Keeps at most one preparation, built by prepare() from the update type, and runs its exec() on
 * this thread; when exec() returns, the result and error code are copied into atomics. Calls from
 * other threads reach the pointer only under m_lock, so a swap in prepare() never leaves
 * ParseDatas() or abort() holding a deleted object. prepare() must come before start(), or run()
 * ends with ErrorNotInitialised.
 */
#include "updatepreparethread.h"

#include "algorithm.h"
#include "updateactions.h"
#include "updatepreparation.h"

UpdatePrepareThread::UpdatePrepareThread(QObject *parent) : QThread(parent) { }

UpdatePrepareThread::~UpdatePrepareThread()
{
    // Abort first so a running exec() returns at its next wait; wait() then joins, and only after
    // that is the object deleted, so run() no longer uses it.
    abort();
    wait();
    std::lock_guard<std::mutex> lock(m_lock);
    delete m_preparation;
    m_preparation = nullptr;
}

// The caller owns the result: prepare() stores it, and the next prepare() or the destructor
// deletes it.
AbstractUpdatePreparation *UpdatePrepareThread::create(int nUpdateType)
{
    switch (nUpdateType) {
    case 1:
        return new NormalUpdatePreparation;
    case 2:
        return new AbnormalUpdatePreparation(AbstractUpdateAction::FamilyApplication);
    case 3:
        return new AbnormalUpdatePreparation(AbstractUpdateAction::FamilyBootloader);
    default:
        return nullptr;
    }
}

bool UpdatePrepareThread::prepare(int nAddr, int nUpdateType, const QString &fileName)
{
    // The running preparation is in use by run(); it stays until its end.
    if (isRunning())
        return false;
    // isRunning() is checked before the lock because run() holds the lock only while it copies the
    // pointer.
    std::lock_guard<std::mutex> lock(m_lock);
    // Deleting and replacing under the lock keeps a frame arriving on the bus thread from reaching
    // the old object halfway through the swap.
    delete m_preparation;
    m_preparation = create(nUpdateType);
    if (!m_preparation)
        return false;
    // DirectConnection re-emits each frame at once on the thread that sent it, the prepare thread,
    // without waiting for this object's event loop.
    connect(m_preparation, &AbstractUpdatePreparation::ReadySend, this,
            &UpdatePrepareThread::ReadySend, Qt::DirectConnection);
    // init() builds the steps now, on the caller's thread, so they are fixed before run() calls
    // exec().
    m_preparation->init(nAddr, fileName);
    return true;
}

bool UpdatePrepareThread::ParseDatas(const QByteArray &datas)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_preparation)
        m_preparation->ParseDatas(datas);
    // Always true; with no preparation the frame is dropped.
    return true;
}

void UpdatePrepareThread::abort()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_preparation)
        m_preparation->abort();
}

// prepare() leaves the preparation alone while this runs, so it is used
// without the lock, which the bus thread needs meanwhile to deliver replies.
void UpdatePrepareThread::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    AbstractUpdatePreparation *preparation = m_preparation;
    lock.unlock();
    // No prepare() call, or an unknown update type, leaves no preparation to run.
    if (!preparation) {
        result = false;
        errorCode = AbstractUpdatePreparation::ErrorNotInitialised;
        return;
    }
    result = preparation->exec();
    // Copied only after exec() returns, so getErrorCode() is meaningful once the thread has
    // finished.
    errorCode = preparation->getErrorCode();
}

bool UpdatePrepareThread::checkHardwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // False when no preparation exists.
    return m_preparation && m_preparation->checkHardwareVersion();
}

int UpdatePrepareThread::compareSoftwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Without a preparation the answer is -1.
    return m_preparation ? m_preparation->compareSoftwareVersion() : -1;
}

QString UpdatePrepareThread::curHardVersionText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_preparation ? Algorithm::decodeHardwareVersion(m_preparation->getCurHardVersion())
                         : QString();
}

QString UpdatePrepareThread::curSoftVersionText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_preparation ? Algorithm::decodeSoftwareVersion(m_preparation->getCurSoftVersion())
                         : QString();
}
