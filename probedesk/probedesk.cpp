/*
 * The frame-debugger page: a table of hexadecimal request lines that the user edits, sends one at
 * a time, replays through an AutoDebugThread, and loads from or saves to a file. The table rows
 * are the only store of lines. getLineDatas turns a row into a DebugItemInfo, which feeds
 * checkRequest for a single send, the thread's line list for auto-send, and DebugConfigFile for
 * saving. The thread's ReadySend is forwarded straight to the page's own ReadySend signal. The
 * thread must therefore be stopped and waited for before the page goes away and before its run
 * settings are rewritten.
 */
#include "probedesk.h"
#include "ui_probedesk.h"

#include "algorithm.h"
#include "autodebugthread.h"
#include "debugconfigfile.h"
#include "debugdatas.h"
#include "debugitemdelegate.h"
#include "fieldlink.h"
#include "runlog.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

// QtInfoMsg as the default level keeps the qCDebug output of single sends hidden unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcProbedesk, "kelbench.probedesk", QtInfoMsg)

namespace {

// The order gives each column's index; ColumnCount, being last, is the number of columns (4).
enum Column { DatasColumn, TimeColumn, SendColumn, RemarksColumn, ColumnCount };

const QString AutoSendCaption = QStringLiteral("自动发送");
const QString StopSendCaption = QStringLiteral("停止发送");
const QString TipTitle = QStringLiteral("提示");
// A new line has this many bytes: the motor address followed by zeros.
const int DefaultLineBytes = 8;
const int DefaultTimeMS = 50;
const int RowHeight = 30;
// The range accepted from the motor list; other numbers are reported as ignored.
const int MinMotorAddr = 1;
const int MaxMotorAddr = 247;
const QString FileDirectory = QStringLiteral("DebugData");
const QString LogTopic = QStringLiteral("Probedesk");

const char HeaderStyle[] =
        "QHeaderView::section {"
        " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgba(218, 218, 218, 255), stop:1 rgba(240, 240, 240, 255));"
        " height: 26px; padding-left: 2px; padding-right: 2px; padding-bottom: 2px; }"
        "QHeaderView::section:hover {"
        " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 white, stop:1 rgba(219, 237, 243, 255)); }"
        "QHeaderView::section:pressed {"
        " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgba(219, 237, 243, 255), stop:1 white); }";

QString fileFilter()
{
    return Probedesk::tr("JSON Files (*.json);;XML files (*.xls *.xlsx)");
}

// The page's words for a file result: loading also tells a bad format.
QString fileErrorText(int result, bool bLoading)
{
    // Every other negative result, including FormatError while saving and a write failure, gets
    // the same generic text.
    if (result == DebugConfigFile::OpenFailed)
        return QStringLiteral("文件打开失败");
    if (bLoading && result == DebugConfigFile::FormatError)
        return QStringLiteral("文件格式有误");
    return QStringLiteral("读取文件出错");
}

} // namespace

Probedesk::Probedesk(QWidget *parent)
    : QWidget(parent), ui(new Ui::Probedesk), m_pAutoThread(new AutoDebugThread(this))
{
    ui->setupUi(this);
    setupTable();
    setupMotorListButton();
    ui->label_motorList->setVisible(false);
    ui->lineEdit_motorList->setVisible(false);

    // clicked, unlike toggled, fires only on user clicks and passes the new checked state straight
    // to setVisible.
    connect(ui->checkBox_sendToMotors, &QCheckBox::clicked, ui->label_motorList,
            &QWidget::setVisible);
    connect(ui->checkBox_sendToMotors, &QCheckBox::clicked, ui->lineEdit_motorList,
            &QWidget::setVisible);
    connect(ui->pushButton_loadCfg, &QPushButton::clicked, this, &Probedesk::loadDebugDatas);
    connect(ui->pushButton_saveCfg, &QPushButton::clicked, this, &Probedesk::saveDebugDatas);
    connect(ui->tableWidget, &QWidget::customContextMenuRequested, this,
            &Probedesk::ExecPopMenuOnTable);
    connect(ui->pushButton_autoSend, &QPushButton::clicked, this, &Probedesk::startAutoSend);
    // The direct connection makes the page's ReadySend fire in the thread that emits, with no
    // queueing through the page's event loop.
    connect(m_pAutoThread, &AutoDebugThread::ReadySend, this, &Probedesk::ReadySend,
            Qt::DirectConnection);
    // finished crosses to the GUI thread as a queued call, so stopAutoSend may run after a new run
    // has already begun.
    connect(m_pAutoThread, &QThread::finished, this, &Probedesk::stopAutoSend);
    // Changing either box rewrites every row at once: the first byte of each line, or each row's
    // interval.
    connect(ui->spinBox_motorAddr, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Probedesk::setAllAddr);
    connect(ui->spinBox_frameInterval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &Probedesk::setAllTime);
}

Probedesk::~Probedesk()
{
    // The thread emits through this page's signal: it must be gone first.
    m_pAutoThread->requestStop();
    // Only after the thread has returned is the ui deleted.
    m_pAutoThread->wait();
    delete ui;
}

void Probedesk::setupTable()
{
    CheckBoxTableWidget *table = ui->tableWidget;
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({QStringLiteral("Datas"), QStringLiteral("帧间隔ms"),
                                      QStringLiteral("操作"), QStringLiteral("备注")});
    table->setColumnWidth(DatasColumn, 400);
    table->setColumnWidth(TimeColumn, 100);
    table->setColumnWidth(SendColumn, 80);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(RowHeight);
    table->setStyleSheet(QLatin1String(HeaderStyle));
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegates are parented to the table and deleted with it.
    table->setItemDelegateForColumn(DatasColumn, new DebugDatasItemDelegate(table));
    table->setItemDelegateForColumn(TimeColumn, new FrameIntervalItemDelegate(table));
}

void Probedesk::setupMotorListButton()
{
    auto *button = new QToolButton(ui->lineEdit_motorList);
    button->setObjectName(QStringLiteral("toolButton_onlineMotors"));
    button->setIcon(QIcon(QStringLiteral(":/Skin/find.png")));
    button->setToolTip(QStringLiteral("选择所有在线电机"));
    // NoFocus keeps a click from taking focus away from the list's text, and the arrow cursor
    // replaces the line edit's text cursor over the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("* { border: none; }"));
    auto *action = new QWidgetAction(ui->lineEdit_motorList);
    action->setDefaultWidget(button);
    ui->lineEdit_motorList->addAction(action, QLineEdit::TrailingPosition);
    connect(button, &QToolButton::clicked, this, &Probedesk::selectAllOnlineMotors);
}

bool Probedesk::isValidRow(int nLine) const
{
    return nLine >= 0 && nLine < ui->tableWidget->rowCount();
}

void Probedesk::addLine()
{
    insertLine(ui->tableWidget->rowCount());
}

void Probedesk::addLine(const DebugItemInfo &debugItem)
{
    insertLine(ui->tableWidget->rowCount(), debugItem);
}

// A new line is for the motor the address box shows, as the lines it has
// rewritten are: a line of zeros would go to every drive.
void Probedesk::insertLine(int pos)
{
    // For example, an address box showing 5 gives "05 00 00 00 00 00 00 00".
    QByteArray datas(DefaultLineBytes, '\0');
    datas[0] = char(ui->spinBox_motorAddr->value());
    DebugItemInfo line;
    // A placeholder ID; getLineDatas clears it again, since the table holds none.
    line.ID = QStringLiteral("00 00 00 00");
    line.Datas = Algorithm::ByteArray2String(datas, true);
    line.TimeMS = DefaultTimeMS;
    insertLine(pos, line);
}

void Probedesk::insertLine(int pos, const DebugItemInfo &debugItem)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    table->insertRow(pos);
    auto *datas = new QTableWidgetItem(debugItem.Datas);
    // The check box of the Datas item is what stands for IsSelected in the table.
    datas->setCheckState(debugItem.IsSelected ? Qt::Checked : Qt::Unchecked);
    table->setItem(pos, DatasColumn, datas);
    table->setItem(pos, TimeColumn, new QTableWidgetItem(QString::number(debugItem.TimeMS)));
    auto *send = new QPushButton(QStringLiteral("发送"));
    // Each row gets its own button. onSendButtonClicked finds its row by comparing the button with
    // each row's cell widget.
    connect(send, &QPushButton::clicked, this, &Probedesk::onSendButtonClicked);
    table->setCellWidget(pos, SendColumn, send);
    table->setItem(pos, RemarksColumn, new QTableWidgetItem(debugItem.Remarks));
    // Called after every change to rows or check states on this page.
    table->onRowChanged();
}

void Probedesk::deleteLine(int nLine)
{
    if (!isValidRow(nLine))
        return;
    ui->tableWidget->removeRow(nLine);
    ui->tableWidget->onRowChanged();
}

void Probedesk::selectMultiLine(Qt::CheckState state)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    // selectedIndexes can hold several cells of one row; setting the same state again does no
    // harm. Rows without a Datas item are skipped.
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected) {
        if (QTableWidgetItem *item = table->item(index.row(), DatasColumn))
            item->setCheckState(state);
    }
    table->onRowChanged();
}

void Probedesk::selectAllOnlineMotors()
{
    QString text;
    const QList<int> addrs = Fieldlink::getInstance().getMotorAddrs();
    // Builds, for example, "3,7," from addresses 3 and 7. motorList skips the empty part after the
    // trailing comma.
    for (int addr : addrs)
        text += QStringLiteral("%1,").arg(addr);
    ui->lineEdit_motorList->setText(text);
}

bool Probedesk::getLineDatas(int nLine, DebugItemInfo &debugItem) const
{
    if (!isValidRow(nLine))
        return false;
    const CheckBoxTableWidget *table = ui->tableWidget;
    auto text = [table, nLine](int column) {
        const QTableWidgetItem *item = table->item(nLine, column);
        // A missing cell reads as empty text.
        return item ? item->text() : QString();
    };
    const QTableWidgetItem *datas = table->item(nLine, DatasColumn);
    debugItem.IsSelected = datas && datas->checkState() == Qt::Checked;
    debugItem.ID = QString();
    debugItem.Datas = text(DatasColumn);
    // Empty or non-numeric text gives an interval of 0.
    debugItem.TimeMS = text(TimeColumn).toInt();
    debugItem.Remarks = text(RemarksColumn);
    debugItem.row = nLine;
    return true;
}

// False when the row does not exist or its text does not parse, and the outputs are then
// untouched. Empty text parses to no bytes and gives true.
bool Probedesk::getLineDatas(int nLine, QByteArray &datas, int &nTimeMS) const
{
    DebugItemInfo line;
    QByteArray bytes;
    if (!getLineDatas(nLine, line) || !DebugDatas::parse(line.Datas, bytes))
        return false;
    datas = bytes;
    nTimeMS = line.TimeMS;
    return true;
}

// A row that is no request the bus can carry is not sent; the box names
// the row as the user counts them and says why.
void Probedesk::onSendButtonClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    CheckBoxTableWidget *table = ui->tableWidget;
    // A linear search is used because the send buttons stay where they are when rows move, so a
    // button's row is only known by looking.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->cellWidget(row, SendColumn) != button)
            continue;
        DebugItemInfo line;
        // Cannot fail here: the row comes from the table's own range.
        getLineDatas(row, line);
        qCDebug(lcProbedesk) << "send" << line.Datas;
        QByteArray datas;
        const QString problem = DebugDatas::checkRequest(line.Datas, datas);
        if (problem.isEmpty())
            emit ReadySend(datas, line.TimeMS);
        else
            showTip(DebugDatas::lineProblemText(row, problem));
        return;
    }
}

void Probedesk::ExecPopMenuOnTable(const QPoint &pos)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    // rowAt gives -1 below the last row; the menu then offers only "add line".
    const int row = table->rowAt(pos.y());
    QMenu menu(this);
    QAction *add = menu.addAction(QStringLiteral("添加行"));
    QAction *insert = nullptr, *remove = nullptr, *up = nullptr, *down = nullptr;
    QAction *check = nullptr, *uncheck = nullptr;
    if (row >= 0) {
        insert = menu.addAction(QStringLiteral("插入行"));
        remove = menu.addAction(QStringLiteral("删除行"));
        menu.addSeparator();
        up = menu.addAction(QStringLiteral("上移"));
        down = menu.addAction(QStringLiteral("下移"));
        check = menu.addAction(QStringLiteral("选中"));
        uncheck = menu.addAction(QStringLiteral("不选中"));
    }
    QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;
    if (chosen == add || chosen == insert) {
        // Inserting at the clicked row puts the new line above it; adding appends.
        insertLine(chosen == add ? table->rowCount() : row);
        // Lets the view lay out its cell widgets again.
        emit table->horizontalHeader()->sectionResized(RemarksColumn, 75, 80);
    } else if (chosen == remove) {
        deleteLine(row);
    } else if (chosen == up) {
        // Moving acts on the table's current row, not necessarily the row under the cursor.
        dataMoveUp();
    } else if (chosen == down) {
        dataMoveDown();
    } else if (chosen == check || chosen == uncheck) {
        selectMultiLine(chosen == check ? Qt::Checked : Qt::Unchecked);
    }
}

void Probedesk::dataMoveUp()
{
    moveCurrentRow(-1);
}

void Probedesk::dataMoveDown()
{
    moveCurrentRow(1);
}

// The whole line moves, its check state included: auto-send must replay
// only what the user ticked. The send buttons stay; they are all alike.
void Probedesk::moveCurrentRow(int step)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    const int row = table->currentRow();
    const int target = row + step;
    // For example, current row 0 with step -1 gives target -1, and nothing moves.
    if (!isValidRow(row) || !isValidRow(target))
        return;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column == SendColumn)
            continue;
        // Both items are taken out before either is set back; setItem on an occupied cell would
        // delete the item already there.
        QTableWidgetItem *moving = table->takeItem(row, column);
        QTableWidgetItem *other = table->takeItem(target, column);
        table->setItem(target, column, moving);
        table->setItem(row, column, other);
    }
    // The current cell follows the line, so repeated moves keep carrying the same line.
    table->setCurrentCell(target, DatasColumn);
    table->onRowChanged();
}

// The addresses of the list in order, duplicates kept; a part that is no
// address goes to 'ignored' (blank parts are no part).
QList<int> Probedesk::motorList(QStringList *ignored) const
{
    QList<int> motors;
    const QStringList parts =
            ui->lineEdit_motorList->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int addr = part.toInt(&ok, 10);
        if (ok && addr >= MinMotorAddr && addr <= MaxMotorAddr)
            motors << addr;
        else if (!part.trimmed().isEmpty())
            ignored->append(part.trimmed());
    }
    return motors;
}

void Probedesk::startAutoSend()
{
    // The button's caption doubles as the run state.
    if (ui->pushButton_autoSend->text() == StopSendCaption) {
        m_pAutoThread->requestStop(); // the caption comes back when the thread ends
        return;
    }
    const bool bToMotors = ui->checkBox_sendToMotors->isChecked();
    QList<int> motors;
    QStringList ignored;
    if (bToMotors) {
        // Without "send to motors", the motor list stays empty and is not read.
        motors = motorList(&ignored);
        if (motors.isEmpty()) {
            showTip(QStringLiteral("请填写电机列表"));
            return;
        }
    }
    QList<DebugItemInfo> lines;
    // Only ticked rows go into the run, each with its row number so the thread can name it.
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        DebugItemInfo line;
        if (getLineDatas(row, line) && line.IsSelected)
            lines << line;
    }
    // A run that has just ended may still be leaving its thread; the data
    // below is written only once it is over.
    m_pAutoThread->wait();
    if (m_pAutoThread->isRunActive())
        return;
    // All settings are written while no run is active and before startRun.
    m_pAutoThread->setRoundIntervalMs(ui->spinBox_timeInterval->value());
    m_pAutoThread->setSendTimes(ui->spinBox_sendTimes->value());
    m_pAutoThread->setSendToMotors(bToMotors);
    m_pAutoThread->setMotorAddrs(motors);
    m_pAutoThread->setLines(lines);
    // If the run does not start, the caption and the warning are left as they are.
    if (!m_pAutoThread->startRun())
        return;
    ui->pushButton_autoSend->setText(StopSendCaption);
    // The run goes to the addresses the list holds; what else it holds is
    // named rather than dropped without a word.
    if (!ignored.isEmpty())
        writeWarning(LogTopic,
                     QStringLiteral("电机列表中的“%1”不是%2~%3的电机地址，未发送到这些地址")
                             .arg(ignored.join(QStringLiteral("”、“")))
                             .arg(MinMotorAddr)
                             .arg(MaxMotorAddr));
}

// On the thread's finished(). A run stopped with the bus has already given
// the button back, and the user may have started the next run since.
void Probedesk::stopAutoSend()
{
    // A queued finished() from an earlier run must not reset the caption of a run that is now
    // active.
    if (m_pAutoThread->isRunActive())
        return;
    ui->pushButton_autoSend->setText(AutoSendCaption);
}

// The run's frames would go nowhere now, and to whatever line the next bus
// opens on once it is up: the run ends with its bus, and only the user
// starts another.
void Probedesk::onBusClosed()
{
    // Taken before requestStop, so the warning appears only when a run was really stopped.
    const bool bWasActive = m_pAutoThread->isRunActive();
    m_pAutoThread->requestStop();
    m_pAutoThread->wait(); // a run that has just ended may still be leaving too
    stopAutoSend();
    if (bWasActive)
        writeWarning(LogTopic, QStringLiteral("总线已关闭，自动发送已停止"));
}

void Probedesk::setAllAddr(int nAddr)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        QByteArray datas;
        int nTimeMS = 0;
        // Rows that do not parse or hold no bytes keep their text. When bytes were read, the Datas
        // item exists, because a missing item gives empty text.
        if (!getLineDatas(row, datas, nTimeMS) || datas.isEmpty())
            continue;
        // For example, "01 03 00 00" with address 5 becomes "05 03 00 00".
        datas[0] = char(nAddr);
        table->item(row, DatasColumn)->setText(Algorithm::ByteArray2String(datas, true));
    }
}

void Probedesk::setAllTime(int nTime)
{
    CheckBoxTableWidget *table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Every row is changed, ticked or not.
        if (QTableWidgetItem *item = table->item(row, TimeColumn))
            item->setText(QString::number(nTime));
    }
}

void Probedesk::clearTable()
{
    ui->tableWidget->clearContents();
    // clearContents drops the items; setRowCount(0) then removes the rows together with their send
    // buttons.
    ui->tableWidget->setRowCount(0);
    ui->tableWidget->onRowChanged();
}

int Probedesk::runWithWaitCursor(const std::function<int()> &work)
{
    setCursor(Qt::WaitCursor);
    // work runs on the GUI thread, which is blocked until it returns.
    const int result = work();
    setCursor(Qt::ArrowCursor);
    return result;
}

void Probedesk::showTip(const QString &text)
{
    QMessageBox::information(this, TipTitle, text, QMessageBox::Ok);
}

// The table and the name shown change only when a file was read: a file
// that cannot be read keeps the user's lines.
void Probedesk::loadDebugDatas()
{
    const QString name = QFileDialog::getOpenFileName(nullptr, tr("Load Debug File"), FileDirectory,
                                                      fileFilter());
    if (name.isEmpty())
        return;
    std::unique_ptr<DebugConfigFile> file(createDebugConfigFile(name));
    // createDebugConfigFile giving no object is reported as a format error. Any negative result
    // counts as failure.
    const int result = file ? runWithWaitCursor([&file] { return file->load(); })
                            : DebugConfigFile::FormatError;
    if (result < 0) {
        showTip(fileErrorText(result, true));
        return;
    }
    clearTable();
    ui->lineEdit_cfgFile->setText(name);
    // Lines keep their tick, interval and remarks; their ID is not shown in the table.
    for (const DebugItemInfo &line : file->items())
        addLine(line);
}

void Probedesk::saveDebugDatas()
{
    const QString name = QFileDialog::getSaveFileName(nullptr, tr("Save Debug File"), FileDirectory,
                                                      fileFilter());
    if (name.isEmpty())
        return;
    std::unique_ptr<DebugConfigFile> file(createDebugConfigFile(name));
    if (!file) {
        showTip(QStringLiteral("文件格式有误"));
        return;
    }
    // All rows are saved, ticked or not, each with an empty ID.
    QVector<DebugItemInfo> lines;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        DebugItemInfo line;
        if (getLineDatas(row, line))
            lines << line;
    }
    file->setItems(lines);
    const int result = runWithWaitCursor([&file] { return file->save(); });
    if (result < 0) {
        // The log gets the file's own error text and the native path; the user sees only the short
        // text.
        writeError(LogTopic,
                   QStringLiteral("保存文件失败: %1 (%2)")
                           .arg(file->errorString(), QDir::toNativeSeparators(name)));
        showTip(fileErrorText(result, false));
    }
}
