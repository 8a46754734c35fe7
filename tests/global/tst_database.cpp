/*
 * Exercises the database layer against a private MariaDB server started by a ctest fixture: batch
 * records, user login, inspection records, the inspection collector singleton and the connection
 * factory. initTestCase checks the factory's built-in connection settings, points the default
 * connection at the fixture's port and opens a second, named connection for checking. Before every
 * test, init empties the three tables and resets the collector, so each test starts from nothing.
 * Each test drives the production API, then reads the rows back through check, row, ids and
 * inspectionRow on that second connection, so the assertions never go through the code under test.
 * statementTrace installs a message handler only while one operation runs and compares the debug
 * lines it captured.
 */
#include "database.h"
#include "privatemariadb.h"
#include "wminspectioninfo.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

using Database::BatchInfo;
using Database::MotorWMInfo;
using Database::UserBasicInfo;

namespace {

// Name of the test's own connection. check() and cleanupTestCase look it up by this name, and it
// stays apart from the default connection that the code under test uses.
const QString kCheck = QStringLiteral("check");

// Filled by captureMessage only while statementTrace has it installed, and cleared just before
// each operation, so it holds only that operation's lines.
QStringList s_messages;

// The client's statement trace: debug output of its category.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Filters on the category name, so debug output from any other category never reaches the
    // compared list.
    if (type == QtDebugMsg && qstrcmp(context.category, "kelbench.database") == 0)
        s_messages << message;
}

using Operation = std::function<void()>;

// An inspection row as inspectionRow() reads it: the record's members in
// order, then whether it was created within the last ten minutes.
const char *const kInspectionColumns =
        "SN, ProductModel, Name, ParmIdentificationSummary, AgingSummary, SpeedTestSummary, "
        "PosAccuracySummary, DIDO, AppearanceResult, ParmIdentification, Aging, SpeedAccuracy, "
        "PosAccuracy, TIMESTAMPDIFF(SECOND, CreateDate, now()) between 0 and 600";

} // namespace

// Registers the std::function type with the meta-type system so statementTrace_data can use it as
// a column and statementTrace can QFETCH it.
Q_DECLARE_METATYPE(Operation)

// Runs against the private MariaDB server that the ctest fixture starts; the
// rows are set up and checked over a connection of the test's own.
class tst_Database : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void batchInsertStartsAtFirstSerialNumber();
    void batchUpdateAndDelete();
    void serialRangeCollision_data();
    void serialRangeCollision();
    void queryBatchTakesWholeDays_data();
    void queryBatchTakesWholeDays();
    void queryBatchFindsBatchCreatedToday();
    void login_data();
    void login();
    void statementTrace_data();
    void statementTrace();
    void inspectionRecordRoundTrip();
    void collectorWritesEveryColumn();
    void collectorWritesNothingAfterInit();
    void collectorInsertsThenUpdatesOneAddress();
    void collectorRefusesAddressesOutsideTable_data();
    void collectorRefusesAddressesOutsideTable();
    void collectorAttemptsEverySave();
    void setServerIPKeepsHostOnlyOnSuccess();
    void connectionRemovedAtQuit();

private:
    // Runs on the check connection. A failed statement only logs a warning and returns the
    // inactive query, so callers assert isActive() to require success.
    static QSqlQuery check(const QString &text, const QVariantList &values = {});
    static QStringList row(const QString &text, const QVariantList &values = {});
    static QList<int> ids(const QString &text);
    static QStringList inspectionRow(int sn);
    static BatchInfo fullBatch();

    // Port of the fixture server, set in initTestCase. It stays 0 when no fixture is running.
    int m_port = 0;
};

QSqlQuery tst_Database::check(const QString &text, const QVariantList &values)
{
    // Values bind positionally with addBindValue, in the order of the '?' placeholders in text.
    QSqlQuery query(QSqlDatabase::database(kCheck));
    query.prepare(text);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qWarning() << "check statement failed:" << text << query.lastError().text();
    return query;
}

// The first row of a select as texts; empty when there is none.
QStringList tst_Database::row(const QString &text, const QVariantList &values)
{
    QSqlQuery query = check(text, values);
    QStringList texts;
    if (query.next()) {
        // One text per selected column. For example, "select count(*) ..." yields {"1"} when a
        // single row exists.
        for (int i = 0; i < query.record().count(); ++i)
            texts << query.value(i).toString();
    }
    return texts;
}

QList<int> tst_Database::ids(const QString &text)
{
    QSqlQuery query = check(text);
    QList<int> result;
    while (query.next())
        result << query.value(0).toInt();
    return result;
}

// Yields 14 texts for the row with that SN: the 13 record members, then "1" or "0" for a
// CreateDate within the last 600 seconds. An SN with no row yields an empty list.
QStringList tst_Database::inspectionRow(int sn)
{
    return row(QStringLiteral("select %1 from wminspection_info where SN = ?")
                       .arg(QLatin1String(kInspectionColumns)),
               {sn});
}

void tst_Database::initTestCase()
{
    // Greater than zero only when the ctest fixture has started a server and left its port in the
    // fixture directory.
    m_port = PrivateMariaDb::port(PrivateMariaDb::fixtureDir());
    QVERIFY2(m_port > 0, "no private MariaDB server: run this test through ctest");

    // The factory's built-in settings are checked while the connection is still unopened and
    // before useServer redirects it to the fixture's port.
    QSqlDatabase db = DatabaseFactory::defaultDatabase();
    QCOMPARE(db.connectionName(), QString::fromLatin1(QSqlDatabase::defaultConnection));
    QCOMPARE(db.driverName(), QStringLiteral("QMYSQL"));
    QVERIFY2(db.isValid(), "the MySQL driver plugin is missing");
    QCOMPARE(db.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(db.port(), 3306);
    QCOMPARE(db.databaseName(), QStringLiteral("kelmarin"));
    QCOMPARE(db.userName(), QStringLiteral("kelmarin"));
    QCOMPARE(db.password(), QStringLiteral("tolvexar"));
    QVERIFY(!db.isOpen());
    PrivateMariaDb::useServer(m_port);

    // Separate connection used by every check, row and ids call. It stays open until
    // cleanupTestCase.
    QSqlDatabase checkDb = PrivateMariaDb::openCheckConnection(kCheck, m_port);
    QVERIFY2(checkDb.isOpen(), qPrintable(checkDb.lastError().text()));
    // The collector holds 76 addresses. Later tests use 1 and 76 as the ends of the table and
    // expect 0, 77 and -1 to be refused.
    QCOMPARE(WMInspectionInfo::getInstance().getInfoCount(), 76);
}

void tst_Database::init()
{
    // Tables are emptied rather than recreated, and every test inserts explicit IDs or SNs, so
    // earlier tests leave no rows or key clashes behind.
    for (const char *table : {"batch_info", "user_basic_info", "wminspection_info"})
        QVERIFY(check(QStringLiteral("delete from %1").arg(QLatin1String(table))).isActive());
    // The collector is a singleton whose entries outlive a test, so it is reset here as well.
    WMInspectionInfo::getInstance().initStruct();
}

void tst_Database::cleanupTestCase()
{
    // Passing false fetches the handle without opening it. The handle is a temporary gone before
    // removeDatabase, so no copy of the connection is still in use.
    QSqlDatabase::database(kCheck, false).close();
    QSqlDatabase::removeDatabase(kCheck);
}

// A batch with every member set; quotes, "%1" and Chinese text in the name.
BatchInfo tst_Database::fullBatch()
{
    // NextSN is set to 1020 on purpose. After an insert, both tests that read it back expect 1000,
    // the BeginSN, so the insert does not store the NextSN it is given.
    BatchInfo batch;
    batch.ProductModel = QStringLiteral("KM57-B");
    batch.Code = 7;
    batch.Name = QStringLiteral("O'Brien 批次 %1");
    batch.Count = 50;
    batch.Hardware_Ver = QStringLiteral("HW-1.2");
    batch.IapVer = QStringLiteral("1.0");
    batch.IapAppVer = QStringLiteral("1.1");
    batch.AppVer = QStringLiteral("2.3");
    batch.BeginSN = 1000;
    batch.EndSN = 1049;
    batch.NextSN = 1020;
    return batch;
}

void tst_Database::batchInsertStartsAtFirstSerialNumber()
{
    BatchInfo batch = fullBatch();
    // true selects an insert. The single stored row must match every member except NextSN, and its
    // freshness flag must be "1".
    QVERIFY(batch.SaveToDatabase(true));

    QCOMPARE(row(QStringLiteral("select count(*) from batch_info")), QStringList{"1"});
    QCOMPARE(row(QStringLiteral(
                     "select ProductModel, Code, Name, Count, Hardware_Ver, IapVer, IapAppVer, "
                     "AppVer, BeginSN, EndSN, NextSN, "
                     "TIMESTAMPDIFF(SECOND, CreateDate, now()) between 0 and 600 from batch_info")),
             (QStringList{"KM57-B", "7", "O'Brien 批次 %1", "50", "HW-1.2", "1.0", "1.1", "2.3",
                          "1000", "1049", "1000", "1"}));
}

void tst_Database::batchUpdateAndDelete()
{
    // Seeds row 41 with an old CreateDate. The final "1" in the expected row then shows that the
    // update set CreateDate to now.
    QVERIFY(check(QStringLiteral("insert into batch_info values (41, 'KM57-B', 7, 'old', 10, "
                                 "'HW-1', 'I1', 'IA1', 'A1', 100, 109, 100, "
                                 "'2020-05-06 07:08:09')"))
                    .isActive());
    BatchInfo batch;
    batch.ID = 41;
    batch.ProductModel = QStringLiteral("not updated");
    batch.Name = QStringLiteral("it's new");
    batch.NextSN = 105;
    batch.Hardware_Ver = QStringLiteral("HW-2");
    batch.Count = 20;
    batch.BeginSN = 200;
    batch.EndSN = 219;
    // false selects an update by ID. The expected row keeps the old ProductModel, Code, IapVer,
    // IapAppVer and AppVer, and takes the new Name, Count, Hardware_Ver, BeginSN, EndSN and
    // NextSN.
    QVERIFY(batch.SaveToDatabase(false));
    QCOMPARE(row(QStringLiteral("select ProductModel, Code, Name, Count, Hardware_Ver, IapVer, "
                                "IapAppVer, AppVer, BeginSN, EndSN, NextSN, "
                                "TIMESTAMPDIFF(SECOND, CreateDate, now()) between 0 and 600 from "
                                "batch_info where ID = 41")),
             (QStringList{"KM57-B", "7", "it's new", "20", "HW-2", "I1", "IA1", "A1", "200", "219",
                          "105", "1"}));

    // isExist looks a batch up by ID: 41 was seeded and 42 never was.
    QVERIFY(BatchInfo::isExist(41));
    QVERIFY(!BatchInfo::isExist(42));
    QVERIFY(batch.DeleteFromDatabase());
    QVERIFY(!BatchInfo::isExist(41));
    QCOMPARE(row(QStringLiteral("select count(*) from batch_info")), QStringList{"0"});
}

void tst_Database::serialRangeCollision_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("beginSN");
    QTest::addColumn<int>("endSN");
    QTest::addColumn<bool>("collides");
    QTest::addColumn<QString>("report");

    // Code right-aligned in 4 characters, the serial numbers in 8.
    const QString code3 = QStringLiteral("   3"
                                         "   "
                                         "     150"
                                         "   "
                                         "     300"
                                         "   "
                                         "2026-01-15\n");
    // Row 2 of the seeded table, in the same fixed-width layout as code3.
    const QString code7 = QStringLiteral("   7"
                                         "   "
                                         "     100"
                                         "   "
                                         "     200"
                                         "   "
                                         "2026-02-01\n");
    // Row 3 of the seeded table, in the same layout.
    const QString code5 = QStringLiteral("   5"
                                         "   "
                                         "    1000"
                                         "   "
                                         "    1100"
                                         "   "
                                         "2026-03-01\n");
    // Code 7's own row, 100 to 200, is skipped by the Code!=7 condition that statementTrace shows.
    // Code 3's 150 to 300 still overlaps, so only code3 is reported.
    QTest::newRow("other range holds the new end, own code ignored")
            << 7 << 100 << 200 << true << code3;
    QTest::newRow("other range holds the new begin") << 8 << 250 << 350 << true << code3;
    QTest::newRow("other range lies inside the new one") << 8 << 900 << 1200 << true << code5;
    // Bounds are inclusive: 1000 <= 1200 and 1100 >= 1100, so one shared serial number is enough
    // to collide.
    QTest::newRow("ranges touch at one number") << 8 << 1100 << 1200 << true << code5;
    // With code 8, all three rows overlap 50 to 1050, and the report lists them in the order the
    // rows were inserted.
    QTest::newRow("every overlapping batch reported")
            << 8 << 50 << 1050 << true << code3 + code7 + code5;
    // The range 301 to 999 lies strictly between 300 and 1000, so the report comes back empty.
    QTest::newRow("free range between batches") << 8 << 301 << 999 << false << QString();
}

void tst_Database::serialRangeCollision()
{
    QFETCH(int, code);
    QFETCH(int, beginSN);
    QFETCH(int, endSN);
    QFETCH(bool, collides);
    QFETCH(QString, report);
    QVERIFY(check(QStringLiteral(
                          "insert into batch_info (ID, Code, BeginSN, EndSN, CreateDate) values "
                          "(1, 3, 150, 300, '2026-01-15 10:00:00'), "
                          "(2, 7, 100, 200, '2026-02-01 23:59:59'), "
                          "(3, 5, 1000, 1100, '2026-03-01 00:00:00')"))
                    .isActive());

    // Pre-filled text that no expected report contains. This shows isSNCollide replaces the string
    // rather than appending to it, and leaves it empty when nothing collides.
    QString result = QStringLiteral("left from an earlier call\n");
    QCOMPARE(BatchInfo::isSNCollide(code, beginSN, endSN, result), collides);
    QCOMPARE(result, report);
}

void tst_Database::queryBatchTakesWholeDays_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<int>>("found");

    // Rows 2 and 3 fall at midnight and at 18:30 of the chosen day. Row 1, one second before that
    // midnight, is left out.
    QTest::newRow("one day") << QDate(2026, 3, 10) << QDate(2026, 3, 10) << QList<int>{2, 3};
    // Row 4 at 23:59:59 of the last day is found, so the end date covers its whole day.
    QTest::newRow("last day up to its final second")
            << QDate(2026, 3, 9) << QDate(2026, 3, 11) << QList<int>{1, 2, 3, 4};
    // Row 5 at exactly midnight of the last day is included, while row 3, from before the first
    // day, is not.
    QTest::newRow("first day from midnight")
            << QDate(2026, 3, 11) << QDate(2026, 3, 12) << QList<int>{4, 5};
    QTest::newRow("no batch in the range")
            << QDate(2026, 3, 13) << QDate(2026, 3, 20) << QList<int>{};
    // A start after the end matches nothing, and the call still succeeds.
    QTest::newRow("range ends before it begins")
            << QDate(2026, 3, 11) << QDate(2026, 3, 10) << QList<int>{};
}

void tst_Database::queryBatchTakesWholeDays()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, found);
    QVERIFY(check(QStringLiteral("insert into batch_info (ID, Code, CreateDate) values "
                                 "(1, 1, '2026-03-09 23:59:59'), (2, 1, '2026-03-10 00:00:00'), "
                                 "(3, 1, '2026-03-10 18:30:00'), (4, 1, '2026-03-11 23:59:59'), "
                                 "(5, 1, '2026-03-12 00:00:00')"))
                    .isActive());

    BatchInfo earlier;
    // The vector already holds one entry. QueryBatch appends after it, which the size check and
    // the first-element check confirm.
    QVector<BatchInfo *> out{&earlier};
    QVERIFY(BatchInfo::QueryBatch(from, to, out));
    QCOMPARE(out.size(), found.size() + 1);
    QCOMPARE(out.first(), &earlier);
    // The stack object is removed before qDeleteAll, because only the appended entries are heap
    // objects for the caller to delete.
    out.removeFirst();
    QList<int> ids;
    for (const BatchInfo *batch : qAsConst(out))
        ids << batch->ID;
    qDeleteAll(out);
    QCOMPARE(ids, found);
}

void tst_Database::queryBatchFindsBatchCreatedToday()
{
    BatchInfo batch = fullBatch();
    QVERIFY(batch.SaveToDatabase(true));
    // Today's date comes from the server's own stored CreateDate, not the client clock, so the
    // query range matches the row even when the two clocks differ.
    const QStringList stored =
            row(QStringLiteral("select ID, DATE_FORMAT(CreateDate, '%Y-%m-%d') from batch_info"));
    QCOMPARE(stored.size(), 2);
    // The server's day of the insert, which is today but for a run across midnight.
    const QDate today = QDate::fromString(stored.at(1), QStringLiteral("yyyy-MM-dd"));
    // Allows a single day of difference from the local date, for a run that crosses midnight.
    QVERIFY(qAbs(today.daysTo(QDate::currentDate())) <= 1);

    QVector<BatchInfo *> out;
    QVERIFY(BatchInfo::QueryBatch(today, today, out));
    QCOMPARE(out.size(), 1);
    // Copied out before qDeleteAll frees the heap object that QueryBatch created.
    const BatchInfo found = *out.first();
    qDeleteAll(out);
    QCOMPARE(found.ID, stored.at(0).toInt());
    QCOMPARE(found.ProductModel, QStringLiteral("KM57-B"));
    QCOMPARE(found.Code, 7);
    QCOMPARE(found.Name, QStringLiteral("O'Brien 批次 %1"));
    QCOMPARE(found.Count, 50);
    QCOMPARE(found.Hardware_Ver, QStringLiteral("HW-1.2"));
    QCOMPARE(found.IapVer, QStringLiteral("1.0"));
    QCOMPARE(found.IapAppVer, QStringLiteral("1.1"));
    QCOMPARE(found.AppVer, QStringLiteral("2.3"));
    QCOMPARE(found.BeginSN, 1000);
    QCOMPARE(found.EndSN, 1049);
    // 1000, not the 1020 in fullBatch, because the insert stores BeginSN as NextSN.
    QCOMPARE(found.NextSN, 1000);
    QCOMPARE(found.CreateDate, today);
}

void tst_Database::login_data()
{
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("id");

    // The seeded users hold quotes and a literal "%2". Matching them shows that name and password
    // reach the server exactly as given.
    QTest::newRow("known user") << "zhang"
                                << "pw1" << 1;
    QTest::newRow("quotes in name and password") << "o'neil"
                                                 << "it's" << 2;
    QTest::newRow("placeholder text in the name") << "%2"
                                                  << "secret" << 3;
    QTest::newRow("wrong password") << "zhang"
                                    << "pw2" << -1;
    QTest::newRow("unknown user") << "nobody"
                                  << "pw1" << -1;
    // The injection rows must match no user. A query that let their text alter its conditions
    // would return a row and fail the -1 check.
    QTest::newRow("injection in the name") << "x' or '1'='1' -- "
                                           << "anything" << -1;
    QTest::newRow("injection in the password") << "zhang"
                                               << "' or '1'='1" << -1;
    // The "%2" user with another user's password must not match, so each user's password is
    // checked against that user only.
    QTest::newRow("placeholder name with the other's password") << "%2"
                                                                << "pw1" << -1;
}

void tst_Database::login()
{
    QFETCH(QString, loginName);
    QFETCH(QString, password);
    QFETCH(int, id);
    QVERIFY(check(QStringLiteral("insert into user_basic_info values (1, '张三', 'zhang', 'pw1'), "
                                 "(2, 'O''Neil', 'o''neil', 'it''s'), (3, 'Pct', '%2', 'secret')"))
                    .isActive());

    // Login returns a query that is valid only when it is positioned on a matching row. isValid()
    // alone decides found against not found.
    const QSqlQuery query = UserBasicInfo::Login(loginName, password);
    QCOMPARE(query.isValid(), id != -1);
    // Built from an invalid query, the user's ID is -1, which the failing rows expect.
    const UserBasicInfo user(query);
    QCOMPARE(user.ID, id);
    if (id != -1) {
        QCOMPARE(user.LoginName, loginName);
        QCOMPARE(user.Password, password);
        QVERIFY(!user.RealName.isEmpty());
    }
}

// Each statement goes to the debug output before it runs, with its values
// in place and the password masked, without any logging rule; the two
// existence tests of batches and inspection records are not traced.
void tst_Database::statementTrace_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("trace");

    // The password appears as six asterisks although it has nine characters, so the mask hides its
    // length. All other values appear inline and quoted.
    QTest::newRow("login, password masked")
            << Operation([] { UserBasicInfo::Login("zhang", "Geheim-42"); })
            << QStringList{"select ID, RealName, LoginName, Password from user_basic_info "
                           "where LoginName='zhang' and Password='******'"};
    QTest::newRow("batch delete") << Operation([] {
        BatchInfo batch;
        batch.ID = 5;
        batch.DeleteFromDatabase();
    }) << QStringList{"delete from batch_info where ID = 5"};
    QTest::newRow("serial range collision")
            << Operation([] {
                   QString report;
                   BatchInfo::isSNCollide(7, 100, 200, report);
               })
            << QStringList{"select Code, BeginSN, EndSN, DATE_FORMAT(CreateDate, '%Y-%m-%d') as "
                           "CreateTime from batch_info where Code!=7 and (beginSN<=200 and "
                           "endSN>=100)"};
    QTest::newRow("inspection read")
            << Operation([] { MotorWMInfo().ReadFromDatabase(42); })
            << QStringList{"select SN, ProductModel, Name, "
                           "ParmIdentificationSummary, AgingSummary, "
                           "SpeedTestSummary, PosAccuracySummary, DIDO, "
                           "AppearanceResult, ParmIdentification, Aging, "
                           "SpeedAccuracy, PosAccuracy from wminspection_info "
                           "where SN = 42"};
    QTest::newRow("batch exists not traced")
            << Operation([] { BatchInfo::isExist(5); }) << QStringList();
    QTest::newRow("inspection exists not traced")
            << Operation([] { MotorWMInfo::isExist(5); }) << QStringList();
}

void tst_Database::statementTrace()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, trace);
    // Opened before capture begins, so the operation runs against an open connection.
    QVERIFY(DatabaseFactory::defaultDatabase().open());

    s_messages.clear();
    // The handler is installed only around the operation. The scope guard puts back the previous
    // one even when a failing QCOMPARE returns early.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    operation();
    QCOMPARE(s_messages, trace);
}

void tst_Database::inspectionRecordRoundTrip()
{
    MotorWMInfo info;
    info.SN = 880001;
    info.ProductModel = QStringLiteral("KM57");
    info.Name = QStringLiteral("李四");
    info.ParmIdentificationSummary = QStringLiteral("合格");
    info.AgingSummary = QStringLiteral("aging 'ok'");
    info.SpeedTestSummary = QStringLiteral("speed %1");
    info.PosAccuracySummary = QStringLiteral("pos");
    info.DIDO = QStringLiteral("合格-");
    info.AppearanceResult = 1;
    info.ParmIdentification = QStringLiteral("R=1.2;L=3.4");
    info.Aging = QStringLiteral("72h");
    info.SpeedAccuracy = QStringLiteral("0.1%");
    info.PosAccuracy = QStringLiteral("2 counts");
    // true selects an insert. Quotes, "%1", a percent sign and Chinese text must all come back
    // unchanged.
    QVERIFY(info.SaveSingleInfoToDB(true));
    QCOMPARE(inspectionRow(880001),
             (QStringList{"880001", "KM57", "李四", "合格", "aging 'ok'", "speed %1", "pos",
                          "合格-", "1", "R=1.2;L=3.4", "72h", "0.1%", "2 counts", "1"}));
    QVERIFY(MotorWMInfo::isExist(880001));
    QVERIFY(!MotorWMInfo::isExist(880002));
    // SN is unique in the table, so inserting the same record again must fail.
    QVERIFY2(!info.SaveSingleInfoToDB(true), "a second insert of one SN must fail");

    MotorWMInfo read;
    // Pre-set so the isNull check below shows that a successful read clears CreateDate rather than
    // leaving the old value.
    read.CreateDate = QDate(2020, 1, 1);
    QVERIFY(read.ReadFromDatabase(880001));
    QCOMPARE(read.SN, 880001);
    QCOMPARE(read.ProductModel, info.ProductModel);
    QCOMPARE(read.Name, info.Name);
    QCOMPARE(read.ParmIdentificationSummary, info.ParmIdentificationSummary);
    QCOMPARE(read.AgingSummary, info.AgingSummary);
    QCOMPARE(read.SpeedTestSummary, info.SpeedTestSummary);
    QCOMPARE(read.PosAccuracySummary, info.PosAccuracySummary);
    QCOMPARE(read.DIDO, info.DIDO);
    QCOMPARE(read.AppearanceResult, 1);
    QCOMPARE(read.ParmIdentification, info.ParmIdentification);
    QCOMPARE(read.Aging, info.Aging);
    QCOMPARE(read.SpeedAccuracy, info.SpeedAccuracy);
    QCOMPARE(read.PosAccuracy, info.PosAccuracy);
    QVERIFY(read.CreateDate.isNull()); // the read does not select the date
    // A failed read returns false and leaves the members from the last successful read, such as
    // SN, untouched.
    QVERIFY(!read.ReadFromDatabase(880002));
    QCOMPARE(read.SN, 880001);

    // An update changes everything but the product model and the date.
    read.ProductModel = QStringLiteral("not updated");
    read.Name = QStringLiteral("王五");
    read.DIDO = QStringLiteral("不合格");
    read.AppearanceResult = 0;
    read.PosAccuracy = QStringLiteral("5 counts");
    // false selects an update keyed by SN. ProductModel keeps its stored value, and the freshness
    // flag stays "1".
    QVERIFY(read.SaveSingleInfoToDB(false));
    QCOMPARE(inspectionRow(880001),
             (QStringList{"880001", "KM57", "王五", "合格", "aging 'ok'", "speed %1", "pos",
                          "不合格", "0", "R=1.2;L=3.4", "72h", "0.1%", "5 counts", "1"}));
}

void tst_Database::collectorWritesEveryColumn()
{
    // The same singleton in every test. init resets it, so entries set here do not leak into later
    // tests.
    WMInspectionInfo &collector = WMInspectionInfo::getInstance();
    // Addresses 1 and 76 are the two ends of the collector's table.
    for (int addr : {1, 76}) {
        const QString tag = QString::number(addr);
        QVERIFY(collector.setSN(addr, 7000 + addr));
        QVERIFY(collector.setProductModel(addr, QStringLiteral("model ") + tag));
        QVERIFY(collector.setInspectorName(addr, QStringLiteral("name ") + tag));
        QVERIFY(collector.setParmIdentificationSummary(addr, QStringLiteral("pis ") + tag));
        QVERIFY(collector.setAgingSummary(addr, QStringLiteral("as ") + tag));
        QVERIFY(collector.setSpeedTestSummary(addr, QStringLiteral("sts ") + tag));
        QVERIFY(collector.setPosAccuracySummary(addr, QStringLiteral("pas ") + tag));
        QVERIFY(collector.setDIDO(addr, QStringLiteral("dido ") + tag));
        // Different per address, so the rows tell them apart: 10 for address 1 and 760 for address
        // 76.
        QVERIFY(collector.setAppearanceResult(addr, addr * 10));
        QVERIFY(collector.setParmIdentificationValue(addr, QStringLiteral("pi ") + tag));
        QVERIFY(collector.setAgingValue(addr, QStringLiteral("a ") + tag));
        QVERIFY(collector.setSpeedAccuracyValue(addr, QStringLiteral("sa ") + tag));
        QVERIFY(collector.setPosAccuracyValue(addr, QStringLiteral("pa ") + tag));
    }
    // Saves only addresses that have an SN. The other 74 write nothing, so exactly two rows
    // result.
    QVERIFY(collector.FetchAllInfoToDB());

    QCOMPARE(row(QStringLiteral("select count(*) from wminspection_info")), QStringList{"2"});
    QCOMPARE(inspectionRow(7001),
             (QStringList{"7001", "model 1", "name 1", "pis 1", "as 1", "sts 1", "pas 1", "dido 1",
                          "10", "pi 1", "a 1", "sa 1", "pa 1", "1"}));
    QCOMPARE(inspectionRow(7076),
             (QStringList{"7076", "model 76", "name 76", "pis 76", "as 76", "sts 76", "pas 76",
                          "dido 76", "760", "pi 76", "a 76", "sa 76", "pa 76", "1"}));
}

void tst_Database::collectorWritesNothingAfterInit()
{
    WMInspectionInfo &collector = WMInspectionInfo::getInstance();
    QVERIFY(collector.setSN(3, 4242));
    QVERIFY(collector.setSN(40, 4343));
    // Clears the SNs set just before, so the following save finds nothing to write and still
    // succeeds.
    collector.initStruct();
    QVERIFY(collector.FetchAllInfoToDB());
    QCOMPARE(row(QStringLiteral("select count(*) from wminspection_info")), QStringList{"0"});
}

void tst_Database::collectorInsertsThenUpdatesOneAddress()
{
    WMInspectionInfo &collector = WMInspectionInfo::getInstance();
    QVERIFY(collector.setSN(5, 5005));
    QVERIFY(collector.FetchInfoToDBOneAddr(5));
    // Fields never set come from initStruct's defaults: empty texts, the DIDO default shown and an
    // AppearanceResult of -1.
    QCOMPARE(inspectionRow(5005),
             (QStringList{"5005", "", "", "", "", "", "", "合格-", "-1", "", "", "", "", "1"}));

    QVERIFY(collector.setInspectorName(5, QStringLiteral("赵六")));
    QVERIFY(collector.setAppearanceResult(5, 1));
    // The second save for the same address updates the existing row. The count stays at 1 and the
    // changed name and appearance show up.
    QVERIFY(collector.FetchInfoToDBOneAddr(5));
    QCOMPARE(row(QStringLiteral("select count(*) from wminspection_info")), QStringList{"1"});
    QCOMPARE(inspectionRow(5005),
             (QStringList{"5005", "", "赵六", "", "", "", "", "合格-", "1", "", "", "", "", "1"}));

    // Address 6 has no SN, so the save fails and writes no row.
    QVERIFY2(!collector.FetchInfoToDBOneAddr(6), "an address without SN writes nothing");
    QCOMPARE(row(QStringLiteral("select count(*) from wminspection_info")), QStringList{"1"});
}

void tst_Database::collectorRefusesAddressesOutsideTable_data()
{
    QTest::addColumn<int>("addr");
    QTest::newRow("0") << 0;
    QTest::newRow("77") << 77;
    QTest::newRow("-1") << -1;
}

void tst_Database::collectorRefusesAddressesOutsideTable()
{
    QFETCH(int, addr);
    WMInspectionInfo &collector = WMInspectionInfo::getInstance();
    const QString text = QStringLiteral("x");
    // One entry per setter. The index in the failure message names the setter that accepted the
    // address.
    const QVector<std::function<bool()>> setters{
            [&] { return collector.setSN(addr, 9999); },
            [&] { return collector.setProductModel(addr, text); },
            [&] { return collector.setInspectorName(addr, text); },
            [&] { return collector.setParmIdentificationSummary(addr, text); },
            [&] { return collector.setAgingSummary(addr, text); },
            [&] { return collector.setSpeedTestSummary(addr, text); },
            [&] { return collector.setPosAccuracySummary(addr, text); },
            [&] { return collector.setDIDO(addr, text); },
            [&] { return collector.setAppearanceResult(addr, 3); },
            [&] { return collector.setParmIdentificationValue(addr, text); },
            [&] { return collector.setAgingValue(addr, text); },
            [&] { return collector.setSpeedAccuracyValue(addr, text); },
            [&] { return collector.setPosAccuracyValue(addr, text); },
    };
    for (int i = 0; i < setters.size(); ++i)
        QVERIFY2(!setters.at(i)(), qPrintable(QStringLiteral("setter %1 accepted it").arg(i)));
    QVERIFY(!collector.FetchInfoToDBOneAddr(addr));

    // No entry took the refused values.
    QVERIFY(collector.FetchAllInfoToDB());
    // Nothing was stored at any valid address, so the full save writes no rows.
    QCOMPARE(row(QStringLiteral("select count(*) from wminspection_info")), QStringList{"0"});
}

void tst_Database::collectorAttemptsEverySave()
{
    WMInspectionInfo &collector = WMInspectionInfo::getInstance();
    QVERIFY(collector.setSN(1, 11));
    QVERIFY(collector.setSN(2, 12));
    QVERIFY(collector.setSN(3, 13));
    // Longer than the column takes, so the server refuses this one insert.
    QVERIFY(collector.setProductModel(2, QString(65, QLatin1Char('m'))));

    // Fails as a whole because address 2's insert fails, yet addresses 1 and 3 are still written,
    // so one failure does not stop the rest.
    QVERIFY(!collector.FetchAllInfoToDB());
    QCOMPARE(ids(QStringLiteral("select SN from wminspection_info order by SN")),
             (QList<int>{11, 13}));
    // Address 2 still fails on its own, while address 3, already stored, succeeds again.
    QVERIFY(!collector.FetchInfoToDBOneAddr(2));
    QVERIFY(collector.FetchInfoToDBOneAddr(3));

    QVERIFY(collector.setProductModel(2, QStringLiteral("fits")));
    // With a model that fits, every save now succeeds. The SN list shows address 2 was added and
    // 11 and 13 were not stored twice.
    QVERIFY(collector.FetchAllInfoToDB());
    QCOMPARE(ids(QStringLiteral("select SN from wminspection_info order by SN")),
             (QList<int>{11, 12, 13}));
}

void tst_Database::setServerIPKeepsHostOnlyOnSuccess()
{
    // Puts the original host back even when an assertion below returns early, so later tests reach
    // the server.
    const auto restore =
            qScopeGuard([] { DatabaseFactory::setServerIP(QStringLiteral("127.0.0.1")); });
    QSqlDatabase db = DatabaseFactory::defaultDatabase();
    // Used only to make the connection open before the host changes.
    BatchInfo::isExist(1);
    QVERIFY(db.isOpen());

    // The server listens on 127.0.0.1 only, so another loopback address refuses.
    QVERIFY(!DatabaseFactory::setServerIP(QStringLiteral("127.0.0.2")));
    // After a refused change the connection is closed, yet it reports the refused host.
    QVERIFY(!db.isOpen());
    QCOMPARE(db.hostName(), QStringLiteral("127.0.0.2"));
    BatchInfo batch;
    // With the unreachable host set, a save fails.
    QVERIFY(!batch.SaveToDatabase(true));

    // Switching back reopens the same connection handle, and saving works again.
    QVERIFY(DatabaseFactory::setServerIP(QStringLiteral("127.0.0.1")));
    QVERIFY(db.isOpen());
    QVERIFY(batch.SaveToDatabase(true));
    QCOMPARE(row(QStringLiteral("select count(*) from batch_info")), QStringList{"1"});
}

void tst_Database::connectionRemovedAtQuit()
{
    // Helper executable next to the test binary. A zero exit and no QSqlDatabase warnings on
    // stderr show that the connection was removed without complaint when the application quit.
    QProcess helper;
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/database_exithelper"),
                 QStringList());
    // Allows 30 seconds to start and 120 seconds to finish before the test fails.
    QVERIFY2(helper.waitForStarted(30000), qPrintable(helper.errorString()));
    QVERIFY(helper.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(helper.readAllStandardError());
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("QSqlDatabase")), qPrintable(errors));
}

// Runs the test with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
