/*
 * Carries a master's bytes to and from a SimBus in process: sendDataToBus writes onto the
 * simulated line, and recvDataFromBus returns what the drives answered. open() and each change of
 * line setting push baud rate, data bits, parity and stop bits to the bus, so its pacing follows
 * the device.
 */
#include "simmodbusdevice.h"

#include "simbus.h"

#include <cstring>

SimModbusDevice::SimModbusDevice(SimBus *bus, QObject *parent)
    : AbstractModbusDevice(parent), m_bus(bus)
{ }

SimModbusDevice::~SimModbusDevice()
{
    close();
}

bool SimModbusDevice::open()
{
    // Closing first lets a reopen start from a closed state; with m_openFails set, the device
    // stays closed and open() returns false.
    close();
    if (m_openFails)
        return false;
    applyLineSettings();
    clearBuffer();
    setOpen(true);
    return true;
}

void SimModbusDevice::close()
{
    setOpen(false);
}

bool SimModbusDevice::applyLineSetting(LineSetting)
{
    applyLineSettings();
    return true;
}

int SimModbusDevice::recvDataFromBus(char *buf, int maxLen)
{
    if (!isOpen() || maxLen <= 0)
        return 0;
    const QByteArray bytes = m_bus->read(maxLen);
    memcpy(buf, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

int SimModbusDevice::sendDataToBus(const char *data, int len)
{
    if (!isOpen() || len <= 0)
        return 0;
    m_bus->write(QByteArray(data, len));
    return len;
}

// 1.5 stop bits count as 2 on the simulated line.
void SimModbusDevice::applyLineSettings()
{
    const int stops = stopBits() == ModbusStop1 ? 1 : 2;
    m_bus->setBaudRate(baudRate(), 5 + dataBits(), qMin(int(parityBits()), 2), stops);
}
