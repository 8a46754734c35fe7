#ifndef RUNLOGQUERYDIALOG_H
#define RUNLOGQUERYDIALOG_H

#include "global_export.h"

#include <QDialog>

namespace Ui {
class RunLogQueryDialog;
}

class RunLogFilterProxyModel;

// Shows the run log with filters by time range, level, topic and content.
// Opening a dialog moves the entries written so far into the shared run-log
// model; entries written later show up in the next dialog.
class GLOBAL_EXPORT RunLogQueryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RunLogQueryDialog(QWidget *parent = nullptr);
    ~RunLogQueryDialog() override;

    // Number of dialogs in existence; the main window opens at most one.
    static int instanceCount();

private slots:
    void on_dateTimeEdit_begin_dateTimeChanged(const QDateTime &dateTime);
    void on_dateTimeEdit_end_dateTimeChanged(const QDateTime &dateTime);
    void on_comboBox_logTopic_currentIndexChanged(const QString &text);
    void on_lineEdit_logContent_filterChanged();
    void on_pushButton_clear_clicked();

private:
    // Connected explicitly to the level box (no form object of that name).
    void on_logLevel_Changed();

    Ui::RunLogQueryDialog *ui;
    RunLogFilterProxyModel *m_pProxyModel;

    static int s_instanceCount;
};

#endif // RUNLOGQUERYDIALOG_H
