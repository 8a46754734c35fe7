#include "database.h"

#include "database_p.h"
#include "runlog.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The statement trace is on unless a logging rule turns it off.
Q_LOGGING_CATEGORY(lcDatabase, "kelbench.database")

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTopic = QStringLiteral("Database");

// One statement and the values bound to its placeholders, in their order.
// Values are always bound, never pasted into the text, so quotes or "%1" in
// a value cannot change the statement.
struct Statement
{
    QString text;
    QVariantList values;
    int secretIndex = -1; // a value the trace shows masked
    bool traced = true;
};

// The statement as it runs, each placeholder showing its value: texts
// between single quotes, numbers as they are, the secret one masked.
QString shownText(const Statement &statement)
{
    QString shown;
    int next = 0;
    for (const QChar c : statement.text) {
        if (c != QLatin1Char('?') || next >= statement.values.size()) {
            shown += c;
            continue;
        }
        const QVariant &value = statement.values.at(next);
        const QString text =
                next == statement.secretIndex ? QStringLiteral("******") : value.toString();
        shown += value.userType() == QMetaType::QString
                ? QLatin1Char('\'') + text + QLatin1Char('\'')
                : text;
        ++next;
    }
    return shown;
}

// Why a statement could not run: in the run log and, for the caller that
// reports it, in why.
void fail(const QString &reason, QString *why)
{
    writeError(kTopic, reason);
    qCDebug(lcDatabase).noquote() << reason;
    if (why)
        *why = reason;
}

// Runs the statement on the default connection, opening it first when it is
// not open; false, with the reason logged, when the connection cannot be
// opened or the statement fails.
bool run(const Statement &statement, QSqlQuery &query, QString *why = nullptr)
{
    QSqlDatabase db = DatabaseFactory::defaultDatabase();
    if (!db.isOpen() && !db.open()) {
        fail(QStringLiteral("cannot open the database: %1").arg(db.lastError().text()), why);
        return false;
    }
    if (statement.traced)
        qCDebug(lcDatabase).noquote() << shownText(statement);
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    bool ran = query.prepare(statement.text);
    if (ran) {
        for (const QVariant &value : statement.values)
            query.addBindValue(value);
        ran = query.exec();
    }
    if (!ran) {
        fail(QStringLiteral("statement failed: %1: %2")
                     .arg(query.lastError().text(), shownText(statement)),
             why);
    }
    return ran;
}

bool execute(const Statement &statement)
{
    QSqlQuery query;
    return run(statement, query);
}

// Whether the statement returns a row; empty when that cannot be told.
std::optional<bool> returnsRow(const Statement &statement)
{
    QSqlQuery query;
    if (!run(statement, query))
        return std::nullopt;
    return query.next();
}

// An existence check that cannot be made answers "exists", logged: no
// caller may take a key as free that could be in use.
bool existsUnlessFree(const std::optional<bool> &found, const QString &what)
{
    if (!found)
        writeError(kTopic,
                   QStringLiteral("cannot tell whether %1 exists: taken as existing").arg(what));
    return found.value_or(true);
}

// A date column read as "yyyy-MM-dd" text; null when the statement did not
// select the column.
QDate dateField(const QSqlQuery &query, const QString &name)
{
    const int column = query.record().indexOf(name);
    return column < 0 ? QDate() : QDate::fromString(query.value(column).toString(), kDateFormat);
}

} // namespace

DatabaseFactory &DatabaseFactory::getInstance()
{
    static DatabaseFactory instance;
    return instance;
}

DatabaseFactory::DatabaseFactory(QObject *parent) : QObject(parent)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    m_db.setHostName(m_strHostName);
    m_db.setPort(m_nPort);
    m_db.setDatabaseName(QStringLiteral("kelmarin"));
    m_db.setUserName(m_strUserName);
    m_db.setPassword(m_strPassword);
    // Removed while the application object goes away, before Qt's own globals
    // and the driver plugin do, so the exit neither warns nor crashes.
    qAddPostRoutine(&DatabaseFactory::removeConnectionAtQuit);
}

DatabaseFactory::~DatabaseFactory()
{
    removeConnection();
}

QSqlDatabase DatabaseFactory::defaultDatabase()
{
    return getInstance().m_db;
}

bool DatabaseFactory::setServerIP(const QString &ip)
{
    DatabaseFactory &factory = getInstance();
    QSqlDatabase db = factory.m_db;
    if (db.isOpen())
        db.close();
    db.setHostName(ip);
    if (!db.open()) {
        qCDebug(lcDatabase).noquote()
                << "cannot open the database on" << ip << ":" << db.lastError().text();
        return false;
    }
    factory.m_strHostName = ip;
    return true;
}

void DatabaseFactory::removeConnectionAtQuit()
{
    getInstance().removeConnection();
}

void DatabaseFactory::removeConnection()
{
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (!QSqlDatabase::contains(name))
        return;
    m_db.close();
    // The last handle must be gone before the connection is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

namespace Database {

BatchInfo::BatchInfo(const QSqlQuery &query)
{
    fromSqlQuery(query);
}

void BatchInfo::fromSqlQuery(const QSqlQuery &query)
{
    if (!query.isValid())
        return;
    ID = query.value(QStringLiteral("ID")).toInt();
    Code = query.value(QStringLiteral("Code")).toInt();
    BeginSN = query.value(QStringLiteral("BeginSN")).toInt();
    Count = query.value(QStringLiteral("Count")).toInt();
    EndSN = query.value(QStringLiteral("EndSN")).toInt();
    NextSN = query.value(QStringLiteral("NextSN")).toInt();
    ProductModel = query.value(QStringLiteral("ProductModel")).toString();
    Name = query.value(QStringLiteral("Name")).toString();
    Hardware_Ver = query.value(QStringLiteral("Hardware_Ver")).toString();
    IapVer = query.value(QStringLiteral("IapVer")).toString();
    IapAppVer = query.value(QStringLiteral("IapAppVer")).toString();
    AppVer = query.value(QStringLiteral("AppVer")).toString();
    CreateDate = dateField(query, QStringLiteral("CreateDate"));
}

bool BatchInfo::QueryBatch(const QDate &from, const QDate &to, QVector<BatchInfo *> &out)
{
    // Up to the start of the day after `to`, so that the whole last day counts
    // although the column holds a time too.
    const Statement statement{
            QStringLiteral("select T1.ID, T1.ProductModel, T1.Code, T1.Name, T1.Hardware_Ver, "
                           "T1.IapVer, T1.IapAppVer, T1.AppVer, T1.Count, T1.BeginSN, T1.EndSN, "
                           "T1.NextSN, DATE_FORMAT(T1.CreateDate,'%Y-%m-%d') as CreateDate "
                           "from batch_info T1 where T1.CreateDate >= ? and T1.CreateDate < ?"),
            {from.toString(kDateFormat), to.addDays(1).toString(kDateFormat)}};
    QSqlQuery query;
    if (!run(statement, query))
        return false;
    while (query.next())
        out.append(new BatchInfo(query));
    return true;
}

bool BatchInfo::SaveToDatabase(bool insert)
{
    if (insert) {
        // A new batch hands out its first serial number next.
        return execute({QStringLiteral("insert into batch_info (ProductModel, Code, Name, Count, "
                                       "Hardware_Ver, IapVer, IapAppVer, AppVer, BeginSN, EndSN, "
                                       "NextSN, CreateDate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                       "?, now())"),
                        {ProductModel, Code, Name, Count, Hardware_Ver, IapVer, IapAppVer, AppVer,
                         BeginSN, EndSN, BeginSN}});
    }
    return execute({QStringLiteral("update batch_info set Name=?, NextSN=?, Hardware_Ver=?, "
                                   "Count=?, BeginSN=?, EndSN=?, CreateDate=now() where ID=?"),
                    {Name, NextSN, Hardware_Ver, Count, BeginSN, EndSN, ID}});
}

bool BatchInfo::DeleteFromDatabase()
{
    return execute({QStringLiteral("delete from batch_info where ID = ?"), {ID}});
}

bool BatchInfo::isExist(int id)
{
    return existsUnlessFree(
            returnsRow({QStringLiteral("select ID from batch_info where ID=?"), {id}, -1, false}),
            QStringLiteral("batch %1").arg(id));
}

bool BatchInfo::isSNCollide(int code, int beginSN, int endSN, QString &report)
{
    report.clear();
    // Two ranges overlap when each begins before the other ends; this also
    // catches a range lying wholly inside the new one.
    const Statement statement{
            QStringLiteral(
                    "select Code, BeginSN, EndSN, DATE_FORMAT(CreateDate, '%Y-%m-%d') as "
                    "CreateTime from batch_info where Code!=? and (beginSN<=? and endSN>=?)"),
            {code, endSN, beginSN}};
    // A range that cannot be checked is not reported free: it could be
    // handed out twice.
    QSqlQuery query;
    QString why;
    if (!run(statement, query, &why)) {
        report = QStringLiteral("无法检查序列号范围是否冲突: %1\n").arg(why);
        return true;
    }
    bool collides = false;
    while (query.next()) {
        collides = true;
        report += QStringLiteral("%1   %2   %3   %4\n")
                          .arg(QString::number(query.value(0).toInt()).rightJustified(4),
                               QString::number(query.value(1).toInt()).rightJustified(8),
                               QString::number(query.value(2).toInt()).rightJustified(8),
                               query.value(3).toString());
    }
    return collides;
}

UserBasicInfo::UserBasicInfo(const QSqlQuery &query)
{
    fromSqlQuery(query);
}

QSqlQuery UserBasicInfo::Login(const QString &loginName, const QString &password)
{
    const Statement statement{QStringLiteral("select ID, RealName, LoginName, Password from "
                                             "user_basic_info where LoginName=? and Password=?"),
                              {loginName, password},
                              1};
    QSqlQuery query;
    if (run(statement, query))
        query.next();
    return query;
}

void UserBasicInfo::fromSqlQuery(const QSqlQuery &query)
{
    if (!query.isValid())
        return;
    ID = query.value(QStringLiteral("ID")).toInt();
    RealName = query.value(QStringLiteral("RealName")).toString();
    LoginName = query.value(QStringLiteral("LoginName")).toString();
    Password = query.value(QStringLiteral("Password")).toString();
}

bool UserBasicInfo::isExist(const QString &loginName)
{
    Q_UNUSED(loginName)
    return false;
}

void MotorWMInfo::FromSqlQuery(const QSqlQuery &query)
{
    if (!query.isValid())
        return;
    SN = query.value(QStringLiteral("SN")).toInt();
    AppearanceResult = query.value(QStringLiteral("AppearanceResult")).toInt();
    ProductModel = query.value(QStringLiteral("ProductModel")).toString();
    Name = query.value(QStringLiteral("Name")).toString();
    ParmIdentificationSummary = query.value(QStringLiteral("ParmIdentificationSummary")).toString();
    AgingSummary = query.value(QStringLiteral("AgingSummary")).toString();
    SpeedTestSummary = query.value(QStringLiteral("SpeedTestSummary")).toString();
    PosAccuracySummary = query.value(QStringLiteral("PosAccuracySummary")).toString();
    DIDO = query.value(QStringLiteral("DIDO")).toString();
    ParmIdentification = query.value(QStringLiteral("ParmIdentification")).toString();
    Aging = query.value(QStringLiteral("Aging")).toString();
    SpeedAccuracy = query.value(QStringLiteral("SpeedAccuracy")).toString();
    PosAccuracy = query.value(QStringLiteral("PosAccuracy")).toString();
    CreateDate = dateField(query, QStringLiteral("CreateDate"));
}

bool MotorWMInfo::ReadFromDatabase(int sn)
{
    const Statement statement{
            QStringLiteral(
                    "select SN, ProductModel, Name, ParmIdentificationSummary, AgingSummary, "
                    "SpeedTestSummary, PosAccuracySummary, DIDO, AppearanceResult, "
                    "ParmIdentification, Aging, SpeedAccuracy, PosAccuracy from "
                    "wminspection_info where SN = ?"),
            {sn}};
    QSqlQuery query;
    if (!run(statement, query) || !query.next())
        return false;
    FromSqlQuery(query);
    return true;
}

bool MotorWMInfo::SaveSingleInfoToDB(bool insert)
{
    if (insert) {
        return execute(
                {QStringLiteral("insert into wminspection_info (SN, ProductModel, Name, "
                                "ParmIdentificationSummary, AgingSummary, SpeedTestSummary, "
                                "PosAccuracySummary, DIDO, AppearanceResult, ParmIdentification, "
                                "Aging, SpeedAccuracy, PosAccuracy, CreateDate) values (?, ?, ?, "
                                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, now())"),
                 {SN, ProductModel, Name, ParmIdentificationSummary, AgingSummary, SpeedTestSummary,
                  PosAccuracySummary, DIDO, AppearanceResult, ParmIdentification, Aging,
                  SpeedAccuracy, PosAccuracy}});
    }
    return execute(
            {QStringLiteral("update wminspection_info set Name = ?, "
                            "ParmIdentificationSummary = ?, AgingSummary = ?, "
                            "SpeedTestSummary = ?, PosAccuracySummary = ?, DIDO = ?, "
                            "AppearanceResult = ?, ParmIdentification = ?, Aging = ?, "
                            "SpeedAccuracy = ?, PosAccuracy = ? where SN = ?"),
             {Name, ParmIdentificationSummary, AgingSummary, SpeedTestSummary, PosAccuracySummary,
              DIDO, AppearanceResult, ParmIdentification, Aging, SpeedAccuracy, PosAccuracy, SN}});
}

bool MotorWMInfo::isExist(int sn)
{
    return existsUnlessFree(inspectionRecordExists(sn),
                            QStringLiteral("inspection record of SN %1").arg(sn));
}

std::optional<bool> inspectionRecordExists(int sn)
{
    return returnsRow(
            {QStringLiteral("select SN from wminspection_info where SN=?"), {sn}, -1, false});
}

} // namespace Database
