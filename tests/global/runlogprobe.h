#ifndef RUNLOGPROBE_H
#define RUNLOGPROBE_H

#include "runlogtablemodel.h"

#include <QStringList>

// Moves the pending run-log entries into the rows and returns the contents of
// those with the given level and topic, in order.
inline QStringList runLogContents(int level, const QString &topic)
{
    RunLogTableModel &model = RunLogTableModel::getInstance();
    model.takePending();
    QStringList contents;
    for (int row = 0; row < model.rowCount(); ++row) {
        const int rowLevel =
                model.index(row, RunLogTableModel::LevelColumn).data(Qt::EditRole).toInt();
        const QString rowTopic = model.index(row, RunLogTableModel::TopicColumn).data().toString();
        if (rowLevel == level && rowTopic == topic)
            contents << model.index(row, RunLogTableModel::ContentColumn).data().toString();
    }
    return contents;
}

#endif // RUNLOGPROBE_H
