#ifndef QTPROPERTYMANAGER_H
#define QTPROPERTYMANAGER_H

#include "qtpropertybrowser.h"

#include <QStringList>

#include <limits>

// Rows without a value that hold other rows.
class KBPROPERTYBROWSER_EXPORT QtGroupPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtGroupPropertyManager(QObject *parent = nullptr);
    ~QtGroupPropertyManager() override;

protected:
    bool hasValue(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
};

// Boolean rows; each row shows its own texts for true and false.
class KBPROPERTYBROWSER_EXPORT QtBoolPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtBoolPropertyManager(QObject *parent = nullptr);
    ~QtBoolPropertyManager() override;

    bool value(const QtProperty *property) const;
    QString trueText(const QtProperty *property) const;
    QString falseText(const QtProperty *property) const;

public slots:
    void setValue(QtProperty *property, bool val);
    void setTrueText(QtProperty *property, QString trueText);
    void setFalseText(QtProperty *property, QString falseText);
    void setValueText(QtProperty *property, QString trueText, QString falseText);

signals:
    void valueChanged(QtProperty *property, bool val);

protected:
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;

private:
    struct Data
    {
        bool value = false;
        QString trueText = QStringLiteral("True");
        QString falseText = QStringLiteral("False");
    };
    QHash<const QtProperty *, Data> m_values;
};

// Integer rows with a range, a single step and a display radix ("base").
// The value always lies within the range.
class KBPROPERTYBROWSER_EXPORT QtIntPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtIntPropertyManager(QObject *parent = nullptr);
    ~QtIntPropertyManager() override;

    int value(const QtProperty *property) const;
    int minimum(const QtProperty *property) const;
    int maximum(const QtProperty *property) const;
    int singleStep(const QtProperty *property) const;
    int base(const QtProperty *property) const;

public slots:
    void setValue(QtProperty *property, int val);
    void setMinimum(QtProperty *property, int minVal);
    void setMaximum(QtProperty *property, int maxVal);
    // The lower of the two becomes the minimum.
    void setRange(QtProperty *property, int minVal, int maxVal);
    // A negative step is taken as 0.
    void setSingleStep(QtProperty *property, int step);
    // Radix 2 to 36; other values are ignored.
    void setBase(QtProperty *property, int base);

signals:
    void valueChanged(QtProperty *property, int val);
    void rangeChanged(QtProperty *property, int minVal, int maxVal);
    void singleStepChanged(QtProperty *property, int step);

protected:
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;

private:
    struct Data
    {
        int value = 0;
        int minimum = std::numeric_limits<int>::min();
        int maximum = std::numeric_limits<int>::max();
        int singleStep = 1;
        int base = 10;
    };
    QHash<const QtProperty *, Data> m_values;
};

// Enumeration rows: the value is an index into the names, or -1 for
// "no selection".
class KBPROPERTYBROWSER_EXPORT QtEnumPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtEnumPropertyManager(QObject *parent = nullptr);
    ~QtEnumPropertyManager() override;

    int value(const QtProperty *property) const;
    QStringList enumNames(const QtProperty *property) const;

public slots:
    // Indexes outside -1 .. names-1 are ignored.
    void setValue(QtProperty *property, int val);
    // The index is kept while it still names an entry, otherwise it becomes -1.
    void setEnumNames(QtProperty *property, const QStringList &names);

signals:
    void valueChanged(QtProperty *property, int val);
    void enumNamesChanged(QtProperty *property, const QStringList &names);

protected:
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;

private:
    struct Data
    {
        int value = -1;
        QStringList names;
    };
    QHash<const QtProperty *, Data> m_values;
};

#endif // QTPROPERTYMANAGER_H
