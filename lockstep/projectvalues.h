#ifndef PROJECTVALUES_H
#define PROJECTVALUES_H

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class AbstractMotorOperation;
class QObject;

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

// The addresses a motor may have: 0 and anything above 247 would reach
// every drive as a broadcast.
inline constexpr int kFirstAddress = 1;
inline constexpr int kLastAddress = 247;

// A missing key gives its default; a whole number in the signed 32-bit range
// gives itself; anything else present (a string, a fraction, a number out of
// range, true, null) gives nothing: no value of its own replaces it.
std::optional<int> readInt(const QJsonObject &entry, const IntKey &key);

// The motion a step entry's "StepType" names, as SyncStep::Type: 0 for
// "None", 1 for "Move", 2 for "Goto"; nothing for a missing key or any other
// value.
std::optional<int> stepType(const QJsonObject &entry);
// The key a step of that type cannot do without, its target; null for a
// step without motion.
const IntKey *targetKey(int nType);

// One message per problem of a step entry: a "StepType" that names no step
// type, a missing target, a value that readInt refuses. Each names the motor,
// the step (counted from 1, as the editor's rows) and the key.
QStringList stepValueProblems(const QJsonObject &entry, int nAddr, int nStep);

// Builds the operation of a prepare entry (the nEntry-th of motor nAddr,
// counted from 1 as the editor's rows) through the run's factory, as a child
// of parent. Null when none is built; then *problem names the key and why,
// or the type that is unknown. An entry that names no operation ("None" or
// no type) builds none and has no problem: it is simply skipped.
AbstractMotorOperation *buildPrepareOperation(const QJsonObject &entry, int nAddr, int nEntry,
                                              QObject *parent, QString *problem);

// The message for an element of "MotorList" (the nEntry-th, counted from 1)
// that gives no motor address: not an object, without "Addr", or an "Addr"
// that is no whole number within kFirstAddress..kLastAddress. Empty for an
// element that gives one.
QString motorEntryProblem(const QJsonValue &element, int nEntry);

// The message for addresses that more than one motor of a project has.
QString repeatedAddressMessage(const QList<int> &addresses);

// The most problems a box lists: with more, its button would be pushed
// below the screen of a small laptop.
inline constexpr int kListedProblems = 10;

// For a box that lists only the first kListedProblems of problems: the last
// line, which counts those left out; every problem then goes to the run log
// under topic, so that none is lost. Empty when the box lists them all.
QString omittedProblems(const QStringList &problems, const QString &topic);

} // namespace ProjectValues

#endif // PROJECTVALUES_H
