// Flag rows whose items are bit fields: one-bit flags, enumeration fields
// and integer fields, on their own and as rows of the variant manager.
#include <qtflagpropertymanager.h>
#include <qtvariantproperty.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

// Gives "F0" up to "F<count-1>"; a count of 0 gives an empty list.
QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("F%1").arg(i));
    return list;
}

// A variant row of the type with the attributes set in the order the
// parameter editor sets them: names, then the rest, then the value.
QtVariantProperty *makeRow(QtVariantPropertyManager &manager, int type,
                           const QVariantMap &attributes, const QStringList &flagNames)
{
    // QVariantMap iterates in key order, so the remaining attributes go in alphabetically:
    // itemBits, itemEnumNames, maximum, minimum. Callers set the value afterwards.
    QtVariantProperty *row = manager.addProperty(type, QStringLiteral("row"));
    row->setAttribute(QStringLiteral("flagNames"), flagNames);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        row->setAttribute(it.key(), it.value());
    return row;
}

// Sub-rows of a variant row are cast to variant properties, and an index outside the list fails in
// at().
QtVariantProperty *sub(const QtVariantProperty *row, int index)
{
    return static_cast<QtVariantProperty *>(row->subProperties().at(index));
}

} // namespace

class tst_FlagPropertyManager : public QObject
{
    Q_OBJECT
private slots:
    // Lets QSignalSpy hold the QtProperty * argument that the value and attribute signals carry.
    void initTestCase() { qRegisterMetaType<QtProperty *>(); }
    void typesAndAttributes();
    void rowText_data();
    void rowText();
    void valueCoversOnlyItems_data();
    void valueCoversOnlyItems();
    void equalValueDoesNothing();
    void unsetUntilFirstValue();
    void subRowsFollowValue();
    void tickingAFlag();
    void choosingAnEnumEntry();
    void fieldIsMaskedToItsWidth_data();
    void fieldIsMaskedToItsWidth();
    void bit31IsAnOrdinaryBit();
    void enumFieldWithoutName();
    void settingsDoNotChangeTheValue();
    void itemBitsRecutSubRows();
    void flagNamesRebuildSubRows();
    void flagTextsReachSubRows();
    void deletingARowDeletesItsSubRows();
};

// A variant manager offers the three types without any registration call:
// they come with the library of the flag managers.
void tst_FlagPropertyManager::typesAndAttributes()
{
    QtVariantPropertyManager manager;
    const int flag = QtVariantPropertyManager::flagTypeId();
    const int flagEnum = QtVariantPropertyManager::flagEnumTypeId();
    const int flagInt = QtVariantPropertyManager::flagIntTypeId();
    QVERIFY(flag != flagEnum && flagEnum != flagInt && flag != flagInt);
    for (int type : {flag, flagEnum, flagInt}) {
        QVERIFY(manager.isPropertyTypeSupported(type));
        // All three types report Int as their value type.
        QCOMPARE(manager.valueType(type), int(QMetaType::Int));
    }
    QCOMPARE(manager.attributes(flag), (QStringList{"flagNames", "trueText", "falseText"}));
    QCOMPARE(manager.attributes(flagEnum), (QStringList{"flagNames", "itemBits", "itemEnumNames"}));
    QCOMPARE(manager.attributes(flagInt),
             (QStringList{"flagNames", "itemBits", "minimum", "maximum", "singleStep", "base"}));
    QCOMPARE(manager.attributeType(flagEnum, QStringLiteral("itemEnumNames")),
             int(QMetaType::QStringList));
}

void tst_FlagPropertyManager::rowText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("flagNames");
    QTest::addColumn<int>("itemBits");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    const int flag = QtVariantPropertyManager::flagTypeId();
    const int flagEnum = QtVariantPropertyManager::flagEnumTypeId();
    const int flagInt = QtVariantPropertyManager::flagIntTypeId();
    const QStringList pqr{"P", "Q", "R"};
    // Bit i maps to name i, and set names are joined with '|': 5 = 101b gives P|R, and 0 gives an
    // empty text.
    QTest::newRow("flags P|R") << flag << pqr << 1 << 5 << "P|R";
    QTest::newRow("flags none set") << flag << pqr << 1 << 0 << "";
    QTest::newRow("flags all set") << flag << pqr << 1 << 7 << "P|Q|R";
    // Fields are read lowest first: 0x301 with 4-bit fields gives 1, 0 and 3. The row text shows
    // numbers for both field types.
    QTest::newRow("enum fields 1|0|3") << flagEnum << names(3) << 4 << 0x301 << "1|0|3";
    QTest::newRow("int fields 1|0|3") << flagInt << names(3) << 4 << 0x301 << "1|0|3";
    // 0xff7f with 8-bit fields gives 0x7f = 127, then 0xff = 255.
    QTest::newRow("int bytes") << flagInt << names(2) << 8 << 0xff7f << "127|255";
    // A 32-bit field is printed unsigned, so all ones reads 4294967295, not -1.
    QTest::newRow("int full word") << flagInt << names(1) << 32 << int(0xffffffffu) << "4294967295";
    // Five 8-bit fields span 40 bits. Fields 0-3 come from 0xff0000ff as 255, 0, 0, 255, and field
    // 4 lies past bit 31 and reads 0.
    QTest::newRow("fields past bit 31 read 0")
            << flagInt << names(5) << 8 << int(0xff0000ffu) << "255|0|0|255|0";
}

void tst_FlagPropertyManager::rowText()
{
    QFETCH(int, type);
    QFETCH(QStringList, flagNames);
    QFETCH(int, itemBits);
    QFETCH(int, value);
    QFETCH(QString, text);
    QtVariantPropertyManager manager;
    QVariantMap attributes;
    // Plain flag rows have no itemBits attribute, so it is only set for the two field types.
    if (type != QtVariantPropertyManager::flagTypeId())
        attributes.insert(QStringLiteral("itemBits"), itemBits);
    QtVariantProperty *row = makeRow(manager, type, attributes, flagNames);
    row->setValue(value);
    QCOMPARE(row->valueText(), text);
}

void tst_FlagPropertyManager::valueCoversOnlyItems_data()
{
    QTest::addColumn<int>("flagCount");
    QTest::addColumn<int>("itemBits");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    // The kept width is names × itemBits bits: 2 × 1 gives mask 3, so 7 is stored as 3.
    QTest::newRow("two one-bit names keep 2 bits") << 2 << 1 << 7 << 3;
    // 3 × 4 = 12 bits, so 0xffff is kept as 0xfff.
    QTest::newRow("three 4-bit names keep 12 bits") << 3 << 4 << 0xffff << 0xfff;
    QTest::newRow("no names keep nothing") << 0 << 4 << 0xff << 0;
    QTest::newRow("width 0 keeps nothing") << 3 << 0 << 0xff << 0;
    // A negative width is clamped to 0, which the range check after setItemBits confirms.
    QTest::newRow("negative width is 0") << 3 << -4 << 0xff << 0;
    QTest::newRow("32 bits exactly") << 8 << 4 << int(0xf0000001u) << int(0xf0000001u);
    // 5 × 8 = 40 exceeds 32, so every bit is kept and -1 stays -1.
    QTest::newRow("more than 32 bits keep all") << 5 << 8 << -1 << -1;
    // A width of 40 is clamped to 32, so the single field keeps bit 31.
    QTest::newRow("width above 32 is 32") << 1 << 40 << int(0x80000000u) << int(0x80000000u);
}

void tst_FlagPropertyManager::valueCoversOnlyItems()
{
    QFETCH(int, flagCount);
    QFETCH(int, itemBits);
    QFETCH(int, value);
    QFETCH(int, stored);
    QtFlagIntPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(flagCount));
    manager.setItemBits(row, itemBits);
    QVERIFY(manager.itemBits(row) >= 0 && manager.itemBits(row) <= 32);
    QSignalSpy changed(&manager, &QtAbstractFlagPropertyManager::valueChanged);
    manager.setValue(row, value);
    QCOMPARE(manager.value(row), stored);
    // Exactly one valueChanged, carrying the masked value. It comes even when the stored value is
    // 0, because the row had no value before.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(1).toInt(), stored);
}

void tst_FlagPropertyManager::equalValueDoesNothing()
{
    QtFlagPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(2));
    // The row holds 3 before the spies start.
    manager.setValue(row, 3);
    QSignalSpy values(&manager, &QtAbstractFlagPropertyManager::valueChanged);
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    QSignalSpy subs(manager.subBoolPropertyManager(), &QtBoolPropertyManager::valueChanged);
    manager.setValue(row, 3);
    manager.setValue(row, 7); // the same once masked to the two items
    // Neither the row manager nor the bool sub-row manager sends any signal for an equal value.
    QCOMPARE(values.count() + changed.count() + subs.count(), 0);
}

void tst_FlagPropertyManager::unsetUntilFirstValue()
{
    // No value has been read yet: the row shows nothing, and any first
    // value takes effect, even all ones or zero.
    QtFlagEnumPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(2));
    manager.setItemBits(row, 4);
    manager.setItemEnumNames(row, names(16));
    QVERIFY(!manager.hasValueSet(row));
    QCOMPARE(row->valueText(), QString());
    QSignalSpy values(&manager, &QtAbstractFlagPropertyManager::valueChanged);
    // Zero counts as a change from the unset state.
    manager.setValue(row, 0);
    QVERIFY(manager.hasValueSet(row));
    QCOMPARE(values.count(), 1);
    // The row text shows the field numbers, not the entry names from itemEnumNames.
    QCOMPARE(row->valueText(), QStringLiteral("0|0"));

    QtProperty *other = manager.addProperty();
    manager.setFlagNames(other, names(1));
    manager.setItemBits(other, 32);
    // All ones into a 32-bit field is kept whole and reported as a change.
    manager.setValue(other, -1);
    QCOMPARE(values.count(), 2);
    QCOMPARE(manager.value(other), -1);
}

void tst_FlagPropertyManager::subRowsFollowValue()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *row = makeRow(manager, QtVariantPropertyManager::flagIntTypeId(),
                                     {{"itemBits", 4}}, names(3));
    QCOMPARE(row->subProperties().size(), 3);
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);
    // 0x3a1 with 4-bit fields gives 1, 0xa and 3, lowest first.
    row->setValue(0x3a1);
    QCOMPARE(sub(row, 0)->value(), QVariant(1));
    QCOMPARE(sub(row, 1)->value(), QVariant(0xa));
    QCOMPARE(sub(row, 2)->value(), QVariant(3));
    QCOMPARE(sub(row, 1)->propertyName(), QStringLiteral("F1"));
    QCOMPARE(sub(row, 1)->propertyType(), int(QMetaType::Int));
    // Three sub-rows changed, then the row itself.
    QCOMPARE(values.count(), 4);
    // The row's own signal comes last and carries the full value.
    QCOMPARE(values.last().at(0).value<QtProperty *>(), row);
    QCOMPARE(values.last().at(1).value<QVariant>(), QVariant(0x3a1));
}

void tst_FlagPropertyManager::tickingAFlag()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *row =
            makeRow(manager, QtVariantPropertyManager::flagTypeId(), {}, {"P", "Q", "R"});
    // 5 sets P and R, so Q (bit 1) reads false.
    row->setValue(5);
    QtVariantProperty *q = sub(row, 1);
    QCOMPARE(q->propertyType(), int(QMetaType::Bool));
    QCOMPARE(q->value(), QVariant(false));
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);
    // Ticking Q sets bit 1: 5 | 2 = 7. any_of is used because the sub-row's own signal is recorded
    // too.
    q->setValue(true);
    QCOMPARE(row->value(), QVariant(7));
    QCOMPARE(row->valueText(), QStringLiteral("P|Q|R"));
    QVERIFY(std::any_of(values.cbegin(), values.cend(), [row](const QList<QVariant> &args) {
        return args.at(0).value<QtProperty *>() == row && args.at(1).value<QVariant>() == 7;
    }));
    // Clearing P gives 7 & ~1 = 6.
    sub(row, 0)->setValue(false);
    QCOMPARE(row->value(), QVariant(6));
}

void tst_FlagPropertyManager::choosingAnEnumEntry()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *row = makeRow(
            manager, QtVariantPropertyManager::flagEnumTypeId(),
            {{"itemBits", 4}, {"itemEnumNames", QStringList{"a", "b", "c", "d"}}}, names(3));
    // Field 1 of 0x301 is 0, so its sub-row shows entry "a".
    row->setValue(0x301);
    QtVariantProperty *field = sub(row, 1);
    QCOMPARE(field->propertyType(), QtVariantPropertyManager::enumTypeId());
    QCOMPARE(field->attributeValue(QStringLiteral("enumNames")),
             QVariant(QStringList{"a", "b", "c", "d"}));
    QCOMPARE(field->valueText(), QStringLiteral("a"));
    // Entry 2 goes into bits 4-7: 0x301 becomes 0x321, while the row text stays numeric.
    field->setValue(2);
    QCOMPARE(row->value(), QVariant(0x321));
    QCOMPARE(row->valueText(), QStringLiteral("1|2|3"));
}

void tst_FlagPropertyManager::fieldIsMaskedToItsWidth_data()
{
    // Three 4-bit fields holding 0x321; one field gets a value its four
    // bits cannot hold. Only that field may change.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("stored");
    const int flagInt = QtVariantPropertyManager::flagIntTypeId();
    // -1 is within the sub-row's range of -8 to 100, and masked to 4 bits it becomes 0xf in field
    // 1: 0x321 becomes 0x3f1.
    QTest::newRow("negative int") << flagInt << 1 << -1 << 0x3f1;
    // 20 = 0x14 masked to 0x4 replaces field 0: 0x320 | 4 = 0x324.
    QTest::newRow("int above 15") << flagInt << 0 << 20 << 0x324;
    // 0x1f is cut to 0xf in field 2, and nothing lands above bit 11: 0xf21.
    QTest::newRow("int into the top field") << flagInt << 2 << 0x1f << 0xf21;
    // Entries 17 and 18 exist among the 20 names but do not fit in 4 bits. Unlike integer fields,
    // they are refused: the value stays 0x321 and the sub-row goes back to the field's old entry.
    QTest::newRow("enum entry 17")
            << QtVariantPropertyManager::flagEnumTypeId() << 0 << 17 << 0x321;
    QTest::newRow("enum entry 18")
            << QtVariantPropertyManager::flagEnumTypeId() << 1 << 18 << 0x321;
}

void tst_FlagPropertyManager::fieldIsMaskedToItsWidth()
{
    QFETCH(int, type);
    QFETCH(int, field);
    QFETCH(int, input);
    QFETCH(int, stored);
    QtVariantPropertyManager manager;
    QtVariantProperty *row = makeRow(
            manager, type,
            {{"itemBits", 4}, {"itemEnumNames", names(20)}, {"minimum", -8}, {"maximum", 100}},
            names(3));
    row->setValue(0x321);
    sub(row, field)->setValue(input);
    QCOMPARE(row->value().toInt(), stored);
    // The sub-row shows what the field now holds.
    QCOMPARE(sub(row, field)->value().toInt(), (stored >> (4 * field)) & 0xf);
}

void tst_FlagPropertyManager::bit31IsAnOrdinaryBit()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *flags =
            makeRow(manager, QtVariantPropertyManager::flagTypeId(), {}, names(32));
    // With 32 names, bit 31 is the sign bit of the int value and is still shown as F31.
    flags->setValue(int(0x80000001u));
    QCOMPARE(flags->value().toInt(), int(0x80000001u));
    QCOMPARE(flags->valueText(), QStringLiteral("F0|F31"));
    QCOMPARE(sub(flags, 31)->value(), QVariant(true));
    // Setting bit 30 gives 0xc0000001, and clearing bit 31 then gives 0x40000001.
    sub(flags, 30)->setValue(true);
    QCOMPARE(flags->value().toInt(), int(0xc0000001u));
    sub(flags, 31)->setValue(false);
    QCOMPARE(flags->value().toInt(), 0x40000001);

    // A drive that sets bit 31 of a 32-bit field row is shown, not ignored.
    QtVariantProperty *word = makeRow(manager, QtVariantPropertyManager::flagIntTypeId(),
                                      {{"itemBits", 32}}, names(1));
    word->setValue(5);
    // 5 is set first so that 0x80000000 is a real change that must not be dropped.
    word->setValue(int(0x80000000u));
    QCOMPARE(word->value().toInt(), int(0x80000000u));
    QCOMPARE(sub(word, 0)->value().toInt(), int(0x80000000u));
    // -1 written to the 32-bit sub-row fills the whole field.
    sub(word, 0)->setValue(-1);
    QCOMPARE(word->value().toInt(), -1);
}

void tst_FlagPropertyManager::enumFieldWithoutName()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *row =
            makeRow(manager, QtVariantPropertyManager::flagEnumTypeId(),
                    {{"itemBits", 4}, {"itemEnumNames", QStringList{"a", "b"}}}, names(2));
    // Field 1 holds 1, which is entry "b".
    row->setValue(0x15); // field 0 = 5 has no name
    // With only two names there is no entry 5, so the sub-row shows -1 for no selection.
    QCOMPARE(sub(row, 0)->value(), QVariant(-1));
    QCOMPARE(sub(row, 1)->value(), QVariant(1));
    QCOMPARE(row->value(), QVariant(0x15)); // showing no selection did not change the field
    // Six names make entry 5 ("F5") exist, and the sub-row picks it up.
    row->setAttribute(QStringLiteral("itemEnumNames"), names(6));
    QCOMPARE(sub(row, 0)->value(), QVariant(5));
    QCOMPARE(sub(row, 0)->valueText(), QStringLiteral("F5"));
    // Shrinking the names list again leaves the value as the drive sent it.
    row->setAttribute(QStringLiteral("itemEnumNames"), QStringList{"a"});
    QCOMPARE(row->value(), QVariant(0x15));
}

void tst_FlagPropertyManager::settingsDoNotChangeTheValue()
{
    // A narrower range makes the sub-row show a clamped value; the register
    // value behind it stays as the drive sent it.
    QtFlagIntPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(2));
    manager.setItemBits(row, 4);
    manager.setValue(row, 0xf3);
    QSignalSpy values(&manager, &QtAbstractFlagPropertyManager::valueChanged);
    // Range, step and base only change the sub-row settings and send no valueChanged.
    manager.setRange(row, 0, 10);
    manager.setSingleStep(row, 2);
    manager.setBase(row, 16);
    QCOMPARE(values.count(), 0);
    QCOMPARE(manager.value(row), 0xf3);
    QtIntPropertyManager *ints = manager.subIntPropertyManager();
    QtProperty *high = row->subProperties().at(1);
    // The high field holds 0xf = 15, shown clamped to the maximum of 10 and written in base 16 as
    // 0xa.
    QCOMPARE(ints->value(high), 10);
    QCOMPARE(ints->maximum(high), 10);
    QCOMPARE(ints->singleStep(high), 2);
    QCOMPARE(high->valueText(), QStringLiteral("0xa"));
    // A maximum below the minimum drags the minimum down to -3, and the row value stays 0xf3.
    manager.setMaximum(row, -3); // the minimum follows down
    QCOMPARE(manager.minimum(row), -3);
    QCOMPARE(ints->minimum(high), -3);
    QCOMPARE(manager.value(row), 0xf3);
}

void tst_FlagPropertyManager::itemBitsRecutSubRows()
{
    QtFlagIntPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(2));
    manager.setItemBits(row, 8);
    // 0x1234 with 8-bit fields gives 0x34 = 52, then 0x12 = 18.
    manager.setValue(row, 0x1234);
    QCOMPARE(row->valueText(), QStringLiteral("52|18"));
    manager.setItemBits(row, 4);
    QCOMPARE(manager.value(row), 0x1234); // kept until the next value
    // Recut to 4 bits, the kept 0x1234 reads 4, then 3.
    QCOMPARE(row->valueText(), QStringLiteral("4|3"));
    QCOMPARE(manager.subIntPropertyManager()->value(row->subProperties().at(1)), 3);
    manager.setValue(row, 0x1234);
    // The next value is masked to 2 × 4 bits, so only 0x34 is kept.
    QCOMPARE(manager.value(row), 0x34);
}

void tst_FlagPropertyManager::flagNamesRebuildSubRows()
{
    QtVariantPropertyManager manager;
    QtVariantProperty *row = makeRow(manager, QtVariantPropertyManager::flagTypeId(),
                                     {{"trueText", "ON"}}, {"P", "Q", "R"});
    row->setValue(5);
    QSignalSpy destroyed(&manager, &QtAbstractPropertyManager::propertyDestroyed);
    QSignalSpy attributes(&manager, &QtVariantPropertyManager::attributeChanged);
    // The three old sub-rows are destroyed and two new ones built. A takes bit 0 of 5 (true) and B
    // takes bit 1 (false), and bit 2 no longer has a name, so the row text is A alone. The new
    // sub-rows keep trueText.
    row->setAttribute(QStringLiteral("flagNames"), QStringList{"A", "B"});
    QCOMPARE(destroyed.count(), 3);
    QCOMPARE(row->subProperties().size(), 2);
    QCOMPARE(sub(row, 0)->propertyName(), QStringLiteral("A"));
    QCOMPARE(sub(row, 0)->value(), QVariant(true)); // from the current value
    QCOMPARE(sub(row, 1)->value(), QVariant(false));
    QCOMPARE(sub(row, 0)->valueText(), QStringLiteral("ON"));
    QCOMPARE(row->valueText(), QStringLiteral("A"));
    // Only one attributeChanged is sent, for flagNames.
    QCOMPARE(attributes.count(), 1);
    QCOMPARE(attributes.at(0).at(1).toString(), QStringLiteral("flagNames"));

    QtFlagPropertyManager flags;
    QtProperty *plain = flags.addProperty();
    QSignalSpy namesChanged(&flags, &QtAbstractFlagPropertyManager::flagNamesChanged);
    flags.setFlagNames(plain, {"X"});
    // Setting the same names a second time sends no flagNamesChanged.
    flags.setFlagNames(plain, {"X"});
    QCOMPARE(namesChanged.count(), 1);
}

void tst_FlagPropertyManager::flagTextsReachSubRows()
{
    QtFlagPropertyManager manager;
    QtProperty *row = manager.addProperty();
    manager.setFlagNames(row, names(2));
    manager.setValue(row, 1);
    // Texts set after the value still reach the existing sub-rows and leave the value untouched.
    manager.setTrueText(row, QStringLiteral("开"));
    manager.setFalseText(row, QStringLiteral("关"));
    QCOMPARE(row->subProperties().at(0)->valueText(), QStringLiteral("开"));
    QCOMPARE(row->subProperties().at(1)->valueText(), QStringLiteral("关"));
    QCOMPARE(manager.value(row), 1);
}

void tst_FlagPropertyManager::deletingARowDeletesItsSubRows()
{
    QtVariantPropertyManager manager;
    const int before = manager.properties().size();
    QtVariantProperty *group = manager.addProperty(QtVariantPropertyManager::groupTypeId());
    QtVariantProperty *row = makeRow(manager, QtVariantPropertyManager::flagEnumTypeId(),
                                     {{"itemBits", 2}}, names(4));
    group->addSubProperty(row);
    // Six properties are added: the group, the row and its four sub-rows.
    QCOMPARE(manager.properties().size(), before + 6);
    // Deleting the row also takes it out of the group and deletes its four sub-rows, leaving only
    // the group.
    delete row;
    QVERIFY(group->subProperties().isEmpty());
    QCOMPARE(manager.properties().size(), before + 1);

    // A sub-row deleted on its own leaves the others working.
    QtVariantProperty *flags =
            makeRow(manager, QtVariantPropertyManager::flagTypeId(), {}, names(3));
    flags->setValue(0);
    // After Q is deleted, the sub-rows are P and R, so index 1 is now R; ticking it sets bit 2,
    // which gives 4.
    delete sub(flags, 1);
    QCOMPARE(flags->subProperties().size(), 2);
    sub(flags, 1)->setValue(true);
    QCOMPARE(flags->value(), QVariant(4));
}

QTEST_GUILESS_MAIN(tst_FlagPropertyManager)
#include "tst_flagpropertymanager.moc"
