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
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QThread>

#include <memory>

namespace {

const int Timeout = 5000;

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

DataFrame alarmFrame()
{
    return makeFrame(DataFrame::Received, QByteArray("alarm"));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    struct Prompt
    {
        QWidget *parent;
        QString caption;
        QString proposedName;
        QString filter;
    };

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

    ~TestLog() override { stopRealtimeBackup(); }

    void parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm) override
    {
        Wirelog::parseFrame(frame, items, bAlarm);
        bAlarm = frame.datas.startsWith("alarm");
        items << (bAlarm ? QStringLiteral("报警") : QString());
        if (!paddings.isEmpty())
            items << paddings.dequeue();
    }

    void copyFrame(QTableWidget *tableWidget, int nRow) override
    {
        copied << tableWidget->item(nRow, 0)->text();
    }

    using Wirelog::m_alarmHeaders;
    using Wirelog::m_frameHeaders;

    QQueue<QString> fileNames; // answers of the file-name prompt
    QList<Prompt> prompts;
    QQueue<QString> paddings; // extra cell of the next frames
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
    void exportCancelledOrUnopenable_data();
    void exportCancelledOrUnopenable();
    void exportOnFullDiskKeepsOldFile();
    void exportThroughFileDialog();
    void utf8UnderCLocale();

    void backup();
    void backupCancelled();
    void stopWritesPendingFrames();
    void destructorWritesPendingFrames();
    void rotation();
    void rotationKeepsExistingFiles();
    void rotationFailureIsReported();
    void writeFailureStopsBackup_data();
    void writeFailureStopsBackup();

private:
    void addAndShow(int count, int direction = DataFrame::Received);
    void addAlarmsAndShow(int count);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList column0(QTableWidget *table) const;
    QString lastNumber(QTableWidget *table) const;
    QStringList menuTexts(QMenu *menu) const;
    QList<bool> menuEnabled(QMenu *menu) const;
    QPoint rowPos(QTableWidget *table, int row) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTableWidget> m_frames;
    std::unique_ptr<QTableWidget> m_alarms;
    std::unique_ptr<TestLog> m_log;
};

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

QPoint tst_Wirelog::rowPos(QTableWidget *table, int row) const
{
    return table->visualRect(table->model()->index(row, 0)).center();
}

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
    QFETCH(bool, alarms);
    addAlarmsAndShow(1);
    QTableWidget *table = alarms ? m_alarms.get() : m_frames.get();
    table->show();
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
        QAbstractItemView *view = table;
        QVERIFY2(table->columnWidth(1) >= view->sizeHintForColumn(1),
                 qPrintable(QStringLiteral("%1 < %2")
                                    .arg(table->columnWidth(1))
                                    .arg(view->sizeHintForColumn(1))));
    }
    m_frames->setColumnWidth(1, 40);
    addAndShow(3);
    QCOMPARE(m_frames->columnWidth(1), 40);
}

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
    QTest::newRow("trimmed past other rows") << 2 << QStringList{"3"};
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
    emit m_frames->customContextMenuRequested(rowPos(m_frames.get(), 2));

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(m_log->copied, copied);
}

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

    m_log->addFrame(makeFrame(1, QByteArray(), QStringLiteral("01:02:03.004"), 5));
    m_log->addFrame(alarmFrame());
    QTRY_COMPARE_WITH_TIMEOUT(m_frames->rowCount(), 2, Timeout);
    // An old file of that name is replaced, not appended to.
    QFile old(path("out.csv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the export\n");
    old.close();

    m_log->fileNames.enqueue(path("out.csv"));
    m_log->exportTableWidget(table);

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

void tst_Wirelog::exportCancelledOrUnopenable_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("cancelled") << QString();
    QTest::newRow("missing folder") << "missing/out.csv";
    QTest::newRow("folder as file") << ".";
}

void tst_Wirelog::exportCancelledOrUnopenable()
{
    QFETCH(QString, fileName);
    addAndShow(1);
    m_log->fileNames.enqueue(fileName.isEmpty() ? QString() : path(fileName));
    m_log->exportTableWidget(m_frames.get());
    QCOMPARE(m_log->prompts.size(), 1);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    m_log->exportTableWidget(nullptr);
    QCOMPARE(m_log->prompts.size(), 1);
}

// A disk that fills during an export (here a limit on the file size): the
// old file stays as it was and the warning names the system's reason.
void tst_Wirelog::exportOnFullDiskKeepsOldFile()
{
    addAndShow(20);
    const QByteArray old("old contents\n");
    QFile file(path("out.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(old), qint64(old.size()));
    file.close();

    m_log->fileNames.enqueue(path("out.csv"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^export to .*out\\.csv.* failed: "
                                                           ".*File too large")));
    {
        const FileSizeLimit limit(256);
        m_log->exportTableWidget(m_frames.get());
    }
    QCOMPARE(readFile(path("out.csv")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
}

void tst_Wirelog::exportThroughFileDialog()
{
    addAndShow(1);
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
    QCOMPARE(readFile(path("backup.csv")), QStringLiteral("序号,时间,方向\n").toUtf8());
}

void tst_Wirelog::backup()
{
    m_log->fileNames.enqueue(path("backup.csv"));
    m_log->startRealtimeBackup();
    QVERIFY(m_log->isBackupRunning());
    QCOMPARE(m_log->prompts.at(0).parent, m_frames.get());
    QCOMPARE(m_log->prompts.at(0).caption, QStringLiteral("Data Backup File"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Datas\\d{14}\\.csv$"))
                     .match(m_log->prompts.at(0).proposedName)
                     .hasMatch(),
             qPrintable(m_log->prompts.at(0).proposedName));

    m_log->paddings << QStringLiteral("extra");
    m_log->addFrame(makeFrame(1));
    addAlarmsAndShow(1);
    m_log->stopRealtimeBackup();
    QVERIFY(!m_log->isBackupRunning());
    // Backup lines hold every cell, also those no column shows.
    QCOMPARE(lines(readFile(path("backup.csv"))),
             QStringList({"序号,时间,方向", "1,T09:30:15.120.045,发送,,extra",
                          "2,T09:30:15.120.045,接收,报警"}));
}

void tst_Wirelog::backupCancelled()
{
    m_log->startRealtimeBackup();
    QVERIFY(!m_log->isBackupRunning());
    m_log->fileNames.enqueue(path("missing/backup.csv"));
    m_log->startRealtimeBackup();
    QVERIFY(!m_log->isBackupRunning());
    m_log->stopRealtimeBackup();
}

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
    QCOMPARE(lines(readFile(path("plain.csv"))), QStringList({"", "1,T09:30:15.120.045,接收"}));
}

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

void tst_Wirelog::rotationFailureIsReported()
{
    QTemporaryDir backupDir;
    QVERIFY(backupDir.isValid());
    m_log->fileNames.enqueue(backupDir.filePath("backup.csv"));
    m_log->startRealtimeBackup();
    m_log->paddings << QString(0xA00000, QLatin1Char('x'));
    addAndShow(1);
    QVERIFY(backupDir.remove()); // the open file stays writable, its folder is gone

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("real-time backup stopped")));
    addAndShow(1);
    QVERIFY(!m_log->isBackupRunning());
    addAndShow(1); // later frames only show
}

void tst_Wirelog::writeFailureStopsBackup_data()
{
    QTest::addColumn<bool>("fullDevice"); // else a disk that fills during a line
    QTest::addColumn<QString>("cause");
    QTest::newRow("full device") << true << "No space left on device";
    QTest::newRow("disk fills during a line") << false << "File too large";
}

// The warning names the file and the system's reason.
void tst_Wirelog::writeFailureStopsBackup()
{
    QFETCH(bool, fullDevice);
    QFETCH(QString, cause);
    if (fullDevice && !QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    const QString fileName = fullDevice ? QStringLiteral("/dev/full") : path("backup.csv");
    m_log->fileNames.enqueue(fileName);
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("real-time backup stopped, writing to "
                                              "%1 failed: %2$")
                                       .arg(QRegularExpression::escape(fileName), cause)));
    // The header goes in whole; the limit falls within the first frame's line.
    const FileSizeLimit limit(fullDevice ? RLIM_INFINITY : 30);
    m_log->startRealtimeBackup();
    QCOMPARE(m_log->isBackupRunning(), !fullDevice);
    addAndShow(1);
    QVERIFY(!m_log->isBackupRunning());
}

QTEST_MAIN(tst_Wirelog)
#include "tst_wirelog.moc"
