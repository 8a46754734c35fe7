#ifndef SIMREGISTERFAULTS_H
#define SIMREGISTERFAULTS_H

#include "simdrive.h"
#include "simfunctions.h"

#include <QMap>
#include <QMutex>
#include <QPair>

// Faults of single registers, where the drive's fault knobs act on every
// request: reads (function 3 or 4) of a register of one drive go unanswered
// or are refused with exception 2. Install over() for both codes on the bus;
// the object must outlive the bus's use of them. The bus runs the handlers on
// its own callers' threads, so every access is locked.
//
//     SimRegisterFaults faults;
//     bus.setFunction(0x03, faults.over(0x03));
//     faults.set(5, 16, SimRegisterFaults::Silent);
class SimRegisterFaults
{
public:
    enum Fault { Silent, Refused };

    // A read whose start register is reg.
    void set(int nAddr, int reg, Fault fault)
    {
        QMutexLocker lock(&m_mutex);
        m_faults.insert({nAddr, reg}, fault);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_faults.clear();
    }
    // The drive's read function of this code with the faults over it.
    SimFunction over(quint8 code)
    {
        SimFunction function = simDriveFunctions().value(code);
        const auto inner = function.handle;
        function.handle = [this, inner, code](SimDriveState &drive,
                                              const QByteArray &request) -> SimReply {
            QMutexLocker lock(&m_mutex);
            const auto it = m_faults.constFind({drive.address, simWord(request, 2)});
            if (it == m_faults.cend())
                return inner(drive, request);
            return *it == Silent ? SimReply::none() : SimReply(simExceptionReply(code, 2));
        };
        return function;
    }

private:
    QMutex m_mutex;
    QMap<QPair<int, int>, Fault> m_faults;
};

#endif // SIMREGISTERFAULTS_H
