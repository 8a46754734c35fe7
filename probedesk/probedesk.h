#ifndef PROBEDESK_H
#define PROBEDESK_H

#include "debugiteminfo.h"
#include "probedesk_export.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>

namespace Ui {
class Probedesk;
}

class AutoDebugThread;

// The frame-debugger page: a table of raw request frames typed as
// hexadecimal text, each with its interval and remark. A row's "发送" button
// sends it once; "自动发送" replays the checked rows in rounds, optionally
// once per motor of a list, on the auto-send thread. Frames leave through
// ReadySend without CRC; the master adds it. The table loads from and saves
// to frame-table files (JSON or .xlsx workbook).
class PROBEDESK_EXPORT Probedesk : public QWidget
{
    Q_OBJECT
public:
    explicit Probedesk(QWidget *parent = nullptr);
    // Ends an active auto-send run and joins its thread first.
    ~Probedesk() override;

    // The row as a line (ID empty); false for no such row.
    bool getLineDatas(int nLine, DebugItemInfo &debugItem) const;
    // The row's bytes and interval; false for no such row or a part that is
    // no hexadecimal byte (then nothing is written).
    bool getLineDatas(int nLine, QByteArray &datas, int &nTimeMS) const;

signals:
    // A request frame without CRC and its reply timeout; true when queued.
    bool ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    void addLine();
    void addLine(const DebugItemInfo &debugItem);
    void insertLine(int pos);
    void insertLine(int pos, const DebugItemInfo &debugItem);
    void deleteLine(int nLine);
    void selectMultiLine(Qt::CheckState state);
    void selectAllOnlineMotors();
    void onSendButtonClicked();
    void ExecPopMenuOnTable(const QPoint &pos);
    void loadDebugDatas();
    void saveDebugDatas();
    void startAutoSend();
    void stopAutoSend();
    // The bus is closed or has ended: an auto-send run ends now, its thread
    // joined, and the button shows "自动发送" again.
    void onBusClosed();
    void setAllAddr(int nAddr);
    void setAllTime(int nTime);

private:
    void dataMoveUp();
    void dataMoveDown();
    void moveCurrentRow(int step);
    void setupTable();
    void setupMotorListButton();
    void clearTable();
    QList<int> motorList(QStringList *ignored) const;
    int runWithWaitCursor(const std::function<int()> &work);
    void showTip(const QString &text);
    bool isValidRow(int nLine) const;

    Ui::Probedesk *ui;
    AutoDebugThread *m_pAutoThread;
};

#endif // PROBEDESK_H
