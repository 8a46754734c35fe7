#ifndef EXTSERIALPORTMODBUSDEVICE_H
#define EXTSERIALPORTMODBUSDEVICE_H

#include "abstractmodbusdevice.h"
#include "fieldlink_export.h"
#include "qextserialport.h"

// The bus over a local serial port (RS-232, or RS-485 through a converter).
// The line runs exactly at the stored settings: a speed or setting the port
// does not take makes open() fail, and a change on an open port that the port
// refuses is undone.
class FIELDLINK_EXPORT ExtSerialPortModbusDevice : public AbstractModbusDevice
{
    Q_OBJECT
public:
    ExtSerialPortModbusDevice(const QString &portName, int baudRate, QObject *parent = nullptr);
    explicit ExtSerialPortModbusDevice(QObject *parent = nullptr);
    ~ExtSerialPortModbusDevice() override;

    bool open() override;
    void close() override;
    bool setBaudrate(int baudRate) override;
    int recvDataFromBus(char *buf, int maxLen) override;
    int sendDataToBus(const char *data, int len) override;
    // A line that hung up while idle (the far end of a pseudo-terminal
    // closed, a USB-serial converter unplugged) is seen here: a poll of the
    // port, no byte read or written.
    bool checkConnection() override;
    QString lineDescription() const override;

    // The port the next open() uses ("ttyUSB0", "/dev/ttyS1", a pty path).
    void setSerialPort(const QString &portName);
    QString serialPort() const { return m_portName; }

protected:
    bool applyLineSetting(LineSetting setting) override;
    // Sleeps on the port's descriptor until input comes; a line that hung up
    // closes the device.
    void waitForBusData(int msecs) override;

private:
    bool programLine();
    void watchLine(int msecs);
    void closeOnLineFailure(const QString &what);

    QextSerialPort m_port;
    QString m_portName;
    bool m_speedRefused = false; // the constructor's speed was refused
};

#endif // EXTSERIALPORTMODBUSDEVICE_H
