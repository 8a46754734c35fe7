#ifndef QEXTSERIALPORT_H
#define QEXTSERIALPORT_H

#include "global_export.h"

#include <posix_qextserialport.h>

#include <QByteArray>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <atomic>

// The serial port of the bus devices. A new port waits at most 1 ms in a read
// or write (setTimeout changes that), and takes its speed as a plain number.
//
// Setters return false and change nothing when the value is refused: out of
// range, data and stop bits that do not pair (1.5 stop bits only with 5 data
// bits, 2 only with 6 to 8), or a setting the driver does not take. Refusals
// and open failures go to the run log under "QextSerialPort".
class GLOBAL_EXPORT QextSerialPort : public Posix_QextSerialPort
{
    Q_OBJECT

public:
    QextSerialPort();
    explicit QextSerialPort(const PortSettings &settings);
    explicit QextSerialPort(const QString &name);
    QextSerialPort(const QString &name, const PortSettings &settings);
    // Takes the name and the line settings; the copy starts closed.
    QextSerialPort(const QextSerialPort &other);
    ~QextSerialPort() override;

    // Sets the speed from bits per second: 110 to 115200 (the usual steps),
    // 256000, 500000, 1000000 and 1500000. Any other number sets 38400 bit/s
    // and leaves a run-log warning naming the number. False when the port
    // refuses the speed.
    bool setBaudRate2(int bitsPerSecond);
    // Whether setBaudRate2 runs the line at that very speed.
    static bool isMappedSpeed(int bitsPerSecond);

    // Names of the serial ports present ("ttyUSB0", "ttyS0"), for open.
    static QStringList availablePortNames();

protected:
    void reportProblem(const QString &text) const override;

private:
    void initExtSerialPort();
};

// Polls its port every millisecond and emits what arrived, stamped with the
// time of day, from start() until stopPolling() or until the port is found
// closed. A stop request outlives a thread that has not begun its loop yet, so
// stopping right after starting returns at once; it is withdrawn once the
// thread has ended, so the thread can be started again.
class GLOBAL_EXPORT QextSerialPortRecvThread : public QThread
{
    Q_OBJECT

public:
    explicit QextSerialPortRecvThread(QObject *parent = nullptr);
    explicit QextSerialPortRecvThread(QextSerialPort *port, QObject *parent = nullptr);
    ~QextSerialPortRecvThread() override;

    // Ignored while the thread runs.
    void setSerialPort(QextSerialPort *port);
    // The same as start(priority).
    void startPolling(Priority priority = InheritPriority);
    // Returns once the thread has ended.
    void stopPolling();

signals:
    void recvDatas(QTime t, QByteArray datas);
    void readyRead();

protected:
    void run() override;

private:
    void pollOnce(QextSerialPort *port);

    std::atomic<QextSerialPort *> m_port{nullptr};
    std::atomic<bool> m_stopRequested{false};
};

// A port that delivers received bytes through recvDatas, emitted on its
// receive thread, while it is open.
class GLOBAL_EXPORT QextSerialPortWithRecvThread : public QextSerialPort
{
    Q_OBJECT

public:
    QextSerialPortWithRecvThread();
    explicit QextSerialPortWithRecvThread(const PortSettings &settings);
    explicit QextSerialPortWithRecvThread(const QString &name);
    QextSerialPortWithRecvThread(const QString &name, const PortSettings &settings);
    QextSerialPortWithRecvThread(const QextSerialPortWithRecvThread &other);
    ~QextSerialPortWithRecvThread() override;

    // Opens the port and starts the receive thread with the caller's priority.
    bool open(OpenMode mode) override;
    // Stops the receive thread, then closes the port.
    void close() override;

signals:
    void recvDatas(QTime t, QByteArray datas);

private:
    void initRecvThread();

    QextSerialPortRecvThread m_recvThread;
};

#endif // QEXTSERIALPORT_H
