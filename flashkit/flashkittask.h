#ifndef FLASHKITTASK_H
#define FLASHKITTASK_H

#include "flashkit_export.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>

class AbstractUpdateAction;

// One firmware image as the ordered bootloader actions that carry it (start,
// frames in blocks of 100, a block end after each full block, file end), run
// one after another with resends, reply polling and a minimum spacing.
//
// init() runs on the page's thread, exec() on the update thread, ParseDatas()
// on the bus thread; the action list is guarded by one mutex, and init() is
// refused while exec() runs.
class FLASHKIT_EXPORT FlashkitTask : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        ErrorNotInitialised = 254, // no actions to run
        ErrorNoAnswer = 255, // no accepted reply, or the update was aborted
    };

    explicit FlashkitTask(QObject *parent = nullptr);
    ~FlashkitTask() override;

    // Builds the actions for an image; update types up to 2 speak to the
    // application-side loader, type 3 to the bootloader. Any other type
    // leaves an empty list. The image is padded with 0xFF to whole frames.
    bool init(int nAddr, int nUpdateType, const QByteArray &image);
    // Runs the actions; true when every one was accepted.
    bool exec();
    bool ParseDatas(const QByteArray &datas);
    // Ends a running exec() at its next wait (any thread). init() clears it.
    void abort();

    bool isFailed() const { return failed; }
    int getErrorCode() const { return errorCode; }
    int getStepCount() const;

    // Protocol family of an update type; -1 for a type that has none.
    static int familyOfUpdateType(int nUpdateType);
    // The image followed by 0xFF up to the next whole frame.
    static QByteArray padImage(const QByteArray &image);

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);
    void recvAlarm(int nAlarmId);
    void initFinished(int nStepCount);
    void stepIt();

private:
    enum Outcome { Accepted, Refused, Silent, Aborted };

    void buildActions(int nAddr, int nFamily, const QByteArray &image);
    void appendAction(AbstractUpdateAction *action);
    void clearActions();
    AbstractUpdateAction *actionAt(int nIndex) const;
    int runAction(AbstractUpdateAction *action);
    Outcome awaitReply(AbstractUpdateAction *action, const QElapsedTimer &sent,
                       int &nRefusal) const;
    bool waitFrameInterval(const QElapsedTimer &sent) const;
    bool fail(int nErrorCode, int nStep);

    mutable QMutex m_actionsLock;
    QList<AbstractUpdateAction *> actions;
    std::atomic<bool> failed{false};
    std::atomic<int> errorCode{0};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_running{false};
};

#endif // FLASHKITTASK_H
