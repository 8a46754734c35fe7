/*
 * Checks a VersionInfoWidget for motor 3. It covers the layout of the self-test table, the frames
 * each button sends for the Model63Code and OtherCode families, and the guard against having no
 * motor. It also covers how ParseDatas fills the line edits and the result column from version,
 * self-test and counter replies. One PageFixture is set up for the whole run, each test gets a
 * fresh page, and selectMotor selects a motor together with a family code. The later tests check
 * that a request or a change of motor empties the fields it concerns, and that late replies of the
 * old motor stay off screen.
 */
#include "infopagetesting.h"

#include "modalanswerer.h"
#include "runlogtablemodel.h"
#include "versioninfowidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace InfoPageTesting;

namespace {

const int Motor = 3;
// Texts the result column shows for a passed and a failed self-test item.
const QString Pass = QStringLiteral("合格");
const QString Fail = QStringLiteral("不合格");

} // namespace

class tst_VersionInfoWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkTableLayout();
    void buttonFrames_data();
    void buttonFrames();
    void buttonsNeedAMotor_data();
    void buttonsNeedAMotor();
    void familyUnknownAtClick();
    void versions_data();
    void versions();
    void iapRowsStayHidden();
    void selfCheckResults_data();
    void selfCheckResults();
    void countersFillTheirRows();
    void selfCheckClearsOldResults();
    void selectionLogsVersion();
    void requestEmptiesItsFields_data();
    void requestEmptiesItsFields();
    void motorChangeEmptiesFields();

private:
    // What the page shows, by name: "serial", "hardware", "app", "checks"
    // (rows 1 to 4) and "counters" (rows 5 to 12).
    QStringList fieldTexts() const;
    // Feeds a full set of readings and reports whether every field ended up filled.
    bool fillFields(quint32 version) const;

    QLineEdit *edit(const QString &name) const { return m_page->findChild<QLineEdit *>(name); }
    QTableWidget *table() const
    {
        return m_page->findChild<QTableWidget *>(QStringLiteral("tableWidget_checkSelf"));
    }

    PageFixture<VersionInfoWidget> m_fixture;
    // Reference into the fixture, so init and cleanup replace the fixture's own page.
    std::unique_ptr<VersionInfoWidget> &m_page = m_fixture.page;
};

void tst_VersionInfoWidget::initTestCase()
{
    // The fixture is set up once; only the page is recreated for each test.
    QVERIFY(m_fixture.setUp());
}

void tst_VersionInfoWidget::init()
{
    m_page.reset(new VersionInfoWidget);
}

void tst_VersionInfoWidget::cleanup()
{
    m_page.reset();
}

void tst_VersionInfoWidget::checkTableLayout()
{
    // Twelve rows: four self-test items headed 1 to 4, then eight counters headed 11 to 18, the
    // sub-functions whose replies fill them. Column 0 numbers the rows 1 to 12, and the result
    // column starts blank.
    QCOMPARE(table()->rowCount(), 12);
    QStringList headers, numbers, items;
    for (int row = 0; row < 12; ++row) {
        headers << table()->verticalHeaderItem(row)->text();
        numbers << table()->item(row, 0)->text();
        items << table()->item(row, 1)->text();
    }
    QCOMPARE(headers,
             QStringList({"1", "2", "3", "4", "11", "12", "13", "14", "15", "16", "17", "18"}));
    QCOMPARE(numbers, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    QCOMPARE(items.at(2), QStringLiteral("EEPROM自检"));
    QCOMPARE(items.at(4), QStringLiteral("总线报文计数"));
    QCOMPARE(items.at(11), QStringLiteral("总线字符超限计数"));
    QCOMPARE(m_fixture.column(2), blanks(12));
    QCOMPARE(table()->columnWidth(1), 200);
}

void tst_VersionInfoWidget::buttonFrames_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("shown"); // the result column afterwards

    // Frames are unspaced hex: address 03, function 04, register, count. The version button reads
    // registers 0x0002, 0x0004 and 0x000A, two registers each, for both families.
    const QStringList versions{"030400020002", "030400040002", "0304000a0002"};
    QTest::newRow("63: versions") << Model63Code << "pushButton_getVersion" << versions
                                  << blanks(12);
    QTest::newRow("other: versions")
            << OtherCode << "pushButton_getVersion" << versions << blanks(12);
    // For Model63Code the self-test is function 08 with sub-function 0x1A, then one request per
    // counter sub-function 0x0B to 0x12; other drives get one write of 0x7465 to register 0x0074.
    QTest::newRow("63: self-test") << Model63Code << "pushButton_checkSelf"
                                   << QStringList{"0308001a0000", "0308000b0000", "0308000c0000",
                                                  "0308000d0000", "0308000e0000", "0308000f0000",
                                                  "030800100000", "030800110000", "030800120000"}
                                   << blanks(12);
    // The other drives keep no counters: their rows stay empty, not "0".
    QTest::newRow("other: self-test")
            << OtherCode << "pushButton_checkSelf" << QStringList{"030600747465"} << blanks(12);
    // Only Model63Code drives get a counter clear, sub-function 0x000A; other drives send nothing.
    QTest::newRow("63: clear counters") << Model63Code << "pushButton_clearCounter"
                                        << QStringList{"0308000a0000"} << blanks(12);
    QTest::newRow("other: clear counters")
            << OtherCode << "pushButton_clearCounter" << QStringList() << blanks(12);
}

void tst_VersionInfoWidget::buttonFrames()
{
    QFETCH(quint32, version);
    QFETCH(QString, button);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, shown);

    m_fixture.selectMotor(Motor, version);
    SendRecorder<VersionInfoWidget> sent(m_page.get());
    m_fixture.click(button);
    QCOMPARE(sent.take(), frames);
    // Every frame must carry a 2000 ms timeout, and the result column is blank afterwards for
    // every family.
    QVERIFY(sent.allTimeoutsAre(2000));
    QCOMPARE(m_fixture.column(2), shown);
}

void tst_VersionInfoWidget::buttonsNeedAMotor_data()
{
    QTest::addColumn<QString>("button");
    for (const char *button :
         {"pushButton_getVersion", "pushButton_checkSelf", "pushButton_clearCounter"})
        QTest::newRow(button) << button;
}

void tst_VersionInfoWidget::buttonsNeedAMotor()
{
    QFETCH(QString, button);

    // Address 0 leaves the page without a motor; a Pass is planted in the first result row so the
    // test can see the click left the column alone.
    m_page->setMotorAddr(0);
    m_page->showSelfCheckResult(0);
    SendRecorder<VersionInfoWidget> sent(m_page.get());
    // The answerer accepts the message box the click raises, so the modal box does not block the
    // test.
    ModalAnswerer answerer;
    answerer.accept();
    m_fixture.click(button);
    QVERIFY(showedNoMotorBox(answerer));
    QCOMPARE(sent.take(), QStringList());
    QCOMPARE(m_fixture.column(2).first(), Pass); // nothing reset either
}

void tst_VersionInfoWidget::familyUnknownAtClick()
{
    // The motor is selected without a family code, so the self-test click first asks for the
    // hardware version.
    m_page->setMotorAddr(Motor);
    SendRecorder<VersionInfoWidget> sent(m_page.get());
    m_fixture.click(QStringLiteral("pushButton_checkSelf"));
    QCOMPARE(sent.take(), QStringList{"030400040002"});
    // Once the reply names the other family, the deferred self-test goes out in that family's form
    // and the hardware edit shows its text.
    m_page->ParseDatas(versionReply(Motor, OtherCode));
    QCOMPARE(sent.take(), QStringList{"030600747465"});
    QCOMPARE(edit("lineEdit_hardwareVersion")->text(), QStringLiteral("0010-485-LA"));
    QCOMPARE(m_fixture.column(2), blanks(12));

    // The family is now known as one without counters, so clearing sends nothing.
    m_fixture.click(QStringLiteral("pushButton_clearCounter"));
    QCOMPARE(sent.take(), QStringList());
}

void tst_VersionInfoWidget::versions_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");

    const QString serial = QStringLiteral("lineEdit_serialNumber");
    const QString hardware = QStringLiteral("lineEdit_hardwareVersion");
    const QString app = QStringLiteral("lineEdit_appVersion");
    // Each row names the edit that should show the text. The serial number is signed: FFFFFFFF
    // shows -1 and 00BC614E shows 12345678. The app version prints three bytes in decimal and the
    // last one in hex, so 010203A2 shows V1.2.3.A2.
    QTest::newRow("serial number signed") << reply("0304000204FFFFFFFF") << serial << "-1" << true;
    QTest::newRow("serial number") << reply("030400020400BC614E") << serial << "12345678" << true;
    QTest::newRow("hardware version")
            << reply("03040004040A0B1282") << hardware << "0a0bA-485-HB" << true;
    QTest::newRow("layer 3 version") << reply("0304000A04010203A2") << app << "V1.2.3.A2" << true;
    QTest::newRow("iap version") << reply("030400060401000000") << "lineEdit_iapVersion"
                                 << "V1.0.0" << true;
    QTest::newRow("iap-app version") << reply("03040008040200000C") << "lineEdit_iapappVersion"
                                     << "V2.0.0" << true;
    // Replies at register 0x0003, with a byte count of 2, with fewer data bytes than the count,
    // from address 4, or exceptions are not claimed and fill nothing.
    QTest::newRow("odd register") << reply("0304000304010203A2") << app << "" << false;
    QTest::newRow("byte count 2") << reply("0304000A020102") << app << "" << false;
    QTest::newRow("byte count past the data") << reply("0304000A040102") << app << "" << false;
    QTest::newRow("another address") << reply("0404000A04010203A2") << app << "" << false;
    QTest::newRow("exception") << reply("038402") << app << "" << false;
}

void tst_VersionInfoWidget::versions()
{
    QFETCH(QByteArray, datas);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, result);

    m_page->setMotorAddr(Motor);
    QCOMPARE(m_page->ParseDatas(datas), result);
    QCOMPARE(edit(field)->text(), text);
}

void tst_VersionInfoWidget::iapRowsStayHidden()
{
    // The iap edits and labels stay hidden on a shown page even after their field has had a reply.
    m_page->show();
    m_page->setMotorAddr(Motor);
    m_page->ParseDatas(reply("030400060401000000"));
    for (const char *name : {"lineEdit_iapVersion", "lineEdit_iapappVersion", "label_iapVersion",
                             "label_iapappVersion"})
        QVERIFY2(!m_page->findChild<QWidget *>(name)->isVisible(), name);
    QVERIFY(edit("lineEdit_appVersion")->isVisible());
}

void tst_VersionInfoWidget::selfCheckResults_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<QStringList>("checks"); // rows 1 to 4

    // Bits 0 to 3 of the sub-function 0x1A value mark rows 1 to 4 failed: 0x0005 fails rows 1 and
    // 3, 0x0008 fails row 4, and bits above 3 are ignored.
    QTest::newRow("encoder and eeprom failed")
            << reply("0308001A0005") << QStringList{Fail, Pass, Fail, Pass};
    QTest::newRow("all passed") << reply("0308001A0000") << QStringList{Pass, Pass, Pass, Pass};
    QTest::newRow("all failed, high bits ignored")
            << reply("0308001AFFFF") << QStringList{Fail, Fail, Fail, Fail};
    QTest::newRow("driver failed") << reply("0308001A0008") << QStringList{Pass, Pass, Pass, Fail};
    // The echo of the other family's self-test write counts as all passed. An echo of another
    // register, a value cut short, another address or a refusal leaves the four rows blank.
    QTest::newRow("echo of the self-test write")
            << reply("030600747465") << QStringList{Pass, Pass, Pass, Pass};
    QTest::newRow("echo of another register") << reply("030600517465") << blanks(4);
    QTest::newRow("self-test reply without its value") << reply("0308001A00") << blanks(4);
    QTest::newRow("another address") << reply("0408001A0005") << blanks(4);
    QTest::newRow("self-test refused") << reply("03F801") << blanks(4);
}

void tst_VersionInfoWidget::selfCheckResults()
{
    QFETCH(QByteArray, datas);
    QFETCH(QStringList, checks);

    m_page->setMotorAddr(Motor);
    // Every row expects false, including those that fill the column; the counter rows stay blank
    // throughout.
    QVERIFY(!m_page->ParseDatas(datas));
    QCOMPARE(m_fixture.column(2), checks + blanks(8));
}

void tst_VersionInfoWidget::countersFillTheirRows()
{
    m_page->setMotorAddr(Motor);
    // Each counter sub-function from 11 to 18 gets the value sub × 3, so row 5 shows 33 and row 12
    // shows 54.
    for (int sub = 11; sub <= 18; ++sub) {
        QByteArray datas = QByteArray::fromHex("0308000000");
        datas[3] = char(sub);
        datas.append(char(sub * 3)); // counter value 0x00nn
        // The CRC is appended after the sub-function and value are patched in, so it covers the
        // final bytes.
        Algorithm::AppendCRC16(datas);
        m_page->ParseDatas(datas);
    }
    // A reply missing its second value byte, and sub-function 0x13, which has no row, must both
    // leave the eight values as they were.
    m_page->ParseDatas(reply("0308000B00")); // short: ignored
    m_page->ParseDatas(reply("030800130099")); // 19 is no counter
    QCOMPARE(m_fixture.column(2),
             blanks(4) + QStringList({"33", "36", "39", "42", "45", "48", "51", "54"}));
}

void tst_VersionInfoWidget::selfCheckClearsOldResults()
{
    m_fixture.selectMotor(Motor, Model63Code);
    // The planted results and counter are wiped by the self-test click before any reply comes.
    m_page->showSelfCheckResult(0x5);
    m_page->showErrorCount(11, 7);
    m_fixture.click(QStringLiteral("pushButton_checkSelf"));
    QCOMPARE(m_fixture.column(2), blanks(12));
}

void tst_VersionInfoWidget::selectionLogsVersion()
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    // Pending entries are taken before clear and again after the selection, so the rows searched
    // hold what the selection logged.
    log.takePending();
    log.clear();
    m_page->setMotorAddr(Motor);
    log.takePending();
    bool found = false;
    // The selection must have logged a Debug entry under the VersionInfoWidget topic.
    for (int row = 0; row < log.rowCount(); ++row)
        found = found ||
                (log.index(row, RunLogTableModel::TopicColumn).data().toString() ==
                         QStringLiteral("VersionInfoWidget") &&
                 log.index(row, RunLogTableModel::LevelColumn).data(Qt::EditRole).toInt() ==
                         RunLogTableModel::Debug);
    QVERIFY(found);
}

QStringList tst_VersionInfoWidget::fieldTexts() const
{
    // Self-test rows and counter rows are each joined with commas, so all-blank rows read ",,,"
    // and ",,,,,,,".
    const QStringList results = m_fixture.column(2);
    return {edit(QStringLiteral("lineEdit_serialNumber"))->text(),
            edit(QStringLiteral("lineEdit_hardwareVersion"))->text(),
            edit(QStringLiteral("lineEdit_appVersion"))->text(), results.mid(0, 4).join(','),
            results.mid(4).join(',')};
}

// Values as the selected motor reported them, in every field: the self-test
// found the encoder and EEPROM failed, every counter is 7. The hardware
// version is the one the motor was selected with, so its family stays.
bool tst_VersionInfoWidget::fillFields(quint32 version) const
{
    // Only the version replies must be claimed; the self-test and counter replies are parsed for
    // their effect, since ParseDatas returns false for them.
    if (!m_page->ParseDatas(versionReply(Motor, version)))
        return false;
    for (const char *hex : {"030400020400BC614E", "0304000A04010203A2"})
        if (!m_page->ParseDatas(reply(hex)))
            return false;
    m_page->ParseDatas(reply("0308001A0005"));
    for (const char *hex : {"0308000B0007", "0308000C0007", "0308000D0007", "0308000E0007",
                            "0308000F0007", "030800100007", "030800110007", "030800120007"})
        m_page->ParseDatas(reply(hex));
    // A field left empty, or an empty counter between others, fails the fill.
    return !fieldTexts().contains(QString()) && !fieldTexts().last().contains(",,");
}

// A request empties what it is to read or change, so a drive that refuses
// it or never answers leaves those fields visibly unread; the rest stays.
void tst_VersionInfoWidget::requestEmptiesItsFields_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("refusal"); // empty: nothing is sent
    QTest::addColumn<QStringList>("emptied");

    const QStringList versions{"serial", "hardware", "app"};
    const QStringList selfCheck{"checks", "counters"};
    // Each row gives the family, the button, a refusal fed after the click, and the fields the
    // click must empty; the other fields must keep their values. Clearing counters on other drives
    // sends nothing, yet it still empties the counters.
    QTest::newRow("63: versions") << Model63Code << "pushButton_getVersion" << reply("038402")
                                  << versions;
    QTest::newRow("other: versions")
            << OtherCode << "pushButton_getVersion" << reply("038402") << versions;
    QTest::newRow("63: self-test")
            << Model63Code << "pushButton_checkSelf" << reply("03F801") << selfCheck;
    QTest::newRow("other: self-test")
            << OtherCode << "pushButton_checkSelf" << reply("038602") << selfCheck;
    QTest::newRow("63: clear counters") << Model63Code << "pushButton_clearCounter"
                                        << reply("03F801") << QStringList{"counters"};
    QTest::newRow("other: clear counters")
            << OtherCode << "pushButton_clearCounter" << QByteArray() << QStringList{"counters"};
}

void tst_VersionInfoWidget::requestEmptiesItsFields()
{
    QFETCH(quint32, version);
    QFETCH(QString, button);
    QFETCH(QByteArray, refusal);
    QFETCH(QStringList, emptied);

    m_fixture.selectMotor(Motor, version);
    QVERIFY(fillFields(version));
    QStringList expected = fieldTexts();
    const QStringList names{"serial", "hardware", "app", "checks", "counters"};
    // Emptied result rows read as commas only, and the other fields as empty text.
    for (const QString &name : emptied)
        expected[names.indexOf(name)] = name == "checks" ? QStringLiteral(",,,")
                : name == "counters"                     ? QStringLiteral(",,,,,,,")
                                                         : QString();

    m_fixture.click(button); // a silent drive: no reply at all
    QCOMPARE(fieldTexts(), expected);
    // A refusal must go unclaimed and must not bring any value back.
    if (!refusal.isEmpty())
        QVERIFY(!m_page->ParseDatas(refusal));
    QCOMPARE(fieldTexts(), expected);
}

// Nothing read from one motor is shown for the next, neither what was on
// screen nor a reply of the old motor that comes after the change.
void tst_VersionInfoWidget::motorChangeEmptiesFields()
{
    const QStringList empty{QString(), QString(), QString(), ",,,", ",,,,,,,"};
    QLineEdit *iap = edit(QStringLiteral("lineEdit_iapVersion"));
    m_fixture.selectMotor(Motor, Model63Code);
    QVERIFY(fillFields(Model63Code));
    // The iap field is filled too, and a version request is left pending when the motor changes to
    // 4.
    QVERIFY(m_page->ParseDatas(reply("030400060401000000")));
    m_fixture.click(QStringLiteral("pushButton_getVersion"));
    m_page->setMotorAddr(Motor + 1);
    QCOMPARE(fieldTexts(), empty);
    QCOMPARE(iap->text(), QString());
    // Replies of the old address 3 that arrive after the change, for every field and for the
    // self-test echo, must all be dropped.
    for (const char *hex : {"030400020400BC614E", "03040004040A0B1282", "0304000A04010203A2",
                            "030400060401000000", "0308001A0005", "0308000B0007", "030600747465"})
        m_page->ParseDatas(reply(hex));
    QCOMPARE(fieldTexts(), empty);
    QCOMPARE(iap->text(), QString());
}

QTEST_MAIN(tst_VersionInfoWidget)
#include "tst_versioninfowidget.moc"
