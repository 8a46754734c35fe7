// The seven parameter kinds: what they read from a description, the rows
// they make, and how raw register values and row values convert.
#include <abstracttunebook.h>
#include <parameterkinds.h>
#include <qtflagpropertymanager.h>
#include <qtvariantproperty.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Parses the text into a JSON object and stops the whole run with qFatal on malformed text, so a
// typo in a data row fails loudly instead of quietly testing an empty object.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return document.object();
}

// The register-16/17 digital output row of the example file.
const char kOutputs[] = R"({"Type":4,"Id":55,"ByteNumber":4,"Items":[{"Value":16,"Describe":"DO0"},
    {"Value":17,"Describe":"DO1"}],"TrueText":"ON","FalseText":"OFF"})";

} // namespace

// Data-driven Qt Test class: each slot ending in _data fills a table, and its partner runs once
// per row, building a parameter from a JSON description and checking its row, its raw value and
// whether it counts as changed.
class tst_ParameterKinds : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before, and cleanup after, every test function and every data row, so
    // each row starts with a fresh manager and no parameter.
    void init();
    void cleanup();
    void createParameterKinds_data();
    void createParameterKinds();
    void defaultsAndAttributes_data();
    void defaultsAndAttributes();
    void rawToRow_data();
    void rawToRow();
    void rowToRaw_data();
    void rowToRaw();
    void intWithoutMinimumStopsAboveLowestInt();
    void writeConfirmation();
    void confirmedWriteShown_data();
    void confirmedWriteShown();
    void scaledLabels_data();
    void scaledLabels();
    void scaledItemLimits_data();
    void scaledItemLimits();
    void multiConfig();
    void rawFromJson_data();
    void rawFromJson();
    void shownText_data();
    void shownText();
    void forgottenValueShowsNothing();
    void valueTheUserSet_data();
    void valueTheUserSet();
    void numberFits_data();
    void numberFits();

private:
    // Builds a parameter whose two manager arguments are both the fixture manager, then asks it
    // for its row; the fixture keeps ownership.
    AbstractTunebook *make(const QJsonObject &description);

    // Recreated by init for each row; the parameters built in the tests are handed raw pointers to
    // it.
    std::unique_ptr<ParameterRowManager> m_manager;
    // Holds the parameter built by make; each later make deletes the one before.
    std::unique_ptr<AbstractTunebook> m_parameter;
};

void tst_ParameterKinds::init()
{
    m_manager = std::make_unique<ParameterRowManager>();
}

void tst_ParameterKinds::cleanup()
{
    // The parameter is released before the manager, because it was given pointers to that manager
    // and must not outlive it.
    m_parameter.reset();
    m_manager.reset();
}

AbstractTunebook *tst_ParameterKinds::make(const QJsonObject &description)
{
    // Resetting deletes the previous parameter, so a pointer returned by an earlier make is
    // dangling after this call.
    m_parameter.reset(createParameter(m_manager.get(), m_manager.get(), description));
    // A failed createProperty only logs a warning; the parameter is still returned, so tests
    // notice the problem through a null getProperty.
    if (m_parameter && !m_parameter->createProperty())
        qWarning("no row made");
    return m_parameter.get();
}

void tst_ParameterKinds::createParameterKinds_data()
{
    QTest::addColumn<QByteArray>("description");
    // An empty class name means createParameter must return null for that description.
    QTest::addColumn<QByteArray>("className"); // empty: rejected
    // Type numbers 1 to 7 each select one concrete class; the class name is read back through the
    // meta-object.
    QTest::newRow("bool") << QByteArray(R"({"Type":1,"Id":0})") << QByteArray("BoolParameter");
    QTest::newRow("int") << QByteArray(R"({"Type":2,"Id":1})") << QByteArray("IntParameter");
    QTest::newRow("enum") << QByteArray(R"({"Type":3,"Id":1})") << QByteArray("EnumParameter");
    QTest::newRow("flags") << QByteArray(R"({"Type":4,"Id":1})") << QByteArray("FlagParameter");
    QTest::newRow("flag enums") << QByteArray(R"({"Type":5,"Id":1})")
                                << QByteArray("FlagEnumParameter");
    QTest::newRow("flag ints") << QByteArray(R"({"Type":6,"Id":1})")
                               << QByteArray("FlagIntParameter");
    QTest::newRow("scaled enum") << QByteArray(R"({"Type":7,"Id":1,"MaxValue":3})")
                                 << QByteArray("EnumDoubleParameter");
    // 65535 is the highest register id accepted; 65536 is rejected further down.
    QTest::newRow("highest register")
            << QByteArray(R"({"Type":2,"Id":65535})") << QByteArray("IntParameter");
    // A 4-byte width is accepted; 0 and 5 bytes are rejected below, and 1 and 3 bytes are used in
    // numberFits.
    QTest::newRow("4 bytes") << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":4})")
                             << QByteArray("IntParameter");
    QTest::newRow("type 0") << QByteArray(R"({"Type":0,"Id":1})") << QByteArray();
    QTest::newRow("type 8") << QByteArray(R"({"Type":8,"Id":1})") << QByteArray();
    // The type must be a JSON number: the same value given as text is rejected.
    QTest::newRow("type as text") << QByteArray(R"({"Type":"2","Id":1})") << QByteArray();
    QTest::newRow("no id") << QByteArray(R"({"Type":2})") << QByteArray();
    QTest::newRow("negative id") << QByteArray(R"({"Type":2,"Id":-1})") << QByteArray();
    QTest::newRow("id above 65535") << QByteArray(R"({"Type":2,"Id":65536})") << QByteArray();
    // The id must be a whole number: 1.5 is rejected even though it lies within 0 to 65535.
    QTest::newRow("fractional id") << QByteArray(R"({"Type":2,"Id":1.5})") << QByteArray();
    QTest::newRow("0 bytes") << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":0})") << QByteArray();
    QTest::newRow("5 bytes") << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":5})") << QByteArray();
    // A flag kind with a negative id is also rejected, so the id check holds for every type, not
    // just ints.
    QTest::newRow("flags with bad id") << QByteArray(R"({"Type":5,"Id":-3})") << QByteArray();
}

void tst_ParameterKinds::createParameterKinds()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, className);
    // A separate manager is passed as the first argument and the fixture manager as the second, so
    // the two roles are not the same object here, unlike in make.
    QtVariantPropertyManager readOnly;
    QObject parent;
    // The fourth argument makes parent the QObject parent, which owns and later deletes the
    // parameter.
    AbstractTunebook *parameter =
            createParameter(&readOnly, m_manager.get(), json(description.constData()), &parent);
    if (className.isEmpty()) {
        QVERIFY(!parameter);
        // A rejected description must leave no object behind under the parent.
        QVERIFY(parent.children().isEmpty());
        return;
    }
    QVERIFY(parameter);
    QCOMPARE(QByteArray(parameter->metaObject()->className()), className);
    QCOMPARE(parameter->parent(), &parent);
    // createParameter alone makes no row; the row appears only after createProperty, which make
    // calls.
    QVERIFY(!parameter->getProperty());
}

void tst_ParameterKinds::defaultsAndAttributes_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("propertyType");
    // An empty attribute name means the row's value itself is compared.
    QTest::addColumn<QString>("attribute"); // empty: the row's value
    QTest::addColumn<QVariant>("expected");
    // The flag kinds use custom property type ids that come from the variant manager rather than
    // from QMetaType.
    const int flagType = QtVariantPropertyManager::flagTypeId();
    const int flagEnumType = QtVariantPropertyManager::flagEnumTypeId();
    const int flagIntType = QtVariantPropertyManager::flagIntTypeId();
    QTest::newRow("bool is false") << QByteArray(R"({"Type":1,"Id":1})") << int(QMetaType::Bool)
                                   << QString() << QVariant(false);
    // Only a JSON true sets a bool default; the number 1 is ignored and the row stays false.
    QTest::newRow("bool default as number is ignored")
            << QByteArray(R"({"Type":1,"Id":1,"DefaultValue":1})") << int(QMetaType::Bool)
            << QString() << QVariant(false);
    QTest::newRow("bool default true") << QByteArray(R"({"Type":1,"Id":1,"DefaultValue":true})")
                                       << int(QMetaType::Bool) << QString() << QVariant(true);
    // Without TrueText the row's true text is "True"; FalseText likewise defaults to "False".
    QTest::newRow("bool true text") << QByteArray(R"({"Type":1,"Id":1})") << int(QMetaType::Bool)
                                    << "trueText" << QVariant("True");
    QTest::newRow("int is 0") << QByteArray(R"({"Type":2,"Id":1})") << int(QMetaType::Int)
                              << QString() << QVariant(0);
    // The default int minimum is -2147483647, one above the lowest int;
    // intWithoutMinimumStopsAboveLowestInt relies on this.
    QTest::newRow("int minimum") << QByteArray(R"({"Type":2,"Id":1})") << int(QMetaType::Int)
                                 << "minimum" << QVariant(-2147483647);
    QTest::newRow("int maximum") << QByteArray(R"({"Type":2,"Id":1})") << int(QMetaType::Int)
                                 << "maximum" << QVariant(2147483647);
    QTest::newRow("int base") << QByteArray(R"({"Type":2,"Id":1,"Base":16})") << int(QMetaType::Int)
                              << "base" << QVariant(16);
    // SingleStep does not affect the start value: the row begins at DefaultValue 12.
    QTest::newRow("int default") << QByteArray(
                                            R"({"Type":2,"Id":1,"DefaultValue":12,"SingleStep":3})")
                                 << int(QMetaType::Int) << QString() << QVariant(12);
    // An item without Describe gets an empty name, so names stay aligned with item positions.
    QTest::newRow("enum names")
            << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":5,"Describe":"a"},{"Value":7}]})")
            << QtVariantPropertyManager::enumTypeId() << "enumNames"
            << QVariant(QStringList{"a", ""});
    // DefaultValue names an item value; the enum row holds that item's index, here 1 for the item
    // with value 7.
    QTest::newRow("enum default item")
            << QByteArray(R"({"Type":3,"Id":1,"DefaultValue":7,
                   "Items":[{"Value":5,"Describe":"a"},{"Value":7,"Describe":"b"}]})")
            << QtVariantPropertyManager::enumTypeId() << QString() << QVariant(1);
    // Scaled enum labels read "raw: value unit". With MinValue 0, MaxValue 2 and Step 0.5 there
    // are items 0, 1 and 2, giving 0.0, 0.5 and 1.0 at one decimal.
    QTest::newRow("scaled enum, example items")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":2,"Step":0.5,"Decimal":1,
                   "Unit":"V"})")
            << QtVariantPropertyManager::enumTypeId() << "enumNames"
            << QVariant(QStringList{"0: 0.0V", "1: 0.5V", "2: 1.0V"});
    // kOutputs lists item values 16 and 17, so DO0 and DO1 become the row's flag names in item
    // order.
    QTest::newRow("flag names") << QByteArray(kOutputs) << flagType << "flagNames"
                                << QVariant(QStringList{"DO0", "DO1"});
    QTest::newRow("flag true text")
            << QByteArray(kOutputs) << flagType << "trueText" << QVariant("ON");
    QTest::newRow("flag texts default")
            << QByteArray(R"({"Type":4,"Id":1})") << flagType << "falseText" << QVariant("False");
    // ItemEnumNames is split on ';' and empty parts are dropped, so "a;;b" gives two names.
    QTest::newRow("flag enum names drop empty parts")
            << QByteArray(R"({"Type":5,"Id":1,"ItemEnumNames":"a;;b"})") << flagEnumType
            << "itemEnumNames" << QVariant(QStringList{"a", "b"});
    QTest::newRow("flag enum item bits")
            << QByteArray(R"({"Type":5,"Id":1})") << flagEnumType << "itemBits" << QVariant(1);
    // Without MaxValue a flag int field's maximum is 2^ItemBits - 1: 4 bits give 15, and the
    // default of 1 bit gives 1.
    QTest::newRow("flag int maximum of 4 bits")
            << QByteArray(R"({"Type":6,"Id":1,"ItemBits":4,"Items":[{"Value":0,"Describe":"a"}]})")
            << flagIntType << "maximum" << QVariant(15);
    QTest::newRow("flag int maximum of 1 bit")
            << QByteArray(R"({"Type":6,"Id":1})") << flagIntType << "maximum" << QVariant(1);
    // An explicit MaxValue replaces the maximum derived from the bit width.
    QTest::newRow("flag int given maximum")
            << QByteArray(R"({"Type":6,"Id":1,"ItemBits":4,"MaxValue":9})") << flagIntType
            << "maximum" << QVariant(9);
    QTest::newRow("flag int minimum")
            << QByteArray(R"({"Type":6,"Id":1})") << flagIntType << "minimum" << QVariant(0);
}

void tst_ParameterKinds::defaultsAndAttributes()
{
    QFETCH(QByteArray, description);
    QFETCH(int, propertyType);
    QFETCH(QString, attribute);
    QFETCH(QVariant, expected);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter && parameter->getProperty());
    QtVariantProperty *row = parameter->getProperty();
    QCOMPARE(row->propertyType(), propertyType);
    // The attribute column picks between the row's value and one of its attributes.
    const QVariant actual = attribute.isEmpty() ? row->value() : row->attributeValue(attribute);
    QCOMPARE(actual, expected);
    // Building a row with its defaults must not count as a user edit.
    QVERIFY(!parameter->isChanged());
}

void tst_ParameterKinds::rawToRow_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QVariant>("row");
    // propertyValue is the raw value rebuilt from what the row shows; for values the row cannot
    // hold it differs from the raw value passed in.
    QTest::addColumn<int>("propertyValue");
    // Any nonzero raw value shows as true, but converting back gives 1, not the 2 that was stored.
    QTest::newRow("bool holding 2")
            << QByteArray(R"({"Type":1,"Id":1})") << 2 << QVariant(true) << 1;
    QTest::newRow("bool 0") << QByteArray(R"({"Type":1,"Id":1})") << 0 << QVariant(false) << 0;
    // A negative MinValue makes the value signed: 0xFFFF in 2 bytes reads as -1 and converts back
    // to 0xFFFF.
    QTest::newRow("int of 2 bytes, negative minimum")
            << QByteArray(R"({"Type":2,"Id":1,"MinValue":-100,"MaxValue":100})") << 0xFFFF
            << QVariant(-1) << 0xFFFF;
    QTest::newRow("int of 1 byte, negative minimum")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":-128,"MaxValue":127})")
            << 0x80 << QVariant(-128) << 0x80;
    // With MinValue 0 the same 0xFFFF reads unsigned as 65535.
    QTest::newRow("int of 2 bytes, minimum 0")
            << QByteArray(R"({"Type":2,"Id":1,"MinValue":0,"MaxValue":65535})") << 0xFFFF
            << QVariant(65535) << 0xFFFF;
    QTest::newRow("int of 4 bytes, negative")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":4,"MinValue":-100})") << -2
            << QVariant(-2) << -2;
    // The row clamps 5000 to its maximum of 100, so the rebuilt raw value is 100 too.
    QTest::newRow("int above its maximum shows the maximum")
            << QByteArray(R"({"Type":2,"Id":1,"MaxValue":100})") << 5000 << QVariant(100) << 100;
    // Bits above the byte width are dropped: 0x1234 in 1 byte shows 0x34.
    QTest::newRow("int wider than its bytes is masked")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":0})") << 0x1234
            << QVariant(0x34) << 0x34;
    // With duplicate item values, the first matching item's index is shown: 7 gives index 1, not
    // 2.
    QTest::newRow("enum item")
            << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":5},{"Value":7},{"Value":7}]})") << 7
            << QVariant(1) << 7;
    // A value with no item shows index -1, and the raw 9 is kept when converting back.
    QTest::newRow("enum without the item shows nothing")
            << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":5},{"Value":7}]})") << 9
            << QVariant(-1) << 9;
    // Item values are compared after sign extension at the width: 0xFFFF in 2 bytes is -1, which
    // matches the second item.
    QTest::newRow("enum item written negative")
            << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":0},{"Value":-1}]})") << 0xFFFF
            << QVariant(1) << 0xFFFF;
    // 0xFFFE sign-extends to -2; with items from -5 in steps of 1 that is index 3.
    QTest::newRow("scaled enum, negative minimum")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-5,"MaxValue":5})") << 0xFFFE
            << QVariant(3) << 0xFFFE;
    QTest::newRow("scaled enum outside its items")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":5})") << 9 << QVariant(-1)
            << 9;
    // Each kOutputs item value is a bit number: 0x30005 sets bits 16 and 17, so DO0 and DO1 are on
    // (row 3), and bits 0 and 2, which no item covers, survive the conversion back.
    QTest::newRow("outputs on bits 16 and 17 among others")
            << QByteArray(kOutputs) << 0x30005 << QVariant(3) << 0x30005;
    QTest::newRow("outputs, bit 17 only")
            << QByteArray(kOutputs) << 0x20000 << QVariant(2) << 0x20000;
    // Item values are field positions of ItemBits each. 0xF21 has fields 1, 2 and F; item a reads
    // field 1 (2) and item b field 0 (1), packed in item order as 0x12.
    QTest::newRow("flag enum fields by position")
            << QByteArray(R"({"Type":5,"Id":1,"ByteNumber":4,"ItemBits":4,
                   "Items":[{"Value":1,"Describe":"a"},{"Value":0,"Describe":"b"}]})")
            << 0xF21 << QVariant(0x12) << 0xF21;
    // Flag int fields work the same way: a reads field 0 (1) and b reads field 2 (3), giving 0x31.
    QTest::newRow("flag int fields") << QByteArray(R"({"Type":6,"Id":1,"ItemBits":4,
                   "Items":[{"Value":0,"Describe":"a"},{"Value":2,"Describe":"b"}]})")
                                     << 0x321 << QVariant(0x31) << 0x321;
}

// Whatever raw value the drive holds, showing it is no edit.
void tst_ParameterKinds::rawToRow()
{
    QFETCH(QByteArray, description);
    QFETCH(int, raw);
    QFETCH(QVariant, row);
    QFETCH(int, propertyValue);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter);
    // setValue loads a raw value as read; it must not mark the parameter changed.
    parameter->setValue(raw);
    QCOMPARE(parameter->getProperty()->value(), row);
    QCOMPARE(parameter->propertyValue(), propertyValue);
    QVERIFY(!parameter->isChanged());
}

// Each row first loads raw, then sets the row to edit, and expects propertyValue as the raw value
// written back.
void tst_ParameterKinds::rowToRaw_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<int>("propertyValue");
    QTest::newRow("bool") << QByteArray(R"({"Type":1,"Id":1})") << 0 << QVariant(true) << 1;
    QTest::newRow("int of 1 byte, negative")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":-100,"MaxValue":100})") << 0
            << QVariant(-2) << 0xFE;
    // -100 in 2 bytes is 65536 - 100 = 0xFF9C.
    QTest::newRow("int of 2 bytes, negative")
            << QByteArray(R"({"Type":2,"Id":1,"MinValue":-100,"MaxValue":100})") << 0
            << QVariant(-100) << 0xFF9C;
    QTest::newRow("int of 4 bytes, negative")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":4})") << 0 << QVariant(-2) << -2;
    // An enum edit is an index: index 0 writes item value 5.
    QTest::newRow("enum") << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":5},{"Value":7}]})")
                          << 7 << QVariant(0) << 5;
    // Scaled enum index 0 is the raw value -5, which is 0xFFFB in 2 bytes.
    QTest::newRow("scaled enum, negative")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-5,"MaxValue":5})") << 0 << QVariant(0)
            << 0xFFFB;
    // Turning DO1 off (row 1) clears bit 17 but keeps bit 16 and the uncovered low bits 0x5:
    // 0x30005 becomes 0x10005.
    QTest::newRow("outputs keep the bits no item covers")
            << QByteArray(kOutputs) << 0x30005 << QVariant(1) << 0x10005;
    // Row 0x12 puts 2 into field 1 (item a) and 1 into field 0 (item b); the untouched top field F
    // is kept, giving 0xF021.
    QTest::newRow("flag enum fields go back to their positions")
            << QByteArray(R"({"Type":5,"Id":1,"ItemBits":4,
                   "Items":[{"Value":1,"Describe":"a"},{"Value":0,"Describe":"b"}]})")
            << 0xF000 << QVariant(0x12) << 0xF021;
}

void tst_ParameterKinds::rowToRaw()
{
    QFETCH(QByteArray, description);
    QFETCH(int, raw);
    QFETCH(QVariant, edit);
    QFETCH(int, propertyValue);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter);
    // The raw value is loaded first so the edit is compared against it.
    parameter->setValue(raw);
    parameter->getProperty()->setValue(edit);
    QVERIFY(parameter->isChanged());
    QCOMPARE(parameter->propertyValue(), propertyValue);
    // Until acceptValue, getValue keeps the last raw value; the edit lives only in the row and
    // propertyValue.
    QCOMPARE(parameter->getValue(), raw);
    // acceptValue returns the raw value built from the row and stores it, which clears the changed
    // state.
    QCOMPARE(parameter->acceptValue(), propertyValue);
    QCOMPARE(parameter->getValue(), propertyValue);
    QVERIFY(!parameter->isChanged());
}

void tst_ParameterKinds::intWithoutMinimumStopsAboveLowestInt()
{
    AbstractTunebook *parameter = make(json(R"({"Type":2,"Id":1,"ByteNumber":4})"));
    QVERIFY(parameter);
    // With a 4-byte width and no MinValue the row's minimum is -2147483647, so setting the lowest
    // int is clamped up to it.
    parameter->getProperty()->setValue(-2147483647);
    QCOMPARE(parameter->getProperty()->value().toInt(), -2147483647);
    parameter->getProperty()->setValue(std::numeric_limits<int>::min());
    QCOMPARE(parameter->getProperty()->value().toInt(), -2147483647);
}

// A write reply stores its value; the row is re-shown only while it still
// shows that value, so an edit made after the write stays pending.
void tst_ParameterKinds::writeConfirmation()
{
    AbstractTunebook *parameter = make(json(R"({"Type":2,"Id":1,"MinValue":0,"MaxValue":1000})"));
    QVERIFY(parameter);
    // Raw 10 is loaded, the row is edited to 20, and the write of 20 is confirmed, so the stored
    // value and the row agree.
    parameter->setValue(10);
    parameter->getProperty()->setValue(20);
    parameter->confirmWrite(20);
    QCOMPARE(parameter->getValue(), 20);
    QVERIFY(!parameter->isChanged());

    // Two edits follow; the write confirms only the first (30), so 30 is stored while the row
    // keeps 40 and stays changed.
    parameter->getProperty()->setValue(30);
    parameter->getProperty()->setValue(40);
    parameter->confirmWrite(30);
    QCOMPARE(parameter->getValue(), 30);
    QCOMPARE(parameter->getProperty()->value().toInt(), 40);
    QVERIFY(parameter->isChanged());
}

void tst_ParameterKinds::confirmedWriteShown_data()
{
    // When forgotten is true, the motor value 10 is read and then forgotten.
    QTest::addColumn<bool>("forgotten"); // else the motor reported 10
    QTest::addColumn<int>("edit"); // the user's value in the row, -1 for none
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("changed");
    QTest::newRow("read, its own value") << false << -1 << 10 << "10" << false;
    QTest::newRow("read, another page's value") << false << -1 << 30 << "30" << false;
    // A confirmed value outside 0 to 1000 is still stored and shown, with a marker that names the
    // limits.
    QTest::newRow("read, beyond the limits")
            << false << -1 << 5000 << "5000（超出范围 0~1000）" << false;
    QTest::newRow("read, the edit") << false << 20 << 20 << "20" << false;
    // The row shows 40, newer than the confirmed 30, so the edit is kept and still counts as
    // changed.
    QTest::newRow("read, a newer edit stays") << false << 40 << 30 << "40" << true;
    // After forgetValue the row shows nothing; a confirmed 5, equal to DefaultValue, shows again.
    QTest::newRow("not read, the default") << true << -1 << 5 << "5" << false;
    QTest::newRow("not read, another value") << true << -1 << 30 << "30" << false;
    QTest::newRow("not read, an edit stays") << true << 40 << 30 << "40" << true;
}

// A confirmed write is the drive's value: the row shows it, unless the user
// has set the row since; a row that showed nothing shows it too.
void tst_ParameterKinds::confirmedWriteShown()
{
    QFETCH(bool, forgotten);
    QFETCH(int, edit);
    QFETCH(int, confirmed);
    QFETCH(QString, text);
    QFETCH(bool, changed);
    AbstractTunebook *parameter =
            make(json(R"({"Type":2,"Id":1,"MinValue":0,"MaxValue":1000,"DefaultValue":5})"));
    QVERIFY(parameter);
    // takeMotorValue both loads the value and marks it as read from the motor.
    parameter->takeMotorValue(10);
    if (forgotten)
        parameter->forgetValue();
    if (edit >= 0)
        parameter->getProperty()->setValue(edit);
    parameter->confirmWrite(confirmed);
    QCOMPARE(parameter->getProperty()->valueText(), text);
    QCOMPARE(parameter->getValue(), confirmed);
    // A confirmed write counts as a motor read, even after forgetValue cleared that state.
    QVERIFY(parameter->isReadFromMotor());
    QCOMPARE(parameter->isChanged(), changed);
}

void tst_ParameterKinds::scaledLabels_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    // Each value is First + raw * Step. The raw part is left-aligned to the widest raw label and
    // the value part right-aligned to the widest value.
    const QByteArray example(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":10,"Base":10,"First":0,
        "Step":0.5,"Decimal":1,"Unit":"V"})");
    // Raw "0" is padded to the width of "10", hence "0 : ".
    QTest::newRow("example, first item") << example << 11 << 0 << "0 : 0.0V";
    // 0 + 5 * 0.5 = 2.5.
    QTest::newRow("example, middle item") << example << 11 << 5 << "5 : 2.5V";
    QTest::newRow("example, last item") << example << 11 << 10 << "10: 5.0V";
    // 0.99 at one decimal rounds up into the integer part and shows as 1.0.
    QTest::newRow("rounding carries into the integer part")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":0,"First":0.99,"Decimal":1})")
            << 1 << 0 << "0: 1.0";
    // Item 0 is 8.96, shown as 9.0, and item 1 is 9.96, shown as 10.0; the wider 10.0 sets the
    // column width, so 9.0 gets a leading space.
    QTest::newRow("carry widens the integer part")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":1,"First":8.96,"Decimal":1})")
            << 2 << 0 << "0:  9.0";
    // Raw -1 times 0.5 is -0.5; the sign is kept even though the integer part is 0.
    QTest::newRow("negative below one keeps its sign")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-1,"MaxValue":0,"Step":0.5,"Decimal":1})")
            << 2 << 0 << "-1: -0.5";
    // Raw -3 times 0.25 is -0.75, which rounds away from zero to -0.8.
    QTest::newRow("negative rounds away from zero")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-3,"MaxValue":0,"Step":0.25,"Decimal":1,
                   "Unit":"mm"})")
            << 4 << 0 << "-3: -0.8mm";
    // Raw labels use the radix: 15 prints as "f", padded to the width of "10" (16 in hex).
    QTest::newRow("hexadecimal raw values")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":16,"Base":16,"Decimal":2})")
            << 17 << 15 << "f : 15.00";
    // Raw values run 0, 50 and 100; the last is -10 + 100 * 0.1 = 0.000.
    QTest::newRow("offset and step")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":100,"SingleStep":50,
                   "First":-10,"Step":0.1,"Decimal":3})")
            << 3 << 2 << "100: 0.000";
    // 1 * 2.5 at no decimals rounds to 3, and no point is printed.
    QTest::newRow("no decimals, no point")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":3,"Step":2.5,"Decimal":0})")
            << 4 << 1 << "1: 3";
    // Decimal 12 is limited to nine digits after the point.
    QTest::newRow("decimals clamped to 9")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":1,"Step":0.5,"Decimal":12})")
            << 2 << 1 << "1: 0.500000000";
    QTest::newRow("negative decimals taken as 0")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":1,"Decimal":-2})") << 2 << 1
            << "1: 1";
}

void tst_ParameterKinds::scaledLabels()
{
    QFETCH(QByteArray, description);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, label);
    // qobject_cast gives null unless the parameter is an EnumDoubleParameter, so QVERIFY also
    // checks the kind.
    auto *parameter = qobject_cast<EnumDoubleParameter *>(make(json(description.constData())));
    QVERIFY(parameter);
    const QStringList names = parameter->itemNames();
    QCOMPARE(names.size(), count);
    // itemValues and itemNames run in parallel, one entry per item.
    QCOMPARE(parameter->itemValues().size(), count);
    QCOMPARE(names.at(index), label);
}

void tst_ParameterKinds::scaledItemLimits_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastValue");
    // Without MinValue and MaxValue the range spans almost the whole int range and yields no items
    // at all.
    QTest::newRow("whole int range gives none") << QByteArray(R"({"Type":7,"Id":1})") << 0 << 0;
    // 65536 items is the most allowed; one more gives an empty list.
    QTest::newRow("65536 items") << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":65535})")
                                 << 65536 << 65535;
    QTest::newRow("65537 items give none")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":65536})") << 0 << 0;
    // Stepping up to the highest int must stop there without overflowing: 2147483640 to 2147483647
    // gives 8 items.
    QTest::newRow("up to the highest int")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":2147483640,"MaxValue":2147483647})") << 8
            << 2147483647;
    // Steps of 2147483647 from -2147483647 give -2147483647, 0 and 2147483647, and stop instead of
    // wrapping.
    QTest::newRow("steps that pass the highest int")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-2147483647,"MaxValue":2147483647,
                   "SingleStep":2147483647})")
            << 3 << 2147483647;
    QTest::newRow("radix 1") << QByteArray(R"({"Type":7,"Id":1,"MaxValue":3,"Base":1})") << 0 << 0;
    QTest::newRow("radix 37") << QByteArray(R"({"Type":7,"Id":1,"MaxValue":3,"Base":37})") << 0
                              << 0;
    QTest::newRow("radix 36") << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":3,
                                   "Base":36})")
                              << 4 << 3;
    QTest::newRow("step 0") << QByteArray(R"({"Type":7,"Id":1,"MaxValue":3,"SingleStep":0})") << 0
                            << 0;
    QTest::newRow("negative step")
            << QByteArray(R"({"Type":7,"Id":1,"MaxValue":3,"SingleStep":-1})") << 0 << 0;
    QTest::newRow("minimum above maximum")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":4,"MaxValue":3})") << 0 << 0;
}

void tst_ParameterKinds::scaledItemLimits()
{
    QFETCH(QByteArray, description);
    QFETCH(int, count);
    QFETCH(int, lastValue);
    auto *parameter = qobject_cast<EnumDoubleParameter *>(make(json(description.constData())));
    QVERIFY(parameter);
    QCOMPARE(parameter->itemValues().size(), count);
    QCOMPARE(parameter->itemNames().size(), count);
    // last() is only called on a non-empty list.
    if (count > 0)
        QCOMPARE(parameter->itemValues().last(), lastValue);
}

void tst_ParameterKinds::multiConfig()
{
    // The second MultiConfigs entry reuses the keyword and replaces the first, and the non-object
    // "skipped" entry is ignored.
    AbstractTunebook *parameter = make(json(R"({"Type":2,"Id":1,"MinValue":5,"MaxValue":50,
        "ToolTip":"t","DefaultValue":7,"MultiConfigs":[{"Keyword":"^9936","MaxValue":80},
        {"Keyword":"^9936","MaxValue":90,"DefaultValue":60,"Base":16},"skipped"]})"));
    QVERIFY(parameter);
    const QMap<QString, QJsonObject> configs = parameter->getMultiConfigs();
    QCOMPARE(configs.keys(), QStringList{"^9936"});
    // After applying the config, the minimum, tool tip and value come from the config and its
    // defaults, not from the base description's 5, "t" and 7.
    parameter->applyMultiConfig(configs.value("^9936"));
    QtVariantProperty *row = parameter->getProperty();
    QCOMPARE(row->attributeValue("maximum").toInt(), 90);
    QCOMPARE(row->attributeValue("minimum").toInt(), -2147483647);
    QCOMPARE(row->attributeValue("base").toInt(), 16);
    QCOMPARE(row->toolTip(), QString());
    QCOMPARE(row->value().toInt(), 60);
    QCOMPARE(parameter->getValue(), 60);

    // This make deletes the int parameter above; only the new pointer is used from here on.
    auto *scaled = qobject_cast<EnumDoubleParameter *>(make(json(R"({"Type":7,"Id":1,
        "MinValue":0,"MaxValue":1,"Unit":"A","MultiConfigs":[{"Keyword":"x","MinValue":0,
        "MaxValue":2,"Step":0.5,"Decimal":1,"DefaultValue":2}]})")));
    QVERIFY(scaled);
    // Applying the config rebuilds the items from its own fields; the base Unit "A" does not
    // appear in the labels, and the enumNames attribute is updated to match.
    scaled->applyMultiConfig(scaled->getMultiConfigs().value("x"));
    QCOMPARE(scaled->itemNames(), (QStringList{"0: 0.0", "1: 0.5", "2: 1.0"}));
    QCOMPARE(scaled->getProperty()->attributeValue("enumNames").toStringList(),
             scaled->itemNames());
    // DefaultValue 2 is raw 2, which is index 2 when items start at 0 in steps of 1.
    QCOMPARE(scaled->getProperty()->value().toInt(), 2);
}

// Accepted JSON numbers are whole values from -2^31 to 2^32 - 1; negatives become their 32-bit
// two's complement.
void tst_ParameterKinds::rawFromJson_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint>("raw");
    QTest::newRow("zero") << QByteArray("0") << true << 0u;
    QTest::newRow("lowest int") << QByteArray("-2147483648") << true << 0x80000000u;
    QTest::newRow("minus one") << QByteArray("-1") << true << 0xFFFFFFFFu;
    QTest::newRow("highest 32-bit pattern") << QByteArray("4294967295") << true << 0xFFFFFFFFu;
    // The exponent form is accepted when its value is whole.
    QTest::newRow("integral in exponent form") << QByteArray("1e3") << true << 1000u;
    QTest::newRow("below the lowest int") << QByteArray("-2147483649") << false << 0u;
    QTest::newRow("above 32 bits") << QByteArray("4294967296") << false << 0u;
    QTest::newRow("fraction") << QByteArray("1.5") << false << 0u;
    QTest::newRow("text") << QByteArray("\"12\"") << false << 0u;
    QTest::newRow("bool") << QByteArray("true") << false << 0u;
    QTest::newRow("null") << QByteArray("null") << false << 0u;
    // Every rejected value leaves the result at 0.
    QTest::newRow("huge") << QByteArray("1e300") << false << 0u;
}

void tst_ParameterKinds::rawFromJson()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    QFETCH(uint, raw);
    // The value is wrapped in an object because json() returns the top-level object.
    const QJsonObject object = json(("{\"v\":" + value + "}").constData());
    quint32 result = 0;
    QCOMPARE(AbstractTunebook::rawFromJson(object.value("v"), &result), accepted);
    QCOMPARE(result, quint32(raw));
}

void tst_ParameterKinds::shownText_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    // edit is a value the row itself holds, which for an enum is an item index.
    QTest::addColumn<QVariant>("edit"); // a value the row can hold
    QTest::addColumn<QString>("editText");
    const QByteArray current = R"({"Type":2,"Id":12,"MinValue":100,"MaxValue":6000})";
    const QByteArray items =
            R"({"Type":3,"Id":1,"Items":[{"Value":5,"Describe":"a"},{"Value":7,"Describe":"b"}]})";
    QTest::newRow("int within its limits") << current << 2000 << "2000" << QVariant(150) << "150";
    // A drive value below the minimum is shown as the drive has it, followed by a marker that
    // names the limits.
    QTest::newRow("int below its minimum")
            << current << 0 << "0（超出范围 100~6000）" << QVariant(150) << "150";
    QTest::newRow("int above its maximum")
            << QByteArray(R"({"Type":2,"Id":1,"MaxValue":100})") << 5000
            << "5000（超出范围 -2147483647~100）" << QVariant(90) << "90";
    // 0x80 in 1 signed byte shows as -128.
    QTest::newRow("signed int of 1 byte below its minimum")
            << QByteArray(R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":-100,"MaxValue":100})")
            << 0x80 << "-128（超出范围 -100~100）" << QVariant(-5) << "-5";
    // Base 16 shows the value and the limits with a 0x prefix in hex.
    QTest::newRow("hexadecimal int")
            << QByteArray(R"({"Type":2,"Id":1,"Base":16,"MinValue":0,"MaxValue":255})") << 0x1234
            << "0x1234（超出范围 0x0~0xff）" << QVariant(0x12) << "0x12";
    QTest::newRow("enum item") << items << 7 << "b" << QVariant(0) << "a";
    // An enum value without an item is shown as the number with a different marker, one that names
    // no limits.
    QTest::newRow("enum without the item") << items << 9 << "9（无对应选项）" << QVariant(1) << "b";
    // Scaled labels default to three decimals, as in "1: 1.000".
    QTest::newRow("scaled enum above its maximum")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":5})") << 9
            << "9（超出范围 0~5）" << QVariant(1) << "1: 1.000";
    // Raw 3 lies inside 0 to 4 but between steps of 2, so it gets the no-item marker, not the
    // range one.
    QTest::newRow("scaled enum between its steps")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":0,"MaxValue":4,"SingleStep":2})") << 3
            << "3（无对应选项）" << QVariant(2) << "4: 4.000";
    // 0xFFF0 sign-extends to -16, below the minimum of -5.
    QTest::newRow("scaled enum below a negative minimum")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-5,"MaxValue":5})") << 0xFFF0
            << "-16（超出范围 -5~5）" << QVariant(0) << "-5: -5.000";
}

// A value the row cannot hold shows as the drive has it, marked, and is no
// edit; an edit shows the value set.
void tst_ParameterKinds::shownText()
{
    QFETCH(QByteArray, description);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(QVariant, edit);
    QFETCH(QString, editText);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter);
    parameter->takeMotorValue(raw);
    QCOMPARE(parameter->getProperty()->valueText(), text);
    // A value the row cannot hold is stored unchanged; it is not clamped to the limits.
    QCOMPARE(parameter->getValue(), raw);
    QVERIFY(!parameter->isChanged());

    parameter->getProperty()->setValue(edit);
    QCOMPARE(parameter->getProperty()->valueText(), editText);
    QVERIFY(parameter->isChanged());
    // Editing the row leaves the stored raw value alone until it is accepted or confirmed.
    QCOMPARE(parameter->getValue(), raw);
}

// A forgotten value is the default again and shows nothing, sub-rows
// included, until the motor reports one.
void tst_ParameterKinds::forgottenValueShowsNothing()
{
    AbstractTunebook *outputs = make(json(kOutputs));
    QVERIFY(outputs);
    // Collects the main row's text followed by each sub-row's text, in sub-row order.
    const auto texts = [outputs]() {
        QStringList shown{outputs->getProperty()->valueText()};
        const auto subRows = outputs->getProperty()->subProperties();
        for (const QtProperty *subRow : subRows)
            shown.append(subRow->valueText());
        return shown;
    };
    // 0x20005 sets bit 17 but not bit 16, so DO0 shows FalseText and DO1 shows TrueText.
    outputs->takeMotorValue(0x20005);
    QVERIFY(outputs->isReadFromMotor());
    const QStringList read = texts();
    QCOMPARE(read.mid(1), (QStringList{"OFF", "ON"}));
    QVERIFY(!read.first().isEmpty());

    // Forgetting blanks the main row and every sub-row and resets the value to 0, since kOutputs
    // has no DefaultValue; it counts neither as read nor as changed.
    outputs->forgetValue();
    QCOMPARE(texts(), (QStringList{"", "", ""}));
    QCOMPARE(outputs->getValue(), 0);
    QCOMPARE(outputs->getProperty()->value().toInt(), 0);
    QVERIFY(!outputs->isReadFromMotor());
    QVERIFY(!outputs->isChanged());

    // A new motor report brings back exactly the texts seen before.
    outputs->takeMotorValue(0x20005);
    QCOMPARE(texts(), read);

    // Before any motor read the row shows its default; text is blank only after forgetValue.
    AbstractTunebook *current = make(json(R"({"Type":2,"Id":12,"MinValue":100,"MaxValue":6000,
        "DefaultValue":2000})"));
    QVERIFY(current);
    QCOMPARE(current->getProperty()->valueText(), QString("2000"));
    current->takeMotorValue(0);
    current->forgetValue();
    QCOMPARE(current->getProperty()->valueText(), QString());
    // After forgetting, getValue returns DefaultValue 2000, yet the row still shows nothing.
    QCOMPARE(current->getValue(), 2000);
    current->getProperty()->setValue(300);
    QCOMPARE(current->getProperty()->valueText(), QString("300"));
    QVERIFY(current->isChanged());
}

void tst_ParameterKinds::valueTheUserSet_data()
{
    QTest::addColumn<QByteArray>("description");
    // raw is loaded with takeMotorValue and stays the value that edits are compared against.
    QTest::addColumn<int>("raw"); // the drive's value
    // What the user does: "commit" (Enter in the row's editor, value as it
    // is), "commit N" (the same in sub-row N), "edit" (the editor changes the
    // row to each value in turn) or nothing.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariantList>("edits");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("propertyValue");
    // For flag int rows the text joins the sub-row values with '|'.
    QTest::addColumn<QString>("text"); // what the row shows afterwards

    const QByteArray speed = R"({"Type":2,"Id":16,"MinValue":1,"MaxValue":3000})";
    const QByteArray accel = R"({"Type":2,"Id":17,"MinValue":1,"MaxValue":60000})";
    const QByteArray steps = R"({"Type":6,"Id":77,"ItemBits":4,"MinValue":0,"MaxValue":9,
        "Items":[{"Value":0,"Describe":"a"},{"Value":1,"Describe":"b"},{"Value":2,"Describe":"c"},
        {"Value":3,"Describe":"d"}]})";
    const QByteArray items =
            R"({"Type":3,"Id":1,"Items":[{"Value":5,"Describe":"a"},{"Value":7,"Describe":"b"}]})";
    const QByteArray onOff = R"({"Type":1,"Id":10,"TrueText":"on","FalseText":"off"})";
    const QVariantList none;
    // The row shows 0 clamped to the minimum 1; committing it as it is writes 1, which differs
    // from the drive's 0 and so counts as changed.
    QTest::newRow("minimum committed over a drive value below it")
            << speed << 0 << "commit" << none << true << 1 << "1";
    QTest::newRow("maximum committed over a drive value above it")
            << accel << 65000 << "commit" << none << true << 60000 << "60000";
    // Without a commit the clamped 1 does not count as an edit, although propertyValue already
    // gives 1.
    QTest::newRow("value below the minimum left alone")
            << speed << 0 << "" << none << false << 1 << "0（超出范围 1~3000）";
    QTest::newRow("the drive's own value committed")
            << speed << 1500 << "commit" << none << false << 1500 << "1500";
    // Editing away and back to the drive's value leaves nothing changed.
    QTest::newRow("edited and edited back to the drive's value")
            << speed << 1500 << "edit" << QVariantList{2000, 1500} << false << 1500 << "1500";
    // The final 1 equals what the row showed, but it differs from the drive's 0, so it counts as
    // changed.
    QTest::newRow("edited away from a value below the minimum and back to the limit")
            << speed << 0 << "edit" << QVariantList{2, 1} << true << 1 << "1";
    // 0x0F21 holds fields 1, 2, 15 and 0; committing sub-row 2 clamps 15 to the maximum 9, giving
    // 0x0921.
    QTest::newRow("field above its maximum committed in its sub-row")
            << steps << 0x0F21 << "commit 2" << none << true << 0x0921 << "1|2|9|0";
    // Only the committed sub-row is clamped; field 2 keeps 15 and nothing changes.
    QTest::newRow("another field committed: the field above stays")
            << steps << 0x0F21 << "commit 0" << none << false << 0x0F21 << "1|2|15|0";
    QTest::newRow("field within its limits committed")
            << steps << 0x0321 << "commit 2" << none << false << 0x0321 << "1|2|3|0";
    // Committing an enum row with no item chosen does not write anything.
    QTest::newRow("enum without the item committed with no item chosen")
            << items << 9 << "commit" << none << false << 9 << "9（无对应选项）";
    QTest::newRow("enum item chosen over a value without one")
            << items << 9 << "edit" << QVariantList{1} << true << 7 << "b";
    // The drive holds 2, shown as true; setting false and then true writes 1, which differs from
    // 2, so it counts as changed.
    QTest::newRow("bool holding 2 set to true")
            << onOff << 2 << "edit" << QVariantList{false, true} << true << 1 << "on";
    // Left alone, the same row does not count as changed, even though propertyValue gives 1.
    QTest::newRow("bool holding 2 left alone") << onOff << 2 << "" << none << false << 1 << "on";
}

// A row counts as set only where the user set it, and then against the
// drive's value, not the one the row shows in its place. Once the drive
// reports the value written, the row is set no more.
void tst_ParameterKinds::valueTheUserSet()
{
    QFETCH(QByteArray, description);
    QFETCH(int, raw);
    QFETCH(QString, action);
    QFETCH(QVariantList, edits);
    QFETCH(bool, changed);
    QFETCH(int, propertyValue);
    QFETCH(QString, text);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter);
    QtVariantProperty *row = parameter->getProperty();
    parameter->takeMotorValue(raw);

    // enterValue on the manager acts like pressing Enter in the row's editor.
    if (action == QLatin1String("commit"))
        m_manager->enterValue(row);
    else if (action.startsWith(QLatin1String("commit ")))
        m_manager->enterValue(row->subProperties().value(action.mid(7).toInt()));
    for (const QVariant &edit : qAsConst(edits))
        row->setValue(edit);

    QCOMPARE(parameter->isChanged(), changed);
    QCOMPARE(parameter->propertyValue(), propertyValue);
    QCOMPARE(parameter->getValue(), raw);
    QCOMPARE(row->valueText(), text);

    // Reporting the written value back from the motor clears the changed state.
    parameter->takeMotorValue(parameter->propertyValue());
    QVERIFY(!parameter->isChanged());
}

void tst_ParameterKinds::numberFits_data()
{
    QTest::addColumn<QByteArray>("description");
    // The number is checked against the byte width and signedness; a fitting number yields its raw
    // bit pattern.
    QTest::addColumn<qint64>("number");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<uint>("raw");
    const QByteArray byteUnsigned = R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":0})";
    const QByteArray byteSigned = R"({"Type":2,"Id":1,"ByteNumber":1,"MinValue":-100})";
    const QByteArray wordUnsigned = R"({"Type":2,"Id":1,"MinValue":0})";
    const QByteArray threeBytes = R"({"Type":2,"Id":1,"ByteNumber":3,"MinValue":0})";
    const QByteArray longSigned = R"({"Type":2,"Id":1,"ByteNumber":4})";
    const QByteArray longUnsigned = R"({"Type":2,"Id":1,"ByteNumber":4,"MinValue":0})";
    QTest::newRow("1 byte: 255") << byteUnsigned << qint64(255) << true << 0xFFu;
    QTest::newRow("1 byte: 256") << byteUnsigned << qint64(256) << false << 0u;
    QTest::newRow("1 byte: -1") << byteUnsigned << qint64(-1) << false << 0u;
    // A signed 1-byte row accepts both -128 and the unsigned pattern 255, but nothing beyond 8
    // bits.
    QTest::newRow("1 byte signed: -128") << byteSigned << qint64(-128) << true << 0x80u;
    QTest::newRow("1 byte signed: -129") << byteSigned << qint64(-129) << false << 0u;
    QTest::newRow("1 byte signed: 255") << byteSigned << qint64(255) << true << 0xFFu;
    QTest::newRow("1 byte signed: 511") << byteSigned << qint64(511) << false << 0u;
    QTest::newRow("2 bytes: 65535") << wordUnsigned << qint64(65535) << true << 0xFFFFu;
    QTest::newRow("2 bytes: 65536") << wordUnsigned << qint64(65536) << false << 0u;
    QTest::newRow("3 bytes: 16777215") << threeBytes << qint64(16777215) << true << 0xFFFFFFu;
    QTest::newRow("3 bytes: 16777216") << threeBytes << qint64(16777216) << false << 0u;
    QTest::newRow("4 bytes signed: lowest")
            << longSigned << qint64(-2147483648LL) << true << 0x80000000u;
    QTest::newRow("4 bytes signed: below lowest")
            << longSigned << qint64(-2147483649LL) << false << 0u;
    // 4 bytes accept from the lowest int up to 2^32 - 1, taken as a bit pattern.
    QTest::newRow("4 bytes signed: all ones")
            << longSigned << qint64(4294967295LL) << true << 0xFFFFFFFFu;
    QTest::newRow("4 bytes: 2^32") << longSigned << qint64(4294967296LL) << false << 0u;
    // With MinValue 0 the 4-byte row is unsigned and rejects -1.
    QTest::newRow("4 bytes unsigned: -1") << longUnsigned << qint64(-1) << false << 0u;
    // An enum accepts -1 only when one of its items is negative, and stores it as the 2-byte
    // pattern 0xFFFF.
    QTest::newRow("enum with a negative item: -1")
            << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":-1}]})") << qint64(-1) << true
            << 0xFFFFu;
    QTest::newRow("enum: -1") << QByteArray(R"({"Type":3,"Id":1,"Items":[{"Value":1}]})")
                              << qint64(-1) << false << 0u;
    QTest::newRow("scaled enum, negative minimum: -3")
            << QByteArray(R"({"Type":7,"Id":1,"MinValue":-5,"MaxValue":5})") << qint64(-3) << true
            << 0xFFFDu;
    // Flags reject negatives but accept bits that no item covers, such as the low bits of 0x30005.
    QTest::newRow("flags: -1") << QByteArray(kOutputs) << qint64(-1) << false << 0u;
    QTest::newRow("flags: outputs") << QByteArray(kOutputs) << qint64(0x30005) << true << 0x30005u;
}

void tst_ParameterKinds::numberFits()
{
    QFETCH(QByteArray, description);
    QFETCH(qint64, number);
    QFETCH(bool, fits);
    QFETCH(uint, raw);
    AbstractTunebook *parameter = make(json(description.constData()));
    QVERIFY(parameter);
    // The result stays 0 when the number does not fit.
    quint32 result = 0;
    QCOMPARE(parameter->rawOfNumber(number, &result), fits);
    QCOMPARE(result, quint32(raw));
}

// QTEST_MAIN supplies main and runs the private slots in declaration order; the moc include below
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_ParameterKinds)
#include "tst_parameterkinds.moc"
