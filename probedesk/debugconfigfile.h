#ifndef DEBUGCONFIGFILE_H
#define DEBUGCONFIGFILE_H

#include "debugiteminfo.h"
#include "probedesk_export.h"

#include <QString>
#include <QVector>

// A frame-table file: the debugger's lines saved to or loaded from one file.
// Each object serves one load() or one save(). Both return 0 on success or
// one of the negative codes below.
class PROBEDESK_EXPORT DebugConfigFile
{
public:
    enum Result {
        Success = 0,
        OpenFailed = -1, // the file (or workbook) cannot be opened or created
        FormatError = -2, // not a JSON array; a workbook without a sheet
        RangeFailed = -3, // a workbook range cannot be had
        WriteFailed = -4, // the new file could not be written; the old one is kept
    };

    explicit DebugConfigFile(const QString &fileName) : m_fileName(fileName) { }
    virtual ~DebugConfigFile() = default;

    virtual int load() = 0;
    virtual int save() = 0;

    QString fileName() const { return m_fileName; }
    // Why the last save() failed, as far as it is known; empty otherwise.
    QString errorString() const { return m_errorString; }
    const QVector<DebugItemInfo> &items() const { return m_items; }
    void setItems(const QVector<DebugItemInfo> &items) { m_items = items; }

    // Longest line interval a file may set, as the table's editor allows.
    static const int MaxTimeMS = 100000;
    // Intervals read from files are kept in 0..MaxTimeMS: the master drops a
    // request with a negative timeout without a word.
    static int clampedTime(double ms);

protected:
    QString m_fileName;
    QVector<DebugItemInfo> m_items;
    QString m_errorString;
};

// The file object for the name's suffix ("json", "xls", "xlsx", in any
// case); null for any other. The caller owns it.
PROBEDESK_EXPORT DebugConfigFile *createDebugConfigFile(const QString &fileName);

#endif // DEBUGCONFIGFILE_H
