/*
 * Keeps a tree of properties owned by managers and mirrors it as browser items. A property may sit
 * under several parents. Inserting, removing, changing and destroying properties make the manager
 * emit signals, and a browser listens to every manager it shows a property of. The browser creates
 * or deletes one item for each place a property appears. It keeps items per property in m_items, a
 * use count per manager that holds the signal connections, and an editor factory per manager.
 * Derived browsers draw through the itemInserted, itemRemoved and itemChanged hooks.
 */
#include "qtpropertybrowser.h"

// ---------------------------------------------------------------- QtProperty

QtProperty::QtProperty(QtAbstractPropertyManager *manager) : m_manager(manager) { }

QtProperty::~QtProperty()
{
    // Removed from the manager's set first, so the loop in clear() never meets this property
    // again.
    m_manager->m_properties.remove(this);
    // Copies, because removeSubProperty edits the lists being walked.
    const QList<QtProperty *> parents = m_parents;
    for (QtProperty *parent : parents)
        parent->removeSubProperty(this);
    // Emitted only after every parent is detached, which is the order onPropertyDestroyed relies
    // on.
    emit m_manager->propertyDestroyed(this);
    m_manager->uninitializeProperty(this);
    // Sub-properties live on; uninitializeProperty may already have deleted
    // those the manager made for this property.
    const QList<QtProperty *> children = m_subProperties;
    for (QtProperty *child : children)
        removeSubProperty(child);
}

void QtProperty::setPropertyName(const QString &text)
{
    if (m_name == text)
        return;
    m_name = text;
    propertyChanged();
}

void QtProperty::setToolTip(const QString &text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    propertyChanged();
}

bool QtProperty::hasValue() const
{
    return m_manager->hasValue(this);
}

QString QtProperty::valueText() const
{
    return m_manager->valueText(this);
}

void QtProperty::propertyChanged()
{
    emit m_manager->propertyChanged(this);
}

void QtProperty::addSubProperty(QtProperty *property)
{
    // The last child as anchor appends; an empty list passes null, which inserts at index 0, the
    // same place.
    insertSubProperty(property, m_subProperties.isEmpty() ? nullptr : m_subProperties.last());
}

bool QtProperty::isAncestorOrSelf(const QtProperty *property) const
{
    if (property == this)
        return true;
    for (const QtProperty *parent : m_parents) {
        if (parent->isAncestorOrSelf(property))
            return true;
    }
    return false;
}

void QtProperty::insertSubProperty(QtProperty *property, QtProperty *afterProperty)
{
    // Refuses a null property, an existing child, or this property or any of its ancestors, which
    // would make a cycle. Example: with A under B, A->insertSubProperty(B) finds B among A's
    // parents and returns.
    if (!property || m_subProperties.contains(property) || isAncestorOrSelf(property))
        return;
    const int afterIndex = afterProperty ? m_subProperties.indexOf(afterProperty) : -1;
    if (afterProperty && afterIndex < 0)
        return;
    // A null anchor gives index -1, so the property is inserted at 0; an anchor that is not a
    // child was refused above.
    m_subProperties.insert(afterIndex + 1, property);
    property->m_parents.append(this);
    emit m_manager->propertyInserted(property, this, afterProperty);
}

void QtProperty::removeSubProperty(QtProperty *property)
{
    if (!m_subProperties.removeOne(property))
        return;
    property->m_parents.removeOne(this);
    emit m_manager->propertyRemoved(property, this);
}

// ------------------------------------------------- QtAbstractPropertyManager

QtAbstractPropertyManager::QtAbstractPropertyManager(QObject *parent) : QObject(parent) { }

QtAbstractPropertyManager::~QtAbstractPropertyManager()
{
    clear();
}

void QtAbstractPropertyManager::clear() const
{
    // Deleting one property may delete others of this manager (sub-rows),
    // so take a fresh one each time.
    while (!m_properties.isEmpty())
        delete *m_properties.cbegin();
}

QtProperty *QtAbstractPropertyManager::addProperty(const QString &name)
{
    QtProperty *property = createProperty();
    if (!property)
        return nullptr;
    // The name is set directly, so no propertyChanged is emitted; the property is in m_properties
    // before initializeProperty runs.
    property->m_name = name;
    m_properties.insert(property);
    initializeProperty(property);
    return property;
}

bool QtAbstractPropertyManager::hasValue(const QtProperty *) const
{
    return true;
}

QString QtAbstractPropertyManager::valueText(const QtProperty *) const
{
    return QString();
}

void QtAbstractPropertyManager::uninitializeProperty(QtProperty *) { }

QtProperty *QtAbstractPropertyManager::createProperty()
{
    return new QtProperty(this);
}

// -------------------------------------------------------------- QtBrowserItem

QtBrowserItem::QtBrowserItem(QtAbstractPropertyBrowser *browser, QtProperty *property,
                             QtBrowserItem *parent)
    : m_browser(browser), m_property(property), m_parent(parent)
{ }

// -------------------------------------------------- QtAbstractPropertyBrowser

QtAbstractPropertyBrowser::QtAbstractPropertyBrowser(QWidget *parent) : QWidget(parent) { }

QtAbstractPropertyBrowser::~QtAbstractPropertyBrowser()
{
    // Managers and factories may be children of this browser: QWidget's
    // destructor deletes them after this one has run, and their destroyed()
    // must not reach the bookkeeping that is gone by then.
    for (auto it = m_factories.cbegin(); it != m_factories.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        disconnect(it.value(), nullptr, this, nullptr);
    }
    for (auto it = m_managerUse.cbegin(); it != m_managerUse.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    // The derived view is gone already, so its hooks are not called here;
    // a derived browser clears itself in its own destructor.
    for (const QList<QtBrowserItem *> &itemsOfProperty : qAsConst(m_items)) {
        for (QtBrowserItem *item : itemsOfProperty)
            delete item;
    }
}

QList<QtProperty *> QtAbstractPropertyBrowser::properties() const
{
    QList<QtProperty *> result;
    for (const QtBrowserItem *item : m_topLevelItems)
        result.append(item->property());
    return result;
}

QtBrowserItem *QtAbstractPropertyBrowser::topLevelItem(QtProperty *property) const
{
    for (QtBrowserItem *item : m_topLevelItems) {
        if (item->property() == property)
            return item;
    }
    return nullptr;
}

void QtAbstractPropertyBrowser::clear()
{
    // Takes the last top-level item each time until none are left; removeProperty deletes the item
    // with its whole subtree.
    while (!m_topLevelItems.isEmpty())
        removeProperty(m_topLevelItems.last()->property());
}

QtBrowserItem *QtAbstractPropertyBrowser::addProperty(QtProperty *property)
{
    return insertProperty(property,
                          m_topLevelItems.isEmpty() ? nullptr : m_topLevelItems.last()->property());
}

QtBrowserItem *QtAbstractPropertyBrowser::insertProperty(QtProperty *property,
                                                         QtProperty *afterProperty)
{
    // A property appears at most once at top level, so null, a duplicate, or an anchor that is not
    // a top-level property returns null.
    if (!property || topLevelItem(property))
        return nullptr;
    QtBrowserItem *after = afterProperty ? topLevelItem(afterProperty) : nullptr;
    if (afterProperty && !after)
        return nullptr;
    return createItem(property, nullptr, after);
}

void QtAbstractPropertyBrowser::removeProperty(QtProperty *property)
{
    QtBrowserItem *item = topLevelItem(property);
    if (!item)
        return;
    removeItem(item);
}

void QtAbstractPropertyBrowser::setCurrentItem(QtBrowserItem *item)
{
    if (m_currentItem == item)
        return;
    m_currentItem = item;
    emit currentItemChanged(item);
}

QWidget *QtAbstractPropertyBrowser::createEditor(QtProperty *property, QWidget *parent)
{
    // The factory is found through the property's manager; a manager with no bound factory gets no
    // editor.
    QtAbstractEditorFactoryBase *factory = m_factories.value(property->propertyManager());
    return factory ? factory->createEditor(property, parent) : nullptr;
}

void QtAbstractPropertyBrowser::bindFactory(QtAbstractPropertyManager *manager,
                                            QtAbstractEditorFactoryBase *factory)
{
    m_factories.insert(manager, factory);
    // UniqueConnection because one factory may be bound to several managers but needs only one
    // destroyed link; forgetFactory then drops all its entries.
    connect(factory, &QObject::destroyed, this, &QtAbstractPropertyBrowser::forgetFactory,
            Qt::UniqueConnection);
    // The manager's entry is dropped when the manager is destroyed, so no dangling manager key
    // stays in m_factories.
    connect(manager, &QObject::destroyed, this, [this, manager] { m_factories.remove(manager); });
}

void QtAbstractPropertyBrowser::unsetFactoryForManager(QtAbstractPropertyManager *manager)
{
    QtAbstractEditorFactoryBase *factory = m_factories.take(manager);
    if (!factory)
        return;
    disconnect(manager, &QObject::destroyed, this, nullptr);
    // The factory's destroyed link stays while any other manager still maps to it.
    if (!m_factories.values().contains(factory))
        disconnect(factory, &QObject::destroyed, this, nullptr);
    factory->breakConnection(manager);
}

void QtAbstractPropertyBrowser::forgetFactory(QObject *factory)
{
    // One factory can serve several managers, so every matching entry is erased; erase returns the
    // next iterator.
    for (auto it = m_factories.begin(); it != m_factories.end();) {
        if (it.value() == factory)
            it = m_factories.erase(it);
        else
            ++it;
    }
}

QtBrowserItem *QtAbstractPropertyBrowser::createItem(QtProperty *property, QtBrowserItem *parent,
                                                     QtBrowserItem *after)
{
    auto *item = new QtBrowserItem(this, property, parent);
    QList<QtBrowserItem *> &siblings = parent ? parent->m_children : m_topLevelItems;
    // A null anchor inserts at 0, otherwise right after the anchor. For example, siblings [a, b]
    // with after a become [a, item, b].
    siblings.insert(after ? siblings.indexOf(after) + 1 : 0, item);
    QList<QtBrowserItem *> &itemsOfProperty = m_items[property];
    // Only the first item of a property adds a use of its manager, so the count is per shown
    // property, not per item.
    if (itemsOfProperty.isEmpty())
        watchManager(property->propertyManager());
    itemsOfProperty.append(item);
    // The hook sees the new item before its children exist, so a view can add a row before the
    // rows beneath it.
    itemInserted(item, after);

    QtBrowserItem *previous = nullptr;
    const QList<QtProperty *> subProperties = property->subProperties();
    for (QtProperty *sub : subProperties)
        previous = createItem(sub, item, previous);
    return item;
}

void QtAbstractPropertyBrowser::removeItem(QtBrowserItem *item)
{
    // Children are removed last first and depth first, so itemRemoved meets each item before its
    // parent, while the item is still linked in.
    while (!item->m_children.isEmpty())
        removeItem(item->m_children.last());
    itemRemoved(item);

    QList<QtBrowserItem *> &siblings =
            item->m_parent ? item->m_parent->m_children : m_topLevelItems;
    siblings.removeOne(item);
    QtProperty *property = item->property();
    auto it = m_items.find(property);
    // Every live item is in m_items, so the find is not checked; when a property's last item goes,
    // its manager loses one use.
    it->removeOne(item);
    if (it->isEmpty()) {
        m_items.erase(it);
        unwatchManager(property->propertyManager());
    }
    if (m_currentItem == item)
        setCurrentItem(nullptr);
    delete item;
}

void QtAbstractPropertyBrowser::watchManager(QtAbstractPropertyManager *manager)
{
    // Post-increment, so the signals are connected only when the old count is 0.
    if (m_managerUse[manager]++ > 0)
        return;
    connect(manager, &QtAbstractPropertyManager::propertyInserted, this,
            &QtAbstractPropertyBrowser::onPropertyInserted);
    connect(manager, &QtAbstractPropertyManager::propertyRemoved, this,
            &QtAbstractPropertyBrowser::onPropertyRemoved);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
            &QtAbstractPropertyBrowser::onPropertyDestroyed);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this,
            &QtAbstractPropertyBrowser::onPropertyChanged);
}

void QtAbstractPropertyBrowser::unwatchManager(QtAbstractPropertyManager *manager)
{
    // Disconnects only when the count reaches 0. For example, two shown properties of one manager
    // give a count of 2, and only removing the second drops the links.
    if (--m_managerUse[manager] > 0)
        return;
    m_managerUse.remove(manager);
    disconnect(manager, &QtAbstractPropertyManager::propertyInserted, this, nullptr);
    disconnect(manager, &QtAbstractPropertyManager::propertyRemoved, this, nullptr);
    disconnect(manager, &QtAbstractPropertyManager::propertyDestroyed, this, nullptr);
    disconnect(manager, &QtAbstractPropertyManager::propertyChanged, this, nullptr);
}

void QtAbstractPropertyBrowser::onPropertyInserted(QtProperty *property, QtProperty *parent,
                                                   QtProperty *after)
{
    // A copy, because createItem changes m_items; one new item is made under every item that shows
    // the parent.
    const QList<QtBrowserItem *> parentItems = m_items.value(parent);
    for (QtBrowserItem *parentItem : parentItems) {
        QtBrowserItem *afterItem = nullptr;
        for (QtBrowserItem *child : parentItem->m_children) {
            // A property appears once among one item's children, so at most one child matches; no
            // match leaves null, and the new item goes first.
            if (child->property() == after)
                afterItem = child;
        }
        createItem(property, parentItem, afterItem);
    }
}

void QtAbstractPropertyBrowser::onPropertyRemoved(QtProperty *property, QtProperty *parent)
{
    const QList<QtBrowserItem *> parentItems = m_items.value(parent);
    for (QtBrowserItem *parentItem : parentItems) {
        // Copied because removeItem edits the child list.
        const QList<QtBrowserItem *> children = parentItem->m_children;
        for (QtBrowserItem *child : children) {
            if (child->property() == property)
                removeItem(child);
        }
    }
}

void QtAbstractPropertyBrowser::onPropertyDestroyed(QtProperty *property)
{
    // Its places under parents went with propertyRemoved; what is left is
    // the top level.
    removeProperty(property);
}

void QtAbstractPropertyBrowser::onPropertyChanged(QtProperty *property)
{
    // Each item of the property gets the hook, one for every place it is shown.
    const QList<QtBrowserItem *> itemsOfProperty = m_items.value(property);
    for (QtBrowserItem *item : itemsOfProperty)
        itemChanged(item);
}
