/*
 * Runs the built program and its helper builds as child processes and checks what they leave
 * behind: the rewritten configuration, a screenshot, a crash report, the exit status and the
 * output channels. init makes a fresh temporary folder before every test row and cleanup deletes
 * it. install copies a program into that folder's program subfolder together with a one-line
 * Config.json whose stop address is DistinctStopAddr. start then launches it from a separate,
 * empty launch folder under the offscreen platform. catchesSignal, readJsonObject and stopAddrOf
 * read /proc status, JSON files and the saved stop address for the checks.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Each wait on a child process gets up to a minute; a test that waits for both start and exit in
// one call adds the two.
const int StartTimeoutMs = 60000;
const int ExitTimeoutMs = 60000;
// install writes this over the example configuration's stop address. A saved Config.json that
// still holds it shows the program read the installed copy and kept its values when writing.
const int DistinctStopAddr = 37;

// Whether the process has a handler for the signal (its SigCgt mask).
bool catchesSignal(qint64 pid, int signalNumber)
{
    // Reads the kernel's status file for the process. A process that is gone or a file that cannot
    // be opened gives false, which keeps a polling caller waiting.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // The mask is hex after the seven-character "SigCgt:" label, and bit n-1 stands for
            // signal n: SIGTERM (15) tests bit 14, that is 0x4000.
            const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return mask & (quint64(1) << (signalNumber - 1));
        }
    }
    // No SigCgt line counts as no handler.
    return false;
}

QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    // An unreadable file and text that is not a JSON object both give an empty object, so callers
    // see a missing key rather than an error.
    return QJsonDocument::fromJson(file.readAll()).object();
}

int stopAddrOf(const QJsonObject &config)
{
    // A missing ModbusDev or nStopAddr gives 0, which differs from DistinctStopAddr, so a lost key
    // fails the comparison.
    return config.value(QStringLiteral("ModbusDev"))
            .toObject()
            .value(QStringLiteral("nStopAddr"))
            .toInt();
}

} // namespace

class tst_ProgramProcess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quitSignalSavesConfigInProgramFolder_data();
    void quitSignalSavesConfigInProgramFolder();
    void closingWindowWithBusOpenExitsCleanly();
    void windowShowsOnVirtualScreen();
    void crashReplacesReport_data();
    void crashReplacesReport();
    void aboutBoxShowsCopiedProgramDate_data();
    void aboutBoxShowsCopiedProgramDate();

private:
    // Copies the built program into its own folder with its configuration
    // files (Config.json written in one line) and returns its path.
    QString install(const QString &programName);
    static QProcessEnvironment programEnvironment();
    void start(QProcess &process, const QString &program, const QStringList &arguments = {},
               const QProcessEnvironment &environment = programEnvironment());

    // Recreated by init for every test row; resetting it deletes the folder and everything the
    // process wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_programDir;
    // Working directory of every started process, kept apart from the program folder so a test can
    // tell files written beside the program from files written to the current directory.
    QString m_launchDir;
};

void tst_ProgramProcess::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_programDir = m_dir->filePath(QStringLiteral("program"));
    m_launchDir = m_dir->filePath(QStringLiteral("launch"));
    QVERIFY(QDir().mkpath(m_programDir));
    QVERIFY(QDir().mkpath(m_launchDir));
}

void tst_ProgramProcess::cleanup()
{
    m_dir.reset();
}

QString tst_ProgramProcess::install(const QString &programName)
{
    // The program and its helpers are looked for next to this test binary.
    const QString source = QDir(QCoreApplication::applicationDirPath()).filePath(programName);
    const QString target = QDir(m_programDir).filePath(programName);
    // An empty return from any failed step lets each test stop at its QVERIFY before starting a
    // process.
    if (!QFile::copy(source, target))
        return QString();

    // The example configuration is the base; only the bus's stop address is changed.
    QJsonObject config = readJsonObject(QStringLiteral(KB_EXAMPLES_DIR "/Config.json"));
    QJsonObject bus = config.value(QStringLiteral("ModbusDev")).toObject();
    bus.insert(QStringLiteral("nStopAddr"), DistinctStopAddr);
    config.insert(QStringLiteral("ModbusDev"), bus);
    QFile configFile(QDir(m_programDir).filePath(QStringLiteral("Config.json")));
    // Compact output puts the whole object on one line, so the indented text checked later can
    // only come from the program writing the file again.
    if (!configFile.open(QIODevice::WriteOnly) ||
        configFile.write(QJsonDocument(config).toJson(QJsonDocument::Compact)) <= 0)
        return QString();
    configFile.close();
    if (!QFile::copy(QStringLiteral(KB_EXAMPLES_DIR "/63MotorModel.json"),
                     QDir(m_programDir).filePath(QStringLiteral("63MotorModel.json"))))
        return QString();
    return target;
}

QProcessEnvironment tst_ProgramProcess::programEnvironment()
{
    // The offscreen platform lets the window open without a display; the screenshot test chooses
    // xcb on the command line instead.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void tst_ProgramProcess::start(QProcess &process, const QString &program,
                               const QStringList &arguments, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // Launching from the empty launch folder rather than the program folder lets the tests show
    // that the program finds its files by its own location.
    process.setWorkingDirectory(m_launchDir);
    process.start(program, arguments);
}

void tst_ProgramProcess::quitSignalSavesConfigInProgramFolder_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Started from elsewhere, the program reads and writes its configuration in
// its own folder, and a quit signal ends it as a closed window does.
void tst_ProgramProcess::quitSignalSavesConfigInProgramFolder()
{
    QFETCH(int, signalNumber);
    const QString program = install(QStringLiteral("Kelbench"));
    QVERIFY(!program.isEmpty());

    QProcess process;
    start(process, program);
    QVERIFY2(process.waitForStarted(StartTimeoutMs), qPrintable(process.errorString()));
    // The signal is sent only once the process shows a handler for it. Sent earlier, it would meet
    // the default action and end the process by the signal instead of a normal exit.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(process.processId(), signalNumber), StartTimeoutMs);
    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(ExitTimeoutMs));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QFile config(QDir(m_programDir).filePath(QStringLiteral("Config.json")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray saved = config.readAll();
    // Four-space indentation is how QJsonDocument writes indented JSON, unlike the compact line
    // install wrote, so this shows the file was saved again on quit.
    QVERIFY2(saved.contains("\n    \"ModbusDev\": {\n"), saved.constData());
    QCOMPARE(stopAddrOf(QJsonDocument::fromJson(saved).object()), DistinctStopAddr);
    // Nothing, hidden files included, may appear in the working directory.
    QCOMPARE(QDir(m_launchDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_ProgramProcess::closingWindowWithBusOpenExitsCleanly()
{
    const QString program = install(QStringLiteral("kelbench_closehelper"));
    QVERIFY(!program.isEmpty());

    QProcess process;
    start(process, program);
    // The helper ends by itself, so start-up and exit share one combined wait.
    QVERIFY(process.waitForFinished(StartTimeoutMs + ExitTimeoutMs));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QJsonObject saved =
            readJsonObject(QDir(m_programDir).filePath(QStringLiteral("Config.json")));
    QCOMPARE(stopAddrOf(saved), DistinctStopAddr);
}

// A screenshot of a virtual X server with the window on it: most of the
// screen is no longer the server's black background.
void tst_ProgramProcess::windowShowsOnVirtualScreen()
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        QSKIP("xvfb-run is not installed");
    const QString program = install(QStringLiteral("kelbench_closehelper"));
    QVERIFY(!program.isEmpty());
    const QString shot = m_dir->filePath(QStringLiteral("screen.png"));

    // The X keyboard library hands strndup() unterminated names, which the
    // sanitizer's strict string checks report although strndup reads no
    // further than asked.
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                               .remove(QStringLiteral("strict_string_checks=1")));
    // The program draws no GL. Without a GL integration the xcb platform
    // loads no GL driver, whose own leaks, left behind when it is unloaded
    // before exit, the leak check would otherwise lay at the program's door.
    // The plugin trace shows that none is loaded.
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));

    QProcess process;
    // Merged channels bring the plugin trace, written to standard error, into the single readAll
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -a picks a free display number and -s passes screen 0's size and depth to the X server;
    // -platform xcb overrides the environment's offscreen platform, and --screenshot names the
    // file to write.
    start(process, xvfbRun,
          {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
           program, QStringLiteral("-platform"), QStringLiteral("xcb"),
           QStringLiteral("--screenshot"), shot},
          environment);
    QVERIFY(process.waitForFinished(StartTimeoutMs + ExitTimeoutMs));
    const QByteArray output = process.readAll();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             output.constData());
    // Any line reporting a loaded library from the GL integrations plugins fails the test, with
    // that line shown.
    for (const QByteArray &line : output.split('\n'))
        QVERIFY2(!line.contains("loaded library") || !line.contains("xcbglintegrations"),
                 line.constData());

    const QImage screen(shot);
    // A shot that was never written loads as a null image of size 0x0 and fails here.
    QCOMPARE(screen.size(), QSize(1280, 1024));
    int drawn = 0;
    int samples = 0;
    // Sampling every 16th pixel on both axes of a 1280x1024 shot gives 80 by 64, so 5120 samples;
    // the check needs more than 2560 of them not black.
    for (int y = 0; y < screen.height(); y += 16) {
        for (int x = 0; x < screen.width(); x += 16, ++samples) {
            if (screen.pixel(x, y) != qRgb(0, 0, 0))
                ++drawn;
        }
    }
    QVERIFY2(drawn > samples / 2, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(samples)));
}

void tst_ProgramProcess::crashReplacesReport_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("reportWritable");
    QTest::addColumn<QString>("signalLine");
    QTest::addColumn<QString>("originLine"); // %1: the process id

    QTest::newRow("invalid write on a worker") << "write" << true << "signal: 11 (SIGSEGV)"
                                               << "fault address: 0x10";
    QTest::newRow("abort on a worker") << "abort" << true << "signal: 6 (SIGABRT)"
                                       << "sent by process: %1";
    // With the report path taken by a folder there is no report to read, so this row's lines stay
    // empty and the test returns before comparing them.
    QTest::newRow("report path taken by a folder") << "write" << false << ""
                                                   << "";
}

// A fault on a worker thread replaces the report in the program's folder;
// the timer period is given back and the process still ends by the signal.
void tst_ProgramProcess::crashReplacesReport()
{
    QFETCH(QString, kind);
    QFETCH(bool, reportWritable);
    QFETCH(QString, signalLine);
    QFETCH(QString, originLine);
    const QString program = install(QStringLiteral("kelbench_crashhelper"));
    QVERIFY(!program.isEmpty());
    const QString reportPath = QDir(m_programDir).filePath(QStringLiteral("MiniDump.dmp"));
    if (reportWritable) {
        QFile old(reportPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Sixteen thousand bytes of a line that the new report must not contain, which shows it
        // replaces the old file rather than adding to it.
        old.write(QByteArray("an older report\n").repeated(1000));
    } else {
        // A folder at the report path keeps the report from being written; the test then checks
        // only the crash exit and the released timer period.
        QVERIFY(QDir().mkpath(reportPath));
    }

    QProcess process;
    start(process, program, {kind});
    QVERIFY(process.waitForStarted(StartTimeoutMs));
    // Read while the process runs, because QProcess reports a process id of 0 once it has
    // finished.
    const QString pid = QString::number(process.processId());
    QVERIFY(process.waitForFinished(ExitTimeoutMs));

    // The process must still end by the fault's signal after writing its report.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("timer period released"), errors.constData());
    if (!reportWritable)
        return;

    // The helper prints the id of the faulting thread. On Linux the main thread's id equals the
    // process id, so a different value shows the fault came from another thread.
    const QString threadLine = QString::fromLatin1(process.readAllStandardOutput().trimmed());
    QVERIFY(threadLine.startsWith(QStringLiteral("thread: ")));
    QVERIFY(threadLine != QStringLiteral("thread: ") + pid);
    QFile report(reportPath);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(report.readAll()).split('\n');
    // value() gives an empty string past the end, so a short report fails the comparison instead
    // of reading out of range.
    QCOMPARE(lines.value(0), QStringLiteral("crash report"));
    QCOMPARE(lines.value(1), signalLine);
    // In the abort row the sending process is expected to be the helper itself.
    QCOMPARE(lines.value(2), originLine.replace(QStringLiteral("%1"), pid));
    QVERIFY(lines.contains(QStringLiteral("process: ") + pid));
    QVERIFY(lines.contains(threadLine));
    QVERIFY(!lines.contains(QStringLiteral("an older report")));
    const int backtrace = lines.indexOf(QStringLiteral("backtrace:"));
    // indexOf gives -1 when the marker is missing, and the marker may not be the first line.
    QVERIFY(backtrace > 0);
    // The backtrace must name the helper's own binary.
    QVERIFY(lines.mid(backtrace).join('\n').contains(QStringLiteral("kelbench_crashhelper")));
}

void tst_ProgramProcess::aboutBoxShowsCopiedProgramDate_data()
{
    QTest::addColumn<QDate>("fileDate");
    QTest::addColumn<QString>("shown");
    QTest::newRow("2021-06-15") << QDate(2021, 6, 15) << QStringLiteral("生成日期 2021-06-15");
    QTest::newRow("2030-01-02") << QDate(2030, 1, 2) << QStringLiteral("生成日期 2030-01-02");
}

// The about box dates the program by its own file: a copy whose file date
// was set to a known day shows that day.
void tst_ProgramProcess::aboutBoxShowsCopiedProgramDate()
{
    QFETCH(QDate, fileDate);
    QFETCH(QString, shown);
    const QString program = install(QStringLiteral("kelbench_abouthelper"));
    QVERIFY(!program.isEmpty());
    QFile file(program);
    QVERIFY(file.open(QIODevice::ReadOnly)); // the time is set through the open file
    // Noon, so that no time-zone change moves it to another day.
    QVERIFY(file.setFileTime(QDateTime(fileDate, QTime(12, 0)), QFileDevice::FileModificationTime));
    file.close();

    QProcess process;
    start(process, program);
    QVERIFY2(process.waitForFinished(ExitTimeoutMs), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Trimmed, so a trailing newline after the printed line does not matter.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), shown);
}

QTEST_MAIN(tst_ProgramProcess)
#include "tst_programprocess.moc"
