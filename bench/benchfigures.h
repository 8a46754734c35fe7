#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

#include <QtGlobal>

#include <algorithm>
#include <vector>

// The p-quantile (0..1) of latencies in microseconds, sorted ascending, in
// milliseconds; 0 for none.
inline double percentileMs(const std::vector<qint64> &sortedUs, double p)
{
    if (sortedUs.empty())
        return 0;
    const size_t at = std::min(sortedUs.size() - 1, size_t(p * double(sortedUs.size())));
    return double(sortedUs[at]) / 1000.0;
}

#endif // BENCHFIGURES_H
