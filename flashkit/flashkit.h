#ifndef FLASHKIT_H
#define FLASHKIT_H

#include "flashkit_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWidget>

namespace Ui {
class Flashkit;
}

class FlashkitThread;
class GetAbnormalInfo;
class QueryUpdateState;
class UpdatePrepareThread;

// The firmware-update page. It has no bus of its own: every request leaves
// through ReadySend (connected directly to the master, as the update and
// preparation threads emit it on their own threads), and every received
// frame comes in raw through ParseDatas on the bus thread.
class FLASHKIT_EXPORT Flashkit : public QWidget
{
    Q_OBJECT
public:
    explicit Flashkit(QWidget *parent = nullptr);
    // Aborts a running preparation or update and waits for both threads.
    ~Flashkit() override;

    // Hands a received frame to the queries, the preparation and the update.
    bool ParseDatas(const QByteArray &datas);
    static QString GetAlarmInfo(int nCode);
    // An update or its preparation runs (a version question included):
    // ending the bus now would cut it short.
    bool isUpdateUnderWay() const;
    // While an update is under way, what ending the bus would cut short, to
    // ask the user first; empty otherwise.
    QString busEndQuestion() const;

public slots:
    // Whether a bus is open to send on; none at start. Without one the
    // update buttons and the queries refuse at once.
    void setBusOpen(bool bOpen);
    // The bus is closed (by the user, or with the window): a preparation or
    // update under way ends now as failed, its thread joined, with an error
    // in the run log and no box (the user chose it, or the window is going);
    // "当前状态" says it was cut short, and the controls are idle again. An
    // update that ended just before, its end notice not yet handled, goes to
    // the run log with its own result.
    void onBusClosed();
    // The bus ended by itself (its line was lost): as onBusClosed(), and
    // then a box tells the user, once the bus is closed: that the line was
    // lost and the update can be started again, or the own result of an
    // update that had ended just before.
    void onBusLost();

signals:
    bool ReadySend(QByteArray datas, int nTimeoutMS);
    void UpdateStateChanged(bool bUpdating);
    void LayerChanged(int nLayer);

protected slots:
    void selectFirmwareFile();
    void getCurState();
    void showCurState(int nState);
    void autoUpdate();
    void manualUpdate();
    void PrepareFinished();
    void GiveupUpdate();
    void UpdateFinished();
    void initProgressBar(int nRange);
    void stepIt();
    void onFrameIntervalChanged(int nInterval);
    void onUpdateTypeChanged(int nType);

private slots:
    void on_pushButton_getAbnormal_clicked();
    void showAbnormalInfo(int nCode);

protected:
    static QMap<int, QString> InitAlarmList();
    static bool checkFirmwareName(int nType, const QString &fileName);
    int getFirmwareType() const;
    // The file padded with 0xFF to whole frames; empty (after telling the
    // user why) when no file, a wrong name, an unreadable or empty file, or
    // a file too large for the update type.
    QByteArray readFirmwareFile(int nType, const QString &fileName);

private:
    // Where an update stands; a thread's finished() that comes when the
    // update is no longer at that stage (it ended with the bus) is old news.
    enum class Phase { Idle, Preparing, Confirming, Updating };
    // What the end of the bus did to the update.
    enum class BusEndOutcome { NoUpdate, OwnResult, CutShort };

    void wireThreads();
    void aimQueries();
    void beginUpdate(int nAddr, int nType);
    void endUpdate();
    BusEndOutcome endWithBus();
    QString updateResultText() const;
    bool refuseWithoutBus();
    void setUpdateControlsEnabled(bool bEnabled);
    bool confirmVersions();
    void startUpdate();
    bool confirm(const QString &question);
    void inform(const QString &text);
    void informLater(const QString &text);

    static const QMap<int, QString> mapAlarmInfo;

    Ui::Flashkit *ui;
    UpdatePrepareThread *m_prepareThread;
    FlashkitThread *m_updateThread;
    QueryUpdateState *m_stateQuery;
    GetAbnormalInfo *m_abnormalQuery;
    // The drive and the update type of the update in progress; 0 when none.
    int m_updateAddr = 0;
    int m_updateType = 0;
    Phase m_phase = Phase::Idle;
    bool m_busOpen = false;
};

#endif // FLASHKIT_H
