#ifndef PROJECTVALUES_H
#define PROJECTVALUES_H

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the run and the editor read the values of a project file, so that
// both refuse the same entries and say so in the same words.
namespace ProjectValues {

// An integer key of a step entry and the value a missing key stands for.
struct IntKey
{
    const char *name;
    int nDefault;
};

inline constexpr IntKey kMoveSteps{"MoveSteps", 0};
inline constexpr IntKey kTargetPos{"TargetPos", 0};
inline constexpr IntKey kAllowableError{"AllowableError", 10};
inline constexpr IntKey kTimeoutMS{"TimeoutMS", 2000};

// A missing key gives its default; a whole number in the signed 32-bit range
// gives itself; anything else present (a string, a fraction, a number out of
// range, true, null) gives nothing: no value of its own replaces it.
std::optional<int> readInt(const QJsonObject &entry, const IntKey &key);

// One message per value of a step entry that readInt refuses, naming the
// motor, the step (counted from 1, as the editor's rows) and the key.
QStringList stepValueProblems(const QJsonObject &entry, int nAddr, int nStep);

// The message for a prepare entry (the nEntry-th of motor nAddr, counted
// from 1 as the editor's rows) that the operation factory did not build;
// empty for an entry that names no operation ("None" or no type), which is
// simply skipped.
QString prepareEntryProblem(const QJsonObject &entry, int nAddr, int nEntry);

// The message for addresses that more than one motor of a project has.
QString repeatedAddressMessage(const QList<int> &addresses);

} // namespace ProjectValues

#endif // PROJECTVALUES_H
