#ifndef ABSTRACTUPDATEACTION_H
#define ABSTRACTUPDATEACTION_H

#include "flashkit_export.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>

// One request to a drive's bootloader. exec() runs on the update thread and
// hands the frame (without CRC) to the bus through ReadySend; ParseDatas()
// runs on the bus thread with every received frame, so the fields it writes
// and the ones the page re-aims are atomic.
class FLASHKIT_EXPORT AbstractUpdateAction : public QObject
{
    Q_OBJECT
public:
    // Protocol family: the application-side loader (update types 1 and 2)
    // answers the 0xD? codes, the bootloader itself the 0xC? codes.
    enum Family { FamilyBootloader = 2, FamilyApplication = 3 };

    AbstractUpdateAction(int nAddr, int nFamily, QObject *parent = nullptr);

    virtual bool ParseDatas(const QByteArray &datas) = 0;
    virtual bool exec() = 0;
    virtual bool isFinished();

    int getAddr() const { return addr; }
    void setAddr(int nAddr) { addr = nAddr; }
    int getFamily() const { return family; }
    void setFamily(int nFamily) { family = nFamily; }
    int getStatus() const { return status; }
    // The drive answered the last request with a Modbus exception: it does
    // not take the request at all, so sending it again changes nothing.
    bool isRefusedByException() const { return refusedByException; }
    void setFinished(bool bFinished) { finished = bFinished; }

    // The status an exception reply leaves. Exception 1 (illegal function)
    // is the loader's own status 1, "function code does not exist"; the
    // other exceptions have no loader status and are kept apart from them
    // above the status byte's range.
    static int statusOfException(quint8 exception);

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

protected:
    // Clears finished and status and notes the time before the frame leaves:
    // its reply may be parsed on the bus thread before the emission returns.
    void sendRequest(const QByteArray &datas, int nTimeoutMS);
    // Starts a run that sends nothing.
    void beginExec();
    // Milliseconds since the last exec(); -1 before the first.
    qint64 msecsSinceExec() const;
    void markAccepted();
    bool isApplicationFamily() const { return family == FamilyApplication; }
    // The application-side code in family 3, the bootloader's otherwise.
    quint8 familyCode(quint8 applicationCode, quint8 bootloaderCode) const;
    bool isFromOwnDrive(const QByteArray &datas) const;
    // True when the bytes are the own drive's Modbus exception reply to this
    // function (5 bytes with the CRC); its code then becomes the status.
    bool takeExceptionReply(const QByteArray &datas, quint8 function);

    std::atomic<bool> finished{false};
    std::atomic<int> addr;
    std::atomic<int> family;
    std::atomic<int> status{0};
    std::atomic<bool> refusedByException{false};

private:
    QElapsedTimer m_execTimer;
};

// An action answered by a 10-byte coded reply: address, the request's code,
// one byte not examined, the status byte (0 = accepted), a 32-bit value and
// the CRC.
class FLASHKIT_EXPORT CodedUpdateAction : public AbstractUpdateAction
{
    Q_OBJECT
public:
    static constexpr int kReplySize = 10;

    bool ParseDatas(const QByteArray &datas) override;
    bool exec() override;

    // The code this action sends in its current family; 0 when it has none.
    virtual quint8 code() const = 0;
    int timeoutMS() const { return m_timeoutMS; }

protected:
    CodedUpdateAction(int nAddr, int nFamily, int nTimeoutMS, QObject *parent);

    // Bytes after the code.
    virtual QByteArray payload() const { return QByteArray(); }
    // An accepted reply's value, before the action counts as finished.
    virtual void accepted(quint32 nValue) { Q_UNUSED(nValue) }

private:
    int m_timeoutMS;
};

#endif // ABSTRACTUPDATEACTION_H
