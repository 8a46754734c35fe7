#ifndef MODBUSSENDTHREAD_H
#define MODBUSSENDTHREAD_H

#include "dataframe.h"
#include "fieldlink_export.h"
#include "highprecisiontimer.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <array>
#include <atomic>

class AbstractModbusDevice;

// The one thread that touches the bus. Requests are queued from any thread;
// the thread sends them one at a time, keeps the RTU frame gap, waits for
// the reply, checks it and hands every sent and received frame on through
// frameArrived (connect it directly: it runs before the next frame).
class FIELDLINK_EXPORT ModbusSendThread : public QThread
{
    Q_OBJECT
public:
    explicit ModbusSendThread(QObject *parent = nullptr);
    ~ModbusSendThread() override;

    // Opens the queue on the device (dropping requests left from an earlier
    // bus) and starts the thread.
    void startBus(AbstractModbusDevice *device);
    // Closes the queue, stops the thread and waits for it. Producers are
    // refused from the moment the queue lock is released here.
    void stopBus();
    // False once the bus is stopped or has ended by itself (busEnded).
    bool isBusOpen() const { return m_busOpen; }

    // Queues a request whose timestamp carries timeout and attempts; false
    // when no bus is open. Requests are numbered in the order they are
    // queued, from 1; id, when given, receives this one's number.
    bool enqueue(const DataFrame &request, quint64 *id = nullptr);
    enum class Withdrawal {
        Withdrawn, // it was waiting and is gone: it will never be sent
        NotQueued, // neither waiting nor on the line
        Started, // it is on the line now and runs to its end
    };
    // Removes the oldest queued request with these bytes (CRC included) that
    // has not started yet.
    Withdrawal withdraw(const QByteArray &datas);
    int pendingCount() const;
    // Replies received with a bad CRC (or cut short) since the thread was
    // made; each is also logged.
    int badReplyCount() const { return m_badReplies; }

    // Queue encoding of a request's timeout and attempts in its timestamp.
    static qint64 packTiming(int timeoutMs, int attempts);
    static int timeoutOf(qint64 packed);
    static int attemptsOf(qint64 packed);

    // Wait after the first byte of a request of that size before listening
    // for the reply: its time on the wire plus four characters.
    static int sendWaitMs(const AbstractModbusDevice &device, int requestBytes);
    // Least silence kept between the end of a reply wait and the next
    // request, in ms.
    static int frameGapMs(const AbstractModbusDevice &device);

    // The reply with the request's start register inserted, 0xFF 0xFF when
    // the reply does not answer the request.
    static QByteArray parseReply(const QByteArray &request, const QByteArray &reply);
    // Whether a reply answers the request: it belongs to it and, for
    // register reads, has the byte count the request asked for.
    static bool replyAnswers(const QByteArray &request, const QByteArray &reply);
    // Whether a reply comes from the request's slave for its function (an
    // exception reply included). Anything else is another's frame: it is
    // handed on as foreign and the wait for the real reply goes on.
    static bool replyBelongs(const QByteArray &request, const QByteArray &reply);

    enum : int {
        // After a timeout the line is watched at least this long before any
        // request goes out; a request to the slave that timed out waits for
        // its whole reply time (see watchForLateReplies).
        LateWatchMs = 20,
        IdleCheckMs = 50 // an idle bus looks at its line this often
    };

signals:
    void frameArrived(DataFrame &frame);
    // A received frame that answers no request in flight (a late reply, a
    // slave answering under another address, another master's traffic).
    // Emitted on this thread like frameArrived.
    void foreignFrameArrived(DataFrame &frame);
    // A request ran to its end on an open bus (answered, or all its attempts
    // used; not one cut short by a closing bus); emitted on this thread after
    // its last frame was handed on. id as given by enqueue. Requests are
    // taken in order: every request queued before it has left the queue.
    void requestFinished(quint64 id);
    // The device closed under the bus (a lost connection, a hung-up line)
    // and the thread ends; emitted on this thread. Not emitted by stopBus.
    void busEnded();

protected:
    void run() override;

private:
    bool takeHead(DataFrame &request);
    quint64 finishHead();
    void endOnClosedDevice();
    void sendRequest(DataFrame request);
    bool awaitReply(const DataFrame &request, int waitMs);
    bool takeReply(const DataFrame &request, DataFrame &reply);
    void logFailedWait(const DataFrame &request, const DataFrame &reply, bool received, int waitMs);
    void expectLateReply(const DataFrame &request, qint64 lateMs);
    bool watchForLateReplies(const DataFrame &request, bool retry);
    void handOnForeign(DataFrame &frame);
    void handOn(DataFrame &frame);
    void keepGap();
    void sleepUntil(const QElapsedTimer &since, qint64 usecs);

    AbstractModbusDevice *m_device = nullptr;
    QThread *m_deviceHome = nullptr; // where a network device returns to
    struct Queued
    {
        DataFrame request;
        quint64 id;
    };
    QList<Queued> m_queue;
    mutable QMutex m_queueLock;
    quint64 m_lastQueuedId = 0; // guarded by m_queueLock
    std::atomic<int> m_badReplies{0};
    QWaitCondition m_work;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_busOpen{false};
    bool m_headStarted = false; // guarded by m_queueLock
    HighPrecisionTimer m_gap; // marked at the end of every reply wait
    int m_gapMs = 2;
    bool m_watchLate = false; // a reply wait ended without its reply: watch before the next send
    // Per slave address, the time of m_lineClock (ms) until which a late
    // reply to a request of it that got none can still come; the next
    // request to that slave waits for it.
    std::array<qint64, 256> m_lateUntilMs{};
    QElapsedTimer m_lineClock; // started with the thread
};

#endif // MODBUSSENDTHREAD_H
