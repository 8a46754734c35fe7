/*
 * Reads every row of the shared run-log model into RunLogLine values and then clears the model, so
 * each call returns only the entries logged since the previous one; takeRunLogErrors filters that
 * result.
 */
#include "runlogprobe.h"

#include "runlogtablemodel.h"

QList<RunLogLine> takeRunLog()
{
    RunLogTableModel &model = RunLogTableModel::getInstance();
    model.takePending();
    QList<RunLogLine> lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        RunLogLine line;
        // The level is read with EditRole and converted to an int, so the level check in
        // takeRunLogErrors compares numbers.
        line.level =
                model.data(model.index(row, RunLogTableModel::LevelColumn), Qt::EditRole).toInt();
        line.topic = model.data(model.index(row, RunLogTableModel::TopicColumn)).toString();
        line.content = model.data(model.index(row, RunLogTableModel::ContentColumn)).toString();
        lines << line;
    }
    model.clear();
    return lines;
}

QStringList takeRunLogErrors(const QString &topic)
{
    QStringList contents;
    const QList<RunLogLine> lines = takeRunLog();
    for (const RunLogLine &line : lines) {
        if (line.topic == topic && line.level == 1)
            contents << line.content;
    }
    return contents;
}
