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
#include <QtTest>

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

// Short reply and error-ack waits for the operations under test, so that
// runs ending without a reply stay short and the error-ack wait still has
// room on a loaded machine; the old values come back when it goes.
class ShortOperationWaits
{
public:
    ShortOperationWaits()
        : m_timeout(AbstractMotorOperation::s_nTimeoutMS),
          m_errAckTimeout(AbstractMotorRebootOperation::s_nErrAckTimeoutMS)
    {
        AbstractMotorOperation::s_nTimeoutMS = 400;
        AbstractMotorRebootOperation::s_nErrAckTimeoutMS = 300;
    }
    ~ShortOperationWaits()
    {
        AbstractMotorOperation::s_nTimeoutMS = m_timeout;
        AbstractMotorRebootOperation::s_nErrAckTimeoutMS = m_errAckTimeout;
    }
    ShortOperationWaits(const ShortOperationWaits &) = delete;
    ShortOperationWaits &operator=(const ShortOperationWaits &) = delete;

private:
    const int m_timeout;
    const int m_errAckTimeout;
};

// What an operation suite sets up once: the short waits and the feeder on
// the master. The feeder goes before the waits come back.
struct OperationSuiteSetup
{
    ShortOperationWaits waits;
    OperationFeeder feeder{Fieldlink::getInstance()};
};

// Opens the master on the device. The master asks a drive it has not seen
// for its version: that is done, and the journal cleared, before it returns.
// The master's own version query waits only 50 ms; when a loaded machine
// lets it time out, the version is asked again with time to spare.
inline bool openOperationBus(AbstractModbusDevice *device, SimBus &bus)
{
    Fieldlink &master = Fieldlink::getInstance();
    if (!master.run(device) || !master.SendDataEx(QByteArray::fromHex("010400000002"), 500, 4))
        return false;
    const QByteArray version = QByteArray::fromHex("010400040002");
    const QString versionTimedOut = QStringLiteral("请求应答超时50: 01 04 00 04 00 02");
    QElapsedTimer timer;
    timer.start();
    while (master.getHardWareVersion(1).isEmpty() && timer.elapsed() < 10000) {
        if (!logged(takeRunLog(), versionTimedOut).isEmpty() && !master.SendDataEx(version, 500, 4))
            return false;
        QTest::qWait(5);
    }
    bus.clearJournal();
    return !master.getHardWareVersion(1).isEmpty();
}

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
