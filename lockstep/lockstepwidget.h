#ifndef LOCKSTEPWIDGET_H
#define LOCKSTEPWIDGET_H

#include "lockstep_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

class SyncControlThread;

namespace Ui {
class LockstepWidget;
}

// The synchronous-motion page: a run tab (project file, sync cycle,
// stop-on-fault, start and stop, run log) over one control thread, and a
// configuration tab with the strategy editor. The main window feeds it every
// received and sent bus frame on the send thread through ParseDatas().
class LOCKSTEP_EXPORT LockstepWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LockstepWidget(QWidget *parent = nullptr);
    // Stops a run under way and waits for its thread.
    ~LockstepWidget() override;

    // On the send thread: received frames (parsed copy) and sent frames
    // followed by "SENDFRAME"; false while no run is under way.
    bool ParseDatas(const QByteArray &datas);

public slots:
    // The bus is closed or has ended: a run under way ends now, its thread
    // joined, and the run controls are idle again. The run tab says so when
    // this ended a run.
    void onBusClosed();

private slots:
    void onThreadFinished();
    void showRunLog(QString strSyncGroup, QString strLog);
    void on_pushButton_selectCfg_clicked();
    void on_pushButton_run_clicked();
    void on_pushButton_stop_clicked();
    void on_pushButton_clearLog_clicked();

private:
    void setRunControlsEnabled(bool bIdle);
    bool othersOnlineAccepted();
    QList<int> othersOnline() const;

    Ui::LockstepWidget *ui;
    SyncControlThread *m_thread;
    // Whether the loaded project passed the checks: a refused one sends
    // nothing when started.
    bool m_projectRuns = false;
};

#endif // LOCKSTEPWIDGET_H
