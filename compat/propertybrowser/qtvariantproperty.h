#ifndef QTVARIANTPROPERTY_H
#define QTVARIANTPROPERTY_H

#include "qtpropertymanager.h"

#include <QVariant>
#include <QVector>

#include <functional>

// Type tags: the variant manager's type ids for rows whose value type is
// not the row type itself.
class QtEnumPropertyType
{
};
class QtFlagPropertyType
{
};
class QtGroupPropertyType
{
};
class QtFlagEnumPropertyType
{
};
class QtFlagIntPropertyType
{
};
Q_DECLARE_METATYPE(QtEnumPropertyType)
Q_DECLARE_METATYPE(QtFlagPropertyType)
Q_DECLARE_METATYPE(QtGroupPropertyType)
Q_DECLARE_METATYPE(QtFlagEnumPropertyType)
Q_DECLARE_METATYPE(QtFlagIntPropertyType)

class QtVariantPropertyManager;

// A row of a QtVariantPropertyManager: the same row of a typed manager,
// reached through QVariant values and named attributes.
class KBPROPERTYBROWSER_EXPORT QtVariantProperty : public QtProperty
{
public:
    ~QtVariantProperty() override;

    QVariant value() const;
    QVariant attributeValue(const QString &attribute) const;
    int valueType() const;
    int propertyType() const;

    void setValue(const QVariant &value);
    void setAttribute(const QString &attribute, const QVariant &value);

protected:
    explicit QtVariantProperty(QtVariantPropertyManager *manager);

private:
    friend class QtVariantPropertyManager;
    QtVariantPropertyManager *m_variantManager;
};

// One named attribute of a row type and how it reaches the typed manager.
struct QtVariantAttribute
{
    QString name;
    int type = QMetaType::UnknownType;
    std::function<QVariant(const QtProperty *)> get;
    std::function<void(QtProperty *, const QVariant &)> set;
};

// How the variant manager reaches one typed manager: its value as a
// QVariant, its value-change signal, and its attributes.
struct QtVariantTypeBinding
{
    QtAbstractPropertyManager *manager = nullptr;
    int valueType = QMetaType::UnknownType; // unknown: rows without a value
    std::function<QVariant(const QtProperty *)> value;
    std::function<void(QtProperty *, const QVariant &)> setValue;
    // Calls back with the typed row whenever its value changed.
    std::function<void(QObject *context, std::function<void(QtProperty *)>)> watchValue;
    QVector<QtVariantAttribute> attributes;
};

// The binding of a manager with value(), setValue() and valueChanged() for
// values of type T.
template<class Manager, class T> QtVariantTypeBinding qtValueBinding(Manager *manager)
{
    QtVariantTypeBinding binding;
    binding.manager = manager;
    binding.valueType = qMetaTypeId<T>();
    binding.value = [manager](const QtProperty *p) {
        return QVariant::fromValue(manager->value(p));
    };
    binding.setValue = [manager](QtProperty *p, const QVariant &v) {
        manager->setValue(p, v.value<T>());
    };
    binding.watchValue = [manager](QObject *context, std::function<void(QtProperty *)> changed) {
        QObject::connect(manager, &Manager::valueChanged, context,
                         [changed](QtProperty *p, T) { changed(p); });
    };
    return binding;
}

// An attribute read and written through a manager's getter and setter
// (which may be members of one of its base classes).
template<class Manager, class Getter, class T, class Setter, class Arg>
QtVariantAttribute qtAttribute(const QString &name, Manager *manager,
                               T (Getter::*getter)(const QtProperty *) const,
                               void (Setter::*setter)(QtProperty *, Arg))
{
    QtVariantAttribute attribute;
    attribute.name = name;
    attribute.type = qMetaTypeId<T>();
    attribute.get = [manager, getter](const QtProperty *p) {
        return QVariant::fromValue((manager->*getter)(p));
    };
    attribute.set = [manager, setter](QtProperty *p, const QVariant &v) {
        (manager->*setter)(p, v.value<T>());
    };
    return attribute;
}

// Row types that live outside this library join every variant manager
// constructed after their installer was registered: the installer adds
// their typed managers (see addTypeManager, addSubRowManager). Register on
// the GUI thread, before the managers are made.
using QtVariantTypeInstaller = void (*)(QtVariantPropertyManager *manager);
KBPROPERTYBROWSER_EXPORT void qtRegisterVariantTypeInstaller(QtVariantTypeInstaller installer);

// Rows of every registered type behind one interface of QVariant values and
// named attributes. Its own typed managers make bool, int, enumeration and
// group rows; installed types add more (flags and their kin). Sub-rows that
// a typed manager makes for its rows show up as variant rows too, so an
// editor factory for this manager edits them as well.
class KBPROPERTYBROWSER_EXPORT QtVariantPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtVariantPropertyManager(QObject *parent = nullptr);
    ~QtVariantPropertyManager() override;

    static int enumTypeId();
    static int flagTypeId();
    static int groupTypeId();
    static int flagEnumTypeId();
    static int flagIntTypeId();

    // Null when the type has no manager here.
    virtual QtVariantProperty *addProperty(int propertyType, const QString &name = QString());
    bool isPropertyTypeSupported(int propertyType) const;

    int propertyType(const QtProperty *property) const;
    int valueType(const QtProperty *property) const;
    int valueType(int propertyType) const;
    QtVariantProperty *variantProperty(const QtProperty *property) const;

    QVariant value(const QtProperty *property) const;
    QVariant attributeValue(const QtProperty *property, const QString &attribute) const;
    QStringList attributes(int propertyType) const;
    int attributeType(int propertyType, const QString &attribute) const;

    // For installers: rows of propertyType are made by binding.manager.
    void addTypeManager(int propertyType, const QtVariantTypeBinding &binding);
    // For installers: binding.manager makes only sub-rows, of propertyType.
    void addSubRowManager(int propertyType, const QtVariantTypeBinding &binding);
    // Bindings of the common typed managers, for installers' sub-row managers.
    static QtVariantTypeBinding boolBinding(QtBoolPropertyManager *manager);
    static QtVariantTypeBinding intBinding(QtIntPropertyManager *manager);
    static QtVariantTypeBinding enumBinding(QtEnumPropertyManager *manager);

public slots:
    virtual void setValue(QtProperty *property, const QVariant &val);
    virtual void setAttribute(QtProperty *property, const QString &attribute,
                              const QVariant &value);

signals:
    void valueChanged(QtProperty *property, const QVariant &val);
    void attributeChanged(QtProperty *property, const QString &attribute, const QVariant &val);

protected:
    bool hasValue(const QtProperty *property) const override;
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;
    QtProperty *createProperty() override;

private:
    struct TypedManager
    {
        int propertyType = 0;
        QtVariantTypeBinding binding;
    };
    void adoptManager(int propertyType, const QtVariantTypeBinding &binding);
    const TypedManager *typedManagerOf(const QtProperty *property) const;
    const QtVariantAttribute *findAttribute(const QtProperty *property, const QString &name) const;
    QtVariantProperty *wrap(QtProperty *internal, const QString &name);
    void onValueChanged(QtProperty *internal);
    void onInternalInserted(QtProperty *internal, QtProperty *parent, QtProperty *after);
    void onInternalRemoved(QtProperty *internal, QtProperty *parent);
    void onInternalChanged(QtProperty *internal);
    void onInternalDestroyed(QtProperty *internal);

    QHash<const QtAbstractPropertyManager *, TypedManager> m_typedManagers;
    QHash<int, QtAbstractPropertyManager *> m_creators; // by property type
    QHash<const QtProperty *, QtProperty *> m_internalOf; // wrapper -> typed row
    QHash<const QtProperty *, QtVariantProperty *> m_wrapperOf; // typed row -> wrapper
    // Set while a wrapper is made, so initializeProperty knows its row.
    QtProperty *m_pendingInternal = nullptr;
};

#endif // QTVARIANTPROPERTY_H
