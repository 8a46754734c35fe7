#include "lockstepwidget.h"
#include "ui_lockstepwidget.h"

#include "fieldlink.h"
#include "locksteplog.h"
#include "projectvalues.h"
#include "runlog.h"
#include "synccontrolthread.h"
#include "syncmotorgroup.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>
#include <QTime>

#include <algorithm>

namespace {

const QString DefaultProject = QStringLiteral("/LockstepProject.json");
const int NarrowColumnWidth = 150;
const QString LogTopic = QStringLiteral("LockstepWidget");

} // namespace

LockstepWidget::LockstepWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::LockstepWidget), m_thread(nullptr)
{
    ui->setupUi(this);
    QHeaderView *header = ui->tableWidget_runLog->horizontalHeader();
    header->resizeSection(0, NarrowColumnWidth);
    header->resizeSection(1, NarrowColumnWidth);
    header->setStretchLastSection(true);
    ui->pushButton_stop->setEnabled(false);
    ui->lineEdit_cfgPath->setText(QDir::currentPath() + DefaultProject);

    m_thread = new SyncControlThread(this);
    connect(m_thread, &SyncControlThread::newLog, this, &LockstepWidget::showRunLog);
    connect(m_thread, &QThread::finished, this, &LockstepWidget::onThreadFinished);
    m_projectRuns = m_thread->loadConfigFile(ui->lineEdit_cfgPath->text());
    qCDebug(lcLockstep) << "project" << ui->lineEdit_cfgPath->text() << "loaded:" << m_projectRuns;
}

// The thread runs the group's operations and reports to this page: it ends
// before the page goes.
LockstepWidget::~LockstepWidget()
{
    m_thread->stopRun();
    m_thread->wait();
    delete ui;
}

bool LockstepWidget::ParseDatas(const QByteArray &datas)
{
    return m_thread->ParseDatas(datas);
}

// A run stopped with the bus has already given the controls back, and the
// user may have started the next run since.
void LockstepWidget::onThreadFinished()
{
    if (m_thread->isRunning())
        return;
    setRunControlsEnabled(true);
}

// The run's operations and sync signals would find no bus now, and the next
// bus once it is up: the run ends with its bus, and only the user starts
// another.
void LockstepWidget::onBusClosed()
{
    const bool bStopped = m_thread->stopRun();
    m_thread->wait();
    setRunControlsEnabled(true); // also after a run that has just ended by itself
    if (!bStopped)
        return;
    const QString text = QStringLiteral("总线已关闭，同步运行已停止");
    writeWarning(LogTopic, text);
    // Queued after the run's own last lines, which are on their way here.
    const QString group = m_thread->getGroup()->getName();
    QMetaObject::invokeMethod(
            this, [this, group, text] { showRunLog(group, text); }, Qt::QueuedConnection);
}

void LockstepWidget::showRunLog(QString strSyncGroup, QString strLog)
{
    QTableWidget *table = ui->tableWidget_runLog;
    const int row = table->rowCount();
    table->insertRow(row);
    const QStringList cells{QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                            strSyncGroup, strLog};
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    // A refused start or the end of a long run must not go unseen below
    // the visible rows.
    table->scrollToBottom();
}

// A rejected file leaves the loaded project and its path as they were.
void LockstepWidget::on_pushButton_selectCfg_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("请选择同步配置文件"),
                                                      ui->lineEdit_cfgPath->text(),
                                                      QStringLiteral("JSON文件 (*.json)"));
    if (path.isEmpty())
        return;
    QStringList messages;
    if (m_thread->loadAcceptedConfigFile(path, &messages)) {
        ui->lineEdit_cfgPath->setText(path);
        m_projectRuns = true;
        return;
    }
    QString text = QStringLiteral("您选择的配置文件有误\n请重新选择");
    if (!messages.isEmpty()) {
        QStringList lines = messages.mid(0, ProjectValues::kListedProblems);
        const QString omitted = ProjectValues::omittedProblems(messages, LogTopic);
        if (!omitted.isEmpty())
            lines << omitted;
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

void LockstepWidget::on_pushButton_run_clicked()
{
    if (!othersOnlineAccepted())
        return;
    m_thread->setSyncCycleMS(ui->spinBox_syncCycle->value());
    m_thread->setStopGroupOnFault(ui->checkBox_stopGroup->isChecked());
    m_thread->startRun();
    setRunControlsEnabled(false);
}

// Blocks the page until the run has ended; replies keep reaching the run's
// operations on the send thread meanwhile.
void LockstepWidget::on_pushButton_stop_clicked()
{
    m_thread->stopRun();
    m_thread->wait();
}

void LockstepWidget::on_pushButton_clearLog_clicked()
{
    ui->tableWidget_runLog->clearContents();
    ui->tableWidget_runLog->setRowCount(0);
}

// The start is one broadcast, heard by every drive on the line: a drive
// that the project does not name starts whatever motion block its registers
// hold. The user decides, before anything of the run is sent, whether the
// run may start with such drives online. While a scan runs, the drives
// online are not all known yet (and the run's requests would queue behind
// the scan's): the start waits for its end. Drives that come online while
// the question is open are asked about too.
bool LockstepWidget::othersOnlineAccepted()
{
    if (!m_projectRuns)
        return true;
    const QString group = m_thread->getGroup()->getName();
    if (Fieldlink::getInstance().isScanning()) {
        showRunLog(group, QStringLiteral("未启动：正在扫描电机，请在扫描结束后再启动"));
        return false;
    }
    QList<int> accepted;
    for (;;) {
        const QList<int> others = othersOnline();
        if (std::all_of(others.cbegin(), others.cend(),
                        [&accepted](int nAddr) { return accepted.contains(nAddr); }))
            return true;
        QStringList names;
        for (int nAddr : others)
            names << QStringLiteral("%1号电机").arg(nAddr);
        const QString drives = names.join(QStringLiteral("、"));
        const QString question =
                QStringLiteral("在线的%1不在同步配置中。\n同步启动信号是广播，这些电机也会收到，"
                               "可能启动其寄存器中保存的运动。\n\n是否仍然启动？")
                        .arg(drives);
        if (QMessageBox::question(this, QStringLiteral("提示"), question,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            showRunLog(group,
                       QStringLiteral("未启动：在线的%1不在同步配置中，广播启动信号会到达这些电机")
                               .arg(drives));
            return false;
        }
        accepted = others;
    }
}

// The online drives that the loaded project does not name, by address.
QList<int> LockstepWidget::othersOnline() const
{
    const QMap<int, SyncMotor *> &motors = m_thread->getGroup()->getMotors();
    QList<int> others;
    for (int nAddr : Fieldlink::getInstance().getOnlineMotors()) {
        if (!motors.contains(nAddr) && !others.contains(nAddr))
            others.append(nAddr);
    }
    std::sort(others.begin(), others.end());
    return others;
}

// The project and the run settings are fixed while a run is under way.
void LockstepWidget::setRunControlsEnabled(bool bIdle)
{
    ui->pushButton_selectCfg->setEnabled(bIdle);
    ui->spinBox_syncCycle->setEnabled(bIdle);
    ui->checkBox_stopGroup->setEnabled(bIdle);
    ui->pushButton_run->setEnabled(bIdle);
    ui->pushButton_stop->setEnabled(!bIdle);
}
