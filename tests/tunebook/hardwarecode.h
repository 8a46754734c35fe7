#ifndef HARDWARECODE_H
#define HARDWARECODE_H

#include <algorithm.h>
#include <fieldlink.h>

#include <QByteArray>
#include <QtTest>

// Gives the master the record of a hardware-version reply for the address,
// as if the motor had answered the version read.
inline void setHardwareCode(int nAddr, quint32 code)
{
    QByteArray parsed = QByteArray::fromHex("000400040400000000");
    parsed[0] = char(nAddr);
    Algorithm::UInt2ByteArrayR(code, parsed, 5, 4);
    Algorithm::AppendCRC16(parsed);
    QVERIFY(QMetaObject::invokeMethod(&Fieldlink::getInstance(), "parseHardwareVersion",
                                      Q_ARG(QByteArray, parsed)));
}

#endif // HARDWARECODE_H
