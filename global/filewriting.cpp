#include "filewriting.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

bool FileWriting::writeAll(QIODevice &device, const char *data, qint64 size, qint64 *done)
{
    *done = 0;
    while (*done < size) {
        const qint64 written = device.write(data + *done, size - *done);
        if (written <= 0)
            return false;
        *done += written;
    }
    return true;
}

// Unbuffered, so that every write reaches the file before commit(): a write
// that fails in commit's own flush is not seen, and the short file would
// replace the old one.
bool FileWriting::replaceFile(const QString &fileName, const QByteArray &data, QString *error)
{
    QSaveFile file(fileName);
    qint64 done = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        writeAll(file, data.constData(), data.size(), &done) && file.commit())
        return true;
    *error = file.errorString();
    return false; // the temporary file goes with `file`
}
