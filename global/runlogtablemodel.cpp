/*
 * Holds the run log as a bounded flat table model with one row per entry and four columns: time,
 * level, topic and content. Writers on any thread only add to a pending deque, guarded by
 * m_pendingMutex, through appendEntry and queue. takePending, called on the model's thread, moves
 * that queue into the rows, trims them to the bound and appends a warning row counting what was
 * dropped. The display role formats time and level names, while the edit role gives the raw values
 * that the filter proxy compares.
 */
#include "runlogtablemodel.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace {

// Set when the instance is destroyed at exit, so that late writers do not
// touch a dead object.
std::atomic<bool> s_instanceGone{false};

const QString s_timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

RunLogTableModel::RunLogTableModel()
    : m_columnTitles{QStringLiteral("Time"), QStringLiteral("Level"), QStringLiteral("Topic"),
                     QStringLiteral("Content")},
      m_levelNames{{Error, QStringLiteral("Error")},
                   {Warning, QStringLiteral("Warning")},
                   {Infomation, QStringLiteral("Infomation")},
                   {Debug, QStringLiteral("Debug")}}
{
    // The first writer may be a worker thread: the model belongs on the
    // application's thread. Before an application exists, the thread that
    // first uses Qt becomes the one the application must run on, so the
    // model is already where it belongs.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread())
        moveToThread(app->thread());
}

RunLogTableModel::~RunLogTableModel()
{
    // Set before the members are destroyed, so that appendEntry called later returns without
    // touching them.
    s_instanceGone.store(true);
}

RunLogTableModel &RunLogTableModel::getInstance()
{
    // Created on first use by whichever thread calls first. Static initialisation makes that
    // creation thread-safe.
    static RunLogTableModel instance;
    return instance;
}

void RunLogTableModel::appendEntry(int level, const QString &topic, const QString &content)
{
    if (s_instanceGone.load())
        return;
    // The entry is stamped when it is written, not when it is later moved into the table.
    getInstance().queue({QDateTime::currentDateTime(), level, topic, content});
}

void RunLogTableModel::queue(RunLogEntry entry)
{
    QMutexLocker locker(&m_pendingMutex);
    // The pending queue holds at most s_maxEntries entries. Each overflow drops the oldest one and
    // counts it toward the warning.
    if (m_pending.size() >= size_t(s_maxEntries)) {
        m_pending.pop_front();
        ++m_droppedPending;
    }
    m_pending.push_back(std::move(entry));
}

int RunLogTableModel::pendingCount() const
{
    QMutexLocker locker(&m_pendingMutex);
    return int(m_pending.size());
}

std::deque<RunLogEntry> RunLogTableModel::takeQueued(qint64 *dropped)
{
    QMutexLocker locker(&m_pendingMutex);
    std::deque<RunLogEntry> taken;
    // The swap empties the queue under the lock in constant time, so writers wait only for the
    // swap and not for the row insertion. dropped must not be null.
    taken.swap(m_pending);
    *dropped = m_droppedPending;
    m_droppedPending = 0;
    return taken;
}

void RunLogTableModel::takePending()
{
    qint64 dropped = 0;
    std::deque<RunLogEntry> incoming = takeQueued(&dropped);
    // May remove existing rows and early incoming entries before anything is inserted.
    dropped = makeRoom(incoming, dropped);
    if (dropped > 0) {
        // Appended after the entries it reports on, in the place makeRoom kept free.
        incoming.push_back(
                {QDateTime::currentDateTime(), Warning, QStringLiteral("RunLogTableModel"),
                 QStringLiteral("run log full: %1 oldest entries dropped").arg(dropped)});
    }
    if (incoming.empty())
        return;

    const int first = m_entries.size();
    // The new rows follow the existing ones and are announced in a single insertion.
    beginInsertRows(QModelIndex(), first, first + int(incoming.size()) - 1);
    m_entries.reserve(first + int(incoming.size()));
    for (RunLogEntry &entry : incoming)
        m_entries.append(std::move(entry));
    endInsertRows();
}

// Drops the oldest rows, then the oldest incoming entries, until the incoming
// ones fit under the bound, keeping one place for the dropped-count warning
// whenever anything was dropped. Returns the total number dropped.
qint64 RunLogTableModel::makeRoom(std::deque<RunLogEntry> &incoming, qint64 dropped)
{
    // Example with a bound of 100, 90 rows, 20 incoming and nothing dropped: excess is 10, plus 1
    // is 11. All 11 come from the rows, leaving 79 + 20 + 1 warning = 100, and 11 is returned.
    qint64 excess = qint64(m_entries.size()) + qint64(incoming.size()) - s_maxEntries;
    if (dropped > 0 || excess > 0)
        ++excess;
    if (excess <= 0)
        return dropped;

    // Existing rows go first. Only when they run out is the rest of the excess cut from the front
    // of incoming.
    const int fromRows = int(std::min<qint64>(excess, m_entries.size()));
    if (fromRows > 0) {
        beginRemoveRows(QModelIndex(), 0, fromRows - 1);
        m_entries.erase(m_entries.begin(), m_entries.begin() + fromRows);
        endRemoveRows();
    }
    incoming.erase(incoming.begin(), incoming.begin() + (excess - fromRows));
    return dropped + excess;
}

QStringList RunLogTableModel::topics() const
{
    QStringList result;
    QSet<QString> seen;
    // Each topic appears once, in the order of its first row.
    for (const RunLogEntry &entry : m_entries) {
        if (!seen.contains(entry.topic)) {
            seen.insert(entry.topic);
            result.append(entry.topic);
        }
    }
    return result;
}

void RunLogTableModel::clear()
{
    beginResetModel();
    // Only the rows are cleared. Pending entries stay queued for the next takePending.
    m_entries.clear();
    endResetModel();
}

int RunLogTableModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: no index has children.
    return parent.isValid() ? 0 : m_entries.size();
}

int RunLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnTitles.size();
}

QVariant RunLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_columnTitles.size())
        return QVariant();
    return m_columnTitles.at(section);
}

QVariant RunLogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size() ||
        index.column() >= m_columnTitles.size())
        return QVariant();

    const RunLogEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayData(entry, index.column());
    case Qt::EditRole:
        return editData(entry, index.column());
    case Qt::ToolTipRole:
        // Only the content column has a tooltip, which shows the full text.
        return index.column() == ContentColumn ? QVariant(entry.content) : QVariant();
    default:
        return QVariant();
    }
}

QVariant RunLogTableModel::displayData(const RunLogEntry &entry, int column) const
{
    switch (column) {
    case TimeColumn:
        return entry.time.toString(s_timeFormat);
    case LevelColumn:
        return m_levelNames.value(entry.level);
    default:
        // Topic and content read the same in both roles.
        return editData(entry, column);
    }
}

QVariant RunLogTableModel::editData(const RunLogEntry &entry, int column) const
{
    switch (column) {
    case TimeColumn:
        return entry.time;
    case LevelColumn:
        return entry.level;
    case TopicColumn:
        return entry.topic;
    case ContentColumn:
        return entry.content;
    default:
        return QVariant();
    }
}

bool RunLogTableModel::insertRows(int position, int count, const QModelIndex &parent)
{
    // position may equal the row count, which appends. A count of zero or less is refused.
    if (parent.isValid() || position < 0 || position > m_entries.size() || count <= 0)
        return false;

    beginInsertRows(QModelIndex(), position, position + count - 1);
    // Blank rows are stamped with the present time at Infomation level, with empty topic and
    // content.
    const RunLogEntry blank{QDateTime::currentDateTime(), Infomation, QString(), QString()};
    m_entries.insert(position, count, blank);
    endInsertRows();
    return true;
}
