#include "extserialportmodbusdevice.h"

#include "fieldlinklogging.h"
#include "runlog.h"

namespace {
const int PortTimeoutMs = 500;
const char *const LogTopic = "ExtSerialPortModbusDevice";
} // namespace

ExtSerialPortModbusDevice::ExtSerialPortModbusDevice(const QString &portName, int baudRate,
                                                     QObject *parent)
    : AbstractModbusDevice(parent), m_portName(portName)
{
    m_port.setTimeout(0, PortTimeoutMs);
    if (!setBaudrate(baudRate)) {
        qCWarning(lcFieldlink).noquote() << "serialPort" << portName << "refuses speed" << baudRate;
        m_speedRefused = true;
    }
}

ExtSerialPortModbusDevice::ExtSerialPortModbusDevice(QObject *parent) : AbstractModbusDevice(parent)
{
    m_port.setTimeout(0, PortTimeoutMs);
}

ExtSerialPortModbusDevice::~ExtSerialPortModbusDevice()
{
    close();
}

bool ExtSerialPortModbusDevice::open()
{
    close();
    if (m_speedRefused) {
        setOpenError(QStringLiteral("串口 %1 不支持所选的波特率").arg(m_portName));
        return false;
    }
    if (!QextSerialPort::isMappedSpeed(baudRate())) {
        writeWarning(
                LogTopic,
                QStringLiteral("串口 %1 不支持波特率 %2，未打开").arg(m_portName).arg(baudRate()));
        setOpenError(QStringLiteral("串口 %1 不支持波特率 %2")
                             .arg(m_portName, QString::number(baudRate())));
        return false;
    }
    m_port.setPortName(m_portName);
    if (!m_port.open(QIODevice::ReadWrite)) {
        qCWarning(lcFieldlink).noquote()
                << QStringLiteral("serialPort %1 open failed").arg(m_portName);
        setOpenError(QStringLiteral("串口 %1: %2").arg(m_portName, m_port.errorString()));
        return false;
    }
    if (!programLine()) {
        qCWarning(lcFieldlink).noquote()
                << QStringLiteral("serialPort %1 refuses the line settings").arg(m_portName);
        setOpenError(QStringLiteral("串口 %1 不接受线路设置").arg(m_portName));
        m_port.close();
        return false;
    }
    clearBuffer();
    setOpen(true);
    return true;
}

void ExtSerialPortModbusDevice::close()
{
    if (m_port.isOpen())
        m_port.close();
    setOpen(false);
}

bool ExtSerialPortModbusDevice::setBaudrate(int baudRate)
{
    if (!AbstractModbusDevice::setBaudrate(baudRate))
        return false;
    m_speedRefused = false;
    return true;
}

// Reads only what is already there; a chunk that came with a parity error is
// dropped.
int ExtSerialPortModbusDevice::recvDataFromBus(char *buf, int maxLen)
{
    if (!m_port.isOpen() || maxLen <= 0)
        return 0;
    const qint64 available = m_port.bytesAvailable();
    if (available <= 0)
        return 0;
    const qint64 got = m_port.read(buf, qMin<qint64>(available, maxLen));
    if (got <= 0)
        return 0;
    if (m_port.lastError() == E_RECEIVE_PARITY_ERROR) {
        qCDebug(lcFieldlink) << "E_RECEIVE_PARITY_ERROR";
        writeError(LogTopic, QStringLiteral("奇偶校验出错"));
        return 0;
    }
    return int(got);
}

// A write error (a hung-up line, an unplugged converter) closes the device,
// so that the send thread ends the bus instead of retrying for ever.
int ExtSerialPortModbusDevice::sendDataToBus(const char *data, int len)
{
    if (!m_port.isOpen() || len <= 0)
        return 0;
    const qint64 written = m_port.write(data, len);
    if (written < 0) {
        closeOnLineFailure(QStringLiteral("写"));
        return -1;
    }
    return int(written);
}

QString ExtSerialPortModbusDevice::lineDescription() const
{
    return QStringLiteral("串口 %1，%2").arg(serialPort(), lineSettingsText());
}

bool ExtSerialPortModbusDevice::checkConnection()
{
    watchLine(0);
    return isOpen();
}

void ExtSerialPortModbusDevice::waitForBusData(int msecs)
{
    if (msecs > 0)
        watchLine(msecs);
}

// Waits on the port's descriptor until input comes or msecs have passed,
// leaving the input where it is; a line that hung up closes the device.
void ExtSerialPortModbusDevice::watchLine(int msecs)
{
    if (m_port.isOpen() && !m_port.waitForReadyRead(msecs) && m_port.lastError() == E_READ_FAILED)
        closeOnLineFailure(QStringLiteral("读"));
}

void ExtSerialPortModbusDevice::closeOnLineFailure(const QString &what)
{
    writeError(
            LogTopic,
            QStringLiteral("串口 %1 %2失败（线路断开或出错），设备已关闭").arg(m_portName, what));
    close();
}

void ExtSerialPortModbusDevice::setSerialPort(const QString &portName)
{
    m_portName = portName;
}

// Programs the port with the stored settings; false when the port refuses
// one of them, or would run at another speed than the one stored.
bool ExtSerialPortModbusDevice::programLine()
{
    // An unmapped speed would run the port at a fallback speed.
    if (!QextSerialPort::isMappedSpeed(baudRate()) || !m_port.setBaudRate2(baudRate()) ||
        QextSerialBase::bitsPerSecond(m_port.baudRate()) != baudRate())
        return false;
    // One stop bit pairs with any data bits, so the order of changes is free.
    return m_port.setStopBits(STOP_1) && m_port.setDataBits(DataBitsType(int(dataBits()))) &&
            m_port.setStopBits(StopBitsType(int(stopBits()))) &&
            m_port.setParity(ParityType(int(parityBits()))) && m_port.setFlowControl(FLOW_OFF);
}

// A change on an open port takes effect at once.
bool ExtSerialPortModbusDevice::applyLineSetting(LineSetting)
{
    return !m_port.isOpen() || programLine();
}
