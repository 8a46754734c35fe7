#include "simloader.h"

#include "simbus.h"
#include "simfunctions.h"
#include "simvendorfunctions.h"

#include <zlib.h>

namespace {

constexpr int kFrameBytes = 1024;
constexpr int kFramesPerBlock = 100;
constexpr int kShortRequest = 4; // address, code, CRC
constexpr int kValueRequest = 8; // address, code, 32-bit value, CRC
constexpr int kFrameRequest = 2 + 2 + kFrameBytes + 2;
constexpr int kReplyPdu = 7; // code, spare, status, 32-bit value

using Loader = SimLoaderModel;
using Handler = std::function<SimReply(SimDriveState &, const QByteArray &)>;
using Body = std::function<SimReply(SimDriveState &, Loader &, const QByteArray &)>;

quint8 codeOf(const QByteArray &request)
{
    return quint8(request.at(1));
}

quint8 kindOf(quint8 code)
{
    return code & 0x0F;
}

bool isLoaderCode(quint8 code)
{
    return (code & 0xE0) == 0xC0; // 0xC? and 0xD?
}

// 0xD? codes belong to the application loader, 0xC? to the bootloader.
Loader::Layer layerOf(quint8 code)
{
    return (code & 0xF0) == 0xD0 ? Loader::ApplicationLoader : Loader::Bootloader;
}

quint32 value32(const QByteArray &bytes, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

void setValue32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(quint8(value >> (24 - 8 * i)));
}

QByteArray replyPdu(quint8 code, quint8 status, quint32 value = 0)
{
    QByteArray pdu(kReplyPdu, '\0');
    pdu[0] = char(code);
    pdu[2] = char(status);
    setValue32(pdu, 3, value);
    return pdu;
}

SimReply ok(const QByteArray &request, quint32 value = 0)
{
    return replyPdu(codeOf(request), Loader::StatusOk, value);
}

SimReply refuse(const QByteArray &request, quint8 status)
{
    return replyPdu(codeOf(request), status);
}

bool isAccepted(const SimReply &reply)
{
    return reply.pdu.size() == kReplyPdu && reply.pdu.at(2) == 0;
}

bool inPreemptWindow(const SimDriveState &drive, const Loader &loader)
{
    return loader.preemptUntilUs >= 0 && drive.nowUs <= loader.preemptUntilUs;
}

// A window that closed without a preempt leaves the application running.
void settle(const SimDriveState &drive, Loader &loader)
{
    if (loader.preemptUntilUs >= 0 && !inPreemptWindow(drive, loader)) {
        loader.layer = Loader::Application;
        loader.preemptUntilUs = -1;
    }
}

// While the window is open only a preempt is heard; otherwise each loader
// answers its own codes.
bool answers(const SimDriveState &drive, const Loader &loader, quint8 code)
{
    if (inPreemptWindow(drive, loader))
        return kindOf(code) == 0x2;
    return loader.layer == layerOf(code);
}

void leaveUpdate(Loader &loader)
{
    loader.updateState = Loader::Interactive;
    loader.started = false;
}

// What the drive model's commands did, seen from their counters.
struct Commands
{
    int restarts;
    int resets;
    int jumps;
    int updateRequests;

    explicit Commands(SimDriveState &drive)
        : restarts(drive.model<SimCommands>().restarts),
          resets(drive.model<SimLoaderCodes>().resets),
          jumps(drive.model<SimLoaderCodes>().jumps),
          updateRequests(drive.model<SimCommands>().updateRequests)
    { }
};

// Moves the drive between layers after a function of the drive model ran:
// a restart opens the preempt window once the boot silence is over, a jump
// lands one layer up, the update-mode command enters the application
// loader.
SimReply followLayers(SimDriveState &drive, const Handler &inner, const QByteArray &request)
{
    Loader &loader = drive.model<Loader>();
    const Commands before(drive);
    const SimReply reply = inner(drive, request);
    const Commands after(drive);
    if (reply.silenceMs > 0 && after.jumps != before.jumps) {
        loader.layer = loader.layer == Loader::Bootloader ? Loader::ApplicationLoader
                                                          : Loader::Application;
        leaveUpdate(loader);
    } else if (reply.silenceMs > 0 &&
               (after.restarts != before.restarts || after.resets != before.resets)) {
        loader.preemptUntilUs =
                drive.nowUs + qint64(reply.silenceMs + loader.preemptWindowMs) * 1000;
        leaveUpdate(loader);
    } else if (after.updateRequests != before.updateRequests &&
               loader.layer == Loader::Application) {
        loader.layer = Loader::ApplicationLoader;
        loader.updateState = Loader::WaitingForUpdate;
    }
    return reply;
}

// The first rule of the kind (exception or not) that hits this request,
// counted down; null when none does.
const SimLoaderRule *takeRule(Loader &loader, const QByteArray &request, bool exception)
{
    const quint8 code = codeOf(request);
    const int frame = kindOf(code) == 0xD ? loader.framesStored : -1;
    for (SimLoaderRule &rule : loader.rules) {
        if (rule.times <= 0 || (rule.exception != 0) != exception ||
            (rule.code != 0 && rule.code != code) || (rule.frame >= 0 && rule.frame != frame))
            continue;
        --rule.times;
        return &rule;
    }
    return nullptr;
}

// A loader code: heard only by the running loader, refused or its reply
// lost as the knobs say, otherwise executed by the body. A drive that does
// not know the code answers it with an exception whatever runs.
Handler loaderCode(Body body)
{
    return [body](SimDriveState &drive, const QByteArray &request) -> SimReply {
        Loader &loader = drive.model<Loader>();
        settle(drive, loader);
        if (const SimLoaderRule *unknown = takeRule(loader, request, true))
            return simExceptionReply(codeOf(request), unknown->exception);
        if (!answers(drive, loader, codeOf(request)))
            return SimReply::none();
        const SimLoaderRule *rule = takeRule(loader, request, false);
        if (rule && rule->status != 0)
            return refuse(request, quint8(rule->status));
        const SimReply reply = body(drive, loader, request);
        return rule ? SimReply::none() : reply;
    };
}

// A code of this model alone; the drive's per-code status knob refuses it.
Body own(Body body)
{
    return [body](SimDriveState &drive, Loader &loader, const QByteArray &request) {
        const quint8 status = drive.model<SimLoaderCodes>().statusOf(codeOf(request));
        return status ? refuse(request, status) : body(drive, loader, request);
    };
}

// A code the drive model answers already: its answer, with the update
// state as value of the state query and a preempt catching the loader.
Body extended(const Handler &inner)
{
    return [inner](SimDriveState &drive, Loader &loader, const QByteArray &request) {
        const quint8 code = codeOf(request);
        const bool preempting = kindOf(code) == 0x2 && inPreemptWindow(drive, loader);
        SimReply reply = followLayers(drive, inner, request);
        if (!isAccepted(reply))
            return reply;
        if (kindOf(code) == 0x1)
            setValue32(reply.pdu, 3, quint32(loader.updateState));
        if (preempting) {
            loader.layer = layerOf(code);
            loader.preemptUntilUs = -1;
            loader.updateState = Loader::WaitingForUpdate;
        }
        return reply;
    };
}

SimReply start(SimDriveState &, Loader &loader, const QByteArray &request)
{
    const int cap = layerOf(codeOf(request)) == Loader::ApplicationLoader ? loader.applicationCap
                                                                          : loader.bootloaderCap;
    const quint32 size = value32(request, 2);
    if (size > quint32(cap))
        return refuse(request, Loader::StatusTooLarge);
    loader.started = true;
    loader.imageSize = int(size);
    loader.image.clear();
    loader.framesStored = 0;
    loader.imageComplete = false;
    loader.updateState = Loader::Updating;
    return ok(request);
}

SimReply frame(SimDriveState &, Loader &loader, const QByteArray &request)
{
    const quint8 index = quint8(request.at(2));
    const QByteArray data = request.mid(4);
    if (!loader.started)
        return refuse(request, Loader::StatusTransferFailed);
    if (quint8(~index) != quint8(request.at(3)))
        return refuse(request, Loader::StatusIndexComplement);
    if (index != loader.framesStored % kFramesPerBlock) {
        // The previous frame again: its acknowledgement was lost.
        const bool repeated = loader.framesStored > 0 &&
                index == (loader.framesStored - 1) % kFramesPerBlock && loader.image.endsWith(data);
        if (!repeated)
            return refuse(request, Loader::StatusUnexpectedFrame);
        ++loader.repeatedFrames;
        return ok(request);
    }
    if ((loader.framesStored + 1) * kFrameBytes > loader.imageSize)
        return refuse(request, Loader::StatusTooLarge);
    loader.image.append(data);
    ++loader.framesStored;
    return ok(request);
}

SimReply fileEnd(SimDriveState &, Loader &loader, const QByteArray &request)
{
    if (!loader.started || loader.image.size() != loader.imageSize)
        return refuse(request, Loader::StatusTransferFailed);
    if (value32(request, 2) != SimLoader::crc32(loader.image))
        return refuse(request, Loader::StatusCrcMismatch);
    loader.imageComplete = true;
    leaveUpdate(loader);
    return ok(request);
}

// Version words come from the input registers of the register map: hardware
// 4-5, software of layers 1 to 3 at 6-7, 8-9 and 10-11; the serial number
// is the loader's own.
SimReply version(SimDriveState &drive, Loader &, const QByteArray &request)
{
    static const QHash<quint8, int> registers = {{0x8, 4}, {0x5, 6}, {0x6, 8}, {0x7, 10}};
    const quint8 kind = kindOf(codeOf(request));
    if (kind == 0x9)
        return ok(request, drive.model<SimLoaderCodes>().serialNumber);
    return ok(request, drive.input.value32(registers.value(kind)));
}

SimReply abnormalInfo(SimDriveState &, Loader &loader, const QByteArray &request)
{
    return ok(request, loader.abnormalBits);
}

SimFunction fixed(int length, const Handler &handle)
{
    SimFunction function;
    function.requestLength = simFixedLength(length);
    function.handle = handle;
    return function;
}

} // namespace

namespace SimLoader {

quint32 crc32(const QByteArray &data)
{
    return quint32(
            ::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QHash<quint8, SimFunction> functions()
{
    QHash<quint8, SimFunction> table = simDriveFunctions();
    // Everything the drive model already does may move it between layers.
    for (auto it = table.begin(); it != table.end(); ++it) {
        const Handler inner = it.value().handle;
        it.value().handle = isLoaderCode(it.key())
                ? loaderCode(extended(inner))
                : Handler([inner](SimDriveState &drive, const QByteArray &request) {
                      settle(drive, drive.model<Loader>());
                      return followLayers(drive, inner, request);
                  });
    }
    const QList<QPair<quint8, SimFunction>> updateCodes = {
            {0x3, fixed(kValueRequest, loaderCode(own(start)))},
            {0x5, fixed(kShortRequest, loaderCode(own(version)))},
            {0x6, fixed(kShortRequest, loaderCode(own(version)))},
            {0x7, fixed(kShortRequest, loaderCode(own(version)))},
            {0x8, fixed(kShortRequest, loaderCode(own(version)))},
            {0x9, fixed(kShortRequest, loaderCode(own(version)))},
            {0xB, fixed(kShortRequest, loaderCode(own(abnormalInfo)))},
            {0xD, fixed(kFrameRequest, loaderCode(own(frame)))},
            {0xE, fixed(kValueRequest, loaderCode(own(fileEnd)))},
    };
    for (const auto &kind : updateCodes) {
        for (quint8 family : {quint8(0xC0), quint8(0xD0)}) {
            const quint8 code = family | kind.first;
            if (!table.contains(code))
                table.insert(code, kind.second);
        }
    }
    return table;
}

void install(SimBus &bus)
{
    const QHash<quint8, SimFunction> table = functions();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        bus.setFunction(it.key(), it.value());
}

} // namespace SimLoader
