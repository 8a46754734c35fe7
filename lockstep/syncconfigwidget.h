/*
 * Declares the editor widget whose slots are its entry points. The on_ slots are connected by name
 * through the generated Ui form, and the ExecPopMenu ones by the constructor to the header
 * signals. The private helpers do the work and keep the two models' motor columns paired.
 */
#ifndef SYNCCONFIGWIDGET_H
#define SYNCCONFIGWIDGET_H

#include "lockstep_export.h"

#include <QModelIndex>
#include <QStringList>
#include <QWidget>

class QTableView;
class SaveJson;
class SyncActionDataModel;

namespace Ui {
class SyncConfigWidget;
}

// The strategy editor: a prepare table and a step table with one column
// per motor, edited through context menus and dialogs, saved to and loaded
// from a project file.
class LOCKSTEP_EXPORT SyncConfigWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SyncConfigWidget(QWidget *parent = nullptr);
    ~SyncConfigWidget() override;

private slots:
    void on_tableView_syncActions_customContextMenuRequested(const QPoint &pos);
    void on_tableView_syncprepare_customContextMenuRequested(const QPoint &pos);
    // The _prepare pair of header slots serves the prepare table, and this pair serves the step
    // table.
    void ExecPopMenuOnTableHorizontalHeader(const QPoint &pos);
    void ExecPopMenuOnTableVerticalHeader(const QPoint &pos);
    void ExecPopMenuOnTableHorizontalHeader_prepare(const QPoint &pos);
    void ExecPopMenuOnTableVerticalHeader_prepare(const QPoint &pos);
    void on_pushButton_save_clicked();
    void on_pushButton_load_clicked();
    void on_tableView_syncprepare_doubleClicked(const QModelIndex &index);
    void on_tableView_syncActions_doubleClicked(const QModelIndex &index);

private:
    void setUpView(QTableView *view, SyncActionDataModel *model);
    void execTableMenu(QTableView *view, const QPoint &pos, const QString &editEntry,
                       const QString &addRowEntry);
    void addSyncMotor();
    void copySyncMotor(int column);
    void removeSyncMotor(int column);
    void changeMotorAddress(int column);
    void editSyncAction(int column, int row);
    void editPrepareOperation(int column, int row);
    QString loadedProblems(const SaveJson &saveJson) const;
    QStringList unbuiltPrepareOperations() const;

    Ui::SyncConfigWidget *ui;
    // The step model also supplies the addresses offered and checked when a motor is added, copied
    // or readdressed.
    SyncActionDataModel *m_stepModel;
    SyncActionDataModel *m_prepareModel;
};

#endif // SYNCCONFIGWIDGET_H
