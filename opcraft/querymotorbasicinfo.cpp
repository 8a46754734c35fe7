/*
 * Reads a motor's basic information through four operations made by a factory. An online test
 * gates the rest, then come the hardware version, the software versions of types 1 to 3 and the
 * serial number, each result sent out as a signal. The operations run one after another on the
 * calling thread, while ParseDatas, on the frame thread, hands every delivered frame to all four
 * under operationsMutex. QueryMotorBasicInfoThread runs the query for a copied motor list in its
 * own thread and forwards the three signals. It accepts frames only while running and refuses new
 * operations then.
 */
#include "querymotorbasicinfo.h"

#include "opcraftfactory.h"
#include "runlog.h"

#include <QMutexLocker>

namespace {

const QString logTopic = QStringLiteral("Opcraft");
// A failed online test is repeated up to this many times before the motor is skipped.
const int onlineTestAttempts = 3;
const int onlineTestAckTimeoutMS = 100;
// Passed to the online-test and software-version factories, and also the highest software type
// read.
const int applicationLayer = 3;

// A query run by a thread that is asked to stop ends after the operation
// under way: each operation can wait seconds for a silent drive.
bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// Runs op for the motor at nAddr and hands it to report when it succeeded.
template<class Op, class Report> bool runFor(Op *op, int nAddr, Report report)
{
    // A missing operation or a stop request returns false without sending anything, and report is
    // not called.
    if (!op || interrupted())
        return false;
    op->setMotorAddr(nAddr);
    if (op->exec() != AbstractMotorOperation::ResultSuccess)
        return false;
    report(op);
    return true;
}

} // namespace

QueryMotorBasicInfo::QueryMotorBasicInfo(QObject *parent) : QObject(parent) { }

void QueryMotorBasicInfo::createQueryOperation(OpcraftFactory *factory)
{
    if (!factory) {
        writeWarning(logTopic, QStringLiteral("QueryMotorBasicInfo: no operation factory"));
        return;
    }
    // The new operations are built outside the lock, so ParseDatas waits only for the pointer
    // swap. On the first call previous holds four nulls, and deleting a null pointer does nothing.
    MotorOnlineTestOperation *newOnlineTest = factory->createMotorOnlineTestOperation(
            this, applicationLayer, onlineTestAckTimeoutMS, AbstractMotorOperation::ResultPending);
    ReadHardwareVersionOperation *newHardwareVersion =
            factory->createReadHardwareVersionOperation(this);
    ReadSoftwareVersionOperation *newSoftwareVersion =
            factory->createReadSoftwareVersionOperation(this, applicationLayer);
    ReadSerialNumberOperation *newSerialNumber = factory->createReadSerialNumberOperation(this);

    QList<QObject *> previous;
    {
        QMutexLocker locker(&operationsMutex);
        previous = {onlineTest, hardwareVersion, softwareVersion, serialNumber};
        onlineTest = newOnlineTest;
        hardwareVersion = newHardwareVersion;
        softwareVersion = newSoftwareVersion;
        serialNumber = newSerialNumber;
    }
    // No frame can reach the old operations any more.
    qDeleteAll(previous);
}

void QueryMotorBasicInfo::queryBasicInfo(int nAddr)
{
    // Without an online-test operation the test is skipped and every read is tried; with one, a
    // motor that fails all attempts gets no reads at all.
    if (onlineTest && !answersOnlineTest(nAddr))
        return;
    queryHardwareVersion(nAddr);
    for (int nType = 1; nType <= applicationLayer; ++nType)
        querySoftwareVersion(nAddr, nType);
    querySerialNumber(nAddr);
}

bool QueryMotorBasicInfo::queryHardwareVersion(int nAddr)
{
    return runFor(hardwareVersion, nAddr, [this, nAddr](ReadHardwareVersionOperation *op) {
        emit readyHardwareVersion(nAddr, uint(op->getIntVersion()), op->getStrVersion());
    });
}

bool QueryMotorBasicInfo::querySoftwareVersion(int nAddr, int nType)
{
    // The type is set before exec because one operation object serves all three types.
    if (softwareVersion)
        softwareVersion->setSoftwareType(nType);
    return runFor(softwareVersion, nAddr, [this, nAddr, nType](ReadSoftwareVersionOperation *op) {
        emit readySoftwareVersion(nAddr, nType, uint(op->getIntVersion()), op->getStrVersion());
    });
}

bool QueryMotorBasicInfo::querySerialNumber(int nAddr)
{
    return runFor(serialNumber, nAddr, [this, nAddr](ReadSerialNumberOperation *op) {
        emit readySerialNumber(nAddr, uint(op->getSerialNumer()));
    });
}

bool QueryMotorBasicInfo::ParseDatas(const QByteArray &datas)
{
    // The lock keeps createQueryOperation from deleting an operation while a frame is being handed
    // to it; each existing operation gets every frame.
    QMutexLocker locker(&operationsMutex);
    const QList<AbstractMotorOperation *> operations = {onlineTest, hardwareVersion,
                                                        softwareVersion, serialNumber};
    for (AbstractMotorOperation *op : operations) {
        if (op)
            op->ParseDatas(datas);
    }
    return true;
}

bool QueryMotorBasicInfo::answersOnlineTest(int nAddr)
{
    onlineTest->setMotorAddr(nAddr);
    // The address is set once for all attempts; a stop request ends the attempts early and counts
    // as no answer.
    for (int attempt = 0; attempt < onlineTestAttempts && !interrupted(); ++attempt) {
        if (onlineTest->exec() == AbstractMotorOperation::ResultSuccess)
            return true;
    }
    return false;
}

QueryMotorBasicInfoThread::QueryMotorBasicInfoThread(QObject *parent) : QThread(parent)
{
    connect(&query, &QueryMotorBasicInfo::readyHardwareVersion, this,
            &QueryMotorBasicInfoThread::readyHardwareVersion);
    connect(&query, &QueryMotorBasicInfo::readySoftwareVersion, this,
            &QueryMotorBasicInfoThread::readySoftwareVersion);
    connect(&query, &QueryMotorBasicInfo::readySerialNumber, this,
            &QueryMotorBasicInfoThread::readySerialNumber);
}

QueryMotorBasicInfoThread::~QueryMotorBasicInfoThread()
{
    // The interruption flag is checked between operations, so the wait lasts until the operation
    // under way ends.
    requestInterruption();
    wait();
}

void QueryMotorBasicInfoThread::createQueryOperation(OpcraftFactory *factory)
{
    // queryBasicInfo reads the operation pointers without operationsMutex, so they are replaced
    // only while no run is active.
    if (isRunning()) {
        writeWarning(
                logTopic,
                QStringLiteral("QueryMotorBasicInfoThread: operations not replaced while running"));
        return;
    }
    query.createQueryOperation(factory);
}

void QueryMotorBasicInfoThread::setMotors(const QList<int> &motors)
{
    QMutexLocker locker(&motorsMutex);
    motorAddrs = motors;
}

bool QueryMotorBasicInfoThread::ParseDatas(const QByteArray &datas)
{
    // Frames that arrive while no query runs are dropped and reported as false.
    if (!isRunning())
        return false;
    return query.ParseDatas(datas);
}

void QueryMotorBasicInfoThread::run()
{
    // The list is copied under the lock, so a setMotors call during a run takes effect only at the
    // next run.
    QList<int> motors;
    {
        QMutexLocker locker(&motorsMutex);
        motors = motorAddrs;
    }
    for (int nAddr : qAsConst(motors)) {
        if (isInterruptionRequested())
            break;
        query.queryBasicInfo(nAddr);
    }
}
