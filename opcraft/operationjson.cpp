#include "operationjson.h"

#include "runlog.h"

#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace OperationJson {

IntKey registerValueKey(const char *name, int nBytes)
{
    if (nBytes >= 4)
        return {name, 0, kInt32Min, kInt32Max};
    const int nBits = 8 * qMax(1, nBytes);
    return {name, 0, -(1 << (nBits - 1)), (1 << nBits) - 1};
}

std::optional<int> KeyReader::optional(const IntKey &key) const
{
    if (!hasNumber(key.name))
        return key.nDefault;
    return inRange(key);
}

std::optional<int> KeyReader::required(const IntKey &key) const
{
    if (!hasNumber(key.name)) {
        logRefusal(key, QStringLiteral("missing or not a number"));
        return std::nullopt;
    }
    return inRange(key);
}

bool KeyReader::hasNumber(const char *name) const
{
    return m_json.value(QLatin1String(name)).isDouble();
}

std::optional<int> KeyReader::inRange(const IntKey &key) const
{
    const double number = m_json.value(QLatin1String(key.name)).toDouble();
    // Compared as doubles before any cast: a double outside int range has no
    // int value, and NaN fails every comparison.
    if (std::trunc(number) == number && number >= double(key.nMin) && number <= double(key.nMax))
        return static_cast<int>(number);
    logRefusal(key,
               QStringLiteral("%1 is not a whole number within %2..%3")
                       .arg(QString::number(number, 'g', QLocale::FloatingPointShortest))
                       .arg(key.nMin)
                       .arg(key.nMax));
    return std::nullopt;
}

void KeyReader::logRefusal(const IntKey &key, const QString &reason) const
{
    writeError(QStringLiteral("Opcraft"),
               QStringLiteral("%1: \"%2\" %3; nothing is built")
                       .arg(m_type, QLatin1String(key.name), reason));
}

} // namespace OperationJson
