#ifndef SIMBUS_H
#define SIMBUS_H

#include "simdrive.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>

class QMutex;

// A Modbus RTU line with simulated drives on it. It has no thread of its
// own: every call first brings the line up to the clock's now (frames
// ending, replies starting, bytes reaching their wire time), so the caller's
// polling drives it. All calls are thread-safe; one mutex guards the bus and
// its drives.
//
// Without line emulation bytes travel at once (a reply is readable as soon
// as its request is complete, plus any fault delay). With it, each byte
// takes its wire time at the set baud rate and framing, and a drive waits
// the 3.5-character silence before it answers.
class SimBus
{
public:
    SimBus();
    ~SimBus();
    SimBus(const SimBus &) = delete;
    SimBus &operator=(const SimBus &) = delete;

    // A new drive at 1..247; nullptr when out of range or taken.
    SimDrive *addDrive(int address);
    SimDrive *drive(int address) const;
    QVector<SimDrive *> drives() const;

    // Framing as bit counts; parity 0 none, 1 odd, 2 even. A baud rate of 0
    // (or less) leaves bytes untimed whatever the emulation switch says.
    void setBaudRate(int baud, int dataBits = 8, int parity = 0, int stopBits = 1);
    int baudRate() const;
    int dataBits() const;
    int parity() const;
    int stopBits() const;
    void setLineEmulation(bool on);
    bool lineEmulation() const;
    // One character on the wire (1 start + data + parity + stop bits), in
    // microseconds, 115200 8N1 when no baud rate is set; and the silence
    // that ends a frame: 3.5 characters, at least 1750 us.
    qint64 charTimeUs() const;
    qint64 silenceUs() const;

    // Master side.
    void write(const QByteArray &bytes); // stamped with the clock's now
    QByteArray read(int maxLen); // bytes whose wire time has come
    qint64 bytesAvailable() const;
    // Time until something on the line is due (a byte, a frame end);
    // -1 when the line is idle. For pumps that sleep between calls.
    qint64 usecsToNextEvent() const;

    // Frames seen so far, oldest first (only those wholly on the wire).
    QVector<SimJournalEntry> journal() const;
    void clearJournal();

    // Adds or replaces the handling of one function code for all drives.
    void setFunction(quint8 code, const SimFunction &function);

    // Microsecond clock; the monotonic clock unless replaced (tests).
    void setClock(const std::function<qint64()> &nowUs);
    static qint64 monotonicUs();

private:
    friend class SimDrive;
    QMutex &mutex() const;
    qint64 nowLocked() const;
    void stopNoiseLocked(SimDrive *drive);

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // SIMBUS_H
