/*
 * Property managers that show one integer as a row of named fields, each itemBits wide and each
 * shown as a sub-row owned by a bool, enum or int manager. The base keeps one Row per property
 * (stored pattern, names, width, sub-rows) and a map from each sub-row back to its parent.
 * setValue masks the value and syncSubProperties pushes every field down to the sub-rows. Edits
 * made on a sub-row come back through the slots to setField, which splices the field into the
 * pattern. m_updatingSubRows is raised while values are pushed down, so the echoes of that push
 * are ignored. Subclasses add their own per-property data before the base row and remove it after.
 */
#include "qtflagpropertymanager.h"

#include "flagbits.h"

#include <QScopedValueRollback>

// -------------------------------------------- QtAbstractFlagPropertyManager

QtAbstractFlagPropertyManager::QtAbstractFlagPropertyManager(QObject *parent)
    : QtAbstractPropertyManager(parent)
{ }

QtAbstractFlagPropertyManager::~QtAbstractFlagPropertyManager()
{
    // Each subclass destructor also calls clear(), because during a base destructor virtual calls
    // reach only the base override.
    clear();
}

int QtAbstractFlagPropertyManager::value(const QtProperty *property) const
{
    // An unknown property reads a default-constructed Row.
    return int(m_rows.value(property).value);
}

bool QtAbstractFlagPropertyManager::hasValueSet(const QtProperty *property) const
{
    // Stays false until setValue is first called, even if the pattern would be all zeros.
    return m_rows.value(property).valueSet;
}

QStringList QtAbstractFlagPropertyManager::flagNames(const QtProperty *property) const
{
    return m_rows.value(property).names;
}

int QtAbstractFlagPropertyManager::itemBits(const QtProperty *property) const
{
    return m_rows.value(property).itemBits;
}

int QtAbstractFlagPropertyManager::fieldValue(const QtProperty *property, int index) const
{
    const Row row = m_rows.value(property);
    // Cuts field index out of the stored pattern using the row's current width.
    return int(FlagBits::field(row.value, index, row.itemBits));
}

void QtAbstractFlagPropertyManager::setValue(QtProperty *property, int val)
{
    auto it = m_rows.find(property);
    if (it == m_rows.end())
        return;
    // Bits beyond the ones the named items cover are dropped. Two values that differ only there
    // therefore count as equal.
    const quint32 covered = quint32(val) & FlagBits::coveredBits(it->names.size(), it->itemBits);
    // The first setValue always stores and emits, because valueSet is still false.
    if (it->valueSet && it->value == covered)
        return;
    it->value = covered;
    it->valueSet = true;
    // Sub-rows are updated before the signals, so listeners see sub-rows that match the new value.
    syncSubProperties(property);
    emit propertyChanged(property);
    emit valueChanged(property, int(covered));
}

void QtAbstractFlagPropertyManager::setFlagNames(QtProperty *property, QStringList names)
{
    // An unknown property, or a list equal to the current names, leaves everything as it is.
    if (!m_rows.contains(property) || m_rows.value(property).names == names)
        return;
    // Old sub-rows go before the new ones are made, so m_rowOf keeps no entries for deleted rows.
    deleteSubProperties(property);
    m_rows[property].names = names;
    for (const QString &name : qAsConst(names)) {
        // One sub-row per name; its index in subs is its field index.
        QtProperty *sub = subPropertyManager()->addProperty(name);
        m_rowOf.insert(sub, property);
        m_rows[property].subs.append(sub);
        property->addSubProperty(sub);
    }
    // Texts, enum names and ranges are applied before the values. An enum sub-row needs its names
    // before a field can be checked against their count.
    updateSubProperties(property);
    syncSubProperties(property);
    emit flagNamesChanged(property, names);
    emit propertyChanged(property);
}

void QtAbstractFlagPropertyManager::setItemBitsOf(QtProperty *property, int bits)
{
    auto it = m_rows.find(property);
    // The width is clamped before the comparison, so a request that clamps to the current width
    // changes nothing and emits nothing.
    bits = FlagBits::clampWidth(bits);
    if (it == m_rows.end() || it->itemBits == bits)
        return;
    it->itemBits = bits;
    // The stored pattern stays; the items now cut it differently.
    syncSubProperties(property);
    emit propertyChanged(property);
}

QString QtAbstractFlagPropertyManager::valueText(const QtProperty *property) const
{
    const Row row = m_rows.value(property);
    // An unset value shows as empty text, not as a string of zeros.
    if (!row.valueSet)
        return QString();
    QStringList fields;
    // Fields 1, 0 and 3 give "1|0|3".
    for (int i = 0; i < row.names.size(); ++i)
        fields.append(QString::number(FlagBits::field(row.value, i, row.itemBits)));
    return fields.join(QLatin1Char('|'));
}

void QtAbstractFlagPropertyManager::initializeProperty(QtProperty *property)
{
    // A new row has no names and no sub-rows until setFlagNames.
    m_rows.insert(property, Row());
}

void QtAbstractFlagPropertyManager::uninitializeProperty(QtProperty *property)
{
    // deleteSubProperties reads the row's sub-rows, so the row must still exist when it runs.
    deleteSubProperties(property);
    m_rows.remove(property);
}

bool QtAbstractFlagPropertyManager::acceptsFieldValue(int) const
{
    // The base accepts any field value; the enum manager rejects negative ones.
    return true;
}

void QtAbstractFlagPropertyManager::watchSubRows(QtAbstractPropertyManager *subManager)
{
    // Connects exactly one value signal, chosen by the sub-manager's type. Other manager types are
    // connected only for destruction.
    if (auto *bools = qobject_cast<QtBoolPropertyManager *>(subManager))
        connect(bools, &QtBoolPropertyManager::valueChanged, this,
                &QtAbstractFlagPropertyManager::slotBoolChanged);
    else if (auto *enums = qobject_cast<QtEnumPropertyManager *>(subManager))
        connect(enums, &QtEnumPropertyManager::valueChanged, this,
                &QtAbstractFlagPropertyManager::slotIntChanged);
    else if (auto *ints = qobject_cast<QtIntPropertyManager *>(subManager))
        connect(ints, &QtIntPropertyManager::valueChanged, this,
                &QtAbstractFlagPropertyManager::slotIntChanged);
    // Connected for every sub-manager, so a sub-row deleted on its own is forgotten.
    connect(subManager, &QtAbstractPropertyManager::propertyDestroyed, this,
            &QtAbstractFlagPropertyManager::slotPropertyDestroyed);
}

void QtAbstractFlagPropertyManager::applyToSubRows(QtProperty *property,
                                                   const std::function<void(QtProperty *)> &apply)
{
    // The flag stays up for the whole loop and the rollback restores its previous value, even when
    // calls are nested.
    const QScopedValueRollback<bool> guard(m_updatingSubRows, true);
    // Works on a copy of the list; null entries belong to sub-rows that were deleted on their own.
    const QList<QtProperty *> subs = m_rows.value(property).subs;
    for (QtProperty *sub : subs) {
        if (sub)
            apply(sub);
    }
}

void QtAbstractFlagPropertyManager::syncSubProperties(QtProperty *property)
{
    // Pushes field i of the pattern to sub-row i, with the flag up so setField ignores the
    // resulting signals.
    const Row row = m_rows.value(property);
    const QScopedValueRollback<bool> guard(m_updatingSubRows, true);
    for (int i = 0; i < row.subs.size(); ++i) {
        if (row.subs.at(i))
            setSubPropertyValue(row.subs.at(i), int(FlagBits::field(row.value, i, row.itemBits)));
    }
}

void QtAbstractFlagPropertyManager::deleteSubProperties(QtProperty *property)
{
    const QList<QtProperty *> subs = m_rows.value(property).subs;
    // The list is emptied and each map entry removed before the delete. Any propertyDestroyed that
    // the delete triggers then finds no parent and changes nothing.
    m_rows[property].subs.clear();
    for (QtProperty *sub : subs) {
        m_rowOf.remove(sub);
        delete sub; // null for a sub-row deleted on its own
    }
}

void QtAbstractFlagPropertyManager::setField(QtProperty *subProperty, quint32 fieldValue)
{
    // A sub-row this manager does not know maps to null and is ignored.
    QtProperty *property = m_rowOf.value(subProperty);
    // Ignores the signals that come from pushing values down to the sub-rows.
    if (m_updatingSubRows || !property)
        return;
    const Row row = m_rows.value(property);
    // The sub-row's place in subs is the field it edits.
    const int index = row.subs.indexOf(subProperty);
    setValue(property, int(FlagBits::withField(row.value, index, row.itemBits, fieldValue)));
    // When the masked field equals the old one the value did not change, but
    // the sub-row must still show what the field holds.
    syncSubProperties(property);
}

void QtAbstractFlagPropertyManager::slotBoolChanged(QtProperty *subProperty, bool on)
{
    // A checked box stores field value 1 and an unchecked one stores 0.
    setField(subProperty, on ? 1 : 0);
}

void QtAbstractFlagPropertyManager::slotIntChanged(QtProperty *subProperty, int fieldValue)
{
    // The field is masked to its width, so no value can spill into the
    // neighbouring items.
    if (acceptsFieldValue(fieldValue))
        setField(subProperty, quint32(fieldValue));
}

void QtAbstractFlagPropertyManager::slotPropertyDestroyed(QtProperty *subProperty)
{
    // The other sub-rows keep their items: the place stays, empty.
    QtProperty *property = m_rowOf.take(subProperty);
    if (property)
        m_rows[property].subs.replace(m_rows[property].subs.indexOf(subProperty), nullptr);
}

// ---------------------------------------------------- QtFlagPropertyManager

QtFlagPropertyManager::QtFlagPropertyManager(QObject *parent)
    : QtAbstractFlagPropertyManager(parent), m_boolManager(new QtBoolPropertyManager(this))
{
    // The bool manager is a child of this manager; its sub-rows edit single fields.
    watchSubRows(m_boolManager);
}

QtFlagPropertyManager::~QtFlagPropertyManager()
{
    clear();
}

QString QtFlagPropertyManager::trueText(const QtProperty *property) const
{
    return m_texts.value(property).trueText;
}

QString QtFlagPropertyManager::falseText(const QtProperty *property) const
{
    return m_texts.value(property).falseText;
}

void QtFlagPropertyManager::setTrueText(QtProperty *property, QString strText)
{
    auto it = m_texts.find(property);
    if (it == m_texts.end() || it->trueText == strText)
        return;
    it->trueText = strText;
    // Only the sub-row texts change; the value and its signals are untouched.
    updateSubProperties(property);
}

void QtFlagPropertyManager::setFalseText(QtProperty *property, QString strText)
{
    auto it = m_texts.find(property);
    if (it == m_texts.end() || it->falseText == strText)
        return;
    it->falseText = strText;
    updateSubProperties(property);
}

QString QtFlagPropertyManager::valueText(const QtProperty *property) const
{
    // Lists the names of the non-zero fields: names A, B and C with fields 1, 0 and 2 give "A|C".
    const QStringList names = flagNames(property);
    QStringList set;
    for (int i = 0; i < names.size(); ++i) {
        if (fieldValue(property, i))
            set.append(names.at(i));
    }
    return set.join(QLatin1Char('|'));
}

void QtFlagPropertyManager::initializeProperty(QtProperty *property)
{
    // Added before the base row and removed after it, so the texts still exist while the sub-rows
    // are created or deleted.
    m_texts.insert(property, Texts());
    QtAbstractFlagPropertyManager::initializeProperty(property);
}

void QtFlagPropertyManager::uninitializeProperty(QtProperty *property)
{
    QtAbstractFlagPropertyManager::uninitializeProperty(property);
    m_texts.remove(property);
}

void QtFlagPropertyManager::setSubPropertyValue(QtProperty *subProperty, int fieldValue)
{
    // Any non-zero field shows as true, whatever the width.
    m_boolManager->setValue(subProperty, fieldValue != 0);
}

void QtFlagPropertyManager::updateSubProperties(QtProperty *property)
{
    const Texts texts = m_texts.value(property);
    applyToSubRows(property, [this, texts](QtProperty *sub) {
        // Every sub-row of the property gets the same pair of texts.
        m_boolManager->setValueText(sub, texts.trueText, texts.falseText);
    });
}

// ------------------------------------------------ QtFlagEnumPropertyManager

QtFlagEnumPropertyManager::QtFlagEnumPropertyManager(QObject *parent)
    : QtAbstractFlagPropertyManager(parent), m_enumManager(new QtEnumPropertyManager(this))
{
    watchSubRows(m_enumManager);
}

QtFlagEnumPropertyManager::~QtFlagEnumPropertyManager()
{
    clear();
}

QStringList QtFlagEnumPropertyManager::itemEnumNames(const QtProperty *property) const
{
    return m_enumNames.value(property);
}

void QtFlagEnumPropertyManager::setItemBits(QtProperty *property, int nBits)
{
    setItemBitsOf(property, nBits);
}

void QtFlagEnumPropertyManager::setItemEnumNames(QtProperty *property, QStringList names)
{
    auto it = m_enumNames.find(property);
    if (it == m_enumNames.end() || *it == names)
        return;
    *it = names;
    updateSubProperties(property);
}

void QtFlagEnumPropertyManager::initializeProperty(QtProperty *property)
{
    m_enumNames.insert(property, QStringList());
    QtAbstractFlagPropertyManager::initializeProperty(property);
}

void QtFlagEnumPropertyManager::uninitializeProperty(QtProperty *property)
{
    QtAbstractFlagPropertyManager::uninitializeProperty(property);
    m_enumNames.remove(property);
}

void QtFlagEnumPropertyManager::setSubPropertyValue(QtProperty *subProperty, int fieldValue)
{
    const int count = m_enumManager->enumNames(subProperty).size();
    // A field with no matching name is passed as -1.
    m_enumManager->setValue(subProperty, fieldValue >= 0 && fieldValue < count ? fieldValue : -1);
}

void QtFlagEnumPropertyManager::updateSubProperties(QtProperty *property)
{
    const QStringList names = m_enumNames.value(property);
    // All sub-rows of one property share one list of names.
    applyToSubRows(property,
                   [this, names](QtProperty *sub) { m_enumManager->setEnumNames(sub, names); });
    // A field that had no name before may have one now.
    syncSubProperties(property);
}

bool QtFlagEnumPropertyManager::acceptsFieldValue(int fieldValue) const
{
    // A negative index from an enum sub-row is not written into the value.
    return fieldValue >= 0;
}

// ------------------------------------------------- QtFlagIntPropertyManager

QtFlagIntPropertyManager::QtFlagIntPropertyManager(QObject *parent)
    : QtAbstractFlagPropertyManager(parent), m_intManager(new QtIntPropertyManager(this))
{
    watchSubRows(m_intManager);
}

QtFlagIntPropertyManager::~QtFlagIntPropertyManager()
{
    clear();
}

int QtFlagIntPropertyManager::minimum(const QtProperty *property) const
{
    return m_settings.value(property).minimum;
}

int QtFlagIntPropertyManager::maximum(const QtProperty *property) const
{
    return m_settings.value(property).maximum;
}

int QtFlagIntPropertyManager::singleStep(const QtProperty *property) const
{
    return m_settings.value(property).singleStep;
}

int QtFlagIntPropertyManager::base(const QtProperty *property) const
{
    return m_settings.value(property).base;
}

void QtFlagIntPropertyManager::setItemBits(QtProperty *property, int nBits)
{
    setItemBitsOf(property, nBits);
}

void QtFlagIntPropertyManager::setBase(QtProperty *property, int base)
{
    // Bases outside 2 to 36 are ignored without a signal.
    if (base >= 2 && base <= 36)
        changeSettings(property, [base](Settings &s) { s.base = base; });
}

void QtFlagIntPropertyManager::setMinimum(QtProperty *property, int minVal)
{
    changeSettings(property, [minVal](Settings &s) {
        s.minimum = minVal;
        // Raising the minimum past the maximum carries the maximum along: setMinimum(10) with
        // maximum 5 gives 10 to 10.
        s.maximum = qMax(minVal, s.maximum);
    });
}

void QtFlagIntPropertyManager::setMaximum(QtProperty *property, int maxVal)
{
    changeSettings(property, [maxVal](Settings &s) {
        s.maximum = maxVal;
        // Likewise, setMaximum(3) with minimum 5 gives 3 to 3.
        s.minimum = qMin(maxVal, s.minimum);
    });
}

void QtFlagIntPropertyManager::setRange(QtProperty *property, int minVal, int maxVal)
{
    changeSettings(property, [minVal, maxVal](Settings &s) {
        // Reversed bounds are accepted: setRange(9, 3) gives 3 to 9.
        s.minimum = qMin(minVal, maxVal);
        s.maximum = qMax(minVal, maxVal);
    });
}

void QtFlagIntPropertyManager::setSingleStep(QtProperty *property, int step)
{
    // A negative step is stored as 0.
    changeSettings(property, [step](Settings &s) { s.singleStep = qMax(0, step); });
}

void QtFlagIntPropertyManager::changeSettings(QtProperty *property,
                                              const std::function<void(Settings &)> &change)
{
    auto it = m_settings.find(property);
    if (it == m_settings.end())
        return;
    // An unknown property is ignored. Otherwise the change is made once and then copied to every
    // sub-row.
    change(*it);
    updateSubProperties(property);
}

void QtFlagIntPropertyManager::initializeProperty(QtProperty *property)
{
    // Same order as the other subclasses: own data first, then the base row.
    m_settings.insert(property, Settings());
    QtAbstractFlagPropertyManager::initializeProperty(property);
}

void QtFlagIntPropertyManager::uninitializeProperty(QtProperty *property)
{
    QtAbstractFlagPropertyManager::uninitializeProperty(property);
    m_settings.remove(property);
}

void QtFlagIntPropertyManager::setSubPropertyValue(QtProperty *subProperty, int fieldValue)
{
    // Passes the field straight to the int manager for its sub-row.
    m_intManager->setValue(subProperty, fieldValue);
}

void QtFlagIntPropertyManager::updateSubProperties(QtProperty *property)
{
    const Settings s = m_settings.value(property);
    applyToSubRows(property, [this, s](QtProperty *sub) {
        // Range, step and base are shared by every sub-row of the property.
        m_intManager->setRange(sub, s.minimum, s.maximum);
        m_intManager->setSingleStep(sub, s.singleStep);
        m_intManager->setBase(sub, s.base);
    });
}
