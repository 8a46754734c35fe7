/*
 * Edits one synchronous step cell. setSyncAction loads the cell's type, target and limits into the
 * controls through HeldValue wrappers, and the type combo shows the matching group. On OK, the
 * cell is rebuilt from the chosen type into syncAction. HeldValue pairs each spin box with a label
 * and decides, in value(), what is written for it. Both limits go into every type, None included,
 * and for Move and Goto the Name is derived from the target so that the table shows what the step
 * does.
 */
#include "syncactiondialog.h"
#include "ui_syncactiondialog.h"

#include "heldvalue.h"
#include "locksteplog.h"
#include "operationjson.h"
#include "projectvalues.h"

namespace {

// This order matches the combo box's items: the current index is used directly as the step type.
enum StepType { NoneStep, MoveStep, GotoStep };

const QString kName = QStringLiteral("Name");
const QString kStepType = QStringLiteral("StepType");
const QString kTimeout = QStringLiteral("TimeoutMS");
const QString kAllowableError = QStringLiteral("AllowableError");
const QString kMoveSteps = QStringLiteral("MoveSteps");
const QString kTargetPos = QStringLiteral("TargetPos");

} // namespace

SyncActionDialog::SyncActionDialog(QWidget *parent) : QDialog(parent), ui(new Ui::SyncActionDialog)
{
    ui->setupUi(this);
    m_moveSteps = new HeldValue(ui->spinBox_move, ui->label_moveHeld);
    m_targetPos = new HeldValue(ui->spinBox_goto, ui->label_gotoHeld);
    m_timeout = new HeldValue(ui->spinBox_timeout, ui->label_timeoutHeld);
    m_allowableError = new HeldValue(ui->spinBox_allowerr, ui->label_allowerrHeld);
    // This is the None state. setCurrentIndex(NoneStep) on a combo already at 0 emits no change,
    // so the slot would not set it.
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
    // The cell is kept so that the builders can reuse its Name when the target is not a number.
    syncAction = cell;
    // A missing StepType counts as None, and so does a value that is not a string.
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
    // A missing MoveSteps shows 0, the value the run takes for it.
    m_moveSteps->load(cell.value(kMoveSteps), 0);
    loadLimits(cell);
}

void SyncActionDialog::loadGotoAction(const QJsonObject &cell)
{
    m_targetPos->load(cell.value(kTargetPos), 0);
    loadLimits(cell);
}

// A missing limit shows the value the run takes for it, so that OK on an
// untouched cell writes what the run did with it.
void SyncActionDialog::loadLimits(const QJsonObject &cell)
{
    m_timeout->load(cell.value(kTimeout), ProjectValues::kTimeoutMS.nDefault);
    m_allowableError->load(cell.value(kAllowableError), ProjectValues::kAllowableError.nDefault);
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
    // For None the limits are disabled but still written, because withLimits adds them to every
    // type.
    ui->spinBox_timeout->setEnabled(index != NoneStep);
    ui->spinBox_allowerr->setEnabled(index != NoneStep);
}

void SyncActionDialog::buildNoneAction()
{
    syncAction =
            withLimits({{kName, QStringLiteral("不动作")}, {kStepType, QStringLiteral("None")}});
}

// The names tell the value written, a held one too; a held value that is no
// number has no such name, and the cell keeps the one it had.
void SyncActionDialog::buildMoveAction()
{
    // A negative value picks the first prefix and the name shows its magnitude, so -200 names 200
    // steps.
    const QJsonValue steps = m_moveSteps->value(ui->spinBox_move->value());
    QString name = syncAction.value(kName).toString();
    if (steps.isDouble()) {
        const double value = steps.toDouble();
        name = QStringLiteral("%1%2步").arg(value < 0 ? QStringLiteral("反转")
                                                      : QStringLiteral("正转"),
                                            OperationJson::valueText(qAbs(value)));
    }
    syncAction =
            withLimits({{kName, name}, {kStepType, QStringLiteral("Move")}, {kMoveSteps, steps}});
}

void SyncActionDialog::buildGotoAction()
{
    const QJsonValue target = m_targetPos->value(ui->spinBox_goto->value());
    QString name = syncAction.value(kName).toString();
    if (target.isDouble()) {
        // A zero target gets a name of its own, and any other target is quoted in the name.
        name = target.toDouble() == 0
                ? QStringLiteral("回零点")
                : QStringLiteral("转动到%1").arg(OperationJson::valueText(target));
    }
    syncAction =
            withLimits({{kName, name}, {kStepType, QStringLiteral("Goto")}, {kTargetPos, target}});
}

QJsonObject SyncActionDialog::withLimits(QJsonObject step) const
{
    // The limits go in after the type keys, for every step type.
    step.insert(kTimeout, m_timeout->value(ui->spinBox_timeout->value()));
    step.insert(kAllowableError, m_allowableError->value(ui->spinBox_allowerr->value()));
    return step;
}
