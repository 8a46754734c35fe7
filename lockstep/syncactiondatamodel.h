#ifndef SYNCACTIONDATAMODEL_H
#define SYNCACTIONDATAMODEL_H

#include "lockstep_export.h"

#include <QAbstractTableModel>
#include <QJsonObject>
#include <QList>

// One table of the strategy editor: one column per motor, one row per
// prepare operation or synchronous step; a cell holds that motor's JSON
// object for the row. Cells are shown by their "Name" and changed only
// through setCells(), never edited in place.
class LOCKSTEP_EXPORT SyncActionDataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Row = QList<QJsonObject>;

    // bStepTable: true for the step table, false for the prepare table;
    // it fixes the cell that new rows and columns get.
    explicit SyncActionDataModel(bool bStepTable, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void appendMotor(int address);
    // A new column for address whose cells copy those of sourceColumn;
    // false, and nothing changed, when sourceColumn is no column.
    bool copyMotorColumn(int sourceColumn, int address);
    void appendRow();
    void clearRows();
    void clearTable();
    // The smallest address in 1..247 that no column has; 1 when all are taken.
    int smallestFreeAddress() const;
    QJsonObject cellAt(int column, int row) const;
    static QString cellText(const QJsonObject &cell);
    bool hasNoCells() const;
    // column >= 0 sets one cell of the row, column < 0 every cell of it.
    void setCells(const QJsonObject &cell, int column, int row);

    QJsonObject defaultCell() const { return m_defaultCell; }
    QList<int> motorAddrs() const { return m_motorAddrs; }
    QList<Row> rows() const { return m_rows; }
    // Replaces columns and cells at once, inside one model reset.
    void resetContents(const QList<int> &motorAddrs, const QList<Row> &rows);

private:
    bool isCell(int column, int row) const;

    QList<Row> m_rows;
    QJsonObject m_defaultCell;
    QList<int> m_motorAddrs;
};

#endif // SYNCACTIONDATAMODEL_H
