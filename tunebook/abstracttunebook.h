#ifndef ABSTRACTTUNEBOOK_H
#define ABSTRACTTUNEBOOK_H

#include "tunebook_export.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class QJsonValue;
class QtProperty;
class QtVariantProperty;
class QtVariantPropertyManager;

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
    // Stores the row's value as the raw value and returns it.
    int acceptValue();
    // The row differs from what it showed right after the last showValue,
    // so raw values a row cannot show never count as edits.
    bool isChanged() const;
    // A write the drive confirmed: stores the value and re-shows the row
    // only when the row still shows that value (a newer edit stays pending).
    void confirmWrite(int raw);

    // Whether the stored value came from (or was confirmed by) the selected motor.
    bool isReadFromMotor() const { return m_readFromMotor; }
    void setReadFromMotor(bool read) { m_readFromMotor = read; }

    // The bits the parameter's byte number covers.
    quint32 widthMask() const;

    // A raw register value from JSON: an integral number in
    // [-2^31, 2^32 - 1]; anything else is refused.
    static bool rawFromJson(const QJsonValue &value, quint32 *raw);

public slots:
    // Puts the stored raw value into the row.
    void showValue();

protected:
    // Row attributes by name, set in this order.
    using Attributes = QVector<QPair<const char *, QVariant>>;

    // Sets the row from the stored raw value; the row exists.
    virtual void showRow() = 0;
    // "DefaultValue" as the raw value; 0 when it is no register value.
    void readDefaultValue(const QJsonObject &description);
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
    int m_shownValue = 0;
    bool m_readFromMotor = false;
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
