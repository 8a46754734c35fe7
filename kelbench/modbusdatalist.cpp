#include "modbusdatalist.h"

#include "algorithm.h"
#include "modbusalarm.h"
#include "runlog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTableWidget>

namespace {

const int DatasColumn = 3; // fourth column of both tables

} // namespace

ModbusDataList::ModbusDataList(QObject *parent) : Wirelog(parent)
{
    m_frameHeaders << QStringLiteral("序号") << QStringLiteral("时间") << QStringLiteral("方向")
                   << QStringLiteral("Datas");
    m_alarmHeaders = m_frameHeaders;
    m_alarmHeaders << QStringLiteral("备注");
    // The frame log links Qt only; its file errors reach the run log here.
    connect(this, &Wirelog::fileErrorOccurred, this,
            [](const QString &content) { writeError(QStringLiteral("Wirelog"), content); });
}

// Frames still pending reach an open backup with all five cells.
ModbusDataList::~ModbusDataList()
{
    stopRealtimeBackup();
}

void ModbusDataList::parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm)
{
    Wirelog::parseFrame(frame, items, bAlarm);
    items << Algorithm::ByteArray2String(frame.datas, true);
    QString remark;
    bAlarm = frame.direction == DataFrame::Received &&
            ModbusAlarm::getInstance().checkAlarm(frame.datas, remark);
    items << remark;
}

void ModbusDataList::copyFrame(QTableWidget *tableWidget, int nRow)
{
    Wirelog::copyFrame(tableWidget, nRow);
    const QTableWidgetItem *item = tableWidget ? tableWidget->item(nRow, DatasColumn) : nullptr;
    if (item)
        QGuiApplication::clipboard()->setText(item->text(), QClipboard::Clipboard);
}
