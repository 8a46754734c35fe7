#ifndef DATABASE_P_H
#define DATABASE_P_H

#include <optional>

namespace Database {

// Whether an inspection record with this SN exists; empty when the database
// cannot tell (the reason is logged).
std::optional<bool> inspectionRecordExists(int sn);

} // namespace Database

#endif // DATABASE_P_H
