#ifndef RUNLOGERRORS_H
#define RUNLOGERRORS_H

#include "runlogtablemodel.h"

#include <QStringList>

// The run-log entries under a topic whose level is one of the levels (a mask
// of RunLogTableModel::LogLevel) written since the last call, in order
// (application thread only). Empties the run log.
inline QStringList takeRunLogEntries(const QString &topic, int levels)
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    QStringList entries;
    for (int row = 0; row < log.rowCount(); ++row) {
        const int level = log.index(row, RunLogTableModel::LevelColumn).data(Qt::EditRole).toInt();
        if ((level & levels) != 0 &&
            log.index(row, RunLogTableModel::TopicColumn).data().toString() == topic)
            entries << log.index(row, RunLogTableModel::ContentColumn).data().toString();
    }
    log.clear();
    return entries;
}

inline QStringList takeRunLogErrors(const QString &topic)
{
    return takeRunLogEntries(topic, RunLogTableModel::Error);
}

#endif // RUNLOGERRORS_H
