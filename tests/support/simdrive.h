#ifndef SIMDRIVE_H
#define SIMDRIVE_H

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

class SimBus;

// Standard exception codes of the drive.
enum SimException : quint8 {
    SimIllegalFunction = 0x01,
    SimIllegalAddress = 0x02,
    SimIllegalValue = 0x03,
};

// Per-drive misbehaviour, all off by default.
struct SimFaults
{
    bool silent = false; // ignores every request: executes nothing, answers nothing
    int replyDelayMs = 0; // extra time before the reply starts
    bool badCrc = false; // the reply's CRC is inverted
    int truncateBytes = 0; // bytes cut from the end of the reply
    int splitAfter = 0; // the reply pauses after this many bytes...
    int splitGapMs = 0; // ...for this long
    QByteArray garbageBefore; // sent right before the reply
    int replyAddress = -1; // address byte of the reply; -1 = the drive's own
    bool endlessLine = false; // instead of replying, emits bytes until cleared
    quint8 refuseWith = 0; // > 0: executes nothing, answers every request with this exception
    int shortenBy = 0; // bytes cut from the end of the reply's PDU; the CRC still matches
};

// One frame seen on the bus. Times are microseconds of the bus clock: when
// the first byte began and the last byte ended on the wire.
struct SimJournalEntry
{
    enum Kind { Request, Reply, Noise };
    Kind kind = Request;
    QByteArray bytes; // as on the wire, CRC included
    int address = -1; // address byte of the frame (-1 when empty)
    int drive = 0; // simulated drive that sent it (0 for requests)
    bool valid = false; // request: taken as a frame with a good CRC; reply: CRC good
    qint64 firstUs = 0;
    qint64 lastUs = 0;
};

// A block of 16-bit registers numbered from 0. Write hooks see a write
// before it is stored and may refuse it with an exception code.
class SimRegisterBank
{
public:
    using WriteHook = std::function<quint8(int start, const QVector<quint16> &values)>;

    explicit SimRegisterBank(int count = 0);

    int count() const { return m_values.size(); }
    void resize(int count);
    bool contains(int start, int count) const;

    quint16 value(int reg) const;
    void setValue(int reg, quint16 value);
    quint32 value32(int reg) const; // reg high word, reg + 1 low word
    void setValue32(int reg, quint32 value);
    QVector<quint16> values(int start, int count) const;

    // Hooks on [first, first + count) run for writes that overlap that range.
    void addWriteHook(int first, int count, WriteHook hook);
    // Runs the hooks, then stores; returns 0 or the first hook's refusal.
    quint8 write(int start, const QVector<quint16> &values);

private:
    struct Hook
    {
        int first;
        int count;
        WriteHook hook;
    };
    QVector<quint16> m_values;
    QVector<Hook> m_hooks;
};

// Base of the state one group of functions keeps per drive (motion,
// addressing, the loader...), beside the register banks. Each group defines
// its own model, so no function has to know another's fields:
//     struct SimMotion : SimDriveModel { qint64 moveEndsUs = 0; };
//     drive.model<SimMotion>().moveEndsUs = drive.nowUs + 500000;
// and installs its handlers with SimBus::setFunction (or in the function
// tables that every bus starts with).
struct SimDriveModel
{
    virtual ~SimDriveModel() = default;
};

// Everything a drive is. Handlers work on it with the bus lock held.
struct SimDriveState
{
    enum { HoldingCount = 256, InputCount = 64 };
    enum { HardwareVersionRegister = 4 }; // input registers 4-5
    static constexpr quint32 DefaultHardwareVersion = 0x99261201; // 9926A-485-A

    SimDriveState() = default;
    SimDriveState(const SimDriveState &) = delete;
    SimDriveState &operator=(const SimDriveState &) = delete;

    int address = 0;
    SimRegisterBank holding{HoldingCount};
    SimRegisterBank input{InputCount};
    SimFaults faults;
    int requestsHandled = 0;
    qint64 nowUs = 0; // bus time at which the request being handled ended
    qint64 silentUntilUs = 0; // booting: requests before this time are not heard

    // The model of type T (derived from SimDriveModel), made on first use.
    template<typename T> T &model()
    {
        std::unique_ptr<SimDriveModel> &slot = m_models[std::type_index(typeid(T))];
        if (!slot)
            slot.reset(new T);
        return static_cast<T &>(*slot);
    }

private:
    std::map<std::type_index, std::unique_ptr<SimDriveModel>> m_models;
};

// What a handler does after executing a request.
struct SimReply
{
    SimReply() = default;
    // Implicit, so that a handler can return a reply PDU as it is.
    SimReply(const QByteArray &replyPdu) : pdu(replyPdu) { }
    static SimReply none() { return {}; }

    QByteArray pdu; // code and data; empty = no reply
    int delayMs = 0; // extra time before the reply starts (on top of the drive's fault delay)
    int silenceMs = 0; // > 0: the drive then hears nothing for this long (a boot)
};

// One function code of the drive's protocol.
struct SimFunction
{
    // Length of the whole request frame (CRC included) once enough bytes are
    // there; 0 = not yet known, need more bytes; -1 = unknown, the frame
    // ends on silence.
    std::function<int(const QByteArray &frame)> requestLength;
    // Handles a CRC-checked request (address, code, data; no CRC).
    std::function<SimReply(SimDriveState &drive, const QByteArray &request)> handle;
    // Function code of its error replies; 0 = the code with bit 7 set.
    quint8 errorCode = 0;

    quint8 errorCodeFor(quint8 code) const { return errorCode ? errorCode : quint8(code | 0x80); }
};

// Builds the standard exception reply PDU for a function code.
QByteArray simExceptionReply(quint8 function, quint8 code);
// An error reply PDU with its own function code (e.g. 0xF8 for diagnostics).
QByteArray simExceptionPdu(quint8 errorFunction, quint8 code);

// One simulated drive on a SimBus. Every call is thread-safe (bus lock).
class SimDrive
{
public:
    int address() const;

    quint16 holding(int reg) const;
    void setHolding(int reg, quint16 value);
    quint16 input(int reg) const;
    void setInput(int reg, quint16 value);
    quint32 hardwareVersion() const;
    void setHardwareVersion(quint32 code);

    SimFaults faults() const;
    void setFaults(const SimFaults &faults);
    void stopNoise(); // clears endlessLine: the line goes quiet

    int requestsHandled() const;
    // Whether the drive is booting and hears nothing (see SimReply::silenceMs).
    bool isBooting() const;

    // Any other access, under the bus lock.
    void withState(const std::function<void(SimDriveState &)> &fn);

private:
    friend class SimBus;
    SimDrive(SimBus *bus, int address);

    SimBus *m_bus;
    SimDriveState m_state;
};

#endif // SIMDRIVE_H
