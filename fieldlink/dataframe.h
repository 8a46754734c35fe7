#ifndef DATAFRAME_H
#define DATAFRAME_H

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One Modbus frame as it travels between the send thread, the master and the
// pages. Copied by value across threads; header-only so that the frame log
// can use it without linking the master.
struct DataFrame
{
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    // Microseconds since the bus device's timer mark (first byte written or
    // first bytes read). While the request waits in the send queue it holds
    // the reply timeout (ms) in the low 32 bits and the attempts in the high
    // 32 bits: timeout + attempts * 2^32.
    qint64 timestamp = 0;
    QString timeText; // "HH:mm:ss.zzz" when the send thread handed it on
    qint32 reserved3 = 0;
    QByteArray datas; // RTU frame with CRC-16, low byte first
    QByteArray parsedDatas; // received frames: reply with the start register inserted
    qint32 direction = 0; // 1 = sent by the master, 0 = received

    enum Direction { Received = 0, Sent = 1 };
};

Q_DECLARE_METATYPE(DataFrame)

#endif // DATAFRAME_H
