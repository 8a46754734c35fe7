#ifndef RUNLOG_H
#define RUNLOG_H

#include "global_export.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The system's diagnostic journal. Callable from any thread; a call only
// queues the entry (no I/O), so the send thread may log at frame rate.
GLOBAL_EXPORT void writeError(const QString &topic, const QString &content);
GLOBAL_EXPORT void writeWarning(const QString &topic, const QString &content);
GLOBAL_EXPORT void writeInfomation(const QString &topic, const QString &content);
GLOBAL_EXPORT void writeDebug(const QString &topic, const QString &content);

// Appends one line to the current hourly file under ./Log/.
GLOBAL_EXPORT void writeRunLog(const QString &text);

// Test hook: replaces the clock writeRunLog reads (an empty function restores
// the local clock). The next line then starts a new file.
GLOBAL_EXPORT void setRunLogClock(std::function<QDateTime()> now);

#endif // RUNLOG_H
