#ifndef PARAMETERKINDS_H
#define PARAMETERKINDS_H

#include "abstracttunebook.h"

#include <QList>
#include <QStringList>

// Kind 1: a boolean row; raw 0 is false, anything else true.
class TUNEBOOK_EXPORT BoolParameter : public AbstractTunebook
{
    Q_OBJECT
public:
    using AbstractTunebook::AbstractTunebook;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;
    int propertyValue() const override;

protected:
    void showRow() override;

private:
    QString m_trueText = QStringLiteral("True");
    QString m_falseText = QStringLiteral("False");
};

// Kind 2: an integer row with limits, step and display radix.
class TUNEBOOK_EXPORT IntParameter : public AbstractTunebook
{
    Q_OBJECT
public:
    using AbstractTunebook::AbstractTunebook;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;
    int propertyValue() const override;
    void applyMultiConfig(const QJsonObject &config) override;

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    bool isSigned() const override { return m_minimum < 0; }

protected:
    void showRow() override;
    QString outOfRangeText() const override;

private:
    void readLimits(const QJsonObject &description);
    Attributes attributes() const;

    int m_minimum = -2147483647;
    int m_maximum = 2147483647;
    int m_singleStep = 1;
    int m_base = 10;
};

// Kind 3: an enumeration row over the items' names; the raw value is the
// value of the chosen item.
class TUNEBOOK_EXPORT EnumParameter : public AbstractTunebook
{
    Q_OBJECT
public:
    using AbstractTunebook::AbstractTunebook;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;
    // The stored raw value while no item is selected.
    int propertyValue() const override;

    QList<int> itemValues() const { return m_values; }
    QStringList itemNames() const { return m_names; }
    // An item value written as a negative number.
    bool isSigned() const override;

protected:
    void showRow() override;
    QString outOfRangeText() const override;
    // The item that the stored raw value stands for; -1 for none.
    virtual int indexOfRaw() const;

    QList<int> m_values;
    QStringList m_names;
};

// Kind 7: an enumeration whose items are generated: raw r from the minimum
// to the maximum in single steps, shown as r, its scaled value r * step +
// first with the given decimals, and the unit.
class TUNEBOOK_EXPORT EnumDoubleParameter : public EnumParameter
{
    Q_OBJECT
public:
    using EnumParameter::EnumParameter;

    // More items than this are not generated.
    static constexpr qint64 kMaxItems = 65536;

    bool loadFromJson(const QJsonObject &description) override;
    void applyMultiConfig(const QJsonObject &config) override;
    bool isSigned() const override { return m_minimum < 0; }

protected:
    // Matches the raw value sign-extended when the minimum is negative.
    int indexOfRaw() const override;
    QString outOfRangeText() const override;

private:
    void readScale(const QJsonObject &description);
    void generateItems();
    QString scaledText(qint64 raw) const;

    int m_minimum = -2147483647;
    int m_maximum = 2147483647;
    int m_singleStep = 1;
    int m_base = 10;
    double m_first = 0.0;
    double m_step = 1.0;
    int m_decimals = 3;
    QString m_unit;
};

// Kinds 4 to 6: items that are bit fields of n bits. Item i with position p
// occupies register bits n*p .. n*p+n-1 and row bits n*i .. n*i+n-1.
// Register bits no item covers keep their stored value on write.
class TUNEBOOK_EXPORT AbstrctFlagParameter : public AbstractTunebook
{
    Q_OBJECT
public:
    using AbstractTunebook::AbstractTunebook;

    bool loadFromJson(const QJsonObject &description) override;
    int propertyValue() const override;

    int itemBits() const { return m_itemBits; }
    QList<int> itemPositions() const { return m_positions; }
    QStringList itemNames() const { return m_names; }

protected:
    void showRow() override;
    void takeSubRowValue(QtProperty *subRow) override;
    // The row value that the raw value stands for.
    quint32 rowOfRaw(quint32 raw) const;
    // The register bits the items cover.
    quint32 coveredRegisterBits() const;
    qint64 registerOffset(int item) const;
    qint64 rowOffset(int item) const;

    QList<int> m_positions;
    QStringList m_names;
    int m_itemBits = 1;
};

// Kind 4: one-bit items shown as check boxes.
class TUNEBOOK_EXPORT FlagParameter : public AbstrctFlagParameter
{
    Q_OBJECT
public:
    using AbstrctFlagParameter::AbstrctFlagParameter;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;

private:
    QString m_trueText = QStringLiteral("True");
    QString m_falseText = QStringLiteral("False");
};

// Kind 5: items of n bits, each an enumeration over the item enum names.
class TUNEBOOK_EXPORT FlagEnumParameter : public AbstrctFlagParameter
{
    Q_OBJECT
public:
    using AbstrctFlagParameter::AbstrctFlagParameter;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;

    QStringList itemEnumNames() const { return m_itemEnumNames; }

private:
    QStringList m_itemEnumNames;
};

// Kind 6: items of n bits, each an integer within the limits.
class TUNEBOOK_EXPORT FlagIntParameter : public AbstrctFlagParameter
{
    Q_OBJECT
public:
    using AbstrctFlagParameter::AbstrctFlagParameter;

    bool loadFromJson(const QJsonObject &description) override;
    QtVariantProperty *createProperty() override;

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

private:
    int m_minimum = 0;
    int m_maximum = 1;
};

#endif // PARAMETERKINDS_H
