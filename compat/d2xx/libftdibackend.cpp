/*
 * Implements the D2XX back end over libftdi1. Each count or open builds a fresh libftdi context
 * and device list through findAdapters. open walks that list to the requested index, opens the
 * adapter and moves the context into a LibFtdiPort, which closes the adapter when it is destroyed.
 * The port turns libftdi's reads, which return whatever has arrived, into D2XX reads that wait for
 * data. It does this by pulling chunks into its own buffer, which also feeds the queue status.
 * Settings map D2XX arguments onto libftdi calls, and negative libftdi results become FT_ status
 * codes.
 */
#include "libftdibackend.h"

#include <ftdi.h>

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

enum {
    ChunkBytes = 4096, // one transfer from the chip
    MaxBufferedBytes = 64 * 1024, // past this the layer stops pulling until read
    MinUsbReadTimeoutMs = 16, // the chip answers every latency period; give it room
};

struct ContextDeleter
{
    void operator()(ftdi_context *context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

struct ListDeleter
{
    void operator()(ftdi_device_list *list) const { ftdi_list_free2(list); }
};
using DeviceList = std::unique_ptr<ftdi_device_list, ListDeleter>;

// A fresh libftdi context and the adapters it finds.
FT_STATUS findAdapters(Context *context, DeviceList *list, int *found)
{
    context->reset(ftdi_new());
    if (!*context)
        return FT_OTHER_ERROR;
    ftdi_device_list *head = nullptr;
    *found = ftdi_usb_find_all(context->get(), &head, 0, 0);
    list->reset(head);
    // The list is taken over before the count is checked, so DeviceList frees whatever libftdi
    // allocated either way.
    return *found < 0 ? FT_OTHER_ERROR : FT_OK;
}

// D2XX reads wait for data; libftdi reads return what the chip has. The
// port keeps what it pulled from the chip so that the queue status can
// count it and reads can wait for more.
class LibFtdiPort : public D2xxPort
{
public:
    explicit LibFtdiPort(Context context) : m_context(std::move(context)) { }
    ~LibFtdiPort() override { ftdi_usb_close(m_context.get()); }

    FT_STATUS setBaudRate(std::uint32_t baudRate) override
    {
        // The rate is passed to libftdi as an int, so values above INT_MAX are refused before the
        // cast; 0 and rates libftdi rejects also give FT_INVALID_BAUD_RATE.
        if (baudRate == 0 || baudRate > INT_MAX ||
            ftdi_set_baudrate(m_context.get(), int(baudRate)) < 0)
            return FT_INVALID_BAUD_RATE;
        return FT_OK;
    }

    FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                     std::uint8_t parity) override
    {
        // The chip frames 7 or 8 data bits only.
        if ((wordLength != BITS_7 && wordLength != BITS_8) || stopBits > STOP_BIT_2 ||
            parity > SPACE)
            return FT_INVALID_PARAMETER;
        // The casts rely on the D2XX codes matching libftdi's enum values. For example, stopBits 1
        // is STOP_BIT_15, and parity 4 is SPACE.
        const int result =
                ftdi_set_line_property(m_context.get(), ftdi_bits_type(wordLength),
                                       ftdi_stopbits_type(stopBits), ftdi_parity_type(parity));
        return result < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override
    {
        const std::uint32_t limit = INT_MAX;
        // The read timeout is kept only for the waiting loop in read. The USB transfer timeout is
        // floored at 16 ms and the write timeout at 1 ms. Example: setTimeouts(0, 0) stores 0,
        // sets usb_read_timeout to 16 and sets usb_write_timeout to 1.
        m_readTimeoutMs = std::min(readMs, limit);
        m_context->usb_read_timeout =
                int(std::max<std::uint32_t>(m_readTimeoutMs, MinUsbReadTimeoutMs));
        m_context->usb_write_timeout = int(std::max<std::uint32_t>(std::min(writeMs, limit), 1));
        return FT_OK;
    }

    FT_STATUS setLatencyTimer(std::uint8_t ms) override
    {
        if (ms == 0)
            return FT_INVALID_PARAMETER;
        return ftdi_set_latency_timer(m_context.get(), ms) < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS getLatencyTimer(std::uint8_t *ms) override
    {
        unsigned char latency = 0;
        if (ftdi_get_latency_timer(m_context.get(), &latency) < 0)
            return FT_IO_ERROR;
        *ms = latency;
        return FT_OK;
    }

    FT_STATUS getModemStatus(std::uint32_t *status) override
    {
        unsigned short bits = 0;
        if (ftdi_poll_modem_status(m_context.get(), &bits) < 0)
            return FT_IO_ERROR;
        *status = bits;
        return FT_OK;
    }

    FT_STATUS getQueueStatus(std::uint32_t *rxBytes) override
    {
        // Pulls once before counting, so bytes still in the chip are included; the count is
        // written even when that pull fails, and the failure is returned.
        const FT_STATUS status = pull();
        *rxBytes = std::uint32_t(m_buffer.size());
        return status;
    }

    FT_STATUS read(void *buffer, std::uint32_t size, std::uint32_t *got) override
    {
        QElapsedTimer waited;
        waited.start();
        // The timeout is checked only after a pull, so a short buffer gets at least one pull even
        // with a 0 ms timeout; a size of 0 skips the loop and returns 0 bytes.
        while (m_buffer.size() < size) {
            const FT_STATUS status = pull();
            if (status != FT_OK)
                return status;
            if (waited.elapsed() >= qint64(m_readTimeoutMs))
                break;
        }
        // Example: with 10 bytes buffered and size 4, 4 bytes are copied and 6 stay for the next
        // read; a failed pull above returns early and leaves the buffer untouched.
        const std::size_t n = std::min<std::size_t>(size, m_buffer.size());
        if (n > 0)
            std::memcpy(buffer, m_buffer.data(), n);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(n));
        *got = std::uint32_t(n);
        return FT_OK;
    }

    FT_STATUS write(const void *buffer, std::uint32_t size, std::uint32_t *written) override
    {
        // Sizes above INT_MAX are cut to INT_MAX, so written can be less than size; the count
        // libftdi returns is reported as it is.
        const int n = int(std::min<std::uint32_t>(size, INT_MAX));
        const int result =
                ftdi_write_data(m_context.get(), static_cast<const unsigned char *>(buffer), n);
        if (result < 0)
            return FT_IO_ERROR;
        *written = std::uint32_t(result);
        return FT_OK;
    }

private:
    // One transfer of what the chip has received.
    FT_STATUS pull()
    {
        // At 64 KiB buffered nothing more is read, and further data waits in the chip until reads
        // drain this buffer.
        if (m_buffer.size() >= MaxBufferedBytes)
            return FT_OK;
        unsigned char chunk[ChunkBytes];
        const int n = ftdi_read_data(m_context.get(), chunk, sizeof chunk);
        if (n < 0)
            return FT_IO_ERROR;
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        return FT_OK;
    }

    Context m_context;
    std::vector<unsigned char> m_buffer;
    std::uint32_t m_readTimeoutMs = 0;
};

} // namespace

LibFtdiBackend &LibFtdiBackend::instance()
{
    static LibFtdiBackend backend;
    return backend;
}

FT_STATUS LibFtdiBackend::countDevices(std::uint32_t *count)
{
    Context context;
    DeviceList list;
    int found = 0;
    const FT_STATUS status = findAdapters(&context, &list, &found);
    if (status == FT_OK)
        *count = std::uint32_t(found);
    return status;
}

FT_STATUS LibFtdiBackend::open(int index, std::unique_ptr<D2xxPort> *port)
{
    Context context;
    DeviceList list;
    int found = 0;
    const FT_STATUS status = findAdapters(&context, &list, &found);
    if (status != FT_OK)
        return status;
    ftdi_device_list *node = list.get();
    // Takes index steps along the list. For example, index 2 with two adapters ends on a null node
    // and gives FT_DEVICE_NOT_FOUND.
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    if (!node)
        return FT_DEVICE_NOT_FOUND;
    // On failure the context is freed as the function returns; on success it moves into the port,
    // which owns the opened device from here on.
    if (ftdi_usb_open_dev(context.get(), node->dev) < 0)
        return FT_DEVICE_NOT_OPENED;
    port->reset(new LibFtdiPort(std::move(context)));
    return FT_OK;
}
