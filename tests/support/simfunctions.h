#ifndef SIMFUNCTIONS_H
#define SIMFUNCTIONS_H

#include "simdrive.h"

#include <QHash>

// The register functions every drive answers: 3, 4, 6 and 0x10.
QHash<quint8, SimFunction> simStandardFunctions();
// Those and the drive's own (diagnostics, special registers, loader codes).
QHash<quint8, SimFunction> simDriveFunctions();

// Request-length rules for function tables (lengths count the CRC).
std::function<int(const QByteArray &)> simFixedLength(int length);
// A byte count at countOffset followed by that many data bytes and the CRC.
std::function<int(const QByteArray &)> simCountedLength(int countOffset);

#endif // SIMFUNCTIONS_H
