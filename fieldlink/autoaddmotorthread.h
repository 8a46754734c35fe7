#ifndef AUTOADDMOTORTHREAD_H
#define AUTOADDMOTORTHREAD_H

#include "fieldlink_export.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

class AbstractMotorOperation;
class Fieldlink;
class GenericRebootOperation;
class MotorOnlineTestOperation;
class SaveMotorParamOperation;
class WriteMotorParamOperation;

// Gives drives that answer at the probe address addresses of their own, one
// after another, so that drives can be connected to the bus one at a time.
// Every period it probes the probe address; a drive that answers gets the
// lowest address that is neither in the motor tree nor answering, saves it
// and reboots, and the thread waits briefly for it to answer there. The
// master's new-motor detection then adds it; a motor listed at the probe
// address leaves the tree and the grid once nothing answers there any more.
//
// The operations are the thread's children and run on it; the master hands
// them every frame on the send thread (ParseDatas) while addressing runs.
class FIELDLINK_EXPORT AutoAddMotorThread : public QThread
{
    Q_OBJECT
public:
    AutoAddMotorThread(Fieldlink *master, int nProbeAddr, int nPeriodMS);
    ~AutoAddMotorThread() override;

    // Takes the four operations as children; addressing starts only once
    // all four are there.
    void setOperations(MotorOnlineTestOperation *onlineTest, WriteMotorParamOperation *addressWrite,
                       SaveMotorParamOperation *save, GenericRebootOperation *reboot);

    int getProbeAddr() const { return m_probeAddr; }
    int getPeriod() const { return m_period; }
    // Set from start until stopAddressing() clears it.
    bool isAddressing() const { return m_running; }
    // Addressing runs, or its last step after a stop is still under way:
    // the frames of the bus are its operations' until the thread has ended.
    bool isActive() const { return m_running || isRunning(); }

    // Starts the thread unless it runs.
    void startAddressing();
    // Ends the step under way and joins the thread.
    void stopAddressing();

    // Every frame event while active: echoes with the "SENDFRAME" marker,
    // replies in their parsed form.
    void ParseDatas(const QByteArray &datas);

protected:
    void run() override;

private:
    void probeOnce();
    int chooseNewAddress();
    int freeAddress(int nExcluded) const;
    int execAt(AbstractMotorOperation *op, int nAddr);
    bool succeedsAt(AbstractMotorOperation *op, int nAddr);
    bool awaitNewAddress(int nAddr);
    void releaseProbeAddress();
    void waitRestOfPeriod(const QElapsedTimer &sinceProbe) const;

    Fieldlink *const m_master;
    std::atomic<bool> m_running{false};
    const int m_probeAddr;
    const int m_period;
    MotorOnlineTestOperation *m_onlineTest = nullptr;
    WriteMotorParamOperation *m_addressWrite = nullptr;
    SaveMotorParamOperation *m_save = nullptr;
    GenericRebootOperation *m_reboot = nullptr;
};

#endif // AUTOADDMOTORTHREAD_H
