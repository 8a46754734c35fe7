/*
 * Connects the operations' withdraw hook to the shared master's queue by mapping its three
 * withdrawal outcomes, and builds the timestamped error text that refused replies carry.
 */
#include "modbusoperation.h"

#include "algorithm.h"

#include <QTime>

AbstractMotorOperation::WithdrawResult withdrawModbusRequest(const QByteArray &request)
{
    using W = AbstractMotorOperation::WithdrawResult;
    switch (Fieldlink::getInstance().withdrawRequest(request)) {
    case ModbusSendThread::Withdrawal::Withdrawn:
        return W::Withdrawn;
    case ModbusSendThread::Withdrawal::Started:
        return W::InFlight;
    // NotQueued leaves the switch and ends at NotPresent below.
    case ModbusSendThread::Withdrawal::NotQueued:
        break;
    }
    return W::NotPresent;
}

QString modbusReplyErrorText(int nCode, const QByteArray &reply)
{
    return QStringLiteral("%1[%2] %3")
            .arg(nCode)
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                 Algorithm::ByteArray2String(reply));
}
