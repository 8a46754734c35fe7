#ifndef UPDATEPREPARATION_H
#define UPDATEPREPARATION_H

#include "flashkit_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class AbstractUpdateAction;

// Brings a drive into a state in which its loader takes an image and reads
// the drive's hardware and software versions, to be compared with those
// coded in the image's file name.
//
// init() runs on the page's thread, exec() on the prepare thread,
// ParseDatas() on the bus thread: the steps are fixed by init() before
// exec() starts, and the fields the bus thread writes are atomic.
class FLASHKIT_EXPORT AbstractUpdatePreparation : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        ErrorNotInitialised = 254, // no steps to run
        ErrorNoAnswer = 255, // no reply in time, tries used up, or aborted
    };

    explicit AbstractUpdatePreparation(int nFamily, QObject *parent = nullptr);
    ~AbstractUpdatePreparation() override;

    // Hands the bytes to every step; always true.
    virtual bool ParseDatas(const QByteArray &datas);
    // Takes the address and the versions coded in the file name, and builds
    // the steps.
    virtual void init(int nAddr, const QString &fileName);
    virtual bool exec() = 0;
    // True when the drive's hardware matches the file's.
    virtual bool checkHardwareVersion() const;
    // 1 when the file's software is newer than the drive's, -1 when older,
    // 0 when equal; the words compare as unsigned numbers.
    virtual int compareSoftwareVersion() const;

    // Ends a running exec() at its next wait (any thread).
    void abort();

    int getAddr() const { return addr; }
    int getFamily() const { return family; }
    bool isFailed() const { return failed; }
    int getErrorCode() const { return errorCode; }
    int getCurHardVersion() const { return curHardVersion; }
    int getCurSoftVersion() const { return curSoftVersion; }
    int getFileHardVersion() const { return fileHardVersion; }
    int getFileSoftVersion() const { return fileSoftVersion; }
    int getStepCount() const { return actions.size(); }

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);
    void recvAlarm(int nAlarmId);

public slots:
    // A version read from the drive: type 0 is the hardware version.
    void compareVersion(int nType, int nVersion);

protected:
    virtual void buildSteps() = 0;
    void appendStep(AbstractUpdateAction *action);
    AbstractUpdateAction *step(int nIndex) const { return actions.at(nIndex); }
    // Sends one step once and waits for its reply.
    bool runAction(AbstractUpdateAction *action);
    // Sends a step up to the configured number of tries until one is
    // accepted; a refusal only costs the try, but with bEndAtException a
    // Modbus exception ends the tries with its status: a drive that does
    // not know the request will not take it on the next try either.
    bool tryUntilAccepted(AbstractUpdateAction *action, bool bEndAtException = false);
    // Sleeps; false (and failed) when aborted meanwhile.
    bool pause(int ms);
    bool fail(int nErrorCode);
    bool failWithoutSteps();
    bool sameHardware() const { return fileHardVersion == curHardVersion; }

    std::atomic<int> addr{0};
    std::atomic<int> family;
    std::atomic<int> curHardVersion{0};
    std::atomic<int> curSoftVersion{0};
    std::atomic<int> fileHardVersion{0};
    std::atomic<int> fileSoftVersion{0};
    QList<AbstractUpdateAction *> actions;
    std::atomic<bool> failed{false};
    std::atomic<int> errorCode{0};

private:
    void clearSteps();
    void readFileVersions(const QString &fileName);

    std::atomic<bool> m_abort{false};
};

// A running application is asked to switch into its loader; then the state
// query confirms the loader listens, and the versions are read.
class FLASHKIT_EXPORT NormalUpdatePreparation : public AbstractUpdatePreparation
{
    Q_OBJECT
public:
    explicit NormalUpdatePreparation(QObject *parent = nullptr);
    bool exec() override;

protected:
    void buildSteps() override;
};

// The drive is restarted in every way it may listen to, and its loader is
// caught by the preempt request while it boots; then the versions are read.
// For a drive whose application does not answer, and for bootloader updates.
class FLASHKIT_EXPORT AbnormalUpdatePreparation : public AbstractUpdatePreparation
{
    Q_OBJECT
public:
    explicit AbnormalUpdatePreparation(int nFamily, QObject *parent = nullptr);
    bool exec() override;
    // The bootloader family compares only the interface code (bits 8-11).
    bool checkHardwareVersion() const override;

protected:
    void buildSteps() override;
};

#endif // UPDATEPREPARATION_H
