#include "abstractmotoroperation.h"
#include "syncoperationrunner.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// An operation whose run lasts until it is released, and that counts the
// frames handed to it.
class HeldOperation : public AbstractMotorOperation
{
public:
    std::atomic<bool> released{true};
    std::atomic<bool> executing{false};
    std::atomic<int> frames{0};

    int exec() override
    {
        executing = true;
        while (!released)
            QThread::msleep(1);
        executing = false;
        return ResultSuccess;
    }
    bool sendDatas() override { return true; }
    bool ParseDatas(const QByteArray &) override
    {
        ++frames;
        return false;
    }
};

} // namespace

class tst_SyncOperationRunner : public QObject
{
    Q_OBJECT
private slots:
    void framesReachOnlyTheExecutingOperation();
    void runsAndFramesAtOnce();
};

void tst_SyncOperationRunner::framesReachOnlyTheExecutingOperation()
{
    SyncOperationRunner runner;
    HeldOperation running;
    HeldOperation idle;
    runner.dispatch("before"); // nothing executes yet
    running.released = false;
    std::thread worker([&] { runner.exec(&running); });
    QTRY_VERIFY_WITH_TIMEOUT(running.executing, 5000);
    for (int i = 0; i < 3; ++i)
        runner.dispatch("during");
    running.released = true;
    worker.join();
    runner.dispatch("after");
    QCOMPARE(running.frames.load(), 3);
    QCOMPARE(idle.frames.load(), 0);
}

// The control thread switches operations while the send thread hands over
// frames; the thread checker build fails here if the hand-over is unguarded.
void tst_SyncOperationRunner::runsAndFramesAtOnce()
{
    SyncOperationRunner runner;
    HeldOperation ops[2];
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 20000; ++i)
            runner.exec(&ops[i % 2]);
        done = true;
    });
    int sent = 0;
    while (!done) {
        runner.dispatch("frame");
        ++sent;
    }
    control.join();
    QVERIFY(ops[0].frames + ops[1].frames <= sent);
}

QTEST_MAIN(tst_SyncOperationRunner)
#include "tst_syncoperationrunner.moc"
