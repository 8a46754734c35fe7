#ifndef RUNLOGPROBE_H
#define RUNLOGPROBE_H

#include <QList>
#include <QString>
#include <QStringList>

// Run-log entries written since the last call (application thread only).
struct RunLogLine
{
    int level = 0;
    QString topic;
    QString content;
};

QList<RunLogLine> takeRunLog();
// The texts of the errors logged under topic since the last call.
QStringList takeRunLogErrors(const QString &topic);

#endif // RUNLOGPROBE_H
