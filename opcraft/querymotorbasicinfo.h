#ifndef QUERYMOTORBASICINFO_H
#define QUERYMOTORBASICINFO_H

#include "opcraft_export.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

class OpcraftFactory;
class MotorOnlineTestOperation;
class ReadHardwareVersionOperation;
class ReadSoftwareVersionOperation;
class ReadSerialNumberOperation;

// Checks that a motor answers, then reads its hardware version, its three
// software versions and its serial number, one signal per item read.
class OPCRAFT_EXPORT QueryMotorBasicInfo : public QObject
{
    Q_OBJECT
public:
    explicit QueryMotorBasicInfo(QObject *parent = nullptr);

    // Creates the four operations as children of this object; a second call
    // replaces (and deletes) the previous ones.
    void createQueryOperation(OpcraftFactory *factory);

    // In a thread asked to stop, ends after the operation under way.
    void queryBasicInfo(int nAddr);
    bool queryHardwareVersion(int nAddr);
    bool querySoftwareVersion(int nAddr, int nType);
    bool querySerialNumber(int nAddr);

    // Hands a delivered frame to the operations; called on the frame thread.
    bool ParseDatas(const QByteArray &datas);

signals:
    void readyHardwareVersion(int nAddr, uint nVersion, QString strVersion);
    void readySoftwareVersion(int nAddr, int nType, uint nVersion, QString strVersion);
    void readySerialNumber(int nAddr, uint nSN);

private:
    bool answersOnlineTest(int nAddr);

    // Guards the four pointers against ParseDatas while they are replaced.
    QMutex operationsMutex;
    MotorOnlineTestOperation *onlineTest = nullptr;
    ReadHardwareVersionOperation *hardwareVersion = nullptr;
    ReadSoftwareVersionOperation *softwareVersion = nullptr;
    ReadSerialNumberOperation *serialNumber = nullptr;
};

// The same query for a list of motors, run in a thread of its own.
class OPCRAFT_EXPORT QueryMotorBasicInfoThread : public QThread
{
    Q_OBJECT
public:
    explicit QueryMotorBasicInfoThread(QObject *parent = nullptr);
    // Stops after the operation under way and waits for the thread.
    ~QueryMotorBasicInfoThread() override;

    // Refused while the thread runs: its operations are in use.
    void createQueryOperation(OpcraftFactory *factory);
    void setMotors(const QList<int> &motors);
    // Forwards to the query while the thread runs; false otherwise.
    bool ParseDatas(const QByteArray &datas);

signals:
    void readyHardwareVersion(int nAddr, uint nVersion, QString strVersion);
    void readySoftwareVersion(int nAddr, int nType, uint nVersion, QString strVersion);
    void readySerialNumber(int nAddr, uint nSN);

protected:
    void run() override;

private:
    QMutex motorsMutex;
    QList<int> motorAddrs;
    QueryMotorBasicInfo query;
};

#endif // QUERYMOTORBASICINFO_H
