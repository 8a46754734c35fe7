#ifndef KELMARINMODBUSDEVICE_H
#define KELMARINMODBUSDEVICE_H

#include "abstractmodbusdevice.h"
#include "fieldlink_export.h"

#include <QByteArray>

#include <functional>

// The bus through the USB-to-RS-485 adapter, driven by its D2XX calls. Keeps
// the frame loops and timing of AbstractModbusDevice; polled reads return at
// once because the adapter's latency timer and read timeout are 1 ms.
class FIELDLINK_EXPORT KelmarinModbusDevice : public AbstractModbusDevice
{
    Q_OBJECT
public:
    KelmarinModbusDevice(int deviceIndex, int baudRate, QObject *parent = nullptr);
    explicit KelmarinModbusDevice(QObject *parent = nullptr);
    ~KelmarinModbusDevice() override;

    // Number of adapters plugged in; 0 when they cannot be listed.
    static int availableDeviceCount();

    bool open() override;
    void close() override;
    bool setBaudrate(int baudRate) override;
    bool setDataBits(ModbusDataBits dataBits) override;
    bool setStopBits(ModbusStopBits stopBits) override;
    bool setParityBits(ModbusParityBits parity) override;
    int recvDataFromBus(char *buf, int maxLen) override;
    int sendDataToBus(const char *data, int len) override;

    // The adapter the next open() uses.
    void setDeviceIndex(int deviceIndex) { m_deviceIndex = deviceIndex; }
    int deviceIndex() const { return m_deviceIndex; }

    enum : int { MaxWriteBytes = 200 }; // bytes handed to the adapter per write

public slots:
    // Writes all bytes in one call; false without an open adapter or when
    // not every byte was taken.
    virtual bool sendData(QByteArray datas);

protected:
    void initDevice();

private:
    bool failOpen(const char *step);
    bool programBaudRate();
    bool programDataCharacteristics();
    // A setting the open adapter refused is undone, so the stored settings
    // (and the frame timing computed from them) stay those of the line.
    static bool commitSetting(bool programmed, const std::function<void()> &undo);
    void pauseAfterWriteFailure();

    int m_deviceIndex = 0;
    quint32 m_readTimeoutMs = 1;
    quint32 m_writeTimeoutMs = 500;
    void *m_handle = nullptr; // D2XX handle while open
};

#endif // KELMARINMODBUSDEVICE_H
