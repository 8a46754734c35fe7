#ifndef TIMEPERIOD_H
#define TIMEPERIOD_H

// The process's timer period, as the program asks for it at start-up: while
// a period is held, sleeps and timed waits end as close to their deadline as
// the kernel allows. Over the thread's timer slack (prctl), so call it from
// the main thread before the worker threads start: they inherit it.

enum : unsigned { TimePeriodNoError = 0, TimePeriodNoCanDo = 97 };

// Periods from 1 ms to 1000 ms; returns TimePeriodNoError or TimePeriodNoCanDo.
unsigned timeBeginPeriod(unsigned periodMs);
// Gives the calling thread its default slack back. Async-signal-safe.
unsigned timeEndPeriod(unsigned periodMs);

// Test seam: replaces the call that sets the timer slack (nanoseconds; 0
// means the default) and returns 0 on success. Null restores the system call.
using TimerSlackSetter = int (*)(unsigned long slackNs);
void setTimerSlackSetter(TimerSlackSetter setter);

#endif // TIMEPERIOD_H
