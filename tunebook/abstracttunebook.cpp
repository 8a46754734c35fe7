/*
 * Ties drive parameters to property-browser rows. ParameterRowManager keeps a per-row text that
 * replaces the shown value until the row's value changes. ParameterEditorFactory hooks spin-box
 * editors so that Enter, or typing followed by the end of editing, emits valueEntered even for an
 * unchanged value. AbstractTunebook keeps the raw register value masked to its byte width, along
 * with the entered, read and forgotten flags, and it follows the manager's valueChanged and
 * valueEntered signals. createParameter picks the subclass by "Type" and loads its description,
 * and the description must be loaded before the row is made.
 */
#include "abstracttunebook.h"

#include "parameterkinds.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <qtvariantproperty.h>

#include <cmath>

namespace {

// The upper bound for "Id" in loadFromJson.
constexpr int kMaxRegister = 65535;
// An editor's flag: the user typed in it or pressed Enter, so the end of
// editing commits its value.
const char kCommitPending[] = "kbCommitPending";

} // namespace

ParameterRowManager::ParameterRowManager(QObject *parent) : QtVariantPropertyManager(parent)
{
    // Any value change clears the row's text, including the one showRow makes, so showValue has to
    // set the text again after showRow.
    connect(this, &QtVariantPropertyManager::valueChanged, this,
            [this](QtProperty *property, const QVariant &) { onValueChanged(property); });
}

ParameterRowManager::~ParameterRowManager()
{
    // Clearing here runs this class's uninitializeProperty for each row; once the base destructor
    // runs, virtual calls no longer reach this class's override.
    clear();
}

void ParameterRowManager::setShownText(QtProperty *property, const QString &text)
{
    const auto it = m_shownTexts.constFind(property);
    // Skipping an unchanged text avoids a needless propertyChanged for the row.
    if (it != m_shownTexts.cend() && *it == text)
        return;
    m_shownTexts.insert(property, text);
    emit propertyChanged(property);
}

void ParameterRowManager::clearShownText(QtProperty *property)
{
    // propertyChanged is emitted only when a text was actually removed.
    if (m_shownTexts.remove(property))
        emit propertyChanged(property);
}

QString ParameterRowManager::valueText(const QtProperty *property) const
{
    const auto it = m_shownTexts.constFind(property);
    return it != m_shownTexts.cend() ? *it : QtVariantPropertyManager::valueText(property);
}

void ParameterRowManager::uninitializeProperty(QtProperty *property)
{
    // Drops the text so the hash keeps no entry keyed by a row that is going away.
    m_shownTexts.remove(property);
    QtVariantPropertyManager::uninitializeProperty(property);
}

void ParameterRowManager::enterValue(QtProperty *property)
{
    // AbstractTunebook::makeRow connects to this signal; every parameter sharing the manager
    // receives it and filters by row.
    emit valueEntered(property);
}

// An edit: the row shows the value it now holds.
void ParameterRowManager::onValueChanged(QtProperty *property)
{
    clearShownText(property);
}

ParameterEditorFactory::ParameterEditorFactory(QObject *parent) : QtVariantEditorFactory(parent) { }

ParameterEditorFactory::~ParameterEditorFactory() = default;

QWidget *ParameterEditorFactory::createEditor(QtVariantPropertyManager *manager,
                                              QtProperty *property, QWidget *parent)
{
    QWidget *editor = QtVariantEditorFactory::createEditor(manager, property, parent);
    auto *spin = qobject_cast<QSpinBox *>(editor);
    auto *rows = qobject_cast<ParameterRowManager *>(manager);
    auto *text = spin ? spin->findChild<QLineEdit *>() : nullptr;
    // Only spin-box editors with a line edit, under a ParameterRowManager, get the commit
    // handling; any other editor is returned untouched.
    if (!text || !rows)
        return editor;
    // The commit runs from the editor to this factory, which cuts that link
    // when the row goes; the flag lives on the editor itself.
    spin->installEventFilter(this);
    // textEdited fires only for the user's typing, not for setValue, so a programmatic change
    // never arms the commit.
    connect(text, &QLineEdit::textEdited, spin,
            [spin] { spin->setProperty(kCommitPending, true); });
    // editingFinished also fires on focus loss; without the flag, leaving the editor untouched
    // commits nothing. The flag is reset before committing so a second editingFinished does not
    // commit twice.
    connect(spin, &QAbstractSpinBox::editingFinished, this, [spin, rows, property] {
        if (spin->property(kCommitPending).toBool()) {
            spin->setProperty(kCommitPending, false);
            rows->enterValue(property);
        }
    });
    return editor;
}

// Enter commits what the spin box holds, typed or not; the spin box itself
// reports the end of editing only after this.
bool ParameterEditorFactory::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            watched->setProperty(kCommitPending, true);
    }
    // Passing the event on keeps the base factory's own handling of the key.
    return QtVariantEditorFactory::eventFilter(watched, event);
}

AbstractTunebook::AbstractTunebook(QtVariantPropertyManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{ }

AbstractTunebook::~AbstractTunebook() = default;

bool AbstractTunebook::loadFromJson(const QJsonObject &description)
{
    m_description = description;
    // A missing or non-integral "Id" reads as -1 and is rejected; a missing "ByteNumber" means 2
    // bytes.
    m_id = description.value(QStringLiteral("Id")).toInt(-1);
    m_readOnly = description.value(QStringLiteral("ReadOnly")).toBool(false);
    m_byteNumber = description.value(QStringLiteral("ByteNumber")).toInt(2);
    if (m_id < 0 || m_id > kMaxRegister || m_byteNumber < 1 || m_byteNumber > 4)
        return false;
    m_name = description.value(QStringLiteral("Name")).toString();
    m_groupName = description.value(QStringLiteral("GroupName")).toString();
    m_toolTip = description.value(QStringLiteral("ToolTip")).toString();
    // Must follow the byte-number check, because setDefaultValue masks with widthMask. It also
    // resets the current value to the default.
    readDefaultValue(description);
    // Cleared so a reload keeps no old entries; non-object entries are skipped, and a repeated
    // "Keyword" keeps the last entry.
    m_multiConfigs.clear();
    const QJsonArray configs = description.value(QStringLiteral("MultiConfigs")).toArray();
    for (const QJsonValue &config : configs) {
        if (config.isObject()) {
            const QJsonObject entry = config.toObject();
            m_multiConfigs.insert(entry.value(QStringLiteral("Keyword")).toString(), entry);
        }
    }
    return true;
}

void AbstractTunebook::applyMultiConfig(const QJsonObject &) { }

void AbstractTunebook::readDefaultValue(const QJsonObject &description)
{
    quint32 raw = 0;
    // Example: "DefaultValue" -1 gives raw 0xFFFFFFFF, and with 2 bytes toRaw stores 65535.
    setDefaultValue(rawFromJson(description.value(QStringLiteral("DefaultValue")), &raw) ? int(raw)
                                                                                         : 0);
}

void AbstractTunebook::setDefaultValue(int raw)
{
    m_defaultValue = toRaw(quint32(raw));
    // Setting the default also replaces the current value.
    m_value = m_defaultValue;
}

void AbstractTunebook::setValue(int raw)
{
    // showValue does nothing until the row exists, so a value set before createProperty only waits
    // in m_value.
    m_value = toRaw(quint32(raw));
    showValue();
}

void AbstractTunebook::takeMotorValue(int raw)
{
    // The flags are set before setValue so showText, run inside it, already sees the value as
    // read.
    m_readFromMotor = true;
    m_forgotten = false;
    setValue(raw);
}

void AbstractTunebook::forgetValue()
{
    m_readFromMotor = false;
    // Set before setValue so showText blanks the row and its sub-rows.
    m_forgotten = true;
    setValue(m_defaultValue);
}

int AbstractTunebook::acceptValue()
{
    m_value = propertyValue();
    // showValue clears m_entered, so the row no longer counts as changed.
    showValue();
    return m_value;
}

bool AbstractTunebook::isChanged() const
{
    // m_entered is cleared whenever showValue runs, so a row that only ever showed stored values
    // is never changed.
    return m_property && m_entered && propertyValue() != m_value;
}

void AbstractTunebook::confirmWrite(int raw)
{
    m_value = toRaw(quint32(raw));
    m_readFromMotor = true;
    m_forgotten = false;
    // If the user entered another value meanwhile, the row keeps it; since the confirmed value is
    // stored, isChanged compares against it.
    if (!m_entered || propertyValue() == m_value)
        showValue();
}

quint32 AbstractTunebook::widthMask() const
{
    // Example: 2 bytes give 0xFFFF and 3 give 0xFFFFFF; 4 bytes are special-cased because a 32-bit
    // shift by 32 is undefined.
    return m_byteNumber >= 4 ? ~quint32(0) : (quint32(1) << (8 * m_byteNumber)) - 1;
}

bool AbstractTunebook::rawOfNumber(qint64 number, quint32 *raw) const
{
    const qint64 allOnes = qint64(widthMask());
    // Example, 2 bytes signed: allOnes 65535, lowest -32768; -1 maps to 0xFFFF, and 65535 is also
    // still accepted.
    const qint64 lowest = isSigned() ? -(allOnes / 2) - 1 : 0;
    if (number < lowest || number > allOnes)
        return false;
    *raw = quint32(number) & widthMask();
    return true;
}

bool AbstractTunebook::rawFromJson(const QJsonValue &value, quint32 *raw)
{
    qint64 number = 0;
    // The range admits both signed and unsigned 32-bit readings; -1 becomes 0xFFFFFFFF.
    if (!integerFromJson(value, &number) || number < -2147483648LL || number > 4294967295LL)
        return false;
    *raw = quint32(number);
    return true;
}

bool AbstractTunebook::integerFromJson(const QJsonValue &value, qint64 *number)
{
    // A number in a string such as "10" is refused.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 2^53: beyond it a double no longer holds every integer.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        return false;
    *number = qint64(d);
    return true;
}

void AbstractTunebook::showValue()
{
    if (!m_property)
        return;
    // showRow's valueChanged sets m_entered and clears the row's text, so m_entered is reset after
    // it and showText runs last.
    showRow();
    m_entered = false;
    showText();
}

// The base class ignores sub-row commits.
void AbstractTunebook::takeSubRowValue(QtProperty *) { }

// Any change of the row's value but showValue's own is the user's.
void AbstractTunebook::onRowValueChanged(QtProperty *property)
{
    // Rows of every parameter share the manager's signal; only this parameter's row counts.
    if (property == m_property)
        m_entered = true;
}

void AbstractTunebook::onValueEntered(QtProperty *property)
{
    if (!m_property)
        return;
    // valueEntered reaches every parameter of the manager, so rows that are neither this row nor
    // one of its sub-rows are ignored.
    if (property != m_property) {
        if (!m_property->subProperties().contains(property))
            return;
        takeSubRowValue(property);
    }
    m_entered = true;
    // A row that stood for a value it cannot show now stands for its own.
    auto *rows = qobject_cast<ParameterRowManager *>(m_manager);
    // When the committed row stands for the stored value, its text is kept.
    if (rows && propertyValue() != m_value)
        rows->clearShownText(m_property);
}

// A forgotten value shows nothing, in the row and its sub-rows; a value the
// row cannot show as it is shows as outOfRangeText says.
void AbstractTunebook::showText()
{
    auto *rows = qobject_cast<ParameterRowManager *>(m_manager);
    if (!rows)
        return;
    // While forgotten, the empty text blanks the row, whatever outOfRangeText would say.
    const QString outside = m_forgotten ? QString() : outOfRangeText();
    if (m_forgotten || !outside.isEmpty())
        rows->setShownText(m_property, outside);
    else
        rows->clearShownText(m_property);
    const QList<QtProperty *> subRows = m_property->subProperties();
    for (QtProperty *subRow : subRows) {
        if (m_forgotten)
            rows->setShownText(subRow, QString());
        else
            rows->clearShownText(subRow);
    }
}

int AbstractTunebook::toRaw(qint64 value) const
{
    // Example: 70000 with 2 bytes gives 70000 & 0xFFFF = 4464.
    return int(quint32(value) & widthMask());
}

int AbstractTunebook::signedValue(int minimum) const
{
    const quint32 raw = quint32(m_value) & widthMask();
    if (minimum >= 0 || m_byteNumber >= 4)
        return int(raw);
    const quint32 signBit = quint32(1) << (8 * m_byteNumber - 1);
    // Example: 2 bytes, raw 0xFFFE: the sign bit 0x8000 is set, so 65534 - 65536 = -2.
    return (raw & signBit) ? int(qint64(raw) - 2 * qint64(signBit)) : int(raw);
}

QtVariantProperty *AbstractTunebook::makeRow(int propertyType, const Attributes &attributes)
{
    m_property = m_manager->addProperty(propertyType, m_name);
    // The manager returns null for a type it does not support; m_property then stays null and
    // showValue does nothing.
    if (!m_property)
        return nullptr;
    // UniqueConnection keeps each parameter from connecting twice to a manager it shares with
    // others.
    connect(m_manager, &QtVariantPropertyManager::valueChanged, this,
            &AbstractTunebook::onRowValueChanged, Qt::UniqueConnection);
    if (auto *rows = qobject_cast<ParameterRowManager *>(m_manager))
        connect(rows, &ParameterRowManager::valueEntered, this, &AbstractTunebook::onValueEntered,
                Qt::UniqueConnection);
    m_property->setToolTip(m_toolTip);
    // Attributes come before showValue so the value is set against the row's final attributes.
    setAttributes(attributes);
    showValue();
    return m_property;
}

void AbstractTunebook::setAttributes(const Attributes &attributes)
{
    for (const auto &attribute : attributes)
        m_property->setAttribute(QString::fromLatin1(attribute.first), attribute.second);
}

AbstractTunebook *createParameter(QtVariantPropertyManager *readOnlyManager,
                                  QtVariantPropertyManager *editableManager,
                                  const QJsonObject &description, QObject *parent)
{
    const int type = description.value(QStringLiteral("Type")).toInt(-1);
    // The manager is chosen before loading; loadFromJson reads "ReadOnly" again for the parameter
    // itself.
    const bool readOnly = description.value(QStringLiteral("ReadOnly")).toBool(false);
    QtVariantPropertyManager *manager = readOnly ? readOnlyManager : editableManager;
    AbstractTunebook *parameter = nullptr;
    switch (type) {
    case 1:
        parameter = new BoolParameter(manager, parent);
        break;
    case 2:
        parameter = new IntParameter(manager, parent);
        break;
    case 3:
        parameter = new EnumParameter(manager, parent);
        break;
    case 4:
        parameter = new FlagParameter(manager, parent);
        break;
    case 5:
        parameter = new FlagEnumParameter(manager, parent);
        break;
    case 6:
        parameter = new FlagIntParameter(manager, parent);
        break;
    case 7:
        parameter = new EnumDoubleParameter(manager, parent);
        break;
    default:
        return nullptr;
    }
    // A rejected parameter is deleted here, even though it has a parent, so the parent does not
    // keep it.
    if (!parameter->loadFromJson(description)) {
        delete parameter;
        return nullptr;
    }
    return parameter;
}
