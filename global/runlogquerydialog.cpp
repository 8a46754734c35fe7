#include "runlogquerydialog.h"
#include "ui_runlogquerydialog.h"

#include "runlogfilterproxymodel.h"
#include "runlogtablemodel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

int RunLogQueryDialog::s_instanceCount = 0;

namespace {

// Every time text is as wide as this sample, so the column is sized once,
// whether or not rows are shown yet.
void fitTimeColumn(QTableView *view)
{
    const QFontMetrics metrics = view->fontMetrics();
    const int textMargin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int width = metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000")) +
            2 * textMargin + metrics.averageCharWidth();
    view->setColumnWidth(0, qMax(width, view->horizontalHeader()->sectionSizeHint(0)));
}

} // namespace

RunLogQueryDialog::RunLogQueryDialog(QWidget *parent)
    : QDialog(parent),
      ui(new Ui::RunLogQueryDialog),
      m_pProxyModel(new RunLogFilterProxyModel(this))
{
    ui->setupUi(this);
    ++s_instanceCount;

    RunLogTableModel &runLog = RunLogTableModel::getInstance();
    m_pProxyModel->setSourceModel(&runLog);
    ui->tableView->setModel(m_pProxyModel);
    runLog.takePending();
    fitTimeColumn(ui->tableView);

    const QDate today = QDate::currentDate();
    ui->dateTimeEdit_begin->setDateTime(today.startOfDay());
    ui->dateTimeEdit_end->setDateTime(QDateTime(today, QTime(23, 59, 59, 999)));

    ui->comboBox_logLevel->addItem(QStringLiteral("Error"), RunLogTableModel::Error, true);
    ui->comboBox_logLevel->addItem(QStringLiteral("Warning"), RunLogTableModel::Warning, true);
    ui->comboBox_logLevel->addItem(QStringLiteral("Infomation"), RunLogTableModel::Infomation,
                                   true);
    ui->comboBox_logLevel->addItem(QStringLiteral("Debug"), RunLogTableModel::Debug, true);
    connect(ui->comboBox_logLevel, &CheckableComboBox::itemStateChanged, this,
            &RunLogQueryDialog::on_logLevel_Changed);

    ui->comboBox_logTopic->addItems(runLog.topics());
    ui->comboBox_logTopic->setCurrentIndex(-1);
}

RunLogQueryDialog::~RunLogQueryDialog()
{
    delete ui;
    --s_instanceCount;
}

int RunLogQueryDialog::instanceCount()
{
    return s_instanceCount;
}

void RunLogQueryDialog::on_dateTimeEdit_begin_dateTimeChanged(const QDateTime &dateTime)
{
    m_pProxyModel->setBeginTime(dateTime);
}

void RunLogQueryDialog::on_dateTimeEdit_end_dateTimeChanged(const QDateTime &dateTime)
{
    m_pProxyModel->setEndTime(dateTime);
}

void RunLogQueryDialog::on_logLevel_Changed()
{
    m_pProxyModel->setLevelFlags(ui->comboBox_logLevel->getSelectFlags());
}

void RunLogQueryDialog::on_comboBox_logTopic_currentIndexChanged(const QString &text)
{
    Q_UNUSED(text);
    m_pProxyModel->setTopic(ui->comboBox_logTopic->currentText());
}

void RunLogQueryDialog::on_lineEdit_logContent_filterChanged()
{
    const FilterWidget *field = ui->lineEdit_logContent;
    m_pProxyModel->setFilterRegExp(
            QRegExp(field->text(), field->caseSensitivity(), field->patternSyntax()));
}

// The form makes the button neither default nor auto-default: Enter in the
// dialog (in the search field above all) must never clear the shared log.
void RunLogQueryDialog::on_pushButton_clear_clicked()
{
    // Every view of the shared model loses its rows; later entries stay pending.
    RunLogTableModel::getInstance().clear();
}
