/*
 * Builds the function tables of a simulated drive. The four standard register functions read and
 * write a drive's banks, and simDriveFunctions merges the vendor table and then the motion, alarm
 * and addressing additions over them. Handlers receive a CRC-checked request (address, code, data)
 * and return a reply PDU or an exception PDU. Length rules tell the bus where a request frame ends
 * before any handler sees it. simWatchWrites lets a model veto or observe holding-register writes
 * without changing the handler it wraps.
 */
#include "simfunctions.h"

#include "algorithm.h"
#include "simaddressing.h"
#include "simalarmfunctions.h"
#include "simmotion.h"
#include "simvendorfunctions.h"

namespace {

// The usual register limits per request: 125 read, 123 written.
enum { MaxReadCount = 125, MaxWriteCount = 123 };

quint8 functionOf(const QByteArray &request)
{
    return quint8(request.at(1));
}

QByteArray readRegisters(const SimRegisterBank &bank, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    // The reply header is just the function code byte, and errors use the code with bit 7 set.
    return simReadReply(bank, simWord(request, 2), simWord(request, 4), request.mid(1, 1),
                        quint8(function | 0x80));
}

QByteArray writeSingle(SimRegisterBank &bank, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    const int reg = simWord(request, 2);
    // Checked first, so a single write outside the bank gets exception 2 before any hook runs.
    if (!bank.contains(reg, 1))
        return simExceptionReply(function, SimIllegalAddress);
    const quint8 refusal = bank.write(reg, {quint16(simWord(request, 4))});
    if (refusal)
        return simExceptionReply(function, refusal);
    // A normal reply echoes request bytes 1-5: code, register and value.
    return request.mid(1, 5);
}

SimReply writeMultiple(SimDriveState &drive, const QByteArray &request)
{
    const quint8 function = functionOf(request);
    const int start = simWord(request, 2);
    const int count = simWord(request, 4);
    const int byteCount = quint8(request.at(6));
    // For count 2 the byte count must be 4 and the request exactly 7 + 4 = 11 bytes; any mismatch
    // is exception 3.
    if (count < 1 || count > MaxWriteCount || byteCount != 2 * count ||
        request.size() != 7 + byteCount)
        return simExceptionReply(function, SimIllegalValue);
    const QVector<quint16> values = simWords(request, 7, count);
    SimReply command;
    // When simCommandWrite takes the write, its reply is returned and the holding bank is not
    // written.
    if (simCommandWrite(drive, start, values, command))
        return command;
    SimRegisterBank &bank = drive.holding;
    if (!bank.contains(start, count))
        return simExceptionReply(function, SimIllegalAddress);
    const quint8 refusal = bank.write(start, values);
    if (refusal)
        return simExceptionReply(function, refusal);
    // The reply echoes code, start and count.
    return request.mid(1, 5);
}

} // namespace

int simWord(const QByteArray &request, int offset)
{
    return int(Algorithm::ByteArray2UIntR(request, offset, 2));
}

QVector<quint16> simWords(const QByteArray &request, int offset, int count)
{
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(simWord(request, offset + 2 * i)));
    return values;
}

void simAppendWord(QByteArray &pdu, quint16 value)
{
    pdu.append(char(value >> 8));
    pdu.append(char(value & 0xFF));
}

SimWrite simWriteOf(const QByteArray &request)
{
    SimWrite w;
    // A request shorter than 6 bytes is treated as no write.
    switch (request.size() >= 6 ? functionOf(request) : 0) {
    case 0x06:
        w.start = simWord(request, 2);
        w.values = {quint16(simWord(request, 4))};
        break;
    case 0x10: {
        const int count = request.size() >= 7 ? simWord(request, 4) : 0;
        // A claimed count longer than the data leaves values empty, so simWords never reads past
        // the request.
        if (request.size() >= 7 + 2 * count) {
            w.start = simWord(request, 2);
            w.values = simWords(request, 7, count);
        }
        break;
    }
    default:
        break;
    }
    return w;
}

SimFunction simWatchWrites(const SimFunction &inner, bool (*acceptable)(const SimWrite &),
                           void (*applied)(SimDriveState &, const SimWrite &))
{
    SimFunction f = inner;
    f.handle = [inner, acceptable, applied](SimDriveState &drive,
                                            const QByteArray &request) -> SimReply {
        const quint8 code = functionOf(request);
        const SimWrite w = simWriteOf(request);
        // The veto comes before the inner handler, so a refused write changes nothing. acceptable
        // is also called for requests that are not writes, with empty values.
        if (!acceptable(w))
            return simExceptionReply(code, SimIllegalValue);
        const SimReply reply = inner.handle(drive, request);
        // applied runs only for a parsed write whose reply carries the request's own code, so
        // never after an exception (code | 0x80) or no reply.
        if (!w.values.isEmpty() && !reply.pdu.isEmpty() && quint8(reply.pdu.at(0)) == code)
            applied(drive, w);
        return reply;
    };
    return f;
}

QByteArray simReadReply(const SimRegisterBank &bank, int start, int count, const QByteArray &header,
                        quint8 errorFunction)
{
    // The count is checked before the address: a count of 0 gives exception 3 even at a bad start.
    if (count < 1 || count > MaxReadCount)
        return simExceptionPdu(errorFunction, SimIllegalValue);
    if (!bank.contains(start, count))
        return simExceptionPdu(errorFunction, SimIllegalAddress);
    QByteArray pdu = header;
    // The byte count is twice the count, at most 250, so it fits the byte.
    pdu.append(char(2 * count));
    const QVector<quint16> values = bank.values(start, count);
    for (quint16 value : values)
        simAppendWord(pdu, value);
    return pdu;
}

std::function<int(const QByteArray &)> simFixedLength(int length)
{
    return [length](const QByteArray &) { return length; };
}

std::function<int(const QByteArray &)> simCountedLength(int countOffset)
{
    return [countOffset](const QByteArray &frame) {
        // Returns 0 until the count byte has arrived. For 0x10 with countOffset 6 and a count byte
        // of 4, the length is 6 + 1 + 4 + 2 = 13.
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
    // Vendor entries replace standard ones with the same code; the motion, alarm and addressing
    // additions follow in that order.
    for (auto it = vendor.cbegin(); it != vendor.cend(); ++it)
        table.insert(it.key(), it.value());
    simAddMotion(table);
    simAddAlarmFunctions(table);
    simAddAddressing(table);
    return table;
}
