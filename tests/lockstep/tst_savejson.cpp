/*
 * Exercises SaveJson, which turns two SyncActionDataModel tables (sync steps and prepare
 * operations) into one JSON document and reads such a document back into them. Writing goes
 * section by section: writeMotorList, writePrepareOperations and writeSyncSteps each add one
 * section, and hasAllSections turns true only after all three have run. Reading is the reverse:
 * setDocument supplies the object and fillModel rebuilds one table from it, its flag matching the
 * one the table was built with. cellNames renders a table as cell names, commas between columns
 * and bars between rows.
 */
#include "savejson.h"
#include "syncactiondatamodel.h"

#include "lockstepcells.h"
#include "modalanswerer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

class tst_SaveJson : public QObject
{
    Q_OBJECT
private slots:
    void writesRowByRow();
    void writesEmptySections();
    void saveWithoutSectionsWritesNothing();
    void fillModel_data();
    void fillModel();
    void loadedCellKeepsEveryKey();
};

namespace {

// Builds a cell holding only a Name key, enough for tests that compare by name.
QJsonObject named(const QString &name)
{
    return {{QStringLiteral("Name"), name}};
}

} // namespace

// Sync steps are flattened row by row, each cell tagged with its column's motor address: row 0
// gives a (3) and b (5), then row 1 gives c (3) and d (5). Note that setCells takes the column
// before the row.
void tst_SaveJson::writesRowByRow()
{
    SyncActionDataModel steps(true);
    SyncActionDataModel prepare(false);
    // Both tables get the same columns, addresses 3 and 5, so the motor list written from steps
    // also fits the prepare table.
    for (SyncActionDataModel *model : {&steps, &prepare}) {
        model->appendMotor(3);
        model->appendMotor(5);
    }
    // The prepare table keeps one row of default cells; each comes out with the prepare default
    // name, OperationType None and its column's address.
    prepare.appendRow();
    steps.appendRow();
    steps.appendRow();
    steps.setCells(named(QStringLiteral("a")), 0, 0);
    steps.setCells(named(QStringLiteral("b")), 1, 0);
    // A cell read from a file keeps its keys; only the address is replaced.
    steps.setCells(jsonObject(R"({"Name": "c", "MotorAddrs": "1,2", "Extra": true})"), 0, 1);
    steps.setCells(named(QStringLiteral("d")), 1, 1);

    // Besides the three sections, the document gets a fixed top-level Name, and each MotorList
    // entry gets a display name built from its address.
    SaveJson saveJson;
    saveJson.writeMotorList(&steps);
    saveJson.writePrepareOperations(&prepare);
    saveJson.writeSyncSteps(&steps);
    QVERIFY(saveJson.hasAllSections());
    QCOMPARE(saveJson.document(), jsonObject(R"({
        "Name": "电机同步组",
        "MotorList": [{"Addr": 3, "Name": "3号电机"}, {"Addr": 5, "Name": "5号电机"}],
        "PrepareOperations": [
            {"Name": "无操作", "OperationType": "None", "MotorAddrs": "3"},
            {"Name": "无操作", "OperationType": "None", "MotorAddrs": "5"}],
        "SyncSteps": [
            {"Name": "a", "MotorAddrs": "3"},
            {"Name": "b", "MotorAddrs": "5"},
            {"Name": "c", "MotorAddrs": "3", "Extra": true},
            {"Name": "d", "MotorAddrs": "5"}]
    })"));
}

// Empty tables still produce their sections, as empty arrays. hasAllSections stays false after
// only the motor list and turns true once the other two are written.
void tst_SaveJson::writesEmptySections()
{
    SyncActionDataModel steps(true);
    SyncActionDataModel prepare(false);
    SaveJson saveJson;
    saveJson.writeMotorList(&steps);
    QVERIFY(!saveJson.hasAllSections());
    saveJson.writePrepareOperations(&prepare);
    saveJson.writeSyncSteps(&steps);
    QVERIFY(saveJson.hasAllSections());
    QCOMPARE(saveJson.document().value("SyncSteps").toArray(), QJsonArray());
    QCOMPARE(saveJson.document().value("MotorList").toArray(), QJsonArray());
}

// Without a PrepareOperations section, saveStrategyFile returns false after the file dialog, shows
// a notice and leaves the directory empty.
void tst_SaveJson::saveWithoutSectionsWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SyncActionDataModel steps(true);
    steps.appendMotor(1);
    steps.appendRow();
    SaveJson saveJson;
    saveJson.writeMotorList(&steps);
    saveJson.writeSyncSteps(&steps);

    // Two answers are queued: a path for the save dialog and an acceptance for the notice that
    // follows. A pendingAnswers count of 0 shows that both dialogs appeared.
    ModalAnswerer answerer;
    answerer.chooseFile(dir.filePath(QStringLiteral("steps.json")));
    answerer.accept();
    QVERIFY(!saveJson.saveStrategyFile());
    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("Save Sync Strategy"));
    QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(1).text, QStringLiteral("同步动作组为空"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// Each row gives a document, the motor addresses both tables should end with, and the expected
// cell names of each table. The doc helper puts a fixed list of motors 1 and 2 ahead of the given
// step and prepare entries.
void tst_SaveJson::fillModel_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QString>("stepCells");
    QTest::addColumn<QString>("prepareCells");

    const char *twoMotors = R"("MotorList": [{"Addr": 1, "Name": "x"}, {"Addr": 2}])";
    const auto doc = [twoMotors](const char *steps, const char *prepare = "") {
        return jsonObject(QByteArray("{") + twoMotors + R"(, "SyncSteps": [)" + steps +
                          R"(], "PrepareOperations": [)" + prepare + "]}");
    };

    // Entries for one motor fill its column top to bottom in file order: motor 1 gets A then C,
    // motor 2 gets B then D. P lands only under motor 2, so motor 1's prepare cell stays default.
    QTest::newRow("file order per motor")
            << doc(R"({"MotorAddrs": "1", "Name": "A"}, {"MotorAddrs": "2", "Name": "B"},
                      {"MotorAddrs": "1", "Name": "C"}, {"MotorAddrs": "2", "Name": "D"})",
                   R"({"MotorAddrs": "2", "Name": "P"})")
            << QList<int>{1, 2} << "A,B|C,D"
            << "无操作,P";
    // An entry naming several addresses is placed in each of their columns, in motor list order
    // rather than the order of the address text.
    QTest::newRow("entry for several motors")
            << doc(R"({"MotorAddrs": "2,1", "Name": "AB"})") << QList<int>{1, 2} << "AB,AB"
            << "";
    // The empty part between the commas is ignored, and the repeated 1 gives motor 1 two rows.
    // Motor 2's column is padded with defaults.
    QTest::newRow("motor named twice fills two cells")
            << doc(R"({"MotorAddrs": "1,,1", "Name": "X"})") << QList<int>{1, 2}
            << "X,不动作|X,不动作"
            << "";
    QTest::newRow("motor not in the list dropped")
            << doc(R"({"MotorAddrs": "7", "Name": "Z"}, {"MotorAddrs": "1", "Name": "A"})")
            << QList<int>{1, 2} << "A,不动作"
            << "";
    QTest::newRow("shorter column padded")
            << doc(R"({"MotorAddrs": "1", "Name": "A"}, {"MotorAddrs": "1", "Name": "B"},
                      {"MotorAddrs": "2", "Name": "C"})")
            << QList<int>{1, 2} << "A,C|B,不动作"
            << "";
    // A MotorAddrs that is not a string drops the entry, so no row is created.
    QTest::newRow("addresses given as a number")
            << doc(R"({"MotorAddrs": 1, "Name": "N"})") << QList<int>{1, 2} << ""
            << "";
    // Array elements that are not objects are skipped. Only B is placed, and motor 1's cell is
    // padded.
    QTest::newRow("element that is no object")
            << doc(R"(5, "1", {"MotorAddrs": "2", "Name": "B"})") << QList<int>{1, 2} << "不动作,B"
            << "";
    // A cell without Name shows as empty text.
    QTest::newRow("cell without a name")
            << doc(R"({"MotorAddrs": "1", "StepType": "Move"})") << QList<int>{1, 2} << ",不动作"
            << "";
    // The text "x" and the part "y" both become 0, so Q belongs to column 0 as well as column 1.
    QTest::newRow("address that is no number counts as 0")
            << jsonObject(R"({"MotorList": [{"Addr": "x"}, {"Addr": 1}],
                              "SyncSteps": [{"MotorAddrs": "y,1", "Name": "Q"}]})")
            << QList<int>{0, 1} << "Q,Q"
            << "";
    // The run refuses such an address; the editor shows the motor's cells,
    // so that a save mends it.
    QTest::newRow("address written as text takes the cells of that number")
            << jsonObject(R"({"MotorList": [{"Addr": "3"}, {"Addr": 1}],
                              "SyncSteps": [{"MotorAddrs": "3", "Name": "Q"},
                                            {"MotorAddrs": "1", "Name": "R"}],
                              "PrepareOperations": [{"MotorAddrs": "3", "Name": "P"}]})")
            << QList<int>{3, 1} << "Q,R"
            << "P,无操作";
    // 2.5 becomes 0, so the entry for "2" matches no column and is dropped.
    QTest::newRow("a fraction counts as 0")
            << jsonObject(R"({"MotorList": [{"Addr": 2.5}, {"Addr": 1}],
                              "SyncSteps": [{"MotorAddrs": "2", "Name": "Q"},
                                            {"MotorAddrs": "1", "Name": "R"}]})")
            << QList<int>{0, 1} << "不动作,R"
            << "";
    // No upper bound is applied when loading: 300 keeps its column and its cell.
    QTest::newRow("address beyond 247 keeps its cells")
            << jsonObject(R"({"MotorList": [{"Addr": 300}],
                              "SyncSteps": [{"MotorAddrs": "300", "Name": "Q"}]})")
            << QList<int>{300} << "Q"
            << "";
    // Columns sharing an address take its entries in turn: Q goes to column 0, R to column 2, and
    // S to column 0 in a second row. The gaps are padded.
    QTest::newRow("motors sharing an address take its entries in turn")
            << jsonObject(R"({"MotorList": [{"Addr": 4}, {"Addr": 6}, {"Addr": 4}],
                              "SyncSteps": [{"MotorAddrs": "4", "Name": "Q"},
                                            {"MotorAddrs": "6", "Name": "X"},
                                            {"MotorAddrs": "4", "Name": "R"},
                                            {"MotorAddrs": "4", "Name": "S"}]})")
            << QList<int>{4, 6, 4} << "Q,X,R|S,不动作,不动作"
            << "";
    // Columns still come from MotorList, but the missing sections give no rows.
    QTest::newRow("sections missing")
            << jsonObject(R"({"MotorList": [{"Addr": 6}]})") << QList<int>{6} << ""
            << "";
    // An empty document leaves both tables with no columns and no rows.
    QTest::newRow("empty document") << QJsonObject() << QList<int>() << ""
                                    << "";
}

void tst_SaveJson::fillModel()
{
    QFETCH(QJsonObject, document);
    QFETCH(QList<int>, columns);
    QFETCH(QString, stepCells);
    QFETCH(QString, prepareCells);

    SyncActionDataModel steps(true);
    SyncActionDataModel prepare(false);
    // Whatever the tables held before is replaced.
    for (SyncActionDataModel *model : {&steps, &prepare}) {
        model->appendMotor(9);
        model->appendRow();
    }
    SaveJson saveJson;
    saveJson.setDocument(document);
    saveJson.fillModel(true, &steps);
    saveJson.fillModel(false, &prepare);
    // Both tables take their columns from the same MotorList, so their addresses match even when
    // one section is missing.
    QCOMPARE(steps.motorAddrs(), columns);
    QCOMPARE(prepare.motorAddrs(), columns);
    QCOMPARE(cellNames(&steps), stepCells);
    QCOMPARE(cellNames(&prepare), prepareCells);
}

// A loaded cell is the whole file entry, MotorAddrs included, so extra keys such as MoveSteps and
// Remark come back unchanged from cellAt.
void tst_SaveJson::loadedCellKeepsEveryKey()
{
    const QJsonObject entry = jsonObject(
            R"({"MotorAddrs": "1", "StepType": "Move", "MoveSteps": 5, "Remark": "hand"})");
    SyncActionDataModel steps(true);
    SaveJson saveJson;
    saveJson.setDocument(QJsonObject{{"MotorList", QJsonArray{QJsonObject{{"Addr", 1}}}},
                                     {"SyncSteps", QJsonArray{entry}}});
    saveJson.fillModel(true, &steps);
    QCOMPARE(steps.cellAt(0, 0), entry);
}

QTEST_MAIN(tst_SaveJson)
#include "tst_savejson.moc"
