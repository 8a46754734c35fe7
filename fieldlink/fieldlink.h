#ifndef FIELDLINK_H
#define FIELDLINK_H

#include "dataframe.h"
#include "fieldlink_export.h"
#include "modbussendthread.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class AbstractModbusDevice;
class AdvancedMotorOperationFactory;
class AutoAddMotorThread;
class CalibrateOperationFactory;
class DeviceTableModel;
class Devgrove;
class OpcraftFactory;
class SyncActionFactory;

// The one Modbus master of the process. Owns the open bus device, the send
// thread with its request queue and the automatic-addressing thread, keeps
// the list of slave addresses seen online and their hardware versions, and
// re-emits every frame that goes out or comes in as frameArrive after
// post-processing it on the send thread.
class FIELDLINK_EXPORT Fieldlink : public QObject
{
    Q_OBJECT
public:
    // The process-wide master; the program uses only this one.
    static Fieldlink &getInstance();

    explicit Fieldlink(QObject *parent = nullptr);
    ~Fieldlink() override;

    // Opens the device and, on success, owns it and starts the send thread.
    // A device that fails to open is deleted. A running bus is stopped first.
    // The device it already owns is kept: true while its bus runs, opened
    // again once that bus has ended by itself.
    bool run(AbstractModbusDevice *device);
    // Stops automatic addressing, stops and joins the send thread, forgets
    // the online motors and their versions, closes and deletes the device and
    // marks every address offline.
    void stop();

    QString getHardWareVersion(int nAddr) const;
    // Slave addresses that answered since the last run or scan, in order seen.
    QList<int> getOnlineMotors() const;
    // A scan is under way: the online list may still grow.
    bool isScanning() const;
    int getCurMotorAddr() const;
    QList<int> getMotorAddrs() const;

    // The four operation factories, built with the master: never null.
    OpcraftFactory *getGenericOperationFactory() const { return m_genericFactory; }
    AdvancedMotorOperationFactory *getAdvancedOperationFactory() const { return m_advancedFactory; }
    CalibrateOperationFactory *getCalibrateOperationFactory() const { return m_calibrateFactory; }
    SyncActionFactory *getSyncActionFactory() const { return m_syncActionFactory; }

    // A tree's owner detaches it (nullptr) before deleting it; new motors
    // reach the old tree no more once this returns.
    void setDeviceTree(Devgrove *tree);
    void setDeviceTableModel(DeviceTableModel *model);

    // Removes a queued request (raw bytes as given to SendDataEx, without CRC)
    // that has not started yet, and says what became of it.
    ModbusSendThread::Withdrawal withdrawRequest(const QByteArray &datas);

signals:
    void frameArrive(DataFrame frame);
    void currentMotorChanged(int nAddr);
    void motorOnline(int nAddr, bool bOnline);
    // The open bus ended by itself (its device failed or the peer went
    // away); emitted on the master's thread while that bus is still the
    // master's. Its owner closes it with stop(), as a user's close does.
    void busEnded();

public slots:
    void scanMotors();
    void scanMOtors(int nStartAddr, int nStopAddr);
    void startAutoAddMotor();
    void stopAutoAddMotor();
    bool DirectSendData(QByteArray datas, int nTimeoutMS);
    bool SendDataEx(QByteArray datas, int nTimeoutMS, int nRepeatTimes);

protected slots:
    void processFrame(DataFrame &frame);
    void queryHardwareVersion(int nAddr);
    void parseHardwareVersion(QByteArray datas);

private:
    friend class AutoAddMotorThread;

    // A scan in progress: it ends when its last request has run to its end.
    struct Scan
    {
        quint64 generation = 0; // 0: no scan in progress
        quint64 lastId = 0; // send-thread number of its last request, 0 while queueing
        int first = 0;
        int last = 0;
        int badRepliesBefore = 0;
    };

    void postProcess(DataFrame &frame, bool answersRequest);
    bool queueRequest(QByteArray datas, int nTimeoutMS, int nRepeatTimes, quint64 *id);
    void onRequestFinished(quint64 id);
    void finishScanLocked(QMutexLocker &locker);
    void processForeignFrame(DataFrame &frame);
    void reportBusEnd();
    void logOpenFailure(const AbstractModbusDevice &device);
    void createAutoAddThread();
    void checkDelay(const DataFrame &frame) const;
    void detectNewMotor(int nAddr);
    void forgetMotor(int nAddr);
    void forwardToAutoAdd(const DataFrame &frame);
    bool isAutoAddProbe(int nAddr) const;
    void markAllOffline();
    void watchApplicationExit();
    Devgrove *deviceTree() const;
    DeviceTableModel *gridModel() const;

    QPointer<Devgrove> m_tree;
    QPointer<DeviceTableModel> m_model;
    AbstractModbusDevice *m_device = nullptr;
    AutoAddMotorThread *m_autoAddThread = nullptr;
    ModbusSendThread *m_sendThread = nullptr;
    OpcraftFactory *m_genericFactory = nullptr;
    AdvancedMotorOperationFactory *m_advancedFactory = nullptr;
    CalibrateOperationFactory *m_calibrateFactory = nullptr;
    SyncActionFactory *m_syncActionFactory = nullptr;
    int m_scanStart = 0;
    int m_scanStop = 0;
    Scan m_scan;
    quint64 m_scanGenerations = 0;
    QString m_lineText; // the open bus's line, as the run log names it
    QList<int> m_online;
    QMap<int, QString> m_versions;
    // Guards the tree and model pointers, the scan range and progress, the
    // line text, the online list and the version cache: the send thread
    // writes them while pages read them.
    mutable QMutex m_stateLock;
};

#endif // FIELDLINK_H
