#include "debugdatas.h"

#include "algorithm.h"

#include <QVector>

namespace DebugDatas {

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Splits on any white space (QChar::isSpace, as the validator's \s).
QVector<QStringRef> parts(const QString &text)
{
    QVector<QStringRef> out;
    int start = -1;
    for (int i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            out.append(text.midRef(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

bool readByte(const QStringRef &part, char &byte)
{
    int value = 0;
    for (QChar c : part) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
        if (value > 0xFF)
            return false;
    }
    byte = char(value);
    return true;
}

} // namespace

QString validatorPattern()
{
    return QStringLiteral("[\\s]*([0-9a-fA-F]{1,2}[\\s]+){0,}[0-9a-fA-F]{1,2}[\\s]*");
}

bool parse(const QString &text, QByteArray &bytes)
{
    QByteArray out;
    for (const QStringRef &part : parts(text)) {
        char byte = 0;
        if (!readByte(part, byte))
            return false;
        out.append(byte);
    }
    bytes = out;
    return true;
}

QString normalized(const QString &text)
{
    QByteArray bytes;
    for (const QStringRef &part : parts(text)) {
        char byte = 0;
        bytes.append(readByte(part, byte) ? byte : char(0));
    }
    return Algorithm::ByteArray2String(bytes, true);
}

} // namespace DebugDatas
