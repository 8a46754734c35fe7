/*
 * Tests the run log, which has two outputs: a table model fed through a pending queue that writers
 * on any thread fill, and a text file under Log/ in the current directory that rotates by the
 * hour. init gives each test an empty model, a fresh temporary working directory and a fixed
 * clock, and cleanup undoes them in reverse order. Entries become rows only when takePending is
 * called, so tests call it before reading the model. Cases that need a fresh process rerun this
 * same executable with the scenario flag, which main dispatches before any test object or
 * application exists.
 */
#include "runlog.h"
#include "runlogprobe.h"
#include "runlogtablemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// main expects this as argv[1] and a scenario name as argv[2]; the child processes started below
// pass exactly these two arguments.
const QString s_scenarioFlag = QStringLiteral("--scenario");

// A queued call reaches the model only when it lives on the application's thread.
int queuedCallReaches(RunLogTableModel *model)
{
    // The lambda is posted with the model as its context, so it runs in the event loop of the
    // model's thread; processEvents here only drains the calling thread's queue.
    bool ran = false;
    QMetaObject::invokeMethod(
            model, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    // Since && binds tighter than ?:, exit code 0 requires both that the call ran and that the
    // model's thread is the application's thread; anything else gives 1.
    return ran && model->thread() == QCoreApplication::instance()->thread() ? 0 : 1;
}

// Writes a file line and an entry from its destructor, late in the teardown.
struct LateWriter
{
    // As a function-local static, this destructor runs during static destruction after main has
    // returned, so both writes happen while the log's own objects are being torn down.
    ~LateWriter()
    {
        writeRunLog(QStringLiteral("during exit"));
        writeError(QStringLiteral("LateWriter"), QStringLiteral("during exit"));
    }
};

// Runs, in a process of its own, a first write that comes before the
// application exists or from a worker thread.
int runScenario(const QString &scenario, int argc, char **argv)
{
    if (scenario == QLatin1String("before-application")) {
        // This is the very first log write, made before QCoreApplication exists, so the model must
        // still end up on the application's thread once the application is built.
        writeError(QStringLiteral("main"), QStringLiteral("first"));
        QCoreApplication app(argc, argv);
        RunLogTableModel &model = RunLogTableModel::getInstance();
        model.takePending();
        // Exactly one row is expected: the single entry written before the application existed,
        // moved into the rows by takePending.
        return model.rowCount() == 1 ? queuedCallReaches(&model) : 1;
    }
    if (scenario == QLatin1String("worker-with-application")) {
        QCoreApplication app(argc, argv);
        RunLogTableModel *created = nullptr;
        // The worker makes the first write and the first getInstance call; wait() ensures created
        // is set before the main thread reads it.
        std::unique_ptr<QThread> worker(QThread::create([&created] {
            writeError(QStringLiteral("worker"), QStringLiteral("first"));
            created = &RunLogTableModel::getInstance();
        }));
        worker->start();
        worker->wait();
        return created ? queuedCallReaches(created) : 1;
    }
    if (scenario == QLatin1String("file-line-during-exit")) {
        // Built before the writer, so destroyed after it at exit.
        static LateWriter lateWriter;
        // This is the only line the parent test expects to find in the file.
        writeRunLog(QStringLiteral("before exit"));
        return 0;
    }
    // An unknown scenario exits with 2, so it can be told apart from a failed check, which returns
    // 1.
    return 2;
}

// A missing cell yields an invalid QVariant, which converts to an empty string.
QString cell(int row, int column, int role = Qt::DisplayRole)
{
    const RunLogTableModel &model = RunLogTableModel::getInstance();
    return model.data(model.index(row, column), role).toString();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, so the caller's comparison fails instead
    // of erroring.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString logFileName(const QDateTime &openedAt)
{
    // For the fixed clock 2024-01-31 09:30:05.123 this gives Log/Log20240131093005.txt; the
    // milliseconds are not part of the name.
    return QStringLiteral("Log/Log%1.txt").arg(openedAt.toString(QStringLiteral("yyyyMMddHHmmss")));
}

QStringList logFiles()
{
    // The path is relative to the current directory that init switched to; names are sorted, so
    // the first entry is the earliest file.
    return QDir(QStringLiteral("Log")).entryList(QDir::Files, QDir::Name);
}

// Runs body(threadIndex) on n threads at once and joins them.
template<typename Body> void runOnThreads(int n, Body body)
{
    std::vector<std::thread> threads;
    // Each thread gets its own copy of body and its index t by value.
    for (int t = 0; t < n; ++t)
        threads.emplace_back(body, t);
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

class tst_RunLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modelLivesOnApplicationThread_data();
    void modelLivesOnApplicationThread();
    void concurrentWritesKeepPerThreadOrder();
    void boundedWithOneDroppedCountWarning_data();
    void boundedWithOneDroppedCountWarning();
    void dataByColumnAndRole_data();
    void dataByColumnAndRole();
    void timeColumnAndHeaders();
    void topicsInFirstAppearanceOrder();
    void clearKeepsLaterPending();
    void insertRowsAddsBlankInfomationRows();

    void fileNameAndLineFormat();
    void hourRotation_data();
    void hourRotation();
    void appendNeverTruncates();
    void unopenableFileLosesLinesWithWarning();
    void concurrentFileLinesStayWhole();
    void fileLineDuringExitIsDropped();

private:
    // Held by pointer so each test gets a new directory, and cleanup can delete it only after
    // leaving it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    QDateTime m_now;
};

void tst_RunLog::init()
{
    RunLogTableModel &model = RunLogTableModel::getInstance();
    // Pending entries from the previous test are moved into the rows first, so the clear below
    // drops them too.
    model.takePending();
    model.clear();

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));

    // Tests move this clock by assigning m_now, since the lambda reads the member on every call.
    m_now = QDateTime(QDate(2024, 1, 31), QTime(9, 30, 5, 123));
    setRunLogClock([this] { return m_now; });
}

void tst_RunLog::cleanup()
{
    setRunLogClock({});
    // The working directory is restored before the temporary directory is deleted, because a
    // process should not remove its own current directory.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void tst_RunLog::modelLivesOnApplicationThread_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("first write before the application exists") << "before-application";
    QTest::newRow("first write on a worker thread") << "worker-with-application";
}

void tst_RunLog::modelLivesOnApplicationThread()
{
    QFETCH(QString, scenario);
    QProcess process;
    // The child exits with 0 on success; on failure its stderr is shown in the message.
    process.start(QCoreApplication::applicationFilePath(), {s_scenarioFlag, scenario});
    QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

void tst_RunLog::concurrentWritesKeepPerThreadOrder()
{
    const int threadCount = 8;
    const int writesPerThread = 2000;
    runOnThreads(threadCount, [](int t) {
        for (int i = 0; i < writesPerThread; ++i)
            writeInfomation(QStringLiteral("t%1").arg(t), QString::number(i));
    });

    RunLogTableModel &model = RunLogTableModel::getInstance();
    model.takePending();
    QCOMPARE(model.rowCount(), threadCount * writesPerThread);

    // next[t] is the content number expected next from thread t; for example, topic "t3" gives
    // mid(1) "3", so t is 3. Threads may interleave, but within one thread the contents must run
    // 0, 1, 2 and so on.
    QVector<int> next(threadCount, 0);
    for (int row = 0; row < model.rowCount(); ++row) {
        const int t = cell(row, RunLogTableModel::TopicColumn).mid(1).toInt();
        QCOMPARE(cell(row, RunLogTableModel::ContentColumn).toInt(), next[t]++);
    }
    QCOMPARE(next, QVector<int>(threadCount, writesPerThread));
}

void tst_RunLog::boundedWithOneDroppedCountWarning_data()
{
    const int cap = RunLogTableModel::s_maxEntries;
    QTest::addColumn<int>("firstBatch");
    QTest::addColumn<int>("secondBatch");
    QTest::addColumn<int>("firstKept");
    QTest::addColumn<int>("dropped");

    // The warning about dropped entries takes a slot too. With cap + 5 writes, entries 0 to 5 go
    // (six of them), so the first row reads "6". With cap rows plus 10 more, 11 go and the first
    // row reads "11".
    QTest::newRow("exactly full") << cap << 0 << 0 << 0;
    // The pending queue itself overflows: its oldest go, plus one for the warning.
    QTest::newRow("pending overflow") << cap + 5 << 0 << 6 << 6;
    // The rows are full when more arrive: the oldest rows go.
    QTest::newRow("row overflow") << cap << 10 << 11 << 11;
}

void tst_RunLog::boundedWithOneDroppedCountWarning()
{
    QFETCH(int, firstBatch);
    QFETCH(int, secondBatch);
    QFETCH(int, firstKept);
    QFETCH(int, dropped);

    RunLogTableModel &model = RunLogTableModel::getInstance();
    int written = 0;
    for (const int batch : {firstBatch, secondBatch}) {
        for (int i = 0; i < batch; ++i)
            writeError(QStringLiteral("sender"), QString::number(written++));
        // The pending queue never holds more than s_maxEntries, whatever the batch size.
        QCOMPARE(model.pendingCount(), qMin(batch, RunLogTableModel::s_maxEntries));
        model.takePending();
    }

    QCOMPARE(model.rowCount(), RunLogTableModel::s_maxEntries);
    QCOMPARE(cell(0, RunLogTableModel::ContentColumn), QString::number(firstKept));
    const QStringList warnings = runLogContents(RunLogTableModel::Warning, "RunLogTableModel");
    if (dropped == 0) {
        QVERIFY(warnings.isEmpty());
    } else {
        // Only one warning is expected, however many entries were dropped; its text names the
        // count with a space on each side, as in " 6 ".
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral(" %1 ").arg(dropped)),
                 qPrintable(warnings.first()));
    }
}

void tst_RunLog::dataByColumnAndRole_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const int display = Qt::DisplayRole;
    const int edit = Qt::EditRole;
    const int toolTip = Qt::ToolTipRole;
    // Columns are 0 time, 1 level, 2 topic and 3 content. Levels 1, 2, 4 and 8 have names; 16 has
    // no name but still comes back as the number under EditRole.
    QTest::newRow("Error name") << 1 << false << 1 << display << QVariant("Error");
    QTest::newRow("Warning name") << 2 << false << 1 << display << QVariant("Warning");
    QTest::newRow("Infomation name") << 4 << false << 1 << display << QVariant("Infomation");
    QTest::newRow("Debug name") << 8 << false << 1 << display << QVariant("Debug");
    QTest::newRow("unknown level: empty name")
            << 16 << false << 1 << display << QVariant(QString());
    QTest::newRow("level edit: the flag") << 16 << false << 1 << edit << QVariant(16);
    QTest::newRow("level tool tip") << 1 << false << 1 << toolTip << QVariant();
    QTest::newRow("topic display") << 1 << false << 2 << display << QVariant("topic");
    QTest::newRow("topic edit") << 1 << false << 2 << edit << QVariant("topic");
    QTest::newRow("topic tool tip") << 1 << false << 2 << toolTip << QVariant();
    QTest::newRow("content display") << 1 << false << 3 << display << QVariant("content");
    QTest::newRow("content tool tip") << 1 << false << 3 << toolTip << QVariant("content");
    QTest::newRow("time tool tip") << 1 << false << 0 << toolTip << QVariant();
    QTest::newRow("other role") << 1 << false << 3 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("stale index after clear") << 1 << true << 3 << display << QVariant();
}

void tst_RunLog::dataByColumnAndRole()
{
    QFETCH(int, level);
    QFETCH(bool, stale);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    // The entry is appended straight to the model and only reaches row 0 after takePending.
    RunLogTableModel::appendEntry(level, QStringLiteral("topic"), QStringLiteral("content"));
    RunLogTableModel &model = RunLogTableModel::getInstance();
    model.takePending();
    const QModelIndex index = model.index(0, column);
    if (stale)
        model.clear(); // the index now points past the rows
    QCOMPARE(model.data(index, role), expected);
}

void tst_RunLog::timeColumnAndHeaders()
{
    const QDateTime before = QDateTime::currentDateTime();
    writeDebug(QStringLiteral("topic"), QStringLiteral("content"));
    const QDateTime after = QDateTime::currentDateTime();

    RunLogTableModel &model = RunLogTableModel::getInstance();
    model.takePending();
    const QDateTime time = model.index(0, 0).data(Qt::EditRole).toDateTime();
    // The row's time lies between two real-clock readings, even though the run-log clock was fixed
    // at 2024 by init.
    QVERIFY(time >= before && time <= after);
    QCOMPARE(cell(0, 0), time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    // An invalid index gives an empty QVariant for the default role.
    QCOMPARE(model.data(QModelIndex()), QVariant());

    QCOMPARE(model.columnCount(), 4);
    QStringList titles;
    for (int section = 0; section < model.columnCount(); ++section)
        titles << model.headerData(section, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({"Time", "Level", "Topic", "Content"}));
    QCOMPARE(model.headerData(0, Qt::Vertical), QVariant());
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::EditRole), QVariant());
    // Section 4 is past the four columns, so it gives no title.
    QCOMPARE(model.headerData(4, Qt::Horizontal), QVariant());
}

void tst_RunLog::topicsInFirstAppearanceOrder()
{
    // Topics are case-sensitive, so "a" and "A" are both kept, and each repeat is listed only
    // once.
    for (const char *topic : {"B", "A", "B", "a", "C", "A"})
        writeWarning(QString::fromLatin1(topic), QStringLiteral("x"));
    RunLogTableModel &model = RunLogTableModel::getInstance();
    QVERIFY(model.topics().isEmpty()); // nothing moved into the rows yet
    model.takePending();
    QCOMPARE(model.topics(), QStringList({"B", "A", "a", "C"}));
}

void tst_RunLog::clearKeepsLaterPending()
{
    RunLogTableModel &model = RunLogTableModel::getInstance();
    writeError(QStringLiteral("t"), QStringLiteral("seen"));
    model.takePending();
    writeError(QStringLiteral("t"), QStringLiteral("later"));

    // clear must emit exactly one modelReset, drop the rows and keep the entry "later" that was
    // still pending.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);

    model.takePending();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(0, RunLogTableModel::ContentColumn), QStringLiteral("later"));
}

void tst_RunLog::insertRowsAddsBlankInfomationRows()
{
    RunLogTableModel &model = RunLogTableModel::getInstance();
    writeError(QStringLiteral("t"), QStringLiteral("first"));
    writeError(QStringLiteral("t"), QStringLiteral("last"));
    model.takePending();

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Inserting two rows at 1 gives first, blank, blank, last; rowsInserted reports first row 1
    // and last row 2.
    QVERIFY(model.insertRows(1, 2));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 2);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(cell(1, RunLogTableModel::LevelColumn), QStringLiteral("Infomation"));
    QCOMPARE(cell(2, RunLogTableModel::TopicColumn), QString());
    QCOMPARE(cell(3, RunLogTableModel::ContentColumn), QStringLiteral("last"));

    // A negative row, a row past the end (rowCount is 4) and a zero count are all refused and
    // change nothing.
    QVERIFY(!model.insertRows(-1, 1));
    QVERIFY(!model.insertRows(5, 1));
    QVERIFY(!model.insertRows(0, 0));
    QCOMPARE(model.rowCount(), 4);
}

void tst_RunLog::fileNameAndLineFormat()
{
    // A line is the bracketed timestamp with milliseconds, a space and the text in UTF-8, ending
    // in CRLF.
    writeRunLog(QStringLiteral("提示 text"));
    QCOMPARE(logFiles(), QStringList{"Log20240131093005.txt"});
    QCOMPARE(readAll(logFileName(m_now)),
             QStringLiteral("[2024-01-31 09:30:05.123] 提示 text\r\n").toUtf8());
}

void tst_RunLog::hourRotation_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("newFile");
    // Exactly 3600 s after the file was opened still uses it, and one second more starts a new
    // one; a clock moved backwards keeps the current file.
    QTest::newRow("3600 s: same file") << 3600 << false;
    QTest::newRow("3601 s: new file") << 3601 << true;
    QTest::newRow("clock set back: same file") << -60 << false;
}

void tst_RunLog::hourRotation()
{
    QFETCH(int, secondsLater);
    QFETCH(bool, newFile);

    const QDateTime opened = m_now;
    writeRunLog(QStringLiteral("one"));
    m_now = opened.addSecs(secondsLater);
    writeRunLog(QStringLiteral("two"));

    // The first file is named after the time of the first write; with rotation it holds one line,
    // otherwise both.
    const QByteArray first = readAll(logFileName(opened));
    if (newFile) {
        QCOMPARE(logFiles().size(), 2);
        QCOMPARE(first.count('\n'), 1);
        QVERIFY(readAll(logFileName(m_now)).endsWith("] two\r\n"));
    } else {
        QCOMPARE(logFiles().size(), 1);
        QCOMPARE(first.count('\n'), 2);
        QVERIFY(first.endsWith("] two\r\n"));
    }
}

void tst_RunLog::appendNeverTruncates()
{
    QVERIFY(QDir().mkpath(QStringLiteral("Log")));
    // A file with the same name is created beforehand; the log must append after its content, not
    // replace it.
    QFile older(logFileName(m_now));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older line\r\n");
    older.close();

    writeRunLog(QStringLiteral("newer"));
    QCOMPARE(readAll(logFileName(m_now)),
             QByteArray("older line\r\n[2024-01-31 09:30:05.123] newer\r\n"));
}

void tst_RunLog::unopenableFileLosesLinesWithWarning()
{
    // A plain file named Log stops the folder from being created, so no log file can open.
    QFile blocker(QStringLiteral("Log"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();

    writeRunLog(QStringLiteral("lost"));
    writeRunLog(QStringLiteral("lost too"));
    // Only one warning comes from the RunLogFile topic for the two lost lines, and it names the
    // file's path.
    const QStringList warnings = runLogContents(RunLogTableModel::Warning, "RunLogFile");
    QCOMPARE(warnings.size(), 1); // once per file, not per line
    QVERIFY2(warnings.first().contains(logFileName(m_now)), qPrintable(warnings.first()));
    QCOMPARE(blocker.size(), qint64(0));
}

void tst_RunLog::concurrentFileLinesStayWhole()
{
    const int threadCount = 4;
    const int linesPerThread = 250;
    runOnThreads(threadCount, [](int t) {
        for (int i = 0; i < linesPerThread; ++i)
            writeRunLog(QStringLiteral("t%1 #%2").arg(t).arg(i));
    });

    // Splitting on '\n' leaves an empty element after the last line.
    const QList<QByteArray> lines = readAll(logFileName(m_now)).split('\n');
    QCOMPARE(lines.size(), threadCount * linesPerThread + 1); // the last one is empty
    // Each line must be whole: one timestamp, one thread's text and the \r kept before the split
    // point. Each thread's numbers must also rise without gaps.
    const QRegularExpression shape(
            QStringLiteral("^\\[2024-01-31 09:30:05\\.123\\] t(\\d) #(\\d+)\r$"));
    QVector<int> next(threadCount, 0);
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QRegularExpressionMatch match = shape.match(QString::fromUtf8(lines.at(i)));
        QVERIFY2(match.hasMatch(), lines.at(i).constData());
        QCOMPARE(match.captured(2).toInt(), next[match.captured(1).toInt()]++);
    }
}

void tst_RunLog::fileLineDuringExitIsDropped()
{
    QProcess process;
    // The child's working directory is this test's temporary directory, so its Log folder is the
    // one read below.
    process.setWorkingDirectory(m_dir->path());
    process.start(QCoreApplication::applicationFilePath(),
                  {s_scenarioFlag, QStringLiteral("file-line-during-exit")});
    QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QStringList files = logFiles();
    QCOMPARE(files.size(), 1);
    const QByteArray text = readAll(QStringLiteral("Log/") + files.first());
    QVERIFY2(text.endsWith("] before exit\r\n"), text.constData());
    // Only the "before exit" line may appear; the LateWriter line written during exit must not.
    QCOMPARE(text.count('\n'), 1);
}

int main(int argc, char *argv[])
{
    // The scenario check comes before any QCoreApplication is built, because one scenario must
    // write before the application exists.
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == s_scenarioFlag)
        return runScenario(QString::fromLocal8Bit(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    tst_RunLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runlog.moc"
