/*
 * Implements four property managers: group rows with no value, boolean rows, integer rows with a
 * range, step and radix, and enumeration rows. Each manager that holds values keeps one Data
 * record per property in a hash. initializeProperty fills that record and uninitializeProperty
 * drops it. For an unknown property every getter returns the default Data field, and every setter
 * returns without doing anything. Setters emit only on a real change: first the generic
 * propertyChanged, then the type's own signal. Each destructor calls clear() so that the class's
 * own uninitializeProperty still runs.
 */
#include "qtpropertymanager.h"

// ------------------------------------------------------ QtGroupPropertyManager

QtGroupPropertyManager::QtGroupPropertyManager(QObject *parent) : QtAbstractPropertyManager(parent)
{ }

QtGroupPropertyManager::~QtGroupPropertyManager()
{
    clear();
}

bool QtGroupPropertyManager::hasValue(const QtProperty *) const
{
    // Group rows never carry a value; they only hold sub-properties.
    return false;
}

// There is nothing to store per property; the override exists only because initializeProperty is
// pure virtual.
void QtGroupPropertyManager::initializeProperty(QtProperty *) { }

// ------------------------------------------------------- QtBoolPropertyManager

QtBoolPropertyManager::QtBoolPropertyManager(QObject *parent)
    : QtAbstractPropertyManager(parent) { }

QtBoolPropertyManager::~QtBoolPropertyManager()
{
    clear();
}

bool QtBoolPropertyManager::value(const QtProperty *property) const
{
    return m_values.value(property).value;
}

QString QtBoolPropertyManager::trueText(const QtProperty *property) const
{
    return m_values.value(property).trueText;
}

QString QtBoolPropertyManager::falseText(const QtProperty *property) const
{
    return m_values.value(property).falseText;
}

void QtBoolPropertyManager::setValue(QtProperty *property, bool val)
{
    auto it = m_values.find(property);
    // An equal value returns early, so setting the same value emits nothing.
    if (it == m_values.end() || it->value == val)
        return;
    it->value = val;
    // The generic signal comes first, then valueChanged with the new value.
    emit propertyChanged(property);
    emit valueChanged(property, val);
}

void QtBoolPropertyManager::setTrueText(QtProperty *property, QString trueText)
{
    // The current false text is passed on unchanged so that only the true text changes; for an
    // unknown property setValueText returns anyway.
    setValueText(property, trueText, falseText(property));
}

void QtBoolPropertyManager::setFalseText(QtProperty *property, QString falseText)
{
    setValueText(property, trueText(property), falseText);
}

void QtBoolPropertyManager::setValueText(QtProperty *property, QString trueText, QString falseText)
{
    auto it = m_values.find(property);
    // Both texts are compared, so writing back the stored pair emits nothing.
    if (it == m_values.end() || (it->trueText == trueText && it->falseText == falseText))
        return;
    it->trueText = trueText;
    it->falseText = falseText;
    // Only the shown text changed, so valueChanged is not emitted.
    emit propertyChanged(property);
}

QString QtBoolPropertyManager::valueText(const QtProperty *property) const
{
    const auto it = m_values.constFind(property);
    if (it == m_values.cend())
        return QString();
    // For example, with texts "On" and "Off" a true value shows "On".
    return it->value ? it->trueText : it->falseText;
}

void QtBoolPropertyManager::initializeProperty(QtProperty *property)
{
    // The fresh record is false with the texts "True" and "False".
    m_values.insert(property, Data());
}

void QtBoolPropertyManager::uninitializeProperty(QtProperty *property)
{
    m_values.remove(property);
}

// -------------------------------------------------------- QtIntPropertyManager

QtIntPropertyManager::QtIntPropertyManager(QObject *parent) : QtAbstractPropertyManager(parent) { }

QtIntPropertyManager::~QtIntPropertyManager()
{
    clear();
}

int QtIntPropertyManager::value(const QtProperty *property) const
{
    return m_values.value(property).value;
}

int QtIntPropertyManager::minimum(const QtProperty *property) const
{
    return m_values.value(property).minimum;
}

int QtIntPropertyManager::maximum(const QtProperty *property) const
{
    return m_values.value(property).maximum;
}

int QtIntPropertyManager::singleStep(const QtProperty *property) const
{
    return m_values.value(property).singleStep;
}

int QtIntPropertyManager::base(const QtProperty *property) const
{
    return m_values.value(property).base;
}

void QtIntPropertyManager::setValue(QtProperty *property, int val)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // The value is clamped before it is compared: with range 0..10, setValue(15) stores 10, and if
    // 10 is already stored nothing is emitted.
    val = qBound(it->minimum, val, it->maximum);
    if (it->value == val)
        return;
    it->value = val;
    emit propertyChanged(property);
    emit valueChanged(property, val);
}

void QtIntPropertyManager::setMinimum(QtProperty *property, int minVal)
{
    // The maximum rises to meet the minimum when needed: on 0..10, setMinimum(20) gives 20..20.
    setRange(property, minVal, qMax(minVal, maximum(property)));
}

void QtIntPropertyManager::setMaximum(QtProperty *property, int maxVal)
{
    // On 0..10, setMaximum(-5) lowers the minimum as well, giving -5..-5.
    setRange(property, qMin(minimum(property), maxVal), maxVal);
}

void QtIntPropertyManager::setRange(QtProperty *property, int minVal, int maxVal)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // setRange(p, 10, 0) stores 0..10.
    if (minVal > maxVal)
        std::swap(minVal, maxVal);
    if (it->minimum == minVal && it->maximum == maxVal)
        return;
    it->minimum = minVal;
    it->maximum = maxVal;
    // rangeChanged is emitted before the clamp, so listeners see the new range before any
    // valueChanged.
    emit rangeChanged(property, minVal, maxVal);
    setValue(property, it->value); // pulls the value into the new range
}

void QtIntPropertyManager::setSingleStep(QtProperty *property, int step)
{
    auto it = m_values.find(property);
    // The step is clamped before it is compared, so -3 over a stored 0 changes nothing.
    step = qMax(0, step);
    if (it == m_values.end() || it->singleStep == step)
        return;
    it->singleStep = step;
    emit singleStepChanged(property, step);
}

void QtIntPropertyManager::setBase(QtProperty *property, int base)
{
    auto it = m_values.find(property);
    // A base change alters only the text, so only propertyChanged follows.
    if (it == m_values.end() || base < 2 || base > 36 || it->base == base)
        return;
    it->base = base;
    emit propertyChanged(property);
}

QString QtIntPropertyManager::valueText(const QtProperty *property) const
{
    const auto it = m_values.constFind(property);
    if (it == m_values.cend())
        return QString();
    // The sign goes before the radix prefix: -0xff, not 0x-ff.
    const qint64 value = it->value;
    // qAbs works on the 64-bit copy, so the int minimum gives 2147483648 without overflow.
    const QString digits = QString::number(qAbs(value), it->base);
    // Only radix 16 gets a prefix; in base 2, -5 shows as "-101".
    const QString prefix = it->base == 16 ? QStringLiteral("0x") : QString();
    return (value < 0 ? QStringLiteral("-") : QString()) + prefix + digits;
}

void QtIntPropertyManager::initializeProperty(QtProperty *property)
{
    m_values.insert(property, Data());
}

void QtIntPropertyManager::uninitializeProperty(QtProperty *property)
{
    m_values.remove(property);
}

// ------------------------------------------------------- QtEnumPropertyManager

QtEnumPropertyManager::QtEnumPropertyManager(QObject *parent)
    : QtAbstractPropertyManager(parent) { }

QtEnumPropertyManager::~QtEnumPropertyManager()
{
    clear();
}

int QtEnumPropertyManager::value(const QtProperty *property) const
{
    return m_values.value(property).value;
}

QStringList QtEnumPropertyManager::enumNames(const QtProperty *property) const
{
    return m_values.value(property).names;
}

void QtEnumPropertyManager::setValue(QtProperty *property, int val)
{
    auto it = m_values.find(property);
    // With three names, 3 is refused and -1 (no selection) is accepted.
    if (it == m_values.end() || val < -1 || val >= it->names.size() || it->value == val)
        return;
    it->value = val;
    emit propertyChanged(property);
    emit valueChanged(property, val);
}

void QtEnumPropertyManager::setEnumNames(QtProperty *property, const QStringList &names)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || it->names == names)
        return;
    it->names = names;
    // With a stored index of 2 and a new list of two names, the index is lost and becomes -1. A
    // stored 1 is kept and now names whatever entry is second.
    const bool indexLost = it->value >= names.size();
    if (indexLost)
        it->value = -1;
    // The order is enumNamesChanged, then propertyChanged, then valueChanged only when the index
    // was reset.
    emit enumNamesChanged(property, names);
    emit propertyChanged(property);
    if (indexLost)
        emit valueChanged(property, -1);
}

QString QtEnumPropertyManager::valueText(const QtProperty *property) const
{
    const auto it = m_values.constFind(property);
    // An index of -1 shows empty text; setValue and setEnumNames keep any other index inside the
    // names.
    if (it == m_values.cend() || it->value < 0)
        return QString();
    return it->names.at(it->value);
}

void QtEnumPropertyManager::initializeProperty(QtProperty *property)
{
    m_values.insert(property, Data());
}

void QtEnumPropertyManager::uninitializeProperty(QtProperty *property)
{
    m_values.remove(property);
}
