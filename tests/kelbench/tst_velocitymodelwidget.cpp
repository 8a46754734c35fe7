/*
 * Drives a VelocityModelWidget for motor 5 and checks the Modbus frames it sends and the speeds it
 * shows. A Recorder built on the page captures each request. init gives every test a fresh page, a
 * temporary configuration directory and an empty process-wide hardware text, and cleanup tears
 * them down in reverse. Tests teach the page a drive's identity by feeding a version reply through
 * ParseDatas, then set the target speed box. Both the encoding of a run and the sign and scale of
 * the shown speed depend on that identity and on the target's sign.
 */
#include "modepagetestsupport.h"

#include "sysconfig.h"
#include "velocitymodelwidget.h"

#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ModePageTest;

namespace {

// Matches the leading 05 of every expected frame.
const int Motor = 5;

// Every button and menu entry of the page, with the frames it sends to
// motor 5; the refresh interval is 250 ms.
QVector<ActionRow> actionRows()
{
    // Shared prefix of the control write: address 05, function 0x10, register 0x0051, one
    // register, two bytes; each row appends the two-byte value.
    const QString ctrl = QStringLiteral("05 10 0051 0001 02 ");
    // Each row is a name, how the action is triggered (a click on a named button, a menu entry of
    // a button, or a direct slot call), the target speed set first, the frames in order and the
    // timeout. A run writes the direction to 0x0052, the speed to 0x0055 as two registers, then
    // 000F to the control register. With no identity learned, -300 goes out as direction 0000 and
    // magnitude 0x12C, while the backward slot sends the two's complement FFFFFED4.
    return {
            {"切换到速度模式",
             "click:pushButton_toVelocityModel",
             0,
             {"05 10 0039 0001 02 0002"},
             2000},
            {"06急停", "click:pushButton_fastStop/pushButton_main", 0, {ctrl + "0006"}, 2000},
            {"02急停", "menu:pushButton_fastStop:02急停", 0, {ctrl + "0002"}, 2000},
            {"启动", "click:pushButton_enable", 0, {ctrl + "0006"}, 2000},
            {"脱机", "click:pushButton_release", 0, {ctrl + "0006"}, 2000},
            {"抱机", "click:pushButton_hold", 0, {ctrl + "0007"}, 2000},
            {"停止", "click:pushButton_stop", 0, {ctrl + "0007"}, 2000},
            {"运行 +1000",
             "click:BtnPVStart",
             1000,
             {"05 10 0052 0001 02 0001", "05 10 0055 0002 04 000003E8", ctrl + "000F"},
             2000},
            {"运行 -300",
             "click:BtnPVStart",
             -300,
             {"05 10 0052 0001 02 0000", "05 10 0055 0002 04 0000012C", ctrl + "000F"},
             2000},
            {"运行 0",
             "click:BtnPVStart",
             0,
             {"05 10 0052 0001 02 0000", "05 10 0055 0002 04 00000000", ctrl + "000F"},
             2000},
            {"正转",
             "slot:on_pushButton_runForward_clicked",
             1000,
             {"05 10 0052 0001 02 0001", "05 10 0055 0002 04 000003E8", ctrl + "000F"},
             2000},
            {"反转",
             "slot:on_pushButton_runBackward_clicked",
             -300,
             {"05 10 0052 0001 02 0000", "05 10 0055 0002 04 FFFFFED4", ctrl + "000F"},
             2000},
            {"读取", "click:pushButton_getCurrentSpeed", 0, {"05 04 0023 0002"}, 250},
            {"清除故障状态", "click:pushButton_clearErrorState", 0, {"05 06 0051 0080"}, 2000},
    };
}

// Wraps a signed speed as an input-register reply at register 0x23; the cast keeps the bit
// pattern, so -300 becomes 0xFFFFFED4.
QByteArray speedReply(int address, qint32 value)
{
    return inputReply(address, 0x23, quint32(value));
}

} // namespace

class tst_VelocityModelWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void actions_data();
    void actions();
    void actionsNeedMotor_data();
    void actionsNeedMotor();
    void runEncoding_data();
    void runEncoding();
    void showAsksForVersion();
    void speedDisplay_data();
    void speedDisplay();
    void parseDatas_data();
    void parseDatas();
    void displayFollowsMotorSwitch();

private:
    // Looks a widget up by object name among the page's descendants.
    template<class T> T *child(const char *name) const
    {
        return m_page->findChild<T *>(QLatin1String(name));
    }
    // Pair of (step/s box, rpm box), the order that speedDisplay's expectedSteps and expectedRpm
    // use.
    QPair<int, int> shownSpeed() const
    {
        return {child<QSpinBox>("spinBox_currentSpeed")->value(),
                child<QSpinBox>("spinBox_currentSpeed2")->value()};
    }

    // Per-test state, recreated by init; the recorder is built on the page and is destroyed before
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VelocityModelWidget> m_page;
    std::unique_ptr<Recorder> m_recorder;
};

void tst_VelocityModelWidget::init()
{
    // The configuration path points into a fresh temporary directory, so no test reads files
    // another one left.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    SysConfig::getInstance().setPath(m_dir->path());
    // Clears the process-wide hardware text that speedDisplay and displayFollowsMotorSwitch set,
    // so each test starts from the same text.
    SysConfig::getInstance().setHardVersion(QString());
    m_page.reset(new VelocityModelWidget);
    m_recorder.reset(new Recorder(m_page.get()));
}

void tst_VelocityModelWidget::cleanup()
{
    // Reverse order of init: the recorder goes before the page it watches, and the shared link is
    // stopped before the directory the configuration points at is removed.
    m_recorder.reset();
    m_page.reset();
    Fieldlink::getInstance().stop();
    m_dir.reset();
}

void tst_VelocityModelWidget::actions_data()
{
    addActionRows(actionRows());
}

void tst_VelocityModelWidget::actions()
{
    QFETCH(QString, action);
    QFETCH(int, value);
    QFETCH(QStringList, expectedFrames);
    QFETCH(int, timeoutMs);
    // Target and refresh interval are set before the motor, so the frames carry this row's value
    // and the read row gets its 250 ms timeout.
    child<QSpinBox>("spinBox_targetSpeed")->setValue(value);
    child<QSpinBox>("spinBox_refreshInterval")->setValue(250);
    m_page->setMotorAddr(Motor);

    checkActionFrames(m_page.get(), *m_recorder, action, expectedFrames, timeoutMs);
}

void tst_VelocityModelWidget::actionsNeedMotor_data()
{
    // Same rows, built with the false flag; only the action name is fetched below, and no motor is
    // selected on the fresh page.
    addActionRows(actionRows(), false);
}

void tst_VelocityModelWidget::actionsNeedMotor()
{
    QFETCH(QString, action);
    checkActionNeedsMotor(m_page.get(), *m_recorder, action);
}

void tst_VelocityModelWidget::runEncoding_data()
{
    // Columns: the identity code fed as a version reply, the target speed, and the direction and
    // speed words expected in the run frames.
    QTest::addColumn<quint32>("versionCode");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("speed");
    // An ordinary drive gets direction 0000 and the magnitude 0x12C = 300. The 9986A B and C
    // drives get direction 0001 and the signed 0xFFFFFED4, and the C drive keeps 0001 even for a
    // target of 0.
    QTest::newRow("0010-485-LA, -300") << Ordinary << -300 << "0000"
                                       << "0000012C";
    QTest::newRow("9986A-485-B, -300") << SignedB << -300 << "0001"
                                       << "FFFFFED4";
    QTest::newRow("9986A-485-C, -300") << SignedC << -300 << "0001"
                                       << "FFFFFED4";
    QTest::newRow("9986A-485-C, 0") << SignedC << 0 << "0001"
                                    << "00000000";
}

void tst_VelocityModelWidget::runEncoding()
{
    QFETCH(quint32, versionCode);
    QFETCH(int, target);
    QFETCH(QString, direction);
    QFETCH(QString, speed);
    m_page->setMotorAddr(Motor);
    // The version reply is expected to return false, yet the page learns the identity from it.
    QVERIFY(!m_page->ParseDatas(versionReply(Motor, versionCode)));
    child<QSpinBox>("spinBox_targetSpeed")->setValue(target);

    child<QAbstractButton>("BtnPVStart")->click();

    QCOMPARE(m_recorder->frames(),
             frames({"05 10 0052 0001 02 " + direction, "05 10 0055 0002 04 " + speed,
                     "05 10 0051 0001 02 000F"}));
}

void tst_VelocityModelWidget::showAsksForVersion()
{
    // Showing with no motor selected sends nothing, and neither does selecting a motor while
    // hidden; the version read of register 0x0004, two registers, goes out only when the page is
    // shown with a motor.
    m_page->show();
    m_page->hide();
    QVERIFY(m_recorder->requests().isEmpty());

    m_page->setMotorAddr(Motor);
    QVERIFY(m_recorder->requests().isEmpty());
    m_page->show();
    QCOMPARE(m_recorder->frames(), frames({"05 04 0004 0002"}));
    QCOMPARE(m_recorder->requests().at(0).timeoutMs, 2000);
}

void tst_VelocityModelWidget::speedDisplay_data()
{
    QTest::addColumn<quint32>("versionCode"); // 0: the drive's identity is not known
    QTest::addColumn<QString>("configText"); // the process-wide text, never used here
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expectedSteps");
    QTest::addColumn<int>("expectedRpm");

    // Each row pairs its code with a text of a different family, so a page that read the text
    // would show other numbers.
    const QString signedC = QStringLiteral("9986A-485-C");
    const QString tenths = QStringLiteral("0010-485-VB");
    // On ordinary drives the value is in step/s, signed by the target, and rpm is steps × 60 /
    // 200. A value of 1000 with a target of -300 shows -1000 and -300, and a target of 0 counts as
    // negative.
    QTest::newRow("ordinary, negative set speed")
            << Ordinary << signedC << -300 << 1000 << -1000 << -300;
    QTest::newRow("ordinary, positive set speed")
            << Ordinary << tenths << 300 << 1000 << 1000 << 300;
    QTest::newRow("ordinary, set speed 0 counts as negative")
            << Ordinary << signedC << 0 << 1000 << -1000 << -300;
    QTest::newRow("identity unknown") << 0u << signedC << 300 << 1000 << 1000 << 300;
    // Class V values are tenths: 1000 shows 100 step/s and 30 rpm, and 1001 truncates to 100,
    // signed by the target.
    QTest::newRow("class V shows tenths") << Tenths << signedC << 300 << 1000 << 100 << 30;
    QTest::newRow("class V, tenths truncated toward zero")
            << Tenths << signedC << -300 << 1001 << -100 << -30;
    // 9986A drives report rpm signed by the value, not by the target: 300 rpm shows 300 × 200 / 60
    // = 1000 step/s, and -300 shows -1000.
    QTest::newRow("9986A-485-C reports rpm") << SignedC << tenths << -300 << 300 << 1000 << 300;
    QTest::newRow("9986A-485-B, negative rpm") << SignedB << tenths << 300 << -300 << -1000 << -300;
    // Products beyond the int range must still come out right: 20000000 × 200 / 60 = 66666666 and
    // 100000000 × 60 / 200 = 30000000. The largest int shows 268435455 in both boxes.
    QTest::newRow("rpm x 200 past the int range")
            << SignedC << tenths << 300 << 20000000 << 66666666 << 20000000;
    QTest::newRow("step/s x 60 past the int range")
            << Ordinary << signedC << 300 << 100000000 << 100000000 << 30000000;
    QTest::newRow("beyond the boxes' range")
            << Ordinary << signedC << 300 << 2147483647 << 268435455 << 268435455;
}

// The display follows the identity of the page's own motor; the
// process-wide text, which another page sets for whichever motor it read,
// plays no part.
void tst_VelocityModelWidget::speedDisplay()
{
    QFETCH(quint32, versionCode);
    QFETCH(QString, configText);
    QFETCH(int, target);
    QFETCH(int, value);
    QFETCH(int, expectedSteps);
    QFETCH(int, expectedRpm);
    SysConfig::getInstance().setHardVersion(configText);
    m_page->setMotorAddr(Motor);
    // A code of 0 skips the version reply, leaving the identity unknown.
    if (versionCode != 0)
        m_page->ParseDatas(versionReply(Motor, versionCode));
    child<QSpinBox>("spinBox_targetSpeed")->setValue(target);

    // The target is set before the speed reply because the ordinary and class V displays take
    // their sign from it.
    QVERIFY(m_page->ParseDatas(speedReply(Motor, value)));

    QCOMPARE(shownSpeed(), qMakePair(expectedSteps, expectedRpm));
}

void tst_VelocityModelWidget::parseDatas_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<bool>("expectedResult");
    // Only a speed reply of motor 5 with function 4 at register 0x23 is claimed. The test expects
    // the display to keep its earlier values for every row, including the two claimed ones.
    QTest::newRow("speed, byte count 2") << reply("05 04 0023 02 0001") << true;
    QTest::newRow("speed, only the CRC after the count") << hex("05 04 0023 04 0001") << true;
    QTest::newRow("speed of another address") << reply("06 04 0023 04 000003E8") << false;
    QTest::newRow("function 3 at the speed register") << reply("05 03 0023 04 000003E8") << false;
    QTest::newRow("position register") << reply("05 04 0021 04 000003E8") << false;
    QTest::newRow("hardware version") << reply("05 04 0004 04 00100271") << false;
    QTest::newRow("exception reply") << reply("05 84 02") << false;
    QTest::newRow("too short for a start register") << hex("05 04 00") << false;
}

// Replies that are not a whole speed reply of this motor leave the display.
void tst_VelocityModelWidget::parseDatas()
{
    QFETCH(QByteArray, datas);
    QFETCH(bool, expectedResult);
    m_page->setMotorAddr(Motor);
    child<QSpinBox>("spinBox_targetSpeed")->setValue(300);
    // Seeds the display: 7 step/s with a positive target gives 7 × 60 / 200 = 2.1, shown as 2 rpm.
    QVERIFY(m_page->ParseDatas(speedReply(Motor, 7)));
    QCOMPARE(shownSpeed(), qMakePair(7, 2));

    QCOMPARE(m_page->ParseDatas(datas), expectedResult);

    QCOMPARE(shownSpeed(), qMakePair(7, 2));
    // Parsing any of these replies must send nothing.
    QVERIFY(m_recorder->requests().isEmpty());
}

// After a switch from a drive that reports rpm to one the master knows as
// ordinary, speeds are shown and set as on an ordinary drive.
void tst_VelocityModelWidget::displayFollowsMotorSwitch()
{
    // The master knows drive 2 as the ordinary 0010-485-LA, while the process-wide text names the
    // rpm-reporting 9986A-485-C.
    CachedMaster master;
    master.addDrive(2, Ordinary);
    QVERIFY(master.learn({{2, QStringLiteral("0010-485-LA")}}));
    SysConfig::getInstance().setHardVersion(QStringLiteral("9986A-485-C"));
    m_page->show();
    m_page->setMotorAddr(3);
    // Motor 3 first learns it is a 9986A-485-C, so there is an rpm identity to switch away from.
    m_page->ParseDatas(versionReply(3, SignedC));
    QCOMPARE(m_page->hardwareVersion(), QStringLiteral("9986A-485-C"));
    m_recorder->clear();

    // Selecting drive 2 on a shown page asks for its version at once. No reply is fed, so the
    // ordinary display below comes from the master's cached identity.
    m_page->setMotorAddr(2);
    QCOMPARE(m_recorder->frames(), frames({"02 04 0004 0002"}));
    child<QSpinBox>("spinBox_targetSpeed")->setValue(-300);
    QVERIFY(m_page->ParseDatas(speedReply(2, 1000)));
    QCOMPARE(shownSpeed(), qMakePair(-1000, -300));

    m_recorder->clear();
    child<QAbstractButton>("BtnPVStart")->click();
    // Only the direction and speed frames are compared, both in the ordinary encoding: direction
    // 0000 and magnitude 0x12C.
    QCOMPARE(m_recorder->frames().mid(0, 2),
             frames({"02 10 0052 0001 02 0000", "02 10 0055 0002 04 0000012C"}));
}

QTEST_MAIN(tst_VelocityModelWidget)
#include "tst_velocitymodelwidget.moc"
