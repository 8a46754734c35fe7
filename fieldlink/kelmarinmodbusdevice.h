#ifndef KELMARINMODBUSDEVICE_H
#define KELMARINMODBUSDEVICE_H

#include "abstractmodbusdevice.h"
#include "fieldlink_export.h"

#include <QByteArray>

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
    int recvDataFromBus(char *buf, int maxLen) override;
    int sendDataToBus(const char *data, int len) override;
    // An adapter unplugged while the bus is idle is seen here: its queue
    // status call fails. Nothing is sent and no byte is read.
    bool checkConnection() override;
    QString lineDescription() const override;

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
    bool applyLineSetting(LineSetting setting) override;

private:
    bool failOpen(const char *step);
    bool programBaudRate();
    bool programDataCharacteristics();
    qint64 queuedBytes();
    void closeOnAdapterFailure(const QString &call, quint32 status);

    int m_deviceIndex = 0;
    quint32 m_readTimeoutMs = 1;
    quint32 m_writeTimeoutMs = 500;
    void *m_handle = nullptr; // D2XX handle while open
};

#endif // KELMARINMODBUSDEVICE_H
