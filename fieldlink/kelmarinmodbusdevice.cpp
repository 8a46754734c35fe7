/*
 * Drives the USB-to-RS-485 adapter through D2XX calls for the frame loops of AbstractModbusDevice.
 * open() gets a fresh handle and programs speed, framing, timeouts and latency in that order; the
 * first step that fails goes through failOpen, which releases the handle. Reads and writes use
 * that handle, and a failed D2XX status at run time goes through closeOnAdapterFailure, so
 * isOpen() turns false and callers see the adapter as gone. Line settings changed while closed
 * succeed at once, because the program steps skip a null handle, and they are sent at the next
 * open().
 */
#include "kelmarinmodbusdevice.h"

#include "d2xx.h"
#include "fieldlinklogging.h"
#include "runlog.h"

#include <climits>

namespace {
// Topic under which writeError records this device's errors.
const char *const LogTopic = "KelmarinModbusDevice";
const quint32 ReadTimeoutMs = 1;
// Passed to FT_SetTimeouts at open, so a single FT_Write call waits at most this long.
const quint32 WriteTimeoutMs = 500;
const quint8 LatencyMs = 1;
} // namespace

KelmarinModbusDevice::KelmarinModbusDevice(int deviceIndex, int baudRate, QObject *parent)
    : AbstractModbusDevice(parent), m_deviceIndex(deviceIndex)
{
    initDevice();
    // A refused speed only logs a warning; the object is still built, unopened.
    if (!setBaudrate(baudRate))
        qCWarning(lcFieldlink) << "KelmarinModbusDevice refuses speed" << baudRate;
}

KelmarinModbusDevice::KelmarinModbusDevice(QObject *parent) : AbstractModbusDevice(parent)
{
    initDevice();
}

KelmarinModbusDevice::~KelmarinModbusDevice()
{
    close();
}

int KelmarinModbusDevice::availableDeviceCount()
{
    quint32 count = 0;
    // FT_LIST_NUMBER_ONLY only fills count; the quint32 is clamped to INT_MAX so it fits the int
    // result.
    if (FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK)
        return 0;
    return int(qMin<quint32>(count, INT_MAX));
}

void KelmarinModbusDevice::initDevice()
{
    // Closing first means the timeouts copied below are the ones the next open() passes to
    // FT_SetTimeouts.
    if (m_handle)
        close();
    m_readTimeoutMs = ReadTimeoutMs;
    m_writeTimeoutMs = WriteTimeoutMs;
}

// Opening an open device starts over on a fresh handle.
bool KelmarinModbusDevice::open()
{
    // Releases any handle still open and clears the open flag before FT_Open is asked for a new
    // one.
    close();
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = FT_Open(m_deviceIndex, &handle);
    if (status != FT_OK) {
        qCWarning(lcFieldlink) << "KelmarinModbusDevice::open faild on FT_Open";
        setOpenError(QStringLiteral("USB-485 适配器 %1: FT_Open 失败（%2）")
                             .arg(m_deviceIndex)
                             .arg(status));
        return false;
    }
    // Stored before the program steps, because they skip their D2XX call while the handle is null.
    m_handle = handle;
    if (!programBaudRate())
        return failOpen("FT_SetBaudRate");
    if (!programDataCharacteristics())
        return failOpen("FT_SetDataCharacteristics");
    if (FT_SetTimeouts(m_handle, m_readTimeoutMs, m_writeTimeoutMs) != FT_OK)
        return failOpen("FT_SetTimeouts");
    if (FT_SetLatencyTimer(m_handle, LatencyMs) != FT_OK)
        return failOpen("FT_SetLatencyTimer");
    // The latency is read back only for the debug trace; a failed read is ignored.
    quint8 latency = 0;
    if (FT_GetLatencyTimer(m_handle, &latency) == FT_OK)
        qCDebug(lcFieldlink) << "LatencyTimer is" << int(latency);
    // The open flag is set only after every step has succeeded.
    setOpen(true);
    return true;
}

void KelmarinModbusDevice::close()
{
    if (m_handle)
        FT_Close(m_handle);
    m_handle = nullptr;
    setOpen(false);
}

// Only the part that changed is sent to the adapter.
bool KelmarinModbusDevice::applyLineSetting(LineSetting setting)
{
    // Speed programs the baud rate; any other setting reprograms data bits, stop bits and parity
    // together.
    return setting == LineSetting::Speed ? programBaudRate() : programDataCharacteristics();
}

// Reads only what the adapter holds; a chunk read while the line reports a
// parity error is dropped.
int KelmarinModbusDevice::recvDataFromBus(char *buf, int maxLen)
{
    if (!m_handle || maxLen <= 0)
        return 0;
    // A failed queue query closes the device and gives -1, so both failure and an empty queue
    // return 0 here.
    const qint64 queued = queuedBytes();
    if (queued <= 0)
        return 0;
    const quint32 waiting = quint32(queued);
    quint32 modemStatus = 0;
    // A failed status call counts as no parity error.
    const bool parityError = FT_GetModemStatus(m_handle, &modemStatus) == FT_OK &&
            (modemStatus & FT_LINE_STATUS_PARITY_ERROR);
    if (parityError) {
        qCDebug(lcFieldlink) << "FT_GetModemStatus parity error";
        writeError(LogTopic, QStringLiteral("奇偶校验出错"));
    }
    quint32 got = 0;
    // Reads at most the smaller of queued and maxLen: 40 bytes queued with maxLen 16 reads 16 and
    // leaves 24 for the next call.
    const FT_STATUS readStatus = FT_Read(m_handle, buf, qMin(waiting, quint32(maxLen)), &got);
    if (readStatus != FT_OK) {
        qCDebug(lcFieldlink) << "KelmarinModbusDevice::recvDataFromBus faild on FT_Read";
        closeOnAdapterFailure(QStringLiteral("FT_Read"), readStatus);
        return 0;
    }
    // On a parity error the bytes are consumed but 0 is reported; otherwise got is clamped so it
    // never exceeds maxLen.
    return parityError ? 0 : int(qMin(got, quint32(maxLen)));
}

QString KelmarinModbusDevice::lineDescription() const
{
    return QStringLiteral("USB-485 适配器 %1，%2")
            .arg(QString::number(deviceIndex()), lineSettingsText());
}

bool KelmarinModbusDevice::checkConnection()
{
    // The queue query closes the device when the adapter no longer answers, so isOpen() reflects
    // that.
    if (m_handle)
        queuedBytes();
    return isOpen();
}

// Bytes the adapter holds for reading; -1 when the call fails (the adapter
// is gone), which closes the device.
qint64 KelmarinModbusDevice::queuedBytes()
{
    quint32 waiting = 0;
    const FT_STATUS status = FT_GetQueueStatus(m_handle, &waiting);
    if (status != FT_OK) {
        closeOnAdapterFailure(QStringLiteral("FT_GetQueueStatus"), status);
        return -1;
    }
    return waiting;
}

// Hands at most MaxWriteBytes to the adapter; the frame loop writes the rest.
// A failed write (an unplugged adapter) closes the device, so that the send
// thread ends the bus.
int KelmarinModbusDevice::sendDataToBus(const char *data, int len)
{
    if (!m_handle || len <= 0)
        return 0;
    // A frame of 450 bytes is asked as 200; the caller sends the rest with later calls.
    const quint32 asked = quint32(qMin(len, int(MaxWriteBytes)));
    quint32 written = 0;
    const FT_STATUS status = FT_Write(m_handle, data, asked, &written);
    // Clamped so the returned count never exceeds what was asked.
    written = qMin(written, asked);
    if (status != FT_OK) {
        qCDebug(lcFieldlink) << "KelmarinModbusDevice::sendDataToBus faild on FT_Write";
        writeError(LogTopic, QStringLiteral("FT_Write faild: %1").arg(status));
        closeOnAdapterFailure(QStringLiteral("FT_Write"), status);
    } else if (written < asked) {
        writeError(LogTopic,
                   QStringLiteral("FT_Write(%1 Bytes) faild: (%2 Bytes Written)")
                           .arg(asked)
                           .arg(written));
    }
    return int(written);
}

bool KelmarinModbusDevice::sendData(QByteArray datas)
{
    if (!m_handle)
        return false;
    quint32 written = 0;
    // The whole array goes in one FT_Write, without the MaxWriteBytes split that sendDataToBus
    // makes.
    const FT_STATUS status = FT_Write(m_handle, datas.constData(), quint32(datas.size()), &written);
    return status == FT_OK && written == quint32(datas.size());
}

bool KelmarinModbusDevice::failOpen(const char *step)
{
    // Records which step failed in the open error, then closes so a half-programmed adapter is not
    // left open.
    qCWarning(lcFieldlink, "KelmarinModbusDevice::open faild on %s", step);
    setOpenError(QStringLiteral("USB-485 适配器 %1: %2 失败")
                         .arg(m_deviceIndex)
                         .arg(QLatin1String(step)));
    close();
    return false;
}

// True while closed: the settings are applied at the next open.
bool KelmarinModbusDevice::programBaudRate()
{
    return !m_handle || FT_SetBaudRate(m_handle, quint32(baudRate())) == FT_OK;
}

bool KelmarinModbusDevice::programDataCharacteristics()
{
    // dataBits() + 5 is passed as the word length, so a dataBits() of 3 sends 8.
    return !m_handle ||
            FT_SetDataCharacteristics(m_handle, quint8(dataBits() + 5), quint8(stopBits()),
                                      quint8(parityBits())) == FT_OK;
}

void KelmarinModbusDevice::closeOnAdapterFailure(const QString &call, quint32 status)
{
    // Records the call and its status, then closes; the caller's return value then tells its loop
    // that nothing was done.
    writeError(
            LogTopic,
            QStringLiteral("%1 失败（%2），适配器已断开或出错，设备已关闭").arg(call).arg(status));
    close();
}
