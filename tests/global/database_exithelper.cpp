// Opens the shared database connection and quits. Exits 0 when the
// connection was removed with the application object; 2 when it could not
// be opened, 3 when it outlived the application.

#include "database.h"
#include "privatemariadb.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    {
        QCoreApplication app(argc, argv);
        PrivateMariaDb::useServer(PrivateMariaDb::port(PrivateMariaDb::fixtureDir()));
        Database::BatchInfo::isExist(1);
        if (!DatabaseFactory::defaultDatabase().isOpen())
            return 2;
    }
    return QSqlDatabase::contains(QString::fromLatin1(QSqlDatabase::defaultConnection)) ? 3 : 0;
}
