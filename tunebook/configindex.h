#ifndef CONFIGINDEX_H
#define CONFIGINDEX_H

#include "tunebook_export.h"

#include <QMap>
#include <QString>
#include <QStringList>

class QJsonDocument;

// Reads a whole UTF-8 JSON file; a leading byte-order mark is accepted.
// False when the file cannot be opened (opened set to false) or does not parse.
TUNEBOOK_EXPORT bool readJsonFile(const QString &path, QJsonDocument *document,
                                  bool *opened = nullptr);

// Which parameter configuration file describes which drive hardware: file
// name -> hardware version texts, ordered by file name.
class TUNEBOOK_EXPORT ConfigIndex
{
public:
    // Takes the index only from an object with "Default" and a "ConfigFiles"
    // array; otherwise the index stays empty and false is returned.
    bool load(const QString &path);
    // The first file, in file-name order, that lists the version exactly;
    // empty when none does.
    QString fileFor(const QString &hardwareVersion) const;

    QString defaultFile() const { return m_defaultFile; }
    QMap<QString, QStringList> files() const { return m_files; }

private:
    QString m_defaultFile;
    QMap<QString, QStringList> m_files;
};

#endif // CONFIGINDEX_H
