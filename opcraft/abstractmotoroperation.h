#ifndef ABSTRACTMOTOROPERATION_H
#define ABSTRACTMOTOROPERATION_H

#include "opcraft_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

// One blocking exchange with a drive: hand the request to the bus, wait for its
// own echo, wait for the matching reply and return a result code. A protocol
// subclass builds and queues the request in sendDatas() and parses replies in a
// ParseDatas() override that calls this base first.
//
// exec() runs on a worker thread; ParseDatas() runs on the thread that delivers
// frames. Parameters are set between runs; everything the frame thread writes
// is atomic or guarded by the base's mutex. When exec() returns, no frame
// handler is still inside the operation (each override of ParseDatas() opens
// a FrameHandlerScope first): it may be deleted then, once frames are no
// longer handed to it.
class OPCRAFT_EXPORT AbstractMotorOperation : public QObject
{
    Q_OBJECT
public:
    enum Result {
        ResultSuccess = 0,
        ResultPending = 254, // waiting, or no reply within the reply timeout
        ResultNotSent = 255, // refused by the bus, or no echo within s_nEchoTimeoutMS
    };

    // What became of a request that the protocol layer was asked to take back.
    enum class WithdrawResult {
        Withdrawn, // it was still queued and is gone now: it will never be sent
        NotPresent, // neither queued nor on the line: never queued, already done or dropped
        InFlight, // already on the line: it reaches the drive and its echo follows
    };

    // Reply timeout of every operation without a private one.
    static std::atomic<int> s_nTimeoutMS;
    // How long exec() waits for its own request to come back as a sent frame.
    static constexpr int s_nEchoTimeoutMS = 2500;
    // How long the end of a run waits for frame handlers still inside the
    // operation. A handler takes microseconds; one held longer than this is
    // stuck elsewhere, and the run ends anyway with an error in the log
    // rather than holding its caller for good.
    static constexpr int s_nHandlerExitTimeoutMS = 2500;

    explicit AbstractMotorOperation(QObject *parent = nullptr);

    int getMotorAddr() const { return motorAddr; }
    QString getName() const { return name; }
    void setName(const QString &strName) { name = strName; }
    void setPrivateTimeout(int nTimeoutMS) { privateTimeout = nTimeoutMS; }

    virtual void setMotorAddr(int nAddr);
    // Every frame event goes through here: echoes (sent bytes followed by
    // "SENDFRAME") and replies. True means "a reply for the subclass to parse".
    virtual bool ParseDatas(const QByteArray &datas);

public slots:
    virtual int exec();
    virtual bool sendDatas() = 0;

protected:
    // Marks a frame handler as inside the operation for as long as it lives.
    // Every ParseDatas() override opens one before anything else, the base's
    // busy check included: the end of a run clears busy and then waits until
    // no handler is inside, so a handler that found the run on has left
    // before exec() returns.
    class FrameHandlerScope
    {
    public:
        explicit FrameHandlerScope(AbstractMotorOperation &op) : m_op(op) { ++m_op.handlersInside; }
        ~FrameHandlerScope() { --m_op.handlersInside; }
        FrameHandlerScope(const FrameHandlerScope &) = delete;
        FrameHandlerScope &operator=(const FrameHandlerScope &) = delete;

    private:
        AbstractMotorOperation &m_op;
    };

    // The request as handed to the bus. Store it before queueing it, so that
    // its echo always finds the bytes it is matched against.
    void setRequest(const QByteArray &datas);
    QByteArray getRequest() const;
    QString getErrorText() const;
    // The only way to set the result: the failure text is stored first, so a
    // thread that sees the result change finds the text that goes with it.
    // A frame handler calls it last: once the result is out, exec() may return
    // and its caller delete the operation.
    void publishResult(int nResult, const QString &strErrorText = QString());
    int getResult() const { return result; }
    // Clears what a run reports (values read from the drive) at the start of
    // each run, on the exec thread, before the request is built. Values that
    // are to outlive a failed run are simply not cleared.
    virtual void resetRunState() { }

    // Called when exec() gives up waiting for the echo; a protocol layer takes
    // the request back from the bus queue if it has not started yet. Only an
    // answer of InFlight makes exec() wait once more for the echo; otherwise
    // the run fails at once, unless the echo was seen meanwhile. A protocol
    // that keeps no queue has nothing to take back.
    virtual WithdrawResult withdrawRequest() { return WithdrawResult::NotPresent; }
    // Whether replies reach the subclass only after the own echo was seen.
    virtual bool repliesNeedEcho() const { return true; }

    // Start of a run: clears sent, request and errorText, calls
    // resetRunState() and sets the result.
    void beginRun(int nInitialResult);
    // Ends a run: clears busy, then waits until no frame handler is inside
    // the operation (at most s_nHandlerExitTimeoutMS), so that it may be
    // deleted as soon as exec() returns. A reply that came while the run was
    // on has then been parsed: getResult() is final.
    void closeRun();
    // Ends a run with the given result (keeping the failure text) and returns
    // it.
    int finishRun(int nResult);
    // Sleeps in 1 ms steps while the result is still nUnchanged and fewer than
    // nLimitMS have passed.
    void waitWhileResultIs(int nUnchanged, int nLimitMS) const;

    QString name;
    std::atomic<int> motorAddr{0};
    std::atomic<bool> sent{false};
    std::atomic<bool> busy{false};
    int privateTimeout = 0;

    // Waits for the own echo; when it does not come in time, asks for the
    // request back and may wait once more (withdrawRequest()). A run whose
    // replies need no echo also stops waiting once a reply has moved the
    // result away from nUnchanged. False: the request never went out.
    bool awaitOwnEcho(int nUnchanged);

private:
    friend class tst_MotorOperation;

    bool echoOrSettlingReplySeen(int nUnchanged) const;
    bool waitForEcho(int nUnchanged) const;
    bool awaitEchoOfStartedRequest(int nUnchanged);
    bool containsRequest(const QByteArray &datas) const;
    int replyTimeout() const;

    // Guards request and errorText. A standard mutex, so that the thread
    // checker sees it; Qt's mutex locks inside the uninstrumented library.
    mutable std::mutex dataMutex;
    QByteArray request;
    QString errorText;
    // Written by publishResult() only; polled by the exec thread.
    std::atomic<int> result{ResultPending};
    // Frame handlers inside the operation (FrameHandlerScope).
    std::atomic<int> handlersInside{0};
};

// A request after which the drive restarts or changes mode: silence within the
// error-ack time after its echo is success, an error reply sets its code.
class OPCRAFT_EXPORT AbstractMotorRebootOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    // Error-ack wait of every reboot-type operation without a private one; the
    // protocol layer also sends these requests with it as their timeout.
    static std::atomic<int> s_nErrAckTimeoutMS;

    explicit AbstractMotorRebootOperation(QObject *parent = nullptr);

    void setPrivateErrAckTimeout(int nTimeoutMS) { privateErrAckTimeout = nTimeoutMS; }

public slots:
    int exec() override;

protected:
    bool repliesNeedEcho() const override { return false; }

    int privateErrAckTimeout = 0;
};

// A probe whose answer may well not come: waits ackTimeout ms from its echo
// and turns silence into errCodeForTimeout.
class OPCRAFT_EXPORT AbstractOperationWithoutResponse : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit AbstractOperationWithoutResponse(QObject *parent = nullptr);
    AbstractOperationWithoutResponse(int nAckTimeout, int nErrCodeForTimeout,
                                     QObject *parent = nullptr);

    void setAckTimeout(int nAckTimeout) { ackTimeout = nAckTimeout; }
    int getAckTimeout() const { return ackTimeout; }
    void setErrCodeForTimeout(int nCode) { errCodeForTimeout = nCode; }
    int getErrCodeForTimeout() const { return errCodeForTimeout; }

public slots:
    int exec() override;

protected:
    bool repliesNeedEcho() const override { return false; }

    int ackTimeout = 50;
    int errCodeForTimeout = ResultPending;
};

// Runs its child operations in order and stops at the first failure. The
// children are QObject children of the composite; the list owns nothing.
class OPCRAFT_EXPORT AbstractCompositeOperation : public AbstractMotorOperation
{
    Q_OBJECT
public:
    explicit AbstractCompositeOperation(QObject *parent = nullptr);

    void setMotorAddr(int nAddr) override;
    bool ParseDatas(const QByteArray &datas) override;

public slots:
    int exec() override;
    bool sendDatas() override { return true; }

protected:
    // Makes op a child of this composite and appends it to the run order.
    void addChildOperation(AbstractMotorOperation *op);

    // Filled by the constructors only; read by the frame thread.
    QList<AbstractMotorOperation *> childOperations;
};

#endif // ABSTRACTMOTOROPERATION_H
