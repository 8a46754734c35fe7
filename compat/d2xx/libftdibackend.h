#ifndef LIBFTDIBACKEND_H
#define LIBFTDIBACKEND_H

#include "d2xxbackend.h"

// The adapters on the USB bus, through libftdi1. Listing and opening take a
// fresh libftdi context each; an open port keeps its own.
class LibFtdiBackend : public D2xxBackend
{
public:
    static LibFtdiBackend &instance();

    FT_STATUS countDevices(std::uint32_t *count) override;
    FT_STATUS open(int index, std::unique_ptr<D2xxPort> *port) override;
};

#endif // LIBFTDIBACKEND_H
