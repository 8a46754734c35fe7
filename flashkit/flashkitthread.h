#ifndef FLASHKITTHREAD_H
#define FLASHKITTHREAD_H

#include "flashkit_export.h"
#include "flashkittask.h"

#include <QThread>

#include <atomic>

// Runs one FlashkitTask on its own thread. The page builds it once and reuses
// it: init() with each new image, then start(). Destroying it aborts a
// running update and waits for the thread.
class FLASHKIT_EXPORT FlashkitThread : public QThread
{
    Q_OBJECT
public:
    explicit FlashkitThread(QObject *parent = nullptr);
    ~FlashkitThread() override;

    bool init(int nAddr, int nUpdateType, const QByteArray &image);
    // Received bytes reach the task only while the update runs.
    bool ParseDatas(const QByteArray &datas);
    // Asks a running update to stop at its next wait; the caller then waits
    // for the thread.
    void abort();

    bool getResult() const { return result; }
    int getErrorCode() const { return errorCode; }

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);
    void initFinished(int nStepCount);
    void stepIt();

protected:
    void run() override;

private:
    FlashkitTask m_task;
    std::atomic<bool> result{false};
    std::atomic<int> errorCode{0};
};

#endif // FLASHKITTHREAD_H
