#ifndef DATABASE_H
#define DATABASE_H

#include "global_export.h"

#include <QDate>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

// Owns the default SQL connection to the production database. The connection
// opens on the first operation that needs it and is removed when the
// application object is destroyed.
class GLOBAL_EXPORT DatabaseFactory : public QObject
{
    Q_OBJECT
public:
    static DatabaseFactory &getInstance();
    // The shared connection: settings changed on the returned handle before
    // the connection opens apply to every operation.
    static QSqlDatabase defaultDatabase();
    // Reconnects to another host; the host is kept only when that succeeds.
    static bool setServerIP(const QString &ip);

protected:
    explicit DatabaseFactory(QObject *parent = nullptr);
    ~DatabaseFactory() override;

private:
    static void removeConnectionAtQuit();
    void removeConnection();

    QSqlDatabase m_db;
    QString m_strHostName = QStringLiteral("127.0.0.1");
    int m_nPort = 3306;
    QString m_strUserName = QStringLiteral("kelmarin");
    QString m_strPassword = QStringLiteral("tolvexar");
};

namespace Database {

// One production batch (table batch_info).
class GLOBAL_EXPORT BatchInfo
{
public:
    BatchInfo() = default;
    explicit BatchInfo(const QSqlQuery &query);

    void fromSqlQuery(const QSqlQuery &query);
    // Appends the batches created from `from` to `to`, both days included; the
    // caller owns the records.
    static bool QueryBatch(const QDate &from, const QDate &to, QVector<BatchInfo *> &out);
    bool SaveToDatabase(bool insert);
    bool DeleteFromDatabase();
    // True also when the database cannot tell (logged).
    static bool isExist(int id);
    // Whether another code's serial range overlaps beginSN..endSN; one report
    // line per colliding batch. A range that cannot be checked collides, with
    // a report saying why.
    static bool isSNCollide(int code, int beginSN, int endSN, QString &report);

    int ID = 0;
    QString ProductModel;
    int Code = 0;
    QString Name;
    int Count = 0;
    QString Hardware_Ver;
    QString IapVer;
    QString IapAppVer;
    QString AppVer;
    int BeginSN = 0;
    int EndSN = 0;
    int NextSN = 0;
    QDate CreateDate = QDate::currentDate();
};

// One program user with the login (table user_basic_info).
class GLOBAL_EXPORT UserBasicInfo
{
public:
    UserBasicInfo() = default;
    explicit UserBasicInfo(const QSqlQuery &query);

    // The query of the user with this login, on its row when there is one.
    static QSqlQuery Login(const QString &loginName, const QString &password);
    void fromSqlQuery(const QSqlQuery &query);
    static bool isExist(const QString &loginName);

    int ID = -1;
    QString RealName;
    QString LoginName;
    QString Password;
};

// The whole-machine inspection result of one unit (table wminspection_info).
class GLOBAL_EXPORT MotorWMInfo
{
public:
    void FromSqlQuery(const QSqlQuery &query);
    bool ReadFromDatabase(int sn);
    bool SaveSingleInfoToDB(bool insert);
    // True also when the database cannot tell (logged).
    static bool isExist(int sn);

    int SN = 0;
    QString ProductModel;
    QString Name;
    QString ParmIdentificationSummary;
    QString AgingSummary;
    QString SpeedTestSummary;
    QString PosAccuracySummary;
    QString DIDO;
    int AppearanceResult = 0;
    QString ParmIdentification;
    QString Aging;
    QString SpeedAccuracy;
    QString PosAccuracy;
    QDate CreateDate;
};

} // namespace Database

#endif // DATABASE_H
