#ifndef D2XX_H
#define D2XX_H

#include <cstdint>

// The USB adapter's call interface: the D2XX function names the bus device
// calls, served by the back end chosen in d2xxbackend.h (libftdi1 unless a
// test selects the fake). Every call returns FT_OK (0) on success.

// Exported from the shared library the calls are linked into, whatever its
// default symbol visibility, so that tests can select a back end.
#define D2XX_API __attribute__((visibility("default")))

using FT_HANDLE = void *;
using FT_STATUS = std::uint32_t;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1, // null, closed or never opened
    FT_DEVICE_NOT_FOUND = 2, // no adapter at that index
    FT_DEVICE_NOT_OPENED = 3, // the adapter is there but could not be claimed
    FT_IO_ERROR = 4, // a USB transfer failed
    FT_INVALID_PARAMETER = 5, // a setting the adapter cannot take, or a null pointer
    FT_INVALID_BAUD_RATE = 6,
    FT_OTHER_ERROR = 7, // the USB stack is not available
};

// FT_ListDevices flag: the first argument points to a uint32_t that receives
// the number of adapters; the second is unused.
constexpr std::uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;

// Line status bits in FT_GetModemStatus: the modem lines in the first byte,
// the line status in the second.
constexpr std::uint32_t FT_LINE_STATUS_PARITY_ERROR = 0x0400u;

D2XX_API FT_STATUS FT_ListDevices(void *pArg1, void *pArg2, std::uint32_t flags);
D2XX_API FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle);
D2XX_API FT_STATUS FT_Close(FT_HANDLE handle);
// Reads up to bytesToRead, waiting at most the read timeout for them.
D2XX_API FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, std::uint32_t bytesToRead,
                           std::uint32_t *bytesReturned);
D2XX_API FT_STATUS FT_Write(FT_HANDLE handle, const void *buffer, std::uint32_t bytesToWrite,
                            std::uint32_t *bytesWritten);
D2XX_API FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate);
// wordLength 7 or 8; stopBits 0 = 1, 1 = 1.5, 2 = 2; parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space.
D2XX_API FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                             std::uint8_t stopBits, std::uint8_t parity);
D2XX_API FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                                  std::uint32_t writeTimeoutMs);
D2XX_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs);
D2XX_API FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, std::uint8_t *latencyMs);
D2XX_API FT_STATUS FT_GetModemStatus(FT_HANDLE handle, std::uint32_t *status);
// Bytes received and waiting to be read.
D2XX_API FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t *rxBytes);

#endif // D2XX_H
