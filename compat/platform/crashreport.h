#ifndef CRASHREPORT_H
#define CRASHREPORT_H

#include <csignal>

// A text crash report for faults that end the process: SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT on any thread. The handler replaces the report
// file with the signal, the fault address, the process and thread ids and a
// backtrace, runs onCrash, then raises the signal again with its default
// action, so the process ends as it would have. Everything it does is
// async-signal-safe; the report path is fixed at install time.
//
// The handler runs on an alternate stack for the installing thread, so that
// a stack overflow there can still be reported; other threads use their own
// stack. Returns false when the path is too long or a handler cannot be set.
bool installCrashReportHandler(const char *reportPath, void (*onCrash)());

// The report text for one signal, written to fd (the handler's writer).
void writeCrashReport(int fd, const siginfo_t *info);

#endif // CRASHREPORT_H
