#include "ptypair.h"

// The kernel's termios2 carries the speed as a number, also for speeds
// without a B-constant; <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool PtyPair::slaveLine(PtyLine *line) const
{
    termios2 held{};
    if (m_slave < 0 || ioctl(m_slave, TCGETS2, &held) != 0)
        return false;
    line->iflag = held.c_iflag;
    line->oflag = held.c_oflag;
    line->cflag = held.c_cflag;
    line->lflag = held.c_lflag;
    line->speed = held.c_ospeed;
    return true;
}
