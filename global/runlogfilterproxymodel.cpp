/*
 * Accepts a source row only if it passes four tests in turn: time range, level flags, topic, and
 * content expression. Columns are read by position. Each setter stores its value and reruns the
 * filter.
 */
#include "runlogfilterproxymodel.h"

// By default the range covers today, from midnight to 23:59:59.999.
RunLogFilterProxyModel::RunLogFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent),
      m_begin(QDate::currentDate().startOfDay()),
      m_end(QDateTime(QDate::currentDate(), QTime(23, 59, 59, 999)))
{ }

void RunLogFilterProxyModel::setBeginTime(const QDateTime &begin)
{
    m_begin = begin;
    invalidateFilter();
}

void RunLogFilterProxyModel::setEndTime(const QDateTime &end)
{
    m_end = end;
    invalidateFilter();
}

void RunLogFilterProxyModel::setLevelFlags(int nFlags)
{
    m_nLevelFlags = nFlags;
    invalidateFilter();
}

void RunLogFilterProxyModel::setTopic(const QString &topic)
{
    m_strTopic = topic;
    invalidateFilter();
}

bool RunLogFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    const auto cell = [&](int column, int role) {
        return source->index(sourceRow, column, sourceParent).data(role);
    };
    // The edit role gives the raw QDateTime, so rows are compared by instant and not by their
    // formatted text.
    const QDateTime time = cell(0, Qt::EditRole).toDateTime();
    if (time < m_begin || time > m_end)
        return false;
    // The row passes when its level shares at least one bit with the selected flags.
    if ((m_nLevelFlags & cell(1, Qt::EditRole).toInt()) == 0)
        return false;
    // The topic is compared as displayed text, exactly and case-sensitively.
    if (!m_strTopic.isEmpty() && cell(2, Qt::DisplayRole).toString() != m_strTopic)
        return false;
    // An expression that does not compile matches nothing.
    return filterRegExp().indexIn(cell(3, Qt::DisplayRole).toString()) >= 0;
}
