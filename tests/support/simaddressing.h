#ifndef SIMADDRESSING_H
#define SIMADDRESSING_H

#include "simdrive.h"

#include <QHash>

// Slave addressing as the drive does it:
// - a write of holding register 0 (by 6 or 0x10) is held pending: the value
//   is stored in the register, but the drive keeps answering at its address.
//   Values outside 1..247 are refused with exception 3.
// - the save command, 0x7376 ("sv") to holding 8, stores the pending value.
// - at the next boot (any request whose reply is a boot silence: the restart
//   command, a loader jump or reset) the drive takes the stored address; a
//   value written but not saved is lost, register 0 reads the address again.
// So a drive moved to a new address stays silent for its boot time
// (SimCommands::bootMs) and then answers at the new address only.
struct SimAddressing : SimDriveModel
{
    int storedAddress = 0; // saved by "sv"; 0 = nothing saved, the address stays
    int saves = 0; // "sv" commands taken
};

// Wraps the functions of a table in the addressing model.
void simAddAddressing(QHash<quint8, SimFunction> &table);

#endif // SIMADDRESSING_H
