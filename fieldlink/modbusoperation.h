#ifndef MODBUSOPERATION_H
#define MODBUSOPERATION_H

#include "abstractmotoroperation.h"
#include "fieldlink.h"
#include "fieldlink_export.h"
#include "modbusbasicoperation.h"

#include <QByteArray>
#include <QString>

// Takes a request (bytes without CRC) back from the master's queue when it has
// not started, and says what became of it.
FIELDLINK_EXPORT AbstractMotorOperation::WithdrawResult
withdrawModbusRequest(const QByteArray &request);

// Error text of a refused or failed reply: "code[HH:mm:ss.zzz] received bytes".
FIELDLINK_EXPORT QString modbusReplyErrorText(int nCode, const QByteArray &reply);

// The Modbus side shared by every operation of this library: the hand-over
// of the request to the master (stored as the operation's request before it
// is queued, so that its echo always finds the bytes it is matched against)
// and the withdraw hook that takes a request back from the queue when exec()
// gives up waiting for its echo.
template<typename Base> class ModbusOperation : public Base
{
public:
    using Base::Base;

    // Every frame event reaches the operation here. The scope is open for
    // the whole parse, so that exec() never returns while one is under way.
    bool ParseDatas(const QByteArray &datas) final
    {
        const typename Base::FrameHandlerScope inside(*this);
        return parseFrame(datas);
    }

protected:
    // The operation's own handling of a frame event: the base's check
    // (Base::ParseDatas) first, then the parse of its reply.
    virtual bool parseFrame(const QByteArray &datas) { return Base::ParseDatas(datas); }

    // Prepares the register request for this drive, stores it and queues it.
    bool queueRequest(ModbusBasicOperation &request, int nTimeoutMS, int nRepeatTimes)
    {
        request.setSlaveAddr(this->getMotorAddr());
        const QByteArray frame = request.prepareRequest();
        if (frame.isEmpty())
            return false;
        this->setRequest(frame);
        return request.queueRequest(nTimeoutMS, nRepeatTimes);
    }

    // Stores a ready frame (without CRC) and queues it.
    bool queueFrame(const QByteArray &frame, int nTimeoutMS, int nRepeatTimes)
    {
        this->setRequest(frame);
        return Fieldlink::getInstance().SendDataEx(frame, nTimeoutMS, nRepeatTimes);
    }

    // The base check, then the request's own match: true when datas is the
    // reply to the request of this run.
    bool takeReply(ModbusBasicOperation &request, const QByteArray &datas)
    {
        return Base::ParseDatas(datas) && request.matchReply(datas);
    }

    // For requests whose reply carries no value: takes and publishes it.
    bool takeAndPublish(ModbusBasicOperation &request, const QByteArray &datas)
    {
        if (!takeReply(request, datas))
            return false;
        publishReply(request, datas);
        return true;
    }

    // Publishes the outcome of a matched register reply: its exception code,
    // with the reply in the error text when the drive refused.
    void publishReply(const ModbusBasicOperation &request, const QByteArray &reply)
    {
        const int nCode = request.exceptionCode();
        this->publishResult(nCode, nCode ? modbusReplyErrorText(nCode, reply) : QString());
    }

    typename Base::WithdrawResult withdrawRequest() override
    {
        return withdrawModbusRequest(this->getRequest());
    }
};

#endif // MODBUSOPERATION_H
