/*
 * Tests two static helpers of ModbusSendThread directly, without running a thread. One packs a
 * reply timeout and an attempt count into one qint64 and unpacks them again. The other,
 * parseReply, builds the parsed form of a reply from the request that asked for it. Each test slot
 * reads the rows that its _data slot adds.
 */
#include "modbussendthread.h"

#include <QtTest>

class tst_SendThread : public QObject
{
    Q_OBJECT
private slots:
    void queueTiming_data();
    void queueTiming();
    void parsedDatas_data();
    void parsedDatas();
};

void tst_SendThread::queueTiming_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<qint64>("packed");

    // The attempt count sits above bit 32 and the timeout below it. For example, 100 ms with one
    // attempt packs to 4294967296 + 100 = 4294967396.
    const qint64 unit = qint64(1) << 32;
    QTest::newRow("one attempt") << 100 << 1 << unit + 100;
    QTest::newRow("broadcast, three attempts") << 0 << 3 << 3 * unit;
    // 2000000000 still fits in a signed int, so the low half stays positive and the attempts are
    // not disturbed.
    QTest::newRow("long timeout") << 2000000000 << 7 << 7 * unit + 2000000000;
    // Packing -1 with 3 attempts gives 3·2^32 − 1, whose high half reads 2. Unpacking must still
    // return -1 and 3.
    QTest::newRow("negative timeout borrows an attempt") << -1 << 3 << 3 * unit - 1;
    QTest::newRow("no attempts") << 50 << 0 << qint64(50);
}

void tst_SendThread::queueTiming()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, attempts);
    QFETCH(qint64, packed);
    // Packing is checked first, then each half is unpacked from the expected value, so a wrong
    // packer or a wrong unpacker each fail on their own.
    QCOMPARE(ModbusSendThread::packTiming(timeoutMs, attempts), packed);
    QCOMPARE(ModbusSendThread::timeoutOf(packed), timeoutMs);
    QCOMPARE(ModbusSendThread::attemptsOf(packed), attempts);
}

// Requests and replies in hexadecimal, CRC left out (it does not take part).
void tst_SendThread::parsedDatas_data()
{
    // The expected parsed frame repeats the reply's address and function, inserts the request's
    // start address, and then carries the rest of the reply over. FFFF takes the start's place
    // when the reply does not match its request.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("parsed");

    // The byte count 04 is twice the 0002 registers asked for, so the start 0010 goes in after the
    // function.
    QTest::newRow("holding registers")
            << QByteArray("0103001000020000") << QByteArray("010304AABBCCDD0000")
            << QByteArray("0103001004AABBCCDD0000");
    QTest::newRow("input registers")
            << QByteArray("0504000400020000") << QByteArray("050404001002710000")
            << QByteArray("0504000404001002710000");
    // The function, the address or the byte count differ between request and reply, so the start
    // becomes FFFF. The reply's own address and function are kept.
    QTest::newRow("function differs")
            << QByteArray("0103001000020000") << QByteArray("010404AABBCCDD0000")
            << QByteArray("0104FFFF04AABBCCDD0000");
    QTest::newRow("foreign address")
            << QByteArray("0103001000020000") << QByteArray("020304AABBCCDD0000")
            << QByteArray("0203FFFF04AABBCCDD0000");
    QTest::newRow("byte count not twice the count")
            << QByteArray("0103001000020000") << QByteArray("010302AABB0000")
            << QByteArray("0103FFFF02AABB0000");
    QTest::newRow("read answering a write")
            << QByteArray("0106001000050000") << QByteArray("010302AABB0000")
            << QByteArray("0103FFFF02AABB0000");
    // Function 65 carries a sub-function byte, and the start 0008 goes in after it.
    QTest::newRow("special register read")
            << QByteArray("016503000800010000") << QByteArray("01650302AABB0000")
            << QByteArray("016503000802AABB0000");
    QTest::newRow("special read answering a holding read")
            << QByteArray("0103000800010000") << QByteArray("01650302AABB0000")
            << QByteArray("016503FFFF02AABB0000");
    QTest::newRow("special read answering a special write")
            << QByteArray("01651000080001020000") << QByteArray("01650302AABB0000")
            << QByteArray("016503FFFF02AABB0000");
    QTest::newRow("special read from a foreign address")
            << QByteArray("016503000800010000") << QByteArray("02650302AABB0000")
            << QByteArray("026503FFFF02AABB0000");
    // Special writes, exception replies (0x83) and single-write echoes come back unchanged.
    QTest::newRow("special register write")
            << QByteArray("0165100008000102AABB0000") << QByteArray("016510000800010000")
            << QByteArray("016510000800010000");
    QTest::newRow("exception reply") << QByteArray("0103001000020000") << QByteArray("0183020000")
                                     << QByteArray("0183020000");
    QTest::newRow("single write") << QByteArray("0106001000050000")
                                  << QByteArray("0106001000050000")
                                  << QByteArray("0106001000050000");
    // A one-byte reply is too short to parse and comes back as it is.
    QTest::newRow("reply of one byte")
            << QByteArray("0103001000020000") << QByteArray("01") << QByteArray("01");
    // A two-byte request has no start address to take, so the start is FFFF even though the reply
    // fits.
    QTest::newRow("short request") << QByteArray("0103") << QByteArray("010302AABB0000")
                                   << QByteArray("0103FFFF02AABB0000");
}

void tst_SendThread::parsedDatas()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, parsed);
    // The expected bytes are hex-decoded and the result is re-encoded in upper case, so the letter
    // case in the rows does not matter.
    QCOMPARE(ModbusSendThread::parseReply(QByteArray::fromHex(request), QByteArray::fromHex(reply))
                     .toHex()
                     .toUpper(),
             parsed.toUpper());
}

QTEST_GUILESS_MAIN(tst_SendThread)
#include "tst_sendthread.moc"
