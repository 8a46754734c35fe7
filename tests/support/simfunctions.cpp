#include "simfunctions.h"

#include "algorithm.h"
#include "simvendorfunctions.h"

namespace {

enum { MaxReadCount = 125, MaxWriteCount = 123 };

int word(const QByteArray &request, int offset)
{
    return int(Algorithm::ByteArray2UIntR(request, offset, 2));
}

void appendWord(QByteArray &pdu, quint16 value)
{
    pdu.append(char(value >> 8));
    pdu.append(char(value & 0xFF));
}

quint8 functionOf(const QByteArray &request)
{
    return quint8(request.at(1));
}

QByteArray readRegisters(const SimRegisterBank &bank, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    const int start = word(request, 2);
    const int count = word(request, 4);
    if (count < 1 || count > MaxReadCount)
        return simExceptionReply(function, SimIllegalValue);
    if (!bank.contains(start, count))
        return simExceptionReply(function, SimIllegalAddress);
    QByteArray pdu;
    pdu.append(char(function));
    pdu.append(char(2 * count));
    const QVector<quint16> values = bank.values(start, count);
    for (quint16 value : values)
        appendWord(pdu, value);
    return pdu;
}

QByteArray writeSingle(SimRegisterBank &bank, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    const int reg = word(request, 2);
    if (!bank.contains(reg, 1))
        return simExceptionReply(function, SimIllegalAddress);
    const quint8 refusal = bank.write(reg, {quint16(word(request, 4))});
    if (refusal)
        return simExceptionReply(function, refusal);
    return request.mid(1, 5);
}

SimReply writeMultiple(SimDriveState &drive, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    const int start = word(request, 2);
    const int count = word(request, 4);
    const int byteCount = quint8(request.at(6));
    if (count < 1 || count > MaxWriteCount || byteCount != 2 * count ||
        request.size() != 7 + byteCount)
        return simExceptionReply(function, SimIllegalValue);
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(word(request, 7 + 2 * i)));
    SimReply command;
    if (simCommandWrite(drive, start, values, command))
        return command;
    SimRegisterBank &bank = drive.holding;
    if (!bank.contains(start, count))
        return simExceptionReply(function, SimIllegalAddress);
    const quint8 refusal = bank.write(start, values);
    if (refusal)
        return simExceptionReply(function, refusal);
    return request.mid(1, 5);
}

} // namespace

std::function<int(const QByteArray &)> simFixedLength(int length)
{
    return [length](const QByteArray &) { return length; };
}

std::function<int(const QByteArray &)> simCountedLength(int countOffset)
{
    return [countOffset](const QByteArray &frame) {
        if (frame.size() <= countOffset)
            return 0;
        return countOffset + 1 + int(quint8(frame.at(countOffset))) + 2;
    };
}

QHash<quint8, SimFunction> simStandardFunctions()
{
    QHash<quint8, SimFunction> table;
    table.insert(0x03, {simFixedLength(8), [](SimDriveState &drive, const QByteArray &request) {
                            return readRegisters(drive.holding, request);
                        }});
    table.insert(0x04, {simFixedLength(8), [](SimDriveState &drive, const QByteArray &request) {
                            return readRegisters(drive.input, request);
                        }});
    table.insert(0x06, {simFixedLength(8), [](SimDriveState &drive, const QByteArray &request) {
                            return writeSingle(drive.holding, request);
                        }});
    table.insert(0x10, {simCountedLength(6), [](SimDriveState &drive, const QByteArray &request) {
                            return writeMultiple(drive, request);
                        }});
    return table;
}

QHash<quint8, SimFunction> simDriveFunctions()
{
    QHash<quint8, SimFunction> table = simStandardFunctions();
    const QHash<quint8, SimFunction> vendor = simVendorFunctions();
    for (auto it = vendor.cbegin(); it != vendor.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}
