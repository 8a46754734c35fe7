/*
 * Runs one operation at a time and hands incoming bus bytes only to it, under a mutex, so an
 * operation never receives a frame after its exec returns.
 */
#include "syncoperationrunner.h"

#include "abstractmotoroperation.h"

int SyncOperationRunner::exec(AbstractMotorOperation *op)
{
    setActive(op);
    const int nResult = op->exec();
    setActive(nullptr);
    return nResult;
}

void SyncOperationRunner::dispatch(const QByteArray &datas)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Bytes that arrive while no operation is running are dropped.
    if (m_active)
        m_active->ParseDatas(datas);
}

void SyncOperationRunner::setActive(AbstractMotorOperation *op)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_active = op;
}
