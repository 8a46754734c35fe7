#ifndef SIMLOADER_H
#define SIMLOADER_H

#include "simdrive.h"

#include <QByteArray>
#include <QHash>
#include <QList>

class SimBus;

// Misbehaviour of one loader request kind, counted down per request.
struct SimLoaderRule
{
    quint8 code = 0; // request code (e.g. 0xDD); 0 = any loader code
    int frame = -1; // data requests only: the image frame number; -1 = any
    int times = 0; // how many more requests it hits
    int status = 0; // refused with this status unexecuted; 0 = executed, the reply lost
    // > 0: answered unexecuted with this Modbus exception (5 bytes: address,
    // the code, the exception), as by a drive that does not know the code;
    // heard in every layer, as such a drive's application answers it.
    quint8 exception = 0;
};

// The update side of one drive, beside the loader codes' own model
// (SimLoaderCodes: per-code status, counters, serial number) and the
// restart and update-mode commands (SimCommands: boot time, counters).
//
// Layers: the application answers the register functions; the application
// loader (update of the application) answers the 0xD? codes; the bootloader
// (update of the application loader) answers the 0xC? codes. A restart
// leaves the drive deaf while it boots; then its bootloader listens only for
// a preempt (0xD2 or 0xC2, catching the loader of that code's layer) for
// preemptWindowMs, and the application runs if none came. The "upda"
// command switches a running application into its loader.
struct SimLoaderModel : SimDriveModel
{
    enum Layer { Application, ApplicationLoader, Bootloader };
    enum Status : quint8 {
        StatusOk = 0,
        StatusTransferFailed = 6,
        StatusUnexpectedFrame = 7,
        StatusCrcMismatch = 8,
        StatusTooLarge = 9,
        StatusIndexComplement = 10,
    };
    enum UpdateState { Interactive = 0, WaitingForUpdate = 1, Updating = 2 };

    Layer layer = Application;
    int updateState = Interactive;
    quint32 abnormalBits = 0;
    // Largest image each loader takes.
    int applicationCap = 87040;
    int bootloaderCap = 15360;

    // The update in progress.
    bool started = false;
    int imageSize = 0; // announced by the start request
    int framesStored = 0;
    QByteArray image; // bytes stored so far
    bool imageComplete = false; // the file end's CRC-32 matched the stored image
    int repeatedFrames = 0; // frames acknowledged again after a lost reply

    int preemptWindowMs = 500; // after the boot silence
    qint64 preemptUntilUs = -1; // end of the current window; -1 = none open

    // Fault knobs: refusals, exceptions and lost replies.
    QList<SimLoaderRule> rules;
};

namespace SimLoader {

// The drive's functions with the loader on top: the update codes of both
// loader layers, and the loader codes, restart and update-mode commands of
// the drive model made to move the drive between its layers.
QHash<quint8, SimFunction> functions();
// Puts them on a bus.
void install(SimBus &bus);

// Whole-image CRC-32 as the loader checks it (zlib's).
quint32 crc32(const QByteArray &data);

} // namespace SimLoader

#endif // SIMLOADER_H
