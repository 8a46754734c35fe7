/*
 * Tests ModbusDataList against two bare table widgets. Frames go in through addFrame, and the
 * tests read back the frames table, the alarms table, the clipboard, a backup CSV file and the run
 * log. Before each test function, init makes a fresh temporary working directory and a fresh list
 * bound to fresh tables; cleanup tears them down in reverse. Frames carry a fixed timestamp, so
 * expected cell texts can be written out literally. File dialogs and message boxes are replaced: a
 * save-name prompt lambda returns a chosen path, and ModalAnswerer presses OK on the box shown.
 */
#include "modbusdatalist.h"

#include "algorithm.h"
#include "modalanswerer.h"
#include "runlogerrors.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Milliseconds for the QTRY waits; rows are awaited rather than expected to exist as soon as
// addFrame returns.
const int Timeout = 5000;

// The frame bytes are the given bytes plus the CRC16 appended by Algorithm::AppendCRC16, with a
// fixed time of 10:11:12.013 and 14 us; tables show this time as "T10:11:12.013.014".
DataFrame makeFrame(int direction, const QByteArray &withoutCrc)
{
    DataFrame frame;
    frame.direction = direction;
    frame.datas = withoutCrc;
    Algorithm::AppendCRC16(frame.datas);
    frame.timeText = QStringLiteral("10:11:12.013");
    frame.timeTextUs = 14;
    return frame;
}

// Dereferences item(0, column) without a check, so row 0 must exist and every one of its cells
// must hold an item.
QStringList firstRow(const QTableWidget *table)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->item(0, column)->text();
    return texts;
}

} // namespace

class tst_ModbusDataList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headers();
    void frameCells_data();
    void frameCells();
    void copyPutsOnlyTheBytes_data();
    void copyPutsOnlyTheBytes();
    void backupLinesHoldFiveCells();
    void fileErrorsReachRunLog_data();
    void fileErrorsReachRunLog();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTableWidget> m_frames;
    std::unique_ptr<QTableWidget> m_alarms;
    std::unique_ptr<ModbusDataList> m_list;
};

void tst_ModbusDataList::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // With the temporary directory as the working directory, any file opened by a relative path
    // lands where cleanup removes it.
    QDir::setCurrent(m_dir->path());
    m_frames.reset(new QTableWidget);
    m_alarms.reset(new QTableWidget);
    m_list.reset(new ModbusDataList);
    m_list->bindUI(m_frames.get(), m_alarms.get());
}

void tst_ModbusDataList::cleanup()
{
    // The list goes first because it was bound to the tables; destroying it also writes pending
    // backup frames.
    m_list.reset();
    m_frames.reset();
    m_alarms.reset();
    // Leaves the temporary directory before deleting it, so it is no longer the working directory
    // when removed.
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void tst_ModbusDataList::headers()
{
    QStringList frameTitles;
    for (int column = 0; column < m_frames->columnCount(); ++column)
        frameTitles << m_frames->horizontalHeaderItem(column)->text();
    // The frames table has these four titles; the alarms table adds a fifth, remark column.
    QCOMPARE(frameTitles, QStringList({"序号", "时间", "方向", "Datas"}));
    QCOMPARE(m_alarms->columnCount(), 5);
    QCOMPARE(m_alarms->horizontalHeaderItem(4)->text(), QStringLiteral("备注"));
}

void tst_ModbusDataList::frameCells_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("datas"); // CRC appended
    QTest::addColumn<QString>("remark"); // empty: no alarm

    // Rows with a remark expect an alarm row, with the text chosen per row; a sent frame and the
    // six-byte frame expect none.
    QTest::newRow("exception reply") << 0 << QByteArray::fromHex("018302") << "非法数据地址";
    QTest::newRow("drive function 0xF8") << 0 << QByteArray::fromHex("01F801") << "非法功能";
    QTest::newRow("unknown exception code") << 0 << QByteArray::fromHex("018307") << "未知错误";
    QTest::newRow("sent frame with error bit") << 1 << QByteArray::fromHex("018302") << "";
    QTest::newRow("six bytes") << 0 << QByteArray::fromHex("01830200") << "";
    QTest::newRow("normal reply") << 0 << QByteArray::fromHex("0103020001") << "";
}

void tst_ModbusDataList::frameCells()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, datas);
    QFETCH(QString, remark);

    const DataFrame frame = makeFrame(direction, datas);
    m_list->addFrame(frame);
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 1, Timeout);

    // Expected cells: serial 1, the fixed time, 发送 for direction 1 and 接收 otherwise, and the whole
    // frame with its CRC as spaced hex.
    QStringList expected{"1", "T10:11:12.013.014", direction == 1 ? "发送" : "接收",
                         Algorithm::ByteArray2String(frame.datas, true)};
    // Confirms the expected hex is in its spaced form, so the comparison checks the spacing too.
    QVERIFY(expected.at(3).contains(QLatin1Char(' ')));
    QCOMPARE(firstRow(m_frames.get()), expected);

    if (remark.isEmpty()) {
        QCOMPARE(m_alarms->rowCount(), 0);
        return;
    }
    QCOMPARE(m_alarms->rowCount(), 1);
    // "expected << remark" appends in place: an alarm row repeats the four frame cells and adds
    // the remark.
    QCOMPARE(firstRow(m_alarms.get()), expected << remark);
}

void tst_ModbusDataList::copyPutsOnlyTheBytes_data()
{
    QTest::addColumn<bool>("alarmsTable");
    QTest::newRow("frames table") << false;
    QTest::newRow("alarms table") << true;
}

void tst_ModbusDataList::copyPutsOnlyTheBytes()
{
    QFETCH(bool, alarmsTable);
    QTableWidget *table = alarmsTable ? m_alarms.get() : m_frames.get();
    // The second frame raises an alarm, so its row is the last in both tables and is the row
    // copied.
    m_list->addFrame(makeFrame(0, QByteArray::fromHex("0103020001")));
    m_list->addFrame(makeFrame(0, QByteArray::fromHex("018402")));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 2, Timeout);
    // A known clipboard text first, so a copy that sets nothing fails the comparison.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    const int row = table->rowCount() - 1;
    const QPoint pos = table->visualRect(table->model()->index(row, 0)).center();
    // The test owns and deletes the returned menu; the first action must be the copy entry.
    std::unique_ptr<QMenu> menu(m_list->createContextMenu(table, pos));
    QAction *copy = menu->actions().at(0);
    QCOMPARE(copy->text(), QStringLiteral("复制"));
    copy->trigger();
    // Only the frame bytes with their CRC reach the clipboard, none of the row's other cells.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("01 84 02 C2 C1"));
}

void tst_ModbusDataList::backupLinesHoldFiveCells()
{
    const QString fileName = m_dir->filePath("backup.csv");
    // Stands in for the save dialog, so startRealtimeBackup opens this fixed path.
    m_list->setSaveFileNamePrompt(
            [&](QWidget *, const QString &, const QString &, const QString &) { return fileName; });
    m_list->startRealtimeBackup();
    QVERIFY(m_list->isBackupRunning());
    m_list->addFrame(makeFrame(1, QByteArray::fromHex("010300000001")));
    m_list->addFrame(makeFrame(0, QByteArray::fromHex("018302")));
    m_list.reset(); // pending frames are written on the way out

    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Skipping empty parts makes a trailing newline irrelevant.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The header has four titles, but each frame line has five cells; the sent frame's empty
    // remark leaves a trailing comma.
    QCOMPARE(lines,
             QStringList({"序号,时间,方向,Datas",
                          "1,T10:11:12.013.014,发送,01 03 00 00 00 01 84 0A,",
                          "2,T10:11:12.013.014,接收,01 83 02 C0 F1,非法数据地址"}));
}

void tst_ModbusDataList::fileErrorsReachRunLog_data()
{
    QTest::addColumn<bool>("exporting"); // else a backup start
    QTest::addColumn<QString>("failure");
    QTest::newRow("export") << true << "导出失败，无法打开文件";
    QTest::newRow("backup") << false << "实时备份未能开始，无法打开文件";
}

// The frame log's file errors are the program's: they go to the run log
// under the frame log's name, beside the box the user sees.
void tst_ModbusDataList::fileErrorsReachRunLog()
{
    QFETCH(bool, exporting);
    QFETCH(QString, failure);
    QFile plain(m_dir->filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // plain.txt is a regular file, so opening a path below it fails with "Not a directory".
    const QString fileName = m_dir->filePath("plain.txt/out.csv"); // under a file: even root fails
    m_list->setSaveFileNamePrompt(
            [&](QWidget *, const QString &, const QString &, const QString &) { return fileName; });
    m_list->addFrame(makeFrame(0, QByteArray::fromHex("0103020001")));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 1, Timeout);
    // Drains earlier Wirelog entries, so only the errors from this export or backup start are
    // compared.
    takeRunLogErrors(QStringLiteral("Wirelog"));

    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    if (exporting)
        m_list->exportTableWidget(m_frames.get());
    else
        m_list->startRealtimeBackup();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("提示"));
    // Expected entry: the row's failure text, then the native path, then the system error text.
    QCOMPARE(takeRunLogErrors(QStringLiteral("Wirelog")),
             QStringList{QStringLiteral("%1: %2: Not a directory")
                                 .arg(failure, QDir::toNativeSeparators(fileName))});
}

QTEST_MAIN(tst_ModbusDataList)
#include "tst_modbusdatalist.moc"
