#ifndef HIGHPRECISIONTIMER_H
#define HIGHPRECISIONTIMER_H

#include "global_export.h"

#include <QtGlobal>

// Stopwatch on the monotonic clock with millisecond-grain sleeps. Each bus
// device owns one and stamps its frames with microseconds since its mark.
class GLOBAL_EXPORT HighPrecisionTimer
{
public:
    HighPrecisionTimer();
    HighPrecisionTimer(const HighPrecisionTimer &other);
    HighPrecisionTimer &operator=(const HighPrecisionTimer &other);
    virtual ~HighPrecisionTimer();

    qint64 usecsUsed(bool restart = false);
    qint64 msecsUsed(bool restart = false);
    qint64 usecsTo(const HighPrecisionTimer &other) const;
    qint64 msecsTo(const HighPrecisionTimer &other) const;
    qint64 secsTo(const HighPrecisionTimer &other) const;

    bool msleep(int ms);
    bool msleepEx(int ms);
    bool usleep(int us);

    // A count at fromPerSecond units per second in units of toPerSecond,
    // truncated toward zero. Divides before multiplying, so spans of days
    // of nanosecond ticks do not overflow.
    static qint64 convertCount(qint64 count, qint64 fromPerSecond, qint64 toPerSecond);

protected:
    static qint64 readFrequency();
    static qint64 readPerformanceCount();

private:
    qint64 m_frequency = 0;
    qint64 m_mark = 0;
};

#endif // HIGHPRECISIONTIMER_H
