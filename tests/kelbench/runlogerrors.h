#ifndef RUNLOGERRORS_H
#define RUNLOGERRORS_H

#include "runlogtablemodel.h"

#include <QStringList>

// The run-log errors under a topic written since the last call, in order
// (application thread only). Empties the run log.
inline QStringList takeRunLogErrors(const QString &topic)
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    QStringList errors;
    for (int row = 0; row < log.rowCount(); ++row) {
        const int level = log.index(row, RunLogTableModel::LevelColumn).data(Qt::EditRole).toInt();
        if (level == RunLogTableModel::Error &&
            log.index(row, RunLogTableModel::TopicColumn).data().toString() == topic)
            errors << log.index(row, RunLogTableModel::ContentColumn).data().toString();
    }
    log.clear();
    return errors;
}

#endif // RUNLOGERRORS_H
