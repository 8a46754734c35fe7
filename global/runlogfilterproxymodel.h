#ifndef RUNLOGFILTERPROXYMODEL_H
#define RUNLOGFILTERPROXYMODEL_H

#include "global_export.h"

#include <QDateTime>
#include <QSortFilterProxyModel>

// Filters run-log rows (time, level, topic, content) by a time range with both
// bounds included, a set of level flags, an exact topic and the proxy's own
// filter expression matched anywhere in the content.
class GLOBAL_EXPORT RunLogFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit RunLogFilterProxyModel(QObject *parent = nullptr);

    void setBeginTime(const QDateTime &begin);
    void setEndTime(const QDateTime &end);
    // Bitwise OR of the level flags to show; 0 shows nothing.
    void setLevelFlags(int nFlags);
    // Empty shows all topics; otherwise the topic must match exactly.
    void setTopic(const QString &topic);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QDateTime m_begin;
    QDateTime m_end;
    int m_nLevelFlags = 15;
    QString m_strTopic;
};

#endif // RUNLOGFILTERPROXYMODEL_H
