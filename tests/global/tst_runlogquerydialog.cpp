/*
 * Tests the run-log query dialog and its filter proxy with Qt Test. proxyFilter passes a
 * hand-built four-row QStandardItemModel through RunLogFilterProxyModel for each data row and
 * compares the content column that comes out. The other tests write entries with the global
 * writeError/writeWarning/writeInfomation/writeDebug functions into the shared RunLogTableModel
 * singleton. They then open one or more dialogs through DialogFixture, drive the dialog's widgets
 * and read what its table view shows. init empties the singleton before every test, so entries
 * from one test never show in another.
 */
#include "checkablecombobox.h"
#include "filterwidget.h"
#include "runlog.h"
#include "runlogfilterproxymodel.h"
#include "runlogquerydialog.h"
#include "runlogtablemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// Each slot ending in _data supplies the rows QTest runs the same-named slot with. init runs
// before every test function; initTestCase runs once before all of them.
class tst_RunLogQueryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void proxyFilter_data();
    void proxyFilter();

    void showsPendingEntries();
    void levelBoxFilters();
    void timeBounds();
    void topicIsExact();
    void contentFilter();
    void clearEmptiesEveryView();
    void enterNeverClears_data();
    void enterNeverClears();

private:
    // Becomes the current directory for the whole run and lives as long as the test object, so
    // anything written relative to the current directory lands here and is removed with the
    // folder.
    QTemporaryDir m_dir;
};

namespace {

// Computed once at start-up. The rows in proxyFilter are placed relative to this date because the
// proxy's default begin bound is today.
const QDate s_today = QDate::currentDate();
const QDateTime s_morning(s_today, QTime(8, 0));
// Noon carries 500 ms, so "end just before" (noon minus 1 ms, 11:59:59.499) checks that the bounds
// are compared to the millisecond rather than to the second.
const QDateTime s_noon(s_today, QTime(12, 0, 0, 500));

// Rows shaped like the run-log model's: time and level as values in the edit role.
void addRow(QStandardItemModel &model, const QDateTime &time, int level, const QString &topic,
            const QString &content)
{
    // QStandardItem treats EditRole and DisplayRole as the same data. column() therefore reads
    // these values back as text. Column order is time, level, topic, content, so content is column
    // 3.
    QList<QStandardItem *> row;
    for (const QVariant &value :
         {QVariant(time), QVariant(level), QVariant(topic), QVariant(content)}) {
        auto *item = new QStandardItem;
        item->setData(value, Qt::EditRole);
        row << item;
    }
    model.appendRow(row);
}

// Collects the display text of every row in order, so a comparison checks both which rows passed
// the filter and the order they appear in.
QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

// The dialog's widgets, found by their form names.
struct DialogFixture
{
    // Members are built in declaration order and dialog is declared first, so it exists before any
    // findChild call searches it. A pointer is null if the form has no child of that name and
    // type.
    DialogFixture()
        : view(dialog.findChild<QTableView *>("tableView")),
          begin(dialog.findChild<QDateTimeEdit *>("dateTimeEdit_begin")),
          end(dialog.findChild<QDateTimeEdit *>("dateTimeEdit_end")),
          levels(dialog.findChild<CheckableComboBox *>("comboBox_logLevel")),
          topics(dialog.findChild<QComboBox *>("comboBox_logTopic")),
          content(dialog.findChild<FilterWidget *>("lineEdit_logContent")),
          clear(dialog.findChild<QPushButton *>("pushButton_clear"))
    { }

    // Reads through the view's model, so the result is what the dialog shows after its filtering,
    // not the raw log.
    QStringList shownContents() const { return column(*view->model(), 3); }

    // Each item of the level popup carries a QCheckBox as its item widget. Rows 0 to 3 follow the
    // order of the levels text checked in showsPendingEntries: Error, Warning, Infomation, Debug.
    QCheckBox *levelBox(int row) const
    {
        auto *list = qobject_cast<QListWidget *>(levels->view());
        return qobject_cast<QCheckBox *>(list->itemWidget(list->item(row)));
    }

    RunLogQueryDialog dialog;
    QTableView *view;
    QDateTimeEdit *begin;
    QDateTimeEdit *end;
    CheckableComboBox *levels;
    QComboBox *topics;
    FilterWidget *content;
    QPushButton *clear;
};

} // namespace

void tst_RunLogQueryDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The dialog and log are created later, inside this folder.
    QDir::setCurrent(m_dir.path());
}

// Every test starts with an empty run log.
void tst_RunLogQueryDialog::init()
{
    // Drops both the entries not yet taken in and the stored rows. showsPendingEntries expects a
    // new dialog to show pending entries, so leaving either kind would leak rows from an earlier
    // test.
    RunLogTableModel &runLog = RunLogTableModel::getInstance();
    runLog.takePending();
    runLog.clear();
}

void tst_RunLogQueryDialog::proxyFilter_data()
{
    QTest::addColumn<QDateTime>("begin"); // invalid: keep the default (today)
    QTest::addColumn<QDateTime>("end");
    // A bit mask over the source rows' levels 1, 2, 4 and 8. For example, 15 keeps all four rows,
    // 0 keeps none, and 10 (8|2) keeps only the level-2 and level-8 rows.
    QTest::addColumn<int>("levels");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QRegExp::PatternSyntax>("syntax");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QStringList>("shown");

    // A default-constructed QDateTime is invalid, which proxyFilter reads as "leave the proxy's
    // own bound alone".
    const QDateTime keep;
    const auto fixed = QRegExp::FixedString;
    // Yesterday's "crc error" row falls before the default begin, so only today's three rows
    // remain.
    QTest::newRow("defaults: today")
            << keep << keep << 15 << ""
            << "" << fixed << false << QStringList{"frame late", "started", "Frame 01 03"};
    // An end exactly at 12:00:00.500 still keeps the noon row: the end bound is inclusive.
    QTest::newRow("end bound included")
            << keep << s_noon << 15 << ""
            << "" << fixed << false << QStringList{"frame late", "started"};
    QTest::newRow("end just before") << keep << s_noon.addMSecs(-1) << 15 << ""
                                     << "" << fixed << false << QStringList{"frame late"};
    QTest::newRow("begin bound included")
            << s_noon << keep << 15 << ""
            << "" << fixed << false << QStringList{"started", "Frame 01 03"};
    // Yesterday's row sits exactly at the new begin and is kept, so the begin bound is inclusive
    // too.
    QTest::newRow("begin moved back")
            << s_morning.addDays(-1) << keep << 15 << ""
            << "" << fixed << false
            << QStringList{"crc error", "frame late", "started", "Frame 01 03"};
    QTest::newRow("no level") << keep << keep << 0 << ""
                              << "" << fixed << false << QStringList{};
    QTest::newRow("warning and debug")
            << keep << keep << 10 << ""
            << "" << fixed << false << QStringList{"frame late", "Frame 01 03"};
    // Only "MainWindow" passes. "mainwindow" differs in case and "main" is only a prefix, so the
    // topic must match whole and with the same case.
    QTest::newRow("topic exact") << keep << keep << 15 << "MainWindow"
                                 << "" << fixed << false << QStringList{"frame late"};
    QTest::newRow("fixed string, any case")
            << keep << keep << 15 << ""
            << "frame" << fixed << false << QStringList{"frame late", "Frame 01 03"};
    QTest::newRow("fixed string, case sensitive")
            << keep << keep << 15 << ""
            << "Frame" << fixed << true << QStringList{"Frame 01 03"};
    // "0." is taken as literal text, and no content contains a zero followed by a dot. The same
    // pattern as RegExp2 matches "01" in the next row.
    QTest::newRow("fixed string takes dots literally") << keep << keep << 15 << ""
                                                       << "0." << fixed << false << QStringList{};
    QTest::newRow("regular expression")
            << keep << keep << 15 << ""
            << "0." << QRegExp::RegExp2 << false << QStringList{"Frame 01 03"};
    // An expression that cannot compile lets no row through rather than every row.
    QTest::newRow("invalid expression") << keep << keep << 15 << ""
                                        << "[0" << QRegExp::RegExp2 << false << QStringList{};
    QTest::newRow("wildcard") << keep << keep << 15 << ""
                              << "st*ed" << QRegExp::Wildcard << false << QStringList{"started"};
}

void tst_RunLogQueryDialog::proxyFilter()
{
    QFETCH(QDateTime, begin);
    QFETCH(QDateTime, end);
    QFETCH(int, levels);
    QFETCH(QString, topic);
    QFETCH(QString, pattern);
    QFETCH(QRegExp::PatternSyntax, syntax);
    QFETCH(bool, caseSensitive);
    QFETCH(QStringList, shown);

    // Times ascend, each level sets one bit, and the topics differ only by case or length, so each
    // data row can isolate one rule.
    QStandardItemModel source;
    addRow(source, s_morning.addDays(-1), 1, "Fieldlink", "crc error");
    addRow(source, s_morning, 2, "MainWindow", "frame late");
    addRow(source, s_noon, 4, "main", "started");
    addRow(source, QDateTime(s_today, QTime(20, 0)), 8, "mainwindow", "Frame 01 03");

    RunLogFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    // Bounds are set only when the row gives one, so the proxy's defaults are tested too.
    if (begin.isValid())
        proxy.setBeginTime(begin);
    if (end.isValid())
        proxy.setEndTime(end);
    proxy.setLevelFlags(levels);
    proxy.setTopic(topic);
    proxy.setFilterRegExp(
            QRegExp(pattern, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive, syntax));
    QCOMPARE(column(proxy, 3), shown);
}

// Entries written before any dialog exists must appear once one opens. instanceCount follows the
// dialogs alive at any moment.
void tst_RunLogQueryDialog::showsPendingEntries()
{
    writeError("Fieldlink", "timeout");
    writeWarning("MainWindow", "frame late");
    writeInfomation("Fieldlink", "scan done");
    QCOMPARE(RunLogQueryDialog::instanceCount(), 0);
    {
        DialogFixture fixture;
        QCOMPARE(RunLogQueryDialog::instanceCount(), 1);
        QCOMPARE(fixture.dialog.windowTitle(), QStringLiteral("日志查询"));
        QCOMPARE(fixture.shownContents(), QStringList({"timeout", "frame late", "scan done"}));
        QCOMPARE(column(*fixture.view->model(), 1),
                 QStringList({"Error", "Warning", "Infomation"}));
        QCOMPARE(fixture.levels->lineEdit()->text(),
                 QStringLiteral("Error|Warning|Infomation|Debug"));
        // Two writes name "Fieldlink", yet the box holds two items, so topics are listed once
        // each. Index -1 means no topic is chosen and none is filtered on.
        QCOMPARE(fixture.topics->count(), 2);
        QCOMPARE(fixture.topics->itemText(1), QStringLiteral("MainWindow"));
        QCOMPARE(fixture.topics->currentIndex(), -1);
        // The time column shows the whole time, milliseconds included.
        const QAbstractItemView *view = fixture.view;
        // The time column is at least as wide as its content needs, so the milliseconds are not
        // cut off.
        QVERIFY2(fixture.view->columnWidth(0) >= view->sizeHintForColumn(0),
                 qPrintable(QStringLiteral("%1 < %2")
                                    .arg(fixture.view->columnWidth(0))
                                    .arg(view->sizeHintForColumn(0))));

        // A second dialog counts itself too and shares the rows.
        RunLogQueryDialog second;
        QCOMPARE(RunLogQueryDialog::instanceCount(), 2);
    }
    // Leaving the block destroys both dialogs, and the count drops back to zero.
    QCOMPARE(RunLogQueryDialog::instanceCount(), 0);
}

void tst_RunLogQueryDialog::levelBoxFilters()
{
    writeError("t", "e");
    writeWarning("t", "w");
    writeDebug("t", "d");
    DialogFixture fixture;
    // Every level starts checked, as the levels text in showsPendingEntries shows, so one click on
    // each box unchecks all four and hides every row.
    for (int row = 0; row < 4; ++row)
        fixture.levelBox(row)->click();
    QCOMPARE(fixture.shownContents(), QStringList());
    fixture.levelBox(1)->click();
    QCOMPARE(fixture.shownContents(), QStringList({"w"}));
    fixture.levelBox(3)->click();
    // Rows keep the order they were written in, whatever order the boxes were checked in.
    QCOMPARE(fixture.shownContents(), QStringList({"w", "d"}));
}

void tst_RunLogQueryDialog::timeBounds()
{
    writeError("t", "first");
    writeError("t", "second");
    DialogFixture fixture;
    // By default the dialog spans the whole of today, from 00:00 to 23:59:59.999.
    QCOMPARE(fixture.begin->dateTime(), QDate::currentDate().startOfDay());
    QCOMPARE(fixture.end->dateTime(), QDateTime(QDate::currentDate(), QTime(23, 59, 59, 999)));
    const QDateTime first = fixture.view->model()->index(0, 0).data(Qt::EditRole).toDateTime();
    const QDateTime second = fixture.view->model()->index(1, 0).data(Qt::EditRole).toDateTime();

    // An end exactly at the newer entry's time keeps it, so the end is inclusive.
    fixture.end->setDateTime(second);
    QCOMPARE(fixture.shownContents(), QStringList({"first", "second"}));
    // Both entries were written moments ago, so an end a minute back hides them both.
    fixture.end->setDateTime(QDateTime::currentDateTime().addSecs(-60));
    QCOMPARE(fixture.shownContents(), QStringList());
    fixture.end->setDateTime(second.addDays(1));
    // The end is moved out first, so that only the begin bound hides the rows here.
    fixture.begin->setDateTime(second.addMSecs(1));
    QCOMPARE(fixture.shownContents(), QStringList());
    fixture.begin->setDateTime(second);
    // If both writes fell in the same millisecond, "first" also passes and comes first; otherwise
    // only "second" is shown.
    QCOMPARE(fixture.shownContents().value(0), first == second ? "first" : "second");
    fixture.begin->setDateTime(first.addDays(-1));
    QCOMPARE(fixture.shownContents(), QStringList({"first", "second"}));
}

// Three topics differing only in case or suffix each get their own item, and choosing one shows
// only its exact entries.
void tst_RunLogQueryDialog::topicIsExact()
{
    writeError("Fieldlink", "a");
    writeError("fieldlink", "b");
    writeError("FieldlinkX", "c");
    DialogFixture fixture;
    QCOMPARE(fixture.topics->count(), 3);
    fixture.topics->setCurrentIndex(fixture.topics->findText("Fieldlink"));
    QCOMPARE(fixture.shownContents(), QStringList({"a"}));
    fixture.topics->setCurrentIndex(fixture.topics->findText("FieldlinkX"));
    QCOMPARE(fixture.shownContents(), QStringList({"c"}));
}

void tst_RunLogQueryDialog::contentFilter()
{
    writeError("t", "CRC error 01 03");
    writeError("t", "timeout at 0x10");
    DialogFixture fixture;
    // The default syntax takes the backslash literally, so nothing matches yet.
    QTest::keyClicks(fixture.content, "0\\d");
    QCOMPARE(fixture.shownContents(), QStringList());
    // Changing the syntax alone refilters without retyping. "\d" now needs a digit after the zero:
    // "01" matches, while "0x10" does not, since its zeros are followed by "x" or by nothing.
    fixture.content->setPatternSyntax(QRegExp::RegExp2);
    QCOMPARE(fixture.shownContents(), QStringList({"CRC error 01 03"}));
    fixture.content->setText("crc|TIME");
    QCOMPARE(fixture.shownContents(), QStringList({"CRC error 01 03", "timeout at 0x10"}));
    fixture.content->setCaseSensitivity(Qt::CaseSensitive);
    // Case-sensitive, "crc" misses "CRC" and "TIME" misses "timeout".
    QCOMPARE(fixture.shownContents(), QStringList());
    fixture.content->setText("(unclosed");
    QCOMPARE(fixture.shownContents(), QStringList());
    fixture.content->clear();
    // An empty pattern shows every row again.
    QCOMPARE(fixture.shownContents().size(), 2);
}

// Two dialogs over the one shared log: a clear in one empties the other too. The entry written
// after both opened still reaches a dialog opened later.
void tst_RunLogQueryDialog::clearEmptiesEveryView()
{
    writeError("t", "before");
    DialogFixture first;
    DialogFixture second;
    QCOMPARE(second.shownContents(), QStringList({"before"}));
    writeError("t", "while open");
    first.clear->click();
    QCOMPARE(first.shownContents(), QStringList());
    QCOMPARE(second.shownContents(), QStringList());

    DialogFixture next;
    QCOMPARE(next.shownContents(), QStringList({"while open"}));
}

// In a QDialog, Return or Enter presses the default or an auto-default push button. These rows
// expect that no focus position makes either key clear the log, not even focus on the clear button
// itself.
void tst_RunLogQueryDialog::enterNeverClears_data()
{
    QTest::addColumn<QString>("widget"); // form name of the widget with the focus
    QTest::addColumn<QString>("typed"); // typed into it before Enter
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("shown");

    // Listed in the order enterNeverClears writes them.
    const QStringList all{"frame late", "crc error"};
    QTest::newRow("empty search field, Return") << "lineEdit_logContent"
                                                << "" << int(Qt::Key_Return) << all;
    QTest::newRow("empty search field, keypad Enter") << "lineEdit_logContent"
                                                      << "" << int(Qt::Key_Enter) << all;
    QTest::newRow("search field with text")
            << "lineEdit_logContent"
            << "crc" << int(Qt::Key_Return) << QStringList{"crc error"};
    QTest::newRow("begin time") << "dateTimeEdit_begin"
                                << "" << int(Qt::Key_Return) << all;
    QTest::newRow("topic box") << "comboBox_logTopic"
                               << "" << int(Qt::Key_Return) << all;
    QTest::newRow("table") << "tableView"
                           << "" << int(Qt::Key_Return) << all;
    QTest::newRow("the clear button itself") << "pushButton_clear"
                                             << "" << int(Qt::Key_Return) << all;
}

// Enter anywhere in the shown dialog leaves the shared log whole; only a
// click on "清空日志" clears it.
void tst_RunLogQueryDialog::enterNeverClears()
{
    QFETCH(QString, widget);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QStringList, shown);

    writeWarning("t", "frame late");
    writeError("t", "crc error");
    DialogFixture fixture;
    // Key events go to the focus widget of the active window, so the dialog must be shown and
    // active before any key is sent.
    fixture.dialog.show();
    fixture.dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.dialog));

    auto *target = fixture.dialog.findChild<QWidget *>(widget);
    QVERIFY(target);
    target->setFocus();
    // Focus arrives through events, so this polls until it has moved.
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClicks(target, typed);
    QTest::keyClick(target, Qt::Key(key));

    // Enter must neither close nor accept the dialog.
    QVERIFY(fixture.dialog.isVisible());
    QCOMPARE(RunLogTableModel::getInstance().rowCount(), 2);
    QCOMPARE(fixture.shownContents(), shown);
    // Typing stays in the search field; for rows that type nothing, the field stays empty.
    QCOMPARE(fixture.content->text(), typed);

    // A real click does clear the singleton, so the earlier row count shows that Enter left the
    // log alone rather than that clearing never works.
    fixture.clear->click();
    QCOMPARE(RunLogTableModel::getInstance().rowCount(), 0);
}

// QTEST_MAIN creates a full application object, which the widgets need.
QTEST_MAIN(tst_RunLogQueryDialog)
#include "tst_runlogquerydialog.moc"
