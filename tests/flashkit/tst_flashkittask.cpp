#include "fakeloader.h"
#include "flashkitsettings.h"
#include "flashkittask.h"
#include "flashkitthread.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <zlib.h>

namespace {

QByteArray pseudoRandomImage(int nSize, quint32 seed = 12345)
{
    QByteArray image(nSize, '\0');
    for (int i = 0; i < nSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        image[i] = char(seed >> 16);
    }
    return image;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(quint8(value >> shift)));
    return bytes;
}

// The frames a loader must see for an image, worked out from the protocol:
// start with the size, every 1024 bytes with its index within its block of
// 100 and the index's complement, file end with the image's CRC-32.
QList<QByteArray> expectedFrames(int nAddr, bool bApplication, const QByteArray &image)
{
    const char high = bApplication ? char(0xD0) : char(0xC0);
    QList<QByteArray> frames;
    frames << QByteArray(1, char(nAddr)) + char(high | 0x3) + bigEndian32(quint32(image.size()));
    for (int k = 0; k * 1024 < image.size(); ++k) {
        const quint8 index = quint8(k % 100);
        frames << QByteArray(1, char(nAddr)) + char(high | 0xD) + char(index) + char(255 - index) +
                        image.mid(k * 1024, 1024);
    }
    const quint32 crc = quint32(
            crc32(0, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
    frames << QByteArray(1, char(nAddr)) + char(high | 0xE) + bigEndian32(crc);
    return frames;
}

bool isFrameSend(const QByteArray &frame)
{
    return frame.size() > 1 && (quint8(frame.at(1)) & 0x0F) == 0x0D;
}

} // namespace

class tst_FlashkitTask : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void updateTypes_data();
    void updateTypes();
    void unsupportedTypeClearsPreviousImage();
    void unpaddedImageKeepsItsTail();
    void resends_data();
    void resends();
    void frameInterval();
    void threadRunsTaskAndRelays();
    void initRefusedWhileRunning();
    void destroyingRunningThreadAborts();
    void parseDuringInitIsSafe();
};

void tst_FlashkitTask::init()
{
    FlashkitSettings::setFrameInterval(0);
    FlashkitSettings::setReplyLimit(150);
    FlashkitSettings::setPollPeriod(2);
}

void tst_FlashkitTask::cleanup()
{
    FlashkitSettings::restoreDefaults();
}

void tst_FlashkitTask::layout_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("steps");

    QTest::newRow("3 frames") << 3072 << 5;
    QTest::newRow("one full block") << 102400 << 103;
    QTest::newRow("full block and one frame") << 103424 << 104;
    QTest::newRow("largest application image") << 87040 << 87;
}

// Every action is accepted at once: the loader sees the image frame by frame
// and the progress advances once per action, block ends included.
void tst_FlashkitTask::layout()
{
    QFETCH(int, size);
    QFETCH(int, steps);

    const QByteArray image = pseudoRandomImage(size);
    FlashkitTask task;
    FakeLoader loader(&task);
    QSignalSpy initSpy(&task, &FlashkitTask::initFinished);
    QSignalSpy stepSpy(&task, &FlashkitTask::stepIt);

    QVERIFY(task.init(17, 1, image));
    QCOMPARE(initSpy.size(), 1);
    QCOMPARE(initSpy.first().first().toInt(), steps);
    QCOMPARE(task.getStepCount(), steps);

    QVERIFY(task.exec());
    QCOMPARE(task.getErrorCode(), 0);
    QVERIFY(!task.isFailed());
    QCOMPARE(stepSpy.size(), steps);
    const QList<QByteArray> expected = expectedFrames(17, true, image);
    const QList<QByteArray> frames = loader.frames();
    QCOMPARE(frames.size(), expected.size());
    for (int i = 0; i < frames.size(); ++i)
        QVERIFY2(frames.at(i) == expected.at(i), qPrintable(QString("frame %1").arg(i)));
}

void tst_FlashkitTask::updateTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("application");

    QTest::newRow("normal update") << 1 << true;
    QTest::newRow("preempt update") << 2 << true;
    QTest::newRow("bootloader update") << 3 << false;
}

void tst_FlashkitTask::updateTypes()
{
    QFETCH(int, type);
    QFETCH(bool, application);

    const QByteArray image = pseudoRandomImage(2048, 99);
    FlashkitTask task;
    FakeLoader loader(&task);
    QVERIFY(task.init(200, type, image));
    QVERIFY(task.exec());
    QCOMPARE(loader.frames(), expectedFrames(200, application, image));
}

// A type without a protocol must not leave the previous image in place: the
// next run would send it again.
void tst_FlashkitTask::unsupportedTypeClearsPreviousImage()
{
    FlashkitTask task;
    FakeLoader loader(&task);
    QSignalSpy initSpy(&task, &FlashkitTask::initFinished);
    QVERIFY(task.init(1, 1, pseudoRandomImage(3072)));
    QVERIFY(!task.init(1, 4, pseudoRandomImage(1024)));
    QCOMPARE(initSpy.size(), 1);
    QCOMPARE(task.getStepCount(), 0);

    QVERIFY(!task.exec());
    QVERIFY(task.isFailed());
    QCOMPARE(task.getErrorCode(), 254);
    QCOMPARE(loader.sendCount(), 0);
}

// An image that does not end on a frame boundary is sent whole, its last
// frame filled with 0xFF, and the checksum covers what was sent.
void tst_FlashkitTask::unpaddedImageKeepsItsTail()
{
    const QByteArray image = pseudoRandomImage(1000);
    FlashkitTask task;
    FakeLoader loader(&task);
    QVERIFY(task.init(1, 1, image));
    QVERIFY(task.exec());
    QCOMPARE(loader.frames(), expectedFrames(1, true, image + QByteArray(24, char(0xFF))));
}

void tst_FlashkitTask::resends_data()
{
    QTest::addColumn<QList<int>>("answers"); // status per send of the first frame; -1 none
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("errorCode");

    QTest::newRow("refused twice, then accepted") << QList<int>{7, 7, 0} << true << 0;
    QTest::newRow("refused three times") << QList<int>{7, 10, 8} << false << 8;
    QTest::newRow("silent twice, then accepted") << QList<int>{-1, -1, 0} << true << 0;
    QTest::newRow("silent three times") << QList<int>{-1, -1, -1} << false << 255;
    QTest::newRow("silent, refused, silent") << QList<int>{-1, 9, -1} << false << 255;
    QTest::newRow("silent, silent, refused") << QList<int>{-1, -1, 9} << false << 9;
}

// The first data frame gets the scripted answers; everything else is
// accepted. Each action goes out at most three times, and nothing follows a
// failure.
void tst_FlashkitTask::resends()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, result);
    QFETCH(int, errorCode);

    FlashkitTask task;
    FakeLoader loader(&task);
    int nFrameSends = 0;
    loader.setPolicy([&](const QByteArray &frame, int) {
        if (!isFrameSend(frame) || frame.at(2) != 0)
            return 0;
        return answers.value(nFrameSends++, 0);
    });
    QSignalSpy stepSpy(&task, &FlashkitTask::stepIt);
    QVERIFY(task.init(3, 1, pseudoRandomImage(2048)));

    QCOMPARE(task.exec(), result);
    QCOMPARE(task.getErrorCode(), errorCode);
    QCOMPARE(task.isFailed(), !result);
    QCOMPARE(nFrameSends, 3);
    const QList<QByteArray> frames = loader.frames();
    if (result) {
        QCOMPARE(frames.size(), 1 + 3 + 1 + 1);
        QCOMPARE(stepSpy.size(), 4);
    } else {
        QCOMPARE(frames.size(), 1 + 3);
        QCOMPARE(stepSpy.size(), 1);
        QVERIFY(isFrameSend(frames.last()));
    }
}

// Frames leave no closer than the frame interval, counted from each send.
void tst_FlashkitTask::frameInterval()
{
    FlashkitSettings::setFrameInterval(100);
    FlashkitTask task;
    FakeLoader loader(&task);
    QVERIFY(task.init(1, 1, pseudoRandomImage(4096)));
    QVERIFY(task.exec());

    const QList<qint64> times = loader.sendTimesMs();
    QCOMPARE(times.size(), 6);
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        QVERIFY2(gap >= 100 && gap < 1000, qPrintable(QString("gap %1: %2 ms").arg(i).arg(gap)));
    }
}

// The thread runs the task on its own thread; the loader answers through the
// thread, as the bus thread does, and the page sees the progress.
void tst_FlashkitTask::threadRunsTaskAndRelays()
{
    FlashkitThread thread;
    QThread *sendingThread = nullptr;
    FakeLoader loader(&thread, [&](const QByteArray &reply) {
        sendingThread = QThread::currentThread();
        thread.ParseDatas(reply);
    });
    QSignalSpy initSpy(&thread, &FlashkitThread::initFinished);
    // Progress reaches the page queued, as the page connects it.
    int nSteps = 0;
    QObject page;
    connect(
            &thread, &FlashkitThread::stepIt, &page, [&nSteps] { ++nSteps; }, Qt::QueuedConnection);

    const QByteArray image = pseudoRandomImage(3072, 7);
    QVERIFY(!thread.ParseDatas(FakeLoader::reply(QByteArray::fromHex("05D3"), 0)));
    QVERIFY(thread.init(5, 3, image));
    QCOMPARE(initSpy.size(), 1);
    QCOMPARE(initSpy.first().first().toInt(), 5);
    thread.start();
    QVERIFY(thread.wait(10000));
    QVERIFY(thread.getResult());
    QCOMPARE(thread.getErrorCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(nSteps, 5, 5000);
    QVERIFY(sendingThread && sendingThread != QThread::currentThread());
    QCOMPARE(loader.frames(), expectedFrames(5, false, image));

    // Reused with a drive that refuses the start.
    loader.setPolicy([](const QByteArray &, int) { return 9; });
    QVERIFY(thread.init(5, 1, image));
    thread.start();
    QVERIFY(thread.wait(10000));
    QVERIFY(!thread.getResult());
    QCOMPARE(thread.getErrorCode(), 9);
}

void tst_FlashkitTask::initRefusedWhileRunning()
{
    FlashkitSettings::setReplyLimit(60000);
    FlashkitThread thread;
    FakeLoader loader(&thread, [&](const QByteArray &reply) { thread.ParseDatas(reply); });
    loader.setPolicy([](const QByteArray &, int) { return -1; });
    QVERIFY(thread.init(1, 1, pseudoRandomImage(3072)));
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(loader.sendCount(), 1, 5000);
    QVERIFY(!thread.init(1, 1, pseudoRandomImage(1024)));
    thread.abort();
    QVERIFY(thread.wait(5000));
    QVERIFY(!thread.getResult());
    QCOMPARE(thread.getErrorCode(), 255);
    QCOMPARE(loader.sendCount(), 1);
}

// A page destroyed during an update destroys its thread: that must end the
// update at once rather than abort the program or wait out three reply
// limits.
void tst_FlashkitTask::destroyingRunningThreadAborts()
{
    FlashkitSettings::setReplyLimit(60000);
    FlashkitSettings::setPollPeriod(50);
    auto thread = std::make_unique<FlashkitThread>();
    FakeLoader loader(thread.get(), [](const QByteArray &) {});
    loader.setPolicy([](const QByteArray &, int) { return -1; });
    QVERIFY(thread->init(1, 1, pseudoRandomImage(3072)));
    thread->start();
    QTRY_COMPARE_WITH_TIMEOUT(loader.sendCount(), 1, 5000);

    QElapsedTimer clock;
    clock.start();
    thread.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(loader.sendCount(), 1);
}

// Frames arrive on the bus thread while the page builds a new list.
void tst_FlashkitTask::parseDuringInitIsSafe()
{
    FlashkitTask task;
    std::atomic<bool> stop{false};
    std::atomic<int> parsed{0};
    std::unique_ptr<QThread> bus(QThread::create([&] {
        const QByteArray reply = FakeLoader::reply(QByteArray::fromHex("01DD"), 0);
        while (!stop) {
            task.ParseDatas(reply);
            ++parsed;
        }
    }));
    bus->start();
    // The bus thread is running before the first init, and the inits go on
    // until it has parsed a good number of frames beside them, however the
    // two threads are scheduled on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(parsed > 0, 10000);
    const int before = parsed;
    const QByteArray image = pseudoRandomImage(10240);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; (i < 200 || parsed - before < 100) && clock.elapsed() < 20000; ++i)
        QVERIFY(task.init(1, 1, image));
    stop = true;
    QVERIFY(bus->wait(10000));
    QVERIFY2(parsed - before >= 100, qPrintable(QString::number(parsed - before)));
}

QTEST_GUILESS_MAIN(tst_FlashkitTask)
#include "tst_flashkittask.moc"
