#ifndef D2XXBACKEND_H
#define D2XXBACKEND_H

#include "d2xx.h"

#include <memory>

// One open adapter. A port is used by one thread at a time; it closes the
// adapter when destroyed.
class D2XX_API D2xxPort
{
public:
    virtual ~D2xxPort();

    virtual FT_STATUS setBaudRate(std::uint32_t baudRate) = 0;
    virtual FT_STATUS setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) = 0;
    virtual FT_STATUS setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual FT_STATUS setLatencyTimer(std::uint8_t ms) = 0;
    virtual FT_STATUS getLatencyTimer(std::uint8_t *ms) = 0;
    virtual FT_STATUS getModemStatus(std::uint32_t *status) = 0;
    virtual FT_STATUS getQueueStatus(std::uint32_t *rxBytes) = 0;
    virtual FT_STATUS read(void *buffer, std::uint32_t size, std::uint32_t *got) = 0;
    virtual FT_STATUS write(const void *buffer, std::uint32_t size, std::uint32_t *written) = 0;
};

// Where the D2XX calls go: counting adapters and opening one by index.
class D2XX_API D2xxBackend
{
public:
    virtual ~D2xxBackend();

    virtual FT_STATUS countDevices(std::uint32_t *count) = 0;
    virtual FT_STATUS open(int index, std::unique_ptr<D2xxPort> *port) = 0;
};

// Selects the back end of FT_ListDevices and FT_Open; nullptr selects
// libftdi1. Returns the previous selection (nullptr for libftdi1). Handles
// already open keep working with the back end that opened them. The caller
// keeps ownership and keeps the back end alive while it is selected.
D2XX_API D2xxBackend *d2xxSetBackend(D2xxBackend *backend);

#endif // D2XXBACKEND_H
