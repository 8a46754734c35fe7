/*
 * Keeps the registers and per-drive state of the simulated bus. SimRegisterBank stores 16-bit
 * registers with bounds-checked access: reads outside the bank give 0 and single writes outside it
 * are dropped. Its write() lets overlapping hooks veto a block write before anything is stored.
 * SimDrive wraps one SimDriveState and takes the owning bus's mutex in every accessor, so outside
 * code touches that state only under the lock the handlers use.
 */
#include "simdrive.h"

#include "simbus.h"

#include <QMutexLocker>

// A negative count is clamped to 0, giving an empty bank; every register starts at 0.
SimRegisterBank::SimRegisterBank(int count) : m_values(qMax(count, 0), 0) { }

void SimRegisterBank::resize(int count)
{
    m_values.resize(qMax(count, 0));
}

bool SimRegisterBank::contains(int start, int count) const
{
    // With 256 registers, start 255 and count 1 is inside, but start 255 and count 2 is not; an
    // empty range at the end counts as inside.
    return start >= 0 && count >= 0 && start + count <= m_values.size();
}

quint16 SimRegisterBank::value(int reg) const
{
    return contains(reg, 1) ? m_values.at(reg) : 0;
}

void SimRegisterBank::setValue(int reg, quint16 value)
{
    if (contains(reg, 1))
        m_values[reg] = value;
}

quint32 SimRegisterBank::value32(int reg) const
{
    // A half that lies outside the bank reads as 0, so the last register gives its value shifted
    // into the high word.
    return (quint32(value(reg)) << 16) | value(reg + 1);
}

void SimRegisterBank::setValue32(int reg, quint32 value)
{
    // Each half is checked on its own, so a pair straddling the end stores only the high word.
    setValue(reg, quint16(value >> 16));
    setValue(reg + 1, quint16(value & 0xFFFF));
}

QVector<quint16> SimRegisterBank::values(int start, int count) const
{
    // An out-of-range block yields an empty vector, never a partial one.
    if (!contains(start, count))
        return {};
    return m_values.mid(start, count);
}

void SimRegisterBank::addWriteHook(int first, int count, WriteHook hook)
{
    // Hooks are kept in insertion order and are never removed; write() calls them in that order.
    m_hooks.append({first, count, std::move(hook)});
}

quint8 SimRegisterBank::write(int start, const QVector<quint16> &values)
{
    // The range is checked as a whole before any hook runs, so one register past the end refuses
    // the entire write with exception 2.
    if (!contains(start, values.size()))
        return SimIllegalAddress;
    for (const Hook &h : qAsConst(m_hooks)) {
        // Half-open ranges overlap when each starts before the other ends: a hook on [10,12) sees
        // a write of 3 values at 11, but not one at 12.
        const bool overlaps = start < h.first + h.count && h.first < start + values.size();
        if (!overlaps)
            continue;
        // Each hook gets the whole write, not just its overlapping part; the first nonzero code
        // ends the loop with nothing stored.
        const quint8 refusal = h.hook(start, values);
        if (refusal)
            return refusal;
    }
    // Reached only when every overlapping hook accepted, so a refused write leaves the bank
    // unchanged.
    std::copy(values.cbegin(), values.cend(), m_values.begin() + start);
    return 0;
}

QByteArray simExceptionReply(quint8 function, quint8 code)
{
    // Bit 7 marks the error reply: function 0x03 becomes 0x83.
    return simExceptionPdu(quint8(function | 0x80), code);
}

QByteArray simExceptionPdu(quint8 errorFunction, quint8 code)
{
    QByteArray pdu;
    pdu.append(char(errorFunction));
    pdu.append(char(code));
    return pdu;
}

SimDrive::SimDrive(SimBus *bus, int address) : m_bus(bus)
{
    m_state.address = address;
    // Holding register 0 starts out holding the drive's own address.
    m_state.holding.setValue(0, quint16(address));
    m_state.input.setValue32(SimDriveState::HardwareVersionRegister,
                             SimDriveState::DefaultHardwareVersion);
}

int SimDrive::address() const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.address;
}

quint16 SimDrive::holding(int reg) const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.holding.value(reg);
}

void SimDrive::setHolding(int reg, quint16 value)
{
    QMutexLocker lock(&m_bus->mutex());
    m_state.holding.setValue(reg, value);
}

quint16 SimDrive::input(int reg) const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.input.value(reg);
}

void SimDrive::setInput(int reg, quint16 value)
{
    QMutexLocker lock(&m_bus->mutex());
    m_state.input.setValue(reg, value);
}

quint32 SimDrive::hardwareVersion() const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.input.value32(SimDriveState::HardwareVersionRegister);
}

void SimDrive::setHardwareVersion(quint32 code)
{
    QMutexLocker lock(&m_bus->mutex());
    m_state.input.setValue32(SimDriveState::HardwareVersionRegister, code);
}

SimFaults SimDrive::faults() const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.faults;
}

void SimDrive::setFaults(const SimFaults &faults)
{
    QMutexLocker lock(&m_bus->mutex());
    m_state.faults = faults;
    // Clearing endlessLine also tells the bus to end any noise already streaming from this drive,
    // with the lock already held.
    if (!faults.endlessLine)
        m_bus->stopNoiseLocked(this);
}

void SimDrive::stopNoise()
{
    QMutexLocker lock(&m_bus->mutex());
    m_state.faults.endlessLine = false;
    m_bus->stopNoiseLocked(this);
}

int SimDrive::requestsHandled() const
{
    QMutexLocker lock(&m_bus->mutex());
    return m_state.requestsHandled;
}

bool SimDrive::isBooting() const
{
    QMutexLocker lock(&m_bus->mutex());
    // Booting lasts while silentUntilUs still lies ahead of the bus clock.
    return m_state.silentUntilUs > m_bus->nowLocked();
}

void SimDrive::withState(const std::function<void(SimDriveState &)> &fn)
{
    QMutexLocker lock(&m_bus->mutex());
    // fn runs with the bus lock held for its whole run.
    fn(m_state);
}
