#ifndef PRIVATEMARIADB_H
#define PRIVATEMARIADB_H

#include "database.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

// The private MariaDB servers of the database tests, run by privatemariadb.sh.
// ctest hands the fixture server's folder over in KB_MARIADB_DIR and the
// script's path in KB_MARIADB_SCRIPT.
namespace PrivateMariaDb {

inline QString fixtureDir()
{
    return qEnvironmentVariable("KB_MARIADB_DIR");
}

// The port a server of the folder listens on; 0 when none was started there.
inline int port(const QString &dir)
{
    QFile file(dir + QStringLiteral("/port"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Runs the script with "start <dir> <owner>" or "stop <dir>"; its output is
// handed back for failure messages.
inline bool runScript(const QStringList &arguments, QString *output)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 QStringList{qEnvironmentVariable("KB_MARIADB_SCRIPT")} + arguments);
    const bool finished = script.waitForFinished(240000);
    *output = QString::fromLocal8Bit(script.readAll());
    return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// Points the shared connection, not yet open, at the private server; the
// client's own port is fixed.
inline void useServer(int port)
{
    DatabaseFactory::defaultDatabase().setPort(port);
}

// A connection of its own under the client's account, for setting up and
// checking rows independently of the client.
inline QSqlDatabase openCheckConnection(const QString &name, int port)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(port);
    db.setDatabaseName(QStringLiteral("kelmarin"));
    db.setUserName(QStringLiteral("kelmarin"));
    db.setPassword(QStringLiteral("tolvexar"));
    db.open();
    return db;
}

} // namespace PrivateMariaDb

#endif // PRIVATEMARIADB_H
