#include "syncactiondialog.h"
#include "ui_syncactiondialog.h"

#include "locksteplog.h"

namespace {

enum StepType { NoneStep, MoveStep, GotoStep };

const QString kName = QStringLiteral("Name");
const QString kStepType = QStringLiteral("StepType");
const QString kTimeout = QStringLiteral("TimeoutMS");
const QString kAllowableError = QStringLiteral("AllowableError");

} // namespace

SyncActionDialog::SyncActionDialog(QWidget *parent) : QDialog(parent), ui(new Ui::SyncActionDialog)
{
    ui->setupUi(this);
    ui->groupBox_move->hide();
    ui->groupBox_goto->hide();
    ui->spinBox_timeout->setEnabled(false);
    ui->spinBox_allowerr->setEnabled(false);
}

SyncActionDialog::~SyncActionDialog()
{
    delete ui;
}

void SyncActionDialog::setSyncAction(const QJsonObject &cell)
{
    syncAction = cell;
    const QString type = cell.value(kStepType).toString(QStringLiteral("None"));
    if (type == QLatin1String("Move")) {
        loadMoveAction(cell);
        ui->comboBox_selectmodel->setCurrentIndex(MoveStep);
    } else if (type == QLatin1String("Goto")) {
        loadGotoAction(cell);
        ui->comboBox_selectmodel->setCurrentIndex(GotoStep);
    } else {
        // A step without motion keeps its limits too, so OK writes them back.
        loadLimits(cell);
        ui->comboBox_selectmodel->setCurrentIndex(NoneStep);
    }
}

void SyncActionDialog::loadMoveAction(const QJsonObject &cell)
{
    ui->spinBox_move->setValue(cell.value(QStringLiteral("MoveSteps")).toInt());
    loadLimits(cell);
}

void SyncActionDialog::loadGotoAction(const QJsonObject &cell)
{
    ui->spinBox_goto->setValue(cell.value(QStringLiteral("TargetPos")).toInt());
    loadLimits(cell);
}

void SyncActionDialog::loadLimits(const QJsonObject &cell)
{
    ui->spinBox_timeout->setValue(cell.value(kTimeout).toInt(1000));
    ui->spinBox_allowerr->setValue(cell.value(kAllowableError).toInt(10));
}

void SyncActionDialog::on_buttonBox_ok_accepted()
{
    switch (ui->comboBox_selectmodel->currentIndex()) {
    case MoveStep:
        buildMoveAction();
        break;
    case GotoStep:
        buildGotoAction();
        break;
    default:
        buildNoneAction();
        break;
    }
    qCDebug(lcLockstep) << "sync step" << syncAction;
    accept();
}

void SyncActionDialog::on_comboBox_selectmodel_currentIndexChanged(int index)
{
    ui->groupBox_move->setVisible(index == MoveStep);
    ui->groupBox_goto->setVisible(index == GotoStep);
    ui->spinBox_timeout->setEnabled(index != NoneStep);
    ui->spinBox_allowerr->setEnabled(index != NoneStep);
}

void SyncActionDialog::buildNoneAction()
{
    syncAction =
            withLimits({{kName, QStringLiteral("不动作")}, {kStepType, QStringLiteral("None")}});
}

void SyncActionDialog::buildMoveAction()
{
    const int steps = ui->spinBox_move->value();
    const QString direction = steps < 0 ? QStringLiteral("反转") : QStringLiteral("正转");
    syncAction = withLimits({{kName, QStringLiteral("%1%2步").arg(direction).arg(qAbs(steps))},
                             {kStepType, QStringLiteral("Move")},
                             {QStringLiteral("MoveSteps"), steps}});
}

void SyncActionDialog::buildGotoAction()
{
    const int target = ui->spinBox_goto->value();
    const QString name =
            target == 0 ? QStringLiteral("回零点") : QStringLiteral("转动到%1").arg(target);
    syncAction = withLimits({{kName, name},
                             {kStepType, QStringLiteral("Goto")},
                             {QStringLiteral("TargetPos"), target}});
}

QJsonObject SyncActionDialog::withLimits(QJsonObject step) const
{
    step.insert(kTimeout, ui->spinBox_timeout->value());
    step.insert(kAllowableError, ui->spinBox_allowerr->value());
    return step;
}
