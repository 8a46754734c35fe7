#ifndef SCRIPTEDBUS_H
#define SCRIPTEDBUS_H

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One frame event the bus hands to its sink, after a pause.
struct BusDelivery
{
    QByteArray bytes;
    int delayMS = 0;
};

// A stand-in for the master's send thread: requests are queued by send() and
// answered on the bus's own thread by a script that returns, per request, the
// frame events to deliver (echoes and replies) to the sink.
class ScriptedBus
{
public:
    using Script = std::function<QList<BusDelivery>(const QByteArray &request)>;
    using Sink = std::function<void(const QByteArray &datas)>;

    ScriptedBus(Script script, Sink sink);
    ~ScriptedBus();

    // Queues a request; false (nothing queued) while refusing.
    bool send(const QByteArray &request);
    void setRefusing(bool refusing) { refusingRequests = refusing; }
    // Every request accepted so far, in order.
    QList<QByteArray> requests() const;

    // The echo of a sent request as the master delivers it.
    static QByteArray echoOf(const QByteArray &request);
    // Scripts for the common cases.
    static QList<BusDelivery> echoAndReply(const QByteArray &request, const QByteArray &reply);

private:
    void run();

    const Script script;
    const Sink sink;
    std::atomic<bool> refusingRequests{false};

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> queue;
    QList<QByteArray> accepted;
    bool stopping = false;
    std::thread worker;
};

#endif // SCRIPTEDBUS_H
