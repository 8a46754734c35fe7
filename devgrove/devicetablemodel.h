#ifndef DEVICETABLEMODEL_H
#define DEVICETABLEMODEL_H

#include "devgrove_export.h"

#include <QAbstractTableModel>
#include <QVector>

// Slave addresses first..last laid out row by row, one online flag each.
// Cell (r, c) shows address first + r * columns + c; cells past last are empty.
class DEVGROVE_EXPORT DeviceTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    DeviceTableModel(int first, int last, int columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setColumn(int columns);
    int column() const;

    int getDeviceAddr(const QModelIndex &index) const;
    QModelIndex getDeviceIndex(int nAddr) const;
    int mapToVectorIndex(const QModelIndex &index) const;

public slots:
    void setOnline(bool bOnline);
    void setOnline(int nAddr, bool bOnline);

private:
    bool hasAddress(const QModelIndex &index) const;

    int m_first;
    int m_last;
    int m_columns;
    QVector<bool> m_online;
};

#endif // DEVICETABLEMODEL_H
