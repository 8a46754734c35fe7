/*
 * Checks the alarm page by feeding it directly: each test row gets a fresh AlarmInfoWidget from
 * init and gives it a motor address. The row then either clicks a button and compares the frames
 * the page asks to send, or hands ParseDatas a parsed reply and reads back the line edits and the
 * history table. Two drive families are covered. For Model63Code the page uses diagnostics frames
 * (function 08, sub-functions 0x15 to 0x19); for the other family it reads input registers 0x25 to
 * 0x27 and writes single registers. Replies come from reply(), so each one ends in two bytes the
 * page must not take as data.
 */
#include "infopagetesting.h"

#include "alarminfowidget.h"
#include "modalanswerer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace InfoPageTesting;

namespace {

// The selected drive's address; replies meant for it start with 03, and Motor + 1 stands for
// another motor whose replies the page must ignore.
const int Motor = 3;

// A 16-code history: 0x2200, 0xff05, 0x7121, zeros, and 0xff10 last.
const char *const FullHistory = "03080017 2200FF057121 0000000000000000000000000000000000000000"
                                "00000000 FF10";

} // namespace

// Qt Test runs each data function's rows through the slot of the same name, and init and cleanup
// bracket every row, so no row sees another's page.
class tst_AlarmInfoWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alarmTexts_data();
    void alarmTexts();
    void historyTableStartsNumbered();
    void buttonFrames_data();
    void buttonFrames();
    void buttonsNeedAMotor_data();
    void buttonsNeedAMotor();
    void familyUnknownAtClick_data();
    void familyUnknownAtClick();
    void pendingActionDroppedOnMotorChange();
    void parseFields_data();
    void parseFields();
    void historyFromDiagnostics();
    void shortHistoryReplyIgnored_data();
    void shortHistoryReplyIgnored();
    void clearedHistoryConfirmed();
    void historyFromInputRegisters_data();
    void historyFromInputRegisters();
    void requestEmptiesItsFields_data();
    void requestEmptiesItsFields();
    void motorChangeEmptiesFields();

private:
    // The four things the page shows, by name: "error", "latest", "count" and
    // "history" (the code column).
    QStringList fieldTexts() const;
    bool fillFields() const;

    QLineEdit *edit(const char *name) const
    {
        return m_page->findChild<QLineEdit *>(QString::fromLatin1(name));
    }
    QTableWidget *table() const
    {
        return m_page->findChild<QTableWidget *>(QStringLiteral("tableWidget_historyAlarm"));
    }

    // m_page aliases the fixture's page pointer, so the widget made in init and destroyed in
    // cleanup is the one the fixture holds.
    PageFixture<AlarmInfoWidget> m_fixture;
    std::unique_ptr<AlarmInfoWidget> &m_page = m_fixture.page;
};

void tst_AlarmInfoWidget::initTestCase()
{
    // Runs once before all rows; if it fails, Qt Test runs none of the other slots.
    QVERIFY(m_fixture.setUp());
}

void tst_AlarmInfoWidget::init()
{
    // A new page per row, so fields, a pending action and a learned version never carry into the
    // next row.
    m_page.reset(new AlarmInfoWidget);
}

void tst_AlarmInfoWidget::cleanup()
{
    m_page.reset();
}

void tst_AlarmInfoWidget::alarmTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no alarm") << 0x0000 << QStringLiteral("无报警");
    QTest::newRow("overcurrent") << 0x2200 << QStringLiteral("过流保护");
    QTest::newRow("eeprom read/write") << 0x5530 << QStringLiteral("EEPORM读写故障");
    QTest::newRow("limit") << 0x8612 << QStringLiteral("限位报警");
    QTest::newRow("uart self-check") << 0xFF04 << QStringLiteral("UART自检故障");
    // 0xFF05 lies between two codes that have texts, yet has none, and 0xFF11 is one past 0xFF10;
    // both give the unknown-alarm text.
    QTest::newRow("ff05 has no entry") << 0xFF05 << QStringLiteral("未知报警");
    QTest::newRow("encoder self-check") << 0xFF06 << QStringLiteral("编码器自检故障");
    QTest::newRow("baud rate") << 0xFF10 << QStringLiteral("通讯波特率自适应失败报警");
    QTest::newRow("past the table") << 0xFF11 << QStringLiteral("未知报警");
}

void tst_AlarmInfoWidget::alarmTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(m_page->alarmText(code), text);
}

void tst_AlarmInfoWidget::historyTableStartsNumbered()
{
    // The table is ready before any reply: 16 rows numbered in column 0, with blank codes and no
    // editing.
    QCOMPARE(table()->rowCount(), 16);
    QCOMPARE(table()->columnCount(), 3);
    QCOMPARE(table()->horizontalHeaderItem(2)->text(), QStringLiteral("报警信息"));
    QCOMPARE(m_fixture.column(0).first(), QStringLiteral("1"));
    QCOMPARE(m_fixture.column(0).last(), QStringLiteral("16"));
    QCOMPARE(m_fixture.column(1), blanks(16));
    QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void tst_AlarmInfoWidget::buttonFrames_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("frames");

    // Frames are address 03 plus the PDU, in send order. The 63 family uses sub-functions of
    // function 08, the other family input-register reads and register writes. Fault reset is the
    // same write in both.
    QTest::newRow("63: latest alarm") << Model63Code << "pushButton_getLatelyAlarm"
                                      << QStringList{"030800190000", "030800150000"};
    QTest::newRow("other: latest alarm") << OtherCode << "pushButton_getLatelyAlarm"
                                         << QStringList{"030400260001", "030400250001"};
    QTest::newRow("63: history") << Model63Code << "pushButton_getHistoryAlarm"
                                 << QStringList{"030800160000", "030800170000"};
    QTest::newRow("other: history")
            << OtherCode << "pushButton_getHistoryAlarm" << QStringList{"030400270009"};
    QTest::newRow("63: clear history")
            << Model63Code << "pushButton_clearHistoryAlarm" << QStringList{"030800180000"};
    QTest::newRow("other: clear history")
            << OtherCode << "pushButton_clearHistoryAlarm" << QStringList{"030600736c64"};
    QTest::newRow("63: fault reset")
            << Model63Code << "pushButton_clearErrState" << QStringList{"030600510080"};
    QTest::newRow("other: fault reset")
            << OtherCode << "pushButton_clearErrState" << QStringList{"030600510080"};
}

void tst_AlarmInfoWidget::buttonFrames()
{
    QFETCH(quint32, version);
    QFETCH(QString, button);
    QFETCH(QStringList, frames);

    // With the version given here the click sends at once, unlike familyUnknownAtClick, where the
    // page first asks for it.
    m_fixture.selectMotor(Motor, version);
    SendRecorder<AlarmInfoWidget> sent(m_page.get());
    m_fixture.click(button);
    QCOMPARE(sent.take(), frames);
    // Every frame of each action uses the same 2000 ms reply timeout.
    QVERIFY(sent.allTimeoutsAre(2000));
}

void tst_AlarmInfoWidget::buttonsNeedAMotor_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("nAddr");
    // Address 0 for every button, and a negative address for one, must both count as no motor
    // selected.
    for (const char *button : {"pushButton_getLatelyAlarm", "pushButton_getHistoryAlarm",
                               "pushButton_clearHistoryAlarm", "pushButton_clearErrState"})
        QTest::newRow(button) << button << 0;
    QTest::newRow("negative address") << "pushButton_clearErrState" << -1;
}

void tst_AlarmInfoWidget::buttonsNeedAMotor()
{
    QFETCH(QString, button);
    QFETCH(int, nAddr);

    m_page->setMotorAddr(nAddr);
    SendRecorder<AlarmInfoWidget> sent(m_page.get());
    ModalAnswerer answerer;
    // The answer is queued before the click, because the no-motor box is modal and the click
    // returns only after it is closed.
    answerer.accept();
    m_fixture.click(button);
    QVERIFY(showedNoMotorBox(answerer));
    QCOMPARE(sent.take(), QStringList());
}

// Without a known version the page asks the drive first and acts on its
// answer, so a 63-family drive is never sent the other family's clear.
void tst_AlarmInfoWidget::familyUnknownAtClick_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("then");

    QTest::newRow("63: clear history")
            << Model63Code << "pushButton_clearHistoryAlarm" << QStringList{"030800180000"};
    QTest::newRow("other: clear history")
            << OtherCode << "pushButton_clearHistoryAlarm" << QStringList{"030600736c64"};
    QTest::newRow("63: latest alarm") << Model63Code << "pushButton_getLatelyAlarm"
                                      << QStringList{"030800190000", "030800150000"};
}

void tst_AlarmInfoWidget::familyUnknownAtClick()
{
    QFETCH(quint32, version);
    QFETCH(QString, button);
    QFETCH(QStringList, then);

    m_page->setMotorAddr(Motor); // no bus: the master knows no version
    SendRecorder<AlarmInfoWidget> sent(m_page.get());
    m_fixture.click(button);
    // The only frame is the version query: input register 4, two registers, which is what
    // versionReply answers.
    QCOMPARE(sent.take(), QStringList{"030400040002"});
    m_page->ParseDatas(versionReply(Motor + 1, version)); // another motor's
    QCOMPARE(sent.take(), QStringList());
    // Only the reply from motor 3 releases the pending action, which then sends the family's
    // frames.
    m_page->ParseDatas(versionReply(Motor, version));
    QCOMPARE(sent.take(), then);
    m_page->ParseDatas(versionReply(Motor, version)); // acted once
    QCOMPARE(sent.take(), QStringList());
    m_fixture.click(button); // now known: at once
    QCOMPARE(sent.take(), then);
}

// A click leaves the clear waiting for motor 3's version. Switching to motor 4 drops it, so
// neither motor 4's version reply nor motor 3's reply after switching back sends anything.
void tst_AlarmInfoWidget::pendingActionDroppedOnMotorChange()
{
    m_page->setMotorAddr(Motor);
    SendRecorder<AlarmInfoWidget> sent(m_page.get());
    m_fixture.click(QStringLiteral("pushButton_clearHistoryAlarm"));
    QCOMPARE(sent.take(), QStringList{"030400040002"});
    m_page->setMotorAddr(Motor + 1);
    m_page->ParseDatas(versionReply(Motor + 1, Model63Code));
    m_page->setMotorAddr(Motor);
    m_page->ParseDatas(versionReply(Motor, Model63Code));
    QCOMPARE(sent.take(), QStringList());
}

void tst_AlarmInfoWidget::parseFields_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");

    const QString reg = QStringLiteral("lineEdit_ErrorRegisterVal");
    const QString latest = QStringLiteral("lineEdit_latelyAlarm");
    const QString count = QStringLiteral("lineEdit_historyAlarmCount");
    // Rows are named by the decimal sub-function. 21 (0x15) is the error register, shown as 0x and
    // four lower-case hex digits. 22 (0x16) is the history count in decimal. 25 (0x19) is the
    // latest alarm as [code] text.
    QTest::newRow("21 error register") << reply("03080015001A") << reg << "0x001a" << true;
    QTest::newRow("21 four digits") << reply("03080015ABCD") << reg << "0xabcd" << true;
    QTest::newRow("22 history count") << reply("030800160012") << count << "18" << true;
    QTest::newRow("25 latest alarm")
            << reply("030800197121") << latest << "[0x7121] 堵转报警" << true;
    QTest::newRow("25 unknown code")
            << reply("03080019FF05") << latest << "[0xff05] 未知报警" << true;
    QTest::newRow("25 no alarm") << reply("030800190000") << latest << "[0x0000] 无报警" << true;
    // Input-register replies carry a byte count: 03 04 0025 02 001A fills the error field with
    // 0x001a, just as the 0x15 diagnostics reply does.
    QTest::newRow("input 0x25") << reply("030400250200 1A") << reg << "0x001a" << true;
    QTest::newRow("input 0x26") << reply("0304002602FF10") << latest
                                << "[0xff10] 通讯波特率自适应失败报警" << true;
    // These rows return false and leave the field empty: a foreign address, an unhandled
    // sub-function or register, the exception reply, a value cut short, and function 03.
    QTest::newRow("another address") << reply("04080015001A") << reg << "" << false;
    QTest::newRow("another sub-function") << reply("0308001A001A") << reg << "" << false;
    QTest::newRow("another register") << reply("030400240200 1A") << reg << "" << false;
    QTest::newRow("exception") << reply("03F801") << reg << "" << false;
    QTest::newRow("21 without its value") << reply("0308001500") << reg << "" << false;
    // A reply with a byte count but no data is accepted, yet writes nothing.
    QTest::newRow("input 0x25 without data") << reply("0304002502") << reg << "" << true;
    QTest::newRow("another function") << reply("03030025020001") << reg << "" << false;
}

void tst_AlarmInfoWidget::parseFields()
{
    QFETCH(QByteArray, datas);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, result);

    // The reply's first byte, 03, must match this address for the page to take it.
    m_page->setMotorAddr(Motor);
    QCOMPARE(m_page->ParseDatas(datas), result);
    QCOMPARE(m_page->findChild<QLineEdit *>(field)->text(), text);
}

void tst_AlarmInfoWidget::historyFromDiagnostics()
{
    m_page->setMotorAddr(Motor);
    // FullHistory holds 32 data bytes, so 16 two-byte codes. Rows 1 to 3 and row 16 get a code and
    // a text; the zero codes leave their rows blank instead of showing 无报警.
    QVERIFY(m_page->ParseDatas(reply(FullHistory)));
    QStringList codes = blanks(16);
    QStringList texts = blanks(16);
    codes[0] = "0x2200";
    texts[0] = "过流保护";
    codes[1] = "0xff05";
    texts[1] = "未知报警";
    codes[2] = "0x7121";
    texts[2] = "堵转报警";
    codes[15] = "0xff10";
    texts[15] = "通讯波特率自适应失败报警";
    QCOMPARE(m_fixture.column(1), codes);
    QCOMPARE(m_fixture.column(2), texts);
}

// The CRC must never be read as codes: a history reply short of its 32 data
// bytes changes nothing.
void tst_AlarmInfoWidget::shortHistoryReplyIgnored_data()
{
    QTest::addColumn<QByteArray>("datas");
    // Each row has fewer than 32 data bytes: 0, 2 and 31. The last one reaches 33 bytes with the
    // A5A5 that reply appends, so the page must count without those two bytes.
    QTest::newRow("no data") << reply("03080017");
    QTest::newRow("one code") << reply("03080017 7121");
    QTest::newRow("31 bytes") << reply("03080017 7121FF00FF00FF00FF00FF00FF00FF00"
                                       "FF00FF00FF00FF00FF00FF00FF00FF");
}

void tst_AlarmInfoWidget::shortHistoryReplyIgnored()
{
    QFETCH(QByteArray, datas);
    m_page->setMotorAddr(Motor);
    QVERIFY(m_page->ParseDatas(reply(FullHistory)));
    const QStringList codes = m_fixture.column(1);
    // The short reply is refused, and the history from FullHistory stays as it was.
    QVERIFY(!m_page->ParseDatas(datas));
    QCOMPARE(m_fixture.column(1), codes);
}

void tst_AlarmInfoWidget::clearedHistoryConfirmed()
{
    m_page->setMotorAddr(Motor);
    // A full history, a count of 3 and a latest alarm of 0x7121 give the clear something to empty.
    m_page->ParseDatas(reply(FullHistory));
    m_page->ParseDatas(reply("030800160003"));
    m_page->ParseDatas(reply("030800197121"));
    // The echo of the clear (sub-function 0x18) shows a plain 无报警 with no code and a count of 0.
    // It blanks the codes and texts but keeps the row numbers.
    QVERIFY(m_page->ParseDatas(reply("030800180000")));
    QCOMPARE(edit("lineEdit_latelyAlarm")->text(), QStringLiteral("无报警"));
    QCOMPARE(edit("lineEdit_historyAlarmCount")->text(), QStringLiteral("0"));
    QCOMPARE(m_fixture.column(1), blanks(16));
    QCOMPARE(m_fixture.column(2), blanks(16));
    QCOMPARE(m_fixture.column(0).at(4), QStringLiteral("5"));
}

// Count and 8 codes fill rows 1 to 8 and empty the others; a byte count
// beyond the reply's real data shows only the data that is there.
void tst_AlarmInfoWidget::historyFromInputRegisters_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("codes");

    QStringList eight;
    for (const char *code :
         {"0x2200", "0x3110", "0x3120", "0x4310", "0x8111", "0x5530", "0x7121", "0x7122"})
        eight << code;
    // Byte count 0x12 is 18: two bytes for the count, 3, and sixteen for eight codes. All eight
    // codes show although the count says 3, and rows 9 to 16 lose the FullHistory codes loaded
    // earlier.
    QTest::newRow("count 3, 8 codes")
            << reply("030400271200032200311031204310811155307121 7122") << "3" << eight + blanks(8);
    // The byte count is 0x12 again, but only six data bytes follow. The page shows a count of 2
    // and the two codes that are there, never the trailing A5A5.
    QTest::newRow("byte count past the data") << reply("03040027120002 22003110") << "2"
                                              << QStringList{"0x2200", "0x3110"} + blanks(14);
    // A count of 0 with no codes empties all 16 rows.
    QTest::newRow("count only") << reply("0304002702 0000") << "0" << blanks(16);
}

void tst_AlarmInfoWidget::historyFromInputRegisters()
{
    QFETCH(QByteArray, datas);
    QFETCH(QString, count);
    QFETCH(QStringList, codes);

    m_page->setMotorAddr(Motor);
    // FullHistory goes in first, so each row also shows that the rows it does not fill are
    // emptied.
    m_page->ParseDatas(reply(FullHistory));
    QVERIFY(m_page->ParseDatas(datas));
    QCOMPARE(edit("lineEdit_historyAlarmCount")->text(), count);
    QCOMPARE(m_fixture.column(1), codes);
}

QStringList tst_AlarmInfoWidget::fieldTexts() const
{
    // The history's code column is joined into one string, so the whole table compares as a single
    // field.
    return {edit("lineEdit_ErrorRegisterVal")->text(), edit("lineEdit_latelyAlarm")->text(),
            edit("lineEdit_historyAlarmCount")->text(), m_fixture.column(1).join(',')};
}

// Values as the selected motor reported them, in every field.
bool tst_AlarmInfoWidget::fillFields() const
{
    for (const char *hex : {"03080015001A", "030800190000", "030800160003", FullHistory})
        if (!m_page->ParseDatas(reply(hex)))
            return false;
    // Only the latest-alarm text is checked, as proof that the replies reached the fields; a
    // failed ParseDatas has already returned false.
    return fieldTexts().at(1) == QStringLiteral("[0x0000] 无报警");
}

// A request empties what it is to read or change, so a drive that refuses
// it or never answers leaves those fields visibly unread; the rest stays.
void tst_AlarmInfoWidget::requestEmptiesItsFields_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QStringList>("emptied");

    // Each refusal is the exception reply for the request's function; the 84 and 86 replies are
    // the input-read and write function codes with 0x80 added.
    const QByteArray diagnosticsRefused = reply("03F801");
    const QStringList alarm{"error", "latest"};
    const QStringList history{"count", "history"};
    const QStringList cleared{"latest", "count", "history"};
    QTest::newRow("63: latest alarm")
            << Model63Code << "pushButton_getLatelyAlarm" << diagnosticsRefused << alarm;
    QTest::newRow("other: latest alarm")
            << OtherCode << "pushButton_getLatelyAlarm" << reply("038402") << alarm;
    QTest::newRow("63: history") << Model63Code << "pushButton_getHistoryAlarm"
                                 << diagnosticsRefused << history;
    QTest::newRow("other: history")
            << OtherCode << "pushButton_getHistoryAlarm" << reply("038402") << history;
    QTest::newRow("63: clear history")
            << Model63Code << "pushButton_clearHistoryAlarm" << diagnosticsRefused << cleared;
    QTest::newRow("other: clear history")
            << OtherCode << "pushButton_clearHistoryAlarm" << reply("038602") << cleared;
    QTest::newRow("fault reset") << OtherCode << "pushButton_clearErrState" << reply("038602")
                                 << QStringList{"error"};
}

void tst_AlarmInfoWidget::requestEmptiesItsFields()
{
    QFETCH(quint32, version);
    QFETCH(QString, button);
    QFETCH(QByteArray, refusal);
    QFETCH(QStringList, emptied);

    m_fixture.selectMotor(Motor, version);
    QVERIFY(fillFields());
    QStringList expected = fieldTexts();
    const QStringList names{"error", "latest", "count", "history"};
    for (const QString &name : emptied)
        expected[names.indexOf(name)] = name == "history" ? blanks(16).join(',') : QString();

    m_fixture.click(button); // a silent drive: no reply at all
    QCOMPARE(fieldTexts(), expected);
    // A refusal after the click is rejected and changes nothing further.
    QVERIFY(!m_page->ParseDatas(refusal));
    QCOMPARE(fieldTexts(), expected);
}

// Nothing read from one motor is shown for the next, neither what was on
// screen nor a reply of the old motor that comes after the change.
void tst_AlarmInfoWidget::motorChangeEmptiesFields()
{
    // What fieldTexts returns for a page that has read nothing.
    const QStringList empty{QString(), QString(), QString(), blanks(16).join(',')};
    m_fixture.selectMotor(Motor, OtherCode);
    QVERIFY(fillFields());
    // Leaves a request to motor 3 unanswered when the motor changes.
    m_fixture.click(QStringLiteral("pushButton_getLatelyAlarm"));
    m_fixture.selectMotor(Motor + 1, Model63Code);
    QCOMPARE(fieldTexts(), empty);
    // Late replies from motor 3, for the latest alarm, the error register and the history, must
    // all be rejected after the change.
    for (const char *hex : {"0304002602 0000", "0304002502 001A", "0304002704 0003 2200"})
        QVERIFY(!m_page->ParseDatas(reply(hex)));
    QCOMPARE(fieldTexts(), empty);
}

// QTEST_MAIN creates the application object the widgets need and runs every test slot of the
// class.
QTEST_MAIN(tst_AlarmInfoWidget)
#include "tst_alarminfowidget.moc"
