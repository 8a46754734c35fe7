/*
 * Simulates a send thread. send() appends each request to a mutex-guarded queue and to the
 * accepted log, while a worker thread started in the constructor waits on a condition variable.
 * The worker pops one request at a time, runs the script on it, and hands each returned frame to
 * the sink after that frame's delay. The destructor sets stopping and joins the worker.
 */
#include "scriptedbus.h"

#include <QThread>

ScriptedBus::ScriptedBus(Script busScript, Sink busSink)
    : script(std::move(busScript)), sink(std::move(busSink)), worker([this] { run(); })
{ }

ScriptedBus::~ScriptedBus()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

bool ScriptedBus::send(const QByteArray &request)
{
    if (refusingRequests)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(request);
        accepted.append(request);
    }
    wake.notify_all();
    return true;
}

QList<QByteArray> ScriptedBus::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return accepted;
}

QByteArray ScriptedBus::echoOf(const QByteArray &request)
{
    return request + QByteArrayLiteral("SENDFRAME");
}

QList<BusDelivery> ScriptedBus::echoAndReply(const QByteArray &request, const QByteArray &reply)
{
    return {{echoOf(request), 0}, {reply, 0}};
}

void ScriptedBus::run()
{
    for (;;) {
        QByteArray request;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Stopping is checked before the queue, so requests still queued at destruction are
            // never passed to the script.
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            request = queue.front();
            queue.pop_front();
        }
        // The script and sink run outside the lock, so send() can queue more requests while
        // deliveries are paused.
        const QList<BusDelivery> deliveries = script ? script(request) : QList<BusDelivery>();
        for (const BusDelivery &delivery : deliveries) {
            if (delivery.delayMS > 0)
                QThread::msleep(static_cast<unsigned long>(delivery.delayMS));
            if (sink)
                sink(delivery.bytes);
        }
    }
}
