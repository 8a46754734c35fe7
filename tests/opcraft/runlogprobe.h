#ifndef RUNLOGPROBE_H
#define RUNLOGPROBE_H

#include <QList>
#include <QString>

// Run-log entries written since the last call (application thread only).
struct RunLogLine
{
    int level = 0;
    QString topic;
    QString content;
};

QList<RunLogLine> takeRunLog();

#endif // RUNLOGPROBE_H
