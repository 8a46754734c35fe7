#ifndef SYSCONFIG_P_H
#define SYSCONFIG_P_H

#include "global_export.h"

class QByteArray;
class QFileDevice;
class QString;

namespace ConfigFile {

// Rewrites a file open for reading and writing with text, a JSON document,
// in place, so that it ends up holding either its old content or the whole
// text: the room the text needs past the old end is taken, as blanks, before
// any old byte is overwritten, the text then goes over the old content in
// one write, and a failure puts back what was overwritten. Between the
// writes the file reads as the old document or the new one. False, with the
// reason in error, when the file does not hold the text; the reason then
// also says when the old content could not be put back.
GLOBAL_EXPORT bool rewriteInPlace(QFileDevice &file, const QByteArray &text, QString *error);

} // namespace ConfigFile

#endif // SYSCONFIG_P_H
