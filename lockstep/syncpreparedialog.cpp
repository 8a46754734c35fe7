#include "syncpreparedialog.h"
#include "ui_syncpreparedialog.h"

#include "locksteplog.h"

namespace {

enum Operation {
    NoOperation,
    Parameter,
    ControlWord,
    Microstep,
    PositionMode,
    SaveAsHome,
    SaveAsZero
};

const QString kType = QStringLiteral("OperationType");
const QString kName = QStringLiteral("Name");
const QString kParamId = QStringLiteral("ParamId");
const QString kParamBytes = QStringLiteral("ParamBytes");
const QString kParamVal = QStringLiteral("ParamVal");
const QString kPositionModeName = QStringLiteral("设置为位置模式");
constexpr int kMicrostepParam = 26;
constexpr int kModeParam = 57;
constexpr int kPositionMode = 1;

QJsonObject writeParam(const QString &name, int id, int bytes, int value)
{
    return {{kType, QStringLiteral("WriteMotorParam")},
            {kName, name},
            {kParamId, id},
            {kParamBytes, bytes},
            {kParamVal, value}};
}

} // namespace

SyncPrepareDialog::SyncPrepareDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::SyncPrepareDialog)
{
    ui->setupUi(this);
    ui->groupBox_contralword->hide();
    ui->groupBox_step->hide();
    ui->groupBox_setparame->hide();
}

SyncPrepareDialog::~SyncPrepareDialog()
{
    delete ui;
}

void SyncPrepareDialog::setPrepareOperation(const QJsonObject &cell)
{
    prepareOperation = cell;
    const QString type = cell.value(kType).toString(QStringLiteral("None"));
    int index = NoOperation;
    if (type == QLatin1String("WriteControlWord")) {
        const QString text =
                QStringLiteral("0x0%1").arg(cell.value(QStringLiteral("ControlWord")).toInt(2));
        const int item = ui->comboBox_controlword->findText(text);
        if (item >= 0)
            ui->comboBox_controlword->setCurrentIndex(item);
        index = ControlWord;
    } else if (type == QLatin1String("SaveAsHome")) {
        index = SaveAsHome;
    } else if (type == QLatin1String("SaveAsZero")) {
        index = SaveAsZero;
    } else if (type == QLatin1String("WriteMotorParam")) {
        index = loadParameterOperation(cell);
    }
    ui->comboBox_selectoperation->setCurrentIndex(index);
}

int SyncPrepareDialog::loadParameterOperation(const QJsonObject &cell)
{
    const QString name = cell.value(kName).toString();
    const int id = cell.value(kParamId).toInt();
    const int value = cell.value(kParamVal).toInt();
    if (name == kPositionModeName || (id == kModeParam && value == kPositionMode))
        return PositionMode;
    // A microstep value the list does not have is shown as the parameter
    // it is, so that OK does not turn it into another value.
    if (id == kMicrostepParam && value >= 0 && value < ui->comboBox_step->count()) {
        ui->comboBox_step->setCurrentIndex(value);
        return Microstep;
    }
    ui->spinBox_ID->setValue(id);
    ui->spinBox_bytes->setValue(cell.value(kParamBytes).toInt());
    ui->spinBox_Val->setValue(value);
    ui->lineEdit_name->setText(name);
    return Parameter;
}

void SyncPrepareDialog::on_comboBox_selectoperation_currentIndexChanged(int index)
{
    ui->groupBox_setparame->setVisible(index == Parameter);
    ui->groupBox_contralword->setVisible(index == ControlWord);
    ui->groupBox_step->setVisible(index == Microstep);
}

void SyncPrepareDialog::on_buttonBox_accepted()
{
    switch (ui->comboBox_selectoperation->currentIndex()) {
    case Parameter:
        buildParameterOperation();
        break;
    case ControlWord:
        buildControlWordOperation();
        break;
    case Microstep:
        buildMicrostepOperation();
        break;
    case PositionMode:
        buildPositionModeOperation();
        break;
    case SaveAsHome:
        buildSaveAsHomeOperation();
        break;
    case SaveAsZero:
        buildSaveAsZeroOperation();
        break;
    default:
        prepareOperation = {{kType, QStringLiteral("None")}, {kName, QStringLiteral("无操作")}};
        break;
    }
    qCDebug(lcLockstep) << "prepare operation" << prepareOperation;
    accept();
}

void SyncPrepareDialog::buildParameterOperation()
{
    prepareOperation = writeParam(ui->lineEdit_name->text(), ui->spinBox_ID->value(),
                                  ui->spinBox_bytes->value(), ui->spinBox_Val->value());
}

void SyncPrepareDialog::buildControlWordOperation()
{
    const QString text = ui->comboBox_controlword->currentText();
    prepareOperation = {{kType, QStringLiteral("WriteControlWord")},
                        {kName, QStringLiteral("发送%1控制字").arg(text)},
                        {QStringLiteral("ControlWord"), text.toInt(nullptr, 16)}};
}

void SyncPrepareDialog::buildMicrostepOperation()
{
    prepareOperation =
            writeParam(QStringLiteral("设置为%1细分").arg(ui->comboBox_step->currentText()),
                       kMicrostepParam, 2, ui->comboBox_step->currentIndex());
}

void SyncPrepareDialog::buildPositionModeOperation()
{
    prepareOperation = writeParam(kPositionModeName, kModeParam, 2, kPositionMode);
}

void SyncPrepareDialog::buildSaveAsHomeOperation()
{
    prepareOperation = {{kType, QStringLiteral("SaveAsHome")},
                        {kName, QStringLiteral("设置当前位置为原点")}};
}

void SyncPrepareDialog::buildSaveAsZeroOperation()
{
    prepareOperation = {{kType, QStringLiteral("SaveAsZero")},
                        {kName, QStringLiteral("设置当前位置为零点")}};
}
