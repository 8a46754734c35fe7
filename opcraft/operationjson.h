#ifndef OPERATIONJSON_H
#define OPERATIONJSON_H

#include <QJsonObject>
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

// The values a register area of nBytes (1 to 4) takes, read signed or
// unsigned; a 4-byte value is carried as a signed 32-bit number.
IntKey registerValueKey(const char *name, int nBytes);

// Reads the integer keys of one object. A number that is not whole, or lies
// outside its key's range, is refused rather than replaced by the default,
// so that no value other than the one written reaches a drive; each refusal
// is logged under "Opcraft" with the object's type.
class KeyReader
{
public:
    KeyReader(const QJsonObject &json, const QString &type) : m_json(json), m_type(type) { }

    const QJsonObject &json() const { return m_json; }
    // A key that is missing or not a number takes its default.
    std::optional<int> optional(const IntKey &key) const;
    // A key that is missing or not a number is refused too.
    std::optional<int> required(const IntKey &key) const;

private:
    bool hasNumber(const char *name) const;
    std::optional<int> inRange(const IntKey &key) const;
    void logRefusal(const IntKey &key, const QString &reason) const;

    const QJsonObject &m_json;
    const QString m_type;
};

} // namespace OperationJson

#endif // OPERATIONJSON_H
