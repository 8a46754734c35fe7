/*
 * Maps timeBeginPeriod and timeEndPeriod onto the calling thread's timer slack: begin asks for 1
 * ns, end for 0, which restores the default. Each does so only after the period passes the range
 * check. The setter is an atomic function pointer that tests may replace.
 */
#include "timeperiod.h"

#include <atomic>

#include <sys/prctl.h>

namespace {

const unsigned MinPeriodMs = 1;
const unsigned MaxPeriodMs = 1000;
// The finest slack the kernel takes; the default is 50 us.
const unsigned long FinestSlackNs = 1;
const unsigned long DefaultSlackNs = 0;

int setSlack(unsigned long slackNs)
{
    return prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0);
}

std::atomic<TimerSlackSetter> s_setter{&setSlack};

bool isValidPeriod(unsigned periodMs)
{
    return periodMs >= MinPeriodMs && periodMs <= MaxPeriodMs;
}

} // namespace

unsigned timeBeginPeriod(unsigned periodMs)
{
    if (!isValidPeriod(periodMs) || s_setter.load()(FinestSlackNs) != 0)
        return TimePeriodNoCanDo;
    return TimePeriodNoError;
}

unsigned timeEndPeriod(unsigned periodMs)
{
    if (!isValidPeriod(periodMs) || s_setter.load()(DefaultSlackNs) != 0)
        return TimePeriodNoCanDo;
    return TimePeriodNoError;
}

void setTimerSlackSetter(TimerSlackSetter setter)
{
    s_setter.store(setter ? setter : &setSlack);
}
