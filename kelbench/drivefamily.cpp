/*
 * Builds the pages' request frames, reads fields out of their parsed replies, and tracks the
 * selected motor's drive family. MotorFamily takes the hardware version from the master's cache.
 * When the cache is empty, runWhenKnown keeps one action and sends a version read, and
 * takeVersionReply runs that action when the matching reply arrives within the lifetime.
 */
#include "drivefamily.h"

#include "algorithm.h"
#include "fieldlink.h"
#include "sysconfig.h"

#include <QMessageBox>

namespace {

const int CrcBytes = 2;
const int RegisterDataOffset = 5; // address, function, start register, byte count
// A pending action waits for its version reply this long: the request's own
// 2000 ms and room for requests queued before it. A reply after that belongs
// to someone else's read, and the click has long been given up.
const int PendingLifetimeMs = 5000;

} // namespace

// pageRequest(3, 0x04, 4, 2) gives six bytes: address 3, function 4, then the 16-bit fields 4 and
// 2.
QByteArray pageRequest(int nAddr, int function, int first, int second)
{
    QByteArray request(6, '\0');
    request[0] = char(nAddr);
    request[1] = char(function);
    Algorithm::UInt2ByteArrayR(unsigned(first), request, 2, 2);
    Algorithm::UInt2ByteArrayR(unsigned(second), request, 4, 2);
    return request;
}

bool confirmMotorSelected(QWidget *parent, int nAddr)
{
    if (nAddr > 0)
        return true;
    QMessageBox::information(parent, QStringLiteral("提示"), QStringLiteral("请先选择电机"),
                             QMessageBox::Ok);
    return false;
}

namespace PageReply {

bool isFrom(const QByteArray &datas, int nAddr)
{
    return datas.size() >= 2 && quint8(datas.at(0)) == nAddr;
}

int function(const QByteArray &datas)
{
    return datas.size() >= 2 ? quint8(datas.at(1)) : -1;
}

int word(const QByteArray &datas, int offset)
{
    if (offset < 0 || offset + 2 > datas.size())
        return 0;
    return int(Algorithm::ByteArray2UIntR(datas, offset, 2));
}

QByteArray dataFrom(const QByteArray &datas, int offset)
{
    // For a 10-byte reply and offset 4, length is 10 - 2 - 4 = 4 bytes; a length of zero or less
    // gives an empty array.
    const int length = datas.size() - CrcBytes - offset;
    return length > 0 ? datas.mid(offset, length) : QByteArray();
}

QByteArray registerData(const QByteArray &datas)
{
    if (datas.size() < RegisterDataOffset)
        return {};
    // The byte count sits at offset 4: a count of 4 with only 3 bytes before the CRC gives 3
    // bytes.
    return dataFrom(datas, RegisterDataOffset).left(quint8(datas.at(RegisterDataOffset - 1)));
}

bool hardwareVersion(const QByteArray &datas, QString &text)
{
    const QByteArray value = registerData(datas);
    if (value.size() < 4)
        return false;
    const int code = int(Algorithm::ByteArray2UIntR(value, 0, 4));
    text = Algorithm::decodeHardwareVersion(code, QString(), QString());
    return true;
}

} // namespace PageReply

void MotorFamily::select(int nAddr)
{
    m_nAddr = nAddr;
    // A click that was queued for the old motor must not run against the new one.
    m_pending = nullptr;
    setHardwareVersion(Fieldlink::getInstance().getHardWareVersion(nAddr));
}

void MotorFamily::runWhenKnown(const std::function<void()> &action)
{
    if (!m_hardwareVersion.isEmpty() || reReadCache()) {
        m_pending = nullptr;
        action();
        return;
    }
    // A later click while waiting replaces the earlier action and restarts the lifetime, and each
    // click sends its own version read.
    m_pending = action;
    m_pendingSince.start();
    m_send(pageRequest(m_nAddr, 0x04, VersionRegister, 2));
}

bool MotorFamily::takeVersionReply(const QByteArray &datas)
{
    if (!PageReply::isFrom(datas, m_nAddr) || PageReply::function(datas) != 0x04 ||
        PageReply::word(datas, 2) != VersionRegister)
        return false;
    QString text;
    if (!PageReply::hardwareVersion(datas, text))
        return false;
    setHardwareVersion(text);
    std::function<void()> action;
    // m_pending is emptied before the action runs. An action that queues again is then not
    // overwritten, and a duplicate reply finds nothing to run.
    std::swap(action, m_pending);
    if (action && !m_pendingSince.hasExpired(PendingLifetimeMs))
        action();
    return true;
}

void MotorFamily::setHardwareVersion(const QString &text)
{
    m_hardwareVersion = text;
    m_bModel63 = SysConfig::getInstance().isMotorModel63(text);
}

bool MotorFamily::reReadCache()
{
    setHardwareVersion(Fieldlink::getInstance().getHardWareVersion(m_nAddr));
    return !m_hardwareVersion.isEmpty();
}
