#include "pumpthread.h"

#include <QtTest>

#include <poll.h>

// The pump thread shared by the pseudo-terminal and TCP front ends.
class tst_PumpThread : public QObject
{
    Q_OBJECT

private slots:
    void stopWakesABlockedPump();
    void restartsAfterEndingByItself();
};

// A pump waiting on its descriptors without a time limit still stops.
void tst_PumpThread::stopWakesABlockedPump()
{
    PumpThread pump;
    QString error;
    QVERIFY2(pump.openWake(&error), qPrintable(error));
    std::atomic<int> passes{0};
    pump.start([&] {
        while (pump.isRunning()) {
            pollfd wake{pump.wakeFd(), POLLIN, 0};
            ++passes;
            if (::poll(&wake, 1, -1) > 0 && (wake.revents & POLLIN))
                break;
        }
    });
    QVERIFY(pump.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(passes.load() > 0, 10000);
    pump.stop();
    QVERIFY(!pump.isRunning());
    QCOMPARE(pump.wakeFd(), -1);
}

// A pump that ended on its own (a failed poll, say) is joined before the
// next start, instead of a running thread object being overwritten.
void tst_PumpThread::restartsAfterEndingByItself()
{
    PumpThread pump;
    QString error;
    QVERIFY2(pump.openWake(&error), qPrintable(error));
    std::atomic<int> runs{0};
    const auto once = [&] { ++runs; };
    pump.start(once);
    QTRY_VERIFY_WITH_TIMEOUT(!pump.isRunning(), 10000);
    pump.start(once);
    QTRY_COMPARE_WITH_TIMEOUT(runs.load(), 2, 10000);
    pump.stop();
    QCOMPARE(runs.load(), 2);
}

QTEST_GUILESS_MAIN(tst_PumpThread)
#include "tst_pumpthread.moc"
