/*
 * Runs the strategy editor. Two SyncActionDataModel tables, one for prepare operations and one for
 * steps, share one column per motor. Every motor change (add, copy, readdress, remove) is applied
 * to both models at the same column, while row edits touch only the table they came from. Cell and
 * header context menus and double clicks open dialogs whose results go back through the models'
 * setCells. Saving hands both models to SaveJson. Loading fills both models from a chosen file,
 * then lists what the run would refuse, so a refused file can still be mended here.
 */
#include "syncconfigwidget.h"
#include "ui_syncconfigwidget.h"

#include "addsyncmotordlg.h"
#include "locksteplog.h"
#include "projectvalues.h"
#include "savejson.h"
#include "syncactiondatamodel.h"
#include "syncactiondialog.h"
#include "syncpreparedialog.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>

namespace {

// Runs a popup menu of these entries at the mouse cursor; the index of the
// chosen entry, or -1 when none was chosen.
int execMenu(const QStringList &entries)
{
    // The menu lives on the stack and exec blocks until the user chooses or dismisses it. The
    // index comes from menu.actions() in insertion order, so the entries map to 0, 1, 2 as passed.
    QMenu menu;
    for (const QString &entry : entries)
        menu.addAction(entry);
    QAction *chosen = menu.exec(QCursor::pos());
    return chosen ? menu.actions().indexOf(chosen) : -1;
}

// These are the positions of the three entries of the off-cell menu in execTableMenu, so this
// order must match the list passed to execMenu there.
enum TableEntry { AddMotor, AddRow, ClearTables };

const QString LogTopic = QStringLiteral("SyncConfigWidget");

} // namespace

SyncConfigWidget::SyncConfigWidget(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::SyncConfigWidget),
      m_stepModel(new SyncActionDataModel(true, this)),
      m_prepareModel(new SyncActionDataModel(false, this))
{
    // setupUi must run first, since it creates the views used below and connects the on_ slots by
    // name. The header slots have no such names and are connected by hand.
    ui->setupUi(this);
    setUpView(ui->tableView_syncprepare, m_prepareModel);
    setUpView(ui->tableView_syncActions, m_stepModel);
    connect(ui->tableView_syncActions->horizontalHeader(), &QWidget::customContextMenuRequested,
            this, &SyncConfigWidget::ExecPopMenuOnTableHorizontalHeader);
    connect(ui->tableView_syncActions->verticalHeader(), &QWidget::customContextMenuRequested, this,
            &SyncConfigWidget::ExecPopMenuOnTableVerticalHeader);
    connect(ui->tableView_syncprepare->horizontalHeader(), &QWidget::customContextMenuRequested,
            this, &SyncConfigWidget::ExecPopMenuOnTableHorizontalHeader_prepare);
    connect(ui->tableView_syncprepare->verticalHeader(), &QWidget::customContextMenuRequested, this,
            &SyncConfigWidget::ExecPopMenuOnTableVerticalHeader_prepare);
}

// Only ui is deleted by hand; the two models are children of this widget and are destroyed with
// it.
SyncConfigWidget::~SyncConfigWidget()
{
    delete ui;
}

void SyncConfigWidget::setUpView(QTableView *view, SyncActionDataModel *model)
{
    view->setModel(model);
    view->setStyleSheet(QStringLiteral("selection-background-color:lightblue;"));
    QHeaderView *horizontal = view->horizontalHeader();
    QHeaderView *vertical = view->verticalHeader();
    horizontal->setStyleSheet(QStringLiteral("QHeaderView::section{background:skyblue;}"));
    vertical->setStyleSheet(QStringLiteral("QHeaderView::section{background:lightyellow;}"));
    // Step and operation names run longer than the default column width.
    horizontal->setSectionResizeMode(QHeaderView::ResizeToContents);
    // CustomContextMenu makes each header emit customContextMenuRequested with a header-local
    // position, which the header slots map to a section through logicalIndexAt.
    horizontal->setContextMenuPolicy(Qt::CustomContextMenu);
    vertical->setContextMenuPolicy(Qt::CustomContextMenu);
}

void SyncConfigWidget::on_tableView_syncActions_customContextMenuRequested(const QPoint &pos)
{
    execTableMenu(ui->tableView_syncActions, pos, QStringLiteral("编辑同步动作"),
                  QStringLiteral("添加同步动作"));
}

void SyncConfigWidget::on_tableView_syncprepare_customContextMenuRequested(const QPoint &pos)
{
    execTableMenu(ui->tableView_syncprepare, pos, QStringLiteral("编辑准备操作"),
                  QStringLiteral("添加准备操作"));
}

// Over a cell the menu edits it; elsewhere it adds a motor or a row, or
// clears both tables.
void SyncConfigWidget::execTableMenu(QTableView *view, const QPoint &pos, const QString &editEntry,
                                     const QString &addRowEntry)
{
    // The view pointer decides which model an off-cell row addition goes to and which dialog a
    // cell edit opens.
    const bool isStepTable = view == ui->tableView_syncActions;
    const QModelIndex index = view->indexAt(pos);
    if (index.isValid()) {
        // A dismissed menu returns -1, so nothing is edited.
        if (execMenu({editEntry}) < 0)
            return;
        if (isStepTable)
            editSyncAction(index.column(), index.row());
        else
            editPrepareOperation(index.column(), index.row());
        return;
    }
    // A dismissed menu (-1) falls to default. Adding a motor and clearing always act on both
    // tables, so their columns stay paired; only the row addition is per table.
    switch (execMenu({QStringLiteral("添加电机"), addRowEntry, QStringLiteral("清空")})) {
    case AddMotor:
        addSyncMotor();
        break;
    case AddRow:
        (isStepTable ? m_stepModel : m_prepareModel)->appendRow();
        break;
    case ClearTables:
        m_stepModel->clearTable();
        m_prepareModel->clearTable();
        break;
    default:
        break;
    }
}

void SyncConfigWidget::ExecPopMenuOnTableHorizontalHeader(const QPoint &pos)
{
    // logicalIndexAt returns -1 past the last section, so a click on empty header space opens no
    // menu.
    const int column = ui->tableView_syncActions->horizontalHeader()->logicalIndexAt(pos);
    if (column < 0)
        return;
    switch (execMenu({QStringLiteral("修改电机"), QStringLiteral("删除电机")})) {
    case 0:
        changeMotorAddress(column);
        break;
    case 1:
        removeSyncMotor(column);
        break;
    default:
        break;
    }
}

void SyncConfigWidget::ExecPopMenuOnTableVerticalHeader(const QPoint &pos)
{
    const int row = ui->tableView_syncActions->verticalHeader()->logicalIndexAt(pos);
    if (row < 0)
        return;
    switch (execMenu({QStringLiteral("修改动作"), QStringLiteral("删除动作")})) {
    case 0:
        // Passing -1 opens the dialog without loading a cell, and setCells receives the same -1.
        editSyncAction(-1, row);
        break;
    case 1:
        // The row is removed from the step table only, since the prepare table's rows are
        // separate.
        m_stepModel->removeRows(row, 1);
        break;
    default:
        break;
    }
}

void SyncConfigWidget::ExecPopMenuOnTableHorizontalHeader_prepare(const QPoint &pos)
{
    const int column = ui->tableView_syncprepare->horizontalHeader()->logicalIndexAt(pos);
    if (column < 0)
        return;
    // Only the prepare header offers copying, yet copySyncMotor duplicates the column in both
    // models. Entries map to 0, 1, 2 in this order.
    switch (execMenu(
            {QStringLiteral("复制电机"), QStringLiteral("修改电机"), QStringLiteral("删除电机")})) {
    case 0:
        copySyncMotor(column);
        break;
    case 1:
        changeMotorAddress(column);
        break;
    case 2:
        removeSyncMotor(column);
        break;
    default:
        break;
    }
}

void SyncConfigWidget::ExecPopMenuOnTableVerticalHeader_prepare(const QPoint &pos)
{
    const int row = ui->tableView_syncprepare->verticalHeader()->logicalIndexAt(pos);
    if (row < 0)
        return;
    switch (execMenu({QStringLiteral("修改操作"), QStringLiteral("删除操作")})) {
    case 0:
        editPrepareOperation(-1, row);
        break;
    case 1:
        m_prepareModel->removeRows(row, 1);
        break;
    default:
        break;
    }
}

void SyncConfigWidget::on_pushButton_save_clicked()
{
    // Saving is refused only when both tables are empty; one filled table is enough to save.
    if (m_stepModel->hasNoCells() && m_prepareModel->hasNoCells()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("同步动作组为空"),
                                 QMessageBox::Ok);
        return;
    }
    SaveJson saveJson;
    // The motor list is taken from the step model, whose columns every change made here keeps in
    // step with the prepare model.
    saveJson.writeMotorList(m_stepModel);
    saveJson.writePrepareOperations(m_prepareModel);
    saveJson.writeSyncSteps(m_stepModel);
    saveJson.saveStrategyFile();
}

// The tables change only when a project was read: a cancelled dialog or a
// bad file keeps the work on screen.
void SyncConfigWidget::on_pushButton_load_clicked()
{
    SaveJson saveJson;
    if (!saveJson.openStrategyFile())
        return;
    // true selects the step table and false the prepare table, matching the flags the models were
    // built with in the constructor.
    saveJson.fillModel(true, m_stepModel);
    saveJson.fillModel(false, m_prepareModel);
    // The checks run after filling, against what the tables now hold, so the problems are reported
    // beside the values on screen.
    const QString problems = loadedProblems(saveJson);
    if (problems.isEmpty())
        return;
    // Plain text: the lines quote the file, whose values may look like markup.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), problems, QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A file the run refuses still loads as it was saved, so that it can be
// mended here: the user is told what the run refuses and where, at most
// ProjectValues::kListedProblems entries (when there are more, all go to the
// run log). Empty when the run takes what the tables hold.
QString SyncConfigWidget::loadedProblems(const SaveJson &saveJson) const
{
    QStringList motors;
    // Motor entries are checked in the raw file rather than the model, with 1-based positions: the
    // third entry is passed as 3.
    const QJsonArray motorList = saveJson.document().value(QLatin1String("MotorList")).toArray();
    for (int i = 0; i < motorList.size(); ++i) {
        const QString problem = ProjectValues::motorEntryProblem(motorList.at(i), i + 1);
        if (!problem.isEmpty())
            motors << problem;
    }
    // Repeated addresses yield one message naming them all, not one line per entry.
    const QList<int> repeated = saveJson.repeatedMotorAddresses();
    if (!repeated.isEmpty())
        motors << ProjectValues::repeatedAddressMessage(repeated);
    QStringList values;
    const QList<int> addresses = m_stepModel->motorAddrs();
    // Cells are visited row by row and motor by motor, with the row passed 1-based, so the
    // problems are collected in that order.
    for (int row = 0; row < m_stepModel->rowCount(); ++row) {
        for (int column = 0; column < addresses.size(); ++column)
            values << ProjectValues::stepValueProblems(m_stepModel->cellAt(column, row),
                                                       addresses.at(column), row + 1);
    }
    // The group order is the order of the message: motors, then step values, then prepare
    // operations. Each group's request line follows its own entries.
    const struct
    {
        QStringList problems;
        QString request;
    } groups[] = {{motors, QStringLiteral("请修改电机地址")},
                  {values, QStringLiteral("请修改同步动作")},
                  {unbuiltPrepareOperations(), QStringLiteral("请修改准备操作")}};
    QStringList all;
    QStringList blocks;
    for (const auto &group : groups) {
        // The cap is shared: each group lists only what earlier groups left of kListedProblems.
        // With a cap of 10 and 7 motor problems, at most 3 step problems are listed. qMax holds
        // the length at 0 once the total passes the cap, because mid with -1 would return the
        // whole list.
        const QStringList listed =
                group.problems.mid(0, qMax(0, ProjectValues::kListedProblems - all.size()));
        // A group with nothing listed also drops its request line.
        if (!listed.isEmpty())
            blocks << (listed + QStringList{group.request}).join(QLatin1Char('\n'));
        // all gathers every problem, listed or not, so that omittedProblems sees the full count.
        all << group.problems;
    }
    // A non-empty result from omittedProblems becomes the last block of the message.
    const QString omitted = ProjectValues::omittedProblems(all, LogTopic);
    if (!omitted.isEmpty())
        blocks << omitted;
    // Blocks are separated by a blank line.
    return blocks.join(QStringLiteral("\n\n"));
}

// The prepare cells that the run's operation factory does not build, in the
// run's words.
QStringList SyncConfigWidget::unbuiltPrepareOperations() const
{
    QStringList problems;
    const QList<int> addresses = m_prepareModel->motorAddrs();
    for (int row = 0; row < m_prepareModel->rowCount(); ++row) {
        for (int column = 0; column < addresses.size(); ++column) {
            // built is a fresh QObject for each cell and is destroyed at the end of the iteration,
            // together with any children it was given. Only the problem text is kept.
            QObject built;
            QString problem;
            ProjectValues::buildPrepareOperation(m_prepareModel->cellAt(column, row),
                                                 addresses.at(column), row + 1, &built, &problem);
            if (!problem.isEmpty())
                problems << problem;
        }
    }
    return problems;
}

void SyncConfigWidget::on_tableView_syncprepare_doubleClicked(const QModelIndex &index)
{
    // A double click on empty space yields an invalid index and is ignored.
    if (index.isValid())
        editPrepareOperation(index.column(), index.row());
}

void SyncConfigWidget::on_tableView_syncActions_doubleClicked(const QModelIndex &index)
{
    if (index.isValid())
        editSyncAction(index.column(), index.row());
}

void SyncConfigWidget::addSyncMotor()
{
    AddSyncMotorDlg dialog;
    // The dialog starts at the lowest free address and gets the taken ones, both read from the
    // step model.
    dialog.setAddress(m_stepModel->smallestFreeAddress());
    dialog.setTakenAddresses(m_stepModel->motorAddrs());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The same address is appended to both models, so column n means the same motor in each table.
    m_stepModel->appendMotor(dialog.chosenAddr);
    m_prepareModel->appendMotor(dialog.chosenAddr);
}

void SyncConfigWidget::copySyncMotor(int column)
{
    AddSyncMotorDlg dialog;
    dialog.setAddress(m_stepModel->smallestFreeAddress());
    dialog.setTakenAddresses(m_stepModel->motorAddrs());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The source column is copied in each model under the new address, so the new motor gets the
    // same prepare operations and steps.
    m_stepModel->copyMotorColumn(column, dialog.chosenAddr);
    m_prepareModel->copyMotorColumn(column, dialog.chosenAddr);
}

void SyncConfigWidget::removeSyncMotor(int column)
{
    // The column is removed at the same position in both models to keep the tables' columns
    // paired.
    m_stepModel->removeColumns(column, 1);
    m_prepareModel->removeColumns(column, 1);
}

void SyncConfigWidget::changeMotorAddress(int column)
{
    AddSyncMotorDlg dialog;
    dialog.setWindowTitle(QStringLiteral("修改电机地址"));
    // The current address is read from the step model's header in EditRole.
    dialog.setAddress(m_stepModel->headerData(column, Qt::Horizontal, Qt::EditRole).toInt());
    QList<int> others = m_stepModel->motorAddrs();
    // The column's own address is dropped from the taken list, so keeping the same address is
    // accepted.
    others.removeAt(column);
    dialog.setTakenAddresses(others);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The new address goes to both headers, and the cells stay where they are.
    m_stepModel->setHeaderData(column, Qt::Horizontal, dialog.chosenAddr, Qt::EditRole);
    m_prepareModel->setHeaderData(column, Qt::Horizontal, dialog.chosenAddr, Qt::EditRole);
}

// column < 0 edits the whole row from an empty dialog.
void SyncConfigWidget::editSyncAction(int column, int row)
{
    SyncActionDialog dialog;
    if (column >= 0)
        dialog.setSyncAction(m_stepModel->cellAt(column, row));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A cancelled dialog leaves the table untouched. On OK, syncAction holds the step built from
    // the form, and setCells receives the same column, -1 included.
    m_stepModel->setCells(dialog.syncAction, column, row);
}

void SyncConfigWidget::editPrepareOperation(int column, int row)
{
    SyncPrepareDialog dialog;
    if (column >= 0)
        dialog.setPrepareOperation(m_prepareModel->cellAt(column, row));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_prepareModel->setCells(dialog.prepareOperation, column, row);
    qCDebug(lcLockstep) << "success";
}
