#ifndef UPDATEPREPARETHREAD_H
#define UPDATEPREPARETHREAD_H

#include "flashkit_export.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

class AbstractUpdatePreparation;

// Runs one update preparation on its own thread. The page keeps it for its
// whole life and calls prepare() before each automatic update.
//
// The bus thread hands every received frame to ParseDatas() whether or not
// the preparation runs, so the preparation is swapped and reached under one
// lock; without a preparation frames are ignored. Destroying the thread
// aborts a running preparation and waits for it.
class FLASHKIT_EXPORT UpdatePrepareThread : public QThread
{
    Q_OBJECT
public:
    explicit UpdatePrepareThread(QObject *parent = nullptr);
    ~UpdatePrepareThread() override;

    // Replaces the preparation: the normal one for update type 1, the
    // abnormal one for types 2 (application) and 3 (bootloader); none for
    // any other type. Refused (false) while a preparation runs.
    bool prepare(int nAddr, int nUpdateType, const QString &fileName);
    bool ParseDatas(const QByteArray &datas);
    // Asks a running preparation to stop at its next wait.
    void abort();

    bool getResult() const { return result; }
    int getErrorCode() const { return errorCode; }
    // The checks and the drive's versions; read after the thread finished.
    bool checkHardwareVersion() const;
    int compareSoftwareVersion() const;
    QString curHardVersionText() const;
    QString curSoftVersionText() const;

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

protected:
    void run() override;

private:
    static AbstractUpdatePreparation *create(int nUpdateType);

    // A standard mutex, so that the thread checker sees every lock.
    mutable std::mutex m_lock;
    AbstractUpdatePreparation *m_preparation = nullptr;
    std::atomic<bool> result{false};
    std::atomic<int> errorCode{0};
};

#endif // UPDATEPREPARETHREAD_H
