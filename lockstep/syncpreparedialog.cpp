#include "syncpreparedialog.h"
#include "ui_syncpreparedialog.h"

#include "heldvalue.h"
#include "locksteplog.h"
#include "operationjson.h"
#include "projectvalues.h"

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
const QString kControlWord = QStringLiteral("ControlWord");
const QString kPositionModeName = QStringLiteral("设置为位置模式");
constexpr int kMicrostepParam = 26;
constexpr int kModeParam = 57;
constexpr int kPositionMode = 1;
constexpr int kDefaultParamBytes = OperationJson::kParamBytesKey.nDefault;
// The width the microstep and position-mode forms write.
constexpr int kFormParamBytes = 2;

QJsonObject writeParam(const QString &name, const QJsonValue &id, const QJsonValue &bytes,
                       const QJsonValue &value)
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
    m_controlWord = new HeldValue(ui->comboBox_controlword, ui->label_controlwordHeld);
    m_paramId = new HeldValue(ui->spinBox_ID, ui->label_IDHeld);
    m_paramBytes = new HeldValue(ui->spinBox_bytes, ui->label_bytesHeld);
    m_paramVal = new HeldValue(ui->spinBox_Val, ui->label_ValHeld);
    // A held value may fit one width and not another.
    connect(ui->spinBox_bytes, qOverload<int>(&QSpinBox::valueChanged), this,
            &SyncPrepareDialog::showParamValueProblem);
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
        loadControlWord(cell.value(kControlWord));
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
    // The position-mode and microstep forms write exactly their register,
    // 2 bytes and their value: only a cell that writes just that is shown as
    // one of them, whatever its name. Any other cell (another width, a
    // microstep the list does not have, a value that is no whole number) is
    // shown as the parameter it is, so that OK does not change what reaches
    // the drive.
    const std::optional<int> id = ProjectValues::readInt(cell, {"ParamId", 0});
    const std::optional<int> bytes =
            ProjectValues::readInt(cell, {"ParamBytes", kDefaultParamBytes});
    const std::optional<int> value = ProjectValues::readInt(cell, {"ParamVal", 0});
    if (bytes == kFormParamBytes && id == kModeParam && value == kPositionMode)
        return PositionMode;
    if (bytes == kFormParamBytes && id == kMicrostepParam && value && *value >= 0 &&
        *value < ui->comboBox_step->count()) {
        ui->comboBox_step->setCurrentIndex(*value);
        return Microstep;
    }
    m_paramId->load(cell.value(kParamId), 0);
    // A missing width is the operation's own default of 4 bytes, which the
    // box can show; OK then writes the width the run used.
    m_paramBytes->load(cell.value(kParamBytes), kDefaultParamBytes);
    m_paramVal->load(cell.value(kParamVal), 0);
    showParamValueProblem();
    ui->lineEdit_name->setText(name);
    return Parameter;
}

// A whole value the width cannot carry would be cut to that width on the
// drive: the run refuses it, and OK does not write it. The field's own values
// fit every width; a held one may not. A width or value that is no whole
// number is held as it is (the editor's load and the run name it).
QString SyncPrepareDialog::paramValueProblem() const
{
    const QJsonValue bytes = m_paramBytes->value(ui->spinBox_bytes->value());
    const QJsonValue value = m_paramVal->value(ui->spinBox_Val->value());
    const OperationJson::IntKey &width = OperationJson::kParamBytesKey;
    if (!OperationJson::isWholeNumberIn(bytes, width.nMin, width.nMax) ||
        !OperationJson::isWholeNumber(value))
        return QString();
    const OperationJson::IntKey range = OperationJson::registerValueKey("ParamVal", bytes.toInt());
    if (OperationJson::isWholeNumberIn(value, range.nMin, range.nMax))
        return QString();
    return QStringLiteral("当前值%1超出%2字节参数的范围(%3~%4)，请修改参数值或字节数")
            .arg(OperationJson::valueText(value))
            .arg(bytes.toInt())
            .arg(range.nMin)
            .arg(range.nMax);
}

void SyncPrepareDialog::showParamValueProblem()
{
    m_paramVal->setProblem(paramValueProblem());
}

// The item of that word (2 when the key is missing); a word the list does not
// have is held, and the list keeps its choice.
void SyncPrepareDialog::loadControlWord(const QJsonValue &word)
{
    const QJsonValue wanted = word.isUndefined() ? QJsonValue(2) : word;
    for (int item = 0; item < ui->comboBox_controlword->count(); ++item) {
        const int itemWord = ui->comboBox_controlword->itemText(item).toInt(nullptr, 16);
        if (OperationJson::isWholeNumberIn(wanted, itemWord, itemWord)) {
            ui->comboBox_controlword->setCurrentIndex(item);
            return;
        }
    }
    m_controlWord->hold(word);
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
        if (!paramValueProblem().isEmpty()) {
            showParamValueProblem();
            return;
        }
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
    prepareOperation =
            writeParam(ui->lineEdit_name->text(), m_paramId->value(ui->spinBox_ID->value()),
                       m_paramBytes->value(ui->spinBox_bytes->value()),
                       m_paramVal->value(ui->spinBox_Val->value()));
}

// A held word is named in the list's notation when it is a 16-bit number;
// otherwise the cell keeps its name.
void SyncPrepareDialog::buildControlWordOperation()
{
    const QString text = ui->comboBox_controlword->currentText();
    const QJsonValue word = m_controlWord->value(text.toInt(nullptr, 16));
    QString name = prepareOperation.value(kName).toString();
    if (OperationJson::isWholeNumberIn(word, 0, 0xFFFF)) {
        const QString wordText = QString::number(int(word.toDouble()), 16)
                                         .toUpper()
                                         .rightJustified(2, QLatin1Char('0'));
        name = QStringLiteral("发送0x%1控制字").arg(wordText);
    }
    prepareOperation = {
            {kType, QStringLiteral("WriteControlWord")}, {kName, name}, {kControlWord, word}};
}

void SyncPrepareDialog::buildMicrostepOperation()
{
    prepareOperation =
            writeParam(QStringLiteral("设置为%1细分").arg(ui->comboBox_step->currentText()),
                       kMicrostepParam, kFormParamBytes, ui->comboBox_step->currentIndex());
}

void SyncPrepareDialog::buildPositionModeOperation()
{
    prepareOperation = writeParam(kPositionModeName, kModeParam, kFormParamBytes, kPositionMode);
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
