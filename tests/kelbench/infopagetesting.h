#ifndef INFOPAGETESTING_H
#define INFOPAGETESTING_H

#include "algorithm.h"
#include "sysconfig.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

// Helpers of the alarm and version page tests.
namespace InfoPageTesting {

// The hardware version codes of the two families: 0063-485-HB is listed in
// the test's 63MotorModel.json, 0010-485-LA is not.
const quint32 Model63Code = 0x00630282;
const quint32 OtherCode = 0x00100271;

inline QStringList blanks(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString();
    return texts;
}

// A reply as the pages get it: hexadecimal bytes (spaces allowed) and the CRC.
inline QByteArray reply(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

inline QByteArray versionReply(int nAddr, quint32 code)
{
    QByteArray frame = QByteArray::fromHex("000400040400000000");
    frame[0] = char(nAddr);
    Algorithm::UInt2ByteArrayR(code, frame, 5, 4);
    Algorithm::AppendCRC16(frame);
    return frame;
}

// Writes 63MotorModel.json into dir, makes it the current folder and loads
// the configuration, so that 0063-485-HB is a 63-family model.
inline bool listModel63(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("63MotorModel.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("{\"63MotorModel\": [\"0063-485-HB\"]}");
    file.close();
    if (!QDir::setCurrent(dir.path()))
        return false;
    SysConfig::getInstance().setPath(dir.path());
    SysConfig::getInstance().loadConfig();
    return SysConfig::getInstance().isMotorModel63(QStringLiteral("0063-485-HB"));
}

// The requests a page emitted through ReadySend, as lower-case hexadecimal;
// every one must carry the 2000 ms timeout.
template<class Page> class SendRecorder
{
public:
    explicit SendRecorder(Page *page) : m_spy(page, &Page::ReadySend) { }

    QStringList take()
    {
        QStringList frames;
        for (const QList<QVariant> &call : qAsConst(m_spy)) {
            frames << QString::fromLatin1(call.at(0).toByteArray().toHex());
            m_timeouts << call.at(1).toInt();
        }
        m_spy.clear();
        return frames;
    }
    bool allTimeoutsAre(int ms) const
    {
        for (int timeout : m_timeouts)
            if (timeout != ms)
                return false;
        return true;
    }

private:
    QSignalSpy m_spy;
    QList<int> m_timeouts;
};

} // namespace InfoPageTesting

#endif // INFOPAGETESTING_H
