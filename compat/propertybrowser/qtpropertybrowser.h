#ifndef QTPROPERTYBROWSER_H
#define QTPROPERTYBROWSER_H

#include "kbpropertybrowser_export.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

class QtAbstractPropertyManager;
class QtAbstractPropertyBrowser;

// One row of a property browser. Its manager creates it and holds its value;
// the property itself holds the name, the tool tip and the sub-properties.
// Deleting a property detaches it from its parents and its children (the
// children live on) and tells every browser and editor showing it.
class KBPROPERTYBROWSER_EXPORT QtProperty
{
public:
    virtual ~QtProperty();

    QList<QtProperty *> subProperties() const { return m_subProperties; }
    QtAbstractPropertyManager *propertyManager() const { return m_manager; }

    QString propertyName() const { return m_name; }
    void setPropertyName(const QString &text);
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString &text);

    bool hasValue() const;
    QString valueText() const;

    void addSubProperty(QtProperty *property);
    // Inserts after afterProperty, or first when afterProperty is null.
    // A property that is already a sub-property, or an ancestor, is refused.
    void insertSubProperty(QtProperty *property, QtProperty *afterProperty);
    void removeSubProperty(QtProperty *property);

protected:
    explicit QtProperty(QtAbstractPropertyManager *manager);
    void propertyChanged();

private:
    bool isAncestorOrSelf(const QtProperty *property) const;

    friend class QtAbstractPropertyManager;
    QtAbstractPropertyManager *m_manager;
    QString m_name;
    QString m_toolTip;
    QList<QtProperty *> m_subProperties;
    QList<QtProperty *> m_parents;
};

// Creates properties, keeps their values and tells about their changes.
// A derived manager must call clear() in its own destructor, while its
// uninitializeProperty() still runs.
class KBPROPERTYBROWSER_EXPORT QtAbstractPropertyManager : public QObject
{
    Q_OBJECT
public:
    explicit QtAbstractPropertyManager(QObject *parent = nullptr);
    ~QtAbstractPropertyManager() override;

    QSet<QtProperty *> properties() const { return m_properties; }
    void clear() const;
    QtProperty *addProperty(const QString &name = QString());

signals:
    void propertyInserted(QtProperty *newProperty, QtProperty *parentProperty,
                          QtProperty *afterProperty);
    void propertyChanged(QtProperty *property);
    void propertyRemoved(QtProperty *property, QtProperty *parentProperty);
    void propertyDestroyed(QtProperty *property);

protected:
    virtual bool hasValue(const QtProperty *property) const;
    virtual QString valueText(const QtProperty *property) const;
    virtual void initializeProperty(QtProperty *property) = 0;
    virtual void uninitializeProperty(QtProperty *property);
    virtual QtProperty *createProperty();

private:
    friend class QtProperty;
    QSet<QtProperty *> m_properties;
};

// One place where a property shows in a browser. A property that is a
// sub-property of several shown properties has one item under each.
class KBPROPERTYBROWSER_EXPORT QtBrowserItem
{
public:
    QtProperty *property() const { return m_property; }
    QtBrowserItem *parent() const { return m_parent; }
    QList<QtBrowserItem *> children() const { return m_children; }
    QtAbstractPropertyBrowser *browser() const { return m_browser; }

private:
    QtBrowserItem(QtAbstractPropertyBrowser *browser, QtProperty *property, QtBrowserItem *parent);
    ~QtBrowserItem() = default;

    friend class QtAbstractPropertyBrowser;
    QtAbstractPropertyBrowser *m_browser;
    QtProperty *m_property;
    QtBrowserItem *m_parent;
    QList<QtBrowserItem *> m_children;
};

// Creates editor widgets for the properties of the managers added to it.
class KBPROPERTYBROWSER_EXPORT QtAbstractEditorFactoryBase : public QObject
{
    Q_OBJECT
public:
    virtual QWidget *createEditor(QtProperty *property, QWidget *parent) = 0;

protected:
    explicit QtAbstractEditorFactoryBase(QObject *parent = nullptr) : QObject(parent) { }
    virtual void breakConnection(QtAbstractPropertyManager *manager) = 0;

protected slots:
    virtual void managerDestroyed(QObject *manager) = 0;

    friend class QtAbstractPropertyBrowser;
};

template<class PropertyManager> class QtAbstractEditorFactory : public QtAbstractEditorFactoryBase
{
public:
    explicit QtAbstractEditorFactory(QObject *parent) : QtAbstractEditorFactoryBase(parent) { }

    QWidget *createEditor(QtProperty *property, QWidget *parent) override
    {
        PropertyManager *manager = propertyManager(property);
        return manager ? createEditor(manager, property, parent) : nullptr;
    }

    void addPropertyManager(PropertyManager *manager)
    {
        if (!manager || m_managers.contains(manager))
            return;
        m_managers.insert(manager);
        connectPropertyManager(manager);
        connect(manager, &QObject::destroyed, this, &QtAbstractEditorFactory::managerDestroyed);
    }

    void removePropertyManager(PropertyManager *manager)
    {
        if (!m_managers.remove(manager))
            return;
        disconnect(manager, &QObject::destroyed, this, &QtAbstractEditorFactory::managerDestroyed);
        disconnectPropertyManager(manager);
    }

    QSet<PropertyManager *> propertyManagers() const { return m_managers; }

    PropertyManager *propertyManager(QtProperty *property) const
    {
        for (PropertyManager *manager : m_managers) {
            if (manager == property->propertyManager())
                return manager;
        }
        return nullptr;
    }

protected:
    virtual void connectPropertyManager(PropertyManager *manager) = 0;
    virtual QWidget *createEditor(PropertyManager *manager, QtProperty *property,
                                  QWidget *parent) = 0;
    virtual void disconnectPropertyManager(PropertyManager *manager) = 0;

    void managerDestroyed(QObject *manager) override
    {
        for (PropertyManager *m : m_managers) {
            if (m == manager) {
                m_managers.remove(m);
                return;
            }
        }
    }

private:
    void breakConnection(QtAbstractPropertyManager *manager) override
    {
        for (PropertyManager *m : m_managers) {
            if (m == manager) {
                removePropertyManager(m);
                return;
            }
        }
    }

    QSet<PropertyManager *> m_managers;
};

// The browser's model: which properties are shown where, kept in step with
// their managers. A derived class shows the items (see QtTreePropertyBrowser).
class KBPROPERTYBROWSER_EXPORT QtAbstractPropertyBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit QtAbstractPropertyBrowser(QWidget *parent = nullptr);
    ~QtAbstractPropertyBrowser() override;

    QList<QtProperty *> properties() const;
    QList<QtBrowserItem *> items(QtProperty *property) const { return m_items.value(property); }
    QtBrowserItem *topLevelItem(QtProperty *property) const;
    QList<QtBrowserItem *> topLevelItems() const { return m_topLevelItems; }
    void clear();

    template<class PropertyManager>
    void setFactoryForManager(PropertyManager *manager,
                              QtAbstractEditorFactory<PropertyManager> *factory)
    {
        unsetFactoryForManager(manager);
        if (!manager || !factory)
            return;
        factory->addPropertyManager(manager);
        bindFactory(manager, factory);
    }
    void unsetFactoryForManager(QtAbstractPropertyManager *manager);

    QtBrowserItem *currentItem() const { return m_currentItem; }
    void setCurrentItem(QtBrowserItem *item);

signals:
    void currentItemChanged(QtBrowserItem *item);

public slots:
    QtBrowserItem *addProperty(QtProperty *property);
    QtBrowserItem *insertProperty(QtProperty *property, QtProperty *afterProperty);
    void removeProperty(QtProperty *property);

protected:
    // Called after the item joined the model, before its children do;
    // afterItem is its preceding sibling, or null when it is first.
    virtual void itemInserted(QtBrowserItem *item, QtBrowserItem *afterItem) = 0;
    // Called before the item leaves the model, after its children did.
    virtual void itemRemoved(QtBrowserItem *item) = 0;
    virtual void itemChanged(QtBrowserItem *item) = 0;
    // An editor for the property, or null when its manager has no factory.
    virtual QWidget *createEditor(QtProperty *property, QWidget *parent);

private:
    void bindFactory(QtAbstractPropertyManager *manager, QtAbstractEditorFactoryBase *factory);
    void forgetFactory(QObject *factory);
    QtBrowserItem *createItem(QtProperty *property, QtBrowserItem *parent, QtBrowserItem *after);
    void removeItem(QtBrowserItem *item);
    void watchManager(QtAbstractPropertyManager *manager);
    void unwatchManager(QtAbstractPropertyManager *manager);
    void onPropertyInserted(QtProperty *property, QtProperty *parent, QtProperty *after);
    void onPropertyRemoved(QtProperty *property, QtProperty *parent);
    void onPropertyDestroyed(QtProperty *property);
    void onPropertyChanged(QtProperty *property);

    QList<QtBrowserItem *> m_topLevelItems;
    QHash<QtProperty *, QList<QtBrowserItem *>> m_items;
    QHash<QtAbstractPropertyManager *, int> m_managerUse;
    QHash<QtAbstractPropertyManager *, QtAbstractEditorFactoryBase *> m_factories;
    QtBrowserItem *m_currentItem = nullptr;
};

Q_DECLARE_METATYPE(QtProperty *)
Q_DECLARE_METATYPE(QtBrowserItem *)

#endif // QTPROPERTYBROWSER_H
