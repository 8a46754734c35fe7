#ifndef LOCKSTEPCELLS_H
#define LOCKSTEPCELLS_H

#include "syncactiondatamodel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// A JSON object written as text in a test table.
inline QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The cells of a table as shown, row by row: "a,b|c,d".
inline QString cellNames(const SyncActionDataModel *model)
{
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

#endif // LOCKSTEPCELLS_H
