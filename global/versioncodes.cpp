#include "algorithm.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

int byteAt(quint32 code, int index)
{
    return int((code >> (8 * (3 - index))) & 0xFF);
}

quint32 fromBytes(quint8 b0, quint8 b1, quint8 b2, quint8 b3)
{
    return (quint32(b0) << 24) | (quint32(b1) << 16) | (quint32(b2) << 8) | quint32(b3);
}

// Drops any leading label such as "V" or a product name: the text from its
// first decimal digit, upper-cased.
QString fromFirstDigit(const QString &text)
{
    static const QRegularExpression digitPattern(QStringLiteral("[0-9]"));
    const int digit = text.indexOf(digitPattern);
    return (digit < 0 ? text : text.mid(digit)).toUpper();
}

quint32 readNumber(const QString &text, int base)
{
    bool ok = false;
    const quint32 number = text.toUInt(&ok, base);
    return ok ? number : 0;
}

// Software build tags: high nibble of the last byte.
enum SoftwareTag { TagA = 10, TagB = 11, TagSP = 12 };

QString softwareTagText(int b3)
{
    const int tag = b3 >> 4;
    if (tag < TagA)
        return QString();
    const char *name = tag == TagA ? "A" : tag == TagB ? "B" : "SP";
    return QStringLiteral(".%1%2").arg(QLatin1String(name)).arg(b3 & 0x0F);
}

quint8 softwareTagByte(const QString &part)
{
    static const QRegularExpression tagged(QStringLiteral("^(A|B|SP)([0-9]+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = tagged.match(part);
    if (match.hasMatch()) {
        const uint number = readNumber(match.captured(2), 10);
        if (number <= 15) {
            const QString name = match.captured(1).toUpper();
            const int tag = name == QLatin1String("A") ? TagA
                    : name == QLatin1String("B")       ? TagB
                                                       : TagSP;
            return quint8((tag << 4) | number);
        }
    }
    QString hex = part;
    hex.replace(QLatin1String("SP"), QLatin1String("C"));
    return quint8(readNumber(hex, 16));
}

struct InterfaceName
{
    int code;
    const char *text;
};

constexpr InterfaceName kInterfaces[] = {
        {1, "CAN"}, {2, "485"}, {3, "232"}, {4, "485-PI"}, {6, "CANOPEN"},
};

QString interfaceText(int code)
{
    for (const InterfaceName &entry : kInterfaces) {
        if (entry.code == code)
            return QLatin1String(entry.text);
    }
    return QStringLiteral("ERR");
}

int interfaceCode(const QString &text)
{
    for (const InterfaceName &entry : kInterfaces) {
        if (text == QLatin1String(entry.text))
            return entry.code;
    }
    return 0;
}

struct ClassName
{
    int nibble;
    char letter;
};

constexpr ClassName kClasses[] = {{7, 'L'}, {8, 'H'}, {9, 'V'}};

QString classText(int nibble)
{
    for (const ClassName &entry : kClasses) {
        if (entry.nibble == nibble)
            return QString(QLatin1Char(entry.letter));
    }
    return QString();
}

int classNibble(QChar letter)
{
    for (const ClassName &entry : kClasses) {
        if (letter == QLatin1Char(entry.letter))
            return entry.nibble;
    }
    return 0;
}

QString twoHexDigits(int byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// The board part as the decoder writes it: four hex digits, then the
// flag "A" if set.
const QRegularExpression &decodedBoardShape()
{
    static const QRegularExpression shape(QStringLiteral("^([0-9A-F]{4})(A?)$"));
    return shape;
}

// A text that already starts with a decoded board part is kept whole, since
// a board such as "abcd" holds no decimal digit to start from.
QString hardwareText(const QString &text)
{
    static const QRegularExpression decodedStart(QStringLiteral("^[0-9A-F]{4}A?([-_]|$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return decodedStart.match(text).hasMatch() ? text.toUpper() : fromFirstDigit(text);
}

// Splits at "-" or "_"; the interface "485-PI" is split in two by that and
// joined again.
QStringList hardwareParts(const QString &text)
{
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    if (parts.size() >= 3 && parts.at(1) == QLatin1String("485") &&
        parts.at(2) == QLatin1String("PI")) {
        parts[1] = QStringLiteral("485-PI");
        parts.removeAt(2);
    }
    return parts;
}

// Board number and flag (0x10 in b2) from the first part. Only the shape the
// decoder writes (four hex digits, optional "A") keeps hex digit A in the
// board; any other part is cut at its first "A".
quint32 boardBits(const QString &part, bool *flag)
{
    const QRegularExpressionMatch match = decodedBoardShape().match(part);
    if (match.hasMatch()) {
        *flag = !match.captured(2).isEmpty();
        return readNumber(match.captured(1), 16);
    }
    const int flagAt = part.indexOf(QLatin1Char('A'));
    *flag = flagAt >= 0;
    return readNumber(*flag ? part.left(flagAt) : part, 16);
}

quint8 modelByte(const QString &part)
{
    if (part.isEmpty())
        return 0;
    const int klass = part.size() >= 2 ? classNibble(part.at(0)) : 0;
    const int letter = (part.at(part.size() - 1).unicode() - 0x40) & 0x0F;
    return quint8((klass << 4) | letter);
}

} // namespace

QString Algorithm::decodeSoftwareVersion(int code, const QString &prefix, const QString &suffix)
{
    const quint32 c = quint32(code);
    return prefix + QString::number(byteAt(c, 0)) + QLatin1Char('.') +
            QString::number(byteAt(c, 1)) + QLatin1Char('.') + QString::number(byteAt(c, 2)) +
            softwareTagText(byteAt(c, 3)) + suffix;
}

int Algorithm::encodeSoftwareVersion(const QString &text)
{
    const QStringList parts = fromFirstDigit(text).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    quint8 b[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        b[i] = quint8(readNumber(parts.at(i), 10));
    if (parts.size() > 3)
        b[3] = softwareTagByte(parts.at(3));
    return int(fromBytes(b[0], b[1], b[2], b[3]));
}

int Algorithm::compareSoftwareVersion(int a, int b)
{
    const quint32 ua = quint32(a);
    const quint32 ub = quint32(b);
    if (ua == ub)
        return 0;
    if ((ua >> 8) == (ub >> 8)) {
        const quint8 lowA = quint8(ua);
        const quint8 lowB = quint8(ub);
        // A release outranks the "A" and "B" builds of its own number.
        if (lowA == 0 && lowB < 0xC0)
            return 1;
        if (lowB == 0 && lowA < 0xC0)
            return -1;
    }
    return ua > ub ? 1 : -1;
}

QString Algorithm::decodeHardwareVersion(int code, const QString &prefix, const QString &suffix)
{
    const quint32 c = quint32(code);
    const int b2 = byteAt(c, 2);
    const int b3 = byteAt(c, 3);
    const QString flag = (b2 >> 4) == 1 ? QStringLiteral("A") : QString();
    const QChar model(0x40 + (b3 & 0x0F));
    return prefix + twoHexDigits(byteAt(c, 0)) + twoHexDigits(byteAt(c, 1)) + flag +
            QLatin1Char('-') + interfaceText(b2 & 0x0F) + QLatin1Char('-') + classText(b3 >> 4) +
            model + suffix;
}

int Algorithm::encodeHardwareVersion(const QString &text)
{
    const QStringList parts = hardwareParts(hardwareText(text));
    bool flag = false;
    const quint32 board = parts.isEmpty() ? 0 : boardBits(parts.at(0), &flag);
    quint8 b2 = flag ? 0x10 : 0;
    if (parts.size() > 1)
        b2 |= quint8(interfaceCode(parts.at(1)));
    const quint8 b3 = parts.size() > 2 ? modelByte(parts.at(2)) : 0;
    return int(fromBytes(quint8(board >> 8), quint8(board), b2, b3));
}
