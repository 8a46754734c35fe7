#ifndef STUBOPERATION_H
#define STUBOPERATION_H

#include "genericoperations.h"
#include "scriptedbus.h"

#include "algorithm.h"

#include <functional>
#include <mutex>
#include <type_traits>

// A minimal protocol over any abstract operation class, for tests. The request
// is frame with the motor address in byte 0 (and the software layer appended
// for version reads). A reply [addr][code][data...] succeeds and carries the
// values; [addr][code | 0x80][exception] fails with that code.
template<class Base> class StubOperation : public Base
{
public:
    using Base::Base;

    ScriptedBus *bus = nullptr;
    QByteArray frame = QByteArray::fromHex("0003");
    using WithdrawResult = AbstractMotorOperation::WithdrawResult;

    std::atomic<int> withdrawCalls{0};
    // What the protocol layer answers when the run asks for the request back.
    std::atomic<WithdrawResult> withdrawAnswer{WithdrawResult::Withdrawn};
    // Runs on the exec thread inside the withdraw call, before it answers.
    std::function<void()> onWithdraw;
    // Runs on the frame thread between the base's check and the parse of a
    // reply; set before any run.
    std::function<void()> beforeParse;

    bool sendDatas() override
    {
        QByteArray request = frame;
        request[0] = char(this->motorAddr.load());
        if constexpr (std::is_base_of_v<ReadSoftwareVersionOperation, Base>)
            request.append(char(this->softwareType));
        // The parse may run on the frame thread after the run ended, while the
        // test already sets the next frame: it reads only this copy.
        replyCode = quint8(frame.at(1));
        this->setRequest(request);
        return bus && bus->send(request);
    }

    bool ParseDatas(const QByteArray &datas) override
    {
        const typename Base::FrameHandlerScope inside(*this);
        if (!Base::ParseDatas(datas))
            return false;
        if (beforeParse)
            beforeParse();
        {
            std::lock_guard<std::mutex> locker(parsedMutex);
            parsed.append(datas);
        }
        if (datas.size() < 3 || quint8(datas.at(0)) != this->motorAddr)
            return true;
        const quint8 code = replyCode;
        if (quint8(datas.at(1)) == code) {
            takeValues(datas);
            this->publishResult(AbstractMotorOperation::ResultSuccess);
        } else if (quint8(datas.at(1)) == (code | 0x80)) {
            const int exception = quint8(datas.at(2));
            this->publishResult(exception, QStringLiteral("exception %1").arg(exception));
        }
        return true;
    }

    // Frames the base handed on as replies.
    QList<QByteArray> parsedFrames() const
    {
        std::lock_guard<std::mutex> locker(parsedMutex);
        return parsed;
    }

protected:
    WithdrawResult withdrawRequest() override
    {
        ++withdrawCalls;
        if (onWithdraw)
            onWithdraw();
        return withdrawAnswer;
    }

private:
    void takeValues(const QByteArray &datas)
    {
        const int value = int(Algorithm::ByteArray2UIntR(datas, 2, 4));
        if constexpr (std::is_base_of_v<ReadHardwareVersionOperation, Base> ||
                      std::is_base_of_v<ReadSoftwareVersionOperation, Base>)
            this->intVersion = value;
        if constexpr (std::is_base_of_v<ReadSerialNumberOperation, Base>)
            this->serialNumber = value;
        if constexpr (std::is_base_of_v<ReadMotorParamOperation, Base>)
            this->paramValue = value;
        if constexpr (std::is_base_of_v<QueryLatelyAlarmOperation, Base>)
            this->alarmCode = value;
        if constexpr (std::is_base_of_v<MotorSelfCheckOperation, Base>)
            this->checkResult = value;
        Q_UNUSED(value)
    }

    std::atomic<quint8> replyCode{0};
    mutable std::mutex parsedMutex; // seen by the thread checker
    QList<QByteArray> parsed;
};

#endif // STUBOPERATION_H
