/*
 * Adds the address-change model to a drive's function table. Writes through codes 6 and 0x10 are
 * first vetted and watched: the save command copies holding register 0 into
 * SimAddressing::storedAddress. Then each handler in the table is wrapped so that a reply carrying
 * a boot silence reboots the drive. On that reboot the drive takes the stored address and resets
 * register 0 to it.
 */
#include "simaddressing.h"

#include "simfunctions.h"

namespace {

enum : int {
    AddressRegister = 0,
    SaveRegister = 8,
    FirstAddress = 1,
    LastAddress = 247,
};

enum : quint16 { SaveCommand = 0x7376 }; // "sv"

bool acceptable(const SimWrite &w)
{
    // A write that does not reach register 0 is accepted unchecked.
    if (!w.covers(AddressRegister))
        return true;
    const int address = w.at(AddressRegister);
    return address >= FirstAddress && address <= LastAddress;
}

// After the write has been stored: "sv" keeps what register 0 holds now.
void applyWrite(SimDriveState &drive, const SimWrite &w)
{
    if (!w.covers(SaveRegister) || w.at(SaveRegister) != SaveCommand)
        return;
    SimAddressing &addressing = drive.model<SimAddressing>();
    // The register is read after the write was stored, so one 0x10 write can set register 0 and
    // send "sv" together.
    addressing.storedAddress = drive.holding.value(AddressRegister);
    ++addressing.saves;
}

void boot(SimDriveState &drive)
{
    const int stored = drive.model<SimAddressing>().storedAddress;
    // 0 means nothing was saved: the drive keeps its address, and register 0 is still reset to it,
    // dropping an unsaved value.
    if (stored > 0)
        drive.address = stored;
    drive.holding.setValue(AddressRegister, quint16(drive.address));
}

// Any request whose reply is a boot silence restarts the drive.
SimFunction withBoot(const SimFunction &inner)
{
    SimFunction f = inner;
    f.handle = [inner](SimDriveState &drive, const QByteArray &request) -> SimReply {
        const SimReply reply = inner.handle(drive, request);
        if (reply.silenceMs > 0)
            boot(drive);
        return reply;
    };
    return f;
}

} // namespace

void simAddAddressing(QHash<quint8, SimFunction> &table)
{
    for (quint8 code : {0x06, 0x10})
        table.insert(code, simWatchWrites(table.value(code), acceptable, applyWrite));
    // Runs after the write wrappers are inserted, so the boot check also wraps the watched write
    // handlers.
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.value().handle)
            it.value() = withBoot(it.value());
    }
}
