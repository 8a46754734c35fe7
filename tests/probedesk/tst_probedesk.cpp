/*
 * Drives the Probedesk page: its line table, each row's send button, the context menu, the address
 * and interval spin boxes, the motor-list option, the auto-send thread, and saving and loading
 * through file dialogs. Each test gets a new page in a new temporary directory, which is also made
 * the current directory. A FrameRecorder listens to the page and records each frame sent along
 * with its timeout. A ModalAnswerer, set up before each action, answers boxes, menus and file
 * dialogs and records what was shown. Run-log entries are drained before an action and compared
 * after it.
 */
#include "autodebugthread.h"
#include "checkboxtablewidget.h"
#include "debugline.h"
#include "devgrove.h"
#include "fieldlink.h"
#include "filesizelimit.h"
#include "framerecorder.h"
#include "modalanswerer.h"
#include "probedesk.h"
#include "../kelbench/runlogerrors.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Upper bound, in milliseconds, for the QTRY waits on the auto-send thread.
const int Timeout = 10000;
// A new line for the motor at this address.
QString newLineDatas(int addr)
{
    // The address becomes two upper-case hexadecimal digits followed by seven zero bytes. For 247
    // this gives "F7 00 00 00 00 00 00 00", and for 5 it gives "05 00 00 00 00 00 00 00".
    return QStringLiteral("%1 00 00 00 00 00 00 00").arg(addr, 2, 16, QLatin1Char('0')).toUpper();
}

// Bytes as a line's text: two hexadecimal digits each, single blanks.
QString hexText(const QByteArray &bytes)
{
    // For the bytes 0x01 and 0xAA this gives "01 AA".
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

} // namespace

class tst_Probedesk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAtStart();
    void rowParser_data();
    void rowParser();
    void addressSpinRewritesParseableRows();
    void intervalSpinRewritesAllRows();
    void newLineIsForTheAddressShown();
    void sendButtonSendsItsRowOrSaysWhy_data();
    void sendButtonSendsItsRowOrSaysWhy();
    void contextMenu_data();
    void contextMenu();
    void motorList_data();
    void motorList();
    void emptyMotorListIsRefused_data();
    void emptyMotorListIsRefused();
    void autoSendButtonStartsAndStops();
    void autoSendNamesRowsItCannotSend();
    void busClosedEndsAutoSend_data();
    void busClosedEndsAutoSend();
    void onlineMotorsFillTheList();
    void saveAndLoadThroughDialogs();
    void fileProblemsAreShown_data();
    void fileProblemsAreShown();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void destroyedDuringAutoSend();

private:
    // A missing object name stops the whole run and prints the name, instead of returning null.
    template<class T> T *child(const char *name) const
    {
        T *found = m_page->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    CheckBoxTableWidget *table() const { return child<CheckBoxTableWidget>("tableWidget"); }
    QPushButton *autoSendButton() const { return child<QPushButton>("pushButton_autoSend"); }
    // Each row as "c|datas|interval|remarks" (c: x checked, - not).
    QStringList rows() const;
    void addLines(const QStringList &datas, const QString &checked = QString());
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Probedesk> m_page;
    std::unique_ptr<FrameRecorder> m_recorder;
};

// Column 0 holds the check state and Datas, column 1 the interval, column 2 the send button widget
// and column 3 the remark. The suffix flags any row that has lost its button, so an insert or move
// that fails to rebuild one shows up in every comparison.
QStringList tst_Probedesk::rows() const
{
    QStringList out;
    CheckBoxTableWidget *t = table();
    for (int row = 0; row < t->rowCount(); ++row) {
        out << QStringLiteral("%1|%2|%3|%4")
                        .arg(t->item(row, 0)->checkState() == Qt::Checked ? "x" : "-",
                             t->item(row, 0)->text(), t->item(row, 1)->text(),
                             t->item(row, 3)->text());
        if (!qobject_cast<QPushButton *>(t->cellWidget(row, 2)))
            out.last() += QStringLiteral(" (no send button)");
    }
    return out;
}

// Rows with the given texts; 'checked' marks them with 'x'.
void tst_Probedesk::addLines(const QStringList &datas, const QString &checked)
{
    // mid past the end of 'checked' gives an empty string, so rows without a letter are added
    // unchecked. Every row gets interval 50.
    for (int i = 0; i < datas.size(); ++i)
        m_page->addLine(debugLine(datas.at(i), 50, checked.mid(i, 1) == QLatin1String("x")));
}

void tst_Probedesk::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Making the temporary directory current keeps any relative path the page uses inside it.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_page.reset(new Probedesk);
    // A fixed size keeps row geometry the same, which the context-menu test depends on when it
    // clicks below the last row.
    m_page->resize(734, 400);
    m_recorder.reset(new FrameRecorder);
    m_recorder->listen(m_page.get());
}

void tst_Probedesk::cleanup()
{
    // The page is destroyed before the recorder listening to it. The current directory leaves the
    // temporary directory before that directory is removed.
    m_page.reset();
    m_recorder.reset();
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

// At start the table has four fixed headers and no rows. The motor list holds "2,3,4,5" and stays
// hidden until its check box is ticked.
void tst_Probedesk::formAtStart()
{
    m_page->show();
    QCOMPARE(table()->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << table()->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Datas", "帧间隔ms", "操作", "备注"}));
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(autoSendButton()->text(), QStringLiteral("自动发送"));
    QVERIFY(!child<QLineEdit>("lineEdit_motorList")->isVisible());
    QCOMPARE(child<QLineEdit>("lineEdit_motorList")->text(), QStringLiteral("2,3,4,5"));

    // The check box shows and hides the motor list.
    QTest::mouseClick(child<QCheckBox>("checkBox_sendToMotors"), Qt::LeftButton);
    QVERIFY(child<QLineEdit>("lineEdit_motorList")->isVisible());
    QVERIFY(child<QLabel>("label_motorList")->isVisible());
    QTest::mouseClick(child<QCheckBox>("checkBox_sendToMotors"), Qt::LeftButton);
    QVERIFY(!child<QLineEdit>("lineEdit_motorList")->isVisible());
}

// A row parses when its text consists of blank-separated groups of one or two hexadecimal digits
// in either case, with U+3000 accepted as a blank. Empty text parses to no bytes. A three-digit
// group, a full-width digit or a sign makes the parse fail.
void tst_Probedesk::rowParser_data()
{
    QTest::addColumn<QString>("datas");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("typed frame") << "01 03 00 00 00 02" << true
                                 << QByteArray::fromHex("010300000002");
    QTest::newRow("single digits") << "1 3 0 0" << true << QByteArray::fromHex("01030000");
    QTest::newRow("not hexadecimal") << "01 0G" << false << QByteArray();
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("loose blanks, lower case")
            << "  0a   ff " << true << QByteArray::fromHex("0aff");
    QTest::newRow("part above FF") << "01 1FF" << false << QByteArray();
    QTest::newRow("full-width space")
            << QString::fromUtf8("0a\u30000b") << true << QByteArray::fromHex("0a0b");
    QTest::newRow("full-width digit") << QString::fromUtf8("0\uff11") << false << QByteArray();
    QTest::newRow("sign") << "-1" << false << QByteArray();
}

void tst_Probedesk::rowParser()
{
    QFETCH(QString, datas);
    QFETCH(bool, parses);
    QFETCH(QByteArray, bytes);
    m_page->addLine(debugLine(datas, 70));
    // The sentinels show that a failed parse writes neither the bytes nor the interval.
    QByteArray out("untouched");
    int timeMs = -1;
    QCOMPARE(m_page->getLineDatas(0, out, timeMs), parses);
    QCOMPARE(out, parses ? bytes : QByteArray("untouched"));
    QCOMPARE(timeMs, parses ? 70 : -1);
    // Row 1 does not exist, so the call must return false.
    QVERIFY(!m_page->getLineDatas(1, out, timeMs));
}

// Address 5 rewrites the first byte of each row that parses and has bytes, also padding "1 3 0 0"
// to two-digit groups. The row with "0G" and the empty row stay as they are. The line added
// afterwards starts with 05.
void tst_Probedesk::addressSpinRewritesParseableRows()
{
    addLines({"01 03 00 00 00 02", "1 3 0 0", "01 0G", ""});
    child<QSpinBox>("spinBox_motorAddr")->setValue(5);
    QCOMPARE(
            rows(),
            QStringList({"-|05 03 00 00 00 02|50|", "-|05 03 00 00|50|", "-|01 0G|50|", "-||50|"}));
    m_page->addLine();
    QCOMPARE(rows().last(), "-|" + newLineDatas(5) + "|50|");
}

// A new line is for the motor the box shows although the box has not
// changed: at its first value 1 no broadcast goes out.
void tst_Probedesk::newLineIsForTheAddressShown()
{
    // The first line is made while the spin box still shows its initial value 1. Its button
    // therefore sends the eight bytes 01 00 00 00 00 00 00 00.
    m_page->addLine();
    m_page->show();
    qobject_cast<QPushButton *>(table()->cellWidget(0, 2))->click();
    QCOMPARE(m_recorder->datas(), QVector<QByteArray>({QByteArray::fromHex("0100000000000000")}));

    m_page->addLine(debugLine("01 0G"));
    child<QSpinBox>("spinBox_motorAddr")->setValue(247);
    // Changing the spin box to 247 rewrites row 0 to F7. The inserted line is made for F7 as well,
    // and the unparseable row is left alone.
    m_page->insertLine(1);
    QCOMPARE(rows(),
             QStringList({"-|" + newLineDatas(247) + "|50|", "-|" + newLineDatas(247) + "|50|",
                          "-|01 0G|50|"}));
}

// The interval spin box sets every existing row to 120, parseable or not. A line added later still
// gets the default 50.
void tst_Probedesk::intervalSpinRewritesAllRows()
{
    addLines({"01 03", "01 0G"});
    child<QSpinBox>("spinBox_frameInterval")->setValue(120);
    QCOMPARE(rows(), QStringList({"-|01 03|120|", "-|01 0G|120|"}));
    m_page->addLine();
    QCOMPARE(rows().last(), "-|" + newLineDatas(1) + "|50|");
}

// No CRC is added to what is sent. A normal row may hold up to 254 bytes (256 with the CRC):
// "longest" is 2 + 252 = 254 bytes, and one more byte is refused. "tooLong" is 7 + 254 = 261
// bytes.
void tst_Probedesk::sendButtonSendsItsRowOrSaysWhy_data()
{
    QTest::addColumn<QString>("datas");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("message"); // empty: sent without a word

    const QByteArray longest = QByteArray::fromHex("0110") + QByteArray(252, '\xAA');
    const QByteArray tooLong = QByteArray::fromHex("03100000007FFE") + QByteArray(254, '\xAA');
    QTest::newRow("typed as is, no CRC") << "9 3 0 0" << QByteArray::fromHex("09030000") << "";
    QTest::newRow("address and function code only") << "03 11" << QByteArray::fromHex("0311") << "";
    QTest::newRow("254 bytes, 256 with the CRC") << hexText(longest) << longest << "";
    QTest::newRow("255 bytes")
            << hexText(longest + '\xAA') << QByteArray()
            << "第2行无法发送：共255个字节，超过了上限254个字节（加上CRC一帧最多256个字节）";
    QTest::newRow("261 bytes loaded from a file")
            << hexText(tooLong) << QByteArray()
            << "第2行无法发送：共261个字节，超过了上限254个字节（加上CRC一帧最多256个字节）";
    // A frame of a firmware image (address, loader code, index and its
    // complement, 1024 bytes): a serial line carries 1030 bytes with the CRC.
    const QByteArray imageFrame = QByteArray::fromHex("01C300FF") + QByteArray(1024, '\x5A');
    // The image frame is 4 + 1024 = 1028 bytes and is accepted under the larger limit of 1028. One
    // more byte, 1029, is refused.
    QTest::newRow("loader image frame, 1030 with the CRC")
            << hexText(imageFrame) << imageFrame << "";
    QTest::newRow("loader frame one byte longer")
            << hexText(imageFrame + '\x5A') << QByteArray()
            << "第2行无法发送：共1029个字节，超过了上限1028个字节（加上CRC一帧最多1030个字节）";
    QTest::newRow("not hexadecimal")
            << "03 03 00 0G 00 01" << QByteArray()
            << "第2行无法发送：“0G”不是十六进制字节（00~FF，字节之间以空格分隔）";
    QTest::newRow("no blanks") << "030300000001" << QByteArray()
                               << "第2行无法发送：“030300000001”不是十六进制字节（00~FF，"
                                  "字节之间以空格分隔）";
    // The 20-character run is cut to its first 16 characters followed by "…" in the message.
    QTest::newRow("a long run without blanks is cut in the message")
            << "03030000000103030000" << QByteArray()
            << "第2行无法发送：“0303000000010303…”不是十六进制字节（00~FF，字节之间以空格分隔）";
    QTest::newRow("empty") << "" << QByteArray() << "第2行无法发送：没有数据";
    QTest::newRow("blanks only") << "   " << QByteArray() << "第2行无法发送：没有数据";
    // A single byte is refused because a frame needs at least the address and the function code.
    QTest::newRow("single byte") << "03" << QByteArray()
                                 << "第2行无法发送：只有1个字节，至少需要地址和功能码2个字节";
}

// The row under test is the second: the message counts rows from 1.
void tst_Probedesk::sendButtonSendsItsRowOrSaysWhy()
{
    QFETCH(QString, datas);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);
    // Rows 0 and 2 have other intervals, and row 2 does not parse. The recorded frame must carry
    // row 1's bytes and its interval of 70 as the timeout.
    m_page->addLine(debugLine("01 03 00 00 00 02", 20));
    m_page->addLine(debugLine(datas, 70));
    m_page->addLine(debugLine("01 0G", 30));
    m_page->show();
    ModalAnswerer answerer;
    // Ok is queued only when a box is expected, so a box appearing for a good row would fail the
    // test.
    if (!message.isEmpty())
        answerer.pressButton(QMessageBox::Ok);
    qobject_cast<QPushButton *>(table()->cellWidget(1, 2))->click();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(answerer.shown().at(0).title, QStringLiteral("提示"));
        QCOMPARE(answerer.shown().at(0).text, message);
    }
    const QVector<FrameRecorder::Frame> frames = m_recorder->frames();
    QCOMPARE(frames.size(), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty()) {
        QCOMPARE(frames.at(0).datas, sent);
        QCOMPARE(frames.at(0).nTimeoutMS, 70);
    }
}

// A clickedRow of -1 clicks below the last row, where the menu offers only the add entry. Adding
// always appends, whichever row was clicked. Inserting puts the new line at the clicked row. Moves
// swap with the neighbouring row and carry the check state along. A move past either end changes
// nothing. The check and uncheck entries act only on the selected rows.
void tst_Probedesk::contextMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("clickedRow"); // -1: below the last row
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::addColumn<QStringList>("expected");

    const QString fresh = "-|" + newLineDatas(1) + "|50|";
    QTest::newRow("add below the last row")
            << "添加行" << -1 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", "-|00 A2|50|", "x|00 A3|50|", fresh});
    QTest::newRow("add on a row goes to the end")
            << "添加行" << 1 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", "-|00 A2|50|", "x|00 A3|50|", fresh});
    QTest::newRow("insert at the clicked row")
            << "插入行" << 2 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", fresh, "-|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("delete") << "删除行" << 1 << QList<int>()
                            << QStringList({"x|00 A0|50|", "-|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("down: the check state travels with the line")
            << "下移" << 0 << QList<int>()
            << QStringList({"-|00 A1|50|", "x|00 A0|50|", "-|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("up from the last row")
            << "上移" << 3 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", "x|00 A3|50|", "-|00 A2|50|"});
    QTest::newRow("up on the first row")
            << "上移" << 0 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", "-|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("down on the last row")
            << "下移" << 3 << QList<int>()
            << QStringList({"x|00 A0|50|", "-|00 A1|50|", "-|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("check the selected rows")
            << "选中" << 1 << QList<int>({1, 2})
            << QStringList({"x|00 A0|50|", "x|00 A1|50|", "x|00 A2|50|", "x|00 A3|50|"});
    QTest::newRow("uncheck the selected rows")
            << "不选中" << 0 << QList<int>({0, 3})
            << QStringList({"-|00 A0|50|", "-|00 A1|50|", "-|00 A2|50|", "-|00 A3|50|"});
}

// Moves act on the current row, which is the clicked one here.
void tst_Probedesk::contextMenu()
{
    QFETCH(QString, entry);
    QFETCH(int, clickedRow);
    QFETCH(QList<int>, selectedRows);
    QFETCH(QStringList, expected);
    addLines({"00 A0", "00 A1", "00 A2", "00 A3"}, "x--x");
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    CheckBoxTableWidget *t = table();
    // The point lies 3 pixels above the bottom of the viewport, below the four rows at the fixed
    // window size.
    QPoint pos(20, t->viewport()->height() - 3);
    if (clickedRow >= 0) {
        // The current cell decides which row the move entries act on. Selecting cells in column 3
        // decides which rows the check entries act on.
        t->setCurrentCell(clickedRow, 0);
        pos = t->visualItemRect(t->item(clickedRow, 1)).center();
    }
    if (!selectedRows.isEmpty()) {
        t->clearSelection();
        for (int row : selectedRows)
            t->item(row, 3)->setSelected(true);
    }
    // rowAt returns -1 for empty space, which confirms that the point hits the intended row or
    // none.
    QVERIFY(t->rowAt(pos.y()) == clickedRow);

    ModalAnswerer answerer;
    answerer.triggerMenu(entry);
    // The menu runs modally. The answerer picks the entry by its text and records the menu's
    // entries as one newline-joined text.
    m_page->ExecPopMenuOnTable(pos);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).text.split('\n'),
             clickedRow < 0 ? QStringList{"添加行"}
                            : QStringList({"添加行", "插入行", "删除行", "上移", "下移", "选中",
                                           "不选中"}));
    QCOMPARE(rows(), expected);
    // The header box follows the rows.
    int checked = 0;
    for (const QString &row : expected)
        checked += row.startsWith('x');
    // The header check box is Checked when every row is checked, Unchecked when none is, and
    // PartiallyChecked otherwise.
    const Qt::CheckState all = checked == expected.size()
            ? Qt::Checked
            : (checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    QCOMPARE(t->getAllCheckState(), all);
}

// The list is split on ASCII commas and each part is trimmed. Empty parts are skipped without a
// word, and each remaining part must be an integer from 1 to 247. Duplicates are sent twice. A
// full-width comma does not split, so "3，4" is one bad part. All bad parts are named in a single
// warning, in list order. Each frame is the checked row with its first byte replaced by the motor
// address, so address 3 gives 03 03 00 00 00 01.
void tst_Probedesk::motorList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<QByteArray>>("sent");
    QTest::addColumn<QStringList>("warnings"); // the parts left out, named in the run log
    QTest::newRow("bad parts dropped, duplicates kept")
            << "0,3,x,300,3"
            << QVector<QByteArray>(
                       {QByteArray::fromHex("030300000001"), QByteArray::fromHex("030300000001")})
            << QStringList{"电机列表中的“0”、“x”、“300”不是1~247的电机地址，未发送到这些地址"};
    QTest::newRow("ends of the range, empty parts")
            << ",1,,247,248"
            << QVector<QByteArray>(
                       {QByteArray::fromHex("010300000001"), QByteArray::fromHex("F70300000001")})
            << QStringList{"电机列表中的“248”不是1~247的电机地址，未发送到这些地址"};
    QTest::newRow("blanks and a full-width comma")
            << " 2 , ,3，4 " << QVector<QByteArray>({QByteArray::fromHex("020300000001")})
            << QStringList{"电机列表中的“3，4”不是1~247的电机地址，未发送到这些地址"};
    QTest::newRow("every part an address")
            << "5,6"
            << QVector<QByteArray>(
                       {QByteArray::fromHex("050300000001"), QByteArray::fromHex("060300000001")})
            << QStringList();
}

// Only checked rows go; each once per motor, with the motor's address. A
// part of the list that is no address is named when the run starts.
void tst_Probedesk::motorList()
{
    QFETCH(QString, text);
    QFETCH(QVector<QByteArray>, sent);
    QFETCH(QStringList, warnings);
    m_page->addLine(debugLine("01 03 00 00 00 01", 0, true));
    m_page->addLine(debugLine("09 09", 0, false));
    child<QCheckBox>("checkBox_sendToMotors")->setChecked(true);
    child<QLineEdit>("lineEdit_motorList")->setText(text);
    // Drains older warnings so that only this run's warning remains to compare.
    takeRunLogEntries(QStringLiteral("Probedesk"), RunLogTableModel::Warning);
    autoSendButton()->click();
    // The caption returns to "自动发送" only after the run has ended.
    QTRY_COMPARE_WITH_TIMEOUT(autoSendButton()->text(), QStringLiteral("自动发送"), Timeout);
    QCOMPARE(m_recorder->datas(), sent);
    QCOMPARE(takeRunLogEntries(QStringLiteral("Probedesk"), RunLogTableModel::Warning), warnings);
}

// None of these lists yields a single valid address, so the run is refused with a box and never
// starts.
void tst_Probedesk::emptyMotorListIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("out of range") << "0,248,-1";
}

void tst_Probedesk::emptyMotorListIsRefused()
{
    QFETCH(QString, text);
    m_page->addLine(debugLine("01 03", 0, true));
    child<QCheckBox>("checkBox_sendToMotors")->setChecked(true);
    child<QLineEdit>("lineEdit_motorList")->setText(text);
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    autoSendButton()->click();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("请填写电机列表"));
    QCOMPARE(autoSendButton()->text(), QStringLiteral("自动发送"));
    // Gives a wrongly started thread time to send something before checking that nothing was sent.
    QTest::qWait(50);
    QVERIFY(m_recorder->frames().isEmpty());
}

// While a run is active the button reads "停止发送"; a click only asks the
// run to end, and the caption comes back when the thread has ended.
void tst_Probedesk::autoSendButtonStartsAndStops()
{
    // The interval of 100000 ms keeps the run waiting after its first frame, so the stop click
    // lands in the middle of the run.
    m_page->addLine(debugLine("01 03", 100000, true));
    child<QSpinBox>("spinBox_sendTimes")->setValue(3);
    autoSendButton()->click();
    QCOMPARE(autoSendButton()->text(), QStringLiteral("停止发送"));
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), 1, Timeout);

    autoSendButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(autoSendButton()->text(), QStringLiteral("自动发送"), Timeout);
    QCOMPARE(m_recorder->frames().size(), 1);

    // A new run starts from the table as it is now.
    table()->item(0, 0)->setText(QStringLiteral("02 04"));
    table()->item(0, 1)->setText(QStringLiteral("0"));
    child<QSpinBox>("spinBox_sendTimes")->setValue(2);
    child<QSpinBox>("spinBox_timeInterval")->setValue(1);
    autoSendButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(autoSendButton()->text(), QStringLiteral("自动发送"), Timeout);
    // The recorder was not cleared, so the list starts with the first run's frame. Then come two
    // rounds of "02 04", showing that the edited cells were read when the new run started.
    QCOMPARE(m_recorder->datas(),
             QVector<QByteArray>({QByteArray::fromHex("0103"), QByteArray::fromHex("0204"),
                                  QByteArray::fromHex("0204")}));
}

// The auto-send thread shows no box: each checked row it cannot send is
// named in the run log once per run, and the good rows still go out.
void tst_Probedesk::autoSendNamesRowsItCannotSend()
{
    // Rows 2 and 4 are checked but cannot be sent. Row 3 cannot be sent either, but it is
    // unchecked and so is not named. With 3 rounds each bad row is still named once, and the
    // second pass with 1 round names both again. Rows 1 and 5 get interval 0.
    takeRunLogErrors(QStringLiteral("AutoDebugThread"));
    addLines({"01 03", "01 0G", "02 0G", "03", "04 03"}, "xx-xx");
    table()->item(0, 1)->setText(QStringLiteral("0"));
    table()->item(4, 1)->setText(QStringLiteral("0"));
    child<QSpinBox>("spinBox_timeInterval")->setValue(1);
    const QStringList named = {"第2行无法发送：“0G”不是十六进制字节（00~FF，字节之间以空格分隔）",
                               "第4行无法发送：只有1个字节，至少需要地址和功能码2个字节"};
    for (int rounds : {3, 1}) {
        // Clears what earlier passes recorded, so each pass is compared only with its own frames.
        m_recorder->restart();
        child<QSpinBox>("spinBox_sendTimes")->setValue(rounds);
        ModalAnswerer answerer; // none expected: one would fail the test
        autoSendButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(autoSendButton()->text(), QStringLiteral("自动发送"), Timeout);
        QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
        QVector<QByteArray> sent;
        for (int round = 0; round < rounds; ++round)
            sent << QByteArray::fromHex("0103") << QByteArray::fromHex("0403");
        QCOMPARE(m_recorder->datas(), sent);
        QCOMPARE(takeRunLogErrors(QStringLiteral("AutoDebugThread")), named);
    }
}

void tst_Probedesk::busClosedEndsAutoSend_data()
{
    QTest::addColumn<bool>("running");

    QTest::newRow("during a run") << true;
    QTest::newRow("idle") << false;
}

// With the bus gone, a run ends at once: its thread joined and the button
// back to "自动发送". The thread's own end notice comes later, when the user
// may have started the next run: it must leave that one's button alone.
void tst_Probedesk::busClosedEndsAutoSend()
{
    // The thread is a child of the page and is reused across runs, so the same object is checked
    // both before and after onBusClosed.
    QFETCH(bool, running);
    m_page->addLine(debugLine("01 03", 100000, true));
    auto *thread = m_page->findChild<AutoDebugThread *>();
    QVERIFY(thread);
    if (running) {
        autoSendButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), 1, Timeout);
    }

    // onBusClosed ends the run synchronously. Right after it returns, the thread is no longer
    // running and the caption is back.
    m_page->onBusClosed();
    QVERIFY(!thread->isRunning());
    QCOMPARE(autoSendButton()->text(), QStringLiteral("自动发送"));
    QCOMPARE(m_recorder->frames().size(), running ? 1 : 0);

    // Started again before the old run's end notice is handed over.
    autoSendButton()->click();
    QCoreApplication::sendPostedEvents(m_page.get(), QEvent::MetaCall);
    QCOMPARE(autoSendButton()->text(), QStringLiteral("停止发送"));
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), running ? 2 : 1, Timeout);
    QVERIFY(thread->isRunning());
}

void tst_Probedesk::onlineMotorsFillTheList()
{
    // The device tree gets a root item with motors 2 and 7 and is registered in the Fieldlink
    // singleton. The button then fills the list with "2,7,", and the trailing empty part is
    // skipped when the run parses it.
    QTreeWidget treeWidget;
    Devgrove tree;
    tree.bindUI(&treeWidget);
    Fieldlink::getInstance().setDeviceTree(&tree);
    tree.addRootItem(QStringLiteral("Modbus Master"));
    tree.addMotor(2);
    tree.addMotor(7);
    m_page->show();
    child<QCheckBox>("checkBox_sendToMotors")->click();
    child<QToolButton>("toolButton_onlineMotors")->click();
    QCOMPARE(child<QLineEdit>("lineEdit_motorList")->text(), QStringLiteral("2,7,"));

    m_page->addLine(debugLine("01 03", 0, true));
    autoSendButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(autoSendButton()->text(), QStringLiteral("自动发送"), Timeout);
    // The checked row "01 03" goes once to each listed motor with its first byte replaced by the
    // address.
    QCOMPARE(m_recorder->datas(),
             QVector<QByteArray>({QByteArray::fromHex("0203"), QByteArray::fromHex("0703")}));

    tree.deleteRootItem();
    child<QToolButton>("toolButton_onlineMotors")->click();
    QCOMPARE(child<QLineEdit>("lineEdit_motorList")->text(), QString());
    // tree is a local object, so the singleton is cleared before tree is destroyed at the end of
    // the function.
    Fieldlink::getInstance().setDeviceTree(nullptr);
}

void tst_Probedesk::saveAndLoadThroughDialogs()
{
    // cleanup and init are called by hand so each format starts from a fresh page and directory.
    for (const QString &name : {QStringLiteral("lines.json"), QStringLiteral("lines.xlsx")}) {
        cleanup();
        init();
        m_page->addLine(debugLine("01 03 00 00 00 02", 20, true, QStringLiteral("读")));
        m_page->addLine(debugLine("02 06", 0, false, QStringLiteral("007")));
        const QStringList saved = rows();
        ModalAnswerer answerer;
        answerer.chooseFile(path(name));
        m_page->saveDebugDatas();
        QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
        // The file dialog is the only thing shown on save; a successful save shows no box. The
        // file-name field stays empty after saving and shows the path after loading.
        QCOMPARE(answerer.shown().size(), 1); // the dialog, no message
        QVERIFY(QFile::exists(path(name)));
        QCOMPARE(child<QLineEdit>("lineEdit_cfgFile")->text(), QString());

        // The extra row must be gone after the load, which shows that loading replaces the table
        // instead of appending to it.
        m_page->addLine(debugLine("FF", 1));
        answerer.chooseFile(path(name));
        m_page->loadDebugDatas();
        QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
        QCOMPARE(rows(), saved);
        QCOMPARE(child<QLineEdit>("lineEdit_cfgFile")->text(), path(name));
    }
}

// An unsupported suffix gives "文件格式有误" for both save and load, and so does JSON that is not an
// array. Saving as .xls and loading a .xlsx that is not a workbook give "文件打开失败".
void tst_Probedesk::fileProblemsAreShown_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // written before a load
    QTest::addColumn<QString>("message");

    QTest::newRow("save, unsupported suffix")
            << true << "lines.txt" << QByteArray() << "文件格式有误";
    QTest::newRow("save, old workbook format")
            << true << "lines.xls" << QByteArray() << "文件打开失败";
    QTest::newRow("load, unsupported suffix")
            << false << "lines.txt" << QByteArray("[]") << "文件格式有误";
    QTest::newRow("load, not an array")
            << false << "lines.json" << QByteArray("{}") << "文件格式有误";
    QTest::newRow("load, not a workbook")
            << false << "lines.xlsx" << QByteArray("{}") << "文件打开失败";
}

// A failed load keeps the user's table and the name shown; a failed save
// leaves no file.
void tst_Probedesk::fileProblemsAreShown()
{
    QFETCH(bool, saving);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    m_page->addLine(debugLine("01 03", 20, true, QStringLiteral("读")));
    m_page->addLine(debugLine("02 06 00 01", 0, false));
    const QStringList before = rows();
    if (!saving) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ModalAnswerer answerer;
    answerer.chooseFile(path(name));
    answerer.pressButton(QMessageBox::Ok);
    saving ? m_page->saveDebugDatas() : m_page->loadDebugDatas();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // Entry 0 is the file dialog and entry 1 is the error box. After a failure the table and the
    // file-name field are unchanged, and a failed save creates no file.
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(1).text, message);
    if (saving)
        QVERIFY(!QFile::exists(path(name)));
    QCOMPARE(rows(), before);
    QCOMPARE(child<QLineEdit>("lineEdit_cfgFile")->text(), QString());
}

void tst_Probedesk::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("JSON") << "lines.json";
    QTest::newRow("workbook") << "lines.xlsx";
}

// A disk that fills during a save (here a limit on the file size): the old
// file stays as it was, the box says the save failed and the run log names
// the file and the system's reason.
void tst_Probedesk::failedSaveKeepsOldFile()
{
    QFETCH(QString, name);
    // The old file is 40 bytes and two saved lines come to more than the 64-byte limit, so the
    // write fails partway. The answers cover the replace question (Yes) and then the error box
    // (Ok): three shown items including the dialog.
    const QByteArray old(40, 'o');
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    m_page->addLine(debugLine("01 03 00 00 00 02", 20, true, QStringLiteral("读")));
    m_page->addLine(debugLine("02 06 00 01 00 02", 0, false, QStringLiteral("写")));
    takeRunLogErrors(QStringLiteral("Probedesk"));
    ModalAnswerer answerer;
    answerer.chooseFile(path(name));
    answerer.pressButton(QMessageBox::Yes); // replace the file
    answerer.pressButton(QMessageBox::Ok);
    {
        // The limit is scoped so it is lifted before the file is read back and checked.
        const FileSizeLimit limit(64);
        m_page->saveDebugDatas();
    }
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 3);
    QCOMPARE(answerer.shown().at(2).text, QStringLiteral("读取文件出错"));
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // The listing includes hidden files and must hold only the original, so the save left no extra
    // file behind in the directory.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    const QStringList errors = takeRunLogErrors(QStringLiteral("Probedesk"));
    QCOMPARE(errors.size(), 1);
    // The single run-log error must contain both the system's reason text and the native form of
    // the file's path.
    QVERIFY2(errors.at(0).contains(QStringLiteral("File too large")) &&
                     errors.at(0).contains(QDir::toNativeSeparators(path(name))),
             qPrintable(errors.at(0)));
}

void tst_Probedesk::destroyedDuringAutoSend()
{
    // The long interval keeps the thread waiting after its first frame. Destroying the page must
    // end the run within a second and send nothing more.
    m_page->addLine(debugLine("01 03", 100000, true));
    autoSendButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->frames().size(), 1, Timeout);
    QElapsedTimer ending;
    ending.start();
    m_page.reset();
    QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(m_recorder->frames().size(), 1);
}

// The page is a widget, so a full application object is needed.
QTEST_MAIN(tst_Probedesk)
#include "tst_probedesk.moc"
