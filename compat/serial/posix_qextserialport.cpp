/*
 * Drives a terminal device as a serial port. Opening validates the settings, opens the device
 * non-blocking, claims it exclusively and programs the line through TermiosLine. It then checks
 * that the driver kept every setting and empties the queues before the port counts as open. Reads
 * pull one chunk at a time from the driver and, when the line marks parity errors, pass it through
 * a ParityMarkDecoder whose state carries across chunks; bytes not yet delivered wait in
 * m_decoded. Reads and writes both go through transfer and moveOnLine, which try once, poll up to
 * the time-out and try again. m_readMutex guards the decoder and m_decoded, while the descriptor
 * sits in an atomic.
 */
#include "posix_qextserialport.h"

#include "termiosline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Largest piece taken from the driver in one read.
constexpr qint64 s_maxChunk = 65536;

// Anything other than a missing path or an access refusal, for example ENXIO from an unplugged
// adapter, is reported as E_INVALID_DEVICE.
ulong openError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return E_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
        return E_PERMISSION_DENIED;
    default:
        return E_INVALID_DEVICE;
    }
}

// ReadOnly alone gives O_RDONLY and WriteOnly alone gives O_WRONLY. O_NONBLOCK keeps the open
// itself from blocking and makes every later read and write return at once, which moveOnLine
// relies on. O_NOCTTY keeps the device from becoming the process's controlling terminal.
int openFlags(QIODevice::OpenMode mode)
{
    int access = O_RDWR;
    if (!(mode & QIODevice::WriteOnly))
        access = O_RDONLY;
    else if (!(mode & QIODevice::ReadOnly))
        access = O_WRONLY;
    return access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Posix_QextSerialPort::Posix_QextSerialPort() : QextSerialBase(QString(), PortSettings()) { }

Posix_QextSerialPort::Posix_QextSerialPort(const QString &name)
    : QextSerialBase(name, PortSettings())
{ }

Posix_QextSerialPort::Posix_QextSerialPort(const PortSettings &settings)
    : QextSerialBase(QString(), settings)
{ }

Posix_QextSerialPort::Posix_QextSerialPort(const QString &name, const PortSettings &settings)
    : QextSerialBase(name, settings)
{ }

Posix_QextSerialPort::~Posix_QextSerialPort()
{
    // Releases the claim and the descriptor; it does nothing if the port is not open.
    Posix_QextSerialPort::close();
}

QString Posix_QextSerialPort::devicePath(const QString &name)
{
    // "ttyUSB0" becomes "/dev/ttyUSB0", while "/tmp/pts" is used as it stands.
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

bool Posix_QextSerialPort::open(OpenMode mode)
{
    // This returns true even when mode differs from the mode the port was opened with; nothing is
    // reprogrammed.
    if (isOpen())
        return true;
    if (!(mode & ReadWrite))
        return failOpen(E_INVALID_DEVICE, QStringLiteral("neither read nor write access asked"));
    // The settings are checked before the device is touched, so an invalid combination never
    // reaches the driver and fails with E_SETTING_REFUSED rather than a device error.
    const QString problem = settingsProblem(settings());
    if (!problem.isEmpty())
        return failOpen(E_SETTING_REFUSED, problem);
    return openDevice(mode);
}

bool Posix_QextSerialPort::openDevice(OpenMode mode)
{
    const QByteArray path = QFile::encodeName(devicePath(portName()));
    const int fd = ::open(path.constData(), openFlags(mode));
    if (fd < 0) {
        // errno is saved at once, since the calls inside failOpen may overwrite it.
        const int error = errno;
        return failOpen(openError(error), errnoText(error));
    }
    // This must be set before programLine runs, because difference() skips data bits and parity on
    // a pseudo-terminal.
    m_pseudoTerminal = TermiosLine::isPseudoTerminal(fd);
    LineFlags held;
    QString problem;
    // A successful TCGETS2 is the test for being a terminal; a regular file fails here.
    if (!TermiosLine::read(fd, &held)) {
        ::close(fd);
        return failOpen(E_INVALID_DEVICE, QStringLiteral("not a terminal"));
    }
    // Two masters on one bus garble each other's frames.
    if (!TermiosLine::claim(fd)) {
        // errno is saved before ::close can overwrite it.
        const int error = errno;
        ::close(fd);
        return failOpen(E_PERMISSION_DENIED,
                        QStringLiteral("in use by another program (%1)").arg(errnoText(error)));
    }
    // After a refusal the claim is released before closing, so the device can be opened again at
    // once.
    if (!programLine(fd, settings(), &problem)) {
        TermiosLine::release(fd);
        ::close(fd);
        return failOpen(E_SETTING_REFUSED, problem);
    }
    // Whatever waited on the line belongs to no request of ours.
    TermiosLine::discardQueues(fd);
    {
        // Dropping the decoder state and leftover bytes of an earlier session keeps a mark split
        // at the last close from swallowing the first bytes of this one.
        std::lock_guard<std::mutex> locker(m_readMutex);
        m_decoder.reset();
        m_decoded.clear();
    }
    // The descriptor is published only after the line is programmed and emptied.
    m_fd.store(fd);
    // Unbuffered keeps QIODevice from reading ahead, so readData and bytesAvailable work on the
    // driver's queue directly.
    QIODevice::open(mode | Unbuffered);
    setOpenFlag(true);
    setLastError(E_NO_ERROR);
    return true;
}

bool Posix_QextSerialPort::failOpen(ulong error, const QString &reason)
{
    setLastError(error);
    setErrorString(reason);
    reportProblem(QStringLiteral("%1: open failed: %2").arg(devicePath(portName()), reason));
    return false;
}

void Posix_QextSerialPort::close()
{
    // A second close, such as the one from the destructor, returns here.
    if (m_fd.load() < 0)
        return;
    // The open flag drops first, so threads polling isOpen() stop before the descriptor goes away.
    // exchange takes the descriptor and leaves -1 in one step.
    setOpenFlag(false);
    QIODevice::close();
    const int fd = m_fd.exchange(-1);
    TermiosLine::release(fd);
    ::close(fd);
}

bool Posix_QextSerialPort::applySettings(const PortSettings &settings, QString *problem)
{
    // changeSettings calls this only while the port is open, so it programs the live descriptor.
    return programLine(m_fd.load(), settings, problem);
}

bool Posix_QextSerialPort::programLine(int fd, const PortSettings &settings, QString *problem)
{
    // The current line is read first so it can be written back. For example, if the driver returns
    // the line without CRTSCTS although it reported success, difference() names it, the old flags
    // are restored and false is returned. A failing ioctl in any of the three calls leaves errno
    // for the problem text.
    const LineFlags wanted = TermiosLine::lineFlagsFor(settings);
    LineFlags before;
    LineFlags held;
    if (!TermiosLine::read(fd, &before) || !TermiosLine::write(fd, wanted) ||
        !TermiosLine::read(fd, &held)) {
        *problem = errnoText(errno);
        return false;
    }
    // A driver may drop what it cannot do and still report success.
    const QString difference = TermiosLine::difference(wanted, held, m_pseudoTerminal);
    if (!difference.isEmpty()) {
        TermiosLine::write(fd, before);
        *problem = QStringLiteral("not taken by the driver: %1").arg(difference);
        return false;
    }
    // When the mode switches between raw and marked input, the decoder is reset so a half-read
    // mark is not applied to bytes of the other mode. This happens under m_readMutex, so a
    // concurrent read sees either the old state or the new one.
    const bool decodeMarks = TermiosLine::marksParityErrors(held);
    std::lock_guard<std::mutex> locker(m_readMutex);
    if (m_decodeMarks.exchange(decodeMarks) != decodeMarks)
        m_decoder.reset();
    return true;
}

bool Posix_QextSerialPort::flush()
{
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    // For example, 1000 bytes queued at 9600 bit/s give 1000 * 10000 / 9600 = 1041 ms, plus a 500
    // ms time-out, for 1541 ms in all. A failing TIOCOUTQ yields -1, which skips the loop and
    // returns false without E_PORT_TIMEOUT. The qMax with 1 keeps the division defined for an
    // unknown speed.
    qint64 queued = TermiosLine::outputQueue(fd);
    // Ten bit times per character, plus the time-out as margin.
    const qint64 bitsPerSec = qMax(bitsPerSecond(baudRate()), 1);
    const qint64 boundMs = qMax<qint64>(queued, 0) * 10000 / bitsPerSec + timeoutMs();
    QElapsedTimer clock;
    clock.start();
    // The queue is read again after each 1 ms sleep, so a queue that drains ends the wait early.
    while (queued > 0 && clock.elapsed() <= boundMs) {
        QThread::msleep(1);
        queued = TermiosLine::outputQueue(fd);
    }
    if (queued > 0)
        setLastError(E_PORT_TIMEOUT);
    return queued == 0;
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    const int fd = m_fd.load();
    if (fd < 0)
        return QIODevice::bytesAvailable();
    // The result counts raw bytes in the driver, so with error marking on it can exceed what reads
    // will deliver. A failing TIOCINQ counts as 0.
    std::lock_guard<std::mutex> locker(m_readMutex);
    return m_decoded.size() + qMax<qint64>(TermiosLine::inputQueue(fd), 0) +
            QIODevice::bytesAvailable();
}

bool Posix_QextSerialPort::waitForReadyRead(int msecs)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> locker(m_readMutex);
        // Bytes already decoded have left the driver's queue, so poll would not see them; they
        // count as ready at once.
        if (!m_decoded.isEmpty() || QIODevice::bytesAvailable() > 0)
            return true;
    }
    QElapsedTimer waited;
    waited.start();
    pollfd line{fd, POLLIN, 0};
    int ready;
    do {
        line.revents = 0;
        // The remaining time is recomputed after each interrupted poll, so EINTR does not lengthen
        // the total wait. A negative msecs becomes 0, which is a single check.
        ready = ::poll(&line, 1, int(qMax<qint64>(0, msecs - waited.elapsed())));
    } while (ready < 0 && errno == EINTR);
    // Hang-up and error take precedence over POLLIN, so a line that has hung up reports failure
    // even when input is pending.
    if (ready < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        setLastError(E_READ_FAILED);
        qCDebug(lcSerial) << "serial line hung up or failed while waiting for input";
        return false;
    }
    return (line.revents & POLLIN) != 0;
}

qint64 Posix_QextSerialPort::readData(char *data, qint64 maxSize)
{
    std::lock_guard<std::mutex> locker(m_readMutex);
    // The driver is reached only when m_decoded is empty, and any surplus beyond maxSize stays
    // there for the next call. A chunk can decode to nothing, for example a lone 0xFF waiting for
    // its pair, and then 0 is returned.
    if (m_decoded.isEmpty() && readDecoded(maxSize) < 0)
        return -1;
    const int count = int(qMin<qint64>(maxSize, m_decoded.size()));
    std::memcpy(data, m_decoded.constData(), size_t(count));
    m_decoded.remove(0, count);
    return count;
}

// Fills m_decoded from the driver; the number of raw bytes taken, -1 on failure.
qint64 Posix_QextSerialPort::readDecoded(qint64 maxSize)
{
    // At least 1 and at most s_maxChunk raw bytes are asked for. Because of marks, the decoded
    // bytes can fall short of count.
    QByteArray raw(int(qBound<qint64>(1, maxSize, s_maxChunk)), Qt::Uninitialized);
    const qint64 count = transfer(POLLIN, E_READ_FAILED, [&] {
        return ::read(m_fd.load(), raw.data(), size_t(raw.size()));
    });
    if (count < 0)
        return -1;
    raw.truncate(int(count));
    if (!m_decodeMarks.load()) {
        // Assigning rather than appending holds because readData calls this only when m_decoded is
        // empty.
        m_decoded = raw;
        setLastError(E_NO_ERROR);
        return count;
    }
    ParityMarkDecoder::Result result = m_decoder.decode(raw);
    m_decoded = result.data;
    // lastError() describes the latest chunk only: a clean chunk clears an earlier
    // E_RECEIVE_PARITY_ERROR.
    setLastError(result.errors > 0 ? E_RECEIVE_PARITY_ERROR : E_NO_ERROR);
    if (result.errors > 0)
        qCDebug(lcSerial) << "characters received with parity or framing errors:" << result.errors;
    return count;
}

qint64 Posix_QextSerialPort::writeData(const char *data, qint64 maxSize)
{
    // Returns the count the driver took, which may be less than maxSize.
    return transfer(POLLOUT, E_WRITE_FAILED,
                    [&] { return ::write(m_fd.load(), data, size_t(maxSize)); });
}

// Runs one read or write on the non-blocking descriptor; when the line is not
// ready (nothing to read, no room to write), waits for it once, up to the
// time-out. The bytes moved, 0 when none; -1 on failure, which sets `failure`
// as last error.
qint64 Posix_QextSerialPort::transfer(short events, ulong failure,
                                      const std::function<ssize_t()> &move)
{
    // errno is read straight after moveOnLine, which sets it on -1, before setLastError or logging
    // can change it.
    const qint64 count = moveOnLine(events, move);
    if (count < 0) {
        const int error = errno;
        setLastError(failure);
        qCDebug(lcSerial) << "serial" << (events == POLLIN ? "read" : "write")
                          << "failed:" << errnoText(error);
    }
    return count;
}

qint64 Posix_QextSerialPort::moveOnLine(short events, const std::function<ssize_t()> &move) const
{
    constexpr short broken = POLLHUP | POLLERR | POLLNVAL;
    short ready = 0;
    // Trace of a read with nothing queued: read gives -1 with EAGAIN (VMIN and VTIME are 0) and
    // ready is still 0, so the loop waits. With POLLIN it reads again and returns the bytes.
    // Another empty result on attempt 1 returns 0.
    for (int attempt = 0;; ++attempt) {
        const ssize_t count = move();
        const int error = errno;
        if (count > 0)
            return count;
        if (count < 0 && error == EINTR)
            continue;
        if (count < 0 && error != EAGAIN) {
            errno = error;
            return -1;
        }
        // A line that has hung up reads end of file for ever.
        if (ready & broken) {
            errno = EIO;
            return -1;
        }
        if (attempt > 0)
            return 0;
        ready = waitForLine(events);
        // Neither the requested event nor a broken-line event arrived within the time-out, so the
        // line is idle and 0 bytes moved.
        if (!(ready & (events | broken)))
            return 0;
    }
}

// The poll events of the line, 0 when none came within the time-out.
short Posix_QextSerialPort::waitForLine(short events) const
{
    pollfd line{m_fd.load(), events, 0};
    int ready;
    do {
        ready = ::poll(&line, 1, timeoutMs());
    } while (ready < 0 && errno == EINTR);
    // A poll error other than EINTR gives 0, the same as a time-out.
    return ready > 0 ? line.revents : 0;
}
