// The frame log fed as the main window feeds it: frames handed on by the
// master's send thread, requests and replies in turn.

#include "fieldlink.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "wirelog.h"

#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

const int Timeout = 30000;
const qint64 DayUs = qint64(24) * 3600 * 1000 * 1000;

// "T09:30:15.120.045" -> microseconds since midnight; -1 for another text.
qint64 timeCellUs(const QString &cell)
{
    static const QRegularExpression pattern(
            QStringLiteral("^T(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\.(\\d\\d\\d)$"));
    const QRegularExpressionMatch match = pattern.match(cell);
    if (!match.hasMatch())
        return -1;
    const auto part = [&match](int n) { return match.captured(n).toLongLong(); };
    return (((part(1) * 60 + part(2)) * 60 + part(3)) * 1000 + part(4)) * 1000 + part(5);
}

// The base cells only: number, time, direction.
class BaseCellsLog : public Wirelog
{
public:
    BaseCellsLog()
    {
        m_frameHeaders << "序号"
                       << "时间"
                       << "方向";
    }
};

} // namespace

class tst_WirelogBus : public QObject
{
    Q_OBJECT
private slots:
    void timesNeverGoBackwards();
};

// A reply is shown after its request, and no frame reads earlier than the
// one before it (a step across midnight aside).
void tst_WirelogBus::timesNeverGoBackwards()
{
    const int Requests = 300;
    // The master, whose send thread hands frames to the log, goes first.
    SimBus bus;
    bus.addDrive(1);
    QTableWidget frames;
    BaseCellsLog log;
    log.bindUI(&frames, nullptr);
    Fieldlink master;
    QObject::connect(
            &master, &Fieldlink::frameArrive, &log,
            [&log](const DataFrame &frame) { log.addFrame(frame); }, Qt::DirectConnection);
    auto *device = new SimModbusDevice(&bus);
    QVERIFY(device->setBaudrate(115200));
    QVERIFY(master.run(device));

    for (int i = 0; i < Requests; ++i)
        QVERIFY(master.DirectSendData(QByteArray::fromHex("010300000001"), 500));
    // The master also asks the new motor for its hardware version.
    QTRY_VERIFY_WITH_TIMEOUT(frames.rowCount() >= 2 * Requests, Timeout);
    master.stop();

    QString previousCell;
    qint64 previous = -1;
    for (int row = 0; row < frames.rowCount(); ++row) {
        const QString cell = frames.item(row, 1)->text();
        const qint64 us = timeCellUs(cell);
        QVERIFY2(us >= 0, qPrintable(cell));
        const bool acrossMidnight = previous - us > DayUs / 2;
        QVERIFY2(
                us >= previous || acrossMidnight,
                qPrintable(QStringLiteral("row %1: %2 after %3").arg(row).arg(cell, previousCell)));
        previous = us;
        previousCell = cell;
    }
}

QTEST_MAIN(tst_WirelogBus)
#include "tst_wirelogbus.moc"
