/*
 * Tests the check-box header and table pair. TableFixture builds a shown CheckBoxTableWidget whose
 * column-0 items carry given check states, and takes its horizontal header as a
 * CheckBoxHeaderView. The tests click the header box or a row's indicator at computed points, then
 * compare row states, the header state and checkStausChange counts. The expected rule is: the
 * header is Checked when every row is checked (and for an empty table), Unchecked when none is,
 * and PartiallyChecked otherwise, with partly checked rows counted as unchecked. CheckBoxRecorder
 * wraps the header's style to capture where the box is drawn, and the Ex tests cover
 * CheckBoxHeaderViewEx, whose sections are made checkable one at a time.
 */
#include "checkboxheaderview.h"
#include "checkboxtablewidget.h"

#include <QDir>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>

using States = QVector<Qt::CheckState>;

class tst_WidgetsCheckBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void combinedState_data();
    void combinedState();
    void headerClickSetsAllRows();
    void rowClickMakesHeaderPartial();
    void keyboardAndCodeAreFollowed();
    void rowsRemovedAreFollowed();
    void headerSetCheckStateEmitsNothing();
    void headerBoxPaintedInItsSection();

    void exWholeState_data();
    void exWholeState();
    void exCheckableAndClick();

private:
    // Made the current folder in initTestCase, so any file opened by a relative path goes into a
    // folder that QTemporaryDir removes when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// A shown table whose rows carry the given column-0 check states.
class TableFixture
{
public:
    // One row per state and two columns; an empty States gives a table with no rows.
    explicit TableFixture(const States &states) : table(int(states.size()), 2)
    {
        for (int row = 0; row < states.size(); ++row) {
            auto *item = new QTableWidgetItem(QStringLiteral("frame %1").arg(row));
            // The state is set while building, with no clicks involved; combinedState expects the
            // header to have picked it up from the filling alone.
            item->setCheckState(states.at(row));
            table.setItem(row, 0, item);
            table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("01 03")));
        }
        table.resize(400, 300);
        // Showing the table lays out the header, so the section positions the click helpers read
        // are meaningful.
        table.show();
        // The tests dereference header without checking it, so they rely on CheckBoxTableWidget
        // installing a CheckBoxHeaderView; otherwise qobject_cast yields nullptr.
        header = qobject_cast<CheckBoxHeaderView *>(table.horizontalHeader());
    }

    States rowStates() const
    {
        States states;
        for (int row = 0; row < table.rowCount(); ++row)
            states << table.item(row, 0)->checkState();
        return states;
    }

    void clickHeaderBox()
    {
        // 12 pixels into section 0, vertically centred. The box is drawn 3 pixels in and 20 wide
        // (see headerBoxPaintedInItsSection), so with section 0 at x 0 the click at 12 falls
        // inside the box's span of 3 to 22.
        const QPoint box(header->sectionViewportPosition(0) + 12, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
    }

    // Clicks the check indicator of a row, where the item delegate looks for it.
    void clickRowBox(int row)
    {
        const QRect cell = table.visualItemRect(table.item(row, 0));
        QStyle *style = table.style();
        // Aims at the indicator's centre. For example, a margin of 2 and an indicator width of 13
        // give left + 2 + 1 + 6 = left + 9, with the width halved by integer division.
        const int x = cell.left() + style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 +
                style->pixelMetric(QStyle::PM_IndicatorWidth) / 2;
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    }

    // Declared before header, because header points at the table's own header widget.
    CheckBoxTableWidget table;
    CheckBoxHeaderView *header = nullptr;
};

// Records where the style is asked to draw check boxes.
class CheckBoxRecorder : public QProxyStyle
{
public:
    // Records each CE_CheckBox rectangle, then lets the base style draw as usual, so painting is
    // unchanged.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_CheckBox)
            boxes.append(option->rect);
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Mutable because drawControl is const.
    mutable QVector<QRect> boxes;
};

} // namespace

void tst_WidgetsCheckBox::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
}

void tst_WidgetsCheckBox::combinedState_data()
{
    QTest::addColumn<States>("rows");
    QTest::addColumn<Qt::CheckState>("combined");
    // With no rows, the table's combined state is Checked.
    QTest::newRow("no rows") << States{} << Qt::Checked;
    QTest::newRow("all checked") << States{Qt::Checked, Qt::Checked} << Qt::Checked;
    QTest::newRow("none checked") << States{Qt::Unchecked, Qt::Unchecked} << Qt::Unchecked;
    QTest::newRow("mixed") << States{Qt::Unchecked, Qt::Checked} << Qt::PartiallyChecked;
    // A partly checked row next to a checked one gives PartiallyChecked, just as an unchecked row
    // would.
    QTest::newRow("partial rows count as unchecked")
            << States{Qt::PartiallyChecked, Qt::Checked} << Qt::PartiallyChecked;
}

void tst_WidgetsCheckBox::combinedState()
{
    QFETCH(States, rows);
    QFETCH(Qt::CheckState, combined);
    TableFixture fixture(rows);
    QCOMPARE(fixture.table.getAllCheckState(), combined);
    // Filling the table already told the header.
    if (!rows.isEmpty())
        QCOMPARE(fixture.header->checkState(), combined);
}

void tst_WidgetsCheckBox::headerClickSetsAllRows()
{
    // One unchecked row among checked ones, so the header starts partial.
    TableFixture fixture({Qt::Checked, Qt::Unchecked, Qt::Checked});
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.table));
    QCOMPARE(fixture.header->checkState(), Qt::PartiallyChecked);
    QSignalSpy spy(fixture.header, &CheckBoxHeaderView::checkStausChange);

    // From partial, a header click checks every row.
    fixture.clickHeaderBox();
    QCOMPARE(fixture.rowStates(), States(3, Qt::Checked));
    QCOMPARE(fixture.header->checkState(), Qt::Checked);

    // From Checked, a click unchecks every row; each of the two clicks emits one signal.
    fixture.clickHeaderBox();
    QCOMPARE(fixture.rowStates(), States(3, Qt::Unchecked));
    QCOMPARE(fixture.header->checkState(), Qt::Unchecked);
    QCOMPARE(spy.count(), 2);

    // Other sections are plain header sections.
    QTest::mouseClick(
            fixture.header->viewport(), Qt::LeftButton, {},
            QPoint(fixture.header->sectionViewportPosition(1) + 12, fixture.header->height() / 2));
    // Section 1 carries no box, so clicking it changes no row and emits nothing.
    QCOMPARE(fixture.rowStates(), States(3, Qt::Unchecked));
    QCOMPARE(spy.count(), 2);
}

void tst_WidgetsCheckBox::rowClickMakesHeaderPartial()
{
    TableFixture fixture({Qt::Checked, Qt::Checked, Qt::Checked});
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.table));
    QCOMPARE(fixture.header->checkState(), Qt::Checked);
    QSignalSpy spy(fixture.header, &CheckBoxHeaderView::checkStausChange);

    // The click goes through the item delegate and toggles row 1 only.
    fixture.clickRowBox(1);
    QCOMPARE(fixture.rowStates(), States({Qt::Checked, Qt::Unchecked, Qt::Checked}));
    QCOMPARE(fixture.header->checkState(), Qt::PartiallyChecked);
    fixture.clickRowBox(1);
    QCOMPARE(fixture.header->checkState(), Qt::Checked);
    // The header only showed the rows' state; it did not set the rows.
    QCOMPARE(spy.count(), 0);
}

void tst_WidgetsCheckBox::keyboardAndCodeAreFollowed()
{
    TableFixture fixture({Qt::Unchecked, Qt::Unchecked});
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.table));
    // Space toggles the current item only while the table has focus and a current cell.
    fixture.table.setFocus();
    fixture.table.setCurrentCell(0, 0);
    QTest::keyClick(&fixture.table, Qt::Key_Space);
    QCOMPARE(fixture.table.item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(fixture.header->checkState(), Qt::PartiallyChecked);

    // A state set from code is followed too: both rows are now checked.
    fixture.table.item(1, 0)->setCheckState(Qt::Checked);
    QCOMPARE(fixture.header->checkState(), Qt::Checked);

    // setAllCheckState sets every row, and the header follows.
    fixture.table.setAllCheckState(Qt::Unchecked);
    QCOMPARE(fixture.rowStates(), States(2, Qt::Unchecked));
    QCOMPARE(fixture.header->checkState(), Qt::Unchecked);
}

void tst_WidgetsCheckBox::rowsRemovedAreFollowed()
{
    TableFixture fixture({Qt::Checked, Qt::Unchecked});
    QCOMPARE(fixture.header->checkState(), Qt::PartiallyChecked);
    // Removing the unchecked row leaves one checked row, so the header becomes Checked.
    fixture.table.removeRow(1);
    QCOMPARE(fixture.header->checkState(), Qt::Checked);

    const int row = fixture.table.rowCount();
    fixture.table.insertRow(row);
    auto *item = new QTableWidgetItem;
    item->setCheckState(Qt::Unchecked);
    // The header updates only once the new row has a checkable item; then the mix of checked and
    // unchecked makes it partial.
    fixture.table.setItem(row, 0, item);
    QCOMPARE(fixture.header->checkState(), Qt::PartiallyChecked);
}

void tst_WidgetsCheckBox::headerSetCheckStateEmitsNothing()
{
    TableFixture fixture({Qt::Unchecked, Qt::Checked});
    QSignalSpy headerSpy(fixture.header, &CheckBoxHeaderView::checkStausChange);
    // Setting the header directly changes its own display only: no signal, and the rows keep their
    // states.
    fixture.header->setCheckState(Qt::Checked);
    QCOMPARE(fixture.header->checkState(), Qt::Checked);
    QCOMPARE(headerSpy.count(), 0);
    QCOMPARE(fixture.rowStates(), States({Qt::Unchecked, Qt::Checked}));
}

// With the table scrolled sideways the box must move with section 0, not stay
// at the header's left edge over another section.
void tst_WidgetsCheckBox::headerBoxPaintedInItsSection()
{
    TableFixture fixture({Qt::Checked});
    CheckBoxRecorder style;
    fixture.header->setStyle(&style);
    fixture.header->resizeSection(0, 120);
    // Section 0 is 120 wide and scrolled by 40, so it starts at viewport x -40 and its box is
    // expected at x -37, still inside the section.
    fixture.header->setOffset(40);

    // grab forces one paint, so drawControl runs and exactly one box is recorded.
    fixture.header->grab();
    QCOMPARE(style.boxes.size(), 1);
    const QRect box = style.boxes.constFirst();
    QCOMPARE(box.left(), fixture.header->sectionViewportPosition(0) + 3);
    QCOMPARE(box.size(), QSize(20, 20));
    // The box is centred vertically; for example, a header 25 high gives a top of (25 - 21) / 2 =
    // 2.
    QCOMPARE(box.top(), (fixture.header->height() - 21) / 2);
    // Restores the application style before the local recorder goes out of scope.
    fixture.header->setStyle(nullptr);
}

void tst_WidgetsCheckBox::exWholeState_data()
{
    QTest::addColumn<States>("sections");
    QTest::addColumn<Qt::CheckState>("whole");
    // Unlike the table's combined state, no checkable section gives Unchecked.
    QTest::newRow("no checkable section") << States{} << Qt::Unchecked;
    QTest::newRow("none checked") << States{Qt::Unchecked, Qt::Unchecked} << Qt::Unchecked;
    QTest::newRow("some checked") << States{Qt::Checked, Qt::Unchecked} << Qt::PartiallyChecked;
    QTest::newRow("partial section")
            << States{Qt::Checked, Qt::PartiallyChecked} << Qt::PartiallyChecked;
    QTest::newRow("all checked") << States{Qt::Checked, Qt::Checked} << Qt::Checked;
}

void tst_WidgetsCheckBox::exWholeState()
{
    QFETCH(States, sections);
    QFETCH(Qt::CheckState, whole);
    CheckBoxHeaderViewEx header(Qt::Horizontal);
    for (int i = 0; i < sections.size(); ++i) {
        // Only even indices are made checkable, so the odd sections in between stay plain.
        header.setCheckable(2 * i, true);
        header.setCheckState(2 * i, sections.at(i));
    }
    QCOMPARE(header.getWholeCheckState(), whole);
}

void tst_WidgetsCheckBox::exCheckableAndClick()
{
    QTableWidget table(2, 3);
    auto *header = new CheckBoxHeaderViewEx(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    header->setCheckable(1, true);
    header->setCheckState(1, Qt::Checked);
    // Section 2 was never made checkable, so setting its state has no effect.
    header->setCheckState(2, Qt::Checked); // not checkable: ignored
    QCOMPARE(header->getCheckState(1), Qt::Checked);
    QVERIFY(!header->isCheckable(2));
    QCOMPARE(header->getCheckState(2), Qt::Unchecked);
    // Making a section checkable again resets its state to Unchecked.
    header->setCheckable(1, true); // again: back to unchecked
    QCOMPARE(header->getCheckState(1), Qt::Unchecked);

    QSignalSpy sectionSpy(header, &CheckBoxHeaderViewEx::checkStateChanged);
    QSignalSpy wholeSpy(header, &CheckBoxHeaderViewEx::wholeCheckStateChanged);
    // setAllCheckState emits neither signal.
    header->setAllCheckState(Qt::Checked);
    QCOMPARE(sectionSpy.count() + wholeSpy.count(), 0);

    const auto clickSection = [header](int index) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(index) + 5, header->height() / 2));
    };
    // Section 1 is the only checkable section and starts Checked. The click unchecks it, which
    // emits checkStateChanged(1, Unchecked) once, and the whole state falls to Unchecked with it.
    clickSection(1);
    QCOMPARE(header->getCheckState(1), Qt::Unchecked);
    QCOMPARE(sectionSpy.count(), 1);
    QCOMPARE(sectionSpy.at(0).at(0).toInt(), 1);
    QCOMPARE(sectionSpy.at(0).at(1).value<Qt::CheckState>(), Qt::Unchecked);
    QCOMPARE(wholeSpy.count(), 1);
    QCOMPARE(wholeSpy.at(0).at(0).value<Qt::CheckState>(), Qt::Unchecked);

    clickSection(0); // not checkable
    QCOMPARE(sectionSpy.count(), 1);

    // Once section 1 is no longer checkable, a click on it emits nothing.
    header->setCheckable(1, false);
    QVERIFY(!header->isCheckable(1));
    clickSection(1);
    QCOMPARE(sectionSpy.count(), 1);
}

QTEST_MAIN(tst_WidgetsCheckBox)
#include "tst_widgetscheckbox.moc"
