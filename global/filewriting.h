#ifndef FILEWRITING_H
#define FILEWRITING_H

#include "global_export.h"

#include <QtGlobal>

class QByteArray;
class QIODevice;
class QString;

// Writing the files the program rewrites (settings, frame tables, backups,
// strategies).
namespace FileWriting {

// Writes size bytes at the device's position; done counts those written. A
// short write (a disk that fills) is followed by another, so that the
// device's error text ends up naming the system's reason.
GLOBAL_EXPORT bool writeAll(QIODevice &device, const char *data, qint64 size, qint64 *done);

// Replaces the file with data through a temporary file beside it, so that it
// holds its old content or all of data, whatever fails. False, with the
// system's reason in error, when the file was not replaced.
GLOBAL_EXPORT bool replaceFile(const QString &fileName, const QByteArray &data, QString *error);

} // namespace FileWriting

#endif // FILEWRITING_H
