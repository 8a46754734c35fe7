#ifndef SIMFUNCTIONS_H
#define SIMFUNCTIONS_H

#include "simdrive.h"

#include <QHash>

// The register functions every drive answers: 3, 4, 6 and 0x10.
QHash<quint8, SimFunction> simStandardFunctions();
// Those and the drive's own (diagnostics, special registers, loader codes),
// with the motion and addressing models over them.
QHash<quint8, SimFunction> simDriveFunctions();

// Request-length rules for function tables (lengths count the CRC).
std::function<int(const QByteArray &)> simFixedLength(int length);
// A byte count at countOffset followed by that many data bytes and the CRC.
std::function<int(const QByteArray &)> simCountedLength(int countOffset);

// A 16-bit big-endian field of a request, and count of them from offset.
int simWord(const QByteArray &request, int offset);
QVector<quint16> simWords(const QByteArray &request, int offset, int count);
void simAppendWord(QByteArray &pdu, quint16 value);

// A holding-register write (function 6 or 0x10) as start and values; empty
// values for any other function, or when the request is too short for what
// it claims (the function itself refuses it).
struct SimWrite
{
    int start = 0;
    QVector<quint16> values;

    bool covers(int reg) const { return reg >= start && reg < start + values.size(); }
    quint16 at(int reg) const { return values.at(reg - start); }
};
SimWrite simWriteOf(const QByteArray &request);
// Function 6 or 0x10 watched by a model of the drive: `acceptable` may refuse
// a write before it runs (exception 3), `applied` sees it once the drive has
// taken it (a normal reply).
SimFunction simWatchWrites(const SimFunction &inner, bool (*acceptable)(const SimWrite &),
                           void (*applied)(SimDriveState &, const SimWrite &));

// The reply to a read of count registers from start: header (the function
// code and any sub-function), the byte count and the values; or the
// exception reply with errorFunction when the read is refused.
QByteArray simReadReply(const SimRegisterBank &bank, int start, int count, const QByteArray &header,
                        quint8 errorFunction);

#endif // SIMFUNCTIONS_H
