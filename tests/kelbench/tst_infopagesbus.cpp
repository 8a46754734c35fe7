#include "infopagetesting.h"

#include "alarminfowidget.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "simalarmfunctions.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simvendorfunctions.h"
#include "startup.h"
#include "versioninfowidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace InfoPageTesting;

namespace {

const int Timeout = 10000;
const int Model63Motor = 2;
const int OtherMotor = 5;

// Error register 0x001a; alarms 0x2200, 0xff05, then 0x7121 (latest); self
// check: encoder and EEPROM failed; counters 257, 514, ... 2056; serial
// number 0x12345678 and application version 1.2.3.A2.
void setUpDrive(SimDrive *drive, bool model63)
{
    drive->withState([model63](SimDriveState &s) {
        if (model63)
            SimAlarms::makeModel63(s);
        SimAlarms &alarms = s.model<SimAlarms>();
        alarms.errorRegister = 0x001a;
        for (quint16 code : {0x2200, 0xff05, 0x7121})
            SimAlarms::raise(s, code);
        for (int i = 0; i < SimAlarms::CounterCount; ++i)
            alarms.counters[i] = quint16(0x0101 * (i + 1));
        s.model<SimDiagnostics>().selfCheckBits = 0x0005;
        s.input.setValue32(2, 0x12345678);
        s.input.setValue32(10, 0x010203A2);
    });
}

struct DriveAlarms
{
    int historySize = -1;
    int counter11 = -1;
};

DriveAlarms driveAlarms(SimDrive *drive)
{
    DriveAlarms state;
    drive->withState([&](SimDriveState &s) {
        state.historySize = s.model<SimAlarms>().history.size();
        state.counter11 = s.model<SimAlarms>().counters[0];
    });
    return state;
}

// The frames of the bus as they reach the GUI thread. Connected after the
// main window, so a frame is seen here once the pages have had it.
class FrameWatch : public QObject
{
public:
    FrameWatch()
    {
        connect(
                &Fieldlink::getInstance(), &Fieldlink::frameArrive, this,
                [this](const DataFrame &frame) { m_frames << frame; }, Qt::QueuedConnection);
    }

    // The received frames of a motor, as lower-case hexadecimal without CRC.
    QStringList repliesOf(int nAddr) const { return framesOf(nAddr, DataFrame::Received); }
    // Whether every one of requests (hexadecimal, without CRC) went to the
    // motor and every request it was sent has had its reply.
    bool allAnswered(int nAddr, const QStringList &requests) const
    {
        const QStringList sent = framesOf(nAddr, DataFrame::Sent);
        for (const QString &request : requests)
            if (!sent.contains(request))
                return false;
        return repliesOf(nAddr).size() == sent.size();
    }

private:
    QStringList framesOf(int nAddr, int direction) const
    {
        QStringList frames;
        for (const DataFrame &frame : m_frames)
            if (frame.direction == direction && frame.datas.size() > 2 &&
                quint8(frame.datas.at(0)) == nAddr)
                frames << QString::fromLatin1(frame.datas.chopped(2).toHex());
        return frames;
    }

    QList<DataFrame> m_frames;
};

} // namespace

// Both pages in the main window against simulated drives of both families.
class tst_InfoPagesBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesShowWhatTheDriveReports_data();
    void pagesShowWhatTheDriveReports();
    void familyReadAgainAtClick();
    void versionAskedFirstWhenNeverRead();
    void refusedReadsLeaveFieldsEmpty_data();
    void refusedReadsLeaveFieldsEmpty();
    void nothingOfTheOldMotorAfterASwitch();

private:
    QStringList clickEveryRead() const;
    void readEverything(int nAddr) const;
    bool fieldsEmpty() const;
    template<class Page> Page *page() const { return m_window->findChild<Page *>(); }
    template<class Page> void click(const char *button) const
    {
        page<Page>()->template findChild<QPushButton *>(QString::fromLatin1(button))->click();
    }
    QString alarmField(const char *name) const
    {
        return page<AlarmInfoWidget>()->findChild<QLineEdit *>(QString::fromLatin1(name))->text();
    }
    QString versionField(const char *name) const
    {
        return page<VersionInfoWidget>()->findChild<QLineEdit *>(QString::fromLatin1(name))->text();
    }
    QStringList historyCodes() const
    {
        return columnTexts(page<AlarmInfoWidget>()->findChild<QTableWidget *>(), 1);
    }
    QStringList checkResults() const
    {
        return columnTexts(page<VersionInfoWidget>()->findChild<QTableWidget *>(), 2);
    }
    bool scanned(int nAddr) const;

    QTemporaryDir m_dir;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<MainWindow> m_window;
};

void tst_InfoPagesBus::initTestCase()
{
    Startup::registerQueuedTypes();
    QVERIFY(m_dir.isValid());
    QVERIFY(listModel63(m_dir));
}

void tst_InfoPagesBus::init()
{
    m_bus.reset(new SimBus);
    setUpDrive(m_bus->addDrive(Model63Motor), true);
    setUpDrive(m_bus->addDrive(OtherMotor), false);
    m_bus->drive(OtherMotor)->setHardwareVersion(OtherCode);
    m_window.reset(new MainWindow);
    // No parameter file serves these drives, so the parameter page would
    // stop each selection with its message box; it has a bus test of its own.
    m_window->setPageLink(MainWindow::ParameterPage, {});
    QVERIFY(Fieldlink::getInstance().run(new SimModbusDevice(m_bus.get())));
}

void tst_InfoPagesBus::cleanup()
{
    m_window.reset();
    Fieldlink::getInstance().stop();
    m_bus.reset();
}

bool tst_InfoPagesBus::scanned(int nAddr) const
{
    Fieldlink::getInstance().scanMOtors(nAddr, nAddr);
    return QTest::qWaitFor(
            [nAddr] { return !Fieldlink::getInstance().getHardWareVersion(nAddr).isEmpty(); },
            Timeout);
}

void tst_InfoPagesBus::pagesShowWhatTheDriveReports_data()
{
    QTest::addColumn<int>("nAddr");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QStringList>("selfCheck");
    QTest::addColumn<QStringList>("clearedCounters"); // read after clearing them

    const QString pass = QStringLiteral("合格");
    const QString fail = QStringLiteral("不合格");
    QTest::newRow("63 family") << Model63Motor << "0063-485-HB"
                               << QStringList{fail,  pass,   fail,   pass,   "257",  "514",
                                              "771", "1028", "1285", "1542", "1799", "2056"}
                               << QStringList(QVector<QString>(8, "0").toList());
    // No counters to read: their rows stay empty.
    QTest::newRow("other family") << OtherMotor << "0010-485-LA"
                                  << QStringList{pass, pass, pass, pass} + blanks(8) << blanks(8);
}

void tst_InfoPagesBus::pagesShowWhatTheDriveReports()
{
    QFETCH(int, nAddr);
    QFETCH(QString, hardware);
    QFETCH(QStringList, selfCheck);
    QFETCH(QStringList, clearedCounters);

    QVERIFY(scanned(nAddr));
    emit Fieldlink::getInstance().currentMotorChanged(nAddr);
    SimDrive *drive = m_bus->drive(nAddr);

    click<AlarmInfoWidget>("pushButton_getLatelyAlarm");
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_latelyAlarm"),
                              QStringLiteral("[0x7121] 堵转报警"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_ErrorRegisterVal"), QStringLiteral("0x001a"),
                              Timeout);

    click<AlarmInfoWidget>("pushButton_getHistoryAlarm");
    const QStringList history = QStringList{"0x7121", "0xff05", "0x2200"} + blanks(13);
    QTRY_COMPARE_WITH_TIMEOUT(historyCodes(), history, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_historyAlarmCount"), QStringLiteral("3"),
                              Timeout);

    click<AlarmInfoWidget>("pushButton_clearHistoryAlarm");
    QTRY_COMPARE_WITH_TIMEOUT(driveAlarms(drive).historySize, 0, Timeout);
    click<AlarmInfoWidget>("pushButton_getHistoryAlarm");
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_historyAlarmCount"), QStringLiteral("0"),
                              Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(historyCodes(), blanks(16), Timeout);

    click<VersionInfoWidget>("pushButton_getVersion");
    QTRY_COMPARE_WITH_TIMEOUT(versionField("lineEdit_appVersion"), QStringLiteral("V1.2.3.A2"),
                              Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(versionField("lineEdit_serialNumber"), QStringLiteral("305419896"),
                              Timeout);
    QCOMPARE(versionField("lineEdit_hardwareVersion"), hardware);

    click<VersionInfoWidget>("pushButton_checkSelf");
    QTRY_COMPARE_WITH_TIMEOUT(checkResults(), selfCheck, Timeout);

    click<VersionInfoWidget>("pushButton_clearCounter");
    if (nAddr == Model63Motor)
        QTRY_COMPARE_WITH_TIMEOUT(driveAlarms(drive).counter11, 0, Timeout);
    click<VersionInfoWidget>("pushButton_checkSelf");
    QTRY_COMPARE_WITH_TIMEOUT(checkResults(), selfCheck.mid(0, 4) + clearedCounters, Timeout);
}

// Chosen before the master knew its version, the motor's family is read
// again at the click: the 63-family clear goes out at once.
void tst_InfoPagesBus::familyReadAgainAtClick()
{
    emit Fieldlink::getInstance().currentMotorChanged(Model63Motor);
    QVERIFY(scanned(Model63Motor));
    SendRecorder<AlarmInfoWidget> sent(page<AlarmInfoWidget>());
    click<AlarmInfoWidget>("pushButton_clearHistoryAlarm");
    QCOMPARE(sent.take(), QStringList{"020800180000"});
    QTRY_COMPARE_WITH_TIMEOUT(driveAlarms(m_bus->drive(Model63Motor)).historySize, 0, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_latelyAlarm"), QStringLiteral("无报警"),
                              Timeout);
}

// The master never read this motor's version: the page asks for it and
// clears the history the 63-family way once the drive has answered.
void tst_InfoPagesBus::versionAskedFirstWhenNeverRead()
{
    emit Fieldlink::getInstance().currentMotorChanged(Model63Motor);
    click<AlarmInfoWidget>("pushButton_clearHistoryAlarm");
    QTRY_COMPARE_WITH_TIMEOUT(alarmField("lineEdit_latelyAlarm"), QStringLiteral("无报警"),
                              Timeout);
    QCOMPARE(driveAlarms(m_bus->drive(Model63Motor)).historySize, 0);
    const QByteArray otherClear = reply("020600736C64");
    for (const SimJournalEntry &entry : m_bus->journal())
        QVERIFY(entry.bytes != otherClear);
}

// Clicks every read of both pages; the requests they sent.
QStringList tst_InfoPagesBus::clickEveryRead() const
{
    SendRecorder<AlarmInfoWidget> alarmSent(page<AlarmInfoWidget>());
    SendRecorder<VersionInfoWidget> versionSent(page<VersionInfoWidget>());
    click<AlarmInfoWidget>("pushButton_getLatelyAlarm");
    click<AlarmInfoWidget>("pushButton_getHistoryAlarm");
    click<VersionInfoWidget>("pushButton_getVersion");
    click<VersionInfoWidget>("pushButton_checkSelf");
    return alarmSent.take() + versionSent.take();
}

// Every read of the motor, until all its answers are shown.
void tst_InfoPagesBus::readEverything(int nAddr) const
{
    FrameWatch watch;
    const QStringList requests = clickEveryRead();
    QTRY_VERIFY_WITH_TIMEOUT(watch.allAnswered(nAddr, requests), Timeout);
    QCOMPARE(alarmField("lineEdit_latelyAlarm"), QStringLiteral("[0x7121] 堵转报警"));
    QCOMPARE(alarmField("lineEdit_historyAlarmCount"), QStringLiteral("3"));
    QCOMPARE(versionField("lineEdit_serialNumber"), QStringLiteral("305419896"));
    QVERIFY(!alarmField("lineEdit_ErrorRegisterVal").isEmpty());
    QVERIFY(!versionField("lineEdit_appVersion").isEmpty());
    QVERIFY(!checkResults().at(0).isEmpty());
}

bool tst_InfoPagesBus::fieldsEmpty() const
{
    const QStringList texts =
            QStringList{
                    alarmField("lineEdit_ErrorRegisterVal"),  alarmField("lineEdit_latelyAlarm"),
                    alarmField("lineEdit_historyAlarmCount"), versionField("lineEdit_serialNumber"),
                    versionField("lineEdit_hardwareVersion"), versionField("lineEdit_appVersion")} +
            historyCodes() + checkResults();
    return texts.join(QString()).isEmpty();
}

// A drive that refuses the reads (63 family: diagnostics with F8 01, the
// others input registers with 84 02) leaves every field empty, not showing
// what it said before.
void tst_InfoPagesBus::refusedReadsLeaveFieldsEmpty_data()
{
    QTest::addColumn<int>("nAddr");
    QTest::addColumn<int>("exception");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("63 family") << Model63Motor << 1 << "02f801";
    QTest::newRow("other family") << OtherMotor << 2 << "058402";
}

void tst_InfoPagesBus::refusedReadsLeaveFieldsEmpty()
{
    QFETCH(int, nAddr);
    QFETCH(int, exception);
    QFETCH(QString, refusal);

    QVERIFY(scanned(nAddr));
    emit Fieldlink::getInstance().currentMotorChanged(nAddr);
    readEverything(nAddr);
    if (QTest::currentTestFailed())
        return;
    SimFaults faults;
    faults.refuseWith = quint8(exception);
    m_bus->drive(nAddr)->setFaults(faults);

    FrameWatch watch;
    const QStringList requests = clickEveryRead();
    QVERIFY(requests.size() >= 6);
    QTRY_VERIFY_WITH_TIMEOUT(watch.allAnswered(nAddr, requests), Timeout);
    QVERIFY(watch.repliesOf(nAddr).contains(refusal));
    QVERIFY(fieldsEmpty());
}

// A new motor shows nothing of the old one: neither what was on screen nor
// the old motor's replies that come after the switch.
void tst_InfoPagesBus::nothingOfTheOldMotorAfterASwitch()
{
    QVERIFY(scanned(OtherMotor));
    QVERIFY(scanned(Model63Motor));
    emit Fieldlink::getInstance().currentMotorChanged(OtherMotor);
    readEverything(OtherMotor);
    if (QTest::currentTestFailed())
        return;

    SimFaults slow;
    slow.replyDelayMs = 200;
    m_bus->drive(OtherMotor)->setFaults(slow);
    FrameWatch watch;
    const QStringList requests = clickEveryRead();
    emit Fieldlink::getInstance().currentMotorChanged(Model63Motor);
    QVERIFY(fieldsEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(watch.allAnswered(OtherMotor, requests), Timeout);
    QVERIFY(!watch.repliesOf(OtherMotor).isEmpty());
    QVERIFY(fieldsEmpty());
}

QTEST_MAIN(tst_InfoPagesBus)
#include "tst_infopagesbus.moc"
