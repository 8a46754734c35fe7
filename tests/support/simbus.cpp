/*
 * Simulates a shared Modbus RTU line with no thread of its own: every public call takes the mutex
 * and runs advance() up to the clock's now before acting. Master writes become time-stamped bytes
 * in toDrives, and advance() feeds them into the request being gathered. A frame ends on a
 * silence, or on reaching its expected length with a good CRC, and each addressed drive is then
 * served through the function table. Replies are queued as time-stamped bytes in toMaster, which
 * read() hands out once due. A journal of requests, replies and noise, ordered by start time,
 * records the wire, with replies held in unsent until their last byte has arrived.
 */
#include "simbus.h"

#include "algorithm.h"
#include "simfunctions.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

Q_LOGGING_CATEGORY(lcSimDrive, "kelbench.simdrive")

namespace {

enum {
    MaxAddress = 247,
    MaxRequestBytes = 2048, // longer than any request of the protocol
    MaxUnreadNoise = 4096, // a reader that falls behind loses noise, like a UART
    NoiseSampleBytes = 256, // noise bytes kept in the journal
    MinSilenceUs = 1750, // the fixed 3.5-character time above 19200 baud
};

const char NoiseByte = char(0xFF); // a run of it never ends in a matching CRC

struct TimedByte
{
    qint64 dueUs; // when the byte has fully arrived
    char byte;
};

// Like Algorithm::isModbusFrameComplete, but down to 4 bytes: a request of
// address and code alone (the bootloader's) is a frame too.
bool crcMatches(const QByteArray &frame)
{
    const int n = frame.size();
    // Below 4 bytes there is no room for address, function code and a 2-byte CRC.
    return n >= 4 &&
            Algorithm::CalcCRC16(frame.left(n - 2)) == Algorithm::ByteArray2UIntR(frame, n - 2, 2);
}

} // namespace

struct SimBus::Private
{
    mutable QMutex mutex;
    std::function<qint64()> clock;
    int baud = 0;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 1;
    int bitsPerChar = 10;
    bool emulation = false;
    std::vector<std::unique_ptr<SimDrive>> drives;
    // Each bus starts with its own copy of the default table; setFunction() changes it for all
    // drives on this bus.
    QHash<quint8, SimFunction> functions = simDriveFunctions();

    // Master to drives: bytes on the wire and the request being gathered.
    std::deque<TimedByte> toDrives;
    // Wire time at which the last queued master byte ends; a new write starts no earlier, so
    // successive writes queue back to back.
    qint64 toDrivesFreeUs = 0;
    QByteArray request;
    qint64 requestFirstUs = 0;
    // Start of the first byte and end of the last one; the frame-ending silence is counted from
    // requestLastUs.
    qint64 requestLastUs = 0;

    // Drives to master.
    std::deque<TimedByte> toMaster;
    qint64 toMasterFreeUs = 0;
    // While set, this drive holds the line with an endless noise run, and scheduleReply() drops
    // every other reply.
    SimDrive *noiseDrive = nullptr;
    qint64 noiseNextUs = 0;
    int noiseEntry = -1; // journal index of the noise run

    QVector<SimJournalEntry> journal;
    QVector<SimJournalEntry> unsent; // replies not yet wholly on the wire

    qint64 now() const { return clock ? clock() : SimBus::monotonicUs(); }
    bool timed() const { return emulation && baud > 0; }
    qint64 charUs() const;
    qint64 wireUs(qint64 chars) const
    {
        // Rounded to the nearest microsecond: one character at 9600 baud 8N1 is (10 * 1000000 +
        // 4800) / 9600 = 1042 us. Untimed lines return 0, so bytes are due at once.
        return timed() ? (chars * bitsPerChar * 1000000 + baud / 2) / baud : 0;
    }
    // Untimed lines use 115200 for the character and silence times.
    int lineBaud() const { return baud > 0 ? baud : 115200; }
    qint64 silenceUs() const
    {
        // Seven half characters keep the 3.5 factor in integers: at 9600 8N1 (70000000 + 9600) /
        // 19200 = 3646 us, while at 115200 the result of 304 us is raised to 1750.
        const qint64 halfChars = qint64(7) * bitsPerChar * 1000000; // 3.5 characters, doubled
        return std::max<qint64>(MinSilenceUs, (halfChars + lineBaud()) / (2 * lineBaud()));
    }

    void advance(qint64 nowUs);
    void takeRequestByte(const TimedByte &b);
    void endRequest(qint64 endUs);
    bool wellFormed(const QByteArray &frame) const;
    void serve(SimDrive *drive, const QByteArray &request, qint64 endUs);
    void scheduleReply(SimDrive *drive, const SimReply &reply, qint64 endUs);
    qint64 transmit(SimJournalEntry::Kind kind, SimDrive *drive, const QByteArray &bytes,
                    qint64 startUs, int splitAfter = 0, qint64 gapUs = 0);
    void startNoise(SimDrive *drive, qint64 startUs);
    void makeNoise(qint64 nowUs);
    void record(const SimJournalEntry &entry);
    void flushUnsent(qint64 nowUs);
    qint64 nextEventUs(qint64 nowUs) const;
};

qint64 SimBus::Private::charUs() const
{
    // Unlike wireUs(), this ignores the emulation switch, so noise pacing and charTimeUs() always
    // get a nonzero time.
    return (qint64(bitsPerChar) * 1000000 + lineBaud() / 2) / lineBaud();
}

// Brings the line up to nowUs, in wire order: request bytes reach the
// drives, frames end, replies are put on the wire.
void SimBus::Private::advance(qint64 nowUs)
{
    // Bytes are taken one at a time in due order, so a silence inside the queue ends a frame
    // before the next byte joins.
    while (!toDrives.empty() && toDrives.front().dueUs <= nowUs) {
        const TimedByte b = toDrives.front();
        toDrives.pop_front();
        takeRequestByte(b);
    }
    // The end time is the silence's end, not now, so replies are timed from the wire rather than
    // from when the caller polled.
    if (!request.isEmpty() && requestLastUs + silenceUs() <= nowUs)
        endRequest(requestLastUs + silenceUs());
    makeNoise(nowUs);
    flushUnsent(nowUs);
}

// A frame ends on a silence before the byte, or with the byte when it
// completes a frame of the length its function implies with a good CRC.
void SimBus::Private::takeRequestByte(const TimedByte &b)
{
    // The silence is measured up to this byte's start, not its end.
    const qint64 startUs = b.dueUs - wireUs(1);
    if (!request.isEmpty() && requestLastUs + silenceUs() <= startUs)
        endRequest(requestLastUs + silenceUs());
    if (request.isEmpty())
        requestFirstUs = startUs;
    request.append(b.byte);
    requestLastUs = b.dueUs;

    // The function code at index 1 fixes the expected length. If requestLength gives 8, the frame
    // ends at its 8th byte when the CRC matches, without waiting for the silence.
    if (request.size() >= 2) {
        const SimFunction function = functions.value(quint8(request.at(1)));
        const int length = function.requestLength ? function.requestLength(request) : -1;
        if (length == request.size() && crcMatches(request))
            endRequest(b.dueUs);
    }
    // A stream with no silence and no matching frame is cut at MaxRequestBytes, so the request
    // cannot grow without bound.
    if (request.size() >= MaxRequestBytes)
        endRequest(b.dueUs);
}

bool SimBus::Private::wellFormed(const QByteArray &frame) const
{
    if (!crcMatches(frame))
        return false;
    const SimFunction function = functions.value(quint8(frame.at(1)));
    if (!function.requestLength)
        return true; // unknown function: answered with an exception
    // -1: the function's frames carry no length, the silence ended this one.
    const int length = function.requestLength(frame);
    return length < 0 || length == frame.size();
}

void SimBus::Private::endRequest(qint64 endUs)
{
    const QByteArray frame = request;
    // Cleared first, so the next byte taken starts a new frame.
    request.clear();

    SimJournalEntry entry;
    entry.kind = SimJournalEntry::Request;
    entry.bytes = frame;
    // The frame is never empty here: every caller checks that at least one byte was gathered.
    entry.address = quint8(frame.at(0));
    // Malformed frames are still journaled, marked invalid, but reach no drive.
    entry.valid = wellFormed(frame);
    entry.firstUs = requestFirstUs;
    entry.lastUs = requestLastUs;
    record(entry);
    if (!entry.valid) {
        qCDebug(lcSimDrive) << "dropped request" << frame.left(32).toHex(' ') << "length"
                            << frame.size();
        return;
    }

    // Only the CRC is dropped; the PDU passed to handlers still starts with the address byte.
    const QByteArray pdu = frame.left(frame.size() - 2);
    for (const auto &drive : drives) {
        const int address = drive->m_state.address;
        const SimDriveState &state = drive->m_state;
        // Address 0 reaches every drive that is not silenced. A drive still in a reply's silence
        // at the frame's end ignores the frame.
        if (state.faults.silent || state.silentUntilUs > endUs ||
            (entry.address != 0 && entry.address != address))
            continue;
        serve(drive.get(), pdu, endUs);
    }
}

void SimBus::Private::serve(SimDrive *drive, const QByteArray &request, qint64 endUs)
{
    SimDriveState &state = drive->m_state;
    const quint8 code = quint8(request.at(1));
    const SimFunction function = functions.value(code);
    // Handlers see the frame's end as their now, so timed models follow the wire and not the
    // caller's polling.
    state.nowUs = endUs;
    SimReply reply;
    if (state.faults.refuseWith) {
        // A refusing drive answers with an exception without running the handler, and the request
        // is not counted.
        reply = simExceptionPdu(function.errorCodeFor(code), state.faults.refuseWith);
    } else {
        reply = function.handle ? function.handle(state, request)
                                : simExceptionReply(code, SimIllegalFunction);
        ++state.requestsHandled;
    }
    if (reply.silenceMs > 0)
        state.silentUntilUs = endUs + qint64(reply.silenceMs) * 1000;
    // Broadcasts are served but never answered, and an empty PDU means no reply.
    if (quint8(request.at(0)) != 0 && !reply.pdu.isEmpty())
        scheduleReply(drive, reply, endUs);
}

void SimBus::Private::scheduleReply(SimDrive *drive, const SimReply &reply, qint64 endUs)
{
    const SimFaults &f = drive->m_state.faults;
    if (noiseDrive)
        return; // the line is taken by noise
    // Request end, plus the 3.5-character turnaround when timed, plus fault and handler delays. At
    // 9600 8N1 with a 5 ms fault delay the reply starts 3646 + 5000 us after the request ends.
    qint64 start =
            endUs + (timed() ? silenceUs() : 0) + qint64(f.replyDelayMs + reply.delayMs) * 1000;
    // Never before the previous transmission has left the line, so replies of several drives queue
    // instead of overlapping.
    start = std::max(start, toMasterFreeUs);
    if (f.endlessLine) {
        startNoise(drive, start);
        return;
    }

    QByteArray frame;
    frame.append(char(f.replyAddress >= 0 ? f.replyAddress : drive->m_state.address));
    // shortenBy drops PDU bytes before the CRC is computed, so the CRC still matches the shorter
    // frame. truncateBytes below cuts after the CRC.
    frame.append(reply.pdu.left(qMax(0, reply.pdu.size() - qMax(0, f.shortenBy))));
    Algorithm::AppendCRC16(frame);
    if (f.badCrc) {
        // Both CRC bytes are inverted, so the frame's CRC no longer matches.
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0xFF);
        frame[frame.size() - 2] = char(frame.at(frame.size() - 2) ^ 0xFF);
    }
    frame.chop(qBound(0, f.truncateBytes, frame.size()));

    if (!f.garbageBefore.isEmpty())
        start = transmit(SimJournalEntry::Noise, drive, f.garbageBefore, start);
    transmit(SimJournalEntry::Reply, drive, frame, start, f.splitAfter,
             qint64(f.splitGapMs) * 1000);
}

// Puts bytes on the wire to the master from startUs; returns when the last
// one has arrived.
qint64 SimBus::Private::transmit(SimJournalEntry::Kind kind, SimDrive *drive,
                                 const QByteArray &bytes, qint64 startUs, int splitAfter,
                                 qint64 gapUs)
{
    if (bytes.isEmpty())
        return startUs;
    qint64 due = startUs;
    for (int i = 0; i < bytes.size(); ++i) {
        // Bytes from index splitAfter on are held back by gapUs; splitAfter 3 delays the 4th byte
        // onward, leaving a gap inside the frame.
        const qint64 gap = splitAfter > 0 && i >= splitAfter ? gapUs : 0;
        due = startUs + wireUs(i + 1) + gap;
        toMaster.push_back({due, bytes.at(i)});
    }
    toMasterFreeUs = due;

    SimJournalEntry entry;
    entry.kind = kind;
    entry.bytes = bytes;
    entry.address = quint8(bytes.at(0));
    entry.drive = drive->m_state.address;
    // Judged on the bytes actually sent, so faulty replies show as invalid.
    entry.valid = crcMatches(bytes);
    entry.firstUs = startUs;
    entry.lastUs = due;
    // Kept out of the journal until lastUs has passed.
    unsent.append(entry);
    return due;
}

void SimBus::Private::startNoise(SimDrive *drive, qint64 startUs)
{
    noiseDrive = drive;
    noiseNextUs = startUs + charUs();
    noiseEntry = -1;
}

// Noise is paced at the character time even without line emulation, so a
// reader always finds more.
void SimBus::Private::makeNoise(qint64 nowUs)
{
    if (!noiseDrive)
        return;
    // One journal entry per noise run, made when its first byte is due and extended below.
    if (noiseEntry < 0 && noiseNextUs <= nowUs) {
        SimJournalEntry entry;
        entry.kind = SimJournalEntry::Noise;
        entry.drive = noiseDrive->m_state.address;
        entry.firstUs = noiseNextUs - charUs();
        entry.lastUs = entry.firstUs;
        entry.address = quint8(NoiseByte);
        record(entry);
        noiseEntry = journal.size() - 1;
    }
    while (noiseNextUs <= nowUs) {
        // Past MaxUnreadNoise unread bytes, new noise is left out of the queue but still extends
        // the journal entry's time span.
        if (toMaster.size() < MaxUnreadNoise)
            toMaster.push_back({noiseNextUs, NoiseByte});
        SimJournalEntry &entry = journal[noiseEntry];
        // Only the first NoiseSampleBytes bytes are kept as a sample, while lastUs keeps growing.
        if (entry.bytes.size() < NoiseSampleBytes)
            entry.bytes.append(NoiseByte);
        entry.lastUs = noiseNextUs;
        noiseNextUs += charUs();
    }
    // The line counts as busy up to the last noise byte made.
    toMasterFreeUs = std::max(toMasterFreeUs, noiseNextUs - charUs());
}

void SimBus::Private::record(const SimJournalEntry &entry)
{
    auto byStart = [](const SimJournalEntry &a, const SimJournalEntry &b) {
        return a.firstUs < b.firstUs;
    };
    // upper_bound places an entry after those with the same start time, so a reply flushed late
    // still lands in its time slot.
    auto at = std::upper_bound(journal.begin(), journal.end(), entry, byStart);
    // An insert at or before the noise entry shifts it one place, so noiseEntry moves with it.
    if (at != journal.end() && noiseEntry >= 0 && at - journal.begin() <= noiseEntry)
        ++noiseEntry;
    journal.insert(at, entry);
}

void SimBus::Private::flushUnsent(qint64 nowUs)
{
    while (!unsent.isEmpty() && unsent.first().lastUs <= nowUs)
        record(unsent.takeFirst());
}

qint64 SimBus::Private::nextEventUs(qint64 nowUs) const
{
    qint64 next = -1;
    auto consider = [&next](qint64 t) { next = next < 0 ? t : std::min(next, t); };
    if (!toDrives.empty())
        consider(toDrives.front().dueUs);
    if (!request.isEmpty())
        consider(requestLastUs + silenceUs());
    // Bytes already due but not yet read are skipped; only arrivals still to come are events.
    auto firstFuture = std::find_if(toMaster.cbegin(), toMaster.cend(),
                                    [nowUs](const TimedByte &b) { return b.dueUs > nowUs; });
    if (firstFuture != toMaster.cend())
        consider(firstFuture->dueUs);
    if (noiseDrive)
        consider(noiseNextUs);
    return next;
}

SimBus::SimBus() : d(new Private) { }

SimBus::~SimBus() = default;

QMutex &SimBus::mutex() const
{
    return d->mutex;
}

qint64 SimBus::nowLocked() const
{
    return d->now();
}

SimDrive *SimBus::addDrive(int address)
{
    QMutexLocker lock(&d->mutex);
    if (address < 1 || address > MaxAddress)
        return nullptr;
    // Addresses are unique on the bus; a taken one returns nullptr and leaves the list unchanged.
    for (const auto &drive : d->drives) {
        if (drive->m_state.address == address)
            return nullptr;
    }
    // The bus owns its drives; growing the vector moves only the unique_ptrs, so pointers handed
    // out stay valid.
    d->drives.emplace_back(new SimDrive(this, address));
    return d->drives.back().get();
}

SimDrive *SimBus::drive(int address) const
{
    QMutexLocker lock(&d->mutex);
    for (const auto &drive : d->drives) {
        if (drive->m_state.address == address)
            return drive.get();
    }
    return nullptr;
}

QVector<SimDrive *> SimBus::drives() const
{
    QMutexLocker lock(&d->mutex);
    QVector<SimDrive *> list;
    for (const auto &drive : d->drives)
        list.append(drive.get());
    return list;
}

void SimBus::setBaudRate(int baud, int dataBits, int parity, int stopBits)
{
    QMutexLocker lock(&d->mutex);
    // Brought up to now under the old settings first, so a frame already gathered ends by the old
    // silence.
    d->advance(d->now());
    d->baud = std::max(baud, 0);
    d->dataBits = qBound(5, dataBits, 8);
    d->parity = qBound(0, parity, 2);
    d->stopBits = qBound(1, stopBits, 2);
    // For example 8E1 gives 1 + 8 + 1 + 1 = 11 bits per character.
    d->bitsPerChar = 1 + d->dataBits + (d->parity ? 1 : 0) + d->stopBits;
}

int SimBus::baudRate() const
{
    QMutexLocker lock(&d->mutex);
    return d->baud;
}

int SimBus::dataBits() const
{
    QMutexLocker lock(&d->mutex);
    return d->dataBits;
}

int SimBus::parity() const
{
    QMutexLocker lock(&d->mutex);
    return d->parity;
}

int SimBus::stopBits() const
{
    QMutexLocker lock(&d->mutex);
    return d->stopBits;
}

void SimBus::setLineEmulation(bool on)
{
    QMutexLocker lock(&d->mutex);
    d->advance(d->now());
    d->emulation = on;
}

bool SimBus::lineEmulation() const
{
    QMutexLocker lock(&d->mutex);
    return d->emulation;
}

qint64 SimBus::charTimeUs() const
{
    QMutexLocker lock(&d->mutex);
    return d->charUs();
}

qint64 SimBus::silenceUs() const
{
    QMutexLocker lock(&d->mutex);
    return d->silenceUs();
}

void SimBus::write(const QByteArray &bytes)
{
    QMutexLocker lock(&d->mutex);
    const qint64 now = d->now();
    d->advance(now);
    // A write made while earlier bytes are still in flight queues behind them.
    const qint64 start = std::max(now, d->toDrivesFreeUs);
    for (int i = 0; i < bytes.size(); ++i)
        d->toDrives.push_back({start + d->wireUs(i + 1), bytes.at(i)});
    if (!bytes.isEmpty())
        d->toDrivesFreeUs = d->toDrives.back().dueUs;
    // Advanced again so untimed bytes, due at once, are gathered and may already be answered
    // within this call.
    d->advance(now);
}

QByteArray SimBus::read(int maxLen)
{
    QMutexLocker lock(&d->mutex);
    const qint64 now = d->now();
    d->advance(now);
    QByteArray out;
    // Stops at the first byte still in flight, so bytes leave in queue order.
    while (out.size() < maxLen && !d->toMaster.empty() && d->toMaster.front().dueUs <= now) {
        out.append(d->toMaster.front().byte);
        d->toMaster.pop_front();
    }
    return out;
}

qint64 SimBus::bytesAvailable() const
{
    QMutexLocker lock(&d->mutex);
    const qint64 now = d->now();
    d->advance(now);
    // Like read(), counts from the front up to the first byte still in flight.
    return std::find_if(d->toMaster.cbegin(), d->toMaster.cend(),
                        [now](const TimedByte &b) { return b.dueUs > now; }) -
            d->toMaster.cbegin();
}

qint64 SimBus::usecsToNextEvent() const
{
    QMutexLocker lock(&d->mutex);
    const qint64 now = d->now();
    d->advance(now);
    const qint64 next = d->nextEventUs(now);
    // Clamped at 0, so a caller never gets a negative wait.
    return next < 0 ? -1 : std::max<qint64>(next - now, 0);
}

QVector<SimJournalEntry> SimBus::journal() const
{
    QMutexLocker lock(&d->mutex);
    d->advance(d->now());
    return d->journal;
}

void SimBus::clearJournal()
{
    QMutexLocker lock(&d->mutex);
    d->advance(d->now());
    d->journal.clear();
    // The noise run's entry went with the journal; makeNoise() starts a new entry at the run's
    // next byte.
    d->noiseEntry = -1;
}

void SimBus::setFunction(quint8 code, const SimFunction &function)
{
    QMutexLocker lock(&d->mutex);
    // serve() looks the code up for each frame, so the change applies to requests ending from now
    // on.
    d->functions.insert(code, function);
}

void SimBus::setClock(const std::function<qint64()> &nowUs)
{
    QMutexLocker lock(&d->mutex);
    // An empty function falls back to the monotonic clock through now().
    d->clock = nowUs;
}

qint64 SimBus::monotonicUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes no lock itself, unlike the public calls.
void SimBus::stopNoiseLocked(SimDrive *drive)
{
    // Only the drive that holds the noise can stop it.
    if (d->noiseDrive != drive)
        return;
    // Advanced first, so the noise due up to now is queued and journaled before the run ends.
    d->advance(d->now());
    d->noiseDrive = nullptr;
    d->noiseEntry = -1;
}
