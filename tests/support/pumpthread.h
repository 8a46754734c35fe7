#ifndef PUMPTHREAD_H
#define PUMPTHREAD_H

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// The thread of a front end's pump, with a pipe that wakes it to stop. The
// pump's body loops while isRunning() and polls wakeFd() beside its own
// descriptors; a readable wakeFd() means stop.
class PumpThread
{
public:
    PumpThread() = default;
    ~PumpThread(); // stops
    PumpThread(const PumpThread &) = delete;
    PumpThread &operator=(const PumpThread &) = delete;

    // Makes the wake pipe; false with the reason in *error.
    bool openWake(QString *error);
    // Runs body on a new thread. A pump that ended by itself is joined first.
    void start(std::function<void()> body);
    // Wakes and joins the pump, then closes the wake pipe.
    void stop();

    bool isRunning() const { return m_running.load(); }
    int wakeFd() const { return m_wake[0]; }

private:
    void closeWake();

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_wake[2] = {-1, -1};
};

#endif // PUMPTHREAD_H
