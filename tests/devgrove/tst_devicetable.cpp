/*
 * Tests for DeviceTableModel, DeviceTableView and DeviceDisplayWidget. DeviceTableModel lays an
 * address range out row by row in a grid with a given number of columns and keeps an online flag
 * per address. The model tests check the layout arithmetic, the mapping between addresses and
 * cells, roles and flags, which setOnline and setData calls are accepted, degenerate ranges, and
 * signal consistency under QAbstractItemModelTester. The view tests show the view and check that
 * resizing changes the column count while keeping the selection, that clicks select only online
 * cells, and that selectDevice emits currentDeviceChanged. init runs each test in its own
 * temporary working directory.
 */
#include "devicedisplaywidget.h"
#include "devicetablemodel.h"
#include "devicetableview.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The address grid of the main window: 1 to 247 in 8 columns, some online.
struct Grid
{
    // Addresses are marked online before the view gets the model, so the view starts with the
    // final state; initView runs after setModel.
    explicit Grid(const QList<int> &online)
    {
        for (int addr : online)
            model.setOnline(addr, true);
        view.setModel(&model);
        view.initView();
    }

    // Returns false when the window is never exposed, so callers can QVERIFY the result before
    // using geometry.
    bool show(int width, int height)
    {
        view.resize(width, height);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // 247 addresses in 8 columns need 31 rows (30 full rows hold 240); the last row holds 241 to
    // 247, and column 7 stays empty.
    DeviceTableModel model{1, 247, 8};
    DeviceTableView view;
};

} // namespace

class tst_DeviceTable : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void modelTesterClean_data();
    void modelTesterClean();
    void layout_data();
    void layout();
    void addressIndexRoundTrip();
    void rolesAndFlags_data();
    void rolesAndFlags();
    void setOnlineOutOfRange_data();
    void setOnlineOutOfRange();
    void setData_data();
    void setData();
    void degenerateRanges_data();
    void degenerateRanges();

    void resizeReflowsColumns_data();
    void resizeReflowsColumns();
    void resizeWithinColumnCountKeepsModel();
    void clicks();
    void selectDevice_data();
    void selectDevice();

    void displayWidgetTicks();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DeviceTable::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QDir::setCurrent(m_dir->path());
}

void tst_DeviceTable::modelTesterClean_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("1-247") << 1 << 247;
    QTest::newRow("single address") << 5 << 5;
    QTest::newRow("empty range") << 10 << 3;
}

// The tester watches every signal the model emits and reports inconsistencies as test failures.
// The calls change the column count, including to 0, and toggle online flags for one address and
// for all, over a normal range, a single address and an empty range where last is below first.
void tst_DeviceTable::modelTesterClean()
{
    QFETCH(int, first);
    QFETCH(int, last);
    DeviceTableModel model(first, last, 8);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumn(5);
    model.setOnline(true);
    model.setOnline(first, false);
    model.setColumn(10);
    model.setOnline(last, true);
    model.setColumn(0);
    model.setOnline(false);
}

void tst_DeviceTable::layout_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("address");
    QTest::newRow("first cell") << 0 << 0 << QVariant(1);
    QTest::newRow("end of first row") << 0 << 7 << QVariant(8);
    QTest::newRow("start of second row") << 1 << 0 << QVariant(9);
    QTest::newRow("start of last row") << 30 << 0 << QVariant(241);
    QTest::newRow("last address") << 30 << 6 << QVariant(247);
    QTest::newRow("empty cell") << 30 << 7 << QVariant();
}

// A cell holds first + row * columns + column; for example, row 30, column 6 gives 1 + 240 + 6 =
// 247. Row 30, column 7 would be 248, past the range, so the cell has no data.
void tst_DeviceTable::layout()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, address);
    DeviceTableModel model(1, 247, 8);
    QCOMPARE(model.rowCount(), 31);
    QCOMPARE(model.columnCount(), 8);
    QCOMPARE(model.data(model.index(row, column)), address);
}

// With 10 to 50 in 7 columns, mapToVectorIndex is the offset from the first address (address 10
// gives 0). Addresses outside the range give an invalid index, and an invalid index maps to
// address 0.
void tst_DeviceTable::addressIndexRoundTrip()
{
    DeviceTableModel model(10, 50, 7);
    for (int addr = 10; addr <= 50; ++addr) {
        const QModelIndex cell = model.getDeviceIndex(addr);
        QVERIFY(cell.isValid());
        QCOMPARE(model.getDeviceAddr(cell), addr);
        QCOMPARE(model.mapToVectorIndex(cell), addr - 10);
        QCOMPARE(model.data(cell), QVariant(addr));
    }
    QVERIFY(!model.getDeviceIndex(9).isValid());
    QVERIFY(!model.getDeviceIndex(51).isValid());
    QCOMPARE(model.getDeviceAddr(QModelIndex()), 0);
}

void tst_DeviceTable::rolesAndFlags_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<QVariant>("alignment");
    QTest::addColumn<QVariant>("background");
    QTest::addColumn<int>("flags");
    // 0x84 is Qt::AlignHCenter | Qt::AlignVCenter.
    const QVariant centred(0x84);
    const int online = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    QTest::newRow("online") << 0 << 2 << QVariant(true) << centred
                            << QVariant(QColor(128, 255, 255)) << online;
    QTest::newRow("offline") << 0 << 1 << QVariant(false) << centred << QVariant()
                             << int(Qt::ItemNeverHasChildren);
    QTest::newRow("empty") << 30 << 7 << QVariant() << QVariant() << QVariant()
                           << int(Qt::NoItemFlags);
}

// Cell (0, 2) holds address 3, which is set online; cell (0, 1) holds address 2, which stays
// offline. An offline cell is neither selectable nor enabled and has no background. The empty cell
// has no data and no flags. No cell has a tooltip, and there are no header labels.
void tst_DeviceTable::rolesAndFlags()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, edit);
    QFETCH(QVariant, alignment);
    QFETCH(QVariant, background);
    QFETCH(int, flags);
    DeviceTableModel model(1, 247, 8);
    model.setOnline(3, true);
    const QModelIndex cell = model.index(row, column);
    QCOMPARE(model.data(cell, Qt::EditRole), edit);
    QCOMPARE(model.data(cell, Qt::TextAlignmentRole), alignment);
    QCOMPARE(model.data(cell, Qt::BackgroundRole), background);
    QCOMPARE(model.data(cell, Qt::ToolTipRole), QVariant());
    QCOMPARE(int(model.flags(cell)), flags);
    QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole), QVariant());
}

void tst_DeviceTable::setOnlineOutOfRange_data()
{
    QTest::addColumn<int>("addr");
    QTest::newRow("0") << 0;
    QTest::newRow("248") << 248;
    QTest::newRow("negative") << -1;
}

// Addresses outside 1 to 247 are ignored: no signal is emitted and every cell stays offline.
void tst_DeviceTable::setOnlineOutOfRange()
{
    QFETCH(int, addr);
    DeviceTableModel model(1, 247, 8);
    QSignalSpy changed(&model, &DeviceTableModel::dataChanged);
    QSignalSpy reset(&model, &DeviceTableModel::modelReset);
    model.setOnline(addr, true);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(reset.count(), 0);
    for (int a = 1; a <= 247; ++a)
        QCOMPARE(model.data(model.getDeviceIndex(a), Qt::EditRole), QVariant(false));
}

void tst_DeviceTable::setData_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("stored");
    QTest::newRow("edit, new value") << 4 << QVariant(true) << int(Qt::EditRole) << true;
    QTest::newRow("edit, value already stored")
            << 4 << QVariant(false) << int(Qt::EditRole) << false;
    QTest::newRow("display role") << 4 << QVariant(true) << int(Qt::DisplayRole) << false;
    QTest::newRow("background role")
            << 4 << QVariant(QColor(128, 255, 255)) << int(Qt::BackgroundRole) << false;
    QTest::newRow("check state role") << 4 << QVariant(true) << int(Qt::CheckStateRole) << false;
    QTest::newRow("empty cell") << 0 << QVariant(true) << int(Qt::EditRole) << false;
}

// Address 0 stands for the empty cell at row 30, column 7. Only an EditRole value that differs
// from the stored flag is stored, and it emits exactly one dataChanged. The display value remains
// the address in every case.
void tst_DeviceTable::setData()
{
    QFETCH(int, addr);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(bool, stored);
    DeviceTableModel model(1, 247, 8);
    const QModelIndex cell = addr ? model.getDeviceIndex(addr) : model.index(30, 7);
    QSignalSpy changed(&model, &DeviceTableModel::dataChanged);

    QCOMPARE(model.setData(cell, value, role), stored);
    QCOMPARE(changed.count(), stored ? 1 : 0);
    if (addr) {
        QCOMPARE(model.data(cell, Qt::EditRole), QVariant(stored));
        QCOMPARE(model.data(cell, Qt::DisplayRole), QVariant(addr));
    }
}

void tst_DeviceTable::degenerateRanges_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columnCount");
    QTest::newRow("zero columns") << 1 << 10 << 0 << 10 << 1;
    QTest::newRow("negative columns") << 1 << 10 << -4 << 10 << 1;
    QTest::newRow("last below first") << 10 << 1 << 8 << 0 << 8;
    QTest::newRow("both") << 10 << 1 << 0 << 0 << 1;
}

// A column count of zero or less becomes 1, so 10 addresses fill 10 rows, and last below first
// gives no rows. The setOnline calls on such models must not fail, and setColumn(-2) is also
// raised to 1.
void tst_DeviceTable::degenerateRanges()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, columnCount);
    DeviceTableModel model(first, last, columns);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.columnCount(), columnCount);
    QCOMPARE(model.column(), columnCount);
    model.setOnline(true);
    model.setOnline(first, true);
    model.setColumn(-2);
    QCOMPARE(model.column(), 1);
}

void tst_DeviceTable::resizeReflowsColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("100 px") << 100 << 5;
    QTest::newRow("320 px") << 320 << 10;
    QTest::newRow("400 px") << 400 << 12;
}

// The view starts with 8 columns at 256 px. After a resize the column count follows the width,
// which may be applied later, hence the poll. Device 57 must stay current and remain the only
// selected cell, even though the model is rebuilt.
void tst_DeviceTable::resizeReflowsColumns()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    Grid grid({57});
    DeviceTableModel &model = grid.model;
    DeviceTableView &view = grid.view;
    QVERIFY(grid.show(256, 300));
    QCOMPARE(model.column(), 8);
    view.selectDevice(57);
    QCOMPARE(view.getCurrentDevice(), 57);

    view.resize(width, 300);
    QTRY_COMPARE_WITH_TIMEOUT(model.column(), columns, 10000);
    QCOMPARE(view.getCurrentDevice(), 57);
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{model.getDeviceIndex(57)});
}

// Growing from 320 to 350 px keeps 10 columns, and no modelReset is emitted, so the model is
// rebuilt only when the column count changes. Polling the width first makes sure the resize has
// been applied before the checks.
void tst_DeviceTable::resizeWithinColumnCountKeepsModel()
{
    Grid grid({});
    DeviceTableModel &model = grid.model;
    DeviceTableView &view = grid.view;
    QVERIFY(grid.show(320, 300));
    QTRY_COMPARE_WITH_TIMEOUT(model.column(), 10, 10000);

    QSignalSpy reset(&model, &DeviceTableModel::modelReset);
    view.resize(350, 200);
    QTRY_COMPARE_WITH_TIMEOUT(view.width(), 350, 10000);
    QCOMPARE(model.column(), 10);
    QCOMPARE(reset.count(), 0);
}

// A click on an offline cell neither selects it nor emits a signal, both before and after an
// online cell is current.
void tst_DeviceTable::clicks()
{
    Grid grid({10});
    DeviceTableModel &model = grid.model;
    DeviceTableView &view = grid.view;
    QVERIFY(grid.show(256, 600));
    QSignalSpy current(&view, &DeviceTableView::currentDeviceChanged);

    const QPoint offline = view.visualRect(model.getDeviceIndex(9)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, offline);
    QCOMPARE(view.getCurrentDevice(), 0);
    QCOMPARE(current.count(), 0);

    const QPoint online = view.visualRect(model.getDeviceIndex(10)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, online);
    QCOMPARE(view.getCurrentDevice(), 10);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.at(0).at(0), QVariant(10));

    // An offline cell keeps the online one selected.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, offline);
    QCOMPARE(view.getCurrentDevice(), 10);
    QCOMPARE(current.count(), 1);
}

void tst_DeviceTable::selectDevice_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("emitted");
    QTest::newRow("other online device") << 30 << 30 << QList<int>{30};
    QTest::newRow("already current") << 20 << 20 << QList<int>{};
    QTest::newRow("offline device") << 25 << 0 << QList<int>{0};
    QTest::newRow("outside the grid") << 300 << 0 << QList<int>{0};
    QTest::newRow("no device") << 0 << 0 << QList<int>{0};
}

// Device 20 is current before each call. Selecting it again emits nothing. Unlike a click,
// selecting an offline address, an address outside the grid or 0 clears the current device and
// emits 0.
void tst_DeviceTable::selectDevice()
{
    QFETCH(int, addr);
    QFETCH(int, current);
    QFETCH(QList<int>, emitted);
    Grid grid({20, 30});
    DeviceTableView &view = grid.view;
    view.selectDevice(20);
    QCOMPARE(view.getCurrentDevice(), 20);

    QSignalSpy spy(&view, &DeviceTableView::currentDeviceChanged);
    view.selectDevice(addr);
    QCOMPARE(view.getCurrentDevice(), current);
    QList<int> seen;
    for (const QList<QVariant> &args : spy)
        seen << args.at(0).toInt();
    QCOMPARE(seen, emitted);
}

// The widget's table model has 16 rows and contains address 127. Over time the widget marks
// addresses online: the test waits up to 20 s for address 3, and by then addresses 1 and 2 must be
// online too.
void tst_DeviceTable::displayWidgetTicks()
{
    DeviceDisplayWidget widget;
    auto table = widget.findChild<QTableView *>();
    QVERIFY(table);
    auto model = qobject_cast<DeviceTableModel *>(table->model());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 16);
    QCOMPARE(model->data(model->getDeviceIndex(127)), QVariant(127));

    QTRY_VERIFY_WITH_TIMEOUT(model->data(model->getDeviceIndex(3), Qt::EditRole).toBool(), 20000);
    QVERIFY(model->data(model->getDeviceIndex(1), Qt::EditRole).toBool());
    QVERIFY(model->data(model->getDeviceIndex(2), Qt::EditRole).toBool());
}

QTEST_MAIN(tst_DeviceTable)
#include "tst_devicetable.moc"
