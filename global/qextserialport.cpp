/*
 * Extends the POSIX serial port with speeds given as plain bit rates, a list of present ports, and
 * run-log warnings for reported problems. It also supplies a thread that polls a port.
 * QextSerialPortWithRecvThread owns such a thread bound to itself. open starts the thread once the
 * port is open, close and the destructor stop it before closing, and the thread's recvDatas is
 * forwarded directly, so receivers are called on the receive thread.
 */
#include "qextserialport.h"

#include "highprecisiontimer.h"
#include "runlog.h"

#include <QMap>
#include <QSerialPortInfo>

namespace {

const QString s_topic = QStringLiteral("QextSerialPort");

const QMap<int, BaudRateType> &speedMap()
{
    // Built once on first use. Initialising a function-local static is thread-safe in C++11.
    static const QMap<int, BaudRateType> map{
            {110, BAUD110},       {300, BAUD300},         {600, BAUD600},
            {1200, BAUD1200},     {2400, BAUD2400},       {4800, BAUD4800},
            {9600, BAUD9600},     {19200, BAUD19200},     {38400, BAUD38400},
            {57600, BAUD57600},   {115200, BAUD115200},   {256000, BAUD256000},
            {500000, BAUD500000}, {1000000, BAUD1000000}, {1500000, BAUD1500000}};
    return map;
}

} // namespace

QextSerialPort::QextSerialPort()
{
    initExtSerialPort();
}

QextSerialPort::QextSerialPort(const PortSettings &settings) : Posix_QextSerialPort(settings)
{
    initExtSerialPort();
}

QextSerialPort::QextSerialPort(const QString &name) : Posix_QextSerialPort(name)
{
    initExtSerialPort();
}

QextSerialPort::QextSerialPort(const QString &name, const PortSettings &settings)
    : Posix_QextSerialPort(name, settings)
{
    initExtSerialPort();
}

QextSerialPort::QextSerialPort(const QextSerialPort &other)
    : Posix_QextSerialPort(other.portName(), other.settings())
{
    initExtSerialPort();
}

QextSerialPort::~QextSerialPort() = default;

void QextSerialPort::initExtSerialPort()
{
    // Every constructor, the copy included, runs this, so every port starts with the 1 ms wait.
    setTimeout(0, 1);
}

bool QextSerialPort::setBaudRate2(int bitsPerSecond)
{
    const auto found = speedMap().constFind(bitsPerSecond);
    if (found != speedMap().constEnd())
        return setBaudRate(found.value());
    // Example: 14400 is not in the table, so a warning naming the port and 14400 is logged and the
    // line runs at 38400 bit/s.
    writeWarning(s_topic,
                 QStringLiteral("%1: %2 bit/s not supported, running at 38400 bit/s")
                         .arg(portName())
                         .arg(bitsPerSecond));
    return setBaudRate(BAUD38400);
}

bool QextSerialPort::isMappedSpeed(int bitsPerSecond)
{
    return speedMap().contains(bitsPerSecond);
}

QStringList QextSerialPort::availablePortNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    return names;
}

void QextSerialPort::reportProblem(const QString &text) const
{
    // The base handling runs first, and then the same text goes to the run log under s_topic.
    Posix_QextSerialPort::reportProblem(text);
    writeWarning(s_topic, text);
}

QextSerialPortRecvThread::QextSerialPortRecvThread(QObject *parent) : QThread(parent) { }

QextSerialPortRecvThread::QextSerialPortRecvThread(QextSerialPort *port, QObject *parent)
    : QThread(parent), m_port(port)
{ }

QextSerialPortRecvThread::~QextSerialPortRecvThread()
{
    // Stops and joins the thread so that the QThread is not destroyed while its loop still runs.
    stopPolling();
}

void QextSerialPortRecvThread::setSerialPort(QextSerialPort *port)
{
    // run reads the port only once, at its start, so a change is accepted only while the thread is
    // stopped.
    if (!isRunning())
        m_port.store(port);
}

void QextSerialPortRecvThread::startPolling(Priority priority)
{
    start(priority);
}

void QextSerialPortRecvThread::stopPolling()
{
    // If the thread has not yet reached its loop, the flag is still set at its first check. wait
    // returns at once for a thread that never started. Clearing the flag only after the join lets
    // a later start run normally.
    m_stopRequested.store(true);
    wait();
    m_stopRequested.store(false);
}

void QextSerialPortRecvThread::run()
{
    HighPrecisionTimer timer;
    // Read once, so setSerialPort cannot swap the port under a running loop.
    QextSerialPort *const port = m_port.load();
    while (!m_stopRequested.load() && port && port->isOpen()) {
        pollOnce(port);
        // One pass per millisecond, measured from the end of the last one.
        timer.msleepEx(1);
    }
}

void QextSerialPortRecvThread::pollOnce(QextSerialPort *port)
{
    // Reads exactly the counted bytes. When none are waiting, nothing is read or emitted.
    const qint64 available = port->bytesAvailable();
    if (available <= 0)
        return;
    const QByteArray datas = port->read(available);
    // The stamp is the time of day when the bytes were read, not when they reached the line.
    if (!datas.isEmpty())
        emit recvDatas(QTime::currentTime(), datas);
}

QextSerialPortWithRecvThread::QextSerialPortWithRecvThread()
{
    initRecvThread();
}

QextSerialPortWithRecvThread::QextSerialPortWithRecvThread(const PortSettings &settings)
    : QextSerialPort(settings)
{
    initRecvThread();
}

QextSerialPortWithRecvThread::QextSerialPortWithRecvThread(const QString &name)
    : QextSerialPort(name)
{
    initRecvThread();
}

QextSerialPortWithRecvThread::QextSerialPortWithRecvThread(const QString &name,
                                                           const PortSettings &settings)
    : QextSerialPort(name, settings)
{
    initRecvThread();
}

QextSerialPortWithRecvThread::QextSerialPortWithRecvThread(
        const QextSerialPortWithRecvThread &other)
    : QextSerialPort(other)
{
    initRecvThread();
}

QextSerialPortWithRecvThread::~QextSerialPortWithRecvThread()
{
    QextSerialPortWithRecvThread::close();
}

void QextSerialPortWithRecvThread::initRecvThread()
{
    m_recvThread.setSerialPort(this);
    // A direct connection forwards the signal on the receive thread itself, whose run loop has no
    // event loop; nothing waits on this object's thread.
    connect(&m_recvThread, &QextSerialPortRecvThread::recvDatas, this,
            &QextSerialPortWithRecvThread::recvDatas, Qt::DirectConnection);
}

bool QextSerialPortWithRecvThread::open(OpenMode mode)
{
    // An open port returns true without starting a second poller.
    if (isOpen())
        return true;
    if (!QextSerialPort::open(mode))
        return false;
    // Started only after a successful open, because run ends at once on a closed port.
    m_recvThread.startPolling(QThread::InheritPriority);
    return true;
}

void QextSerialPortWithRecvThread::close()
{
    // Stopping first means the loop never reads from a port that is being closed.
    m_recvThread.stopPolling();
    QextSerialPort::close();
}
