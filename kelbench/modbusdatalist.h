#ifndef MODBUSDATALIST_H
#define MODBUSDATALIST_H

#include "wirelog.h"

// The main window's frame list: each frame's bytes as spaced hexadecimal
// text, exception replies listed as alarms with their text, "复制" copying a
// row's bytes.
class ModbusDataList : public Wirelog
{
    Q_OBJECT
public:
    explicit ModbusDataList(QObject *parent = nullptr);
    ~ModbusDataList() override;

    void parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm) override;

public slots:
    void copyFrame(QTableWidget *tableWidget, int nRow) override;
};

#endif // MODBUSDATALIST_H
