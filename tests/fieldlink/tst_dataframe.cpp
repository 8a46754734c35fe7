/*
 * Checks how DataFrame turns its "HH:mm:ss.zzz" time text into a lateness in milliseconds against
 * a given time of day. Rows cover times that cross midnight, stamps later than now, and malformed
 * text. Malformed text must make msecsLate return false. A second test stamps the current time and
 * reads it back.
 */
#include "dataframe.h"

#include <QtTest>

class tst_DataFrame : public QObject
{
    Q_OBJECT
private slots:
    void msecsLate_data();
    void msecsLate();
    void stampTimeText();
};

void tst_DataFrame::msecsLate_data()
{
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("lateMs");

    const QTime noon(12, 0, 0, 0);
    QTest::newRow("same time") << "12:00:00.000" << noon << true << 0;
    QTest::newRow("5 ms old") << "11:59:59.995" << noon << true << 5;
    QTest::newRow("stamped after now") << "12:00:00.002" << noon << true << -2;
    // 23:59:59.998 is 2 ms before midnight and 00:00:00.003 is 3 ms after, so the expected
    // lateness is 5, not nearly a day.
    QTest::newRow("across midnight") << "23:59:59.998" << QTime(0, 0, 0, 3) << true << 5;
    // The stamp is 2 ms after now across midnight, so the expected lateness is -2.
    QTest::newRow("now just before midnight")
            << "00:00:00.001" << QTime(23, 59, 59, 999) << true << -2;
    QTest::newRow("empty") << "" << noon << false << 0;
    QTest::newRow("no milliseconds") << "12:00:00" << noon << false << 0;
    QTest::newRow("hour 24") << "24:00:00.000" << noon << false << 0;
    QTest::newRow("minute 60") << "12:60:00.000" << noon << false << 0;
    QTest::newRow("letters") << "12:0a:00.000" << noon << false << 0;
    QTest::newRow("wrong separators") << "12-00-00,000" << noon << false << 0;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٢:00:00.000") << noon << false << 0;
}

void tst_DataFrame::msecsLate()
{
    QFETCH(QString, timeText);
    QFETCH(QTime, now);
    QFETCH(bool, valid);
    QFETCH(int, lateMs);

    DataFrame frame;
    frame.timeText = timeText;
    // The seed value makes sure a passing row's result was written by msecsLate.
    int late = 12345;
    QCOMPARE(frame.msecsLate(now, late), valid);
    if (valid)
        QCOMPARE(late, lateMs);
}

// Now, as the time of day and the microseconds within its millisecond.
void tst_DataFrame::stampTimeText()
{
    DataFrame frame;
    // With -1 here, the range check below proves stampTimeText set the microseconds.
    frame.timeTextUs = -1;
    frame.stampTimeText();
    int late = -1;
    QVERIFY2(frame.msecsLate(QTime::currentTime(), late), qPrintable(frame.timeText));
    // Allows up to a minute between stamping and reading the clock.
    QVERIFY2(late >= 0 && late < 60000, qPrintable(QString::number(late)));
    QVERIFY2(frame.timeTextUs >= 0 && frame.timeTextUs < 1000,
             qPrintable(QString::number(frame.timeTextUs)));
}

QTEST_APPLESS_MAIN(tst_DataFrame)
#include "tst_dataframe.moc"
