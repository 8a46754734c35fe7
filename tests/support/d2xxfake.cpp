/*
 * Implements a hardware-free D2XX back end for tests. D2xxFake installs itself as the selected
 * back end and hands out FakePort objects that share one State with it. Each port call first
 * passes through State::enter, which logs settings calls and returns any injected failure, and
 * then works on the shared buffers under the State mutex. Written bytes are recorded and passed to
 * an optional toLine callback. Read data comes from receive() or is pulled from fromLine whenever
 * a port checks its queue or reads, and both callbacks run with the lock released.
 */
#include "d2xxfake.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

// The fake and every port it opens each hold a shared_ptr to this, so a port that outlives the
// D2xxFake still has valid state; every field is touched only under lock.
struct D2xxFake::State
{
    mutable QMutex lock;
    int deviceCount = 1;
    // Indexed by Call; entries start zeroed, the FT_OK status, so no call fails until failOn sets
    // one.
    FT_STATUS failures[CallCount] = {};
    // Zero means no limit.
    int writeLimit = 0;
    bool parityError = false;
    QByteArray received;
    std::function<void(const QByteArray &)> toLine;
    std::function<QByteArray()> fromLine;
    QStringList calls;
    QList<QByteArray> writes;
    // Raised by open() and lowered by each port's destructor.
    int openPorts = 0;
    // Reported by getLatencyTimer until a setLatencyTimer succeeds.
    std::uint8_t latencyMs = 16;

    // Records a call; its failure status, or FT_OK.
    FT_STATUS enter(Call call, const QString &record = QString())
    {
        QMutexLocker locker(&lock);
        // Calls given no record (list, modem status, queue status, read, write) stay out of
        // calls(); a recorded call is logged even when it then fails.
        if (!record.isEmpty())
            calls.append(record);
        return failures[call];
    }

    void closePort()
    {
        // Runs from ~FakePort, so destroying a port is what logs FT_Close.
        QMutexLocker locker(&lock);
        calls.append(QStringLiteral("FT_Close"));
        --openPorts;
    }

    // What the line has brought since the last look.
    void collectFromLine()
    {
        // Copied out and called with the lock released, since the callback may call back into the
        // fake and a second lock from the same thread would deadlock.
        std::function<QByteArray()> source;
        {
            QMutexLocker locker(&lock);
            source = fromLine;
        }
        if (!source)
            return;
        const QByteArray bytes = source();
        QMutexLocker locker(&lock);
        received.append(bytes);
    }
};

namespace {

class FakePort : public D2xxPort
{
public:
    explicit FakePort(std::shared_ptr<D2xxFake::State> state) : m_state(std::move(state)) { }

    ~FakePort() override { m_state->closePort(); }

    FT_STATUS setBaudRate(std::uint32_t baudRate) override
    {
        return m_state->enter(D2xxFake::SetBaudRate,
                              QStringLiteral("FT_SetBaudRate %1").arg(baudRate));
    }

    FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                     std::uint8_t parity) override
    {
        return m_state->enter(D2xxFake::SetDataCharacteristics,
                              QStringLiteral("FT_SetDataCharacteristics %1 %2 %3")
                                      .arg(wordLength)
                                      .arg(stopBits)
                                      .arg(parity));
    }

    FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return m_state->enter(D2xxFake::SetTimeouts,
                              QStringLiteral("FT_SetTimeouts %1 %2").arg(readMs).arg(writeMs));
    }

    FT_STATUS setLatencyTimer(std::uint8_t ms) override
    {
        const FT_STATUS status = m_state->enter(D2xxFake::SetLatencyTimer,
                                                QStringLiteral("FT_SetLatencyTimer %1").arg(ms));
        // Stored only on success, so after an injected failure getLatencyTimer still reports the
        // old value.
        if (status == FT_OK) {
            QMutexLocker locker(&m_state->lock);
            m_state->latencyMs = ms;
        }
        return status;
    }

    FT_STATUS getLatencyTimer(std::uint8_t *ms) override
    {
        const FT_STATUS status =
                m_state->enter(D2xxFake::GetLatencyTimer, QStringLiteral("FT_GetLatencyTimer"));
        if (status == FT_OK) {
            QMutexLocker locker(&m_state->lock);
            *ms = m_state->latencyMs;
        }
        return status;
    }

    FT_STATUS getModemStatus(std::uint32_t *status) override
    {
        const FT_STATUS result = m_state->enter(D2xxFake::GetModemStatus);
        if (result == FT_OK) {
            QMutexLocker locker(&m_state->lock);
            *status = m_state->parityError ? FT_LINE_STATUS_PARITY_ERROR : 0;
        }
        return result;
    }

    FT_STATUS getQueueStatus(std::uint32_t *rxBytes) override
    {
        const FT_STATUS status = m_state->enter(D2xxFake::GetQueueStatus);
        if (status != FT_OK)
            return status;
        // Pulls from the line first, so the count includes what fromLine has just delivered.
        m_state->collectFromLine();
        QMutexLocker locker(&m_state->lock);
        *rxBytes = std::uint32_t(m_state->received.size());
        return FT_OK;
    }

    FT_STATUS read(void *buffer, std::uint32_t size, std::uint32_t *got) override
    {
        const FT_STATUS status = m_state->enter(D2xxFake::Read);
        if (status != FT_OK)
            return status;
        m_state->collectFromLine();
        QMutexLocker locker(&m_state->lock);
        // With 10 bytes waiting and size 4, four are copied, six stay for the next read and got is
        // 4; with nothing waiting it still returns FT_OK with got 0.
        const int n = int(std::min<std::uint32_t>(size, std::uint32_t(m_state->received.size())));
        if (n > 0)
            std::memcpy(buffer, m_state->received.constData(), size_t(n));
        m_state->received.remove(0, n);
        *got = std::uint32_t(n);
        return FT_OK;
    }

    FT_STATUS write(const void *buffer, std::uint32_t size, std::uint32_t *written) override
    {
        const FT_STATUS status = m_state->enter(D2xxFake::Write);
        if (status != FT_OK)
            return status;
        std::function<void(const QByteArray &)> sink;
        QByteArray taken;
        {
            QMutexLocker locker(&m_state->lock);
            std::uint32_t n = size;
            // With a limit of 3, a 10-byte write takes 3 and reports 3, so the caller sees a short
            // write.
            if (m_state->writeLimit > 0)
                n = std::min<std::uint32_t>(n, std::uint32_t(m_state->writeLimit));
            taken = QByteArray(static_cast<const char *>(buffer), int(n));
            m_state->writes.append(taken);
            sink = m_state->toLine;
        }
        // Called outside the lock, for the same reason as in collectFromLine.
        if (sink)
            sink(taken);
        *written = std::uint32_t(taken.size());
        return FT_OK;
    }

private:
    std::shared_ptr<D2xxFake::State> m_state;
};

} // namespace

D2xxFake::D2xxFake() : m_state(std::make_shared<State>())
{
    // Keeps the replaced back end for the destructor; nested fakes restore correctly only when
    // destroyed in reverse order.
    m_previous = d2xxSetBackend(this);
}

D2xxFake::~D2xxFake()
{
    d2xxSetBackend(m_previous);
}

FT_STATUS D2xxFake::countDevices(std::uint32_t *count)
{
    const FT_STATUS status = m_state->enter(ListDevices);
    if (status != FT_OK)
        return status;
    QMutexLocker locker(&m_state->lock);
    *count = std::uint32_t(m_state->deviceCount);
    return FT_OK;
}

FT_STATUS D2xxFake::open(int index, std::unique_ptr<D2xxPort> *port)
{
    // An injected Open failure is returned before the index is checked; an out-of-range index is
    // still logged as "FT_Open n".
    const FT_STATUS status = m_state->enter(Open, QStringLiteral("FT_Open %1").arg(index));
    if (status != FT_OK)
        return status;
    QMutexLocker locker(&m_state->lock);
    // With the default count of 1, index 0 opens and index 1 gives FT_DEVICE_NOT_FOUND.
    if (index >= m_state->deviceCount)
        return FT_DEVICE_NOT_FOUND;
    ++m_state->openPorts;
    port->reset(new FakePort(m_state));
    return FT_OK;
}

void D2xxFake::setDeviceCount(int count)
{
    QMutexLocker locker(&m_state->lock);
    m_state->deviceCount = std::max(count, 0);
}

void D2xxFake::failOn(Call call, FT_STATUS status)
{
    // Out-of-range values, CallCount included, are ignored.
    if (call < 0 || call >= CallCount)
        return;
    QMutexLocker locker(&m_state->lock);
    m_state->failures[call] = status;
}

void D2xxFake::setWriteLimit(int bytesPerCall)
{
    QMutexLocker locker(&m_state->lock);
    m_state->writeLimit = std::max(bytesPerCall, 0);
}

void D2xxFake::setParityError(bool on)
{
    QMutexLocker locker(&m_state->lock);
    m_state->parityError = on;
}

void D2xxFake::receive(const QByteArray &bytes)
{
    QMutexLocker locker(&m_state->lock);
    m_state->received.append(bytes);
}

void D2xxFake::setLine(std::function<void(const QByteArray &)> toLine,
                       std::function<QByteArray()> fromLine)
{
    QMutexLocker locker(&m_state->lock);
    m_state->toLine = std::move(toLine);
    m_state->fromLine = std::move(fromLine);
}

QStringList D2xxFake::calls() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->calls;
}

QList<QByteArray> D2xxFake::writes() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->writes;
}

void D2xxFake::clearRecords()
{
    QMutexLocker locker(&m_state->lock);
    // Only the logs are cleared; pending bytes, failures and open ports stay.
    m_state->calls.clear();
    m_state->writes.clear();
}

int D2xxFake::openPorts() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->openPorts;
}

int D2xxFake::pendingBytes() const
{
    QMutexLocker locker(&m_state->lock);
    // Does not ask fromLine, so bytes the line has not handed over yet are not counted.
    return m_state->received.size();
}
