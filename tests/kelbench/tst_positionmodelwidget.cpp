/*
 * Tests PositionModelWidget alone: a Recorder built on the page captures each request the page
 * sends, and tests compare those frames, written as hex strings, against expected ones. The rows
 * from actionRows drive both the actions test and actionsNeedMotor through the ModePageTest
 * helpers. Other tests feed reply frames to ParseDatas to check the angle flag, the shown position
 * and how a drive version changes the encoding of a run. init builds a fresh temporary config
 * directory, page and recorder for every test function and data row, and cleanup tears them down
 * in reverse.
 */
#include "modepagetestsupport.h"

#include "positionmodelwidget.h"
#include "sysconfig.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ModePageTest;

namespace {

// The address byte "05" that starts every expected frame below comes from this value, so changing
// it means changing each frame string.
const int Motor = 5;

// Every button and menu entry of the page, with the frames it sends to
// motor 5. Move rows run with a relative target of +1000 or -500 and an
// absolute target of -500; the refresh interval is 250 ms.
QVector<ActionRow> actionRows()
{
    // Shared prefix of a write of one register at 0x0051 with two data bytes; each row appends
    // only the four hex digits of the value.
    const QString ctrl = QStringLiteral("05 10 0051 0001 02 ");
    // Each row holds a name, how to trigger it (a click on a child path, a menu entry under a
    // button, or a direct slot call), the value for spinBox_targetPosition1, the frames in order
    // and the timeout in ms. "运行 -500" sends direction 0000 with the magnitude 000001F4 = 500,
    // while "反转" and "goto -500" send -500 as the two's complement FFFFFE0C. "获取当前位置" uses 250,
    // the refresh interval set in actions.
    return {
            {"切换到位置模式",
             "click:pushButton_changeModel/pushButton_main",
             0,
             {"05 10 0039 0001 02 0001"},
             2000},
            {"切换到Gohome模式",
             "menu:pushButton_changeModel:切换到Gohome模式",
             0,
             {"05 10 0039 0001 02 0003"},
             2000},
            {"06急停", "click:pushButton_fastStop/pushButton_main", 0, {ctrl + "0006"}, 2000},
            {"02急停", "menu:pushButton_fastStop:02急停", 0, {ctrl + "0002"}, 2000},
            {"启动", "click:pushButton_enable", 0, {ctrl + "0006"}, 2000},
            {"脱机", "click:pushButton_release", 0, {ctrl + "0006"}, 2000},
            {"抱机", "click:pushButton_hold", 0, {ctrl + "0007"}, 2000},
            {"停止 (Move)", "click:pushButton_stop1", 0, {ctrl + "0007"}, 2000},
            {"停止 (Goto)", "click:pushButton_stop2", 0, {ctrl + "0007"}, 2000},
            {"运行 +1000",
             "click:BtnStart",
             1000,
             {"05 10 0052 0001 02 0001", "05 10 0053 0002 04 000003E8", ctrl + "004F",
              ctrl + "005F"},
             2000},
            {"运行 -500",
             "click:BtnStart",
             -500,
             {"05 10 0052 0001 02 0000", "05 10 0053 0002 04 000001F4", ctrl + "004F",
              ctrl + "005F"},
             2000},
            {"运行 0",
             "click:BtnStart",
             0,
             {"05 10 0052 0001 02 0000", "05 10 0053 0002 04 00000000", ctrl + "004F",
              ctrl + "005F"},
             2000},
            {"正转",
             "slot:on_pushButton_runForward_clicked",
             1000,
             {"05 10 0052 0001 02 0001", "05 10 0053 0002 04 000003E8", ctrl + "004F",
              ctrl + "005F"},
             2000},
            {"反转",
             "slot:on_pushButton_runBackward_clicked",
             -500,
             {"05 10 0052 0001 02 0000", "05 10 0053 0002 04 FFFFFE0C", ctrl + "004F",
              ctrl + "005F"},
             2000},
            {"goto -500",
             "click:pushButton_goto",
             0,
             {"05 10 0053 0002 04 FFFFFE0C", ctrl + "000F", ctrl + "001F"},
             2000},
            {"gohome", "click:pushButton_gohome", 0, {ctrl + "000F", ctrl + "001F"}, 2000},
            {"设置为零点", "click:pushButton_setAsZero", 0, {"05 10 0047 0001 02 535A"}, 2000},
            {"设置为原点", "click:pushButton_setAsHome", 0, {"05 10 0048 0001 02 5348"}, 2000},
            {"获取当前位置", "click:pushButton_getCurrentPostion", 0, {"05 04 0021 0002"}, 250},
            {"清除故障状态", "click:pushButton_clearErrorState", 0, {"05 06 0051 0080"}, 2000},
    };
}

} // namespace

class tst_PositionModelWidget : public QObject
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
    void motorSwitch_data();
    void motorSwitch();
    void showAsksForAngleFlagAndVersion();
    void parseDatas_data();
    void parseDatas();
    void pulses2Angle_data();
    void pulses2Angle();

private:
    // findChild gives nullptr when no child of that type and name exists, and callers use the
    // result directly, so each name must match an object on the page.
    template<class T> T *child(const char *name) const
    {
        return m_page->findChild<T *>(QLatin1String(name));
    }
    // The line edit in which ParseDatas shows a position, in pulses or as an angle.
    QString positionText() const { return child<QLineEdit>("lineEdit_currentPosition")->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PositionModelWidget> m_page;
    // Built on m_page in init and reset before it in cleanup, so it is gone before the page it
    // records.
    std::unique_ptr<Recorder> m_recorder;
};

void tst_PositionModelWidget::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Set before the page is constructed, so anything the page reads through SysConfig while being
    // built comes from the fresh directory.
    SysConfig::getInstance().setPath(m_dir->path());
    m_page.reset(new PositionModelWidget);
    m_recorder.reset(new Recorder(m_page.get()));
}

void tst_PositionModelWidget::cleanup()
{
    m_recorder.reset();
    m_page.reset();
    // Stopped after the page is gone and before the directory is removed, since SysConfig still
    // points into that directory.
    Fieldlink::getInstance().stop();
    m_dir.reset();
}

void tst_PositionModelWidget::actions_data()
{
    addActionRows(actionRows());
}

// The forward and backward buttons are hidden; each action sends its
// frames, in order, with its timeout.
void tst_PositionModelWidget::actions()
{
    QFETCH(QString, action);
    QFETCH(int, value);
    QFETCH(QStringList, expectedFrames);
    QFETCH(int, timeoutMs);
    // Target 1 takes the row's value, target 2 is fixed at -500 for the goto row, and the refresh
    // interval of 250 is what the position query row expects as its timeout.
    child<QSpinBox>("spinBox_targetPosition1")->setValue(value);
    child<QSpinBox>("spinBox_targetPosition2")->setValue(-500);
    child<QSpinBox>("spinBox_refreshInterval")->setValue(250);
    // The motor is set only after the spin boxes, and checkActionFrames then compares frames,
    // order and timeout.
    m_page->setMotorAddr(Motor);

    checkActionFrames(m_page.get(), *m_recorder, action, expectedFrames, timeoutMs);
}

void tst_PositionModelWidget::actionsNeedMotor_data()
{
    addActionRows(actionRows(), false);
}

void tst_PositionModelWidget::actionsNeedMotor()
{
    QFETCH(QString, action);
    checkActionNeedsMotor(m_page.get(), *m_recorder, action);
}

void tst_PositionModelWidget::runEncoding_data()
{
    QTest::addColumn<bool>("versionKnown");
    QTest::addColumn<quint32>("versionCode");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("count");

    // Only the signed models B and C send direction 0001 with the target as a signed 32-bit count;
    // an unknown identity, an ordinary drive and NotSigned send 0001 only for a positive target
    // and 0000 otherwise, with the magnitude. The last row uses -2147483647, whose magnitude
    // 0x7FFFFFFF still fits.
    QTest::newRow("identity unknown, -500") << false << 0u << -500 << "0000"
                                            << "000001F4";
    QTest::newRow("0010-485-LA, -500") << true << Ordinary << -500 << "0000"
                                       << "000001F4";
    QTest::newRow("9986A-485-HB is no signed model, -500") << true << NotSigned << -500 << "0000"
                                                           << "000001F4";
    QTest::newRow("9986A-485-B, -500") << true << SignedB << -500 << "0001"
                                       << "FFFFFE0C";
    QTest::newRow("9986A-485-C, -500") << true << SignedC << -500 << "0001"
                                       << "FFFFFE0C";
    QTest::newRow("9986A-485-B, +500") << true << SignedB << 500 << "0001"
                                       << "000001F4";
    QTest::newRow("9986A-485-B, 0") << true << SignedB << 0 << "0001"
                                    << "00000000";
    QTest::newRow("ordinary, smallest target") << true << Ordinary << -2147483647 << "0000"
                                               << "7FFFFFFF";
}

// "运行" on a drive identified by the page's own version query.
void tst_PositionModelWidget::runEncoding()
{
    QFETCH(bool, versionKnown);
    QFETCH(quint32, versionCode);
    QFETCH(int, target);
    QFETCH(QString, direction);
    QFETCH(QString, count);
    m_page->setMotorAddr(Motor);
    if (versionKnown)
        QVERIFY(!m_page->ParseDatas(versionReply(Motor, versionCode)));
    child<QSpinBox>("spinBox_targetPosition1")->setValue(target);

    child<QAbstractButton>("BtnStart")->click();

    // Only the first two frames are compared; the control writes that follow are checked by the
    // actions rows.
    QCOMPARE(m_recorder->frames().mid(0, 2),
             frames({"05 10 0052 0001 02 " + direction, "05 10 0053 0002 04 " + count}));
}

void tst_PositionModelWidget::motorSwitch_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("fromAnswersSigned"); // the page's own query finds 9986A-485-B
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("count");

    // Motor 1 is cached as 9986A-485-B, motor 2 as 0010-485-LA, motor 3 and 4 unknown.
    QTest::newRow("signed by own query, then a cached ordinary motor")
            << 3 << true << 2 << true << "0000"
            << "000001F4";
    QTest::newRow("signed by own query, then an unknown motor") << 3 << true << 4 << false << "0000"
                                                                << "000001F4";
    // Hidden, the page sends no query, so motor 1's signed encoding here can come only from the
    // master's cache.
    QTest::newRow("ordinary, then a cached signed motor while hidden")
            << 2 << false << 1 << false << "0001"
            << "FFFFFE0C";
    QTest::newRow("signed, then a cached ordinary motor while hidden")
            << 1 << false << 2 << false << "0000"
            << "000001F4";
}

// The drive identity and the angle flag belong to the motor: a change of
// motor takes the new one's identity from the master's cache and drops the
// flag; a visible page asks the new drive again.
void tst_PositionModelWidget::motorSwitch()
{
    QFETCH(int, from);
    QFETCH(bool, fromAnswersSigned);
    QFETCH(int, to);
    QFETCH(bool, shown);
    QFETCH(QString, direction);
    QFETCH(QString, count);
    // The cache knows motors 1 and 2 only; motors 3 and 4 have no identity until a query answers.
    CachedMaster master;
    master.addDrive(1, SignedB);
    master.addDrive(2, Ordinary);
    QVERIFY(master.learn({{1, QStringLiteral("9986A-485-B")}, {2, QStringLiteral("0010-485-LA")}}));
    if (shown)
        m_page->show();

    m_page->setMotorAddr(from);
    if (fromAnswersSigned)
        m_page->ParseDatas(versionReply(from, SignedB));
    // A flag reply of 0001 at 0x003F from the current motor turns angle display on, so the switch
    // below must be seen to drop it.
    m_page->ParseDatas(
            reply(QStringLiteral("%1 03 003F 02 0001").arg(from, 2, 10, QLatin1Char('0'))));
    QVERIFY(m_page->isAngleDisplay());
    m_recorder->clear();

    m_page->setMotorAddr(to);
    QVERIFY(!m_page->isAngleDisplay());
    const QString a = QStringLiteral("%1 ").arg(to, 2, 10, QLatin1Char('0'));
    QStringList expected;
    // A visible page asks the new motor for its flag at 0x003F and its version at 0x0004; a hidden
    // one sends nothing.
    if (shown)
        expected << a + "03 003F 0001" << a + "04 0004 0002";
    QCOMPARE(m_recorder->frames(), frames(expected));

    m_recorder->clear();
    child<QSpinBox>("spinBox_targetPosition1")->setValue(-500);
    child<QAbstractButton>("BtnStart")->click();
    QCOMPARE(m_recorder->frames().mid(0, 2),
             frames({a + "10 0052 0001 02 " + direction, a + "10 0053 0002 04 " + count}));

    // Without the flag, a position is shown in pulses.
    m_page->ParseDatas(reply(a + "04 0021 04 00003FFF"));
    QCOMPARE(positionText(), QStringLiteral("16383"));
}

void tst_PositionModelWidget::showAsksForAngleFlagAndVersion()
{
    m_page->show();
    m_page->hide();
    QVERIFY(m_recorder->requests().isEmpty()); // no motor: nothing asked

    m_page->setMotorAddr(Motor);
    QVERIFY(m_recorder->requests().isEmpty()); // hidden: nothing asked
    m_page->show();
    QCOMPARE(m_recorder->frames(), frames({"05 03 003F 0001", "05 04 0004 0002"}));
    for (const Request &request : m_recorder->requests())
        QCOMPARE(request.timeoutMs, 2000);
}

void tst_PositionModelWidget::parseDatas_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<bool>("angleBefore");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<bool>("expectedAngle");
    QTest::addColumn<QString>("expectedText"); // "-" = unchanged

    const QString u = QStringLiteral("-");
    // ParseDatas returns true only for a reply from the page's motor at 0x003F (function 3) or
    // 0x0021 (function 4), even when its data is too short to use; the flag is set only by a value
    // of exactly 1, so 0x0101 clears it. A short or CRC-only position reply is accepted but leaves
    // the text alone.
    QTest::newRow("angle flag 1") << reply("05 03 003F 02 0001") << false << true << true << u;
    QTest::newRow("angle flag 0") << reply("05 03 003F 02 0000") << true << true << false << u;
    QTest::newRow("angle flag 0x0101 is not 1")
            << reply("05 03 003F 02 0101") << false << true << false << u;
    QTest::newRow("angle flag, byte count 1")
            << reply("05 03 003F 01 01") << true << true << true << u;
    QTest::newRow("angle flag, only the CRC after the count")
            << hex("05 03 003F 02 0001") << false << true << false << u;
    QTest::newRow("function 3 at another register")
            << reply("05 03 0040 02 0001") << false << false << false << u;
    QTest::newRow("angle flag of another address")
            << reply("06 03 003F 02 0001") << false << false << false << u;
    QTest::newRow("position -1") << reply("05 04 0021 04 FFFFFFFF") << false << true << false
                                 << "-1";
    QTest::newRow("position 16383 as an angle")
            << reply("05 04 0021 04 00003FFF") << true << true << true << "360°0'0\"";
    QTest::newRow("position -1 as an angle")
            << reply("05 04 0021 04 FFFFFFFF") << true << true << true << "0°-1'-19\"";
    QTest::newRow("position, byte count 2")
            << reply("05 04 0021 02 0001") << false << true << false << u;
    QTest::newRow("position, only the CRC after the count")
            << hex("05 04 0021 04 0001") << false << true << false << u;
    QTest::newRow("position of another address")
            << reply("06 04 0021 04 00000001") << false << false << false << u;
    QTest::newRow("function 4 at the speed register")
            << reply("05 04 0023 04 00000001") << false << false << false << u;
    QTest::newRow("hardware version")
            << reply("05 04 0004 04 99861202") << false << false << false << u;
    QTest::newRow("exception reply") << reply("05 84 02") << false << false << false << u;
    QTest::newRow("write reply") << reply("05 10 0051 0001") << false << false << false << u;
    QTest::newRow("too short for a start register")
            << hex("05 04 00") << false << false << false << u;
    QTest::newRow("empty") << QByteArray() << false << false << false << u;
}

void tst_PositionModelWidget::parseDatas()
{
    QFETCH(QByteArray, datas);
    QFETCH(bool, angleBefore);
    QFETCH(bool, expectedResult);
    QFETCH(bool, expectedAngle);
    QFETCH(QString, expectedText);
    m_page->setMotorAddr(Motor);
    if (angleBefore)
        QVERIFY(m_page->ParseDatas(reply("05 03 003F 02 0001")));
    QCOMPARE(m_page->isAngleDisplay(), angleBefore);
    // The "-" written here is the sentinel that expectedText uses for "unchanged".
    child<QLineEdit>("lineEdit_currentPosition")->setText(QStringLiteral("-"));

    QCOMPARE(m_page->ParseDatas(datas), expectedResult);

    QCOMPARE(m_page->isAngleDisplay(), expectedAngle);
    QCOMPARE(positionText(), expectedText);
    // Parsing a reply never sends a request, whatever the reply.
    QVERIFY(m_recorder->requests().isEmpty());
}

void tst_PositionModelWidget::pulses2Angle_data()
{
    QTest::addColumn<int>("pulses");
    QTest::addColumn<QString>("expected");
    // 16383 pulses make 360°, and each part is cut toward zero. Half a turn is 8191 × 1296000 /
    // 16383 = 647960.45 arc seconds, so 179°, 59' and 20". One pulse back is -79 arc seconds, so
    // 0°, -1' and -19", with the sign on every part.
    QTest::newRow("0") << 0 << "0°0'0\"";
    QTest::newRow("one turn") << 16383 << "360°0'0\"";
    QTest::newRow("half a turn") << 8191 << "179°59'20\"";
    QTest::newRow("one turn back") << -16383 << "-360°0'0\"";
    QTest::newRow("one pulse back") << -1 << "0°-1'-19\"";
    // 27200000 pulses give 2151693828 arc seconds, more than the int maximum of 2147483647, so
    // this row needs the arc seconds held in a wider type.
    QTest::newRow("arc seconds past the int range") << 27200000 << "597692°43'48\"";
    QTest::newRow("largest") << 2147483647 << "47188800°9'13\"";
    QTest::newRow("smallest") << int(-2147483647 - 1) << "-47188800°-10'-32\"";
}

void tst_PositionModelWidget::pulses2Angle()
{
    QFETCH(int, pulses);
    QFETCH(QString, expected);
    QCOMPARE(PositionModelWidget::Pulses2Angle(pulses), expected);
}

QTEST_MAIN(tst_PositionModelWidget)
#include "tst_positionmodelwidget.moc"
