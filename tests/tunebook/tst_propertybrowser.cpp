// The tree browser: items follow the properties, values are refreshed, and
// editors open only for managers with a factory and die safely with their row.
#include <qtflagpropertymanager.h>
#include <qttreepropertybrowser.h>
#include <qtvarianteditorfactory.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds QtTreePropertyBrowser instances over QtVariantPropertyManager properties and checks the
// browser's items and tree rows as the property tree changes. The helpers read the browser back
// through its QTreeWidget: rows are found by exact name at any depth, and the open editor is the
// newest visible check box, spin box or combo box on the viewport. Editing needs a factory
// registered for a property's manager, so most editor tests use a Fixture whose browser has a
// factory for the editable manager only. The teardown tests delete rows, names, managers or
// factories while an editor is open, and check that the editor is dropped or stops writing.
QStringList childNames(const QtBrowserItem *item)
{
    QStringList names;
    for (const QtBrowserItem *child : item->children())
        names.append(child->property()->propertyName());
    return names;
}

QTreeWidget *treeOf(QtTreePropertyBrowser &browser)
{
    // Returns the browser's QTreeWidget, which gives access to its rows, header and viewport.
    return browser.findChild<QTreeWidget *>();
}

// The editor open in the browser: the last one made that is not on its way
// out (a closed editor is hidden at once and deleted later).
QWidget *visibleEditor(QtTreePropertyBrowser &browser)
{
    // Editors are direct children of the tree's viewport, and searching from the end finds the
    // newest one first.
    const QList<QWidget *> children = treeOf(browser)->viewport()->findChildren<QWidget *>(
            QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QWidget *editor = *it;
        // Only these three editor classes count as editors.
        const bool isEditor = qobject_cast<QCheckBox *>(editor) ||
                qobject_cast<QSpinBox *>(editor) || qobject_cast<QComboBox *>(editor);
        if (isEditor && !editor->isHidden())
            return editor;
    }
    return nullptr;
}

// The tree row that shows the property at the top level, or under `parent`.
QTreeWidgetItem *rowOf(QtTreePropertyBrowser &browser, const QString &name)
{
    const QList<QTreeWidgetItem *> found =
            treeOf(browser)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    // Returns null unless exactly one row carries the name, so a duplicated row fails in the same
    // way as a missing one.
    return found.size() == 1 ? found.first() : nullptr;
}

} // namespace

// Each test builds its own managers and browser, so nothing carries over between test functions.
class tst_PropertyBrowser : public QObject
{
    Q_OBJECT
private slots:
    // The flag row types come with the library of the flag managers, loaded
    // here as in the program by a use of it.
    void initTestCase()
    {
        QCOMPARE(QtAbstractFlagPropertyManager::staticMetaObject.className(),
                 "QtAbstractFlagPropertyManager");
    }
    void itemsFollowProperties();
    void sharedSubPropertyHasAnItemPerParent();
    void flagNamesRebuildItems();
    void valuesAreRefreshed();
    void visibilityAndSplitter();
    void clearKeepsProperties();
    void editorsOnlyWithAFactory_data();
    void editorsOnlyWithAFactory();
    void editorsShowAndEditTheRow();
    void editableRowInReadOnlyGroup();
    void deletingARowWithItsEditorOpen_data();
    void deletingARowWithItsEditorOpen();
    void browserOwningItsManagers_data();
    void browserOwningItsManagers();

private:
    // Members are destroyed in reverse order, so the browser goes first, before the factory and
    // managers it was given.
    struct Fixture
    {
        Fixture()
        {
            // Only the editable manager gets the factory, so readOnly rows never open an editor.
            browser.setFactoryForManager(&editable, &factory);
            browser.resize(400, 300);
            browser.show();
        }
        QtVariantPropertyManager readOnly;
        QtVariantPropertyManager editable;
        QtVariantEditorFactory factory;
        QtTreePropertyBrowser browser;
    };
    QWidget *openEditor(Fixture &f, QtProperty *property);
};

void tst_PropertyBrowser::itemsFollowProperties()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    // A real tree view with a header, so the usual style sheets apply.
    QVERIFY(browser.findChild<QTreeView *>());
    QVERIFY(browser.findChild<QHeaderView *>());
    QtVariantProperty *group = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "G");
    QtVariantProperty *a = manager.addProperty(QMetaType::Int, "a");
    QtVariantProperty *c = manager.addProperty(QMetaType::Int, "c");
    group->addSubProperty(a);
    group->addSubProperty(c);
    QtBrowserItem *groupItem = browser.addProperty(group);
    QVERIFY(groupItem);
    // A second addProperty of the same property returns null.
    QVERIFY(!browser.addProperty(group)); // once at the top level
    QCOMPARE(browser.topLevelItems(), QList<QtBrowserItem *>{groupItem});
    QCOMPARE(childNames(groupItem), (QStringList{"a", "c"}));
    // Sub-items know their parent item.
    QCOMPARE(groupItem->children().at(0)->parent(), groupItem);

    QtVariantProperty *b = manager.addProperty(QMetaType::Int, "b");
    // insertSubProperty places b after a.
    group->insertSubProperty(b, a);
    QCOMPARE(childNames(groupItem), (QStringList{"a", "b", "c"}));
    // b gets exactly one item, under the group.
    QCOMPARE(browser.items(b).size(), 1);
    QTreeWidgetItem *groupRow = rowOf(browser, "G");
    QCOMPARE(groupRow->childCount(), 3);
    QCOMPARE(groupRow->child(1)->text(0), QStringLiteral("b"));

    // Removing a sub-property removes its item but keeps the property itself.
    group->removeSubProperty(a);
    QCOMPARE(childNames(groupItem), (QStringList{"b", "c"}));
    QVERIFY(browser.items(a).isEmpty());
    // Deleting a property drops its items and its tree rows too.
    delete c;
    QCOMPARE(childNames(groupItem), QStringList{"b"});
    QCOMPARE(groupRow->childCount(), 1);

    QtVariantProperty *top = manager.addProperty(QMetaType::Bool, "top");
    // With a null "after" property, the new property goes to the front, so top comes before G.
    browser.insertProperty(top, nullptr);
    QCOMPARE(browser.properties(), (QList<QtProperty *>{top, group}));
    QCOMPARE(treeOf(browser)->topLevelItem(0)->text(0), QStringLiteral("top"));
    // Deleting the group removes its row and every item below it, b's included.
    delete group;
    QCOMPARE(browser.properties(), QList<QtProperty *>{top});
    QVERIFY(browser.items(b).isEmpty());
    QCOMPARE(treeOf(browser)->topLevelItemCount(), 1);
}

void tst_PropertyBrowser::sharedSubPropertyHasAnItemPerParent()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    QtVariantProperty *g1 = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "g1");
    QtVariantProperty *g2 = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "g2");
    QtVariantProperty *shared = manager.addProperty(QMetaType::Int, "shared");
    g1->addSubProperty(shared);
    g2->addSubProperty(shared);
    browser.addProperty(g1);
    browser.addProperty(g2);
    // One property under two parents gets one item per parent, and removing g1 leaves only the
    // item under g2.
    QCOMPARE(browser.items(shared).size(), 2);
    browser.removeProperty(g1);
    QCOMPARE(browser.items(shared).size(), 1);
    QCOMPARE(browser.items(shared).first()->parent()->property(), g2);
}

void tst_PropertyBrowser::flagNamesRebuildItems()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    QtVariantProperty *row = manager.addProperty(QtVariantPropertyManager::flagTypeId(), "flags");
    row->setAttribute("flagNames", QStringList{"P", "Q", "R"});
    QtBrowserItem *item = browser.addProperty(row);
    // Each flag name becomes a child item and row.
    QCOMPARE(childNames(item), (QStringList{"P", "Q", "R"}));
    row->setAttribute("flagNames", QStringList{"X", "Y"});
    // New names replace the child items and rows, so three become two.
    QCOMPARE(childNames(item), (QStringList{"X", "Y"}));
    QCOMPARE(rowOf(browser, "flags")->childCount(), 2);
    // The value 2 sets bit 1, so Y shows True and the flag row lists Y.
    row->setValue(2);
    QCOMPARE(rowOf(browser, "Y")->text(1), QStringLiteral("True"));
    QCOMPARE(rowOf(browser, "flags")->text(1), QStringLiteral("Y"));
}

void tst_PropertyBrowser::valuesAreRefreshed()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    QtVariantProperty *number = manager.addProperty(QMetaType::Int, "number");
    number->setAttribute("base", 16);
    number->setValue(255);
    QtVariantProperty *fields =
            manager.addProperty(QtVariantPropertyManager::flagEnumTypeId(), "f");
    fields->setAttribute("flagNames", QStringList{"lo", "hi"});
    fields->setAttribute("itemBits", 4);
    fields->setAttribute("itemEnumNames", QStringList{"off", "on", "auto"});
    fields->setValue(0x21);
    browser.addProperty(number);
    browser.addProperty(fields);
    // Base 16 shows 255 as 0xff.
    QCOMPARE(rowOf(browser, "number")->text(1), QStringLiteral("0xff"));
    // With four bits per item, 0x21 splits into lo = 1 ("on") and hi = 2 ("auto").
    QCOMPARE(rowOf(browser, "hi")->text(1), QStringLiteral("auto"));

    // Value, tooltip and name changes all reach the existing row without re-adding the property.
    number->setValue(16);
    number->setToolTip("Tip");
    number->setPropertyName("renamed");
    QTreeWidgetItem *numberRow = rowOf(browser, "renamed");
    QVERIFY(numberRow);
    QCOMPARE(numberRow->text(1), QStringLiteral("0x10"));
    QCOMPARE(numberRow->toolTip(0), QStringLiteral("Tip"));
    fields->setValue(0x10);
    // 0x10 gives lo = 0 and hi = 1, and the row's text lists the field values as 0|1.
    QCOMPARE(rowOf(browser, "f")->text(1), QStringLiteral("0|1"));
    QCOMPARE(rowOf(browser, "lo")->text(1), QStringLiteral("off"));
}

void tst_PropertyBrowser::visibilityAndSplitter()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    browser.setResizeMode(QtTreePropertyBrowser::Interactive);
    QCOMPARE(browser.resizeMode(), QtTreePropertyBrowser::Interactive);
    browser.resize(500, 300);
    browser.show();
    QtVariantProperty *group = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "G");
    QtVariantProperty *x = manager.addProperty(QMetaType::Int, "x");
    group->addSubProperty(x);
    QtBrowserItem *groupItem = browser.addProperty(group);
    QtBrowserItem *xItem = groupItem->children().first();
    QVERIFY(browser.isItemVisible(xItem));
    // Hiding an item hides its tree row, and showing it again restores the row.
    browser.setItemVisible(xItem, false);
    QVERIFY(!browser.isItemVisible(xItem));
    QVERIFY(rowOf(browser, "x")->isHidden());
    browser.setItemVisible(xItem, true);
    QVERIFY(!rowOf(browser, "x")->isHidden());

    browser.setSplitterPosition(123);
    QCOMPARE(browser.splitterPosition(), 123);
    browser.setSplitterPosition(250);
    // The splitter position is the width of header section 0.
    QCOMPARE(treeOf(browser)->header()->sectionSize(0), 250);
}

void tst_PropertyBrowser::clearKeepsProperties()
{
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser browser;
    QtVariantProperty *a = manager.addProperty(QMetaType::Int, "a");
    browser.addProperty(a);
    browser.addProperty(manager.addProperty(QMetaType::Bool, "b"));
    // clear removes the items and rows but leaves the properties to their manager.
    browser.clear();
    QVERIFY(browser.topLevelItems().isEmpty());
    QCOMPARE(treeOf(browser)->topLevelItemCount(), 0);
    a->setValue(3); // still usable, and no longer watched by the browser
    QCOMPARE(browser.addProperty(a)->property(), a);
}

// Returns null when the property has no item in the browser. Otherwise it calls editItem on the
// first item and returns the newest visible editor, or null when none opened.
QWidget *tst_PropertyBrowser::openEditor(Fixture &f, QtProperty *property)
{
    const QList<QtBrowserItem *> items = f.browser.items(property);
    if (items.isEmpty())
        return nullptr;
    f.browser.editItem(items.first());
    return visibleEditor(f.browser);
}

void tst_PropertyBrowser::editorsOnlyWithAFactory_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("subRow"); // -1: the row itself
    QTest::addColumn<QByteArray>("editorClass"); // empty: no editor
    const int flag = QtVariantPropertyManager::flagTypeId();
    const int flagEnum = QtVariantPropertyManager::flagEnumTypeId();
    const int flagInt = QtVariantPropertyManager::flagIntTypeId();
    QTest::newRow("bool") << true << int(QMetaType::Bool) << -1 << QByteArray("QCheckBox");
    QTest::newRow("int") << true << int(QMetaType::Int) << -1 << QByteArray("QSpinBox");
    QTest::newRow("enum") << true << QtVariantPropertyManager::enumTypeId() << -1
                          << QByteArray("QComboBox");
    // Group rows and the flag row itself get no editor, while the flag's bits do.
    QTest::newRow("group") << true << QtVariantPropertyManager::groupTypeId() << -1 << QByteArray();
    QTest::newRow("flag row") << true << flag << -1 << QByteArray();
    QTest::newRow("flag bit") << true << flag << 1 << QByteArray("QCheckBox");
    QTest::newRow("flag-enum field") << true << flagEnum << 0 << QByteArray("QComboBox");
    QTest::newRow("flag-int field") << true << flagInt << 1 << QByteArray("QSpinBox");
    // Rows of the manager without a factory get no editor, and neither do their sub-rows.
    QTest::newRow("read-only int") << false << int(QMetaType::Int) << -1 << QByteArray();
    QTest::newRow("read-only flag bit") << false << flag << 0 << QByteArray();
}

void tst_PropertyBrowser::editorsOnlyWithAFactory()
{
    QFETCH(bool, editable);
    QFETCH(int, type);
    QFETCH(int, subRow);
    QFETCH(QByteArray, editorClass);
    Fixture f;
    QtVariantPropertyManager &manager = editable ? f.editable : f.readOnly;
    QtVariantProperty *row = manager.addProperty(type, "row");
    // Both name lists are set on every type, so flag-type rows have sub-rows 0 and 1 and the enum
    // row has two entries.
    row->setAttribute("flagNames", QStringList{"a", "b"});
    row->setAttribute("enumNames", QStringList{"a", "b"});
    f.browser.addProperty(row);
    QtProperty *target = subRow < 0 ? row : row->subProperties().at(subRow);
    QWidget *editor = openEditor(f, target);
    // No editor compares as an empty class name.
    QCOMPARE(editor ? QByteArray(editor->metaObject()->className()) : QByteArray(), editorClass);
}

void tst_PropertyBrowser::editorsShowAndEditTheRow()
{
    Fixture f;
    QtVariantProperty *number = f.editable.addProperty(QMetaType::Int, "number");
    number->setAttribute("minimum", 0);
    number->setAttribute("maximum", 300);
    number->setAttribute("singleStep", 5);
    number->setAttribute("base", 16);
    number->setValue(255);
    f.browser.addProperty(number);
    auto *spin = qobject_cast<QSpinBox *>(openEditor(f, number));
    QVERIFY(spin);
    // The spin box takes the row's value, maximum, step and base, so it shows 255 as 0xff.
    QCOMPARE(spin->value(), 255);
    QCOMPARE(spin->maximum(), 300);
    QCOMPARE(spin->singleStep(), 5);
    QCOMPARE(spin->displayIntegerBase(), 16);
    QCOMPARE(spin->text(), QStringLiteral("0xff"));
    // Editor and property follow each other in both directions.
    spin->setValue(17);
    QCOMPARE(number->value(), QVariant(17));
    number->setValue(40);
    QCOMPARE(spin->value(), 40);
    // Lowering the maximum to 20 also clamps the editor's 40 to 20.
    number->setAttribute("maximum", 20);
    QCOMPARE(spin->maximum(), 20);
    QCOMPARE(spin->value(), 20);

    QtVariantProperty *flags =
            f.editable.addProperty(QtVariantPropertyManager::flagTypeId(), "flags");
    flags->setAttribute("flagNames", QStringList{"P", "Q", "R"});
    flags->setAttribute("trueText", "ON");
    flags->setAttribute("falseText", "OFF");
    // 5 sets P and R, so Q, sub-row 1, is off and its box shows the falseText.
    flags->setValue(5);
    f.browser.addProperty(flags);
    auto *box = qobject_cast<QCheckBox *>(openEditor(f, flags->subProperties().at(1)));
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("OFF"));
    // Checking Q adds bit 1, turning 5 into 7 and switching the box to the trueText.
    box->click();
    QCOMPARE(flags->value(), QVariant(7));
    QCOMPARE(box->text(), QStringLiteral("ON"));
    QCOMPARE(rowOf(f.browser, "flags")->text(1), QStringLiteral("P|Q|R"));

    QtVariantProperty *fields =
            f.editable.addProperty(QtVariantPropertyManager::flagEnumTypeId(), "fields");
    fields->setAttribute("flagNames", QStringList{"f0", "f1", "f2"});
    fields->setAttribute("itemBits", 4);
    fields->setAttribute("itemEnumNames", QStringList{"e0", "e1", "e2", "e3"});
    // Four bits per field: 0x301 holds f0 = 1, f1 = 0 and f2 = 3.
    fields->setValue(0x301);
    f.browser.addProperty(fields);
    auto *combo = qobject_cast<QComboBox *>(openEditor(f, fields->subProperties().at(1)));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->currentIndex(), 0);
    // Choosing entry 2 for f1 puts 2 into bits 4 to 7, giving 0x321.
    combo->setCurrentIndex(2);
    QCOMPARE(fields->value(), QVariant(0x321));
}

void tst_PropertyBrowser::editableRowInReadOnlyGroup()
{
    // Parameter rows of the editable manager sit under group rows of the
    // read-only one; the editor follows the row's own manager.
    Fixture f;
    QtVariantProperty *group = f.readOnly.addProperty(QtVariantPropertyManager::groupTypeId(), "G");
    QtVariantProperty *fixed = f.readOnly.addProperty(QMetaType::Int, "fixed");
    QtVariantProperty *free = f.editable.addProperty(QMetaType::Int, "free");
    group->addSubProperty(fixed);
    group->addSubProperty(free);
    QtBrowserItem *groupItem = f.browser.addProperty(group);
    QCOMPARE(childNames(groupItem), (QStringList{"fixed", "free"}));
    // fixed belongs to readOnly, which has no factory, so it gets no editor even though it sits
    // under the same group as free.
    QVERIFY(!openEditor(f, fixed));
    QVERIFY(qobject_cast<QSpinBox *>(openEditor(f, free)));
    // Opening an editor makes its item the current one.
    QCOMPARE(f.browser.currentItem(), f.browser.items(free).first());
    f.browser.setCurrentItem(groupItem);
    QCOMPARE(treeOf(f.browser)->currentItem(), rowOf(f.browser, "G"));

    // Loading another file deletes the groups and the parameters, in either order.
    delete free;
    QCOMPARE(childNames(groupItem), QStringList{"fixed"});
    // Deleting the group removes the rest, the current item included.
    delete group;
    QVERIFY(f.browser.topLevelItems().isEmpty());
    QVERIFY(!f.browser.currentItem());
    // The group's deletion left fixed alive, so it is deleted last.
    delete fixed;
}

void tst_PropertyBrowser::deletingARowWithItsEditorOpen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("subRow");
    QTest::addColumn<QString>("whatGoes"); // "row", "manager", "factory"
    QTest::newRow("int row") << int(QMetaType::Int) << false << "row";
    QTest::newRow("flag bit, row deleted")
            << QtVariantPropertyManager::flagTypeId() << true << "row";
    // Replacing the names with a single one removes sub-row 1 and the field editor open on it.
    QTest::newRow("flag-int field, names replaced")
            << QtVariantPropertyManager::flagIntTypeId() << true << "names";
    QTest::newRow("int row, manager deleted") << int(QMetaType::Int) << false << "manager";
    QTest::newRow("int row, factory deleted") << int(QMetaType::Int) << false << "factory";
}

void tst_PropertyBrowser::deletingARowWithItsEditorOpen()
{
    QFETCH(int, type);
    QFETCH(bool, subRow);
    QFETCH(QString, whatGoes);
    // Allocated on the heap so that one of them can be deleted partway through the test.
    auto *manager = new QtVariantPropertyManager;
    auto *factory = new QtVariantEditorFactory;
    QtTreePropertyBrowser browser;
    browser.setFactoryForManager(manager, factory);
    browser.show();
    QtVariantProperty *row = manager->addProperty(type, "row");
    row->setAttribute("flagNames", QStringList{"a", "b"});
    // Four bits per field for the flag-int row.
    row->setAttribute("itemBits", 4);
    browser.addProperty(row);
    QtProperty *target = subRow ? row->subProperties().at(1) : row;
    browser.editItem(browser.items(target).first());
    // The QPointer shows when the editor has been deleted.
    QPointer<QWidget> editor = visibleEditor(browser);
    QVERIFY(editor);

    if (whatGoes == "row")
        delete row;
    else if (whatGoes == "names")
        row->setAttribute("flagNames", QStringList{"c"});
    else if (whatGoes == "manager")
        delete manager;
    else
        delete factory;

    // Until its owner drops it the editor may still be used: it must not
    // reach the deleted row.
    if (auto *spin = qobject_cast<QSpinBox *>(editor.data()))
        spin->setValue(spin->value() + 1);
    else if (auto *box = qobject_cast<QCheckBox *>(editor.data()))
        box->click();
    // Without its factory the editor stays, but it no longer writes, so the row keeps 0.
    if (whatGoes == "factory") {
        QCOMPARE(row->value(), QVariant(0)); // the editor no longer writes
        // Hidden so that visibleEditor skips it and only a newly opened editor could be found.
        editor->hide();
        QtVariantProperty *other = manager->addProperty(QMetaType::Int, "other");
        // addProperty returns the new item, which is edited at once.
        browser.editItem(browser.addProperty(other));
        QVERIFY(!visibleEditor(browser)); // no factory, no editor
    } else {
        // The editor is deleted later, so the check polls for it.
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 5000);
    }
    // Whatever the test did not delete is deleted here, manager before factory, while the stack
    // browser still exists.
    if (whatGoes != "manager")
        delete manager;
    if (whatGoes != "factory")
        delete factory;
}

void tst_PropertyBrowser::browserOwningItsManagers_data()
{
    QTest::addColumn<bool>("editorOpen");
    QTest::newRow("rows shown") << false;
    QTest::newRow("editor open") << true;
}

// A page may leave its managers and editor factory to the browser; they are
// then deleted by QWidget's destructor, after the browser's own has run.
// The sanitizer build shows any use of the browser's bookkeeping by then.
void tst_PropertyBrowser::browserOwningItsManagers()
{
    QFETCH(bool, editorOpen);
    auto *browser = new QtTreePropertyBrowser;
    // The managers and the factory are children of the browser, so deleting the browser deletes
    // them too.
    auto *readOnly = new QtVariantPropertyManager(browser);
    auto *editable = new QtVariantPropertyManager(browser);
    auto *factory = new QtVariantEditorFactory(browser);
    browser->setFactoryForManager(editable, factory);
    browser->show();
    QtProperty *group = readOnly->addProperty(QtVariantPropertyManager::groupTypeId(), "group");
    QtVariantProperty *row = editable->addProperty(QMetaType::Int, "row");
    QtVariantProperty *flags =
            editable->addProperty(QtVariantPropertyManager::flagTypeId(), "flags");
    flags->setAttribute("flagNames", QStringList{"a", "b"});
    group->addSubProperty(row);
    group->addSubProperty(flags);
    browser->addProperty(group);
    // Watches one manager to show that it went with the browser.
    QPointer<QtVariantPropertyManager> watched(editable);
    if (editorOpen) {
        // The optional open editor is what distinguishes the two data rows at teardown.
        browser->editItem(browser->items(row).first());
        QVERIFY(visibleEditor(*browser));
    }

    delete browser;
    QVERIFY(watched.isNull());
}

QTEST_MAIN(tst_PropertyBrowser)
#include "tst_propertybrowser.moc"
