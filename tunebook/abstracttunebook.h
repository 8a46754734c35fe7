#ifndef ABSTRACTTUNEBOOK_H
#define ABSTRACTTUNEBOOK_H

#include "tunebook_export.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>
#include <qtvarianteditorfactory.h>
#include <qtvariantproperty.h>

class QJsonValue;

// The row manager of parameter rows: a variant manager whose rows can show
// a text of their own in place of their value (nothing for a value not read
// yet, the drive's value where the row cannot hold it). Editing a row's
// value drops its text.
class TUNEBOOK_EXPORT ParameterRowManager : public QtVariantPropertyManager
{
    Q_OBJECT
public:
    explicit ParameterRowManager(QObject *parent = nullptr);
    ~ParameterRowManager() override;

    void setShownText(QtProperty *property, const QString &text);
    void clearShownText(QtProperty *property);
    // The user committed the value in the row's (or sub-row's) editor,
    // changed or not: the parameter takes it as set.
    void enterValue(QtProperty *property);

signals:
    void valueEntered(QtProperty *property);

protected:
    QString valueText(const QtProperty *property) const override;
    void uninitializeProperty(QtProperty *property) override;

private:
    void onValueChanged(QtProperty *property);

    QHash<const QtProperty *, QString> m_shownTexts;
};

// The editors of parameter rows. A spin box commits its value to the row
// on Enter, or when it loses the focus after the user typed in it, even
// when the value is the one the row already holds: a row that shows a
// limit in place of a drive value beyond it can be set to that limit.
class TUNEBOOK_EXPORT ParameterEditorFactory : public QtVariantEditorFactory
{
    Q_OBJECT
public:
    explicit ParameterEditorFactory(QObject *parent = nullptr);
    ~ParameterEditorFactory() override;

protected:
    QWidget *createEditor(QtVariantPropertyManager *manager, QtProperty *property,
                          QWidget *parent) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// One drive parameter: its description from the configuration file, its row
// in the property browser and the raw register value behind the row. Raw
// values are kept as the register's unsigned bit pattern (stored in an int),
// never wider than the parameter's byte number.
class TUNEBOOK_EXPORT AbstractTunebook : public QObject
{
    Q_OBJECT
public:
    AbstractTunebook(QtVariantPropertyManager *manager, QObject *parent = nullptr);
    ~AbstractTunebook() override;

    // Reads the description; false rejects the parameter (an "Id" outside
    // 0..65535, a "ByteNumber" outside 1..4).
    virtual bool loadFromJson(const QJsonObject &description);
    // Makes the row with its attributes and shows the stored value.
    virtual QtVariantProperty *createProperty() = 0;
    // The raw value that the row's current (possibly edited) value stands for.
    virtual int propertyValue() const = 0;
    virtual void applyMultiConfig(const QJsonObject &config);

    int getId() const { return m_id; }
    bool isReadOnly() const { return m_readOnly; }
    int getByteNumber() const { return m_byteNumber; }
    // Registers the value occupies (byte number / 2 rounded up).
    int registerCount() const { return (m_byteNumber + 1) / 2; }
    QString getName() const { return m_name; }
    QString getGroupName() const { return m_groupName; }
    QString getToolTip() const { return m_toolTip; }
    QJsonObject getDescription() const { return m_description; }
    QMap<QString, QJsonObject> getMultiConfigs() const { return m_multiConfigs; }
    QtVariantProperty *getProperty() const { return m_property; }
    QtProperty *getGroupProperty() const { return m_groupProperty; }
    void setGroupProperty(QtProperty *group) { m_groupProperty = group; }
    int getValue() const { return m_value; }

    // Stores the raw value (masked to the width) and shows it.
    void setValue(int raw);
    // A value the selected motor reported: stored, shown and counted as read.
    void takeMotorValue(int raw);
    // Back to the default value, shown as not read until the motor reports
    // one: another motor (or none) is selected, or a read or a restore of the
    // value is under way.
    void forgetValue();
    // Stores the row's value as the raw value and returns it.
    int acceptValue();
    // The user set the row (edited or committed it in its editor) since it
    // last showed the stored value, and it stands for another raw value than
    // the stored one. A row the user left alone never counts, even where it
    // shows a limit in place of a stored value it cannot hold.
    bool isChanged() const;
    // A write the drive confirmed: stores the value, counts it as read and
    // shows it, unless the user set the row to another value since (a newer
    // edit stays pending).
    void confirmWrite(int raw);

    // Whether the stored value came from (or was confirmed by) the selected motor.
    bool isReadFromMotor() const { return m_readFromMotor; }

    // The bits the parameter's byte number covers.
    quint32 widthMask() const;
    // Whether the row reads the value as a signed number (a negative minimum).
    virtual bool isSigned() const { return false; }
    // The register pattern of a number that fits the parameter: 0 up to the
    // width's all-ones, and for signed parameters also the negative numbers
    // of the width. False for any other number.
    bool rawOfNumber(qint64 number, quint32 *raw) const;

    // A raw register value from JSON: an integral number in
    // [-2^31, 2^32 - 1]; anything else is refused.
    static bool rawFromJson(const QJsonValue &value, quint32 *raw);
    // An integral JSON number that a qint64 holds exactly.
    static bool integerFromJson(const QJsonValue &value, qint64 *number);

public slots:
    // Puts the stored raw value into the row.
    void showValue();

protected:
    // Row attributes by name, set in this order.
    using Attributes = QVector<QPair<const char *, QVariant>>;

    // Sets the row from the stored raw value; the row exists.
    virtual void showRow() = 0;
    // The user committed a sub-row's value: the row takes it, also where the
    // sub-row shows a limit in place of the field's value.
    virtual void takeSubRowValue(QtProperty *subRow);
    // What the row shows in place of a stored value that it cannot show as
    // it is (outside the limits, no matching item); empty when it can.
    virtual QString outOfRangeText() const { return QString(); }
    // "DefaultValue" as the raw value; 0 when it is no register value.
    void readDefaultValue(const QJsonObject &description);
    // Makes the raw value the one forgetValue returns to.
    void setDefaultValue(int raw);
    // The value masked to the parameter's width.
    int toRaw(qint64 value) const;
    // The stored raw value as the row shows it: sign-extended from the
    // parameter's width when the row's minimum is negative.
    int signedValue(int minimum) const;
    // Asks the manager for the row, sets its name, tool tip and attributes
    // and shows the stored value; null when the type is not supported.
    QtVariantProperty *makeRow(int propertyType, const Attributes &attributes);
    void setAttributes(const Attributes &attributes);

    QtVariantPropertyManager *m_manager;
    QtProperty *m_groupProperty = nullptr;
    QtVariantProperty *m_property = nullptr;
    int m_id = -1;
    int m_value = 0;
    bool m_readOnly = false;
    int m_byteNumber = 2;
    QString m_name;
    QString m_toolTip;
    QString m_groupName;
    QJsonObject m_description;
    QMap<QString, QJsonObject> m_multiConfigs;

private:
    // The row's own text: none while forgotten, the stored value where the
    // row cannot show it, else the row's value.
    void showText();
    void onRowValueChanged(QtProperty *property);
    void onValueEntered(QtProperty *property);

    int m_defaultValue = 0;
    bool m_entered = false; // set by the user since the row last showed the stored value
    bool m_readFromMotor = false;
    bool m_forgotten = false; // cleared for a motor and not read since
};

// Makes the parameter of the description's "Type" (1 to 7) with its row
// manager: the read-only one for "ReadOnly" parameters, the editable one
// otherwise. Null for an unknown kind or a rejected description. The row is
// made later by createProperty.
TUNEBOOK_EXPORT AbstractTunebook *createParameter(QtVariantPropertyManager *readOnlyManager,
                                                  QtVariantPropertyManager *editableManager,
                                                  const QJsonObject &description,
                                                  QObject *parent = nullptr);

#endif // ABSTRACTTUNEBOOK_H
