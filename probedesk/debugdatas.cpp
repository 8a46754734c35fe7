#include "debugdatas.h"

#include "abstractmodbusdevice.h"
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

// One byte per part; on a part that is no byte, false with that part.
bool parseParts(const QString &text, QByteArray &bytes, QStringRef *badPart)
{
    QByteArray out;
    for (const QStringRef &part : parts(text)) {
        char byte = 0;
        if (!readByte(part, byte)) {
            if (badPart)
                *badPart = part;
            return false;
        }
        out.append(byte);
    }
    bytes = out;
    return true;
}

// A part as a message quotes it: a run of digits without blanks can be long.
QString quoted(const QStringRef &part)
{
    const int MaxQuoted = 16;
    const QString text = part.size() > MaxQuoted
            ? part.left(MaxQuoted).toString() + QStringLiteral("…")
            : part.toString();
    return QStringLiteral("“%1”").arg(text);
}

} // namespace

QString validatorPattern()
{
    return QStringLiteral("[\\s]*([0-9a-fA-F]{1,2}[\\s]+){0,}[0-9a-fA-F]{1,2}[\\s]*");
}

bool parse(const QString &text, QByteArray &bytes)
{
    return parseParts(text, bytes, nullptr);
}

// A single byte would go out as an address and a CRC; a longer request than
// a frame can carry makes a conforming peer drop it or the connection.
QString checkRequest(const QString &text, QByteArray &bytes)
{
    QByteArray out;
    QStringRef badPart;
    if (!parseParts(text, out, &badPart))
        return QStringLiteral("%1不是十六进制字节（00~FF，字节之间以空格分隔）")
                .arg(quoted(badPart));
    if (out.isEmpty())
        return QStringLiteral("没有数据");
    if (out.size() < kMinLineBytes)
        return QStringLiteral("只有%1个字节，至少需要地址和功能码%2个字节")
                .arg(out.size())
                .arg(kMinLineBytes);
    // The devices' own limit on what goes on the line; a serial line also
    // carries the loader's longer image frames, which a network device then
    // refuses itself.
    const int maxFrameBytes =
            AbstractModbusDevice::protocolFrameLimit(out, /*networkDevice=*/false);
    if (out.size() + kCrcBytes > maxFrameBytes)
        return QStringLiteral("共%1个字节，超过了上限%2个字节（加上CRC一帧最多%3个字节）")
                .arg(out.size())
                .arg(maxFrameBytes - kCrcBytes)
                .arg(maxFrameBytes);
    bytes = out;
    return QString();
}

QString lineProblemText(int row, const QString &problem)
{
    return QStringLiteral("第%1行无法发送：%2").arg(row + 1).arg(problem);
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
