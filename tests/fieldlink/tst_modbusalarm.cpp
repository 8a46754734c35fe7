/*
 * Tests ModbusAlarm::checkAlarm on the shared instance using table rows. Each row gives a frame,
 * whether it must count as an alarm, and the text that must come back. Most frames are built from
 * hex by withCrc, which appends the CRC16; rows without it test frames with no checksum or a short
 * one. The output string starts as s_untouched, so a row with no alarm also proves checkAlarm
 * leaves the text alone. sharedInstance checks that getInstance returns one object and that a copy
 * still maps codes to their texts.
 */
#include "algorithm.h"
#include "modbusalarm.h"

#include <QTest>

class tst_ModbusAlarm : public QObject
{
    Q_OBJECT

private slots:
    void checkAlarm_data();
    void checkAlarm();
    void sharedInstance();
};

namespace {

// Turns the hex digits into bytes and appends the CRC16 from Algorithm, so rows never carry a
// checksum written by hand.
QByteArray withCrc(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

const QString s_untouched = QStringLiteral("untouched");

} // namespace

void tst_ModbusAlarm::checkAlarm_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("alarm");
    QTest::addColumn<QString>("text");

    QTest::newRow("illegal address") << withCrc("018302") << true << "非法数据地址";
    QTest::newRow("unknown code") << withCrc("018307") << true << "未知错误";
    QTest::newRow("diagnostics exception") << withCrc("01F801") << true << "非法功能";
    QTest::newRow("write multiple, drive failure") << withCrc("059004") << true << "从站设备故障";
    QTest::newRow("vendor function busy") << withCrc("01E506") << true << "从属设备忙";
    QTest::newRow("lowest error function") << withCrc("018103") << true << "非法数据值";
    QTest::newRow("code zero") << withCrc("018600") << true << "未知错误";

    // The bytes of the illegal-address row with one extra byte after the CRC; the longer frame
    // must not count as an alarm.
    QTest::newRow("one byte too many")
            << withCrc("018302") + QByteArray(1, '\x00') << false << s_untouched;
    QTest::newRow("normal 5-byte frame")
            << QByteArray::fromHex("0103020001") << false << s_untouched;
    QTest::newRow("function 0x80") << withCrc("018002") << false << s_untouched;
    QTest::newRow("bootloader reply") << withCrc("01C1000000000000") << false << s_untouched;
    QTest::newRow("short exception") << QByteArray::fromHex("01830271") << false << s_untouched;
    QTest::newRow("empty") << QByteArray() << false << s_untouched;
}

void tst_ModbusAlarm::checkAlarm()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, alarm);
    QFETCH(QString, text);

    // Seeded with the sentinel so a row that expects no alarm can show that the text was never
    // written.
    QString shown = s_untouched;
    QCOMPARE(ModbusAlarm::getInstance().checkAlarm(frame, shown), alarm);
    QCOMPARE(shown, text);
}

void tst_ModbusAlarm::sharedInstance()
{
    QCOMPARE(&ModbusAlarm::getInstance(), &ModbusAlarm::getInstance());

    // A copy keeps the texts.
    const ModbusAlarm copy = ModbusAlarm::getInstance();
    QString text;
    QVERIFY(copy.checkAlarm(withCrc("018305"), text));
    QCOMPARE(text, QStringLiteral("确认"));
}

QTEST_APPLESS_MAIN(tst_ModbusAlarm)
#include "tst_modbusalarm.moc"
