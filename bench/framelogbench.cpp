// Feeds the main frame list a steady stream of exception replies (each one
// lands in both tables) from a worker thread, with both tables already at
// their row cap, and prints how busy the GUI thread was and the peak memory.
//
//     framelogbench [--seconds 20] [--rate 1000] [--cap 10000] [--hidden]

#include "algorithm.h"
#include "modbusdatalist.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTimerEvent>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <thread>

namespace {

// This is CPU time of the calling thread only; read on the GUI thread, it leaves out the feeder
// thread's work.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ru_maxrss is a peak and never falls, so the final reading is at least the one taken after the
// fill.
long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The address byte cycles through 1..247 as n grows. The CRC is appended after that byte is set,
// so it covers the final address.
DataFrame exceptionReply(int n)
{
    DataFrame frame;
    frame.direction = DataFrame::Received;
    frame.datas = QByteArray::fromHex("018302");
    frame.datas[0] = char(1 + n % 247);
    Algorithm::AppendCRC16(frame.datas);
    // The timestamp is n × 1000 plus n % 1000; for example, n = 1234 gives 1234234.
    frame.timestamp = n * 1000 + n % 1000;
    // Stamped as the send thread stamps every frame it hands on: the time
    // cell takes its milliseconds and microseconds from this one reading.
    frame.stampTimeText();
    return frame;
}

// Times each refresh of the list.
class TimedDataList : public ModbusDataList
{
public:
    // Summed over all timer events since the last resetTimes(), alongside the longest single event
    // and the event count.
    qint64 refreshNs = 0;
    qint64 maxRefreshNs = 0;
    int refreshes = 0;

    void resetTimes()
    {
        refreshNs = maxRefreshNs = 0;
        refreshes = 0;
    }

protected:
    // Every timer event the list receives is timed and counted as one refresh, whichever of its
    // timers fired.
    void timerEvent(QTimerEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        ModbusDataList::timerEvent(event);
        const qint64 ns = timer.nsecsElapsed();
        refreshNs += ns;
        maxRefreshNs = qMax(maxRefreshNs, ns);
        ++refreshes;
    }
};

QTableWidget *dockTable(QWidget *parent)
{
    auto table = new QTableWidget(parent);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    return table;
}

// Runs the event loop until the condition holds, checking it every 10 ms.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    // The condition is checked once more after the loop ends, so a condition met just as the
    // timeout fires still counts.
    return condition();
}

// True only when the row count is exactly rows and the last row's first cell parses to lastNumber.
// The checks expect cap after the first cap frames and cap + total after the stream.
bool shows(const QTableWidget *table, int rows, int lastNumber)
{
    const int last = table->rowCount() - 1;
    return table->rowCount() == rows && table->item(last, 0)->text().toInt() == lastNumber;
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform is used unless one is already set, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "Length of the run.", "s", "20");
    const QCommandLineOption rateOption("rate", "Frames per second.", "n", "1000");
    const QCommandLineOption capOption("cap", "Row cap of each table.", "rows", "10000");
    const QCommandLineOption hiddenOption("hidden", "Do not show the tables.");
    parser.addOptions({secondsOption, rateOption, capOption, hiddenOption});
    parser.process(app);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int rate = qMax(1, parser.value(rateOption).toInt());
    // This one static cap limits the rows of both tables, and it is set before any frame is added.
    Wirelog::s_maxLine = qMax(1, parser.value(capOption).toInt());
    const int cap = Wirelog::s_maxLine;

    QSplitter dock;
    QTableWidget *frames = dockTable(&dock);
    QTableWidget *alarms = dockTable(&dock);
    dock.resize(1600, 300);
    if (!parser.isSet(hiddenOption))
        dock.show();

    TimedDataList list;
    list.bindUI(frames, alarms);

    // Fill both tables to the cap in one burst.
    QElapsedTimer fillTimer;
    fillTimer.start();
    for (int n = 0; n < cap; ++n)
        list.addFrame(exceptionReply(n));
    // The wait allows up to 600000 ms, which is ten minutes, for the fill to appear.
    if (!runUntil([&] { return shows(frames, cap, cap) && shows(alarms, cap, cap); }, 600000)) {
        std::fprintf(stderr, "tables did not fill up\n");
        return 1;
    }
    std::printf("burst of %d frames into empty tables: %.0f ms (longest refresh %.1f ms)\n", cap,
                fillTimer.nsecsElapsed() / 1e6, list.maxRefreshNs / 1e6);
    const long rssFilledKiB = peakRssKiB();

    // Steady stream at the cap.
    list.resetTimes();
    const int total = seconds * rate;
    std::atomic<bool> fed{false};
    const qint64 cpuStart = threadCpuNs();
    QElapsedTimer wall;
    wall.start();
    std::thread feeder([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < total; ++i) {
            // Each frame's due time is measured from a fixed start, so a late wake-up does not
            // push back later frames. At rate 1000, frame 2500 is due at 2.5 s, and the qint64
            // cast keeps i × 1000000 from overflowing int.
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(qint64(i) * 1000000 / rate));
            // Numbering continues from cap, so the last frame shown should be cap + total.
            list.addFrame(exceptionReply(cap + i));
        }
        // The flag is set only after the last addFrame, so the drain check cannot pass until the
        // whole stream has been handed over.
        fed = true;
    });
    const bool drained = runUntil(
            [&] {
                return fed && shows(frames, cap, cap + total) && shows(alarms, cap, cap + total);
            },
            seconds * 1000 + 60000);
    // The feeder holds list by reference, so it is joined before anything is read from list or
    // list goes out of scope.
    feeder.join();
    const double wallMs = wall.nsecsElapsed() / 1e6;
    const double cpuMs = (threadCpuNs() - cpuStart) / 1e6;

    std::printf("steady stream: %d frames at %d/s for %d s, both tables at %d rows%s\n", total,
                rate, seconds, cap, parser.isSet(hiddenOption) ? " (hidden)" : "");
    std::printf("  all frames shown:          %s\n", drained ? "yes" : "NO");
    std::printf("  GUI thread busy (CPU):     %.1f %% (%.0f ms of %.0f ms)\n",
                100.0 * cpuMs / wallMs, cpuMs, wallMs);
    std::printf(
            "  in refresh:                %.1f %% (%d refreshes, mean %.2f ms, longest %.2f ms)\n",
            100.0 * (list.refreshNs / 1e6) / wallMs, list.refreshes,
            list.refreshes ? list.refreshNs / 1e6 / list.refreshes : 0.0, list.maxRefreshNs / 1e6);
    std::printf("  peak memory (max RSS):     %.1f MiB (%.1f MiB after the fill)\n",
                peakRssKiB() / 1024.0, rssFilledKiB / 1024.0);
    return drained ? 0 : 1;
}
