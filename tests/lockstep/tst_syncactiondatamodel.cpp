/*
 * Exercises SyncActionDataModel, a table model whose columns are motors identified by address and
 * whose cells each hold one JSON object. The constructor flag picks the step table or the prepare
 * table, which differ only in their default cell. Rows and columns can be added in either order,
 * and whichever comes second is filled with default cells; removing the last column also drops
 * every row. setCells takes the column before the row, and a column of -1 writes a whole row.
 */
#include "syncactiondatamodel.h"

#include "lockstepcells.h"

#include <QSignalSpy>
#include <QtTest>

class tst_SyncActionDataModel : public QObject
{
    Q_OBJECT
private slots:
    void smallestFreeAddress_data();
    void smallestFreeAddress();
    void rowBeforeAnyColumn();
    void rowsAndColumnsInsertedInPlace();
    void removingColumns();
    void copyMotorColumn();
    void setCells_data();
    void setCells();
    void headers();
    void setHeaderData_data();
    void setHeaderData();
    void cellText_data();
    void cellText();
    void clearTable();
};

namespace {

// Default cell of the step table. The prepare table uses its own name and OperationType instead of
// StepType.
const QJsonObject kStepDefault = jsonObject(R"({"Name": "不动作", "StepType": "None"})");

QJsonObject named(const QString &name)
{
    return {{QStringLiteral("Name"), name}};
}

// Motors 1 and 2, two rows named r<row>m<address>.
void fillTwoByTwo(SyncActionDataModel &model)
{
    model.appendMotor(1);
    model.appendMotor(2);
    model.appendRow();
    model.appendRow();
    // Column c holds motor c+1, so names carry the motor address rather than the column index:
    // r1m2 is row 1, column 1.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c)
            model.setCells(named(QStringLiteral("r%1m%2").arg(r).arg(c + 1)), c, r);
    }
}

} // namespace

// Candidates run from 1 to 247. Addresses outside that range block nothing, and when every
// candidate is taken, 1 is proposed anyway.
void tst_SyncActionDataModel::smallestFreeAddress_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("proposed");

    QList<int> all;
    for (int a = 1; a <= 247; ++a)
        all << a;
    QTest::newRow("empty") << QList<int>() << 1;
    QTest::newRow("gap after 1, 2, 4") << QList<int>{1, 2, 4} << 3;
    // The input order does not matter: 1 to 4 are all taken, so 5 is proposed.
    QTest::newRow("unordered") << QList<int>{4, 1, 2, 3} << 5;
    QTest::newRow("only outside the range") << QList<int>{0, 300} << 1;
    QTest::newRow("all taken") << all << 1;
    all.removeOne(247);
    QTest::newRow("all but 247") << all << 247;
}

void tst_SyncActionDataModel::smallestFreeAddress()
{
    QFETCH(QList<int>, addresses);
    QFETCH(int, proposed);

    SyncActionDataModel model(true);
    for (int address : addresses)
        model.appendMotor(address);
    QCOMPARE(model.smallestFreeAddress(), proposed);
}

// A row added before any column has no cells yet but still counts and gets header "1", since row
// headers are 1-based. The first motor then fills it with a default cell.
void tst_SyncActionDataModel::rowBeforeAnyColumn()
{
    SyncActionDataModel model(true);
    model.appendRow();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(model.hasNoCells());
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));

    model.appendMotor(7);
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.hasNoCells());
    QCOMPARE(model.cellAt(0, 0), kStepDefault);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("不动作"));

    // Here the order is reversed, so appendRow fills the existing column, this time with the
    // prepare default.
    SyncActionDataModel prepare(false);
    prepare.appendMotor(7);
    prepare.appendRow();
    QCOMPARE(prepare.cellAt(0, 0), jsonObject(R"({"Name": "无操作", "OperationType": "None"})"));
}

// Inserting at 1 pushes the old row 1 down to index 2, whose header reads "3".
void tst_SyncActionDataModel::rowsAndColumnsInsertedInPlace()
{
    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    model.insertRows(1, 1);
    QCOMPARE(cellNames(&model), QStringLiteral("r0m1,r0m2|不动作,不动作|r1m1,r1m2"));
    QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));

    // A column appended gets a default cell at the end of every row.
    model.appendMotor(9);
    QCOMPARE(cellNames(&model),
             QStringLiteral("r0m1,r0m2,不动作|不动作,不动作,不动作|r1m1,r1m2,不动作"));
    QCOMPARE(model.motorAddrs(), (QList<int>{1, 2, 9}));
}

// Removing an index past the end changes nothing. Removing the last remaining column also empties
// the rows.
void tst_SyncActionDataModel::removingColumns()
{
    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    model.appendMotor(3);

    model.removeColumns(1, 1);
    QCOMPARE(model.motorAddrs(), (QList<int>{1, 3}));
    QCOMPARE(cellNames(&model), QStringLiteral("r0m1,不动作|r1m1,不动作"));

    model.removeColumns(5, 1); // no such column
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.rowCount(), 2);

    model.removeColumns(0, 1);
    QCOMPARE(model.rowCount(), 2);
    model.removeColumns(0, 1);
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(model.rowCount(), 0);
}

// copyMotorColumn(source, address) appends a deep copy of the source column under the new address,
// with a header built from that address. A source out of range returns false and adds nothing.
void tst_SyncActionDataModel::copyMotorColumn()
{
    SyncActionDataModel model(true);
    fillTwoByTwo(model);

    QVERIFY(model.copyMotorColumn(1, 5));
    QCOMPARE(model.motorAddrs(), (QList<int>{1, 2, 5}));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("5号电机"));
    QCOMPARE(cellNames(&model), QStringLiteral("r0m1,r0m2,r0m2|r1m1,r1m2,r1m2"));

    // The copy is a copy: changing it leaves the source alone.
    model.setCells(named(QStringLiteral("changed")), 2, 0);
    QCOMPARE(model.cellAt(1, 0), named(QStringLiteral("r0m2")));

    QVERIFY(!model.copyMotorColumn(3, 6));
    QVERIFY(!model.copyMotorColumn(-1, 6));
    QCOMPARE(model.columnCount(), 3);
}

// A whole-row write emits one dataChanged, like a single cell. Writes past the end change nothing
// and emit no signal.
void tst_SyncActionDataModel::setCells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("cells");
    QTest::addColumn<int>("changedSignals");

    QTest::newRow("one cell") << 1 << 0 << "r0m1,new|r1m1,r1m2" << 1;
    QTest::newRow("whole row") << -1 << 1 << "r0m1,r0m2|new,new" << 1;
    QTest::newRow("row past the end") << -1 << 2 << "r0m1,r0m2|r1m1,r1m2" << 0;
    QTest::newRow("column past the end") << 2 << 0 << "r0m1,r0m2|r1m1,r1m2" << 0;
}

void tst_SyncActionDataModel::setCells()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, cells);
    QFETCH(int, changedSignals);

    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setCells(named(QStringLiteral("new")), column, row);
    QCOMPARE(cellNames(&model), cells);
    QCOMPARE(changed.count(), changedSignals);
}

// The display role gives a text label and EditRole gives the number: the motor address for
// columns, the 1-based row number for rows. Cells are centred, selectable and not editable in
// place.
void tst_SyncActionDataModel::headers()
{
    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("2号电机"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::EditRole).toInt(), 2);
    QVERIFY(!model.headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(2, Qt::Horizontal, Qt::EditRole).isValid());
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::EditRole).toInt(), 1);
    QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

// Only a horizontal EditRole change on an existing column is accepted.
void tst_SyncActionDataModel::setHeaderData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("column address") << 1 << int(Qt::Horizontal) << int(Qt::EditRole) << true;
    QTest::newRow("display role") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << false;
    QTest::newRow("row header") << 1 << int(Qt::Vertical) << int(Qt::EditRole) << false;
    QTest::newRow("no such column") << 2 << int(Qt::Horizontal) << int(Qt::EditRole) << false;
}

void tst_SyncActionDataModel::setHeaderData()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(bool, accepted);

    // QSignalSpy needs Qt::Orientation registered to record the signal's first argument.
    qRegisterMetaType<Qt::Orientation>();
    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
    QCOMPARE(model.setHeaderData(section, Qt::Orientation(orientation), 9, role), accepted);
    // An accepted change replaces the address in place and leaves the cells untouched.
    QCOMPARE(model.motorAddrs(), (accepted ? QList<int>{1, 9} : QList<int>{1, 2}));
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(changed.at(0).at(0).toInt(), int(Qt::Horizontal));
        QCOMPARE(changed.at(0).at(1).toInt(), section);
        QCOMPARE(changed.at(0).at(2).toInt(), section);
        QCOMPARE(cellNames(&model), QStringLiteral("r0m1,r0m2|r1m1,r1m2"));
    }
}

// The text shown is the cell's Name, or empty when there is none.
void tst_SyncActionDataModel::cellText_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<QString>("text");

    QTest::newRow("named") << jsonObject(R"({"Name": "回零点", "StepType": "Goto"})") << "回零点";
    QTest::newRow("without name") << jsonObject(R"({"StepType": "Move", "MoveSteps": 5})") << "";
    QTest::newRow("empty") << QJsonObject() << "";
}

void tst_SyncActionDataModel::cellText()
{
    QFETCH(QJsonObject, cell);
    QFETCH(QString, text);

    SyncActionDataModel model(true);
    model.appendMotor(1);
    model.appendRow();
    model.setCells(cell, 0, 0);
    QCOMPARE(model.index(0, 0).data().toString(), text);
    QCOMPARE(SyncActionDataModel::cellText(cell), text);
}

// clearTable drops rows and columns alike. A motor added afterwards gets no cells, because no row
// is left to fill.
void tst_SyncActionDataModel::clearTable()
{
    SyncActionDataModel model(true);
    fillTwoByTwo(model);
    model.clearTable();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    model.appendMotor(4);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(tst_SyncActionDataModel)
#include "tst_syncactiondatamodel.moc"
