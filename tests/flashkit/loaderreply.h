#ifndef LOADERREPLY_H
#define LOADERREPLY_H

#include <QByteArray>

// A loader's accepted coded reply as the master delivers it: address, code,
// a spare byte, status 0, the value big-endian and two CRC bytes (not read).
inline QByteArray loaderReply(int nAddr, quint8 code, quint32 value)
{
    QByteArray reply;
    reply.append(char(nAddr)).append(char(code)).append('\0').append('\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        reply.append(char(quint8(value >> shift)));
    return reply.append("\xAB\xCD", 2);
}

#endif // LOADERREPLY_H
