#ifndef DEBUGDATAS_H
#define DEBUGDATAS_H

#include <QByteArray>
#include <QString>

// The frame text of a debugger line: bytes as one or two ASCII hexadecimal
// digits, separated by any white space. The editor's validator, the parser
// and the normalised form agree on these rules.
namespace DebugDatas {

// The validator's pattern (QRegExp syntax).
QString validatorPattern();
// One byte per part; false when a part is no hexadecimal number or is
// above FF. No parts give an empty array and true.
bool parse(const QString &text, QByteArray &bytes);
// Upper-case two-digit bytes, single blanks; a part that does not read
// becomes 00.
QString normalized(const QString &text);

} // namespace DebugDatas

#endif // DEBUGDATAS_H
