#ifndef QEXTSERIALBASE_H
#define QEXTSERIALBASE_H

#include <QIODevice>
#include <QLoggingCategory>
#include <QString>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)

// The line-setting enumerations hold any int, so that a value read from a
// configuration file arrives as it is and can be refused.

// Line speeds. The values up to BAUD256000 are the ones callers store and pass
// around; the three fast speeds of RS-485 buses follow them.
enum BaudRateType : int {
    BAUD50,
    BAUD75,
    BAUD110,
    BAUD134,
    BAUD150,
    BAUD200,
    BAUD300,
    BAUD600,
    BAUD1200,
    BAUD1800,
    BAUD2400,
    BAUD4800,
    BAUD9600,
    BAUD14400,
    BAUD19200,
    BAUD38400,
    BAUD56000,
    BAUD57600,
    BAUD76800,
    BAUD115200,
    BAUD128000,
    BAUD256000,
    BAUD500000,
    BAUD1000000,
    BAUD1500000
};

enum DataBitsType : int { DATA_5, DATA_6, DATA_7, DATA_8 };

enum ParityType : int { PAR_NONE, PAR_ODD, PAR_EVEN, PAR_MARK, PAR_SPACE };

// 1.5 stop bits exist only with 5 data bits, 2 stop bits only with 6 to 8.
enum StopBitsType : int { STOP_1, STOP_1_5, STOP_2 };

enum FlowType : int { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

// Values of lastError().
enum SerialPortError : ulong {
    E_NO_ERROR = 0,
    E_PORT_TIMEOUT = 4,
    E_INVALID_DEVICE = 5,
    E_RECEIVE_PARITY_ERROR = 11,
    E_READ_FAILED = 13,
    E_WRITE_FAILED = 14,
    E_FILE_NOT_FOUND = 15,
    E_PERMISSION_DENIED = 16,
    E_SETTING_REFUSED = 17
};

struct PortSettings
{
    BaudRateType BaudRate = BAUD9600;
    DataBitsType DataBits = DATA_8;
    ParityType Parity = PAR_NONE;
    StopBitsType StopBits = STOP_1;
    FlowType FlowControl = FLOW_OFF;
    qint32 Timeout_Sec = 0;
    qint32 Timeout_Millisec = 500;
};

// A serial port as a sequential, unbuffered QIODevice without an event loop:
// read, write and bytesAvailable act at once on the driver's queues, so the
// port can be opened on one thread and then used from another.
//
// Line settings may be changed open or closed; a closed port takes them on
// its next open. A setter returns false and changes nothing when the value is
// out of range, breaks the pairing of data and stop bits, or the operating
// system does not take it. lastError() and isOpen() may be read from any
// thread; one thread may read while another writes.
class QextSerialBase : public QIODevice
{
    Q_OBJECT

public:
    ~QextSerialBase() override;

    // Takes effect on the next open.
    virtual void setPortName(const QString &name);
    virtual QString portName() const;

    virtual bool setBaudRate(BaudRateType rate);
    virtual bool setDataBits(DataBitsType bits);
    virtual bool setParity(ParityType parity);
    virtual bool setStopBits(StopBitsType bits);
    virtual bool setFlowControl(FlowType flow);
    // Speed, data bits, parity, stop bits and flow control in one change,
    // checked as a whole: 5 data + 1.5 stop bits can become 8 data + 2 stop
    // bits, which no order of single setters allows. The time-out stays.
    virtual bool setLineSettings(const PortSettings &settings);
    // How long a read with nothing to deliver, or a write into a full output
    // queue, waits for the line.
    virtual void setTimeout(long sec, long millisec);

    BaudRateType baudRate() const { return m_settings.BaudRate; }
    DataBitsType dataBits() const { return m_settings.DataBits; }
    ParityType parity() const { return m_settings.Parity; }
    StopBitsType stopBits() const { return m_settings.StopBits; }
    FlowType flowControl() const { return m_settings.FlowControl; }
    const PortSettings &settings() const { return m_settings; }

    // Thread-safe, unlike QIODevice::isOpen(): the receive thread polls it.
    bool isOpen() const { return m_open.load(); }
    bool isSequential() const override { return true; }
    virtual bool flush() = 0;

    ulong lastError() const { return m_lastError.load(); }

    // Bits per second of a speed value, 0 for a value outside the enumeration.
    static qint32 bitsPerSecond(BaudRateType rate);
    // Why the line cannot run with these settings; empty when it can.
    static QString settingsProblem(const PortSettings &settings);

protected:
    QextSerialBase(const QString &name, const PortSettings &settings);

    // Programs the open line; false (with the reason in *problem) leaves the
    // line as it was.
    virtual bool applySettings(const PortSettings &settings, QString *problem) = 0;
    // Where refusals and open failures are told; the default is the trace.
    virtual void reportProblem(const QString &text) const;

    void setLastError(ulong error) { m_lastError.store(error); }
    void setOpenFlag(bool open) { m_open.store(open); }
    int timeoutMs() const { return m_timeoutMs.load(); }

private:
    bool changeSettings(const PortSettings &wanted);

    QString m_portName;
    PortSettings m_settings;
    std::atomic<ulong> m_lastError{E_NO_ERROR};
    std::atomic<bool> m_open{false};
    std::atomic<int> m_timeoutMs{500};
};

#endif // QEXTSERIALBASE_H
