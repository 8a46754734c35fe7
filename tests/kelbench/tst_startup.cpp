/*
 * Tests the start-up helpers inside the test process itself. It covers the timer-period calls that
 * set the thread's timer slack, both through an injected setter and through timeBeginPeriod and
 * timeEndPeriod directly, and the crash report text written to a file descriptor. grantSlack and
 * refuseSlack record every requested slack in s_slackCalls. cleanup resets the setter and empties
 * that record so rows do not see each other's calls.
 */
#include "crashreport.h"
#include "runlogerrors.h"
#include "startup.h"
#include "timeperiod.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every slack value passed to grantSlack or refuseSlack, in call order.
QVector<unsigned long> s_slackCalls;

// Returns 0 as success; refuseSlack returns -1 so the caller sees a refusal.
int grantSlack(unsigned long slackNs)
{
    s_slackCalls << slackNs;
    return 0;
}

int refuseSlack(unsigned long slackNs)
{
    s_slackCalls << slackNs;
    return -1;
}

long currentSlack()
{
    // Timer slack of the calling thread, in nanoseconds.
    return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void timerPeriodOutcome_data();
    void timerPeriodOutcome();
    void timerPeriodSetsAndRestoresSlack();
    void crashReportText_data();
    void crashReportText();
};

void tst_Startup::cleanup()
{
    setTimerSlackSetter(nullptr);
    s_slackCalls.clear();
}

void tst_Startup::timerPeriodOutcome_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("granted") << false;
    QTest::newRow("refused") << true;
}

// A refused period is traced and logged; start-up goes on and the exit still
// gives the period back.
void tst_Startup::timerPeriodOutcome()
{
    QFETCH(bool, refused);
    setTimerSlackSetter(refused ? refuseSlack : grantSlack);
    // Drains entries logged earlier under "main", so only this row's entries are compared.
    takeRunLogErrors(QStringLiteral("main"));
    if (refused)
        QTest::ignoreMessage(QtDebugMsg, "set time Period to 1ms faild");

    Startup::beginTimerPeriod();
    Startup::endTimerPeriod();

    // Begin asks for 1 ns and end for 0 in both rows, so a refused period is still handed back at
    // exit.
    QCOMPARE(s_slackCalls, QVector<unsigned long>({1, 0}));
    const QStringList errors = takeRunLogErrors(QStringLiteral("main"));
    QCOMPARE(errors,
             refused ? QStringList(QStringLiteral("设置时间精度为1ms失败")) : QStringList());
}

void tst_Startup::timerPeriodSetsAndRestoresSlack()
{
    const long before = currentSlack();
    // The starting slack must exceed 1 ns, or setting 1 could not be told apart from leaving it
    // unchanged.
    QVERIFY(before > 1);

    QCOMPARE(timeBeginPeriod(1), unsigned(TimePeriodNoError));
    QCOMPARE(currentSlack(), 1L);
    QCOMPARE(timeEndPeriod(1), unsigned(TimePeriodNoError));
    QCOMPARE(currentSlack(), before);

    // 0 and 1001 are refused and leave the slack as it was.
    QCOMPARE(timeBeginPeriod(0), unsigned(TimePeriodNoCanDo));
    QCOMPARE(timeBeginPeriod(1001), unsigned(TimePeriodNoCanDo));
    QCOMPARE(currentSlack(), before);
}

void tst_Startup::crashReportText_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("signalLine");
    QTest::addColumn<QString>("originLine");

    QTest::newRow("invalid access") << SIGSEGV << int(SEGV_MAPERR) << "signal: 11 (SIGSEGV)"
                                    << "fault address: 0x10";
    QTest::newRow("bus error") << SIGBUS << int(BUS_ADRERR) << "signal: 7 (SIGBUS)"
                               << "fault address: 0x10";
    QTest::newRow("abort from a process") << SIGABRT << int(SI_TKILL) << "signal: 6 (SIGABRT)"
                                          << "sent by process: 4321";
}

void tst_Startup::crashReportText()
{
    QFETCH(int, signalNumber);
    QFETCH(int, code);
    QFETCH(QString, signalLine);
    QFETCH(QString, originLine);

    // Zero-filled, so fields the test does not set read as 0.
    siginfo_t info{};
    info.si_signo = signalNumber;
    info.si_code = code;
    // Positive codes come from the kernel and carry a fault address; SI_TKILL is negative and
    // carries the sender's process id, matching each row's expected origin line.
    if (code > 0)
        info.si_addr = reinterpret_cast<void *>(0x10);
    else
        info.si_pid = 4321;

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("report.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    writeCrashReport(file.handle(), &info);
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');

    // Six fixed lines plus at least two more, so the split text goes on past the backtrace marker.
    QVERIFY(lines.size() > 7);
    // The report is written on this thread, so it must name this process and this thread's kernel
    // id.
    QCOMPARE(lines.mid(0, 6),
             QStringList({QStringLiteral("crash report"), signalLine, originLine,
                          QStringLiteral("process: %1").arg(getpid()),
                          QStringLiteral("thread: %1").arg(long(syscall(SYS_gettid))),
                          QStringLiteral("backtrace:")}));
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString backtrace = lines.mid(6).join('\n');
    // The backtrace must include the test binary's own file name.
    QVERIFY2(backtrace.contains(program), qPrintable(backtrace));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
