#ifndef RTUFRAME_H
#define RTUFRAME_H

#include "algorithm.h"

#include <QByteArray>

// Hexadecimal frame without CRC -> RTU frame with CRC.
inline QByteArray rtu(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

#endif // RTUFRAME_H
