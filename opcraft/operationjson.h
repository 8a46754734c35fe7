#ifndef OPERATIONJSON_H
#define OPERATIONJSON_H

#include "opcraft_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <climits>
#include <optional>

// Reading integer keys of the operation and action JSON.
namespace OperationJson {

// An integer key with its default and the range of what it is sent to.
struct IntKey
{
    const char *name;
    int nDefault;
    int nMin;
    int nMax;
};

// A signed 32-bit value: a position, a step count, a 4-byte parameter.
constexpr int kInt32Min = INT_MIN;
constexpr int kInt32Max = INT_MAX;

// The step count of a relative move and the target of an absolute one reach
// the drive as signed 32-bit values: the operation and the action JSON name
// them alike.
inline constexpr IntKey kStepsKey{"Steps", 0, kInt32Min, kInt32Max};
inline constexpr IntKey kPosKey{"Pos", 0, kInt32Min, kInt32Max};
// The width of a parameter value; a parameter written without one takes 4
// bytes.
inline constexpr IntKey kParamBytesKey{"ParamBytes", 4, 1, 4};

// The values a register area of nBytes (1 to 4) takes, read signed or
// unsigned; a 4-byte value is carried as a signed 32-bit number.
OPCRAFT_EXPORT IntKey registerValueKey(const char *name, int nBytes);

// The key for which an object was not built: missing, or present with a
// value that is no whole number within nMin..nMax.
struct KeyRefusal
{
    QString key; // empty: no key was refused
    QJsonValue value; // undefined: the key is missing
    int nMin = 0;
    int nMax = 0;
};

// Whether value is a JSON number with no fraction, whatever its size.
OPCRAFT_EXPORT bool isWholeNumber(const QJsonValue &value);

// Whether value is a JSON number with no fraction within nMin..nMax; a
// string, boolean, null, array or object is not, whatever it holds. Then
// value.toInt() is that number.
OPCRAFT_EXPORT bool isWholeNumberIn(const QJsonValue &value, int nMin = kInt32Min,
                                    int nMax = kInt32Max);
// value as a message shows it: a number as written, anything else as JSON
// text (a string in quotes), cut short when long.
OPCRAFT_EXPORT QString valueText(const QJsonValue &value);

// Reads the integer keys of one object. A key that is present but not a
// whole number within its key's range (a string, a boolean, null, a
// fraction, a number out of range) is refused rather than replaced by the
// default, so that no value other than the one written reaches a drive;
// each refusal is logged under "Opcraft" with the object's type, and the
// first one goes to *refusal when given.
class KeyReader
{
public:
    KeyReader(const QJsonObject &json, const QString &type, KeyRefusal *refusal = nullptr)
        : m_json(json), m_type(type), m_refusal(refusal)
    { }

    const QJsonObject &json() const { return m_json; }
    // A missing key takes its default.
    std::optional<int> optional(const IntKey &key) const;
    // A missing key is refused too.
    std::optional<int> required(const IntKey &key) const;

private:
    bool has(const char *name) const;
    std::optional<int> inRange(const IntKey &key) const;
    void logRefusal(const IntKey &key, const QString &reason) const;

    const QJsonObject &m_json;
    const QString m_type;
    KeyRefusal *m_refusal;
};

} // namespace OperationJson

#endif // OPERATIONJSON_H
