#ifndef SIMMODBUSDEVICE_H
#define SIMMODBUSDEVICE_H

#include "abstractmodbusdevice.h"

class SimBus;

// An in-process bus device over a SimBus: what the master writes goes onto
// the simulated line, what the drives answer is read back. Its line settings
// follow to the bus, so line emulation paces bytes at the device's speed.
class SimModbusDevice : public AbstractModbusDevice
{
    Q_OBJECT
public:
    explicit SimModbusDevice(SimBus *bus, QObject *parent = nullptr); // bus outlives the device
    ~SimModbusDevice() override;

    bool open() override;
    void close() override;
    int recvDataFromBus(char *buf, int maxLen) override;
    int sendDataToBus(const char *data, int len) override;

    // Makes open() fail, as a port that cannot be opened.
    void setOpenFails(bool fails) { m_openFails = fails; }

protected:
    bool applyLineSetting(LineSetting setting) override;

private:
    void applyLineSettings();

    SimBus *m_bus;
    bool m_openFails = false;
};

#endif // SIMMODBUSDEVICE_H
