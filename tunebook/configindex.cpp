/*
 * Reads the JSON index that maps parameter configuration files to the hardware versions they
 * describe, and looks up the file for a version. readJsonFile is the shared reader: it strips a
 * UTF-8 byte-order mark before parsing and reports separately whether the file opened.
 */
#include "configindex.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool readJsonFile(const QString &path, QJsonDocument *document, bool *opened)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly | QIODevice::Text);
    // Reporting the open separately lets callers tell a missing file from bad JSON.
    if (opened)
        *opened = open;
    if (!open)
        return false;
    QByteArray bytes = file.readAll();
    // The parser is given the bytes without the mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError error;
    *document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}

bool ConfigIndex::load(const QString &path)
{
    // Cleared first so a failed load leaves the index empty.
    m_defaultFile.clear();
    m_files.clear();
    QJsonDocument document;
    if (!readJsonFile(path, &document) || !document.isObject())
        return false;
    const QJsonObject top = document.object();
    const QJsonValue configFiles = top.value(QStringLiteral("ConfigFiles"));
    if (!top.contains(QStringLiteral("Default")) || !configFiles.isArray())
        return false;
    // A "Default" that is not a string yields an empty name.
    m_defaultFile = top.value(QStringLiteral("Default")).toString();
    const QJsonArray entries = configFiles.toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value(QStringLiteral("FileName"));
        // Entries that are not objects, or that lack a string "FileName", are skipped; a repeated
        // name keeps the later versions.
        if (!entry.isObject() || !name.isString())
            continue;
        QStringList versions;
        const QJsonArray hardwares = object.value(QStringLiteral("Hardwares")).toArray();
        for (const QJsonValue &version : hardwares) {
            if (version.isString())
                versions.append(version.toString());
        }
        m_files.insert(name.toString(), versions);
    }
    return true;
}

QString ConfigIndex::fileFor(const QString &hardwareVersion) const
{
    // QMap iterates in key order, so the first match is in file-name order.
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (it.value().contains(hardwareVersion))
            return it.key();
    }
    return QString();
}
