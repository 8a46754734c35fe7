#include "autodebugthread.h"
#include "debugline.h"
#include "framerecorder.h"
#include "../kelbench/runlogerrors.h"

#include <QSemaphore>
#include <QTest>

#include <memory>

namespace {

const int Timeout = 10000;

// Counts a thread's finished() on the test's thread, as the page learns of
// the end: finished() comes on the worker, the count is kept here.
class FinishedCounter
{
public:
    explicit FinishedCounter(QThread *thread)
    {
        QObject::connect(thread, &QThread::finished, &m_receiver, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    QObject m_receiver;
    int m_count = 0;
};

} // namespace

class tst_AutoDebugThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundsKeepLineAndRoundIntervals();
    void eachMotorGetsTheLineWithItsAddress();
    void skippedLinesCostNoTime_data();
    void skippedLinesCostNoTime();
    void runWithoutLinesOnlyPauses();
    void noRoundsForCountBelowOne();
    void stopDuringLongIntervalEndsAtOnce();
    void stopRightAfterStartIsNotLost();
    void destroyedDuringRunJoins();

private:
    // Starts a run and waits for its end; the run's duration in ms.
    qint64 runToEnd();

    std::unique_ptr<AutoDebugThread> m_thread;
    std::unique_ptr<FrameRecorder> m_recorder;
};

void tst_AutoDebugThread::init()
{
    m_thread.reset(new AutoDebugThread);
    m_recorder.reset(new FrameRecorder);
    m_recorder->listen(m_thread.get());
}

void tst_AutoDebugThread::cleanup()
{
    m_thread.reset();
    m_recorder.reset();
}

qint64 tst_AutoDebugThread::runToEnd()
{
    m_recorder->restart();
    // A run that is over has cleared its flag, last thing on the worker.
    if (!m_thread->startRun() || !m_thread->wait(Timeout) || m_thread->isRunActive())
        return -1;
    return m_recorder->elapsed();
}

// Three rounds of lines of 50 and 100 ms with a 200 ms pause: each line's
// frame leaves when the line starts, the next line waits out the interval,
// and rounds are 150 + 200 ms apart; no pause after the last round.
void tst_AutoDebugThread::roundsKeepLineAndRoundIntervals()
{
    m_thread->setLines({debugLine("01 03 00 00 00 02", 50), debugLine("02 03 00 00 00 02", 100)});
    m_thread->setSendTimes(3);
    m_thread->setRoundIntervalMs(200);
    const qint64 total = runToEnd();

    const QVector<FrameRecorder::Frame> frames = m_recorder->frames();
    QCOMPARE(frames.size(), 6);
    for (int round = 0; round < 3; ++round) {
        const FrameRecorder::Frame &first = frames.at(2 * round);
        const FrameRecorder::Frame &second = frames.at(2 * round + 1);
        QCOMPARE(first.datas, QByteArray::fromHex("010300000002"));
        QCOMPARE(first.nTimeoutMS, 50);
        QCOMPARE(second.datas, QByteArray::fromHex("020300000002"));
        QCOMPARE(second.nTimeoutMS, 100);
        const qint64 lineGap = second.atMs - first.atMs;
        QVERIFY2(lineGap >= 50 && lineGap < 50 + 400, qPrintable(QString::number(lineGap)));
        if (round > 0) {
            const qint64 roundGap = first.atMs - frames.at(2 * round - 2).atMs;
            QVERIFY2(roundGap >= 350 && roundGap < 350 + 800,
                     qPrintable(QString::number(roundGap)));
        }
    }
    // 3 x 150 ms of lines and 2 pauses of 200 ms; a third pause would add 200.
    QVERIFY2(total >= 850 && total < 850 + 1500, qPrintable(QString::number(total)));
    QVERIFY(!m_thread->isRunActive());
}

void tst_AutoDebugThread::eachMotorGetsTheLineWithItsAddress()
{
    m_thread->setLines({debugLine("01 06 00 10 00 01", 50)});
    m_thread->setSendToMotors(true);
    m_thread->setMotorAddrs({2, 3, 4, 3});
    const qint64 total = runToEnd();

    QCOMPARE(m_recorder->datas(),
             QVector<QByteArray>(
                     {QByteArray::fromHex("020600100001"), QByteArray::fromHex("030600100001"),
                      QByteArray::fromHex("040600100001"), QByteArray::fromHex("030600100001")}));
    for (const FrameRecorder::Frame &frame : m_recorder->frames())
        QCOMPARE(frame.nTimeoutMS, 50);
    // Back to back, then the rest of the line's 50 ms: four motors paced by
    // the line's interval would take at least 150 ms.
    const QVector<FrameRecorder::Frame> frames = m_recorder->frames();
    const qint64 spread = frames.last().atMs - frames.first().atMs;
    QVERIFY2(spread < 120, qPrintable(QString::number(spread)));
    QVERIFY2(total >= 50 && total < 50 + 1000, qPrintable(QString::number(total)));
}

void tst_AutoDebugThread::skippedLinesCostNoTime_data()
{
    QTest::addColumn<QString>("datas");
    QTest::addColumn<QString>("why");
    QTest::newRow("non-hexadecimal part") << "01 0G"
                                          << "“0G”不是十六进制字节（00~FF，字节之间以空格分隔）";
    QTest::newRow("part above FF") << "01 100"
                                   << "“100”不是十六进制字节（00~FF，字节之间以空格分隔）";
    QTest::newRow("no bytes") << "   "
                              << "没有数据";
    QTest::newRow("single byte") << "01"
                                 << "只有1个字节，至少需要地址和功能码2个字节";
    QTest::newRow("longer than a frame can carry")
            << QStringLiteral("01 10").append(QStringLiteral(" AA").repeated(253))
            << "共255个字节，超过了上限254个字节（加上CRC一帧最多256个字节）";
}

// A line that is no request the bus can carry is neither sent nor waited
// for; the run log names it by its table row, once per run and not every
// round.
void tst_AutoDebugThread::skippedLinesCostNoTime()
{
    QFETCH(QString, datas);
    QFETCH(QString, why);
    takeRunLogErrors(QStringLiteral("AutoDebugThread"));
    DebugItemInfo skipped = debugLine(datas, 5000);
    skipped.row = 6;
    m_thread->setLines({skipped, debugLine("02 03", 20)});
    m_thread->setSendTimes(2);
    m_thread->setRoundIntervalMs(0);
    const qint64 total = runToEnd();
    QCOMPARE(m_recorder->datas(),
             QVector<QByteArray>({QByteArray::fromHex("0203"), QByteArray::fromHex("0203")}));
    QVERIFY2(total >= 40 && total < 2000, qPrintable(QString::number(total)));
    QCOMPARE(takeRunLogErrors(QStringLiteral("AutoDebugThread")),
             QStringList({QStringLiteral("第7行无法发送：") + why}));
}

void tst_AutoDebugThread::runWithoutLinesOnlyPauses()
{
    m_thread->setSendTimes(3);
    m_thread->setRoundIntervalMs(100);
    const qint64 total = runToEnd();
    QVERIFY(m_recorder->frames().isEmpty());
    QVERIFY2(total >= 200 && total < 200 + 1500, qPrintable(QString::number(total)));
}

void tst_AutoDebugThread::noRoundsForCountBelowOne()
{
    m_thread->setLines({debugLine("01 03", 0)});
    m_thread->setSendTimes(0);
    QVERIFY(runToEnd() >= 0);
    QVERIFY(m_recorder->frames().isEmpty());
}

void tst_AutoDebugThread::stopDuringLongIntervalEndsAtOnce()
{
    m_thread->setLines({debugLine("01 03", 100000), debugLine("02 03", 0)});
    m_thread->setSendTimes(2);
    m_thread->setRoundIntervalMs(100000);
    FinishedCounter finished(m_thread.get());
    QVERIFY(m_thread->startRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), 1, Timeout);

    QElapsedTimer stopping;
    stopping.start();
    m_thread->requestStop();
    QVERIFY(m_thread->wait(Timeout));
    QVERIFY2(stopping.elapsed() < 500, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(m_recorder->frames().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
}

// The run is marked active before the thread starts: a stop requested before
// the worker has begun ends the run before it sends anything. The worker is
// held at its start until the stop has been asked for (started() comes on it
// just before the run), whatever the scheduler does.
void tst_AutoDebugThread::stopRightAfterStartIsNotLost()
{
    m_thread->setLines({debugLine("01 03", 0)});
    m_thread->setSendTimes(100000);
    QSemaphore stopAsked;
    connect(
            m_thread.get(), &QThread::started, m_thread.get(),
            [&stopAsked] { stopAsked.tryAcquire(1, Timeout); }, Qt::DirectConnection);
    QVERIFY(m_thread->startRun());
    QVERIFY(!m_thread->startRun()); // one run at a time
    m_thread->requestStop();
    stopAsked.release();
    QVERIFY(m_thread->wait(Timeout));
    QVERIFY(!m_thread->isRunActive());
    QVERIFY(m_recorder->frames().isEmpty());
}

void tst_AutoDebugThread::destroyedDuringRunJoins()
{
    m_thread->setLines({debugLine("01 03", 100000)});
    QVERIFY(m_thread->startRun());
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), 1, Timeout);
    QElapsedTimer ending;
    ending.start();
    m_thread.reset();
    QVERIFY(ending.elapsed() < 500);
}

QTEST_GUILESS_MAIN(tst_AutoDebugThread)
#include "tst_autodebugthread.moc"
