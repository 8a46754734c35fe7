/*
 * Puts a set of typed managers behind one interface of QVariant values and named attributes. Each
 * typed row is paired with a wrapper row owned by this manager, through the mirrored maps
 * m_internalOf and m_wrapperOf. Reading or writing a wrapper looks up its typed row, finds that
 * row manager's binding and calls the binding's value, setValue or attribute functions. Signals
 * from the typed managers are relayed for their wrappers: value and property changes are
 * re-emitted, and sub-rows that are inserted, removed or destroyed are mirrored in the wrapper
 * tree. wrap() makes wrappers and passes the typed row to initializeProperty through
 * m_pendingInternal, which is set only around the base addProperty call.
 */
#include "qtvariantproperty.h"

namespace {

QVector<QtVariantTypeInstaller> &installers()
{
    // A function-local static is built on first use, so registering from another file's static
    // initializer still finds it ready.
    static QVector<QtVariantTypeInstaller> list;
    return list;
}

} // namespace

void qtRegisterVariantTypeInstaller(QtVariantTypeInstaller installer)
{
    // Null and repeated installers are ignored; each one runs once for every manager constructed
    // afterwards, in the order they were registered.
    if (installer && !installers().contains(installer))
        installers().append(installer);
}

// --------------------------------------------------------- QtVariantProperty

QtVariantProperty::QtVariantProperty(QtVariantPropertyManager *manager)
    : QtProperty(manager), m_variantManager(manager)
{ }

QtVariantProperty::~QtVariantProperty() = default;

// Each accessor forwards to the manager, which resolves this wrapper to its typed row.
QVariant QtVariantProperty::value() const
{
    return m_variantManager->value(this);
}

QVariant QtVariantProperty::attributeValue(const QString &attribute) const
{
    return m_variantManager->attributeValue(this, attribute);
}

int QtVariantProperty::valueType() const
{
    return m_variantManager->valueType(this);
}

int QtVariantProperty::propertyType() const
{
    return m_variantManager->propertyType(this);
}

void QtVariantProperty::setValue(const QVariant &value)
{
    m_variantManager->setValue(this, value);
}

void QtVariantProperty::setAttribute(const QString &attribute, const QVariant &value)
{
    m_variantManager->setAttribute(this, attribute, value);
}

// -------------------------------------------------- QtVariantPropertyManager

QtVariantPropertyManager::QtVariantPropertyManager(QObject *parent)
    : QtAbstractPropertyManager(parent)
{
    // The built-in types are added before the installers run, and addTypeManager ignores a second
    // manager for a type already taken, so installers cannot replace bool, int, enumeration or
    // group rows.
    addTypeManager(QMetaType::Bool, boolBinding(new QtBoolPropertyManager(this)));
    addTypeManager(QMetaType::Int, intBinding(new QtIntPropertyManager(this)));
    addTypeManager(enumTypeId(), enumBinding(new QtEnumPropertyManager(this)));
    // The group binding has only a manager: its value type is unknown and it has no value
    // functions, so value() returns an invalid QVariant and setValue does nothing for group rows.
    QtVariantTypeBinding group;
    group.manager = new QtGroupPropertyManager(this);
    addTypeManager(groupTypeId(), group);
    for (QtVariantTypeInstaller install : qAsConst(installers()))
        install(this);
}

QtVariantPropertyManager::~QtVariantPropertyManager()
{
    // Clears the rows while the typed managers, which are child objects deleted later by QObject,
    // still exist.
    clear();
}

int QtVariantPropertyManager::enumTypeId()
{
    // Each tag class gets its own meta-type id, so the five ids differ from each other and from
    // the built-in types.
    return qMetaTypeId<QtEnumPropertyType>();
}

int QtVariantPropertyManager::flagTypeId()
{
    return qMetaTypeId<QtFlagPropertyType>();
}

int QtVariantPropertyManager::groupTypeId()
{
    return qMetaTypeId<QtGroupPropertyType>();
}

int QtVariantPropertyManager::flagEnumTypeId()
{
    return qMetaTypeId<QtFlagEnumPropertyType>();
}

int QtVariantPropertyManager::flagIntTypeId()
{
    return qMetaTypeId<QtFlagIntPropertyType>();
}

QtVariantTypeBinding QtVariantPropertyManager::boolBinding(QtBoolPropertyManager *manager)
{
    using M = QtBoolPropertyManager;
    QtVariantTypeBinding binding = qtValueBinding<M, bool>(manager);
    binding.attributes = {
            qtAttribute(QStringLiteral("trueText"), manager, &M::trueText, &M::setTrueText),
            qtAttribute(QStringLiteral("falseText"), manager, &M::falseText, &M::setFalseText)};
    return binding;
}

QtVariantTypeBinding QtVariantPropertyManager::intBinding(QtIntPropertyManager *manager)
{
    using M = QtIntPropertyManager;
    QtVariantTypeBinding binding = qtValueBinding<M, int>(manager);
    // The editor factory reads these names for the spin box's range, step and radix.
    binding.attributes = {
            qtAttribute(QStringLiteral("minimum"), manager, &M::minimum, &M::setMinimum),
            qtAttribute(QStringLiteral("maximum"), manager, &M::maximum, &M::setMaximum),
            qtAttribute(QStringLiteral("singleStep"), manager, &M::singleStep, &M::setSingleStep),
            qtAttribute(QStringLiteral("base"), manager, &M::base, &M::setBase)};
    return binding;
}

QtVariantTypeBinding QtVariantPropertyManager::enumBinding(QtEnumPropertyManager *manager)
{
    using M = QtEnumPropertyManager;
    // An enumeration value is an int index into enumNames.
    QtVariantTypeBinding binding = qtValueBinding<M, int>(manager);
    binding.attributes = {
            qtAttribute(QStringLiteral("enumNames"), manager, &M::enumNames, &M::setEnumNames)};
    return binding;
}

void QtVariantPropertyManager::addTypeManager(int propertyType, const QtVariantTypeBinding &binding)
{
    // The first manager registered for a type wins, and a null manager is ignored.
    if (!binding.manager || m_creators.contains(propertyType))
        return;
    adoptManager(propertyType, binding);
    // Only managers in m_creators make top-level rows through addProperty(type); sub-row managers
    // are adopted but never listed here.
    m_creators.insert(propertyType, binding.manager);
}

void QtVariantPropertyManager::addSubRowManager(int propertyType,
                                                const QtVariantTypeBinding &binding)
{
    // Rows of a sub-row manager get wrappers only when they appear under a wrapped row, and
    // propertyType() reports them as propertyType.
    if (binding.manager)
        adoptManager(propertyType, binding);
}

void QtVariantPropertyManager::adoptManager(int propertyType, const QtVariantTypeBinding &binding)
{
    QtAbstractPropertyManager *manager = binding.manager;
    // A manager is adopted only once, so a manager passed twice keeps the type and binding it was
    // first adopted with.
    if (m_typedManagers.contains(manager))
        return;
    m_typedManagers.insert(manager, TypedManager{propertyType, binding});
    // Bindings without watchValue, such as the group binding, never relay value changes.
    if (binding.watchValue)
        binding.watchValue(this, [this](QtProperty *internal) { onValueChanged(internal); });
    connect(manager, &QtAbstractPropertyManager::propertyInserted, this,
            &QtVariantPropertyManager::onInternalInserted);
    connect(manager, &QtAbstractPropertyManager::propertyRemoved, this,
            &QtVariantPropertyManager::onInternalRemoved);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this,
            &QtVariantPropertyManager::onInternalChanged);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
            &QtVariantPropertyManager::onInternalDestroyed);
}

QtVariantProperty *QtVariantPropertyManager::addProperty(int propertyType, const QString &name)
{
    QtAbstractPropertyManager *creator = m_creators.value(propertyType);
    // An unsupported type has no creator and gives null; otherwise wrap() also wraps the new row's
    // sub-rows.
    return creator ? wrap(creator->addProperty(name), name) : nullptr;
}

bool QtVariantPropertyManager::isPropertyTypeSupported(int propertyType) const
{
    return m_creators.contains(propertyType);
}

const QtVariantPropertyManager::TypedManager *
QtVariantPropertyManager::typedManagerOf(const QtProperty *property) const
{
    // Wrappers made by the plain addProperty(name) have no typed row, so every lookup through them
    // gives null or an unknown type.
    const QtProperty *internal = m_internalOf.value(property);
    if (!internal)
        return nullptr;
    const auto it = m_typedManagers.constFind(internal->propertyManager());
    return it == m_typedManagers.cend() ? nullptr : &*it;
}

int QtVariantPropertyManager::propertyType(const QtProperty *property) const
{
    const TypedManager *typed = typedManagerOf(property);
    return typed ? typed->propertyType : int(QMetaType::UnknownType);
}

int QtVariantPropertyManager::valueType(const QtProperty *property) const
{
    const TypedManager *typed = typedManagerOf(property);
    return typed ? typed->binding.valueType : int(QMetaType::UnknownType);
}

int QtVariantPropertyManager::valueType(int propertyType) const
{
    const QtAbstractPropertyManager *creator = m_creators.value(propertyType);
    // addTypeManager adopts a manager before listing it as a creator, so every creator has an
    // entry in m_typedManagers.
    return creator ? m_typedManagers.value(creator).binding.valueType : int(QMetaType::UnknownType);
}

QtVariantProperty *QtVariantPropertyManager::variantProperty(const QtProperty *property) const
{
    // createProperty only ever makes QtVariantProperty objects, so the cast holds; rows without a
    // typed row still give null.
    return m_internalOf.contains(property)
            ? static_cast<QtVariantProperty *>(const_cast<QtProperty *>(property))
            : nullptr;
}

QVariant QtVariantPropertyManager::value(const QtProperty *property) const
{
    const TypedManager *typed = typedManagerOf(property);
    if (!typed || !typed->binding.value)
        return QVariant();
    return typed->binding.value(m_internalOf.value(property));
}

void QtVariantPropertyManager::setValue(QtProperty *property, const QVariant &val)
{
    const TypedManager *typed = typedManagerOf(property);
    // A value that cannot convert to the binding's value type is dropped. No signal is emitted
    // here: valueChanged comes from the typed manager's own signal through onValueChanged.
    if (!typed || !typed->binding.setValue || !val.canConvert(typed->binding.valueType))
        return;
    typed->binding.setValue(m_internalOf.value(property), val);
}

const QtVariantAttribute *QtVariantPropertyManager::findAttribute(const QtProperty *property,
                                                                  const QString &name) const
{
    const TypedManager *typed = typedManagerOf(property);
    if (!typed)
        return nullptr;
    // Linear search by name; the first match wins.
    for (const QtVariantAttribute &attribute : typed->binding.attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

QVariant QtVariantPropertyManager::attributeValue(const QtProperty *property,
                                                  const QString &attribute) const
{
    const QtVariantAttribute *found = findAttribute(property, attribute);
    return found ? found->get(m_internalOf.value(property)) : QVariant();
}

void QtVariantPropertyManager::setAttribute(QtProperty *property, const QString &attribute,
                                            const QVariant &value)
{
    const QtVariantAttribute *found = findAttribute(property, attribute);
    if (!found || !value.canConvert(found->type))
        return;
    QtProperty *internal = m_internalOf.value(property);
    // The typed setter may store something other than what it was given, or nothing at all.
    // Comparing before and after signals only a real change and reports the stored value; for
    // example, setting base to 16 when it is already 16 emits nothing.
    const QVariant before = found->get(internal);
    found->set(internal, value);
    const QVariant after = found->get(internal);
    if (after != before)
        emit attributeChanged(property, attribute, after);
}

QStringList QtVariantPropertyManager::attributes(int propertyType) const
{
    QStringList names;
    const QtAbstractPropertyManager *creator = m_creators.value(propertyType);
    if (!creator)
        return names;
    // Names come in the order the binding lists them.
    for (const QtVariantAttribute &attribute : m_typedManagers.value(creator).binding.attributes)
        names.append(attribute.name);
    return names;
}

int QtVariantPropertyManager::attributeType(int propertyType, const QString &attribute) const
{
    const QtAbstractPropertyManager *creator = m_creators.value(propertyType);
    if (!creator)
        return QMetaType::UnknownType;
    for (const QtVariantAttribute &a : m_typedManagers.value(creator).binding.attributes) {
        if (a.name == attribute)
            return a.type;
    }
    return QMetaType::UnknownType;
}

bool QtVariantPropertyManager::hasValue(const QtProperty *property) const
{
    const QtProperty *internal = m_internalOf.value(property);
    return internal && internal->hasValue();
}

QString QtVariantPropertyManager::valueText(const QtProperty *property) const
{
    const QtProperty *internal = m_internalOf.value(property);
    return internal ? internal->valueText() : QString();
}

QtProperty *QtVariantPropertyManager::createProperty()
{
    // Every row made here is a QtVariantProperty, which the static_casts in wrap and
    // variantProperty rely on.
    return new QtVariantProperty(this);
}

void QtVariantPropertyManager::initializeProperty(QtProperty *property)
{
    if (!m_pendingInternal)
        return; // made by the plain addProperty(name): a row without a type
    // Pairs the wrapper and the typed row in both maps, so either one can be found from the other.
    m_internalOf.insert(property, m_pendingInternal);
    m_wrapperOf.insert(m_pendingInternal, static_cast<QtVariantProperty *>(property));
}

void QtVariantPropertyManager::uninitializeProperty(QtProperty *property)
{
    QtProperty *internal = m_internalOf.take(property);
    if (!internal)
        return;
    // The wrapper is unmapped before the delete, so if deleting the typed row reports back through
    // onInternalDestroyed, that finds no wrapper and does not delete this one again.
    m_wrapperOf.remove(internal);
    delete internal;
}

QtVariantProperty *QtVariantPropertyManager::wrap(QtProperty *internal, const QString &name)
{
    // A typed row has at most one wrapper; asking again returns the same one.
    if (QtVariantProperty *existing = m_wrapperOf.value(internal))
        return existing;
    // The base addProperty calls createProperty and then initializeProperty, which reads this
    // member; it is reset at once so that later plain rows stay untyped.
    m_pendingInternal = internal;
    auto *wrapper = static_cast<QtVariantProperty *>(QtAbstractPropertyManager::addProperty(name));
    m_pendingInternal = nullptr;
    const QList<QtProperty *> subs = internal->subProperties();
    QtProperty *after = nullptr;
    for (QtProperty *sub : subs) {
        // Sub-rows from managers that were never adopted get no wrapper and are left out.
        if (!m_typedManagers.contains(sub->propertyManager()))
            continue;
        QtVariantProperty *subWrapper = wrap(sub, sub->propertyName());
        // Chaining after keeps the typed order: sub-rows A, B, C are inserted after null, after A,
        // and after B.
        wrapper->insertSubProperty(subWrapper, after);
        after = subWrapper;
    }
    return wrapper;
}

void QtVariantPropertyManager::onValueChanged(QtProperty *internal)
{
    // The value is read again through the binding, so the signal carries it as a QVariant.
    if (QtVariantProperty *wrapper = m_wrapperOf.value(internal))
        emit valueChanged(wrapper, value(wrapper));
}

void QtVariantPropertyManager::onInternalInserted(QtProperty *internal, QtProperty *parent,
                                                  QtProperty *after)
{
    QtVariantProperty *parentWrapper = m_wrapperOf.value(parent);
    // Only sub-rows under an already wrapped parent are mirrored; top-level typed rows are wrapped
    // by addProperty.
    if (!parentWrapper || !m_typedManagers.contains(internal->propertyManager()))
        return;
    QtVariantProperty *wrapper = wrap(internal, internal->propertyName());
    // A null after, or one that has no wrapper, puts the wrapper first under its parent.
    parentWrapper->insertSubProperty(wrapper, after ? m_wrapperOf.value(after) : nullptr);
}

void QtVariantPropertyManager::onInternalRemoved(QtProperty *internal, QtProperty *parent)
{
    QtVariantProperty *parentWrapper = m_wrapperOf.value(parent);
    QtVariantProperty *wrapper = m_wrapperOf.value(internal);
    // This only unlinks the wrapper; it is deleted when its typed row is destroyed.
    if (parentWrapper && wrapper)
        parentWrapper->removeSubProperty(wrapper);
}

void QtVariantPropertyManager::onInternalChanged(QtProperty *internal)
{
    if (QtVariantProperty *wrapper = m_wrapperOf.value(internal))
        emit propertyChanged(wrapper);
}

void QtVariantPropertyManager::onInternalDestroyed(QtProperty *internal)
{
    QtVariantProperty *wrapper = m_wrapperOf.take(internal);
    if (!wrapper)
        return;
    // Unmapped before the delete, so uninitializeProperty finds no typed row and does not delete
    // the typed row that is already being destroyed.
    m_internalOf.remove(wrapper);
    delete wrapper;
}
