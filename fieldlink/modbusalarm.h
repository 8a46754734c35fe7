#ifndef MODBUSALARM_H
#define MODBUSALARM_H

#include "fieldlink_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Tells exception replies apart from other received frames and names their
// exception code. Read-only after construction, so any thread may ask.
class FIELDLINK_EXPORT ModbusAlarm
{
public:
    static ModbusAlarm &getInstance();

    ModbusAlarm(const ModbusAlarm &other);
    ModbusAlarm &operator=(const ModbusAlarm &other);
    ~ModbusAlarm();

    // True for an exception reply: a received RTU frame of exactly 5 bytes
    // (CRC included) whose function byte has the error bit (0x81 and above).
    // text then gets the exception code's text; otherwise it is left as it is.
    bool checkAlarm(const QByteArray &frame, QString &text) const;

private:
    ModbusAlarm();

    QMap<quint8, QString> m_texts;
};

#endif // MODBUSALARM_H
