/*
 * Implements the parameter row kinds. Each kind loads its settings from a JSON description and
 * builds its browser row through makeRow, with the attributes its row type takes. showRow puts the
 * stored raw register value m_value into the row. propertyValue reads the row back as a raw value
 * and falls back to m_value while no row exists. Enumerations map raw values to item indexes, and
 * flag kinds move bit fields between register positions and packed row positions with FlagBits.
 * outOfRangeText describes a raw value the row cannot hold.
 */
#include "parameterkinds.h"

#include "flagbits.h"

#include <runlog.h>

#include <QJsonArray>
#include <QJsonValue>
#include <qtvariantproperty.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int intOf(const QJsonObject &description, const char *key, int defaultValue)
{
    // QJsonValue::toInt returns the default for a missing key, a non-number or a number that is
    // not whole.
    return description.value(QLatin1String(key)).toInt(defaultValue);
}

QString textOf(const QJsonObject &description, const char *key, const QString &defaultValue)
{
    return description.value(QLatin1String(key)).toString(defaultValue);
}

// "Items": the values (or positions) and the names, in file order.
void readItems(const QJsonObject &description, QList<int> *values, QStringList *names)
{
    const QJsonValue items = description.value(QStringLiteral("Items"));
    // A missing or non-array "Items" leaves both lists as they were; an array replaces them
    // entirely.
    if (!items.isArray())
        return;
    values->clear();
    names->clear();
    const QJsonArray array = items.toArray();
    for (const QJsonValue &item : array) {
        const QJsonObject object = item.toObject();
        // A non-object item reads as an empty object, so it still adds value 0 and an empty name
        // and keeps the two lists the same length.
        values->append(intOf(object, "Value", 0));
        names->append(textOf(object, "Describe", QString()));
    }
}

// A number in the radix a row shows it in (10 where the radix is unusable),
// "0x" in front of hexadecimal where the row writes it so.
QString numberText(qint64 value, int base, bool hexPrefix)
{
    // QString::number only takes radixes 2 to 36; base 40, for example, prints in decimal.
    if (base < 2 || base > 36)
        base = 10;
    const QString prefix = hexPrefix && base == 16 ? QStringLiteral("0x") : QString();
    // The sign goes before the prefix and the magnitude after it, so -26 in base 16 reads "-0x1a".
    return (value < 0 ? QStringLiteral("-") : QString()) + prefix +
            QString::number(qAbs(value), base);
}

QString outsideRangeText(const QString &value, const QString &minimum, const QString &maximum)
{
    return QStringLiteral("%1（超出范围 %2~%3）").arg(value, minimum, maximum);
}

QString noItemText(const QString &value)
{
    return QStringLiteral("%1（无对应选项）").arg(value);
}

// "TrueText" and "FalseText" of bool and flag rows.
void readTexts(const QJsonObject &description, QString *trueText, QString *falseText)
{
    *trueText = textOf(description, "TrueText", QStringLiteral("True"));
    *falseText = textOf(description, "FalseText", QStringLiteral("False"));
}

} // namespace

// ---- BoolParameter

bool BoolParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstractTunebook::loadFromJson(description))
        return false;
    // Stored as raw 1 or 0; a missing or non-boolean DefaultValue counts as false.
    setDefaultValue(description.value(QStringLiteral("DefaultValue")).toBool(false) ? 1 : 0);
    readTexts(description, &m_trueText, &m_falseText);
    return true;
}

QtVariantProperty *BoolParameter::createProperty()
{
    return makeRow(QMetaType::Bool, {{"trueText", m_trueText}, {"falseText", m_falseText}});
}

int BoolParameter::propertyValue() const
{
    if (!m_property)
        return m_value;
    return m_property->value().toBool() ? 1 : 0;
}

void BoolParameter::showRow()
{
    m_property->setValue(m_value != 0);
}

// ---- IntParameter

bool IntParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstractTunebook::loadFromJson(description))
        return false;
    readLimits(description);
    return true;
}

void IntParameter::readLimits(const QJsonObject &description)
{
    // A key that is missing or not whole takes the wide default, not the earlier limit, so a
    // multi-config without limits resets them.
    m_minimum = intOf(description, "MinValue", -2147483647);
    m_maximum = intOf(description, "MaxValue", 2147483647);
    m_singleStep = intOf(description, "SingleStep", 1);
    m_base = intOf(description, "Base", 10);
}

QtVariantProperty *IntParameter::createProperty()
{
    return makeRow(QMetaType::Int, attributes());
}

AbstractTunebook::Attributes IntParameter::attributes() const
{
    return {{"minimum", m_minimum},
            {"maximum", m_maximum},
            {"singleStep", m_singleStep},
            {"base", m_base}};
}

int IntParameter::propertyValue() const
{
    if (!m_property)
        return m_value;
    return toRaw(m_property->value().toInt());
}

void IntParameter::applyMultiConfig(const QJsonObject &config)
{
    readLimits(config);
    m_toolTip = textOf(config, "ToolTip", QString());
    readDefaultValue(config);
    if (!m_property)
        return;
    m_property->setToolTip(m_toolTip);
    // The row takes the new limits and radix before showValue puts the value into it.
    setAttributes(attributes());
    showValue();
}

void IntParameter::showRow()
{
    m_property->setValue(signedValue(m_minimum));
}

// The row holds only values within its limits: another value shows as it
// is, with the limits.
QString IntParameter::outOfRangeText() const
{
    const int value = signedValue(m_minimum);
    // Limits written in either order give one range; e.g. MinValue 10 and MaxValue 0 give 0..10.
    const int low = qMin(m_minimum, m_maximum);
    const int high = qMax(m_minimum, m_maximum);
    if (value >= low && value <= high)
        return QString();
    return outsideRangeText(numberText(value, m_base, true), numberText(low, m_base, true),
                            numberText(high, m_base, true));
}

// ---- EnumParameter

bool EnumParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstractTunebook::loadFromJson(description))
        return false;
    readItems(description, &m_values, &m_names);
    return true;
}

QtVariantProperty *EnumParameter::createProperty()
{
    return makeRow(QtVariantPropertyManager::enumTypeId(), {{"enumNames", m_names}});
}

int EnumParameter::propertyValue() const
{
    if (!m_property)
        return m_value;
    // The row holds an index into the item lists; an index outside them, as when nothing is
    // selected, falls back to the stored raw value.
    const int index = m_property->value().toInt();
    return index >= 0 && index < m_values.size() ? toRaw(m_values.at(index)) : m_value;
}

void EnumParameter::showRow()
{
    m_property->setValue(indexOfRaw());
}

bool EnumParameter::isSigned() const
{
    return std::any_of(m_values.cbegin(), m_values.cend(), [](int value) { return value < 0; });
}

QString EnumParameter::outOfRangeText() const
{
    if (indexOfRaw() >= 0)
        return QString();
    return noItemText(QString::number(signedValue(isSigned() ? -1 : 0)));
}

int EnumParameter::indexOfRaw() const
{
    // An item value written as a negative number matches its register pattern.
    for (int i = 0; i < m_values.size(); ++i) {
        // Raw patterns are compared, and the first matching item wins when two item values share a
        // pattern.
        if (toRaw(m_values.at(i)) == m_value)
            return i;
    }
    return -1;
}

// ---- EnumDoubleParameter

bool EnumDoubleParameter::loadFromJson(const QJsonObject &description)
{
    // The base load also reads any "Items", but generateItems replaces both lists.
    if (!EnumParameter::loadFromJson(description))
        return false;
    readScale(description);
    generateItems();
    return true;
}

void EnumDoubleParameter::applyMultiConfig(const QJsonObject &config)
{
    // The items are regenerated before the default value is read, and the row's names are replaced
    // before showValue, so the index shown refers to the new list.
    readScale(config);
    generateItems();
    m_toolTip = textOf(config, "ToolTip", QString());
    readDefaultValue(config);
    if (!m_property)
        return;
    m_property->setToolTip(m_toolTip);
    setAttributes({{"enumNames", m_names}});
    showValue();
}

int EnumDoubleParameter::indexOfRaw() const
{
    // Generated values are plain ints, so the stored value is compared as signedValue gives it;
    // indexOf returns -1 when no item matches.
    return m_values.indexOf(signedValue(m_minimum));
}

QString EnumDoubleParameter::outOfRangeText() const
{
    if (indexOfRaw() >= 0)
        return QString();
    const int value = signedValue(m_minimum);
    const QString text = numberText(value, m_base, false);
    // A value within the limits but off the steps (raw 7 with minimum 0 and step 5) only lacks an
    // item; a value outside them also shows the limits.
    if (value >= m_minimum && value <= m_maximum)
        return noItemText(text);
    return outsideRangeText(text, numberText(m_minimum, m_base, false),
                            numberText(m_maximum, m_base, false));
}

void EnumDoubleParameter::readScale(const QJsonObject &description)
{
    m_minimum = intOf(description, "MinValue", -2147483647);
    m_maximum = intOf(description, "MaxValue", 2147483647);
    m_singleStep = intOf(description, "SingleStep", 1);
    m_base = intOf(description, "Base", 10);
    m_first = description.value(QStringLiteral("First")).toDouble(0.0);
    m_step = description.value(QStringLiteral("Step")).toDouble(1.0);
    // Decimals are held to 0..9 so that 10^decimals stays an exact integer divisor in scaledText.
    m_decimals = qBound(0, intOf(description, "Decimal", 3), 9);
    m_unit = textOf(description, "Unit", QString());
}

void EnumDoubleParameter::generateItems()
{
    m_values.clear();
    m_names.clear();
    // Reversed limits, an unusable radix or a step below 1, which would never advance the loop,
    // leave both lists empty.
    if (m_minimum > m_maximum || m_base < 2 || m_base > 36 || m_singleStep < 1)
        return;
    // Computed in 64 bits: minimum -2147483647, maximum 2147483647 and step 1 give 4294967295
    // items, more than an int holds.
    const qint64 count = (qint64(m_maximum) - m_minimum) / m_singleStep + 1;
    if (count > kMaxItems) {
        writeWarning(QStringLiteral("EnumDoubleParameter"),
                     QStringLiteral("%1: %2 items exceed the limit of %3, none shown")
                             .arg(m_name)
                             .arg(count)
                             .arg(kMaxItems));
        return;
    }
    const auto integerDigits = [](const QString &number) {
        return int(number.section(QLatin1Char('.'), 0, 0).size());
    };
    const QString top = scaledText(m_maximum);
    // Width of the largest scaled value's integer part without its sign, used to right-align the
    // scaled texts.
    const int intWidth = qMax(1, integerDigits(top) - int(top.startsWith(QLatin1Char('-'))));
    const int rawWidth = QString::number(m_maximum, m_base).size();
    for (qint64 raw = m_minimum; raw <= m_maximum; raw += m_singleStep) {
        m_values.append(int(raw));
        const QString rawText = QString::number(raw, m_base);
        const QString scaled = scaledText(raw);
        // E.g. minimum 0, maximum 10, step 1, First 0, Step 0.5, Decimal 1, Unit "V": rawWidth is
        // 2 and intWidth is 1, so raw 3 gives "3 : 1.5V" and raw 10 gives "10: 5.0V".
        m_names.append(rawText +
                       QString(qMax(0, rawWidth - int(rawText.size())), QLatin1Char(' ')) +
                       QStringLiteral(": ") +
                       QString(qMax(0, intWidth - integerDigits(scaled)), QLatin1Char(' ')) +
                       scaled + m_unit);
    }
}

// raw * step + first rounded once to the decimals, sign in front.
QString EnumDoubleParameter::scaledText(qint64 raw) const
{
    const double value = double(raw) * m_step + m_first;
    const double unit = std::pow(10.0, m_decimals);
    // Rounded once as a whole count of 10^-decimals units; the digits come from that integer. E.g.
    // raw 3, Step 0.5, 1 decimal: 1.5 becomes 15 units, 15 / 10 = 1 and 15 % 10 = 5, giving "1.5".
    const double scaled = std::round(value * unit);
    // A result that is not finite or beyond qint64 falls back to fixed-point formatting of the
    // unrounded value.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18)
        return QString::number(value, 'f', m_decimals);
    const qint64 whole = qint64(scaled);
    // The magnitude carries the digits so that a zero whole part keeps its sign: -0.06 at 1
    // decimal rounds to -1 unit and prints "-0.1", whereas -1 / 10 alone gives 0.
    const quint64 magnitude = whole < 0 ? quint64(-whole) : quint64(whole);
    const quint64 divisor = quint64(unit);
    QString text =
            (whole < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / divisor);
    if (m_decimals > 0)
        text += QLatin1Char('.') +
                QString::number(magnitude % divisor).rightJustified(m_decimals, QLatin1Char('0'));
    return text;
}

// ---- AbstrctFlagParameter

bool AbstrctFlagParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstractTunebook::loadFromJson(description))
        return false;
    readItems(description, &m_positions, &m_names);
    m_itemBits = intOf(description, "ItemBits", 1);
    return true;
}

qint64 AbstrctFlagParameter::registerOffset(int item) const
{
    const int position = m_positions.at(item);
    // A negative position names no register bits.
    return position < 0 ? 32 : qint64(position) * FlagBits::clampWidth(m_itemBits);
}

qint64 AbstrctFlagParameter::rowOffset(int item) const
{
    return qint64(item) * FlagBits::clampWidth(m_itemBits);
}

quint32 AbstrctFlagParameter::rowOfRaw(quint32 raw) const
{
    const quint32 mask = FlagBits::lowBits(FlagBits::clampWidth(m_itemBits));
    quint32 row = 0;
    for (int i = 0; i < m_positions.size(); ++i) {
        // E.g. width 2, item 1 at position 3: register bits 6..7 move to row bits 2..3.
        const quint32 field = FlagBits::shiftedBits(raw, -registerOffset(i)) & mask;
        row |= FlagBits::shiftedBits(field, rowOffset(i));
    }
    return row;
}

quint32 AbstrctFlagParameter::coveredRegisterBits() const
{
    const quint32 mask = FlagBits::lowBits(FlagBits::clampWidth(m_itemBits));
    quint32 covered = 0;
    for (int i = 0; i < m_positions.size(); ++i)
        covered |= FlagBits::shiftedBits(mask, registerOffset(i));
    return covered;
}

int AbstrctFlagParameter::propertyValue() const
{
    if (!m_property)
        return m_value;
    const quint32 mask = FlagBits::lowBits(FlagBits::clampWidth(m_itemBits));
    const quint32 row = quint32(m_property->value().toInt());
    // Covered bits are cleared first so the row's fields replace them; bits outside every item
    // keep their stored value.
    quint32 raw = quint32(m_value) & ~coveredRegisterBits();
    for (int i = 0; i < m_positions.size(); ++i) {
        const quint32 field = FlagBits::shiftedBits(row, -rowOffset(i)) & mask;
        raw |= FlagBits::shiftedBits(field, registerOffset(i));
    }
    return toRaw(raw);
}

void AbstrctFlagParameter::showRow()
{
    m_property->setValue(int(rowOfRaw(quint32(m_value))));
}

// A sub-row holds its field within the row's limits, so a field beyond them
// shows as the limit; the value committed there becomes the field's.
void AbstrctFlagParameter::takeSubRowValue(QtProperty *subRow)
{
    // The sub-row's place among the row's sub-rows is its field index; an unknown sub-row or a
    // negative field leaves the row unchanged.
    const int index = int(m_property->subProperties().indexOf(subRow));
    const int field = m_manager->value(subRow).toInt();
    if (index < 0 || field < 0)
        return;
    // withField masks the field to the width; e.g. width 2, index 1, field 3 on row 0 gives 12.
    const quint32 row = FlagBits::withField(quint32(m_property->value().toInt()), index,
                                            FlagBits::clampWidth(m_itemBits), quint32(field));
    m_property->setValue(int(row));
}

// ---- FlagParameter

bool FlagParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstrctFlagParameter::loadFromJson(description))
        return false;
    readTexts(description, &m_trueText, &m_falseText);
    return true;
}

QtVariantProperty *FlagParameter::createProperty()
{
    return makeRow(QtVariantPropertyManager::flagTypeId(),
                   {{"flagNames", m_names}, {"trueText", m_trueText}, {"falseText", m_falseText}});
}

// ---- FlagEnumParameter

bool FlagEnumParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstrctFlagParameter::loadFromJson(description))
        return false;
    // Names are split at ';' and empty pieces are dropped, so "a;;b;" gives two names.
    m_itemEnumNames = textOf(description, "ItemEnumNames", QString())
                              .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return true;
}

QtVariantProperty *FlagEnumParameter::createProperty()
{
    return makeRow(
            QtVariantPropertyManager::flagEnumTypeId(),
            {{"itemBits", m_itemBits}, {"flagNames", m_names}, {"itemEnumNames", m_itemEnumNames}});
}

// ---- FlagIntParameter

bool FlagIntParameter::loadFromJson(const QJsonObject &description)
{
    if (!AbstrctFlagParameter::loadFromJson(description))
        return false;
    // All ones of the clamped width, e.g. 15 for 4 bits. For 32 bits this exceeds int, so the
    // default maximum is capped at the largest int.
    const qint64 allOnes = FlagBits::lowBits(FlagBits::clampWidth(m_itemBits));
    m_minimum = intOf(description, "MinValue", 0);
    m_maximum = intOf(description, "MaxValue",
                      int(qMin<qint64>(allOnes, std::numeric_limits<int>::max())));
    return true;
}

QtVariantProperty *FlagIntParameter::createProperty()
{
    return makeRow(QtVariantPropertyManager::flagIntTypeId(),
                   {{"itemBits", m_itemBits},
                    {"flagNames", m_names},
                    {"minimum", m_minimum},
                    {"maximum", m_maximum}});
}
