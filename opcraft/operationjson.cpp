/*
 * Checks the integer keys of operation and action JSON before a value reaches a drive. KeyReader
 * looks a key up, isWholeNumberIn tests it against the key's range, and a refusal goes to the run
 * log, with valueText showing the value. The first refusal is also stored in the caller's
 * KeyRefusal when one was given.
 */
#include "operationjson.h"

#include "runlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace OperationJson {

IntKey registerValueKey(const char *name, int nBytes)
{
    // Four bytes or more cannot hold the unsigned maximum in an int, so the range is the signed
    // 32-bit one.
    if (nBytes >= 4)
        return {name, 0, kInt32Min, kInt32Max};
    // For 1 to 3 bytes the range runs from the signed minimum to the unsigned maximum, so either
    // reading passes: 2 bytes give 16 bits and -32768..65535. A size of 0 or less is treated as 1
    // byte, giving -128..255.
    const int nBits = 8 * qMax(1, nBytes);
    return {name, 0, -(1 << (nBits - 1)), (1 << nBits) - 1};
}

bool isWholeNumber(const QJsonValue &value)
{
    return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
}

bool isWholeNumberIn(const QJsonValue &value, int nMin, int nMax)
{
    if (!isWholeNumber(value))
        return false;
    // Compared as doubles before any cast: a double outside int range has no
    // int value.
    const double number = value.toDouble();
    return number >= double(nMin) && number <= double(nMax);
}

QString valueText(const QJsonValue &value)
{
    enum { MaxChars = 40 };
    // Doubles hold every integer up to 2^53 exactly: those are shown in full.
    constexpr double kExactLimit = 9007199254740992.0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) <= kExactLimit)
            return QString::number(qint64(number));
        // Other numbers, such as 0.5 or 1e300, take the shortest text that reads back to the same
        // double.
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    // QJsonDocument holds only an array or an object, so the value is wrapped in a one-item array
    // and the brackets are cut off; a string comes out in quotes, as JSON writes it.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(array.mid(1, array.size() - 2));
    return text.size() > MaxChars ? text.left(MaxChars) + QStringLiteral("...") : text;
}

std::optional<int> KeyReader::optional(const IntKey &key) const
{
    if (!has(key.name))
        return key.nDefault;
    return inRange(key);
}

std::optional<int> KeyReader::required(const IntKey &key) const
{
    if (!has(key.name)) {
        logRefusal(key, QStringLiteral("is missing"));
        return std::nullopt;
    }
    return inRange(key);
}

bool KeyReader::has(const char *name) const
{
    return m_json.contains(QLatin1String(name));
}

std::optional<int> KeyReader::inRange(const IntKey &key) const
{
    const QJsonValue value = m_json.value(QLatin1String(key.name));
    if (isWholeNumberIn(value, key.nMin, key.nMax))
        return static_cast<int>(value.toDouble());
    logRefusal(key,
               QStringLiteral("%1 is not a whole number within %2..%3")
                       .arg(valueText(value))
                       .arg(key.nMin)
                       .arg(key.nMax));
    return std::nullopt;
}

void KeyReader::logRefusal(const IntKey &key, const QString &reason) const
{
    // Only the first refusal is stored; later ones are still logged. A missing key is stored with
    // an undefined value.
    if (m_refusal && m_refusal->key.isEmpty())
        *m_refusal = {QLatin1String(key.name), m_json.value(QLatin1String(key.name)), key.nMin,
                      key.nMax};
    writeError(QStringLiteral("Opcraft"),
               QStringLiteral("%1: \"%2\" %3; nothing is built")
                       .arg(m_type, QLatin1String(key.name), reason));
}

} // namespace OperationJson
