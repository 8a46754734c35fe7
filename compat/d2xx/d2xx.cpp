/*
 * Routes the D2XX calls to a back end and tracks the handles it has given out. FT_ListDevices and
 * FT_Open go to the selected back end, or to the libftdi1 singleton while none is selected.
 * FT_Open records each new port in a mutex-guarded handle table and returns the port pointer as
 * the handle. Every per-handle call first finds the handle in that table and answers
 * FT_INVALID_HANDLE when it is absent. FT_Close is the one call that takes a port out of the table
 * and deletes it.
 */
#include "d2xx.h"

#include "d2xxbackend.h"
#include "libftdibackend.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

// Null means no back end has been selected; the pointer is read and swapped atomically, so
// selecting one needs no lock.
std::atomic<D2xxBackend *> selectedBackend{nullptr};

D2xxBackend &backend()
{
    D2xxBackend *selected = selectedBackend.load();
    return selected ? *selected : LibFtdiBackend::instance();
}

// Open handles; a handle that is not here is refused, so a stale or foreign
// pointer never reaches a back end.
struct HandleTable
{
    std::mutex lock;
    std::set<D2xxPort *> ports;
};

HandleTable &handles()
{
    // Function-local static, so the table is built on first use whatever the order of static
    // initialisation in the program.
    static HandleTable table;
    return table;
}

D2xxPort *portOf(FT_HANDLE handle)
{
    HandleTable &table = handles();
    std::lock_guard<std::mutex> locker(table.lock);
    const auto it = table.ports.find(static_cast<D2xxPort *>(handle));
    return it == table.ports.end() ? nullptr : *it;
}

template<typename Call> FT_STATUS onPort(FT_HANDLE handle, Call call)
{
    D2xxPort *port = portOf(handle);
    // Callers check their output pointers before this, so a null output together with a bad handle
    // reports FT_INVALID_PARAMETER, not FT_INVALID_HANDLE.
    return port ? call(*port) : FT_INVALID_HANDLE;
}

} // namespace

D2xxPort::~D2xxPort() = default;

D2xxBackend::~D2xxBackend() = default;

D2xxBackend *d2xxSetBackend(D2xxBackend *backend)
{
    // exchange returns the previous pointer in the same atomic step; that is null when libftdi1
    // was in use.
    return selectedBackend.exchange(backend);
}

FT_STATUS FT_ListDevices(void *pArg1, void *, std::uint32_t flags)
{
    // Only the count query is served; any other flag, or a null count pointer, is refused.
    if (flags != FT_LIST_NUMBER_ONLY || !pArg1)
        return FT_INVALID_PARAMETER;
    return backend().countDevices(static_cast<std::uint32_t *>(pArg1));
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle)
{
    if (!pHandle)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    // *pHandle is already null here, so every failure return below leaves it null; a negative
    // index never reaches the back end.
    if (deviceNumber < 0)
        return FT_DEVICE_NOT_FOUND;
    std::unique_ptr<D2xxPort> port;
    const FT_STATUS status = backend().open(deviceNumber, &port);
    if (status != FT_OK)
        return status;
    // A back end that reports FT_OK without a port is turned into an error instead of handing out
    // a null handle.
    if (!port)
        return FT_OTHER_ERROR;
    HandleTable &table = handles();
    std::lock_guard<std::mutex> locker(table.lock);
    // The pointer is registered under the lock before ownership passes to the caller, so it is
    // found by portOf as soon as FT_Open returns.
    table.ports.insert(port.get());
    *pHandle = port.release();
    return FT_OK;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    std::unique_ptr<D2xxPort> port;
    {
        HandleTable &table = handles();
        std::lock_guard<std::mutex> locker(table.lock);
        // Erase succeeds only for a handle the table holds, so closing the same handle twice gives
        // FT_INVALID_HANDLE the second time instead of a second delete.
        if (table.ports.erase(static_cast<D2xxPort *>(handle)) == 0)
            return FT_INVALID_HANDLE;
        // port is declared outside the locked block, so its destructor, which closes the adapter,
        // runs after the lock has been released.
        port.reset(static_cast<D2xxPort *>(handle));
    }
    return FT_OK; // the port closes the adapter as it goes
}

FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, std::uint32_t bytesToRead,
                  std::uint32_t *bytesReturned)
{
    // A null buffer is allowed only for a zero-byte read; the count is zeroed before the handle is
    // looked up, so a bad handle still reports 0 bytes.
    if (!bytesReturned || (!buffer && bytesToRead > 0))
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    return onPort(handle,
                  [&](D2xxPort &port) { return port.read(buffer, bytesToRead, bytesReturned); });
}

FT_STATUS FT_Write(FT_HANDLE handle, const void *buffer, std::uint32_t bytesToWrite,
                   std::uint32_t *bytesWritten)
{
    if (!bytesWritten || (!buffer && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    return onPort(handle,
                  [&](D2xxPort &port) { return port.write(buffer, bytesToWrite, bytesWritten); });
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    return onPort(handle, [&](D2xxPort &port) { return port.setBaudRate(baudRate); });
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity)
{
    return onPort(handle, [&](D2xxPort &port) {
        return port.setDataCharacteristics(wordLength, stopBits, parity);
    });
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                         std::uint32_t writeTimeoutMs)
{
    return onPort(handle,
                  [&](D2xxPort &port) { return port.setTimeouts(readTimeoutMs, writeTimeoutMs); });
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs)
{
    return onPort(handle, [&](D2xxPort &port) { return port.setLatencyTimer(latencyMs); });
}

FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t *latencyMs)
{
    if (!latencyMs)
        return FT_INVALID_PARAMETER;
    return onPort(handle, [&](D2xxPort &port) { return port.getLatencyTimer(latencyMs); });
}

FT_STATUS FT_GetModemStatus(FT_HANDLE handle, std::uint32_t *status)
{
    if (!status)
        return FT_INVALID_PARAMETER;
    return onPort(handle, [&](D2xxPort &port) { return port.getModemStatus(status); });
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t *rxBytes)
{
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    return onPort(handle, [&](D2xxPort &port) { return port.getQueueStatus(rxBytes); });
}
