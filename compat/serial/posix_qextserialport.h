#ifndef POSIX_QEXTSERIALPORT_H
#define POSIX_QEXTSERIALPORT_H

#include "paritymarkdecoder.h"
#include "qextserialbase.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>

#include <sys/types.h>

// A serial port over a terminal device. The port name is a device path
// ("/dev/ttyUSB0", a pseudo-terminal's path) or a name under /dev ("ttyUSB0").
// The line is raw and 8-bit clean; reads and writes never block beyond the
// port's time-out. With parity on, a read that delivers a character received
// with a parity or framing error sets lastError() to E_RECEIVE_PARITY_ERROR.
class Posix_QextSerialPort : public QextSerialBase
{
    Q_OBJECT

public:
    Posix_QextSerialPort();
    explicit Posix_QextSerialPort(const QString &name);
    explicit Posix_QextSerialPort(const PortSettings &settings);
    Posix_QextSerialPort(const QString &name, const PortSettings &settings);
    ~Posix_QextSerialPort() override;

    // Opens the device and programs the line with the current settings. False,
    // with lastError() and a report, when the device cannot be opened, is no
    // terminal, or refuses a setting. An open port stays as it is.
    bool open(OpenMode mode) override;
    void close() override;
    // Waits until the output queue has gone out, at most its transmit time
    // plus the time-out; false if it has not.
    bool flush() override;
    qint64 bytesAvailable() const override;
    // Sleeps until input is there or msecs have passed; true when there is
    // input. A line that has hung up or failed returns false at once and sets
    // lastError() to E_READ_FAILED.
    bool waitForReadyRead(int msecs) override;

    // The device path a port name stands for.
    static QString devicePath(const QString &name);

protected:
    bool applySettings(const PortSettings &settings, QString *problem) override;
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool openDevice(OpenMode mode);
    bool programLine(int fd, const PortSettings &settings, QString *problem);
    bool failOpen(ulong error, const QString &reason);
    qint64 readDecoded(qint64 maxSize);
    qint64 transfer(short events, ulong failure, const std::function<ssize_t()> &move);
    qint64 moveOnLine(short events, const std::function<ssize_t()> &move) const;
    short waitForLine(short events) const;

    std::atomic<int> m_fd{-1};
    bool m_pseudoTerminal = false;
    std::atomic<bool> m_decodeMarks{false};

    // The reading side: one thread may read while another writes.
    mutable std::mutex m_readMutex;
    ParityMarkDecoder m_decoder; // guarded by m_readMutex
    QByteArray m_decoded; // decoded bytes not yet delivered, guarded by m_readMutex
};

#endif // POSIX_QEXTSERIALPORT_H
