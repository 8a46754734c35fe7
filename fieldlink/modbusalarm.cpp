/*
 * Keeps one shared table of exception-code texts, filled once by the private constructor, and
 * classifies frames by their size and function byte alone.
 */
#include "modbusalarm.h"

namespace {

enum : int {
    ExceptionFrameBytes = 5, // address, function | 0x80, code, CRC
    FirstErrorFunction = 0x81
};

} // namespace

ModbusAlarm::ModbusAlarm()
{
    m_texts.insert(1, QStringLiteral("非法功能"));
    m_texts.insert(2, QStringLiteral("非法数据地址"));
    m_texts.insert(3, QStringLiteral("非法数据值"));
    m_texts.insert(4, QStringLiteral("从站设备故障"));
    m_texts.insert(5, QStringLiteral("确认"));
    m_texts.insert(6, QStringLiteral("从属设备忙"));
}

ModbusAlarm::ModbusAlarm(const ModbusAlarm &other) = default;
ModbusAlarm &ModbusAlarm::operator=(const ModbusAlarm &other) = default;
ModbusAlarm::~ModbusAlarm() = default;

ModbusAlarm &ModbusAlarm::getInstance()
{
    static ModbusAlarm instance;
    return instance;
}

bool ModbusAlarm::checkAlarm(const QByteArray &frame, QString &text) const
{
    // Any function byte from 0x81 to 0xFF counts; the address and CRC are not looked at.
    if (frame.size() != ExceptionFrameBytes || quint8(frame.at(1)) < FirstErrorFunction)
        return false;
    // A code outside the table gets the fallback text.
    text = m_texts.value(quint8(frame.at(2)), QStringLiteral("未知错误"));
    return true;
}
