#ifndef D2XXFAKE_H
#define D2XXFAKE_H

#include "d2xxbackend.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// Adapters without hardware, for tests. While a D2xxFake exists it is the
// selected back end; its destructor restores the previous one. Every knob
// and record is thread-safe, so a test may watch a port that the send
// thread uses.
class D2xxFake : public D2xxBackend
{
public:
    enum Call {
        ListDevices,
        Open,
        SetBaudRate,
        SetDataCharacteristics,
        SetTimeouts,
        SetLatencyTimer,
        GetLatencyTimer,
        GetModemStatus,
        GetQueueStatus,
        Read,
        Write,
        CallCount
    };

    D2xxFake();
    ~D2xxFake() override;
    D2xxFake(const D2xxFake &) = delete;
    D2xxFake &operator=(const D2xxFake &) = delete;

    FT_STATUS countDevices(std::uint32_t *count) override;
    FT_STATUS open(int index, std::unique_ptr<D2xxPort> *port) override;

    void setDeviceCount(int count); // 1 at the start
    // Every later call of that kind fails with the status (FT_OK clears it).
    void failOn(Call call, FT_STATUS status = FT_IO_ERROR);
    // At most this many bytes taken per write; 0 takes all.
    void setWriteLimit(int bytesPerCall);
    // The line status reports a parity error while set.
    void setParityError(bool on);
    // Bytes that arrive from the line, for the next reads.
    void receive(const QByteArray &bytes);
    // Connects the adapter to a line: written bytes go to toLine, and
    // fromLine is asked for arriving bytes whenever the queue is looked at.
    void setLine(std::function<void(const QByteArray &)> toLine,
                 std::function<QByteArray()> fromLine);

    // Opens, closes and settings, in order: "FT_Open 0", "FT_SetBaudRate 9600",
    // "FT_SetDataCharacteristics 8 0 2", "FT_SetTimeouts 1 500",
    // "FT_SetLatencyTimer 1", "FT_GetLatencyTimer", "FT_Close".
    QStringList calls() const;
    QList<QByteArray> writes() const; // the bytes each write took
    void clearRecords();
    int openPorts() const;
    int pendingBytes() const; // received and not read yet

    struct State;

private:
    std::shared_ptr<State> m_state;
    D2xxBackend *m_previous = nullptr;
};

#endif // D2XXFAKE_H
