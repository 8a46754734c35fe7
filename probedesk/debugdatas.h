#ifndef DEBUGDATAS_H
#define DEBUGDATAS_H

#include <QByteArray>
#include <QString>

// The frame text of a debugger line: bytes as one or two ASCII hexadecimal
// digits, separated by any white space. The editor's validator, the parser
// and the normalised form agree on these rules.
namespace DebugDatas {

// A line holds the request without its CRC, which the master appends.
constexpr int kCrcBytes = 2;
// The address and the function code.
constexpr int kMinLineBytes = 2;

// The validator's pattern (QRegExp syntax).
QString validatorPattern();
// One byte per part; false when a part is no hexadecimal number or is
// above FF. No parts give an empty array and true.
bool parse(const QString &text, QByteArray &bytes);
// The request a line's text stands for: empty when it can go on the line
// (then 'bytes' holds it), otherwise why it cannot (then 'bytes' is
// untouched).
QString checkRequest(const QString &text, QByteArray &bytes);
// The message for a line that cannot be sent: its row as the user counts
// them (the first is 1) and the problem.
QString lineProblemText(int row, const QString &problem);
// Upper-case two-digit bytes, single blanks; a part that does not read
// becomes 00.
QString normalized(const QString &text);

} // namespace DebugDatas

#endif // DEBUGDATAS_H
