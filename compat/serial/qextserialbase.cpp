/*
 * Keeps the port name, line settings, time-out, open flag and last error for the platform ports,
 * and routes each setter through changeSettings. changeSettings checks the candidate with
 * settingsProblem and hands it to the subclass's applySettings only while the port is open. The
 * candidate is stored only once accepted. Speeds are looked up by enumeration index in one table.
 * The time-out is kept in the settings and also as a clamped millisecond count that reads and
 * writes load from any thread.
 */
#include "qextserialbase.h"

#include <limits>

Q_LOGGING_CATEGORY(lcSerial, "kelbench.serial")

namespace {

// The table is indexed by BaudRateType, so its order must follow the enumeration; the
// static_assert checks only the count.
constexpr qint32 s_bitsPerSecond[] = {50,     75,     110,     134,    150,   200,    300,
                                      600,    1200,   1800,    2400,   4800,  9600,   14400,
                                      19200,  38400,  56000,   57600,  76800, 115200, 128000,
                                      256000, 500000, 1000000, 1500000};
constexpr int s_speedCount = int(sizeof(s_bitsPerSecond) / sizeof(s_bitsPerSecond[0]));
static_assert(s_speedCount == BAUD1500000 + 1, "one speed per BaudRateType value");

// The settings with one field changed.
template<typename Field>
PortSettings with(PortSettings settings, Field PortSettings::*field, Field value)
{
    // settings arrives by value, so m_settings stays untouched until changeSettings accepts the
    // copy.
    settings.*field = value;
    return settings;
}

bool inRange(int value, int first, int last)
{
    return value >= first && value <= last;
}

} // namespace

QextSerialBase::QextSerialBase(const QString &name, const PortSettings &settings)
    : m_portName(name), m_settings(settings)
{
    // This also clamps the time-out fields of the settings passed in.
    QextSerialBase::setTimeout(settings.Timeout_Sec, settings.Timeout_Millisec);
}

QextSerialBase::~QextSerialBase() = default;

void QextSerialBase::setPortName(const QString &name)
{
    m_portName = name;
}

QString QextSerialBase::portName() const
{
    return m_portName;
}

bool QextSerialBase::setBaudRate(BaudRateType rate)
{
    return changeSettings(with(m_settings, &PortSettings::BaudRate, rate));
}

bool QextSerialBase::setDataBits(DataBitsType bits)
{
    return changeSettings(with(m_settings, &PortSettings::DataBits, bits));
}

bool QextSerialBase::setParity(ParityType parity)
{
    return changeSettings(with(m_settings, &PortSettings::Parity, parity));
}

bool QextSerialBase::setStopBits(StopBitsType bits)
{
    return changeSettings(with(m_settings, &PortSettings::StopBits, bits));
}

bool QextSerialBase::setFlowControl(FlowType flow)
{
    return changeSettings(with(m_settings, &PortSettings::FlowControl, flow));
}

bool QextSerialBase::setLineSettings(const PortSettings &settings)
{
    PortSettings wanted = settings;
    // The time-out is taken from the current settings, so a PortSettings carrying the default 500
    // ms does not undo setTimeout.
    wanted.Timeout_Sec = m_settings.Timeout_Sec;
    wanted.Timeout_Millisec = m_settings.Timeout_Millisec;
    return changeSettings(wanted);
}

void QextSerialBase::setTimeout(long sec, long millisec)
{
    // The count is computed in 64 bits and clamped to 0..INT_MAX. For example, sec = 3 and
    // millisec = -200 give 2800 ms, but each stored field is clamped separately, so
    // Timeout_Millisec becomes 0.
    const qint64 ms = qint64(sec) * 1000 + millisec;
    m_timeoutMs.store(int(qBound<qint64>(0, ms, std::numeric_limits<int>::max())));
    m_settings.Timeout_Sec = qint32(qBound<long>(0, sec, std::numeric_limits<qint32>::max()));
    m_settings.Timeout_Millisec =
            qint32(qBound<long>(0, millisec, std::numeric_limits<qint32>::max()));
}

qint32 QextSerialBase::bitsPerSecond(BaudRateType rate)
{
    // Negative or too large values, which the int-backed enumeration admits, give 0;
    // settingsProblem reports that as an unknown speed.
    return inRange(rate, 0, s_speedCount - 1) ? s_bitsPerSecond[rate] : 0;
}

QString QextSerialBase::settingsProblem(const PortSettings &settings)
{
    // The checks run in order and only the first problem found is reported.
    if (bitsPerSecond(settings.BaudRate) == 0)
        return QStringLiteral("unknown speed value %1").arg(int(settings.BaudRate));
    if (!inRange(settings.DataBits, DATA_5, DATA_8))
        return QStringLiteral("unknown data bits value %1").arg(int(settings.DataBits));
    if (!inRange(settings.Parity, PAR_NONE, PAR_SPACE))
        return QStringLiteral("unknown parity value %1").arg(int(settings.Parity));
    if (!inRange(settings.StopBits, STOP_1, STOP_2))
        return QStringLiteral("unknown stop bits value %1").arg(int(settings.StopBits));
    if (!inRange(settings.FlowControl, FLOW_OFF, FLOW_XONXOFF))
        return QStringLiteral("unknown flow control value %1").arg(int(settings.FlowControl));
    // A UART sends 1.5 stop bits only in 5-bit characters and 2 only in longer ones.
    if (settings.StopBits == STOP_1_5 && settings.DataBits != DATA_5)
        return QStringLiteral("1.5 stop bits need 5 data bits");
    if (settings.StopBits == STOP_2 && settings.DataBits == DATA_5)
        return QStringLiteral("2 stop bits need 6 to 8 data bits");
    return QString();
}

void QextSerialBase::reportProblem(const QString &text) const
{
    qCWarning(lcSerial).noquote() << text;
}

bool QextSerialBase::changeSettings(const PortSettings &wanted)
{
    QString problem = settingsProblem(wanted);
    // On a closed port a valid combination is only stored and reaches the driver on the next open.
    // On an open port applySettings may fill problem with its own reason.
    const bool taken = problem.isEmpty() && (!isOpen() || applySettings(wanted, &problem));
    if (!taken) {
        setLastError(E_SETTING_REFUSED);
        reportProblem(QStringLiteral("%1: setting refused: %2").arg(m_portName, problem));
        return false;
    }
    // Stored only after the driver took it, so settings() matches the programmed line.
    m_settings = wanted;
    return true;
}
