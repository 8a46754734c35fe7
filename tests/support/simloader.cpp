#include "simloader.h"

#include "simbus.h"
#include "simfunctions.h"

#include <zlib.h>

namespace {

constexpr int kFrameBytes = 1024;
constexpr int kFramesPerBlock = 100;
constexpr int kShortRequest = 4; // address, code, CRC
constexpr int kValueRequest = 8; // address, code, 32-bit value, CRC
constexpr int kFrameRequest = 2 + 2 + kFrameBytes + 2;

using Part = SimLoaderPart;
using Body = std::function<SimReply(SimDriveState &, Part &, const QByteArray &)>;

quint8 codeOf(const QByteArray &request)
{
    return quint8(request.at(1));
}

quint8 kindOf(quint8 code)
{
    return code & 0x0F;
}

// 0xD? codes belong to the application loader, 0xC? to the bootloader.
Part::Layer layerOf(quint8 code)
{
    return (code & 0xF0) == 0xD0 ? Part::ApplicationLoader : Part::Bootloader;
}

quint32 value32(const QByteArray &request, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(request.at(offset + i));
    return value;
}

SimReply ok(const QByteArray &request, quint32 value = 0)
{
    return SimLoader::codedReplyPdu(codeOf(request), Part::StatusOk, value);
}

SimReply refuse(const QByteArray &request, quint8 status)
{
    return SimLoader::codedReplyPdu(codeOf(request), status);
}

bool inPreemptWindow(const SimDriveState &drive, const Part &loader)
{
    return loader.restartedAtUs >= 0 &&
            drive.nowUs <= loader.restartedAtUs + qint64(loader.preemptWindowMs) * 1000;
}

// A restart whose window passed without a preempt ends in the application.
void settle(const SimDriveState &drive, Part &loader)
{
    if (loader.restartedAtUs >= 0 && !inPreemptWindow(drive, loader)) {
        loader.layer = Part::Application;
        loader.restartedAtUs = -1;
    }
}

// During the window after a restart only a preempt is heard; otherwise each
// loader answers its own codes.
bool answers(const SimDriveState &drive, const Part &loader, quint8 code)
{
    if (inPreemptWindow(drive, loader))
        return kindOf(code) == 0x2;
    return loader.layer == layerOf(code);
}

// The reply stands, a restart follows: deaf while booting, then the window.
SimReply restart(SimDriveState &drive, Part &loader, SimReply reply)
{
    loader.restartedAtUs = drive.nowUs;
    loader.layer = Part::Bootloader;
    loader.updateState = Part::Interactive;
    loader.started = false;
    reply.silenceMs = loader.bootMs;
    return reply;
}

// The first rule that hits this request, counted down; null when none does.
const SimLoaderRule *takeRule(Part &loader, const QByteArray &request)
{
    const quint8 code = codeOf(request);
    const int frame = kindOf(code) == 0xD ? loader.framesStored : -1;
    for (SimLoaderRule &rule : loader.rules) {
        if (rule.times <= 0 || (rule.code != 0 && rule.code != code) ||
            (rule.frame >= 0 && rule.frame != frame))
            continue;
        --rule.times;
        return &rule;
    }
    return nullptr;
}

SimFunction loaderFunction(int length, Body body)
{
    SimFunction function;
    function.requestLength = simFixedLength(length);
    function.handle = [body](SimDriveState &drive, const QByteArray &request) -> SimReply {
        Part &loader = drive.part<Part>();
        settle(drive, loader);
        if (!answers(drive, loader, codeOf(request)))
            return SimReply::none();
        const SimLoaderRule *rule = takeRule(loader, request);
        if (rule && rule->status != 0)
            return refuse(request, quint8(rule->status)); // refused before executing
        const SimReply reply = body(drive, loader, request);
        return rule ? SimReply::none() : reply; // executed, the reply lost
    };
    return function;
}

SimReply preempt(SimDriveState &drive, Part &loader, const QByteArray &request)
{
    if (inPreemptWindow(drive, loader)) {
        loader.layer = layerOf(codeOf(request));
        loader.restartedAtUs = -1;
        loader.updateState = Part::WaitingForUpdate;
    }
    return ok(request);
}

SimReply start(SimDriveState &, Part &loader, const QByteArray &request)
{
    const int cap = layerOf(codeOf(request)) == Part::ApplicationLoader ? loader.applicationCap
                                                                        : loader.bootloaderCap;
    const quint32 size = value32(request, 2);
    if (size > quint32(cap))
        return refuse(request, Part::StatusTooLarge);
    loader.started = true;
    loader.imageSize = int(size);
    loader.image.clear();
    loader.framesStored = 0;
    loader.imageComplete = false;
    loader.updateState = Part::Updating;
    return ok(request);
}

SimReply frame(SimDriveState &, Part &loader, const QByteArray &request)
{
    const quint8 index = quint8(request.at(2));
    const QByteArray data = request.mid(4);
    if (!loader.started)
        return refuse(request, Part::StatusTransferFailed);
    if (quint8(~index) != quint8(request.at(3)))
        return refuse(request, Part::StatusIndexComplement);
    if (index != loader.framesStored % kFramesPerBlock) {
        // The previous frame again: its acknowledgement was lost.
        const bool repeated = loader.framesStored > 0 &&
                index == (loader.framesStored - 1) % kFramesPerBlock && loader.image.endsWith(data);
        if (!repeated)
            return refuse(request, Part::StatusUnexpectedFrame);
        ++loader.repeatedFrames;
        return ok(request);
    }
    if ((loader.framesStored + 1) * kFrameBytes > loader.imageSize)
        return refuse(request, Part::StatusTooLarge);
    loader.image.append(data);
    ++loader.framesStored;
    return ok(request);
}

SimReply fileEnd(SimDriveState &, Part &loader, const QByteArray &request)
{
    if (!loader.started || loader.image.size() != loader.imageSize)
        return refuse(request, Part::StatusTransferFailed);
    if (value32(request, 2) != SimLoader::crc32(loader.image))
        return refuse(request, Part::StatusCrcMismatch);
    loader.imageComplete = true;
    loader.started = false;
    loader.updateState = Part::Interactive;
    return ok(request);
}

// Version words come from the input registers of the register map: hardware
// 4-5, software of layers 1 to 3 at 6-7, 8-9, 10-11, the serial number 2-3.
SimReply version(SimDriveState &drive, Part &, const QByteArray &request)
{
    static const QHash<quint8, int> registers = {{0x8, 4}, {0x5, 6}, {0x6, 8}, {0x7, 10}, {0x9, 2}};
    return ok(request, drive.input.value32(registers.value(kindOf(codeOf(request)))));
}

SimReply jumpUp(SimDriveState &, Part &loader, const QByteArray &request)
{
    loader.layer = loader.layer == Part::Bootloader ? Part::ApplicationLoader : Part::Application;
    loader.updateState = Part::Interactive;
    loader.started = false;
    return ok(request);
}

} // namespace

namespace SimLoader {

quint32 crc32(const QByteArray &data)
{
    return quint32(
            ::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QByteArray codedReplyPdu(quint8 code, quint8 status, quint32 value)
{
    QByteArray pdu;
    pdu.append(char(code)).append(char(0)).append(char(status));
    for (int shift = 24; shift >= 0; shift -= 8)
        pdu.append(char(quint8(value >> shift)));
    return pdu;
}

QHash<quint8, SimFunction> functions()
{
    const QList<QPair<quint8, SimFunction>> kinds = {
            {0x1,
             loaderFunction(kShortRequest,
                            [](SimDriveState &, Part &loader, const QByteArray &request) {
                                return ok(request, quint32(loader.updateState));
                            })},
            {0x2, loaderFunction(kShortRequest, preempt)},
            {0x3, loaderFunction(kValueRequest, start)},
            {0x4, loaderFunction(kShortRequest, jumpUp)},
            {0x5, loaderFunction(kShortRequest, version)},
            {0x6, loaderFunction(kShortRequest, version)},
            {0x7, loaderFunction(kShortRequest, version)},
            {0x8, loaderFunction(kShortRequest, version)},
            {0x9, loaderFunction(kShortRequest, version)},
            {0xA,
             loaderFunction(kShortRequest,
                            [](SimDriveState &drive, Part &loader, const QByteArray &request) {
                                return restart(drive, loader, ok(request));
                            })},
            {0xB,
             loaderFunction(kShortRequest,
                            [](SimDriveState &, Part &loader, const QByteArray &request) {
                                return ok(request, loader.abnormalBits);
                            })},
            {0xD, loaderFunction(kFrameRequest, frame)},
            {0xE, loaderFunction(kValueRequest, fileEnd)},
    };
    QHash<quint8, SimFunction> table;
    for (const auto &kind : kinds) {
        table.insert(quint8(0xC0 | kind.first), kind.second);
        table.insert(quint8(0xD0 | kind.first), kind.second);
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
