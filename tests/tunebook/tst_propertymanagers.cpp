// The property core and the common typed managers of our own property
// browser, and the variant manager that joins them.
#include <qtvariantproperty.h>

#include <QSignalSpy>
#include <QtTest>

class tst_PropertyManagers : public QObject
{
    Q_OBJECT
private slots:
    // Registers QtProperty* as a metatype so that QSignalSpy can store signal arguments of that
    // type and value<QtProperty *>() can read them back, as later tests do.
    void initTestCase() { qRegisterMetaType<QtProperty *>(); }
    void intValueText_data();
    void intValueText();
    void intClampsToRange_data();
    void intClampsToRange();
    void boolTexts();
    void enumIndex_data();
    void enumIndex();
    void enumNamesDropLostIndex();
    void equalValueSignalsNothing();
    void subPropertiesAndDeletion();
    void insertRefusesCycles();
    void variantRoutesAttributes_data();
    void variantRoutesAttributes();
    void variantValueAndSignals();
    void variantUnsupportedType();
};

// Each row pairs a value and a base with the row text the test expects. Hex gets a "0x" prefix
// placed after any sign, bases 2, 8 and 10 give plain digits, and the bases 1 and 37 leave the
// decimal text. The lowest int row checks that a magnitude of 2^31 prints as "-0x80000000", a
// value that cannot be negated within int.
void tst_PropertyManagers::intValueText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("text");
    QTest::newRow("255 hex") << 255 << 16 << "0xff";
    QTest::newRow("255 binary") << 255 << 2 << "11111111";
    QTest::newRow("255 decimal") << 255 << 10 << "255";
    QTest::newRow("255 octal") << 255 << 8 << "377";
    QTest::newRow("negative hex keeps the sign first") << -255 << 16 << "-0xff";
    QTest::newRow("lowest int in hex") << std::numeric_limits<int>::min() << 16 << "-0x80000000";
    QTest::newRow("radix 1 refused") << 255 << 1 << "255";
    QTest::newRow("radix 37 refused") << 255 << 37 << "255";
}

void tst_PropertyManagers::intValueText()
{
    QFETCH(int, value);
    QFETCH(int, base);
    QFETCH(QString, text);
    QtIntPropertyManager manager;
    QtProperty *property = manager.addProperty(QStringLiteral("n"));
    manager.setBase(property, base);
    manager.setValue(property, value);
    QCOMPARE(property->valueText(), text);
}

// A value outside the range is stored as the nearest bound. A reversed pair such as 10, -10 is
// taken as the range -10..10, so 20 is stored as 10.
void tst_PropertyManagers::intClampsToRange_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("inside") << 0 << 100 << 42 << 42;
    QTest::newRow("above") << 0 << 100 << 101 << 100;
    QTest::newRow("below") << -5 << 5 << -6 << -5;
    QTest::newRow("reversed range is ordered") << 10 << -10 << 20 << 10;
}

void tst_PropertyManagers::intClampsToRange()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, stored);
    QtIntPropertyManager manager;
    QtProperty *property = manager.addProperty();
    manager.setRange(property, minimum, maximum);
    manager.setValue(property, value);
    QCOMPARE(manager.value(property), stored);
}

// Before any custom texts the row shows "False". The spy is attached only after setValueText, so
// it counts just two changes: setValue(true) and setTrueText on a property that is already true.
void tst_PropertyManagers::boolTexts()
{
    QtBoolPropertyManager manager;
    QtProperty *property = manager.addProperty();
    QCOMPARE(property->valueText(), QStringLiteral("False"));
    manager.setValueText(property, QStringLiteral("ON"), QStringLiteral("OFF"));
    QCOMPARE(property->valueText(), QStringLiteral("OFF"));
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    manager.setValue(property, true);
    QCOMPARE(property->valueText(), QStringLiteral("ON"));
    manager.setTrueText(property, QStringLiteral("an"));
    QCOMPARE(property->valueText(), QStringLiteral("an"));
    QCOMPARE(changed.count(), 2); // the value, then the text: both refresh the row
}

// Every row starts from index 1 ("B"). The indices 0..2 and -1 are accepted, and -1 shows an empty
// text. The indices 3 and -2 are ignored, so the stored index stays 1 and the text stays "B".
void tst_PropertyManagers::enumIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 0 << 0 << "A";
    QTest::newRow("last") << 2 << 2 << "C";
    QTest::newRow("no selection") << -1 << -1 << "";
    QTest::newRow("past the end ignored") << 3 << 1 << "B";
    QTest::newRow("below -1 ignored") << -2 << 1 << "B";
}

void tst_PropertyManagers::enumIndex()
{
    QFETCH(int, index);
    QFETCH(int, stored);
    QFETCH(QString, text);
    QtEnumPropertyManager manager;
    QtProperty *property = manager.addProperty();
    manager.setEnumNames(property, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // Selecting 1 first gives a known prior value, so the rows whose index is refused can show
    // that nothing changed.
    manager.setValue(property, 1);
    manager.setValue(property, index);
    QCOMPARE(manager.value(property), stored);
    QCOMPARE(property->valueText(), text);
}

// Replacing three names with three others keeps index 2, and the text follows the new names
// without a valueChanged. Shrinking the list to one name puts index 2 out of range, so the index
// resets to -1. That reset is the only valueChanged, and its second argument is -1.
void tst_PropertyManagers::enumNamesDropLostIndex()
{
    QtEnumPropertyManager manager;
    QtProperty *property = manager.addProperty();
    manager.setEnumNames(property, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    manager.setValue(property, 2);
    QSignalSpy values(&manager, &QtEnumPropertyManager::valueChanged);
    manager.setEnumNames(property, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
    QCOMPARE(manager.value(property), 2);
    QCOMPARE(property->valueText(), QStringLiteral("Z"));
    manager.setEnumNames(property, {QStringLiteral("X")});
    QCOMPARE(manager.value(property), -1);
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.at(0).at(1).toInt(), -1);
}

// Setting a value equal to the stored one emits no propertyChanged in any of the three managers.
// 11 counts as equal too, because it clamps to the range's top, 10, which is already stored.
void tst_PropertyManagers::equalValueSignalsNothing()
{
    QtIntPropertyManager ints;
    QtBoolPropertyManager bools;
    QtEnumPropertyManager enums;
    QtProperty *i = ints.addProperty();
    QtProperty *b = bools.addProperty();
    QtProperty *e = enums.addProperty();
    ints.setRange(i, 0, 10);
    ints.setValue(i, 10);
    bools.setValue(b, true);
    enums.setEnumNames(e, {QStringLiteral("A")});
    enums.setValue(e, 0);
    QSignalSpy intSpy(&ints, &QtAbstractPropertyManager::propertyChanged);
    QSignalSpy boolSpy(&bools, &QtAbstractPropertyManager::propertyChanged);
    QSignalSpy enumSpy(&enums, &QtAbstractPropertyManager::propertyChanged);
    ints.setValue(i, 10);
    ints.setValue(i, 11); // clamps to the same 10
    bools.setValue(b, true);
    enums.setValue(e, 0);
    QCOMPARE(intSpy.count() + boolSpy.count() + enumSpy.count(), 0);
}

// insertSubProperty(b, a) puts b after a, and the third propertyInserted carries a as its third
// argument. Deleting b removes it from its parent (one propertyRemoved) and from its manager (one
// propertyDestroyed, leaving two properties). Deleting the group then removes its two remaining
// children, which brings the count of removals to 3.
void tst_PropertyManagers::subPropertiesAndDeletion()
{
    QtGroupPropertyManager groups;
    QtIntPropertyManager ints;
    QtProperty *group = groups.addProperty(QStringLiteral("g"));
    QtProperty *a = ints.addProperty(QStringLiteral("a"));
    QtProperty *b = ints.addProperty(QStringLiteral("b"));
    QtProperty *c = ints.addProperty(QStringLiteral("c"));
    QSignalSpy inserted(&groups, &QtAbstractPropertyManager::propertyInserted);
    QSignalSpy removed(&groups, &QtAbstractPropertyManager::propertyRemoved);
    group->addSubProperty(a);
    group->addSubProperty(c);
    group->insertSubProperty(b, a);
    QCOMPARE(group->subProperties(), (QList<QtProperty *>{a, b, c}));
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(inserted.at(2).at(2).value<QtProperty *>(), a); // b went after a
    QVERIFY(!group->hasValue());

    QSignalSpy destroyed(&ints, &QtAbstractPropertyManager::propertyDestroyed);
    delete b;
    QCOMPARE(group->subProperties(), (QList<QtProperty *>{a, c}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(ints.properties().size(), 2);

    // Deleting the parent leaves its children usable.
    delete group;
    QCOMPARE(removed.count(), 3);
    ints.setValue(a, 7);
    QCOMPARE(a->valueText(), QStringLiteral("7"));
}

// Three adds are refused: an ancestor under its own descendant, a property under itself, and a
// child that is already present. Each leaves the lists unchanged.
void tst_PropertyManagers::insertRefusesCycles()
{
    QtGroupPropertyManager groups;
    QtProperty *top = groups.addProperty();
    QtProperty *middle = groups.addProperty();
    QtProperty *bottom = groups.addProperty();
    top->addSubProperty(middle);
    middle->addSubProperty(bottom);
    bottom->addSubProperty(top);
    middle->addSubProperty(middle);
    middle->addSubProperty(bottom); // already there
    QVERIFY(bottom->subProperties().isEmpty());
    QCOMPARE(middle->subProperties(), QList<QtProperty *>{bottom});
}

// Each attribute set through the variant manager must reach the typed manager behind it. The text
// column is read after the value is set to 255 for Int and to 1 otherwise. A minimum of 300 raises
// 255 to "300", a maximum of 100 lowers it to "100", 1 selects "b" of {a, b}, and 1 as a bool
// shows the true text "ON".
void tst_PropertyManagers::variantRoutesAttributes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text"); // row text afterwards, value set to 255 / true / 1
    QTest::newRow("int base") << int(QMetaType::Int) << "base" << QVariant(16) << "0xff";
    QTest::newRow("int maximum") << int(QMetaType::Int) << "maximum" << QVariant(100) << "100";
    QTest::newRow("int minimum") << int(QMetaType::Int) << "minimum" << QVariant(300) << "300";
    QTest::newRow("bool trueText") << int(QMetaType::Bool) << "trueText" << QVariant("ON") << "ON";
    QTest::newRow("enum names") << QtVariantPropertyManager::enumTypeId() << "enumNames"
                                << QVariant(QStringList{"a", "b"}) << "b";
}

void tst_PropertyManagers::variantRoutesAttributes()
{
    QFETCH(int, type);
    QFETCH(QString, attribute);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QtVariantPropertyManager manager;
    QtVariantProperty *property = manager.addProperty(type, QStringLiteral("p"));
    QVERIFY(property);
    // The attribute must be listed for the type, and its declared type id must equal the row
    // value's userType, for example QStringList for enumNames.
    QVERIFY(manager.attributes(type).contains(attribute));
    QCOMPARE(manager.attributeType(type, attribute), int(value.userType()));
    property->setAttribute(attribute, value);
    QCOMPARE(property->attributeValue(attribute), value);
    // For the Bool and enum rows the QVariant 1 serves as true and as index 1.
    property->setValue(type == QMetaType::Int ? QVariant(255) : QVariant(1));
    QCOMPARE(property->valueText(), text);
}

// A repeated equal setValue emits nothing. A maximum of 10 below the value 12 clamps the value as
// well, so valueChanged reaches 2 while attributeChanged counts only the first maximum. An unknown
// attribute name and a QRect value for an Int property are both ignored.
void tst_PropertyManagers::variantValueAndSignals()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *property = manager.addProperty(QMetaType::Int, QStringLiteral("p"));
    QCOMPARE(property->propertyType(), int(QMetaType::Int));
    QCOMPARE(property->valueType(), int(QMetaType::Int));
    QCOMPARE(manager.variantProperty(property), property);
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);
    QSignalSpy attributes(&manager, &QtVariantPropertyManager::attributeChanged);
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    property->setValue(12);
    property->setValue(12);
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.at(0).at(0).value<QtProperty *>(), property);
    QCOMPARE(values.at(0).at(1).value<QVariant>(), QVariant(12));
    QCOMPARE(changed.count(), 1);

    property->setAttribute(QStringLiteral("maximum"), 10); // clamps the value too
    property->setAttribute(QStringLiteral("maximum"), 10);
    QCOMPARE(attributes.count(), 1);
    QCOMPARE(attributes.at(0).at(2).value<QVariant>(), QVariant(10));
    QCOMPARE(property->value(), QVariant(10));
    QCOMPARE(values.count(), 2);

    property->setAttribute(QStringLiteral("nonsense"), 1);
    property->setValue(QVariant::fromValue(QRect()));
    QCOMPARE(attributes.count(), 1);
    QCOMPARE(property->value(), QVariant(10));
}

// QRect is not supported, so addProperty returns null. The group type is accepted, but it has no
// value, its value() is an invalid QVariant, and it lists no attributes.
void tst_PropertyManagers::variantUnsupportedType()
{
    QtVariantPropertyManager manager;
    QVERIFY(!manager.addProperty(QMetaType::QRect));
    QVERIFY(!manager.isPropertyTypeSupported(QMetaType::QRect));
    QtVariantProperty *group = manager.addProperty(QtVariantPropertyManager::groupTypeId());
    QVERIFY(group);
    QVERIFY(!group->hasValue());
    QVERIFY(!group->value().isValid());
    QVERIFY(manager.attributes(QtVariantPropertyManager::groupTypeId()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_PropertyManagers)
#include "tst_propertymanagers.moc"
