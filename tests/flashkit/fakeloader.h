#ifndef FAKELOADER_H
#define FAKELOADER_H

#include "flashkittask.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>

// Stands in for the bus and the drive: records every frame the task hands on
// and answers it at once, on the sending thread, with the status its policy
// chooses (-1: no answer). The reply is parsed before the send returns, as
// the bus thread may do.
class FakeLoader
{
public:
    using Policy = std::function<int(const QByteArray &frame, int nSend)>;
    using Deliver = std::function<void(const QByteArray &reply)>;

    template<class Sender>
    FakeLoader(Sender *sender, Deliver deliver) : m_deliver(std::move(deliver))
    {
        m_clock.start();
        QObject::connect(
                sender, &Sender::ReadySend, &m_context,
                [this](const QByteArray &datas, int) { onSend(datas); }, Qt::DirectConnection);
    }
    explicit FakeLoader(FlashkitTask *task)
        : FakeLoader(task, [task](const QByteArray &reply) { task->ParseDatas(reply); })
    { }

    void setPolicy(Policy policy) { m_policy = std::move(policy); }

    QList<QByteArray> frames() const
    {
        QMutexLocker lock(&m_lock);
        return m_frames;
    }
    QList<qint64> sendTimesMs() const
    {
        QMutexLocker lock(&m_lock);
        return m_times;
    }
    int sendCount() const { return frames().size(); }

    // A coded reply: address, code, a spare byte, status, value, CRC bytes.
    static QByteArray reply(const QByteArray &frame, int nStatus)
    {
        QByteArray bytes = frame.left(2);
        bytes.append(char(0)).append(char(nStatus));
        return bytes.append(QByteArray(4, '\0')).append("\xAA\x55", 2);
    }

private:
    void onSend(const QByteArray &datas)
    {
        int nSend;
        {
            QMutexLocker lock(&m_lock);
            m_frames << datas;
            m_times << m_clock.elapsed();
            nSend = m_frames.size() - 1;
        }
        const int nStatus = m_policy ? m_policy(datas, nSend) : 0;
        if (nStatus >= 0)
            m_deliver(reply(datas, nStatus));
    }

    Deliver m_deliver;
    Policy m_policy;
    QObject m_context;
    mutable QMutex m_lock;
    QList<QByteArray> m_frames;
    QList<qint64> m_times;
    QElapsedTimer m_clock;
};

#endif // FAKELOADER_H
