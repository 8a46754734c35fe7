#ifndef QTFLAGPROPERTYMANAGER_H
#define QTFLAGPROPERTYMANAGER_H

#include "tunebook_export.h"

#include <qtpropertymanager.h>

#include <functional>

// Rows whose value is a 32-bit pattern of equal-width items, one item per
// flag name, each shown as a sub-row: flag name i owns bits n*i to n*i+n-1
// (n = item bits, 0..32). A row has no value until its first setValue;
// after that value() returns the pattern as an int, bit 31 included.
class TUNEBOOK_EXPORT QtAbstractFlagPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtAbstractFlagPropertyManager(QObject *parent = nullptr);
    ~QtAbstractFlagPropertyManager() override;

    // Makes every QtVariantPropertyManager constructed afterwards offer the
    // flag, flag-enumeration and flag-integer types (flagTypeId,
    // flagEnumTypeId, flagIntTypeId). Done when this library is loaded;
    // further calls do nothing.
    static void registerVariantTypes();

    // The pattern; 0 while the row has no value.
    int value(const QtProperty *property) const;
    bool hasValueSet(const QtProperty *property) const;
    QStringList flagNames(const QtProperty *property) const;
    int itemBits(const QtProperty *property) const;

public slots:
    // Keeps only the bits the items cover; an equal value changes nothing.
    void setValue(QtProperty *property, int val);
    // Rebuilds the sub-rows, one per name, in order.
    void setFlagNames(QtProperty *property, QStringList names);

signals:
    void valueChanged(QtProperty *property, int val);
    void flagNamesChanged(QtProperty *property, QStringList names);

protected:
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;

    // Shows one item's value in its sub-row.
    virtual void setSubPropertyValue(QtProperty *subProperty, int fieldValue) = 0;
    // Hands the row's settings (texts, names, ranges) to all its sub-rows.
    virtual void updateSubProperties(QtProperty *property) = 0;
    // The manager that makes the sub-rows.
    virtual QtAbstractPropertyManager *subPropertyManager() const = 0;
    // Whether a sub-row value means a field value (an enumeration's -1 does not).
    virtual bool acceptsFieldValue(int fieldValue) const;

    // Connects the sub-row manager's value and destruction signals.
    void watchSubRows(QtAbstractPropertyManager *subManager);
    void setItemBitsOf(QtProperty *property, int bits);
    // Runs apply on every sub-row of the row; the sub-row changes it causes
    // (clamping, lost indexes) do not flow back into the row's value.
    void applyToSubRows(QtProperty *property, const std::function<void(QtProperty *)> &apply);
    int fieldValue(const QtProperty *property, int index) const;
    // Shows every item's value in its sub-row.
    void syncSubProperties(QtProperty *property);

private slots:
    void slotBoolChanged(QtProperty *subProperty, bool on);
    void slotPropertyDestroyed(QtProperty *subProperty);
    void slotIntChanged(QtProperty *subProperty, int fieldValue);

private:
    struct Row
    {
        quint32 value = 0;
        bool valueSet = false;
        QStringList names;
        int itemBits = 1;
        QList<QtProperty *> subs; // one per name; null where one was deleted
    };
    void setField(QtProperty *subProperty, quint32 fieldValue);
    void deleteSubProperties(QtProperty *property);

    QHash<const QtProperty *, Row> m_rows;
    QHash<const QtProperty *, QtProperty *> m_rowOf; // sub-row -> row
    bool m_updatingSubRows = false;
};

// One-bit items shown as check boxes with the row's true and false texts;
// the row reads as the names of the set bits joined with "|".
class TUNEBOOK_EXPORT QtFlagPropertyManager : public QtAbstractFlagPropertyManager
{
    Q_OBJECT
public:
    explicit QtFlagPropertyManager(QObject *parent = nullptr);
    ~QtFlagPropertyManager() override;

    QtBoolPropertyManager *subBoolPropertyManager() const { return m_boolManager; }
    QString trueText(const QtProperty *property) const;
    QString falseText(const QtProperty *property) const;

public slots:
    void setTrueText(QtProperty *property, QString strText);
    void setFalseText(QtProperty *property, QString strText);

protected:
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;
    void setSubPropertyValue(QtProperty *subProperty, int fieldValue) override;
    void updateSubProperties(QtProperty *property) override;
    QtAbstractPropertyManager *subPropertyManager() const override { return m_boolManager; }

private:
    struct Texts
    {
        QString trueText = QStringLiteral("True");
        QString falseText = QStringLiteral("False");
    };
    QtBoolPropertyManager *m_boolManager;
    QHash<const QtProperty *, Texts> m_texts;
};

// Items of n bits, each an enumeration over the row's item enum names. A
// field value without a name shows as no selection.
class TUNEBOOK_EXPORT QtFlagEnumPropertyManager : public QtAbstractFlagPropertyManager
{
    Q_OBJECT
public:
    explicit QtFlagEnumPropertyManager(QObject *parent = nullptr);
    ~QtFlagEnumPropertyManager() override;

    QtEnumPropertyManager *subEnumPropertyManager() const { return m_enumManager; }
    QStringList itemEnumNames(const QtProperty *property) const;

public slots:
    void setItemBits(QtProperty *property, int nBits);
    void setItemEnumNames(QtProperty *property, QStringList names);

protected:
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;
    void setSubPropertyValue(QtProperty *subProperty, int fieldValue) override;
    void updateSubProperties(QtProperty *property) override;
    QtAbstractPropertyManager *subPropertyManager() const override { return m_enumManager; }
    bool acceptsFieldValue(int fieldValue) const override;

private:
    QtEnumPropertyManager *m_enumManager;
    QHash<const QtProperty *, QStringList> m_enumNames;
};

// Items of n bits, each an integer with the row's range, step and radix.
class TUNEBOOK_EXPORT QtFlagIntPropertyManager : public QtAbstractFlagPropertyManager
{
    Q_OBJECT
public:
    explicit QtFlagIntPropertyManager(QObject *parent = nullptr);
    ~QtFlagIntPropertyManager() override;

    QtIntPropertyManager *subIntPropertyManager() const { return m_intManager; }
    int minimum(const QtProperty *property) const;
    int maximum(const QtProperty *property) const;
    int singleStep(const QtProperty *property) const;
    int base(const QtProperty *property) const;

public slots:
    void setItemBits(QtProperty *property, int nBits);
    void setBase(QtProperty *property, int base);
    void setMinimum(QtProperty *property, int minVal);
    void setMaximum(QtProperty *property, int maxVal);
    void setRange(QtProperty *property, int minVal, int maxVal);
    void setSingleStep(QtProperty *property, int step);

protected:
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;
    void setSubPropertyValue(QtProperty *subProperty, int fieldValue) override;
    void updateSubProperties(QtProperty *property) override;
    QtAbstractPropertyManager *subPropertyManager() const override { return m_intManager; }

private:
    // The row's settings, ordered and bounded as the int manager does,
    // handed to each sub-row.
    struct Settings
    {
        int minimum = std::numeric_limits<int>::min();
        int maximum = std::numeric_limits<int>::max();
        int singleStep = 1;
        int base = 10;
    };
    void changeSettings(QtProperty *property, const std::function<void(Settings &)> &change);

    QtIntPropertyManager *m_intManager;
    QHash<const QtProperty *, Settings> m_settings;
};

#endif // QTFLAGPROPERTYMANAGER_H
