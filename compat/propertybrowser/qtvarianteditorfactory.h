#ifndef QTVARIANTEDITORFACTORY_H
#define QTVARIANTEDITORFACTORY_H

#include "qtvariantproperty.h"

// Editors for the rows of variant managers: a check box for bool rows, a
// spin box (range, step and display radix of the row) for int rows and a
// combo box for enumeration rows. Group and flag rows get none; the sub-rows
// of flag rows are bool, enumeration or int rows and get theirs.
// An editor whose row is deleted stays inert until its owner drops it.
class KBPROPERTYBROWSER_EXPORT QtVariantEditorFactory
    : public QtAbstractEditorFactory<QtVariantPropertyManager>
{
    Q_OBJECT
public:
    explicit QtVariantEditorFactory(QObject *parent = nullptr);
    ~QtVariantEditorFactory() override;

protected:
    void connectPropertyManager(QtVariantPropertyManager *manager) override;
    QWidget *createEditor(QtVariantPropertyManager *manager, QtProperty *property,
                          QWidget *parent) override;
    void disconnectPropertyManager(QtVariantPropertyManager *manager) override;

private:
    QWidget *makeEditor(QtVariantPropertyManager *manager, QtProperty *property, QWidget *parent);
    void track(QWidget *editor, QtProperty *property);
    void showValue(QWidget *editor, QtVariantPropertyManager *manager, QtProperty *property);
    void showAttributes(QWidget *editor, QtVariantPropertyManager *manager, QtProperty *property);
    void editorEdited(QObject *editor, const QVariant &value);
    void onValueChanged(QtProperty *property);
    void onAttributeChanged(QtProperty *property);
    void onPropertyDestroyed(QtProperty *property);
    void onEditorDestroyed(QObject *editor);

    QHash<QtProperty *, QList<QWidget *>> m_editorsOf;
    QHash<QObject *, QtProperty *> m_propertyOf;
};

#endif // QTVARIANTEDITORFACTORY_H
