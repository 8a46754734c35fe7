#ifndef FIELDLINKTESTSUPPORT_H
#define FIELDLINKTESTSUPPORT_H

#include "algorithm.h"
#include "dataframe.h"
#include "fieldlink.h"
#include "runlogtablemodel.h"
#include "simbus.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QVector>

// Frames as the master re-emits them, recorded on the send thread.
class FrameRecorder
{
public:
    explicit FrameRecorder(Fieldlink *master)
    {
        m_connection = QObject::connect(
                master, &Fieldlink::frameArrive, master,
                [this](const DataFrame &frame) {
                    QMutexLocker locker(&m_lock);
                    m_frames.append(frame);
                },
                Qt::DirectConnection);
    }
    ~FrameRecorder() { QObject::disconnect(m_connection); }

    QVector<DataFrame> frames() const
    {
        QMutexLocker locker(&m_lock);
        return m_frames;
    }
    QVector<DataFrame> frames(int direction) const
    {
        QVector<DataFrame> out;
        for (const DataFrame &frame : frames())
            if (frame.direction == direction)
                out.append(frame);
        return out;
    }
    int count(int direction) const { return frames(direction).size(); }
    // Received frames with that function code.
    QVector<DataFrame> replies(int function) const
    {
        QVector<DataFrame> out;
        for (const DataFrame &frame : frames(DataFrame::Received))
            if (frame.datas.size() > 1 && quint8(frame.datas.at(1)) == function)
                out.append(frame);
        return out;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_frames.clear();
    }

private:
    mutable QMutex m_lock;
    QVector<DataFrame> m_frames;
    QMetaObject::Connection m_connection;
};

// Run-log entries written since the last call (application thread only).
struct LoggedEntry
{
    int level;
    QString topic;
    QString content;
};

inline QVector<LoggedEntry> takeRunLog()
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    QVector<LoggedEntry> entries;
    for (int row = 0; row < log.rowCount(); ++row)
        entries.append(
                {log.data(log.index(row, RunLogTableModel::LevelColumn), Qt::EditRole).toInt(),
                 log.data(log.index(row, RunLogTableModel::TopicColumn)).toString(),
                 log.data(log.index(row, RunLogTableModel::ContentColumn)).toString()});
    log.clear();
    return entries;
}

// Contents of the entries whose text starts with prefix.
inline QStringList logged(const QVector<LoggedEntry> &entries, const QString &prefix)
{
    QStringList out;
    for (const LoggedEntry &entry : entries)
        if (entry.content.startsWith(prefix))
            out.append(entry.content);
    return out;
}

inline QByteArray withCrc(const QByteArray &hexFrame)
{
    QByteArray frame = QByteArray::fromHex(hexFrame);
    Algorithm::AppendCRC16(frame);
    return frame;
}

// A drive that answers every request delayMs late; holding registers 0x10
// and 0x20 hold 0x1111 and 0x2222, so that replies to reads of the two tell
// themselves apart.
inline SimDrive *addLateDrive(SimBus &bus, int address, int delayMs)
{
    SimDrive *drive = bus.addDrive(address);
    drive->setHolding(0x10, 0x1111);
    drive->setHolding(0x20, 0x2222);
    SimFaults faults;
    faults.replyDelayMs = delayMs;
    drive->setFaults(faults);
    return drive;
}

// Requests of the journal, in order.
inline QVector<QByteArray> journalRequests(const SimBus &bus)
{
    QVector<QByteArray> out;
    for (const SimJournalEntry &entry : bus.journal())
        if (entry.kind == SimJournalEntry::Request)
            out.append(entry.bytes);
    return out;
}

#endif // FIELDLINKTESTSUPPORT_H
