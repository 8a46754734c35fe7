#include "autoaddmotorthread.h"

#include "fieldlink.h"
#include "fieldlinklogging.h"
#include "genericoperations.h"

#include <QList>

namespace {
const int FirstSlave = 1;
const int LastSlave = 247;
const int PollMs = 50;
const int NewAddressWaitMs = 1000;
} // namespace

AutoAddMotorThread::AutoAddMotorThread(Fieldlink *master, int nProbeAddr, int nPeriodMS)
    : QThread(master), m_master(master), m_probeAddr(nProbeAddr), m_period(nPeriodMS)
{ }

// A running thread must not be destroyed; its owner stops it first, this is
// the last line.
AutoAddMotorThread::~AutoAddMotorThread()
{
    stopAddressing();
}

void AutoAddMotorThread::setOperations(MotorOnlineTestOperation *onlineTest,
                                       WriteMotorParamOperation *addressWrite,
                                       SaveMotorParamOperation *save,
                                       GenericRebootOperation *reboot)
{
    stopAddressing();
    m_onlineTest = onlineTest;
    m_addressWrite = addressWrite;
    m_save = save;
    m_reboot = reboot;
    for (QObject *op : {static_cast<QObject *>(onlineTest), static_cast<QObject *>(addressWrite),
                        static_cast<QObject *>(save), static_cast<QObject *>(reboot)}) {
        if (op)
            op->setParent(this);
    }
}

// The flag is set here, before the thread starts, so that a stop right
// after the start cannot be overwritten by the starting thread.
void AutoAddMotorThread::startAddressing()
{
    if (isRunning())
        return;
    if (!m_onlineTest || !m_addressWrite || !m_save || !m_reboot) {
        qCDebug(lcFieldlink) << "automatic addressing has no operations";
        return;
    }
    m_running = true;
    start();
}

void AutoAddMotorThread::stopAddressing()
{
    m_running = false;
    if (QThread::currentThread() != this)
        wait();
}

// Frames go on to the operations until the thread has ended, not only while
// the flag is set: the step under way when a stop comes still needs its echo
// and reply, or it would wait out its whole echo timeout.
void AutoAddMotorThread::ParseDatas(const QByteArray &datas)
{
    if (!isActive())
        return;
    m_onlineTest->ParseDatas(datas);
    m_addressWrite->ParseDatas(datas);
    m_save->ParseDatas(datas);
    m_reboot->ParseDatas(datas);
}

void AutoAddMotorThread::run()
{
    while (m_running) {
        QElapsedTimer sinceProbe;
        sinceProbe.start();
        probeOnce();
        waitRestOfPeriod(sinceProbe);
    }
    m_running = false;
}

// One probe: a drive at the probe address is moved to a new address, saved
// and rebooted. Any failed step, and a stop, ends the probe.
void AutoAddMotorThread::probeOnce()
{
    if (!succeedsAt(m_onlineTest, m_probeAddr))
        return;
    const int nAddr = chooseNewAddress();
    if (nAddr == 0)
        return;
    m_addressWrite->setParamValue(nAddr);
    if (succeedsAt(m_addressWrite, m_probeAddr) && succeedsAt(m_save, m_probeAddr) &&
        succeedsAt(m_reboot, m_probeAddr) && awaitNewAddress(nAddr))
        releaseProbeAddress();
}

// The tree need not hold every drive on the bus: a drive already answering
// at the free address would end up sharing it. So the free address is
// tested once; if something answers, the next free address is taken.
int AutoAddMotorThread::chooseNewAddress()
{
    const int nFree = freeAddress(0);
    if (nFree == 0 || !m_running)
        return 0;
    const int nResult = execAt(m_onlineTest, nFree);
    if (nResult == AbstractMotorOperation::ResultSuccess)
        return freeAddress(nFree);
    if (nResult == AbstractMotorOperation::ResultNotSent)
        return 0;
    return nFree;
}

// The lowest slave address that is not the probe address, not in the motor
// tree and not nExcluded; 0 when there is none.
int AutoAddMotorThread::freeAddress(int nExcluded) const
{
    const QList<int> taken = m_master->getMotorAddrs();
    for (int nAddr = FirstSlave; nAddr <= LastSlave; ++nAddr) {
        if (nAddr != m_probeAddr && nAddr != nExcluded && !taken.contains(nAddr))
            return nAddr;
    }
    return 0;
}

int AutoAddMotorThread::execAt(AbstractMotorOperation *op, int nAddr)
{
    op->setMotorAddr(nAddr);
    return op->exec();
}

// A stop ends the probe before the next step.
bool AutoAddMotorThread::succeedsAt(AbstractMotorOperation *op, int nAddr)
{
    return m_running && execAt(op, nAddr) == AbstractMotorOperation::ResultSuccess;
}

// The rebooted drive is given a second to answer at its new address; one
// that comes later is added by a later request or scan. True once it has
// answered there.
bool AutoAddMotorThread::awaitNewAddress(int nAddr)
{
    m_onlineTest->setMotorAddr(nAddr);
    QElapsedTimer sinceReboot;
    sinceReboot.start();
    while (m_running && sinceReboot.elapsed() < NewAddressWaitMs) {
        QThread::msleep(PollMs);
        if (!m_running)
            return false;
        if (m_onlineTest->exec() == AbstractMotorOperation::ResultSuccess)
            return true;
    }
    return false;
}

// The drive has taken its new address. A motor that was listed at the probe
// address (found there before addressing started) is gone from there too,
// unless another drive still answers there: one that shares the address
// but did not take the new one, or one plugged in meanwhile. Only silence
// removes it; a refusal is an answer, and a request the bus did not take
// tells nothing.
void AutoAddMotorThread::releaseProbeAddress()
{
    if (!m_master->getMotorAddrs().contains(m_probeAddr) &&
        !m_master->getOnlineMotors().contains(m_probeAddr))
        return;
    if (m_running && execAt(m_onlineTest, m_probeAddr) == m_onlineTest->getErrCodeForTimeout())
        m_master->forgetMotor(m_probeAddr);
}

void AutoAddMotorThread::waitRestOfPeriod(const QElapsedTimer &sinceProbe) const
{
    while (m_running && sinceProbe.elapsed() < m_period)
        QThread::msleep(PollMs);
}
