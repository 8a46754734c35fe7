#include "database.h"
#include "privatemariadb.h"
#include "runlogprobe.h"
#include "wminspectioninfo.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Database::BatchInfo;
using Database::MotorWMInfo;
using Database::UserBasicInfo;

namespace {

using Operation = std::function<bool()>;

// The checks whose answer must not be the one that lets a caller go on
// (free) when the database cannot be asked.
const QStringList s_checks{"batch exists", "serial range collision", "inspection exists"};

// Every operation of the client, each answering whether it succeeded (the
// checks: whether the key or range is in use). With the server up they all
// answer true in this order, each on the rows the ones before it left.
const QVector<QPair<const char *, Operation>> &operations()
{
    static const QVector<QPair<const char *, Operation>> list{
            {"batch insert",
             [] {
                 BatchInfo batch;
                 batch.BeginSN = 1;
                 batch.EndSN = 2;
                 return batch.SaveToDatabase(true);
             }},
            {"batch update",
             [] {
                 BatchInfo batch;
                 batch.ID = 1;
                 batch.BeginSN = 1;
                 batch.EndSN = 2;
                 return batch.SaveToDatabase(false);
             }},
            {"batch exists", [] { return BatchInfo::isExist(1); }},
            {"batch query",
             [] {
                 QVector<BatchInfo *> out;
                 const bool ran = BatchInfo::QueryBatch(QDate(2000, 1, 1), QDate(2100, 1, 1), out);
                 qDeleteAll(out);
                 return ran;
             }},
            {"serial range collision",
             [] {
                 QString report;
                 return BatchInfo::isSNCollide(9, 1, 1000, report);
             }},
            {"batch delete",
             [] {
                 BatchInfo batch;
                 batch.ID = 1;
                 return batch.DeleteFromDatabase();
             }},
            {"login",
             [] {
                 return UserBasicInfo::Login(QStringLiteral("zhang"), QStringLiteral("pw"))
                         .isActive();
             }},
            {"inspection insert",
             [] {
                 MotorWMInfo info;
                 info.SN = 1;
                 return info.SaveSingleInfoToDB(true);
             }},
            {"inspection update",
             [] {
                 MotorWMInfo info;
                 info.SN = 1;
                 return info.SaveSingleInfoToDB(false);
             }},
            {"inspection read", [] { return MotorWMInfo().ReadFromDatabase(1); }},
            {"inspection exists", [] { return MotorWMInfo::isExist(1); }},
            {"collector, all addresses",
             [] {
                 WMInspectionInfo &collector = WMInspectionInfo::getInstance();
                 collector.setSN(1, 1);
                 collector.setSN(2, 2);
                 return collector.FetchAllInfoToDB();
             }},
            {"collector, one address",
             [] {
                 WMInspectionInfo &collector = WMInspectionInfo::getInstance();
                 collector.setSN(4, 4);
                 return collector.FetchInfoToDBOneAddr(4);
             }},
    };
    return list;
}

} // namespace

// Runs the client against a private server of its own that it stops, and
// then against a port where nothing listens: every operation must fail.
class tst_DatabaseOffline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverStops();
    void failsOnceServerStopped_data();
    void failsOnceServerStopped();
    void failsWhenConnectionCannotOpen_data();
    void failsWhenConnectionCannotOpen();
    void collisionReportSaysCheckFailed();

private:
    void addOperationRows();
    void checkOfflineAnswer();
    bool stopServer();

    QTemporaryDir m_dir;
    bool m_stopped = false;
};

void tst_DatabaseOffline::addOperationRows()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("errorTopic");
    for (int i = 0; i < operations().size(); ++i) {
        const QString name = QString::fromLatin1(operations().at(i).first);
        QTest::newRow(operations().at(i).first)
                << i << s_checks.contains(name)
                << (name.startsWith(QLatin1String("collector")) ? "WMInspectionInfo" : "Database");
    }
}

// The operation gives its answer for a database it cannot reach and logs why.
void tst_DatabaseOffline::checkOfflineAnswer()
{
    QFETCH(int, operation);
    QFETCH(bool, answer);
    QFETCH(QString, errorTopic);
    RunLogTableModel::getInstance().takePending();
    RunLogTableModel::getInstance().clear();

    QCOMPARE(operations().at(operation).second(), answer);

    const QStringList errors = runLogContents(RunLogTableModel::Error, errorTopic);
    QVERIFY2(!errors.isEmpty(), "no error logged");
}

bool tst_DatabaseOffline::stopServer()
{
    QString output;
    const bool stopped = PrivateMariaDb::runScript({QStringLiteral("stop"), m_dir.path()}, &output);
    if (!stopped)
        qWarning().noquote() << output;
    return stopped;
}

void tst_DatabaseOffline::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString output;
    QVERIFY2(PrivateMariaDb::runScript({QStringLiteral("start"), m_dir.path(),
                                        QString::number(QCoreApplication::applicationPid())},
                                       &output),
             qPrintable(output));
    PrivateMariaDb::useServer(PrivateMariaDb::port(m_dir.path()));

    // With the server up, the writes and the reads of known rows succeed.
    WMInspectionInfo::getInstance().initStruct();
    for (const auto &operation : operations())
        QVERIFY2(operation.second(), operation.first);
}

void tst_DatabaseOffline::cleanupTestCase()
{
    if (!m_stopped)
        stopServer();
}

void tst_DatabaseOffline::serverStops()
{
    QVERIFY(DatabaseFactory::defaultDatabase().isOpen());
    QVERIFY(stopServer());
    m_stopped = true;
}

void tst_DatabaseOffline::failsOnceServerStopped_data()
{
    addOperationRows();
}

void tst_DatabaseOffline::failsOnceServerStopped()
{
    QVERIFY(m_stopped);
    checkOfflineAnswer();
    QVERIFY(DatabaseFactory::defaultDatabase().isOpen());
}

void tst_DatabaseOffline::failsWhenConnectionCannotOpen_data()
{
    addOperationRows();
}

void tst_DatabaseOffline::failsWhenConnectionCannotOpen()
{
    QVERIFY(m_stopped);
    DatabaseFactory::defaultDatabase().close();
    checkOfflineAnswer();
    QVERIFY(!DatabaseFactory::defaultDatabase().isOpen());
}

// The report of a range that could not be checked says so, not a batch.
void tst_DatabaseOffline::collisionReportSaysCheckFailed()
{
    QVERIFY(m_stopped);
    DatabaseFactory::defaultDatabase().close();
    QString report = QStringLiteral("left from an earlier call\n");
    QVERIFY(BatchInfo::isSNCollide(9, 5000, 6000, report));
    QVERIFY2(report.startsWith(
                     QStringLiteral("无法检查序列号范围是否冲突: cannot open the database: ")),
             qPrintable(report));
    QVERIFY(report.endsWith(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_DatabaseOffline)
#include "tst_databaseoffline.moc"
