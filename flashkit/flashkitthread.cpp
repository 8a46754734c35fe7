#include "flashkitthread.h"

FlashkitThread::FlashkitThread(QObject *parent) : QThread(parent)
{
    // Relayed on the thread that emits, so the bus gets frames straight from
    // the update thread and the page's own connections decide the delivery.
    connect(&m_task, &FlashkitTask::ReadySend, this, &FlashkitThread::ReadySend,
            Qt::DirectConnection);
    connect(&m_task, &FlashkitTask::initFinished, this, &FlashkitThread::initFinished,
            Qt::DirectConnection);
    connect(&m_task, &FlashkitTask::stepIt, this, &FlashkitThread::stepIt, Qt::DirectConnection);
}

FlashkitThread::~FlashkitThread()
{
    abort();
    wait();
}

bool FlashkitThread::init(int nAddr, int nUpdateType, const QByteArray &image)
{
    // The running update owns the list; a new image waits for its end.
    return !isRunning() && m_task.init(nAddr, nUpdateType, image);
}

bool FlashkitThread::ParseDatas(const QByteArray &datas)
{
    return isRunning() && m_task.ParseDatas(datas);
}

void FlashkitThread::abort()
{
    m_task.abort();
}

void FlashkitThread::run()
{
    result = m_task.exec();
    errorCode = m_task.getErrorCode();
}
