/*
 * Builds the in-place editors for variant rows and keeps them in step with their rows.
 * createEditor picks a widget by the row's property type, fills in its range or item list and then
 * its value, and records it in two mirrored maps: row to its editors, and editor to its row. User
 * edits go through editorEdited into the manager's setValue. The manager's valueChanged and
 * attributeChanged signals come back through onValueChanged and onAttributeChanged to every editor
 * of that row. A destroyed row clears its entries and unhooks its editors, and a destroyed editor
 * drops out of its row's list.
 */
#include "qtvarianteditorfactory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

QtVariantEditorFactory::QtVariantEditorFactory(QObject *parent)
    : QtAbstractEditorFactory<QtVariantPropertyManager>(parent)
{ }

QtVariantEditorFactory::~QtVariantEditorFactory()
{
    // Editors outlive the factory only in their owner's hands; they must not
    // call back into it.
    const QList<QObject *> editors = m_propertyOf.keys();
    // m_propertyOf holds every tracked editor, so this cuts each editor's edit lambdas and its
    // destroyed connection to this object.
    for (QObject *editor : editors)
        editor->disconnect(this);
}

void QtVariantEditorFactory::connectPropertyManager(QtVariantPropertyManager *manager)
{
    connect(manager, &QtVariantPropertyManager::valueChanged, this,
            &QtVariantEditorFactory::onValueChanged);
    connect(manager, &QtVariantPropertyManager::attributeChanged, this,
            &QtVariantEditorFactory::onAttributeChanged);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
            &QtVariantEditorFactory::onPropertyDestroyed);
}

void QtVariantEditorFactory::disconnectPropertyManager(QtVariantPropertyManager *manager)
{
    // Unhooks the manager's signals first, then forgets each tracked row of this manager as if it
    // were destroyed, which leaves its editors inert.
    disconnect(manager, nullptr, this, nullptr);
    // The keys are copied because onPropertyDestroyed takes entries out of m_editorsOf during the
    // loop.
    const QList<QtProperty *> properties = m_editorsOf.keys();
    for (QtProperty *property : properties) {
        if (property->propertyManager() == manager)
            onPropertyDestroyed(property);
    }
}

QWidget *QtVariantEditorFactory::createEditor(QtVariantPropertyManager *manager,
                                              QtProperty *property, QWidget *parent)
{
    QWidget *editor = makeEditor(manager, property, parent);
    if (!editor)
        return nullptr;
    // Attributes must come before the value: with QSpinBox's default range of 0 to 99, a value of
    // 150 set first would be clamped to 99, and the combo box needs its items before
    // setCurrentIndex.
    showAttributes(editor, manager, property);
    showValue(editor, manager, property);
    track(editor, property);
    return editor;
}

QWidget *QtVariantEditorFactory::makeEditor(QtVariantPropertyManager *manager, QtProperty *property,
                                            QWidget *parent)
{
    const int type = manager->propertyType(property);
    if (type == QMetaType::Bool) {
        auto *box = new QCheckBox(parent);
        box->setAutoFillBackground(true);
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) { editorEdited(box, on); });
        return box;
    }
    if (type == QMetaType::Int) {
        auto *spin = new QSpinBox(parent);
        // Without this, typing 123 would write 1, then 12, then 123 to the manager; now the value
        // is sent on Enter or when focus leaves.
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                [this, spin](int value) { editorEdited(spin, value); });
        return spin;
    }
    if (type == QtVariantPropertyManager::enumTypeId()) {
        auto *combo = new QComboBox(parent);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo](int index) {
                    // currentIndexChanged reports -1 when the list becomes empty, and that is not
                    // a row value.
                    if (index >= 0)
                        editorEdited(combo, index);
                });
        return combo;
    }
    // Group and flag rows fall through here, so createEditor returns null for them.
    return nullptr;
}

void QtVariantEditorFactory::track(QWidget *editor, QtProperty *property)
{
    m_editorsOf[property].append(editor);
    m_propertyOf.insert(editor, property);
    // Lets the maps drop the editor when its owner deletes it.
    connect(editor, &QObject::destroyed, this, &QtVariantEditorFactory::onEditorDestroyed);
}

void QtVariantEditorFactory::showAttributes(QWidget *editor, QtVariantPropertyManager *manager,
                                            QtProperty *property)
{
    // Changing the range or the items can emit valueChanged or currentIndexChanged, which would
    // otherwise write back to the manager through editorEdited.
    const QSignalBlocker blocker(editor);
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        const int base = manager->attributeValue(property, QStringLiteral("base")).toInt();
        spin->setRange(manager->attributeValue(property, QStringLiteral("minimum")).toInt(),
                       manager->attributeValue(property, QStringLiteral("maximum")).toInt());
        spin->setSingleStep(
                manager->attributeValue(property, QStringLiteral("singleStep")).toInt());
        spin->setDisplayIntegerBase(base);
        // With base 16, a value of 255 shows as 0xff.
        spin->setPrefix(base == 16 ? QStringLiteral("0x") : QString());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // Cleared first so that a new name list replaces the old items instead of being appended
        // to them.
        combo->clear();
        combo->addItems(
                manager->attributeValue(property, QStringLiteral("enumNames")).toStringList());
    }
}

void QtVariantEditorFactory::showValue(QWidget *editor, QtVariantPropertyManager *manager,
                                       QtProperty *property)
{
    // Blocked so that showing the manager's value does not echo back into setValue.
    const QSignalBlocker blocker(editor);
    const QVariant value = manager->value(property);
    if (auto *box = qobject_cast<QCheckBox *>(editor)) {
        box->setChecked(value.toBool());
        box->setText(property->valueText());
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        spin->setValue(value.toInt());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setCurrentIndex(value.toInt());
    }
}

void QtVariantEditorFactory::editorEdited(QObject *editor, const QVariant &value)
{
    QtProperty *property = m_propertyOf.value(editor);
    if (!property)
        return; // the row is gone
    // Only rows of a variant manager reach track(), so the cast holds.
    auto *manager = static_cast<QtVariantPropertyManager *>(property->propertyManager());
    manager->setValue(property, value);
}

void QtVariantEditorFactory::onValueChanged(QtProperty *property)
{
    auto *manager = static_cast<QtVariantPropertyManager *>(property->propertyManager());
    const QList<QWidget *> editors = m_editorsOf.value(property);
    for (QWidget *editor : editors)
        showValue(editor, manager, property);
}

void QtVariantEditorFactory::onAttributeChanged(QtProperty *property)
{
    auto *manager = static_cast<QtVariantPropertyManager *>(property->propertyManager());
    const QList<QWidget *> editors = m_editorsOf.value(property);
    for (QWidget *editor : editors) {
        showAttributes(editor, manager, property);
        showValue(editor, manager, property);
    }
}

void QtVariantEditorFactory::onPropertyDestroyed(QtProperty *property)
{
    // After this, editorEdited finds no row for these editors, and their destroyed signal no
    // longer reaches onEditorDestroyed.
    const QList<QWidget *> editors = m_editorsOf.take(property);
    for (QWidget *editor : editors) {
        m_propertyOf.remove(editor);
        disconnect(editor, nullptr, this, nullptr);
    }
}

void QtVariantEditorFactory::onEditorDestroyed(QObject *editor)
{
    QtProperty *property = m_propertyOf.take(editor);
    // Editors of destroyed rows were already removed from m_propertyOf.
    if (!property)
        return;
    auto it = m_editorsOf.find(property);
    // The two maps are kept in step, so a row found in m_propertyOf has a list in m_editorsOf.
    it->removeAll(static_cast<QWidget *>(editor));
    // Empty lists are erased so that m_editorsOf only keys rows that still have editors;
    // disconnectPropertyManager walks those keys.
    if (it->isEmpty())
        m_editorsOf.erase(it);
}
