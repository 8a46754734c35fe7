#include "highprecisiontimer.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<int> s_signalsSeen{0};

void countSignal(int)
{
    s_signalsSeen.fetch_add(1);
}

// Keeps interrupting the target thread with a signal whose handler returns,
// so that sleeps there see EINTR. The handler stays installed afterwards, as
// a signal still in flight must not end the process.
class SignalStorm
{
public:
    explicit SignalStorm(pthread_t target)
    {
        struct sigaction action = {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        m_thread = std::thread([this, target] {
            while (!m_stop.load()) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    ~SignalStorm()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class tst_HighPrecisionTimer : public QObject
{
    Q_OBJECT

private slots:
    void convertCount_data();
    void convertCount();
    void usecsUsed();
    void copiesShareTheMark();
    void msleep_data();
    void msleep();
    void msleepResumesAfterSignals();
    void msleepExBeforeDeadline();
    void msleepExAfterDeadline();
    void usleep();
};

void tst_HighPrecisionTimer::convertCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<qint64>("result");
    const qint64 ns = 1000000000;
    const qint64 twoPow50 = Q_INT64_C(1) << 50; // about 13 days of nanoseconds
    QTest::newRow("2^50 ns in us") << twoPow50 << ns << qint64(1000000) << Q_INT64_C(1125899906842);
    QTest::newRow("2^50 ns in ms") << twoPow50 << ns << qint64(1000) << Q_INT64_C(1125899906);
    QTest::newRow("2^50 ns in s") << twoPow50 << ns << qint64(1) << Q_INT64_C(1125899);
    QTest::newRow("2^62 ns in us")
            << (Q_INT64_C(1) << 62) << ns << qint64(1000000) << Q_INT64_C(4611686018427387);
    QTest::newRow("truncates") << qint64(1999) << ns << qint64(1000000) << qint64(1);
    QTest::newRow("negative truncates toward zero")
            << qint64(-1500) << ns << qint64(1000000) << qint64(-1);
    QTest::newRow("zero") << qint64(0) << ns << qint64(1000000) << qint64(0);
    QTest::newRow("ms to ns") << qint64(2147483647) << qint64(1000) << ns
                              << Q_INT64_C(2147483647000000);
    QTest::newRow("us to ns") << qint64(1500) << qint64(1000000) << ns << qint64(1500000);
    QTest::newRow("no frequency") << qint64(10) << qint64(0) << ns << qint64(0);
}

void tst_HighPrecisionTimer::convertCount()
{
    QFETCH(qint64, count);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(qint64, result);
    QCOMPARE(HighPrecisionTimer::convertCount(count, from, to), result);
}

void tst_HighPrecisionTimer::usecsUsed()
{
    HighPrecisionTimer timer;
    QElapsedTimer reference;
    reference.start();
    const qint64 first = timer.usecsUsed();
    const qint64 second = timer.usecsUsed();
    QVERIFY(first >= 0);
    QVERIFY(second >= first);

    // A restart partitions time: the restart reading is the new mark.
    QTRY_VERIFY_WITH_TIMEOUT(timer.usecsUsed() >= 20000, 10000);
    HighPrecisionTimer before(timer);
    const qint64 used = timer.usecsUsed(true);
    QVERIFY(used >= 20000);
    QCOMPARE(before.usecsTo(timer), used);
    QVERIFY(timer.usecsUsed() <= reference.nsecsElapsed() / 1000);
}

void tst_HighPrecisionTimer::copiesShareTheMark()
{
    HighPrecisionTimer first;
    QTRY_VERIFY_WITH_TIMEOUT(first.usecsUsed() >= 1000, 10000);
    HighPrecisionTimer second;
    QVERIFY(first.usecsTo(second) >= 1000);
    QCOMPARE(first.usecsTo(second), -second.usecsTo(first));
    QCOMPARE(first.msecsTo(second), first.usecsTo(second) / 1000);
    QCOMPARE(first.secsTo(second), first.usecsTo(second) / 1000000);

    HighPrecisionTimer copy(first);
    QCOMPARE(copy.usecsTo(first), qint64(0));
    copy = second;
    QCOMPARE(copy.usecsTo(second), qint64(0));
}

// Upper bounds are generous: they catch a sleep that never ends or that
// takes a different unit, not scheduling noise.
void tst_HighPrecisionTimer::msleep_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("atMostMs");
    QTest::newRow("zero") << 0 << 1000;
    QTest::newRow("negative") << -5 << 1000;
    QTest::newRow("twenty") << 20 << 2000;
    QTest::newRow("large") << 300 << 3000;
}

void tst_HighPrecisionTimer::msleep()
{
    QFETCH(int, ms);
    QFETCH(int, atMostMs);
    HighPrecisionTimer timer;
    QElapsedTimer reference;
    reference.start();
    QVERIFY(timer.msleep(ms));
    QVERIFY(reference.nsecsElapsed() >= qint64(qMax(ms, 0)) * 1000000);
    QVERIFY2(reference.elapsed() < atMostMs, qPrintable(QString::number(reference.elapsed())));
}

void tst_HighPrecisionTimer::msleepResumesAfterSignals()
{
    s_signalsSeen.store(0);
    SignalStorm storm(pthread_self());
    QTRY_VERIFY_WITH_TIMEOUT(s_signalsSeen.load() > 0, 10000);

    HighPrecisionTimer timer;
    QElapsedTimer reference;
    reference.start();
    const int seenBefore = s_signalsSeen.load();
    QVERIFY(timer.msleep(100));
    QVERIFY(reference.nsecsElapsed() >= 100 * 1000000);
    // A sleep that started over after each signal would not end at all.
    QVERIFY2(reference.elapsed() < 5000, qPrintable(QString::number(reference.elapsed())));

    HighPrecisionTimer cycle;
    const HighPrecisionTimer mark(cycle);
    QVERIFY(cycle.msleepEx(200));
    QVERIFY(mark.usecsTo(cycle) >= 200000);
    QVERIFY2(mark.usecsTo(cycle) < 5000000, qPrintable(QString::number(mark.usecsTo(cycle))));
    QVERIFY(s_signalsSeen.load() > seenBefore);
}

void tst_HighPrecisionTimer::msleepExBeforeDeadline()
{
    HighPrecisionTimer timer;
    const HighPrecisionTimer mark(timer);
    QTRY_VERIFY_WITH_TIMEOUT(timer.usecsUsed() >= 1000000, 10000);

    // A generous period, so a loaded machine still calls it before the deadline.
    QVERIFY(timer.msleepEx(2000));

    // It slept until 2 s after the mark, not 2 s after the call, then moved
    // the mark to now.
    QVERIFY(mark.usecsTo(timer) >= 2000000);
    QVERIFY2(mark.usecsTo(timer) < 2700000, qPrintable(QString::number(mark.usecsTo(timer))));
    const HighPrecisionTimer after;
    QVERIFY(timer.usecsTo(after) >= 0);
}

void tst_HighPrecisionTimer::msleepExAfterDeadline()
{
    HighPrecisionTimer timer;
    const HighPrecisionTimer mark(timer);
    QTRY_VERIFY_WITH_TIMEOUT(timer.usecsUsed() >= 1050000, 10000);

    // Past the deadline it returns at once instead of sleeping a period.
    QElapsedTimer call;
    call.start();
    QVERIFY(!timer.msleepEx(1000));
    QVERIFY2(call.elapsed() < 700, qPrintable(QString::number(call.elapsed())));

    // The mark still moves to now.
    QVERIFY(mark.usecsTo(timer) >= 1050000);
    const HighPrecisionTimer after;
    QVERIFY(timer.usecsTo(after) >= 0);
}

void tst_HighPrecisionTimer::usleep()
{
    HighPrecisionTimer timer;
    QElapsedTimer reference;
    reference.start();
    QVERIFY(timer.usleep(3000));
    QVERIFY(reference.nsecsElapsed() >= 3000000);
    QVERIFY(timer.usleep(0));
    QVERIFY(timer.usleep(-10));
    // 3 ms taken as milliseconds or seconds would show here.
    QVERIFY2(reference.elapsed() < 2000, qPrintable(QString::number(reference.elapsed())));
}

QTEST_GUILESS_MAIN(tst_HighPrecisionTimer)
#include "tst_highprecisiontimer.moc"
