/*
 * Reads and writes the debugger lines as a JSON array of objects. load parses the whole file first
 * and replaces m_items only when the document is an array; it keeps every element that readLine
 * accepts and drops the others without a word. save builds the array from m_items and writes it
 * through an unbuffered QSaveFile. The old file is replaced only when every byte was written and
 * commit succeeded.
 */
#include "debugconfigfile_json.h"

#include "filewriting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

// The interval used when "TimeMS" is missing, is not a number, or is not a whole number.
const int DefaultTimeMS = 50;

// An element without a string "ID" and "Datas" is no line.
bool readLine(const QJsonValue &element, DebugItemInfo &line)
{
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(QLatin1String("ID"));
    const QJsonValue datas = object.value(QLatin1String("Datas"));
    // toObject gives an empty object for a non-object, so id and datas are undefined then. Any of
    // the three tests failing rejects the element.
    if (!element.isObject() || !id.isString() || !datas.isString())
        return false;
    line.ID = id.toString();
    line.Datas = datas.toString();
    // A non-boolean "IsSelected" reads as false and a non-string "Remarks" as empty text.
    line.IsSelected = object.value(QLatin1String("IsSelected")).toBool(false);
    line.Remarks = object.value(QLatin1String("Remarks")).toString();
    const QJsonValue time = object.value(QLatin1String("TimeMS"));
    const double ms = time.toDouble(DefaultTimeMS);
    // For example, 12.5 gives 50 and a missing value gives 50. A whole 200 goes through
    // DebugConfigFile::clampedTime.
    line.TimeMS = std::isfinite(ms) && std::floor(ms) == ms ? DebugConfigFile::clampedTime(ms)
                                                            : DefaultTimeMS;
    return true;
}

} // namespace

int DebugConfigFile_json::load()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return OpenFailed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return FormatError;
    // Only reached with a parsed array, so an unreadable or malformed file keeps the previous
    // items.
    m_items.clear();
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        DebugItemInfo line;
        if (readLine(element, line))
            m_items.append(line);
    }
    // Success even when no element was kept, for example for an empty array.
    return Success;
}

int DebugConfigFile_json::save()
{
    QJsonArray array;
    for (const DebugItemInfo &line : qAsConst(m_items)) {
        QJsonObject object;
        object.insert(QStringLiteral("ID"), line.ID);
        object.insert(QStringLiteral("Datas"), line.Datas);
        // The line's row is not written; it has no meaning outside the table.
        object.insert(QStringLiteral("TimeMS"), line.TimeMS);
        object.insert(QStringLiteral("IsSelected"), line.IsSelected);
        object.insert(QStringLiteral("Remarks"), line.Remarks);
        array.append(object);
    }
    // Unbuffered: a write that fails in commit's own flush is not seen, and
    // the short file would replace the old one.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_errorString = file.errorString();
        return OpenFailed;
    }
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Indented);
    qint64 done = 0;
    if (!FileWriting::writeAll(file, json.constData(), json.size(), &done) || !file.commit()) {
        m_errorString = file.errorString();
        return WriteFailed; // the temporary file goes with `file`
    }
    return Success;
}
