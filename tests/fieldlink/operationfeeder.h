#ifndef OPERATIONFEEDER_H
#define OPERATIONFEEDER_H

#include "abstractmotoroperation.h"
#include "dataframe.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>

#include <functional>
#include <thread>

// Feeds the master's frames to the operations under test as the program
// does, on the send thread: echoes with the "SENDFRAME" marker, replies in
// their parsed form. The operations run on a worker thread of their own.
class OperationFeeder
{
public:
    explicit OperationFeeder(Fieldlink &master)
    {
        m_connection = QObject::connect(
                &master, &Fieldlink::frameArrive, &master,
                [this](const DataFrame &frame) {
                    const QByteArray datas = frame.direction == DataFrame::Sent
                            ? frame.datas + QByteArrayLiteral("SENDFRAME")
                            : frame.parsedDatas;
                    QMutexLocker locker(&m_lock);
                    for (AbstractMotorOperation *op : qAsConst(m_ops))
                        op->ParseDatas(datas);
                },
                Qt::DirectConnection);
    }
    ~OperationFeeder() { QObject::disconnect(m_connection); }

    // Runs exec() on a thread of its own while frames are fed to op.
    int run(AbstractMotorOperation *op)
    {
        int result = -1;
        runWith({op}, [&] { result = op->exec(); });
        return result;
    }

    // Runs work on a thread of its own while frames are fed to ops.
    void runWith(const QList<AbstractMotorOperation *> &ops, const std::function<void()> &work)
    {
        setOperations(ops);
        std::thread worker(work);
        worker.join();
        setOperations({});
    }

private:
    void setOperations(const QList<AbstractMotorOperation *> &ops)
    {
        QMutexLocker locker(&m_lock);
        m_ops = ops;
    }

    QMutex m_lock;
    QList<AbstractMotorOperation *> m_ops;
    QMetaObject::Connection m_connection;
};

// Requests the drives saw, without their CRC.
inline QList<QByteArray> requestsSeen(const SimBus &bus)
{
    QList<QByteArray> out;
    for (const QByteArray &request : journalRequests(bus))
        out.append(request.left(request.size() - 2));
    return out;
}

// Hexadecimal frames, '|' between them.
inline QList<QByteArray> frames(const QString &hexFrames)
{
    QList<QByteArray> out;
    const QStringList parts = hexFrames.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        out.append(QByteArray::fromHex(part.toLatin1()));
    return out;
}

#endif // OPERATIONFEEDER_H
