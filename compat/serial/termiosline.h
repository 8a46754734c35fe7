#ifndef TERMIOSLINE_H
#define TERMIOSLINE_H

#include "qextserialbase.h"

#include <QString>

// A line as the terminal driver holds it, in the kernel's flag values.
struct LineFlags
{
    quint32 iflag = 0;
    quint32 oflag = 0;
    quint32 cflag = 0;
    quint32 lflag = 0;
    quint32 speed = 0; // bits per second, both directions
};

// Calls into the terminal driver. The only place that sees the kernel's
// termios2, which also carries speeds that have no B-constant (256000 bit/s).
namespace TermiosLine {

// The line for valid settings: 8-bit clean and raw (no echo, signals or
// character translation), modem lines ignored, breaks ignored. With parity on,
// characters received with a parity or framing error are marked in the input
// (INPCK | PARMRK), for ParityMarkDecoder.
LineFlags lineFlagsFor(const PortSettings &settings);

// Empty when the driver holds what was wanted, else what it changed. Speeds
// within 2 % count as equal (a driver may report its divisor's exact speed).
// A pseudo-terminal always reports 8 data bits without parity, so those are
// not compared there.
QString difference(const LineFlags &wanted, const LineFlags &held, bool pseudoTerminal);

// Whether the driver marks receive errors in the input stream.
bool marksParityErrors(const LineFlags &held);

// False with errno set on failure.
bool read(int fd, LineFlags *flags);
bool write(int fd, const LineFlags &flags);

bool isPseudoTerminal(int fd);
// Takes the line for this descriptor alone, as a serial port is on other
// systems: a second claim fails (flock, also between privileged processes)
// and so do further opens of the device (TIOCEXCL). False with errno set.
bool claim(int fd);
// Lets the device be opened again; the lock goes with the descriptor.
void release(int fd);
// Drops whatever waits in both queues.
void discardQueues(int fd);
// Bytes waiting to be read / to be sent; -1 on failure.
qint64 inputQueue(int fd);
qint64 outputQueue(int fd);

} // namespace TermiosLine

#endif // TERMIOSLINE_H
