/*
 * Measures elapsed time and sleeps on the monotonic clock, counting in nanosecond ticks:
 * readFrequency reports 1,000,000,000 ticks per second and readPerformanceCount reads the clock in
 * those ticks. Each timer holds a mark, the tick taken at construction or at the last restart.
 * Elapsed-time and difference queries pass tick spans through convertCount. Sleeps either wait in
 * the kernel for an absolute monotonic deadline or spin on the clock until the target passes.
 */
#include "highprecisiontimer.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr qint64 kNanosPerSecond = 1000000000;
constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMillisPerSecond = 1000;

// Sleeps until the monotonic clock reaches `deadlineNs`, resuming after
// signals. True when the deadline was reached.
bool sleepUntil(qint64 deadlineNs)
{
    // timespec wants whole seconds plus a nanosecond part below one second, so the deadline is
    // split by division and remainder.
    timespec deadline;
    deadline.tv_sec = time_t(deadlineNs / kNanosPerSecond);
    deadline.tv_nsec = long(deadlineNs % kNanosPerSecond);
    int rc;
    // The deadline is absolute, so a restart after a signal keeps the same wake-up time instead of
    // lengthening the wait. clock_nanosleep returns the error number itself rather than -1.
    do {
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (rc == EINTR);
    return rc == 0;
}

} // namespace

HighPrecisionTimer::HighPrecisionTimer()
    : m_frequency(readFrequency()), m_mark(readPerformanceCount())
{ }

HighPrecisionTimer::HighPrecisionTimer(const HighPrecisionTimer &other) = default;

HighPrecisionTimer &HighPrecisionTimer::operator=(const HighPrecisionTimer &other) = default;

HighPrecisionTimer::~HighPrecisionTimer() = default;

qint64 HighPrecisionTimer::usecsUsed(bool restart)
{
    const qint64 now = readPerformanceCount();
    const qint64 used = convertCount(now - m_mark, m_frequency, kMicrosPerSecond);
    if (restart)
        m_mark = now;
    return used;
}

qint64 HighPrecisionTimer::msecsUsed(bool restart)
{
    // This divides already-truncated microseconds, so 2,999 µs gives 2 ms.
    return usecsUsed(restart) / 1000;
}

qint64 HighPrecisionTimer::usecsTo(const HighPrecisionTimer &other) const
{
    return convertCount(other.m_mark - m_mark, m_frequency, kMicrosPerSecond);
}

qint64 HighPrecisionTimer::msecsTo(const HighPrecisionTimer &other) const
{
    return convertCount(other.m_mark - m_mark, m_frequency, kMillisPerSecond);
}

qint64 HighPrecisionTimer::secsTo(const HighPrecisionTimer &other) const
{
    return convertCount(other.m_mark - m_mark, m_frequency, 1);
}

bool HighPrecisionTimer::msleep(int ms)
{
    if (ms <= 0)
        return true;
    // At 1,000,000,000 ticks per second, 5 ms adds 5,000,000 ticks to the present reading.
    const qint64 deadline =
            readPerformanceCount() + convertCount(ms, kMillisPerSecond, m_frequency);
    return sleepUntil(convertCount(deadline, m_frequency, kNanosPerSecond));
}

bool HighPrecisionTimer::msleepEx(int ms)
{
    // Measured from the mark, so a loop keeps its period whatever its body took.
    const qint64 deadline = m_mark + convertCount(ms, kMillisPerSecond, m_frequency);
    // Example with ms = 1, mark at 0 and 1 ms = 1,000,000 ticks: if the caller's work took 0.3 ms,
    // it sleeps 0.7 ms; if it took 2 ms, the deadline is past, so there is no sleep and the result
    // is false.
    const bool due = readPerformanceCount() < deadline;
    const bool slept = due && sleepUntil(convertCount(deadline, m_frequency, kNanosPerSecond));
    // The mark is re-read after any sleep, so the next period starts from the actual wake-up.
    m_mark = readPerformanceCount();
    return slept;
}

bool HighPrecisionTimer::usleep(int us)
{
    const qint64 target = readPerformanceCount() + convertCount(us, kMicrosPerSecond, m_frequency);
    // Busy-waits on the clock without yielding the thread, and always reports true.
    while (readPerformanceCount() < target) { }
    return true;
}

qint64 HighPrecisionTimer::convertCount(qint64 count, qint64 fromPerSecond, qint64 toPerSecond)
{
    // A non-positive source rate gives 0 instead of dividing by zero.
    if (fromPerSecond <= 0)
        return 0;
    // Example: 2,500,000,000 ns to µs gives whole 2 and rest 500,000,000, so 2×1,000,000 +
    // 500,000,000×1,000,000/1,000,000,000 = 2,500,000. Because rest is below fromPerSecond, only
    // rest times toPerSecond has to fit.
    const qint64 whole = count / fromPerSecond;
    const qint64 rest = count % fromPerSecond;
    return whole * toPerSecond + rest * toPerSecond / fromPerSecond;
}

qint64 HighPrecisionTimer::readFrequency()
{
    return kNanosPerSecond;
}

qint64 HighPrecisionTimer::readPerformanceCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The result counts nanoseconds from the clock's own starting point, not from the epoch.
    return qint64(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}
