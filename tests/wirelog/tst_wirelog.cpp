/*
 * Tests Wirelog, which shows bus frames in a frame table and an alarm table, offers a context menu
 * on both, exports a table as CSV, and keeps a realtime backup file that moves to a new file past
 * a size limit. Each test runs in a fresh temporary folder that is also the current directory,
 * with two tables bound through bindUI and a TestLog whose file-name prompt answers from a queue
 * and records every call. Frames given to addFrame show only later, so tests wait with
 * QTRY_COMPARE until the rows appear. ModalAnswerer answers or reports any modal box,
 * FileSizeLimit makes writes fail, and cleanup restores the static row cap s_maxLine to 10000.
 */
#include "wirelog.h"

#include "filesizelimit.h"
#include "modalanswerer.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QQueue>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QThread>

#include <memory>

namespace {

// Milliseconds allowed for every QTRY wait and thread wait.
const int Timeout = 5000;

// The defaults give a two-byte payload and a time of "09:30:15.120" with 45 microseconds, which
// the rows show as "T09:30:15.120.045".
DataFrame makeFrame(int direction, const QByteArray &datas = QByteArray("\x01\x03", 2),
                    const QString &timeText = QStringLiteral("09:30:15.120"), int timeTextUs = 45)
{
    DataFrame frame;
    frame.direction = direction;
    frame.datas = datas;
    frame.timeText = timeText;
    frame.timeTextUs = timeTextUs;
    frame.timestamp = 123456789; // the bus device's clock: not shown
    return frame;
}

// TestLog::parseFrame marks a frame as an alarm when its payload starts with "alarm", so this
// frame goes to both tables.
DataFrame alarmFrame()
{
    return makeFrame(DataFrame::Received, QByteArray("alarm"));
}

// Returns an empty array when the file cannot be opened, so a check on a missing file compares
// against empty bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Places a file cannot be opened at, even by root: under a missing folder,
// under a plain file, and where a folder stands. 'failure' is what is said;
// a folder in place of the file is refused by the system or by Qt itself.
void addUnopenableRows(const QString &failure, const QString &folderReason)
{
    QTest::addColumn<QString>("fileName"); // relative to the test's folder
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/out.csv" << failure << "No such file or directory";
    QTest::newRow("parent is a file") << "plain.txt/out.csv" << failure << "Not a directory";
    QTest::newRow("folder in place of the file") << "folder.csv" << failure << folderReason;
}

// Makes the plain file and the folder that addUnopenableRows() names.
bool makeObstacles(const QDir &dir)
{
    // True only if the plain file received all 6 bytes and the folder was created. Tests check it
    // before using the rows from addUnopenableRows().
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    return plain.open(QIODevice::WriteOnly) && plain.write("plain\n") == 6 &&
            dir.mkdir(QStringLiteral("folder.csv"));
}

// Collects the first argument of each emission as text. The tests use it for the messages of
// fileErrorOccurred.
QStringList spiedTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// Each box shown, as "title: text".
QStringList boxes(const ModalAnswerer &answerer)
{
    QStringList texts;
    for (const ModalAnswerer::Shown &shown : answerer.shown())
        texts << shown.title + QStringLiteral(": ") + shown.text;
    return texts;
}

// Splits UTF-8 text at newlines and drops only the one empty piece after a final newline. So
// "a\nb\n" gives ["a", "b"], while an empty first line, such as a blank header, stays in the list.
QStringList lines(const QByteArray &bytes)
{
    QStringList result = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A frame list with test columns: frames starting with "alarm" are alarms,
// an extra cell beyond the columns pads backup lines, copies are recorded.
class TestLog : public Wirelog
{
public:
    // The arguments of one call of the save-file-name prompt, in the order they were passed.
    struct Prompt
    {
        QWidget *parent;
        QString caption;
        QString proposedName;
        QString filter;
    };

    // The frame headers are three columns, and the alarm headers add a fourth. The prompt records
    // each call and answers with the next queued name, or with an empty string once the queue is
    // empty, which the tests use as a cancelled dialog.
    TestLog()
    {
        m_frameHeaders << QStringLiteral("序号") << QStringLiteral("时间")
                       << QStringLiteral("方向");
        m_alarmHeaders = m_frameHeaders;
        m_alarmHeaders << QStringLiteral("备注");
        setSaveFileNamePrompt([this](QWidget *parent, const QString &caption,
                                     const QString &proposedName, const QString &filter) {
            prompts.append(Prompt{parent, caption, proposedName, filter});
            return fileNames.isEmpty() ? QString() : fileNames.dequeue();
        });
    }

    // Stops the backup while the TestLog part still exists. During ~Wirelog, virtual calls would
    // no longer reach these overrides.
    ~TestLog() override { stopRealtimeBackup(); }

    // The base class fills its cells first. The alarm flag is then replaced by the payload check,
    // and a fourth cell holds "报警" or stays empty. Each frame takes at most one queued padding as
    // a fifth cell, which only the backup lines carry. The rotation tests use it to make a line
    // megabytes long.
    void parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm) override
    {
        Wirelog::parseFrame(frame, items, bAlarm);
        bAlarm = frame.datas.startsWith("alarm");
        items << (bAlarm ? QStringLiteral("报警") : QString());
        if (!paddings.isEmpty())
            items << paddings.dequeue();
    }

    // Records the number cell of the copied row instead of touching the clipboard, so copy tests
    // can compare frame numbers.
    void copyFrame(QTableWidget *tableWidget, int nRow) override
    {
        copied << tableWidget->item(nRow, 0)->text();
    }

    using Wirelog::m_alarmHeaders;
    using Wirelog::m_frameHeaders;

    QQueue<QString> fileNames; // answers of the file-name prompt
    // Every prompt call, in order; tests read its parent, caption, proposed name and filter.
    QList<Prompt> prompts;
    QQueue<QString> paddings; // extra cell of the next frames
    // Number cells of the rows that copyFrame received.
    QStringList copied;
};

} // namespace

class tst_Wirelog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framesFromWorkerThreads();
    void rowContents_data();
    void rowContents();
    void alarmsGoToBothTables();
    void clearing();
    void rowCap_data();
    void rowCap();
    void cellsAreReadOnly_data();
    void cellsAreReadOnly();
    void timeColumnFitsItsText();

    void menuEntries_data();
    void menuEntries();
    void menuClearAndBackupEntries();
    void menuWithoutSender();
    void copyFollowsClickedFrame_data();
    void copyFollowsClickedFrame();

    void exportTable_data();
    void exportTable();
    void exportCancelled();
    void exportUnopenable_data();
    void exportUnopenable();
    void exportOnFullDiskKeepsOldFile();
    void exportThroughFileDialog();
    void utf8UnderCLocale();

    void backup();
    void backupCancelled();
    void backupStartFails_data();
    void backupStartFails();
    void stopWritesPendingFrames();
    void destructorWritesPendingFrames();
    void rotation();
    void rotationKeepsExistingFiles();
    void rotationFailureIsReported_data();
    void rotationFailureIsReported();
    void writeFailureStopsBackup_data();
    void writeFailureStopsBackup();
    void writeFrameToFile_data();
    void writeFrameToFile();

private:
    // Waits until the frame table has grown by count rows, but never beyond s_maxLine. Once the
    // cap is reached, the row count stays at the cap.
    void addAndShow(int count, int direction = DataFrame::Received);
    void addAlarmsAndShow(int count);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList column0(QTableWidget *table) const;
    QString lastNumber(QTableWidget *table) const;
    QStringList menuTexts(QMenu *menu) const;
    QList<bool> menuEnabled(QMenu *menu) const;
    QPoint rowPos(QTableWidget *table, int row) const;
    QString backupMenuText();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTableWidget> m_frames;
    std::unique_ptr<QTableWidget> m_alarms;
    std::unique_ptr<TestLog> m_log;
};

// The current directory is the temporary folder, so relative names and the proposed backup names
// land there. The 400x600 size gives the tables a viewport in which rowPos() and the "below the
// rows" point both fall.
void tst_Wirelog::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QDir::setCurrent(m_dir->path());
    m_frames.reset(new QTableWidget);
    m_alarms.reset(new QTableWidget);
    m_frames->resize(400, 600);
    m_alarms->resize(400, 600);
    m_log.reset(new TestLog);
    m_log->bindUI(m_frames.get(), m_alarms.get());
}

// The log goes first, so its destructor's stop runs while the tables bound to it still exist. The
// cap is reset for the next test, and the temporary folder is left before it is deleted.
void tst_Wirelog::cleanup()
{
    m_log.reset();
    m_frames.reset();
    m_alarms.reset();
    Wirelog::s_maxLine = 10000;
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void tst_Wirelog::addAndShow(int count, int direction)
{
    const int expected = m_frames->rowCount() + count;
    for (int i = 0; i < count; ++i)
        m_log->addFrame(makeFrame(direction));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), qMin(expected, Wirelog::s_maxLine), Timeout);
}

void tst_Wirelog::addAlarmsAndShow(int count)
{
    const int expected = m_alarms->rowCount() + count;
    for (int i = 0; i < count; ++i)
        m_log->addFrame(alarmFrame());
    QTRY_COMPARE_WITH_TIMEOUT(m_alarms->rowCount(), qMin(expected, Wirelog::s_maxLine), Timeout);
}

QStringList tst_Wirelog::column0(QTableWidget *table) const
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, 0)->text();
    return texts;
}

// Gives an empty text for a table without rows, so a wait on the last number simply keeps polling.
QString tst_Wirelog::lastNumber(QTableWidget *table) const
{
    const int row = table->rowCount() - 1;
    return row >= 0 ? table->item(row, 0)->text() : QString();
}

QStringList tst_Wirelog::menuTexts(QMenu *menu) const
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

QList<bool> tst_Wirelog::menuEnabled(QMenu *menu) const
{
    QList<bool> enabled;
    for (const QAction *action : menu->actions())
        enabled << action->isEnabled();
    return enabled;
}

// The centre of the row's first cell in viewport coordinates, the same coordinates a context-menu
// request uses.
QPoint tst_Wirelog::rowPos(QTableWidget *table, int row) const
{
    return table->visualRect(table->model()->index(row, 0)).center();
}

// The backup entry of the context menu: what the user is told of its state.
QString tst_Wirelog::backupMenuText()
{
    // The fourth action is the backup entry. value(3) gives null when the menu has fewer actions,
    // and then an empty text is returned.
    std::unique_ptr<QMenu> menu(m_log->createContextMenu(m_frames.get(), QPoint()));
    return menu->actions().value(3) ? menu->actions().at(3)->text() : QString();
}

// addFrame is called from threads other than the GUI thread. With four threads of 300 frames each
// plus the first frame, 1201 rows must show, numbered 1 to 1201 in order, so the numbering has no
// gaps or duplicates under concurrent calls.
void tst_Wirelog::framesFromWorkerThreads()
{
    std::unique_ptr<QThread> first(QThread::create([this] { m_log->addFrame(makeFrame(1)); }));
    first->start();
    QVERIFY(first->wait(Timeout));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 1, Timeout);
    QCOMPARE(m_frames->item(0, 0)->text(), QStringLiteral("1"));

    // Several senders at once: every frame shows, numbered without gaps.
    const int Threads = 4;
    const int PerThread = 300;
    std::vector<std::unique_ptr<QThread>> senders;
    for (int t = 0; t < Threads; ++t) {
        senders.emplace_back(QThread::create([this] {
            for (int i = 0; i < PerThread; ++i)
                m_log->addFrame(makeFrame(0));
        }));
        senders.back()->start();
    }
    for (auto &sender : senders)
        QVERIFY(sender->wait(Timeout));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 1 + Threads * PerThread, Timeout);
    const QStringList numbers = column0(m_frames.get());
    for (int row = 0; row < numbers.size(); ++row)
        QCOMPARE(numbers.at(row), QString::number(row + 1));
}

// The time cell is "T", the time text, a dot and the microseconds padded to three digits (7 gives
// "007"). A time text that is not a valid time, such as "garbage" or hour 24, leaves only "T.045".
// Direction 0 has a white background and any other value, 7 included, is grey 245. In these rows
// only direction 1 shows "发送"; 7 shows "接收".
void tst_Wirelog::rowContents_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<int>("timeTextUs");
    QTest::addColumn<QString>("timeCell");
    QTest::addColumn<QString>("directionCell");
    QTest::addColumn<QColor>("color");

    QTest::newRow("received") << 0 << "09:30:15.120" << 45 << "T09:30:15.120.045"
                              << "接收" << QColor(255, 255, 255);
    QTest::newRow("sent") << 1 << "23:59:59.999" << 7 << "T23:59:59.999.007"
                          << "发送" << QColor(245, 245, 245);
    QTest::newRow("sent, whole millisecond") << 1 << "00:00:00.000" << 0 << "T00:00:00.000.000"
                                             << "发送" << QColor(245, 245, 245);
    QTest::newRow("time text no time") << 0 << "garbage" << 45 << "T.045"
                                       << "接收" << QColor(255, 255, 255);
    QTest::newRow("time text hour 24") << 0 << "24:00:00.000" << 45 << "T.045"
                                       << "接收" << QColor(255, 255, 255);
    QTest::newRow("other direction counts as sent")
            << 7 << "12:00:00.500" << 999 << "T12:00:00.500.999"
            << "接收" << QColor(245, 245, 245);
}

// Only the three header columns show; the alarm cell that parseFrame appends has no column here. A
// frame that is not an alarm adds no alarm row.
void tst_Wirelog::rowContents()
{
    QFETCH(int, direction);
    QFETCH(QString, timeText);
    QFETCH(int, timeTextUs);
    QFETCH(QString, timeCell);
    QFETCH(QString, directionCell);
    QFETCH(QColor, color);

    m_log->addFrame(makeFrame(direction, QByteArray("\x01\x03", 2), timeText, timeTextUs));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 1, Timeout);
    QCOMPARE(m_frames->columnCount(), 3);
    QCOMPARE(m_frames->horizontalHeaderItem(2)->text(), QStringLiteral("方向"));
    QCOMPARE(m_frames->item(0, 0)->text(), QStringLiteral("1"));
    QCOMPARE(m_frames->item(0, 1)->text(), timeCell);
    QCOMPARE(m_frames->item(0, 2)->text(), directionCell);
    for (int column = 0; column < 3; ++column) {
        const QBrush brush = m_frames->item(0, column)->background();
        QCOMPARE(brush.color(), color);
        QCOMPARE(brush.style(), Qt::SolidPattern);
    }
    QCOMPARE(m_alarms->rowCount(), 0);
}

// The alarm row repeats the frame's number (2, its place among all frames) and its time cell, and
// its fourth column shows the alarm mark. The alarm frame still takes its place in the frame
// table.
void tst_Wirelog::alarmsGoToBothTables()
{
    m_log->addFrame(makeFrame(0));
    m_log->addFrame(alarmFrame());
    m_log->addFrame(makeFrame(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 3, Timeout);
    QCOMPARE(m_alarms->rowCount(), 1);
    QCOMPARE(m_alarms->columnCount(), 4);
    QCOMPARE(m_alarms->item(0, 0)->text(), QStringLiteral("2"));
    QCOMPARE(m_alarms->item(0, 1)->text(), m_frames->item(1, 1)->text());
    QCOMPARE(m_alarms->item(0, 3)->text(), QStringLiteral("报警"));
}

// Clearing the alarm table leaves the frames, and numbering goes on at 3. Once the frame table is
// cleared too, the next frame is numbered 1 again in both tables. A null table is ignored.
void tst_Wirelog::clearing()
{
    addAlarmsAndShow(2);
    m_log->clearTableWidget(m_alarms.get());
    QCOMPARE(m_alarms->rowCount(), 0);
    QCOMPARE(m_frames->rowCount(), 2);
    addAndShow(1);
    QCOMPARE(m_frames->item(2, 0)->text(), QStringLiteral("3"));

    m_log->clearTableWidget(m_frames.get());
    QCOMPARE(m_frames->rowCount(), 0);
    m_log->clearTableWidget(nullptr);
    addAlarmsAndShow(1);
    QCOMPARE(column0(m_frames.get()), QStringList{QStringLiteral("1")});
    QCOMPARE(column0(m_alarms.get()), QStringList{QStringLiteral("1")});
}

// With a cap of 5, six frames arrive one at a time or in one batch, and fifteen arrive in one
// burst. In each case both tables keep only the last five numbers, for example 11 to 15.
void tst_Wirelog::rowCap_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("perBatch");

    QTest::newRow("one past the cap, frame by frame") << 6 << 1;
    QTest::newRow("one past the cap, one batch") << 6 << 6;
    QTest::newRow("burst of three caps") << 15 << 15;
}

void tst_Wirelog::rowCap()
{
    QFETCH(int, frames);
    QFETCH(int, perBatch);
    Wirelog::s_maxLine = 5;

    // Waits on the last number rather than on the row count, because the count stops changing once
    // the cap is reached.
    for (int sent = 0; sent < frames; sent += perBatch) {
        for (int i = 0; i < perBatch; ++i)
            m_log->addFrame(alarmFrame());
        QTRY_COMPARE_WITH_TIMEOUT(lastNumber(m_frames.get()), QString::number(sent + perBatch),
                                  Timeout);
    }
    QStringList expected;
    for (int number = frames - 4; number <= frames; ++number)
        expected << QString::number(number);
    QCOMPARE(column0(m_frames.get()), expected);
    QCOMPARE(column0(m_alarms.get()), expected);
}

void tst_Wirelog::cellsAreReadOnly_data()
{
    QTest::addColumn<bool>("alarms");
    QTest::newRow("frames table") << false;
    QTest::newRow("alarms table") << true;
}

// A logged frame cannot be rewritten by the user, so copy and export give
// what went over the wire.
void tst_Wirelog::cellsAreReadOnly()
{
    // Tries three ways into an editor for the number and time cells: a double click, F2, and
    // editItem. The keystrokes go to whatever has focus. Afterwards the texts must be unchanged
    // and the viewport must hold no line edit.
    QFETCH(bool, alarms);
    addAlarmsAndShow(1);
    QTableWidget *table = alarms ? m_alarms.get() : m_frames.get();
    table->show();
    // The window must be active, or the mouse and key events would not reach the table.
    QVERIFY(QTest::qWaitForWindowActive(table));
    const QStringList before = QStringList()
            << table->item(0, 0)->text() << table->item(0, 1)->text();

    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem *item = table->item(0, column);
        QVERIFY(!(item->flags() & Qt::ItemIsEditable));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                           table->visualItemRect(item).center());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("edited"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        table->setCurrentItem(item);
        QTest::keyClick(table, Qt::Key_F2);
        QTest::keyClicks(table, QStringLiteral("typed"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        table->editItem(item);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("more"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QCOMPARE(QStringList() << table->item(0, 0)->text() << table->item(0, 1)->text(), before);
    QVERIFY(!table->viewport()->findChild<QLineEdit *>());
}

// The time cells keep their milliseconds and microseconds in view; the
// column is sized once, so a width the user chose stays while frames come.
void tst_Wirelog::timeColumnFitsItsText()
{
    m_log->addFrame(makeFrame(0, QByteArray("\x01\x03", 2), "23:58:58.888", 888));
    m_log->addFrame(alarmFrame());
    QTRY_COMPARE_WITH_TIMEOUT(m_alarms->rowCount(), 1, Timeout);
    for (QTableWidget *table : {m_frames.get(), m_alarms.get()}) {
        // sizeHintForColumn is called through QAbstractItemView, where it is public; QTableView
        // declares it protected.
        QAbstractItemView *view = table;
        QVERIFY2(table->columnWidth(1) >= view->sizeHintForColumn(1),
                 qPrintable(QStringLiteral("%1 < %2")
                                    .arg(table->columnWidth(1))
                                    .arg(view->sizeHintForColumn(1))));
    }
    // After the user sets a width of 40, later frames must leave it as it is.
    m_frames->setColumnWidth(1, 40);
    addAndShow(3);
    QCOMPARE(m_frames->columnWidth(1), 40);
}

// The menu always has four entries. Copy needs a click on a row, clear and export need at least
// one row, and the backup entry is always enabled, with a text that follows whether the backup
// runs. A clickedRow of -1 uses a point just above the bottom of the viewport, which three rows do
// not reach.
void tst_Wirelog::menuEntries_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clickedRow"); // -1: below the last row
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("enabled");

    const QStringList idle{"复制", "清空", "导出...", "开始实时备份"};
    const QStringList running{"复制", "清空", "导出...", "停止实时备份"};
    QTest::newRow("empty table") << 0 << -1 << false << idle
                                 << QList<bool>{false, false, false, true};
    QTest::newRow("click on a row")
            << 3 << 1 << false << idle << QList<bool>{true, true, true, true};
    QTest::newRow("click below the rows")
            << 3 << -1 << false << idle << QList<bool>{false, true, true, true};
    QTest::newRow("backup running")
            << 1 << 0 << true << running << QList<bool>{true, true, true, true};
}

void tst_Wirelog::menuEntries()
{
    QFETCH(int, rows);
    QFETCH(int, clickedRow);
    QFETCH(bool, backup);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, enabled);

    if (rows > 0)
        addAndShow(rows);
    // A queued name keeps the prompt from cancelling, so the backup really runs.
    if (backup) {
        m_log->fileNames.enqueue(path("backup.csv"));
        m_log->startRealtimeBackup();
        QVERIFY(m_log->isBackupRunning());
    }
    const QPoint pos = clickedRow >= 0 ? rowPos(m_frames.get(), clickedRow)
                                       : QPoint(5, m_frames->viewport()->height() - 2);
    std::unique_ptr<QMenu> menu(m_log->createContextMenu(m_frames.get(), pos));
    QCOMPARE(menuTexts(menu.get()), texts);
    QCOMPARE(menuEnabled(menu.get()), enabled);
}

// "清空" clears the table its menu was made for. The backup entry of the alarm table's menu still
// prompts with the frame table as parent, and triggering the entry again stops the backup.
void tst_Wirelog::menuClearAndBackupEntries()
{
    addAndShow(2);
    std::unique_ptr<QMenu> menu(
            m_log->createContextMenu(m_frames.get(), rowPos(m_frames.get(), 0)));
    menu->actions().at(1)->trigger(); // "清空"
    QCOMPARE(m_frames->rowCount(), 0);

    m_log->fileNames.enqueue(path("backup.csv"));
    menu.reset(m_log->createContextMenu(m_alarms.get(), QPoint()));
    menu->actions().at(3)->trigger(); // "开始实时备份"
    QVERIFY(m_log->isBackupRunning());
    QCOMPARE(m_log->prompts.last().parent, m_frames.get());

    menu.reset(m_log->createContextMenu(m_alarms.get(), QPoint()));
    menu->actions().at(3)->trigger(); // "停止实时备份"
    QVERIFY(!m_log->isBackupRunning());
}

void tst_Wirelog::menuWithoutSender()
{
    ModalAnswerer answerer; // closes and reports any menu that shows up
    addAndShow(1);
    // Called directly, not through a table's signal, so Qt gives the slot no sender. No menu must
    // appear and nothing must fail.
    m_log->ExecPopMenuOnTableWidget(rowPos(m_frames.get(), 0));
    QVERIFY(answerer.shown().isEmpty());
    QVERIFY(answerer.failures().isEmpty());
}

void tst_Wirelog::copyFollowsClickedFrame_data()
{
    QTest::addColumn<int>("framesDuringMenu");
    QTest::addColumn<QStringList>("copied");

    // Cap 5, frames 1-5 shown, the click is on frame 3 (row 2).
    QTest::newRow("nothing trimmed") << 0 << QStringList{"3"};
    // Two more frames trim frames 1 and 2, so frame 3 moves up; the copy must still reach frame 3.
    QTest::newRow("trimmed past other rows") << 2 << QStringList{"3"};
    // Three more frames trim frame 3 itself, so nothing is copied.
    QTest::newRow("clicked row trimmed away") << 3 << QStringList();
}

void tst_Wirelog::copyFollowsClickedFrame()
{
    QFETCH(int, framesDuringMenu);
    QFETCH(QStringList, copied);
    Wirelog::s_maxLine = 5;
    addAndShow(5);

    // While the menu is open, more frames arrive and the table is trimmed;
    // then "复制" is chosen.
    ModalAnswerer answerer;
    bool bAdded = false;
    const QString lastNumber = QString::number(5 + framesDuringMenu);
    // The frames are added only once, on the first call, through bAdded. The callback returns
    // false until the table shows the expected last number, and only then presses Return on the
    // first entry, "复制".
    answerer.answerWith(QStringLiteral("copy after trimming"), [&](QWidget *widget) {
        if (!bAdded) {
            for (int i = 0; i < framesDuringMenu; ++i)
                m_log->addFrame(makeFrame(0));
            bAdded = true;
        }
        if (this->lastNumber(m_frames.get()) != lastNumber)
            return false;
        auto menu = qobject_cast<QMenu *>(widget);
        menu->setActiveAction(menu->actions().at(0));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
        return true;
    });
    // Emitting the table's own signal makes the table the sender, unlike the direct call in
    // menuWithoutSender.
    emit m_frames->customContextMenuRequested(rowPos(m_frames.get(), 2));

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(m_log->copied, copied);
}

// The proposed name depends on the table, and the alarm table's header adds the fourth column.
void tst_Wirelog::exportTable_data()
{
    QTest::addColumn<bool>("alarmsTable");
    QTest::addColumn<QString>("proposedName");
    QTest::addColumn<QString>("header");

    QTest::newRow("frames table") << false << "datas.csv"
                                  << "序号,时间,方向";
    QTest::newRow("alarms table") << true << "alarms.csv"
                                  << "序号,时间,方向,备注";
}

void tst_Wirelog::exportTable()
{
    QFETCH(bool, alarmsTable);
    QFETCH(QString, proposedName);
    QFETCH(QString, header);
    QTableWidget *table = alarmsTable ? m_alarms.get() : m_frames.get();

    // This frame is sent with an empty payload, a time of "01:02:03.004" and 5 microseconds, which
    // give "T01:02:03.004.005". The export holds only the table's columns, unlike the backup.
    m_log->addFrame(makeFrame(1, QByteArray(), QStringLiteral("01:02:03.004"), 5));
    m_log->addFrame(alarmFrame());
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 2, Timeout);
    // An old file of that name is replaced, not appended to.
    QFile old(path("out.csv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the export\n");
    old.close();

    m_log->fileNames.enqueue(path("out.csv"));
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer; // none expected: one would fail the test
    m_log->exportTableWidget(table);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(spiedTexts(errors), QStringList());

    QCOMPARE(m_log->prompts.size(), 1);
    QCOMPARE(m_log->prompts.at(0).parent, table);
    QCOMPARE(m_log->prompts.at(0).caption, QStringLiteral("Save File"));
    QCOMPARE(m_log->prompts.at(0).proposedName, proposedName);
    QCOMPARE(m_log->prompts.at(0).filter, QStringLiteral("CSV Files (*.csv)"));

    QStringList expected{header};
    if (alarmsTable) {
        expected << "2,T09:30:15.120.045,接收,报警";
    } else {
        expected << "1,T01:02:03.004.005,发送"
                 << "2,T09:30:15.120.045,接收";
    }
    QCOMPARE(lines(readFile(path("out.csv"))), expected);
}

// A cancelled dialog is the user's choice: nothing is written or said.
void tst_Wirelog::exportCancelled()
{
    addAndShow(1);
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer; // none expected: one would fail the test
    // With no queued name the prompt returns empty, so nothing is written. A null table does not
    // even prompt, so the count of prompts stays 1 and the folder stays empty.
    m_log->exportTableWidget(m_frames.get());
    QCOMPARE(m_log->prompts.size(), 1);
    m_log->exportTableWidget(nullptr);
    QCOMPARE(m_log->prompts.size(), 1);

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(spiedTexts(errors), QStringList());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Wirelog::exportUnopenable_data()
{
    addUnopenableRows(QStringLiteral("导出失败，无法打开文件"),
                      QStringLiteral("Filename refers to a directory"));
}

// The user waits on the export: a box says it failed, and the run log gets
// the file and the system's reason. Nothing is left behind.
void tst_Wirelog::exportUnopenable()
{
    QFETCH(QString, fileName);
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    // Creates the plain file and the folder that the rows' paths run into.
    QVERIFY(makeObstacles(QDir(m_dir->path())));
    addAndShow(1);
    m_log->fileNames.enqueue(path(fileName));
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    m_log->exportTableWidget(m_frames.get());

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // Both messages use native separators. The run log text is "failure: path: reason", and the
    // box shows the same three parts on three lines under the title "提示".
    const QString native = QDir::toNativeSeparators(path(fileName));
    QCOMPARE(spiedTexts(errors),
             QStringList{QStringLiteral("%1: %2: %3").arg(failure, native, reason)});
    QCOMPARE(boxes(answerer),
             QStringList{QStringLiteral("提示: %1\n%2\n%3").arg(failure, native, reason)});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"folder.csv", "plain.txt"}));
    QCOMPARE(QDir(path("folder.csv")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// A disk that fills during an export (here a limit on the file size): the
// old file stays as it was, and the box and the run log say so with the
// system's reason.
void tst_Wirelog::exportOnFullDiskKeepsOldFile()
{
    addAndShow(20);
    const QByteArray old("old contents\n");
    QFile file(path("out.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(old), qint64(old.size()));
    file.close();

    m_log->fileNames.enqueue(path("out.csv"));
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    {
        // The limit lasts only for the export. Twenty rows exceed 256 bytes, and the limit is gone
        // before the old file is read back.
        const FileSizeLimit limit(256);
        m_log->exportTableWidget(m_frames.get());
    }
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    const QString native = QDir::toNativeSeparators(path("out.csv"));
    QCOMPARE(spiedTexts(errors),
             QStringList{QStringLiteral("导出失败，写入文件出错: %1: File too large").arg(native)});
    QCOMPARE(boxes(answerer),
             QStringList{QStringLiteral("提示: 导出失败，写入文件出错\n%1\nFile too large")
                                 .arg(native)});
    QCOMPARE(readFile(path("out.csv")), old);
    // Hidden files are listed as well, so a leftover temporary file of the failed export would
    // show; only out.csv may remain.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
}

void tst_Wirelog::exportThroughFileDialog()
{
    addAndShow(1);
    // An empty prompt function makes Wirelog open its own file dialog, which ModalAnswerer fills
    // in. The file then holds the header and one frame.
    m_log->setSaveFileNamePrompt(Wirelog::SaveFileNamePrompt());
    ModalAnswerer answerer;
    answerer.chooseFile(path("dialog.csv"));
    m_log->exportTableWidget(m_frames.get());

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("Save File"));
    QCOMPARE(lines(readFile(path("dialog.csv"))).size(), 2);
}

void tst_Wirelog::utf8UnderCLocale()
{
    QTextCodec *localeCodec = QTextCodec::codecForLocale();
    // With a Latin-1 locale codec, the export and the backup must still write UTF-8. The codec is
    // put back before the checks.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    addAlarmsAndShow(1);
    m_log->fileNames.enqueue(path("export.csv"));
    m_log->exportTableWidget(m_alarms.get());
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    m_log->stopRealtimeBackup();
    QTextCodec::setCodecForLocale(localeCodec);

    const QByteArray exportHeader = QStringLiteral("序号,时间,方向,备注\n").toUtf8();
    QVERIFY(readFile(path("export.csv")).startsWith(exportHeader));
    QVERIFY(readFile(path("export.csv")).endsWith(QStringLiteral(",接收,报警\n").toUtf8()));
    // The backup ran without frames, so it holds only the header line.
    QCOMPARE(readFile(path("backup.csv")), QStringLiteral("序号,时间,方向\n").toUtf8());
}

void tst_Wirelog::backup()
{
    m_log->fileNames.enqueue(path("backup.csv"));
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    m_log->startRealtimeBackup();
    QVERIFY(m_log->isBackupRunning());
    QCOMPARE(backupMenuText(), QStringLiteral("停止实时备份"));
    // The prompt has the frame table as parent and proposes "Datas" with 14 digits and ".csv".
    QCOMPARE(m_log->prompts.at(0).parent, m_frames.get());
    QCOMPARE(m_log->prompts.at(0).caption, QStringLiteral("Data Backup File"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Datas\\d{14}\\.csv$"))
                     .match(m_log->prompts.at(0).proposedName)
                     .hasMatch(),
             qPrintable(m_log->prompts.at(0).proposedName));

    // The padding is queued before the sent frame, so only frame 1's line carries it: an empty
    // alarm cell and then "extra".
    m_log->paddings << QStringLiteral("extra");
    m_log->addFrame(makeFrame(1));
    addAlarmsAndShow(1);
    m_log->stopRealtimeBackup();
    QVERIFY(!m_log->isBackupRunning());
    QCOMPARE(spiedTexts(errors), QStringList());
    // Backup lines hold every cell, also those no column shows.
    QCOMPARE(lines(readFile(path("backup.csv"))),
             QStringList({"序号,时间,方向", "1,T09:30:15.120.045,发送,,extra",
                          "2,T09:30:15.120.045,接收,报警"}));
}

// With no queued name the start is cancelled. The stop that follows on a backup that is not
// running adds no prompt, no box and no error, and the menu still offers to start.
void tst_Wirelog::backupCancelled()
{
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer; // none expected: one would fail the test
    m_log->startRealtimeBackup();
    QVERIFY(!m_log->isBackupRunning());
    m_log->stopRealtimeBackup();
    QCOMPARE(m_log->prompts.size(), 1);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(spiedTexts(errors), QStringList());
    QCOMPARE(backupMenuText(), QStringLiteral("开始实时备份"));
}

void tst_Wirelog::backupStartFails_data()
{
    addUnopenableRows(QStringLiteral("实时备份未能开始，无法打开文件"),
                      QStringLiteral("Is a directory"));
    // Opens, but not even the header line goes in.
    QTest::newRow("full device") << "/dev/full" << QStringLiteral("实时备份未能开始，写入文件出错")
                                 << "No space left on device";
}

// The user waits on the start: a box and the run log say why it did not
// start, and the menu still offers to start it.
void tst_Wirelog::backupStartFails()
{
    QFETCH(QString, fileName);
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    // Skips the /dev/full row on systems without that device.
    if (fileName.startsWith(QLatin1String("/dev/")) && !QFile::exists(fileName))
        QSKIP("needs /dev/full");
    QVERIFY(makeObstacles(QDir(m_dir->path())));
    // An absolute name such as /dev/full is used as it is; the others are placed in the test's
    // folder.
    const QString chosen = QDir::isAbsolutePath(fileName) ? fileName : path(fileName);
    m_log->fileNames.enqueue(chosen);
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::Ok);
    m_log->startRealtimeBackup();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QVERIFY(!m_log->isBackupRunning());
    QCOMPARE(backupMenuText(), QStringLiteral("开始实时备份"));
    const QString native = QDir::toNativeSeparators(chosen);
    QCOMPARE(spiedTexts(errors),
             QStringList{QStringLiteral("%1: %2: %3").arg(failure, native, reason)});
    QCOMPARE(boxes(answerer),
             QStringList{QStringLiteral("提示: %1\n%2\n%3").arg(failure, native, reason)});

    // Frames that follow only show; a backup on a good file starts.
    addAndShow(2);
    QCOMPARE(errors.size(), 1);
    m_log->fileNames.enqueue(path("good.csv"));
    m_log->startRealtimeBackup();
    QVERIFY(m_log->isBackupRunning());
    QCOMPARE(backupMenuText(), QStringLiteral("停止实时备份"));
    QCOMPARE(errors.size(), 1);
    // The successful start adds no second box.
    QCOMPARE(answerer.shown().size(), 1);
}

// Stopping right after addFrame must write all three pending frames, so the file has the header
// plus three lines. The table also holds the three rows at once, without a wait.
void tst_Wirelog::stopWritesPendingFrames()
{
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    for (int i = 0; i < 3; ++i)
        m_log->addFrame(makeFrame(0));
    m_log->stopRealtimeBackup(); // before the refresh had a chance
    QCOMPARE(lines(readFile(path("backup.csv"))).size(), 4);
    QCOMPARE(m_frames->rowCount(), 3);
}

// Destroying the log while frames are pending writes both of their lines. The second frame's empty
// alarm cell leaves a trailing comma.
void tst_Wirelog::destructorWritesPendingFrames()
{
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    m_log->addFrame(alarmFrame());
    m_log->addFrame(makeFrame(1));
    m_log.reset();
    QCOMPARE(lines(readFile(path("backup.csv"))),
             QStringList({"序号,时间,方向", "1,T09:30:15.120.045,接收,报警",
                          "2,T09:30:15.120.045,发送,"}));

    // The base class alone writes its own cells.
    {
        Wirelog plain;
        plain.setSaveFileNamePrompt([this](QWidget *, const QString &, const QString &,
                                           const QString &) { return path("plain.csv"); });
        plain.startRealtimeBackup();
        plain.addFrame(makeFrame(0));
    }
    // The plain Wirelog has no headers, so its header line is empty, and its lines hold only the
    // base cells.
    QCOMPARE(lines(readFile(path("plain.csv"))), QStringList({"", "1,T09:30:15.120.045,接收"}));
}

// The padding fills frame 1's line so that the header, the line start, the padding and a newline
// add up to exactly Limit, 10 MiB. The new file lies in the same folder, is named "Datas" with 14
// digits, and holds the header and frame 3.
void tst_Wirelog::rotation()
{
    const qint64 Limit = 0xA00000;
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    const QByteArray header = QStringLiteral("序号,时间,方向\n").toUtf8();
    const QByteArray lineStart = QStringLiteral("1,T09:30:15.120.045,接收,,").toUtf8();

    // The first line brings the file to exactly 10 MiB: not above, so the
    // second line still goes there; the third starts a new file.
    m_log->paddings << QString(int(Limit - header.size() - lineStart.size() - 1), QLatin1Char('x'));
    addAndShow(1);
    QCOMPARE(QFileInfo(path("backup.csv")).size(), Limit);
    addAndShow(1);
    QCOMPARE(m_log->backupFileName(), path("backup.csv"));
    addAndShow(1);
    m_log->stopRealtimeBackup();

    const QStringList oldLines = lines(readFile(path("backup.csv")));
    QCOMPARE(oldLines.size(), 3);
    QVERIFY(oldLines.at(2).startsWith(QStringLiteral("2,")));

    const QString newName = QFileInfo(m_log->backupFileName()).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^Datas\\d{14}\\.csv$")).match(newName).hasMatch(),
             qPrintable(newName));
    QCOMPARE(QFileInfo(m_log->backupFileName()).absolutePath(), m_dir->path());
    const QStringList newLines = lines(readFile(m_log->backupFileName()));
    QCOMPARE(newLines.size(), 2);
    QCOMPARE(newLines.at(0), QStringLiteral("序号,时间,方向"));
    QVERIFY(newLines.at(1).startsWith(QStringLiteral("3,")));
}

// Rotation must not overwrite a file that already exists under a name it may pick. With the next
// ten seconds' names all taken, it falls back to a "_1" suffix. The 10 MiB padding puts the file
// over the limit with frame 1, so frame 2 rotates.
void tst_Wirelog::rotationKeepsExistingFiles()
{
    // Files under the names the rotation may pick in the next seconds.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 10; ++s) {
        const QString name =
                path(QStringLiteral("Datas%1.csv").arg(now.addSecs(s).toString("yyyyMMddhhmmss")));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
        taken << name;
    }
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    m_log->paddings << QString(0xA00000, QLatin1Char('x'));
    addAndShow(2);
    m_log->stopRealtimeBackup();

    for (const QString &name : qAsConst(taken))
        QCOMPARE(readFile(name), QByteArray("keep me\n"));
    QVERIFY(!taken.contains(m_log->backupFileName()));
    QVERIFY2(m_log->backupFileName().endsWith(QStringLiteral("_1.csv")),
             qPrintable(m_log->backupFileName()));
    QCOMPARE(lines(readFile(m_log->backupFileName())).size(), 2);
}

void tst_Wirelog::rotationFailureIsReported_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("newName"); // pattern of the new file's name
    QTest::addColumn<QString>("reason");

    const QString notOpened = QStringLiteral("实时备份已停止，换新文件时无法打开文件");
    QTest::newRow("folder gone") << "folder gone" << notOpened << "Datas\\d{14}\\.csv"
                                 << "No such file or directory";
    QTest::newRow("every name taken") << "names taken" << notOpened << "Datas\\d{14}_99\\.csv"
                                      << "File exists";
    QTest::newRow("disk fills at the new header")
            << "size limit" << QStringLiteral("实时备份已停止，换新文件时写入文件出错")
            << "Datas\\d{14}\\.csv"
            << "File too large";
}

// A backup that cannot go on in a new file stops: the run log names the new
// file and the system's reason, no box interrupts the frames, and the menu
// offers to start a backup again.
void tst_Wirelog::rotationFailureIsReported()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, failure);
    QFETCH(QString, newName);
    QFETCH(QString, reason);

    QTemporaryDir backupDir;
    QVERIFY(backupDir.isValid());
    // Creates the plain name and the suffixes _1 to _99 for each of the next 60 seconds. Every
    // name rotation may try within that minute already exists, so the attempt fails with "File
    // exists", and the message names a "_99" file.
    if (obstacle == QLatin1String("names taken")) {
        // Every name the rotation may try in the next minute.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 60; ++s) {
            const QString stem =
                    QStringLiteral("Datas") + now.addSecs(s).toString("yyyyMMddhhmmss");
            for (int attempt = 0; attempt < 100; ++attempt) {
                QFile taken(backupDir.filePath(
                        attempt == 0 ? stem + ".csv"
                                     : QStringLiteral("%1_%2.csv").arg(stem).arg(attempt)));
                QVERIFY(taken.open(QIODevice::WriteOnly));
            }
        }
    }
    m_log->fileNames.enqueue(backupDir.filePath("backup.csv"));
    m_log->startRealtimeBackup();
    m_log->paddings << QString(0xA00000, QLatin1Char('x'));
    // This frame's 10 MiB padding puts the file over the limit, so the next frame must move to a
    // new file.
    addAndShow(1);
    if (obstacle == QLatin1String("folder gone"))
        QVERIFY(backupDir.remove()); // the open file stays writable, its folder is gone

    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer; // none expected: one would fail the test
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (obstacle == QLatin1String("size limit"))
            limit.reset(new FileSizeLimit(10)); // the full file is written no more
        addAndShow(1);
    }
    QVERIFY(!m_log->isBackupRunning());
    QCOMPARE(backupMenuText(), QStringLiteral("开始实时备份"));
    QCOMPARE(errors.size(), 1);
    const QString text = spiedTexts(errors).at(0);
    // The expected message is the failure text, the backup folder's escaped native path with a
    // separator, the new file's name pattern, and the system's reason.
    const QString pattern = QStringLiteral("^%1: %2%3: %4$")
                                    .arg(failure,
                                         QRegularExpression::escape(QDir::toNativeSeparators(
                                                 backupDir.path() + QLatin1Char('/'))),
                                         newName, reason);
    QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));

    addAndShow(2); // later frames only show
    QCOMPARE(errors.size(), 1);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 0);
}

void tst_Wirelog::writeFailureStopsBackup_data()
{
    QTest::addColumn<bool>("atStop"); // else while frames come
    QTest::newRow("frame line on a filling disk") << false;
    QTest::newRow("pending frames written at the stop") << true;
}

// A disk that fills during a line stops the backup: the run log names the
// file and the system's reason, no box interrupts the frames, and the menu
// no longer claims that the backup runs.
void tst_Wirelog::writeFailureStopsBackup()
{
    QFETCH(bool, atStop);
    m_log->fileNames.enqueue(path("backup.csv"));
    QSignalSpy errors(m_log.get(), &Wirelog::fileErrorOccurred);
    ModalAnswerer answerer; // none expected: one would fail the test
    {
        // The header goes in whole; the limit falls within the first frame's line.
        const FileSizeLimit limit(30);
        m_log->startRealtimeBackup();
        QVERIFY(m_log->isBackupRunning());
        QCOMPARE(backupMenuText(), QStringLiteral("停止实时备份"));
        if (atStop) {
            m_log->addFrame(makeFrame(0));
            m_log->addFrame(makeFrame(1));
            m_log->stopRealtimeBackup();
        } else {
            addAndShow(1);
        }
        QVERIFY(!m_log->isBackupRunning());
        QCOMPARE(backupMenuText(), QStringLiteral("开始实时备份"));
        QCOMPARE(spiedTexts(errors),
                 QStringList{QStringLiteral("实时备份已停止，写入文件出错: %1: File too large")
                                     .arg(QDir::toNativeSeparators(path("backup.csv")))});

        addAndShow(3); // the bus keeps sending: nothing more is written or said
    }
    QCOMPARE(errors.size(), 1);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 0);
    const QByteArray written = readFile(path("backup.csv"));
    QCOMPARE(written.size(), 30);
    QVERIFY(written.startsWith(QStringLiteral("序号,时间,方向\n1,").toUtf8()));
}

void tst_Wirelog::writeFrameToFile_data()
{
    QTest::addColumn<QString>("fileName"); // empty: a file that is not open
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("not open") << QString() << QStringList();
    QTest::newRow("good file") << "line.csv" << QStringList();
    QTest::newRow("full device") << "/dev/full"
                                 << QStringList{QStringLiteral(
                                            "写入文件出错: /dev/full: No space left on device")};
}

// A line for a caller's file; the caller's file stays as it is (open).
void tst_Wirelog::writeFrameToFile()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, errors);
    if (fileName.startsWith(QLatin1String("/dev/")) && !QFile::exists(fileName))
        QSKIP("needs /dev/full");
    // Unbuffered sends each write straight to the device, so a failing write shows at the call
    // itself. An empty name leaves the file closed.
    QFile file(fileName.isEmpty() || QDir::isAbsolutePath(fileName) ? fileName : path(fileName));
    if (!fileName.isEmpty())
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QSignalSpy spy(m_log.get(), &Wirelog::fileErrorOccurred);
    // The cells go out joined by commas with a newline. The message has no backup prefix, only
    // "写入文件出错", the path and the reason. A file that is not open produces no message, and an open
    // file stays open after the call.
    m_log->writeFrameToFile(file, {QStringLiteral("1"), QStringLiteral("接收")});

    QCOMPARE(spiedTexts(spy), errors);
    QCOMPARE(file.isOpen(), !fileName.isEmpty());
    if (fileName == QLatin1String("line.csv"))
        QCOMPARE(readFile(path(fileName)), QStringLiteral("1,接收\n").toUtf8());
}

QTEST_MAIN(tst_Wirelog)
#include "tst_wirelog.moc"
