#ifndef ABSTRACTMODBUSDEVICE_H
#define ABSTRACTMODBUSDEVICE_H

#include "dataframe.h"
#include "fieldlink_export.h"
#include "highprecisiontimer.h"

#include <QObject>
#include <QString>

#include <atomic>

// Line settings, stored as the plain indices that the serial port and the USB
// adapter take.
enum ModbusDataBits : int { ModbusData5 = 0, ModbusData6 = 1, ModbusData7 = 2, ModbusData8 = 3 };
enum ModbusStopBits : int { ModbusStop1 = 0, ModbusStop1_5 = 1, ModbusStop2 = 2 };
enum ModbusParityBits : int { ModbusParityNone = 0, ModbusParityOdd = 1, ModbusParityEven = 2 };

// Transport behind the master: line settings, RTU frame timing and the two
// frame loops, built on two byte-level hooks that each transport implements.
// Used by one thread at a time (the opener, then the send thread). Waits in
// the frame loops end early when that thread is asked to stop
// (QThread::requestInterruption), so closing the bus never waits out a
// long reply timeout.
class FIELDLINK_EXPORT AbstractModbusDevice : public QObject
{
    Q_OBJECT
public:
    explicit AbstractModbusDevice(QObject *parent = nullptr);
    ~AbstractModbusDevice() override;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const;
    virtual bool setBaudrate(int baudRate);
    virtual bool setDataBits(ModbusDataBits dataBits);
    virtual bool setStopBits(ModbusStopBits stopBits);
    virtual bool setParityBits(ModbusParityBits parity);
    // Changes data and stop bits as one setting, so a pair that is valid only
    // together (5 data + 1.5 stop -> 8 data + 2 stop) is not refused halfway.
    bool setFraming(ModbusDataBits dataBits, ModbusStopBits stopBits);
    // Receives one frame: waits up to timeoutMS for its first bytes, then
    // collects until the frame is complete (by its length and CRC) or the
    // line falls silent. Bytes that came after a complete frame are kept for
    // the next call.
    virtual bool recvFrame(DataFrame &frame, int timeoutMS);
    // Reads up to maxLen bytes that are already there; 0 when none.
    virtual int recvDataFromBus(char *buf, int maxLen) = 0;
    // Whether the transport knows that the frame received last answers no
    // request in flight (a network reply under another transaction id). A
    // serial line cannot tell: its frames are matched by their contents.
    virtual bool lastFrameIsForeign() const { return false; }
    // Whether the transport already wrote to the run log why the reply wait
    // of the last request found no reply of its own (a reply it could not
    // take, input it dropped as malformed), so that the wait is not also
    // logged as a time-out.
    virtual bool replyFailureLogged() const { return false; }
    // Writes the whole frame, giving up after timeoutMS without progress. A
    // frame longer than its protocol allows (fitsProtocol) is refused with a
    // run-log error, and nothing goes on the line.
    virtual bool sendFrame(DataFrame &frame, int timeoutMS);
    // Writes up to len bytes; returns how many were taken.
    virtual int sendDataToBus(const char *data, int len) = 0;
    // Looks at the line while the bus is idle, without sending: false once
    // it is lost (the device is then closed). Transports that learn of a
    // lost line only when they use it override this; input that arrives
    // meanwhile is at most dropped as clearBuffer drops it, never kept
    // without bound.
    virtual bool checkConnection() { return isOpen(); }
    // The line as the run log names it: the port, adapter or address and
    // its settings.
    virtual QString lineDescription() const;

public slots:
    // Drops stale input, bounded so that a line that never goes quiet
    // cannot hold the caller.
    virtual void clearBuffer();

public:
    int baudRate() const { return m_baudRate; }
    ModbusDataBits dataBits() const { return ModbusDataBits(m_dataBits.load()); }
    ModbusStopBits stopBits() const { return ModbusStopBits(m_stopBits.load()); }
    ModbusParityBits parityBits() const { return ModbusParityBits(m_parity.load()); }
    // Speed, data bits, parity and stop bits, as the run log names them.
    QString lineSettingsText() const;

    // Time on the wire of that many characters, in ms, from the real framing
    // (start bit, data bits, parity bit, stop bits).
    float calcTransmitTime(int bytes) const;
    // Whole milliseconds that cover the transmission of that many characters:
    // the truncated transmit time plus one.
    int transmitWaitMs(int bytes) const;
    // Silent interval that separates two RTU frames (four characters), in
    // whole ms rounded up as above, at least 1.
    int getMinFrameInterval() const;

    // What the first bytes of a reply say of its length, CRC included.
    struct ReplyLength
    {
        // 0 while too few bytes have come to tell; -1 for a reply of no
        // known length, which ends where the line falls quiet after a good
        // CRC.
        int bytes = 0;
        // Length of a shorter frame that starts the same way (the refusal
        // of a loader code), told apart only by the line's end-of-frame
        // silence after it; 0 when there is none.
        int refusalBytes = 0;
    };
    static ReplyLength replyFrameLength(const QByteArray &datas);

    // Network transports need the send thread to own their socket and wait
    // at least a little for every reply.
    bool isNetworkDevice() const;

    // The longest frame, CRC included, that the protocol carries for a frame
    // that starts as this one does: MaxProtocolFrameBytes, or on a serial
    // line DriveRegisters::MaxLoaderFrameBytes for a loader code.
    static int protocolFrameLimit(const QByteArray &frame, bool networkDevice);

    // Why the last open() failed, naming the line or address it tried; for
    // the opener, after open() returned false.
    QString openError() const { return m_openError; }

    enum : int {
        // Longest RTU frame the protocol carries: address, a PDU of at most
        // 253 bytes and the CRC (over Modbus TCP an MBAP length of 254).
        MaxProtocolFrameBytes = 256,
        ChunkSize = 100, // bytes read per call
        MaxFrameBytes = 1024, // collection cap for one reply
        ClearLimitBytes = 4096, // at most this much is dropped per clearBuffer...
        ClearLimitMs = 20, // ...or for at most this long
        SilencePaddingMs = 100, // added to the frame interval before a reply ends on silence
        WaitStepMs = 20 // longest single wait for input, so that a stop request is seen
    };

protected:
    // Which part of the line a setter changed.
    enum class LineSetting { Speed, Framing };
    // Puts a changed setting on the open line; true while closed. When it
    // returns false the setter restores the previous value (and applies that
    // again), so the stored settings, and the frame timing computed from
    // them, stay those of the line.
    virtual bool applyLineSetting(LineSetting setting);

    // Sleeps until input may be there or msecs have passed. The base sleeps
    // a millisecond; transports that can wait on their line override it.
    virtual void waitForBusData(int msecs);

    void setOpen(bool open) { m_open = open; }
    void setOpenError(const QString &text) { m_openError = text; }
    // Whether the frame fits protocolFrameLimit. A longer one is logged as
    // an error under the device's class name, with its length and the limit.
    bool fitsProtocol(const DataFrame &frame) const;
    // The write loop of sendFrame, for any bytes: transports that wrap the
    // frame in their own header check the frame first, then write the whole.
    bool writeFrame(DataFrame &frame, int timeoutMS);
    // Microseconds since the device was created; the time base of frames.
    qint64 timestampUs() { return m_timer.usecsUsed(false); }
    // True when the thread running the frame loop has been asked to stop.
    static bool stopRequested();

private:
    bool storeSetting(std::atomic<int> &field, int value, LineSetting setting);
    void collectReply(QByteArray &datas, int timeoutMS);
    bool readInto(QByteArray &datas);
    // Bytes of the frame that is complete at the start of datas, 0 while
    // none is. lineQuiet: the line has been silent for the frame interval
    // since the last byte came.
    static int completeFrameBytes(const QByteArray &datas, bool lineQuiet);
    // Length of one character in half bit times.
    int characterHalfBits() const;
    qint64 wholeMsFor(qint64 halfBitTimes) const;

    std::atomic<bool> m_open{false};
    QByteArray m_pending; // input read past the end of the last frame (bus thread only)
    QString m_openError; // the opener's thread only
    HighPrecisionTimer m_timer;
    std::atomic<int> m_baudRate{115200};
    std::atomic<int> m_dataBits{ModbusData8};
    std::atomic<int> m_stopBits{ModbusStop1};
    std::atomic<int> m_parity{ModbusParityNone};
};

#endif // ABSTRACTMODBUSDEVICE_H
