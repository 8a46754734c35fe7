/*
 * Drives the shared widgets through their public API and simulated input: CheckableComboBox
 * selection text and flags, KmComplexButton's entry menu, FilterWidget options, and whether their
 * icons load. The helpers fill the combo with four levels whose data are the bits 1, 2, 4 and 8,
 * and find the check boxes and the button's two named push buttons. Menu tests queue an answer on
 * a ModalAnswerer before the click that opens the menu. initTestCase runs first and moves the
 * working directory into a temporary directory kept for the whole run.
 */
#include "checkablecombobox.h"
#include "filterwidget.h"
#include "kmcomplexbutton.h"
#include "modalanswerer.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using Flags = QVector<bool>;

class tst_Widgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void comboSelection_data();
    void comboSelection();
    void comboUncheckEmitsOnce();
    void comboPopupKeepsSelectionText();
    void comboClosedBoxKeepsSelectionText_data();
    void comboClosedBoxKeepsSelectionText();

    void buttonAppendMenuNumbers();
    void buttonSetCurrentMenu_data();
    void buttonSetCurrentMenu();
    void buttonPickFromMenu();
    void buttonMenuCancelled();
    void buttonArrowIsTransparent();

    void filterOptions();
    void filterChangedSignals();

    void skinImages();

private:
    // Working directory for the whole run; QTemporaryDir deletes it when the test object goes
    // away.
    QTemporaryDir m_dir;
};

namespace {

// Item texts in row order; the combo joins the checked ones with | in this order.
const QStringList s_levels = {"Error", "Warning", "Infomation", "Debug"};

void fillLevels(CheckableComboBox &combo, const Flags &checked)
{
    // Row i gets data 1 << i, so Error is 1, Warning 2, Infomation 4 and Debug 8; checked must
    // hold at least four flags.
    for (int i = 0; i < s_levels.size(); ++i)
        combo.addItem(s_levels.at(i), 1 << i, checked.at(i));
}

QCheckBox *levelBox(CheckableComboBox &combo, int row)
{
    // The check boxes sit as item widgets in the combo's view, which must be a QListWidget;
    // otherwise the cast gives null.
    auto *list = qobject_cast<QListWidget *>(combo.view());
    return qobject_cast<QCheckBox *>(list->itemWidget(list->item(row)));
}

QPushButton *mainPart(KmComplexButton &button)
{
    // Found by object name; null if the button has no child of that name, and the same holds for
    // the arrow part.
    return button.findChild<QPushButton *>(QStringLiteral("pushButton_main"));
}

QPushButton *arrowPart(KmComplexButton &button)
{
    return button.findChild<QPushButton *>(QStringLiteral("pushButton_arrow"));
}

} // namespace

void tst_Widgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Files written relative to the working directory land in the temporary directory rather than
    // the build tree.
    QDir::setCurrent(m_dir.path());
}

void tst_Widgets::comboSelection_data()
{
    QTest::addColumn<Flags>("checked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    // Flags are the sum of the checked rows' data, e.g. Warning and Debug give 2 + 8 = 10.
    QTest::newRow("all") << Flags{true, true, true, true} << "Error|Warning|Infomation|Debug" << 15;
    QTest::newRow("none") << Flags{false, false, false, false} << "" << 0;
    QTest::newRow("some") << Flags{false, true, false, true} << "Warning|Debug" << 10;
}

void tst_Widgets::comboSelection()
{
    QFETCH(Flags, checked);
    QFETCH(QString, text);
    QFETCH(int, flags);
    CheckableComboBox combo;
    fillLevels(combo, checked);
    QCOMPARE(combo.getSelectItems(), text);
    // The line edit must show the same text that getSelectItems returns.
    QCOMPARE(combo.lineEdit()->text(), text);
    QCOMPARE(combo.getSelectFlags(), flags);
}

void tst_Widgets::comboUncheckEmitsOnce()
{
    CheckableComboBox combo;
    fillLevels(combo, {true, true, true, true});
    QSignalSpy spy(&combo, &CheckableComboBox::itemStateChanged);
    // Clicking the Warning box clears bit 2, leaving 15 - 2 = 13, and must emit itemStateChanged
    // exactly once.
    levelBox(combo, 1)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(combo.getSelectFlags(), 13);
    QCOMPARE(combo.lineEdit()->text(), QStringLiteral("Error|Infomation|Debug"));
}

// Choosing a row in the pop-up puts the row's own (empty) text into the edit
// field; closing the pop-up must bring the selection text back.
void tst_Widgets::comboPopupKeepsSelectionText()
{
    CheckableComboBox combo;
    fillLevels(combo, {true, false, true, false});
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    combo.showPopup();
    // Row 3, Debug, is unchecked; making it current must not change the checks, so flags stay 1 +
    // 4 = 5.
    combo.setCurrentIndex(3);
    combo.hidePopup();
    QCOMPARE(combo.lineEdit()->text(), QStringLiteral("Error|Infomation"));
    QCOMPARE(combo.getSelectFlags(), 5);
}

void tst_Widgets::comboClosedBoxKeepsSelectionText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("wheelSteps");
    QTest::addColumn<int>("index");
    // Starting from row 1, Down and PageDown both move to row 2 and Up to row 0; a negative wheel
    // step moves down, a positive one up.
    QTest::newRow("key down") << int(Qt::Key_Down) << 0 << 2;
    QTest::newRow("key up") << int(Qt::Key_Up) << 0 << 0;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 2;
    QTest::newRow("wheel down") << 0 << -1 << 2;
    QTest::newRow("wheel up") << 0 << 1 << 0;
}

// On the closed box, keys and wheel steps change the current row, whose text
// is empty; the edit field must still show the selection.
void tst_Widgets::comboClosedBoxKeepsSelectionText()
{
    QFETCH(int, key);
    QFETCH(int, wheelSteps);
    QFETCH(int, index);
    CheckableComboBox combo;
    fillLevels(combo, {false, true, true, false});
    combo.setCurrentIndex(1);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    if (key) {
        QTest::keyClick(&combo, Qt::Key(key));
    } else {
        const QPoint at(combo.width() / 2, combo.height() / 2);
        // 120 units of angle delta is one notch per step; the pixel delta stays empty.
        QWheelEvent wheel(at, combo.mapToGlobal(at), QPoint(), QPoint(0, 120 * wheelSteps),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&combo, &wheel);
    }
    QCOMPARE(combo.currentIndex(), index);
    // Rows 1 and 2 stay checked whatever row is current, so the text and flags 2 + 4 = 6 do not
    // move.
    QCOMPARE(combo.lineEdit()->text(), QStringLiteral("Warning|Infomation"));
    QCOMPARE(combo.getSelectFlags(), 6);
}

void tst_Widgets::buttonAppendMenuNumbers()
{
    KmComplexButton button;
    button.setText(QStringLiteral("outer"));
    // appendMenu returns each entry's index, counting from 0.
    QCOMPARE(button.appendMenu(QStringLiteral("a")), 0);
    QCOMPARE(button.appendMenu(QStringLiteral("b")), 1);
    QCOMPARE(button.appendMenu(QStringLiteral("c")), 2);
    // After the entries are appended the text reads empty, even though outer was set first.
    QVERIFY(button.text().isEmpty());

    // No current entry yet: the main part does nothing.
    QSignalSpy spy(&button, &KmComplexButton::menuTriggered);
    mainPart(button)->click();
    QCOMPARE(spy.count(), 0);
}

void tst_Widgets::buttonSetCurrentMenu_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::newRow("in range") << 2 << 2;
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("past the end") << 3 << 0;
}

void tst_Widgets::buttonSetCurrentMenu()
{
    QFETCH(int, index);
    QFETCH(int, current);
    KmComplexButton button;
    const QStringList entries = {"zero", "one", "two"};
    for (const QString &entry : entries)
        button.appendMenu(entry);
    // Setting 0 first shows that an out-of-range index leaves the previous current entry, 0, in
    // place.
    button.setCurrentMenu(0);
    button.setCurrentMenu(index);

    QSignalSpy spy(&button, &KmComplexButton::menuTriggered);
    mainPart(button)->click();
    QCOMPARE(spy.count(), 1);
    // The main part reports the current index and shows that entry's text.
    QCOMPARE(spy.at(0).at(0).toInt(), current);
    QCOMPARE(mainPart(button)->text(), entries.at(current));
}

void tst_Widgets::buttonPickFromMenu()
{
    KmComplexButton button;
    button.appendMenu(QStringLiteral("回零"));
    button.appendMenu(QStringLiteral("设置零点"));
    button.appendMenu(QStringLiteral("急停"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy spy(&button, &KmComplexButton::menuTriggered);

    ModalAnswerer answerer;
    // The answer is queued before the click that opens the menu and picks the third entry by its
    // text.
    answerer.triggerMenu(QStringLiteral("急停"));
    arrowPart(button)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QCOMPARE(mainPart(button)->text(), QStringLiteral("急停"));

    // The picked entry became current, so a plain click on the main part reports index 2 again.
    mainPart(button)->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 2);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // The first menu shown lists every entry, one per line, in append order.
    QCOMPARE(answerer.shown().value(0).text, QStringLiteral("回零\n设置零点\n急停"));
}

void tst_Widgets::buttonMenuCancelled()
{
    KmComplexButton button;
    button.appendMenu(QStringLiteral("a"));
    button.appendMenu(QStringLiteral("b"));
    button.setCurrentMenu(1);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy spy(&button, &KmComplexButton::menuTriggered);

    ModalAnswerer answerer;
    // Cancelling must emit nothing, use up the queued answer and keep b as the current entry.
    answerer.reject();
    arrowPart(button)->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(mainPart(button)->text(), QStringLiteral("b"));
}

// The arrow part shows the button behind it; a style that paints the
// borderless push button's frame black must not win.
void tst_Widgets::buttonArrowIsTransparent()
{
    QWidget window;
    // A white background makes any dark frame painted by the arrow part show up in the grab.
    window.setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    auto *button = new KmComplexButton(&window);
    window.resize(200, 40);
    button->setGeometry(0, 0, 200, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    // A pixel near the arrow part's corner lies outside its icon.
    const QPoint corner = arrowPart(*button)->mapTo(&window, QPoint(2, 2));
    const QColor color = image.pixelColor(corner);
    // Lightness above 200 is close to white; the color name is printed on failure.
    QVERIFY2(color.lightness() > 200, qPrintable(color.name()));
}

void tst_Widgets::filterOptions()
{
    FilterWidget filter;
    QCOMPARE(filter.caseSensitivity(), Qt::CaseInsensitive);
    // Defaults are case-insensitive matching with fixed-string syntax.
    QCOMPARE(filter.patternSyntax(), QRegExp::FixedString);

    const QList<QRegExp::PatternSyntax> syntaxes = {QRegExp::RegExp2, QRegExp::Wildcard,
                                                    QRegExp::FixedString};
    for (QRegExp::PatternSyntax syntax : syntaxes) {
        filter.setPatternSyntax(syntax);
        QCOMPARE(filter.patternSyntax(), syntax);
    }
    // A syntax without an entry leaves the choice alone.
    filter.setPatternSyntax(QRegExp::W3CXmlSchema11);
    QCOMPARE(filter.patternSyntax(), QRegExp::FixedString);

    // caseSensitivity is also a property, written and read as an int.
    filter.setProperty("caseSensitivity", int(Qt::CaseSensitive));
    QCOMPARE(filter.caseSensitivity(), Qt::CaseSensitive);
    filter.setCaseSensitivity(Qt::CaseInsensitive);
    QCOMPARE(filter.property("caseSensitivity").toInt(), int(Qt::CaseInsensitive));
}

void tst_Widgets::filterChangedSignals()
{
    FilterWidget filter;
    QSignalSpy spy(&filter, &FilterWidget::filterChanged);
    filter.setText(QStringLiteral("abc"));
    QCOMPARE(spy.count(), 1);
    filter.setCaseSensitivity(Qt::CaseSensitive);
    QCOMPARE(spy.count(), 2);
    filter.setPatternSyntax(QRegExp::RegExp2);
    QCOMPARE(spy.count(), 3);
    // Setting the syntax already in effect emits nothing.
    filter.setPatternSyntax(QRegExp::RegExp2);
    QCOMPARE(spy.count(), 3);

    // The options menu is reached through the leading tool button.
    auto *button = filter.findChild<QToolButton *>(QStringLiteral("toolButton_options"));
    QVERIFY(button && button->menu());
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    QStringList entries;
    const QList<QAction *> actions = button->menu()->actions();
    for (QAction *action : actions)
        entries << action->text();
    // Case Sensitive, a separator with empty text, then one entry per pattern syntax.
    QCOMPARE(entries,
             QStringList({"Case Sensitive", "", "Fixed String", "Regular Expression", "Wildcard"}));
    // The last entry is Wildcard; triggering it switches the syntax and emits a fourth time.
    actions.last()->trigger();
    QCOMPARE(spy.count(), 4);
    QCOMPARE(filter.patternSyntax(), QRegExp::Wildcard);
}

// The images come from Global's own resources, wherever its widgets are used.
void tst_Widgets::skinImages()
{
    FilterWidget filter;
    auto *findButton = filter.findChild<QToolButton *>(QStringLiteral("toolButton_options"));
    // A null pixmap would mean the icon's resource was not found.
    QVERIFY(!findButton->icon().pixmap(16).isNull());
    KmComplexButton button;
    QVERIFY(!arrowPart(button)->icon().pixmap(16).isNull());
}

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(tst_Widgets)
#include "tst_widgets.moc"
