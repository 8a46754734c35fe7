#ifndef RUNLOGTABLEMODEL_H
#define RUNLOGTABLEMODEL_H

#include "global_export.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>

// One run-log entry: when it was written, its level flag, who spoke and what.
struct RunLogEntry
{
    QDateTime time;
    int level = 0;
    QString topic;
    QString content;
};

// The process-wide run log. Any thread may queue entries (appendEntry, or the
// write functions of runlog.h); the rows, which views see, are touched only on
// the application's thread: takePending moves the queued entries into them.
class GLOBAL_EXPORT RunLogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Bit flags, so that a filter can combine them.
    enum LogLevel { Error = 1, Warning = 2, Infomation = 4, Debug = 8 };

    enum Column { TimeColumn = 0, LevelColumn, TopicColumn, ContentColumn };

    // Bound of both the pending queue and the rows; past it the oldest go.
    static constexpr int s_maxEntries = 100000;

    // The one instance, created on first use, living on the application's thread.
    static RunLogTableModel &getInstance();

    // Thread-safe: queues one entry stamped with the current time. Does no I/O.
    // Entries written after the instance has been destroyed at exit are dropped.
    static void appendEntry(int level, const QString &topic, const QString &content);

    ~RunLogTableModel() override;

    // Thread-safe: the number of entries waiting for takePending.
    int pendingCount() const;
    // Moves every pending entry to the end of the rows (application thread only).
    void takePending();
    // Distinct topics of the rows in order of first appearance (case-sensitive).
    QStringList topics() const;
    // Removes all rows; pending entries stay pending.
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Time and Level give their values (QDateTime, int) in the edit role.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool insertRows(int position, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    RunLogTableModel();
    Q_DISABLE_COPY(RunLogTableModel)

    void queue(RunLogEntry entry);
    std::deque<RunLogEntry> takeQueued(qint64 *dropped);
    qint64 makeRoom(std::deque<RunLogEntry> &incoming, qint64 dropped);
    QVariant displayData(const RunLogEntry &entry, int column) const;
    QVariant editData(const RunLogEntry &entry, int column) const;

    QVector<RunLogEntry> m_entries;
    const QStringList m_columnTitles;
    const QMap<int, QString> m_levelNames;

    mutable QMutex m_pendingMutex;
    std::deque<RunLogEntry> m_pending; // guarded by m_pendingMutex
    qint64 m_droppedPending = 0; // guarded by m_pendingMutex
};

#endif // RUNLOGTABLEMODEL_H
