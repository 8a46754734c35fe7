/*
 * Writes a text crash report when a fatal signal arrives. installCrashReportHandler copies the
 * report path into a fixed buffer and warms up the unwinder. It then sets an alternate stack and
 * installs onFatalSignal for the five fault signals. The handler opens the path, calls
 * writeCrashReport, runs the callback and raises the signal again. The report code formats numbers
 * by hand and uses raw write calls, so that nothing inside the handler allocates or uses stdio.
 */
#include "crashreport.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int MaxFrames = 64;
const std::size_t AltStackBytes = 64 * 1024;

char s_reportPath[4096];
void (*s_onCrash)() = nullptr;
alignas(16) char s_altStack[AltStackBytes];

const char *signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void writeText(int fd, const char *text)
{
    std::size_t left = std::strlen(text);
    // Retries on EINTR and keeps going after short writes; it stops silently on any other error or
    // a 0-byte write.
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= std::size_t(n);
    }
}

// Digits of value in base 10 or 16 (with 0x), without the C library's
// formatting, which is not async-signal-safe.
void writeNumber(int fd, std::uintmax_t value, unsigned base)
{
    // The buffer holds 2 characters, 3 per byte and a terminator. That covers 20 decimal digits,
    // or 0x plus 16 hex digits, of a 64-bit value. Example: 255 in base 16 fills 'f', 'f' from the
    // right, then "0x", giving 0xff.
    char digits[2 + 3 * sizeof value + 1];
    char *end = digits + sizeof digits;
    char *p = end;
    *--p = '\0';
    // do-while, so a value of 0 still writes one digit.
    do {
        *--p = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (base == 16) {
        *--p = 'x';
        *--p = '0';
    }
    writeText(fd, p);
}

void writeLine(int fd, const char *label, std::uintmax_t value, unsigned base)
{
    writeText(fd, label);
    writeNumber(fd, value, base);
    writeText(fd, "\n");
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *)
{
    // O_TRUNC replaces any earlier report; if the file cannot be opened, no report is written but
    // onCrash still runs.
    const int fd = ::open(s_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeCrashReport(fd, info);
        ::close(fd);
    }
    if (s_onCrash)
        s_onCrash();
    // The action is back to default (SA_RESETHAND): this ends the process.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

bool setAlternateStack()
{
    stack_t stack{};
    stack.ss_sp = s_altStack;
    stack.ss_size = sizeof s_altStack;
    return sigaltstack(&stack, nullptr) == 0;
}

} // namespace

void writeCrashReport(int fd, const siginfo_t *info)
{
    writeText(fd, "crash report\nsignal: ");
    writeNumber(fd, unsigned(info->si_signo), 10);
    writeText(fd, " (");
    writeText(fd, signalName(info->si_signo));
    writeText(fd, ")\n");
    if (info->si_code > 0) // raised by the kernel for a fault
        writeLine(fd, "fault address: ", reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    else
        writeLine(fd, "sent by process: ", unsigned(info->si_pid), 10);
    writeLine(fd, "process: ", unsigned(::getpid()), 10);
    writeLine(fd, "thread: ", unsigned(::syscall(SYS_gettid)), 10);
    writeText(fd, "backtrace:\n");
    void *frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

bool installCrashReportHandler(const char *reportPath, void (*onCrash)())
{
    // The path must leave room for the terminator: 4095 characters fit, 4096 are refused before
    // anything is installed.
    if (std::strlen(reportPath) >= sizeof s_reportPath)
        return false;
    std::strcpy(s_reportPath, reportPath);
    s_onCrash = onCrash;

    // The first backtrace loads the unwinder, which allocates: do it now.
    void *frame[1];
    ::backtrace(frame, 1);

    bool ok = setAlternateStack();
    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : FatalSignals)
        ok = sigaction(signalNumber, &action, nullptr) == 0 && ok;
    return ok;
}
