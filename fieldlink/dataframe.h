#ifndef DATAFRAME_H
#define DATAFRAME_H

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <chrono>

// One Modbus frame as it travels between the send thread, the master and the
// pages. Copied by value across threads; header-only so that the frame log
// can use it without linking the master.
struct DataFrame
{
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    // Microseconds since the bus device's timer mark (first byte written or
    // first bytes read). While the request waits in the send queue it holds
    // the reply timeout (ms) in the low 32 bits and the attempts in the high
    // 32 bits: timeout + attempts * 2^32.
    qint64 timestamp = 0;
    QString timeText; // "HH:mm:ss.zzz" when the send thread handed it on
    qint32 reserved3 = 0;
    QByteArray datas; // RTU frame with CRC-16, low byte first
    QByteArray parsedDatas; // received frames: reply with the start register inserted
    qint32 direction = 0; // 1 = sent by the master, 0 = received
    // Microseconds within the millisecond of timeText (0..999), from the
    // same clock reading: together they never go back from one frame handed
    // on to the next.
    qint32 timeTextUs = 0;

    enum Direction { Received = 0, Sent = 1 };

    // Sets timeText and timeTextUs to now, from one reading of the clock.
    void stampTimeText()
    {
        using namespace std::chrono;
        const qint64 us =
                duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        timeText = QDateTime::fromMSecsSinceEpoch(us / 1000).time().toString(
                QStringLiteral("HH:mm:ss.zzz"));
        timeTextUs = qint32(us % 1000);
    }

    // Milliseconds by which now lies after the time in timeText, across
    // midnight; false when timeText is not a valid "HH:mm:ss.zzz". Parsed by
    // hand: it runs on the send thread for every frame.
    bool msecsLate(const QTime &now, int &lateMs) const
    {
        const int stamped = timeTextMsecs();
        if (stamped < 0)
            return false;
        const int dayMs = 24 * 3600 * 1000;
        lateMs = now.msecsSinceStartOfDay() - stamped;
        if (lateMs < -dayMs / 2)
            lateMs += dayMs;
        else if (lateMs > dayMs / 2)
            lateMs -= dayMs;
        return true;
    }

    // Milliseconds since midnight of a well-formed "HH:mm:ss.zzz" timeText,
    // or -1.
    int timeTextMsecs() const
    {
        if (timeText.size() != 12 || timeText[2] != QLatin1Char(':') ||
            timeText[5] != QLatin1Char(':') || timeText[8] != QLatin1Char('.'))
            return -1;
        const auto number = [this](int at, int digits) {
            int value = 0;
            for (int i = at; i < at + digits; ++i) {
                const ushort c = timeText[i].unicode();
                if (c < '0' || c > '9')
                    return -1;
                value = value * 10 + (c - '0');
            }
            return value;
        };
        const int h = number(0, 2), m = number(3, 2), s = number(6, 2), ms = number(9, 3);
        if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0)
            return -1;
        return ((h * 60 + m) * 60 + s) * 1000 + ms;
    }
};

Q_DECLARE_METATYPE(DataFrame)

#endif // DATAFRAME_H
