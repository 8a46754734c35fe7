// Installs the program's crash report and faults on a worker thread, as the
// program would after a fault. Argument: "write" (a write to address 0x10)
// or "abort". Prints the worker's thread id first; the release of the timer
// period shows on stderr.

#include "startup.h"
#include "timeperiod.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

int traceSlack(unsigned long slackNs)
{
    if (slackNs == 0) {
        const char text[] = "timer period released\n";
        [[maybe_unused]] const ssize_t n = ::write(2, text, sizeof text - 1);
    }
    return 0;
}

void fault(const QByteArray &kind)
{
    std::printf("thread: %ld\n", long(syscall(SYS_gettid)));
    std::fflush(stdout);
    if (kind == "abort")
        std::abort();
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int *>(address) = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray("write");
    setTimerSlackSetter(traceSlack);
    Startup::enterProgramDirectory();
    Startup::beginTimerPeriod();
    Startup::installCrashReport();

    std::thread worker(fault, kind);
    worker.join();
    return 0;
}
