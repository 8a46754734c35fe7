#include "dataframe.h"
#include "fieldlink.h"
#include "lockstepwidget.h"
#include "modalanswerer.h"
// The run-log reader of the main window's tests.
#include "../kelbench/runlogerrors.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simmotion.h"
#include "synccontrolthread.h"
#include "syncmotorgroup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

const int Timeout = 20000;
const QString Prepare = QStringLiteral("准备执行...");
const QString Begin = QStringLiteral("开始执行...");
const QString Stopped = QStringLiteral("停止执行...");
const QString GroupFault = QStringLiteral("电机异常，执行停止");
const QString ExampleProject = QStringLiteral(KB_EXAMPLES_DIR "/lockstep/LockstepProject.json");
const QString NoneOnline = QStringLiteral("没有在线电机，不能执行");
const QString BusClosed = QStringLiteral("总线已关闭，同步运行已停止");
const QString ScanUnderWay = QStringLiteral("未启动：正在扫描电机，请在扫描结束后再启动");

// The question before a start with online drives outside the project, and
// the log line when it is answered No.
QString othersQuestion(const QString &drives)
{
    return QStringLiteral("在线的") + drives +
            QStringLiteral("不在同步配置中。\n同步启动信号是广播，这些电机也会收到，"
                           "可能启动其寄存器中保存的运动。\n\n是否仍然启动？");
}

QString othersNotStarted(const QString &drives)
{
    return QStringLiteral("未启动：在线的") + drives +
            QStringLiteral("不在同步配置中，广播启动信号会到达这些电机");
}

// A project of these motors, named as the editor names them, each moving
// 1000 steps forward in its one step.
QByteArray movesOf(const QList<int> &motors)
{
    QStringList list;
    QStringList addrs;
    for (int nAddr : motors) {
        list << QStringLiteral("{\"Addr\": %1, \"Name\": \"%1号电机\"}").arg(nAddr);
        addrs << QString::number(nAddr);
    }
    return QStringLiteral("{\"Name\": \"G\", \"MotorList\": [%1], \"PrepareOperations\": [],"
                          " \"SyncSteps\": [{\"MotorAddrs\": \"%2\", \"StepType\": \"Move\","
                          " \"MoveSteps\": 1000, \"TimeoutMS\": 3000}]}")
            .arg(list.join(QLatin1Char(',')), addrs.join(QLatin1Char(',')))
            .toUtf8();
}

QStringList repeated(int n, const QString &text)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << text;
    return list;
}

QString fixture(const QString &file)
{
    if (file.startsWith(QLatin1String("examples/")))
        return QStringLiteral(KB_EXAMPLES_DIR "/lockstep/") + file.mid(9);
    return QStringLiteral(KB_LOCKSTEP_PROJECTS_DIR "/") + file;
}

// Hands the page its frames the way the main window does, on the send
// thread; detach() cuts the route before the page goes.
class PageFeed
{
public:
    void attach(LockstepWidget *page)
    {
        QMutexLocker locker(&m_lock);
        m_page = page;
    }
    void detach() { attach(nullptr); }
    void deliver(const DataFrame &frame)
    {
        QMutexLocker locker(&m_lock);
        if (!m_page)
            return;
        if (frame.direction == DataFrame::Sent)
            m_page->ParseDatas(frame.datas + QByteArrayLiteral("SENDFRAME"));
        else
            m_page->ParseDatas(frame.parsedDatas);
    }

private:
    QMutex m_lock;
    LockstepWidget *m_page = nullptr;
};

} // namespace

class tst_LockstepWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void defaultProject_data();
    void defaultProject();
    void startWithoutProjectIsRefused();
    void startWithRefusedProject_data();
    void startWithRefusedProject();
    void selectProject_data();
    void selectProject();
    void selectProjectWithManyProblems_data();
    void selectProjectWithManyProblems();
    void controlsLockDuringARun_data();
    void controlsLockDuringARun();
    void startsAreOneCyclePerSyncSlotApart();
    void destroyedDuringARun();
    void busClosedEndsTheRun();
    void busClosedTellsTheRunTab_data();
    void busClosedTellsTheRunTab();
    void othersOnlineAreAskedAbout_data();
    void othersOnlineAreAskedAbout();
    void onlineListChangesBetweenRuns();
    void startAgainAfterNo();
    void startWaitsForTheScan_data();
    void startWaitsForTheScan();
    void drivesFoundDuringTheQuestion_data();
    void drivesFoundDuringTheQuestion();
    void newestLogLineInView_data();
    void newestLogLineInView();

private:
    void makePage();
    void startBus(const QList<int> &line = {3, 5}, const QList<int> &known = {3, 5});
    void learnDrive(int nAddr);
    void writeProject(const QByteArray &json);
    QList<int> addressesSince(int nRequest) const;
    void clickRun(int nCycleMS, bool stopOnFault);
    template<class W> W *child(const char *name) const
    {
        W *widget = m_page->findChild<W *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    QStringList logColumn(int column) const;
    QList<qint64> broadcastTimesUs() const;
    int requestCount() const;
    // Requests since the nRequest-th but the scan's reads and the master's
    // version reads.
    int runRequestsSince(int nRequest) const;
    QList<QPair<qint64, int>> syncSlots() const;
    bool controlsIdle() const;
    bool controlsLocked() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<LockstepWidget> m_page;
    PageFeed m_feed;
    QMetaObject::Connection m_route;
};

void tst_LockstepWidget::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_LockstepWidget::cleanup()
{
    m_page.reset();
    // No frame reaches the feed once the send thread has ended.
    Fieldlink::getInstance().stop();
    disconnect(m_route);
    m_feed.detach();
    m_bus.reset();
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_LockstepWidget::makePage()
{
    m_page.reset(new LockstepWidget);
    m_feed.attach(m_page.get());
}

// The drives of the line on the master, by default drives 3 and 5, the
// motors of the example project; the master has seen the drives of known
// online, in that order.
void tst_LockstepWidget::startBus(const QList<int> &line, const QList<int> &known)
{
    m_bus.reset(new SimBus);
    for (int nAddr : line)
        m_bus->addDrive(nAddr);
    Fieldlink &master = Fieldlink::getInstance();
    QVERIFY(master.run(new SimModbusDevice(m_bus.get())));
    for (int nAddr : known)
        learnDrive(nAddr);
    QCOMPARE(master.getOnlineMotors(), known);
    PageFeed *feed = &m_feed;
    m_route = connect(
            &master, &Fieldlink::frameArrive, &master,
            [feed](const DataFrame &frame) { feed->deliver(frame); }, Qt::DirectConnection);
}

// The master takes a drive that answers for online and asks it for its
// version: done before a run starts.
void tst_LockstepWidget::learnDrive(int nAddr)
{
    Fieldlink &master = Fieldlink::getInstance();
    QVERIFY(master.DirectSendData(char(nAddr) + QByteArray::fromHex("0400000002"), 200));
    QTRY_VERIFY_WITH_TIMEOUT(!master.getHardWareVersion(nAddr).isEmpty(), 5000);
}

void tst_LockstepWidget::writeProject(const QByteArray &json)
{
    QFile file(m_dir->filePath(QStringLiteral("LockstepProject.json")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(json), qint64(json.size()));
}

// The addresses of the requests on the line from the nRequest-th on, each
// once, in order of first appearance.
QList<int> tst_LockstepWidget::addressesSince(int nRequest) const
{
    QList<int> addrs;
    int n = 0;
    for (const SimJournalEntry &entry : m_bus->journal()) {
        if (entry.kind != SimJournalEntry::Request || n++ < nRequest)
            continue;
        if (!addrs.contains(entry.address))
            addrs << entry.address;
    }
    return addrs;
}

void tst_LockstepWidget::clickRun(int nCycleMS, bool stopOnFault)
{
    child<QSpinBox>("spinBox_syncCycle")->setValue(nCycleMS);
    child<QCheckBox>("checkBox_stopGroup")->setChecked(stopOnFault);
    child<QPushButton>("pushButton_run")->click();
}

QStringList tst_LockstepWidget::logColumn(int column) const
{
    QTableWidget *table = child<QTableWidget>("tableWidget_runLog");
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

int tst_LockstepWidget::requestCount() const
{
    int nCount = 0;
    for (const SimJournalEntry &entry : m_bus->journal())
        nCount += entry.kind == SimJournalEntry::Request;
    return nCount;
}

int tst_LockstepWidget::runRequestsSince(int nRequest) const
{
    int n = 0;
    int nIndex = 0;
    for (const SimJournalEntry &entry : m_bus->journal()) {
        if (entry.kind != SimJournalEntry::Request || nIndex++ < nRequest)
            continue;
        const QByteArray pdu = entry.bytes.mid(1, 5).toHex();
        n += pdu != "0400000002" && pdu != "0400040002";
    }
    return n;
}

QList<qint64> tst_LockstepWidget::broadcastTimesUs() const
{
    QList<qint64> times;
    for (const SimJournalEntry &entry : m_bus->journal())
        if (entry.kind == SimJournalEntry::Request && entry.address == 0)
            times << entry.firstUs;
    return times;
}

// Each start broadcast with the number of sync slots since the one before:
// the start itself and one per motion check of motor 3, the first motor
// checked. A check is one run of state reads to it (a read sent again after
// a lost reply is still one check).
QList<QPair<qint64, int>> tst_LockstepWidget::syncSlots() const
{
    QList<QPair<qint64, int>> starts;
    int nChecks = 0;
    bool bLastWasCheck = false;
    for (const SimJournalEntry &entry : m_bus->journal()) {
        if (entry.kind != SimJournalEntry::Request)
            continue;
        const bool bCheck = entry.address == 3 && entry.bytes.mid(1, 5).toHex() == "04001f0004";
        nChecks += bCheck && !bLastWasCheck;
        bLastWasCheck = bCheck;
        if (entry.address == 0) {
            starts.append({entry.firstUs, nChecks + 1});
            nChecks = 0;
        }
    }
    return starts;
}

bool tst_LockstepWidget::controlsIdle() const
{
    return child<QPushButton>("pushButton_selectCfg")->isEnabled() &&
            child<QSpinBox>("spinBox_syncCycle")->isEnabled() &&
            child<QCheckBox>("checkBox_stopGroup")->isEnabled() &&
            child<QPushButton>("pushButton_run")->isEnabled() &&
            !child<QPushButton>("pushButton_stop")->isEnabled();
}

bool tst_LockstepWidget::controlsLocked() const
{
    return !child<QPushButton>("pushButton_selectCfg")->isEnabled() &&
            !child<QSpinBox>("spinBox_syncCycle")->isEnabled() &&
            !child<QCheckBox>("checkBox_stopGroup")->isEnabled() &&
            !child<QPushButton>("pushButton_run")->isEnabled() &&
            child<QPushButton>("pushButton_stop")->isEnabled();
}

void tst_LockstepWidget::defaultProject_data()
{
    QTest::addColumn<bool>("projectBeside");
    QTest::addColumn<QList<int>>("motors");
    QTest::newRow("example project in the working directory") << true << QList<int>{3, 5};
    QTest::newRow("no project") << false << QList<int>{};
}

// The page shows and loads "LockstepProject.json" of the working directory.
void tst_LockstepWidget::defaultProject()
{
    QFETCH(bool, projectBeside);
    QFETCH(QList<int>, motors);
    if (projectBeside)
        QVERIFY(QFile::copy(ExampleProject,
                            m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(),
             m_dir->path() + QStringLiteral("/LockstepProject.json"));
    QVERIFY(child<QLineEdit>("lineEdit_cfgPath")->isReadOnly());
    QVERIFY(controlsIdle());
    QCOMPARE(child<QSpinBox>("spinBox_syncCycle")->value(), 200);
    QVERIFY(!child<QCheckBox>("checkBox_stopGroup")->isChecked());
    auto *thread = m_page->findChild<SyncControlThread *>();
    QVERIFY(thread);
    QCOMPARE(thread->getGroup()->getMotors().keys(), motors);
}

// Without a project a start logs the refusal (under the group's initial
// name), the controls come back, and "清空日志" empties the log.
void tst_LockstepWidget::startWithoutProjectIsRefused()
{
    makePage();
    QVERIFY(!m_page->ParseDatas(QByteArray::fromHex("030400020000")));
    clickRun(200, false);
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(logColumn(2).size(), 3, Timeout);
    QCOMPARE(logColumn(2),
             (QStringList{Prepare, QStringLiteral("没有配置任何电机"),
                          QStringLiteral("同步组配置有误，不能执行")}));
    QCOMPARE(logColumn(1), repeated(3, QStringLiteral("Sync Group")));
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (const QString &text : logColumn(0))
        QVERIFY2(time.match(text).hasMatch(), qPrintable(text));

    child<QPushButton>("pushButton_clearLog")->click();
    QCOMPARE(child<QTableWidget>("tableWidget_runLog")->rowCount(), 0);
}

void tst_LockstepWidget::startWithRefusedProject_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("why");

    QTest::newRow("one address in two columns")
            << fixture("duplicate-address-two-columns.json") << "配置文件中有多个电机使用地址3";
    QTest::newRow("a target that is a string")
            << fixture("targetpos-string.json")
            << "5号电机第1步的TargetPos值\"3000\"无效(应为-2147483648~2147483647的整数)";
    // Run without motor 3, the run would move motor 5 alone.
    QTest::newRow("an address that is a string")
            << fixture("address-a-string.json")
            << "配置文件中第1个电机的地址\"3\"无效(应为1-247的整数)";
    // Run without the step, motor 3's Goto would start beside motor 5's
    // Goto, one step early.
    QTest::newRow("a Move without its steps")
            << fixture("step-without-value.json") << "3号电机第2步缺少MoveSteps值";
    QTest::newRow("a parameter value its width cannot carry")
            << fixture("prepare-value-too-wide.json")
            << "5号电机第1个准备操作\"WriteMotorParam\"的ParamVal值70000无效(应为-32768~"
               "65535的整数)";
}

// A refused project that the page loads as its default at start is refused
// again by "启动", for the same reason, before anything is sent.
void tst_LockstepWidget::startWithRefusedProject()
{
    QFETCH(QString, project);
    QFETCH(QString, why);

    startBus();
    QVERIFY(QFile::copy(project, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    QCOMPARE(logColumn(2), QStringList{why});
    const int requestsBefore = requestCount();
    clickRun(100, false);
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(logColumn(2).size(), 4, Timeout);
    QCOMPARE(logColumn(2),
             (QStringList{why, Prepare, why, QStringLiteral("同步组配置有误，不能执行")}));
    QCOMPARE(logColumn(1), repeated(4, QStringLiteral("电机同步组")));
    QCOMPARE(requestCount(), requestsBefore);
}

void tst_LockstepWidget::selectProject_data()
{
    QTest::addColumn<QString>("chosen"); // fixture; empty: the dialog is cancelled
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("why"); // the checks' messages shown with a rejection

    QTest::newRow("a project the run accepts") << fixture("goto150.json") << true << "";
    QTest::newRow("cancelled") << QString() << false << "";
    QTest::newRow("not JSON") << QStringLiteral("notjson") << false << "";
    QTest::newRow("top level is an array") << fixture("top-level-array.json") << false << "";
    QTest::newRow("a section missing") << fixture("missing-section.json") << false << "";
    QTest::newRow("sections are not arrays") << fixture("sections-not-arrays.json") << false << "";
    QTest::newRow("no motors") << fixture("examples/InvalidNoMotors.json") << false
                               << "没有配置任何电机";
    QTest::newRow("unequal step counts") << fixture("examples/InvalidUnequalSteps.json") << false
                                         << "部分电机没有配置的同步步骤或者配置的同步步骤数量不同";
    QTest::newRow("one address in two columns") << fixture("duplicate-address-two-columns.json")
                                                << false << "配置文件中有多个电机使用地址3";
    QTest::newRow("one address in two columns beside another motor")
            << fixture("duplicate-address.json") << false << "配置文件中有多个电机使用地址3";
    QTest::newRow("a target that is a string")
            << fixture("targetpos-string.json") << false
            << "5号电机第1步的TargetPos值\"3000\"无效(应为-2147483648~2147483647的整数)";
    QTest::newRow("an address that is a string")
            << fixture("address-a-string.json") << false
            << "配置文件中第1个电机的地址\"3\"无效(应为1-247的整数)";
    QTest::newRow("addresses outside 1..247")
            << fixture("address-out-of-range.json") << false
            << "配置文件中第1个电机的地址0无效(应为1-247的整数)\n"
               "配置文件中第2个电机的地址248无效(应为1-247的整数)\n"
               "配置文件中第3个电机的地址256无效(应为1-247的整数)";
    QTest::newRow("a Move without its steps")
            << fixture("step-without-value.json") << false << "3号电机第2步缺少MoveSteps值";
    QTest::newRow("a parameter value its width cannot carry")
            << fixture("prepare-value-too-wide.json") << false
            << "5号电机第1个准备操作\"WriteMotorParam\"的ParamVal值70000无效(应为-32768~"
               "65535的整数)";
}

// A rejected file shows the box and keeps the old path and the old project;
// a good one replaces both.
void tst_LockstepWidget::selectProject()
{
    QFETCH(QString, chosen);
    QFETCH(bool, accepted);
    QFETCH(QString, why);
    if (chosen == QLatin1String("notjson")) {
        chosen = m_dir->filePath(QStringLiteral("broken.json"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"MotorList\": [");
    }
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    const QString oldPath = child<QLineEdit>("lineEdit_cfgPath")->text();

    ModalAnswerer answerer;
    if (chosen.isEmpty())
        answerer.reject();
    else
        answerer.chooseFile(chosen);
    if (!accepted && !chosen.isEmpty())
        answerer.accept();
    child<QPushButton>("pushButton_selectCfg")->click();

    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().first().title, QStringLiteral("请选择同步配置文件"));
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(), accepted ? chosen : oldPath);
    // goto150.json has one step, the example project two.
    const SyncMotorGroup *group = m_page->findChild<SyncControlThread *>()->getGroup();
    QCOMPARE(group->getMotors().keys(), (QList<int>{3, 5}));
    QCOMPARE(group->getStepCount(), accepted ? 1 : 2);
    if (!accepted && !chosen.isEmpty()) {
        QCOMPARE(answerer.shown().size(), 2);
        QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
        QCOMPARE(answerer.shown().at(1).text,
                 QStringLiteral("您选择的配置文件有误\n请重新选择") +
                         (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why));
    } else {
        QCOMPARE(answerer.shown().size(), 1);
    }
}

void tst_LockstepWidget::selectProjectWithManyProblems_data()
{
    QTest::addColumn<int>("problems"); // motor entries with an address above 247
    QTest::addColumn<int>("listed"); // of them in the box

    QTest::newRow("one") << 1 << 1;
    QTest::newRow("ten, all listed") << 10 << 10;
    QTest::newRow("eleven, one left out") << 11 << 10;
    QTest::newRow("fifty") << 50 << 10;
}

// However many entries the checks find wrong, the box stays small enough to
// read and to answer: it lists the first ten and counts the others, which
// go to the run log with the rest.
void tst_LockstepWidget::selectProjectWithManyProblems()
{
    QFETCH(int, problems);
    QFETCH(int, listed);

    QStringList motors{QStringLiteral("{\"Addr\": 3}")};
    QStringList lines;
    for (int i = 1; i <= problems; ++i) {
        motors << QStringLiteral("{\"Addr\": %1}").arg(247 + i);
        lines << QStringLiteral("配置文件中第%1个电机的地址%2无效(应为1-247的整数)")
                         .arg(i + 1)
                         .arg(247 + i);
    }
    const QString chosen = m_dir->filePath(QStringLiteral("many.json"));
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"MotorList\": [%1], \"PrepareOperations\": [],"
                              " \"SyncSteps\": [{\"MotorAddrs\": \"3\", \"StepType\": \"None\"}]}")
                       .arg(motors.join(QLatin1Char(',')))
                       .toUtf8());
    file.close();
    makePage();
    takeRunLogEntries(QString(), 0); // the run log empty

    ModalAnswerer answerer;
    answerer.chooseFile(chosen);
    answerer.accept();
    child<QPushButton>("pushButton_selectCfg")->click();

    QCOMPARE(answerer.pendingAnswers(), 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 2);
    QStringList box = lines.mid(0, listed);
    if (listed < problems)
        box << QStringLiteral("……另有%1个问题未列出，详见运行日志").arg(problems - listed);
    QCOMPARE(answerer.shown().at(1).text,
             QStringLiteral("您选择的配置文件有误\n请重新选择\n\n") + box.join(QLatin1Char('\n')));
    QCOMPARE(takeRunLogEntries(QStringLiteral("LockstepWidget"), RunLogTableModel::Warning),
             listed < problems ? lines : QStringList());
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(),
             m_dir->path() + QStringLiteral("/LockstepProject.json"));
}

void tst_LockstepWidget::controlsLockDuringARun_data()
{
    QTest::addColumn<int>("offTargetBy"); // of motor 5's moves
    QTest::addColumn<bool>("stopOnFault");
    QTest::addColumn<bool>("endsByItself");
    QTest::addColumn<QStringList>("logAfterStart");

    const QString off11 = QStringLiteral("5号电机位置超差 (目标位置：-800, 实际位置：-811)");
    QTest::newRow("stopped by the user") << 0 << false << false << QStringList{Stopped};
    QTest::newRow("a fault ends the run with stop-on-fault")
            << -11 << true << true << QStringList{off11, GroupFault, Stopped};
    QTest::newRow("without stop-on-fault the other motor goes on")
            << -11 << false << false << QStringList{off11, Stopped};
}

// The example project against drives 3 and 5: select, cycle, option and
// start are locked while the run goes on and come back when it ends, by the
// stop button or by a fault.
void tst_LockstepWidget::controlsLockDuringARun()
{
    QFETCH(int, offTargetBy);
    QFETCH(bool, stopOnFault);
    QFETCH(bool, endsByItself);
    QFETCH(QStringList, logAfterStart);

    startBus();
    m_bus->drive(5)->withState(
            [offTargetBy](SimDriveState &s) { s.model<SimMotion>().offTargetBy = offTargetBy; });
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    clickRun(100, stopOnFault);
    QVERIFY(controlsLocked());
    if (endsByItself) {
        QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    } else {
        // Past the first step's end, where motor 5 faults when it is off.
        QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 3, Timeout);
        QVERIFY(controlsLocked());
        child<QPushButton>("pushButton_stop")->click();
        QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(logColumn(2).contains(Stopped), Timeout);
    QCOMPARE(logColumn(2), (QStringList{Prepare, Begin} + logAfterStart));
    QCOMPARE(logColumn(1), repeated(logColumn(2).size(), QStringLiteral("电机同步组")));
    QVERIFY(!m_page->ParseDatas(QByteArray::fromHex("030400020000")));
}

// The cycle set on the page paces every sync slot: each start broadcast and,
// after each motion check, a slot that sends nothing. Between two starts lie
// one slot per motion check of the step plus the start itself, each a whole
// cycle after the one before, however the checks fell.
void tst_LockstepWidget::startsAreOneCyclePerSyncSlotApart()
{
    const int nCycleMS = 1000;
    startBus();
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    clickRun(nCycleMS, true);
    QTRY_VERIFY_WITH_TIMEOUT(syncSlots().size() >= 3 || controlsIdle(), 60000);
    child<QPushButton>("pushButton_stop")->click();
    const QList<QPair<qint64, int>> starts = syncSlots();
    QVERIFY2(starts.size() >= 3, qPrintable(logColumn(2).join('|')));
    QStringList gaps;
    for (int i = 1; i < starts.size(); ++i)
        gaps << QStringLiteral("%1 ms over %2 slots")
                        .arg((starts.at(i).first - starts.at(i - 1).first) / 1000.0, 0, 'f', 1)
                        .arg(starts.at(i).second);
    qInfo("sync cycle %d ms, gaps between start broadcasts: %s", nCycleMS,
          qPrintable(gaps.join(QStringLiteral(", "))));
    for (int i = 1; i < starts.size(); ++i) {
        const qint64 gapUs = starts.at(i).first - starts.at(i - 1).first;
        const int nSlots = starts.at(i).second;
        QVERIFY2(nSlots >= 2, qPrintable(gaps.join(", "))); // a move is checked at least once
        // A millisecond of slack per slot for the two clocks' rounding.
        QVERIFY2(gapUs >= qint64(nSlots) * (nCycleMS - 1) * 1000, qPrintable(gaps.join(", ")));
        QVERIFY2(gapUs < (qint64(nSlots) + 10) * nCycleMS * 1000, qPrintable(gaps.join(", ")));
    }
}

// A page closed while its run waits out a 100 s sync cycle stops the run and
// joins its thread at once; the start it waited for never goes out.
void tst_LockstepWidget::destroyedDuringARun()
{
    startBus();
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    clickRun(100000, true);
    QTRY_VERIFY_WITH_TIMEOUT(logColumn(2).contains(Begin) || controlsIdle(), Timeout);
    QVERIFY2(logColumn(2).contains(Begin), qPrintable(logColumn(2).join('|')));
    QPointer<SyncControlThread> thread = m_page->findChild<SyncControlThread *>();
    QVERIFY(thread && thread->isRunning());

    m_feed.detach();
    QElapsedTimer timer;
    timer.start();
    m_page.reset();
    qInfo("page closed during a run in %lld ms", timer.elapsed());
    QVERIFY(thread.isNull());
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(broadcastTimesUs().isEmpty());
}

// With the bus gone, a run ends at once: its thread joined and the controls
// idle. The thread's own end notice comes later, when the user may have
// started the next run: it must leave that one's controls alone.
void tst_LockstepWidget::busClosedEndsTheRun()
{
    startBus();
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    clickRun(100000, true); // the first start waits a whole cycle
    QTRY_VERIFY_WITH_TIMEOUT(logColumn(2).contains(Begin) || controlsIdle(), Timeout);
    QVERIFY2(logColumn(2).contains(Begin), qPrintable(logColumn(2).join('|')));
    auto *thread = m_page->findChild<SyncControlThread *>();
    QVERIFY(thread && thread->isRunning());

    m_page->onBusClosed();
    QVERIFY(!thread->isRunning());
    QVERIFY(controlsIdle());

    clickRun(100000, true);
    QCoreApplication::sendPostedEvents(m_page.get(), QEvent::MetaCall);
    QVERIFY(controlsLocked());
    QVERIFY(thread->isRunning());
    child<QPushButton>("pushButton_stop")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QVERIFY(broadcastTimesUs().isEmpty());
}

void tst_LockstepWidget::busClosedTellsTheRunTab_data()
{
    // What became of the run before the bus closed: "" it runs, "fault" a fault
    // ended it, "stop" the user stopped it, "never" none was started.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("log");

    const QString off11 = QStringLiteral("5号电机位置超差 (目标位置：-800, 实际位置：-811)");
    QTest::newRow("the run under way") << "" << QStringList{Prepare, Begin, Stopped, BusClosed};
    QTest::newRow("the run ended by a fault")
            << "fault" << QStringList{Prepare, Begin, off11, GroupFault, Stopped};
    QTest::newRow("the run stopped by the user") << "stop" << QStringList{Prepare, Begin, Stopped};
    QTest::newRow("no run started") << "never" << QStringList{};
}

// The run tab (and the run log) say that the bus closing stopped the run
// when it did, and only then.
void tst_LockstepWidget::busClosedTellsTheRunTab()
{
    QFETCH(QString, before);
    QFETCH(QStringList, log);

    startBus();
    if (before == QLatin1String("fault"))
        m_bus->drive(5)->withState(
                [](SimDriveState &s) { s.model<SimMotion>().offTargetBy = -11; });
    QVERIFY(QFile::copy(ExampleProject, m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    makePage();
    if (before == QLatin1String("fault")) {
        clickRun(100, true);
        QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    } else if (before != QLatin1String("never")) {
        clickRun(100000, true); // the first start waits a whole cycle
        QTRY_VERIFY_WITH_TIMEOUT(logColumn(2).contains(Begin) || controlsIdle(), Timeout);
        QVERIFY2(controlsLocked(), qPrintable(logColumn(2).join('|')));
        if (before == QLatin1String("stop"))
            child<QPushButton>("pushButton_stop")->click();
    }
    QCoreApplication::processEvents();
    takeRunLogEntries(QString(), 0); // the run log empty

    m_page->onBusClosed();
    QCoreApplication::processEvents();
    QCOMPARE(logColumn(2), log);
    QCOMPARE(takeRunLogEntries(QStringLiteral("LockstepWidget"), RunLogTableModel::Warning),
             log.contains(BusClosed) ? QStringList{BusClosed} : QStringList{});
    QVERIFY(controlsIdle());
}

void tst_LockstepWidget::othersOnlineAreAskedAbout_data()
{
    QTest::addColumn<QList<int>>("line"); // drives on the line
    QTest::addColumn<QList<int>>("known"); // drives the master knows online
    QTest::addColumn<QByteArray>("project");
    // "Yes", "No", "Enter" (the default button), "" for no question.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<int>>("reached"); // addresses the run's requests go to
    QTest::addColumn<QStringList>("log"); // once the run has ended, or been stopped
    QTest::addColumn<bool>("drive3Starts"); // drive 3 starts a move

    const QList<int> both{3, 5};
    const QString three = QStringLiteral("3号电机");
    QTest::newRow("drive 3 outside the project, No")
            << both << both << movesOf({5}) << "No" << othersQuestion(three) << QList<int>{}
            << QStringList{othersNotStarted(three)} << false;
    QTest::newRow("drive 3 outside the project, Enter takes No")
            << both << both << movesOf({5}) << "Enter" << othersQuestion(three) << QList<int>{}
            << QStringList{othersNotStarted(three)} << false;
    // The run as without the question: nothing to drive 3, whose stored
    // block the start sets going.
    QTest::newRow("drive 3 outside the project, Yes")
            << both << both << movesOf({5}) << "Yes" << othersQuestion(three) << QList<int>{5, 0}
            << QStringList{Prepare, Begin, Stopped} << true;
    // A step that lists drive 3 does not make it a motor of the project: the
    // run leaves it out, the start reaches it all the same.
    QTest::newRow("drive 3 listed in a step, not among the motors")
            << both << both
            << QByteArray(R"({"Name": "G", "MotorList": [{"Addr": 5, "Name": "3号电机"}],
                              "PrepareOperations": [], "SyncSteps": [{"MotorAddrs": "5,3",
                              "StepType": "Move", "MoveSteps": 1000}]})")
            << "No" << othersQuestion(three) << QList<int>{} << QStringList{othersNotStarted(three)}
            << false;
    const QString twoAndThree = QStringLiteral("2号电机、3号电机");
    QTest::newRow("drives 3 and 2 outside the project")
            << QList<int>{2, 3, 5} << QList<int>{3, 2, 5} << movesOf({5}) << "No"
            << othersQuestion(twoAndThree) << QList<int>{}
            << QStringList{othersNotStarted(twoAndThree)} << false;
    QTest::newRow("every online drive in the project")
            << both << both << movesOf(both) << ""
            << "" << QList<int>{3, 5, 0} << QStringList{Prepare, Begin, Stopped} << true;
    QTest::newRow("a project drive not online yet")
            << both << QList<int>{5} << movesOf(both) << ""
            << "" << QList<int>{3, 5, 0} << QStringList{Prepare, Begin, Stopped} << true;
    QTest::newRow("no drive online")
            << QList<int>{} << QList<int>{} << movesOf({5}) << ""
            << "" << QList<int>{5} << QStringList{Prepare, "5号电机通信测试失败", NoneOnline}
            << false;
    // A refused project sends nothing: there is nothing to ask.
    QTest::newRow("a refused project")
            << both << both
            << QByteArray(
                       R"({"MotorList": [{"Addr": 5}], "PrepareOperations": [], "SyncSteps": []})")
            << ""
            << "" << QList<int>{}
            << QStringList{Prepare, "部分电机没有配置的同步步骤或者配置的同步步骤数量不同",
                           "同步组配置有误，不能执行"}
            << false;
}

// Drive 3 holds the relative move of 3000 steps that the position page left
// in it. The start of a run is one broadcast that every drive hears: before
// a run starts with online drives that its project does not name, the user
// is asked, and No sends nothing at all.
void tst_LockstepWidget::othersOnlineAreAskedAbout()
{
    QFETCH(QList<int>, line);
    QFETCH(QList<int>, known);
    QFETCH(QByteArray, project);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QList<int>, reached);
    QFETCH(QStringList, log);
    QFETCH(bool, drive3Starts);

    startBus(line, known);
    if (SimDrive *drive3 = m_bus->drive(3))
        drive3->withState([](SimDriveState &s) {
            for (int reg : {81, 82, 83, 84})
                s.holding.setValue(reg, QVector<quint16>{0x004F, 1, 0, 3000}.at(reg - 81));
        });
    writeProject(project);
    makePage();
    child<QPushButton>("pushButton_clearLog")->click();
    const int requestsBefore = requestCount();

    ModalAnswerer answerer;
    if (answer == QLatin1String("Yes"))
        answerer.pressButton(QMessageBox::Yes);
    else if (answer == QLatin1String("No"))
        answerer.pressButton(QMessageBox::No);
    else if (answer == QLatin1String("Enter"))
        answerer.answerWith(answer, [](QWidget *widget) {
            QTest::keyClick(widget, Qt::Key_Return);
            return true;
        });
    clickRun(100, false);
    auto *thread = m_page->findChild<SyncControlThread *>();
    if (reached.contains(0)) {
        QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 1 || controlsIdle(), Timeout);
        child<QPushButton>("pushButton_stop")->click();
    }
    QVERIFY(thread->wait(Timeout));
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QCoreApplication::processEvents();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.pendingAnswers(), 0);
    if (question.isEmpty()) {
        QCOMPARE(answerer.shown().size(), 0);
    } else {
        QCOMPARE(answerer.shown().size(), 1);
        QCOMPARE(answerer.shown().first().className, QStringLiteral("QMessageBox"));
        QCOMPARE(answerer.shown().first().title, QStringLiteral("提示"));
        QCOMPARE(answerer.shown().first().text, question);
    }
    QCOMPARE(logColumn(2), log);
    QCOMPARE(addressesSince(requestsBefore), reached);
    if (SimDrive *drive3 = m_bus->drive(3)) {
        int nStarted = 0;
        drive3->withState([&](SimDriveState &s) { nStarted = s.model<SimMotion>().movesStarted; });
        QCOMPARE(nStarted > 0, drive3Starts);
    }
}

// Whether to ask is decided at each start, from the drives online then.
void tst_LockstepWidget::onlineListChangesBetweenRuns()
{
    startBus({3, 5}, {5});
    writeProject(movesOf({5}));
    makePage();
    ModalAnswerer answerer;
    clickRun(100, false);
    QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 1 || controlsIdle(), Timeout);
    child<QPushButton>("pushButton_stop")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QVERIFY(!broadcastTimesUs().isEmpty());
    QCOMPARE(answerer.shown().size(), 0);

    learnDrive(3);
    QCoreApplication::processEvents();
    const int logLines = logColumn(2).size();
    const int requestsBefore = requestCount();
    answerer.pressButton(QMessageBox::No);
    clickRun(100, false);
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().first().text, othersQuestion(QStringLiteral("3号电机")));
    QCOMPARE(logColumn(2).mid(logLines), QStringList{othersNotStarted(QStringLiteral("3号电机"))});
    QCOMPARE(requestCount(), requestsBefore);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

// After No the run tab is idle, and the next start asks again.
void tst_LockstepWidget::startAgainAfterNo()
{
    startBus();
    writeProject(movesOf({5}));
    makePage();
    ModalAnswerer answerer;
    answerer.pressButton(QMessageBox::No);
    clickRun(100, false);
    auto *thread = m_page->findChild<SyncControlThread *>();
    QVERIFY(!thread->isRunning());
    QVERIFY(controlsIdle());
    QVERIFY(!m_page->ParseDatas(QByteArray::fromHex("050400020000")));

    answerer.pressButton(QMessageBox::Yes);
    clickRun(100, false);
    QVERIFY(controlsLocked());
    QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 1 || controlsIdle(), Timeout);
    child<QPushButton>("pushButton_stop")->click();
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QCOMPARE(answerer.shown().size(), 2);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QVERIFY(!broadcastTimesUs().isEmpty());
    QCOMPARE(logColumn(2),
             (QStringList{othersNotStarted(QStringLiteral("3号电机")), Prepare, Begin, Stopped}));
}

void tst_LockstepWidget::startWaitsForTheScan_data()
{
    QTest::addColumn<QList<int>>("project");
    QTest::addColumn<bool>("scanEnded"); // the start comes once the scan has ended
    QTest::addColumn<QString>("question"); // answered No; empty: none may come
    QTest::addColumn<QString>("firstLine"); // of the run tab after the start

    const QString three = QStringLiteral("3号电机");
    QTest::newRow("scan under way, every drive in the project")
            << QList<int>{3, 5} << false << QString() << ScanUnderWay;
    QTest::newRow("scan under way, a drive outside the project")
            << QList<int>{5} << false << QString() << ScanUnderWay;
    QTest::newRow("scan ended, a drive outside the project")
            << QList<int>{5} << true << othersQuestion(three) << othersNotStarted(three);
    QTest::newRow("scan ended, every drive in the project")
            << QList<int>{3, 5} << true << QString() << Prepare;
}

// While the master scans the line, the drives online are not all known: a
// start sends nothing and asks nothing, and says why in the run tab. Once
// the scan has ended, the start asks about the drives it found.
void tst_LockstepWidget::startWaitsForTheScan()
{
    QFETCH(QList<int>, project);
    QFETCH(bool, scanEnded);
    QFETCH(QString, question);
    QFETCH(QString, firstLine);

    startBus({3, 5}, {});
    writeProject(movesOf(project));
    makePage();
    Fieldlink &master = Fieldlink::getInstance();
    // 38 of the 40 addresses stay silent, 100 ms each: the scan goes on for
    // seconds after its reads are queued.
    master.scanMOtors(1, 40);
    if (scanEnded)
        QTRY_VERIFY_WITH_TIMEOUT(!master.isScanning(), Timeout);
    else
        QVERIFY(master.isScanning());
    const int requestsBefore = requestCount();

    ModalAnswerer answerer;
    if (!question.isEmpty())
        answerer.pressButton(QMessageBox::No);
    clickRun(100, false);
    auto *thread = m_page->findChild<SyncControlThread *>();
    const bool starts = firstLine == Prepare;
    if (starts) {
        QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 1 || controlsIdle(), Timeout);
        child<QPushButton>("pushButton_stop")->click();
    } else {
        QVERIFY(!thread->isRunning());
        QVERIFY(controlsIdle());
        // Refused while the scan still runs.
        QCOMPARE(master.isScanning(), !scanEnded);
    }
    QVERIFY(thread->wait(Timeout));
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(answerer.shown().size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        QCOMPARE(answerer.shown().first().text, question);
    QCOMPARE(logColumn(2).value(0), firstLine);
    if (!starts) {
        QCOMPARE(logColumn(2).size(), 1);
        QCOMPARE(runRequestsSince(requestsBefore), 0);
    }
    QCOMPARE(!broadcastTimesUs().isEmpty(), starts);
}

void tst_LockstepWidget::drivesFoundDuringTheQuestion_data()
{
    QTest::addColumn<int>("secondAnswer");
    QTest::addColumn<QStringList>("log");

    const QString both = QStringLiteral("2号电机、3号电机");
    QTest::newRow("asked again, No") << int(QMessageBox::No) << QStringList{othersNotStarted(both)};
    QTest::newRow("asked again, Yes")
            << int(QMessageBox::Yes) << QStringList{Prepare, Begin, Stopped};
}

// Drive 2 comes online while the user is asked about drive 3: the Yes was
// given without knowing of it, so the start asks again, naming both.
void tst_LockstepWidget::drivesFoundDuringTheQuestion()
{
    QFETCH(int, secondAnswer);
    QFETCH(QStringList, log);

    startBus({2, 3, 5}, {3, 5});
    writeProject(movesOf({5}));
    makePage();
    child<QPushButton>("pushButton_clearLog")->click();
    Fieldlink &master = Fieldlink::getInstance();
    const int requestsBefore = requestCount();

    ModalAnswerer answerer;
    bool asked = false;
    answerer.answerWith(QStringLiteral("drive 2 found, then Yes"), [&asked](QWidget *widget) {
        Fieldlink &master = Fieldlink::getInstance();
        if (!asked) {
            asked = true;
            master.DirectSendData(QByteArray::fromHex("020400000002"), 200);
        }
        if (!master.getOnlineMotors().contains(2))
            return false; // asked again on the next tick
        qobject_cast<QMessageBox *>(widget)->button(QMessageBox::Yes)->click();
        return true;
    });
    answerer.pressButton(QMessageBox::StandardButton(secondAnswer));
    clickRun(100, false);
    const bool starts = secondAnswer == QMessageBox::Yes;
    if (starts) {
        QTRY_VERIFY_WITH_TIMEOUT(broadcastTimesUs().size() >= 1 || controlsIdle(), Timeout);
        child<QPushButton>("pushButton_stop")->click();
    }
    QVERIFY(m_page->findChild<SyncControlThread *>()->wait(Timeout));
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QCoreApplication::processEvents();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(0).text, othersQuestion(QStringLiteral("3号电机")));
    QCOMPARE(answerer.shown().at(1).text, othersQuestion(QStringLiteral("2号电机、3号电机")));
    QCOMPARE(master.getOnlineMotors(), (QList<int>{3, 5, 2}));
    QCOMPARE(logColumn(2), log);
    // The read that found drive 2 is the test's own.
    QCOMPARE(runRequestsSince(requestsBefore) > 1, starts);
    QCOMPARE(!broadcastTimesUs().isEmpty(), starts);
}

void tst_LockstepWidget::newestLogLineInView_data()
{
    QTest::addColumn<int>("earlierLines");
    QTest::addColumn<bool>("scrolledToTop"); // the user went back to the first lines

    QTest::newRow("a few lines") << 2 << false;
    QTest::newRow("more lines than the table shows") << 200 << false;
    QTest::newRow("the user reading the first lines") << 200 << true;
}

// A refused start adds its lines below all that the log holds: the newest
// line is brought into view.
void tst_LockstepWidget::newestLogLineInView()
{
    QFETCH(int, earlierLines);
    QFETCH(bool, scrolledToTop);

    makePage();
    m_page->resize(800, 600);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTableWidget *table = child<QTableWidget>("tableWidget_runLog");
    for (int i = 0; i < earlierLines; ++i)
        QVERIFY(QMetaObject::invokeMethod(m_page.get(), "showRunLog",
                                          Q_ARG(QString, QStringLiteral("G")),
                                          Q_ARG(QString, QString::number(i))));
    if (scrolledToTop)
        table->scrollToTop();
    clickRun(200, false);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), earlierLines + 3, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(controlsIdle(), Timeout);
    QCoreApplication::processEvents();

    QTableWidgetItem *newest = table->item(table->rowCount() - 1, 2);
    QCOMPARE(newest->text(), QStringLiteral("同步组配置有误，不能执行"));
    const QRect shownAt = table->visualItemRect(newest);
    QVERIFY2(table->viewport()->rect().contains(shownAt),
             qPrintable(QStringLiteral("row at %1..%2, viewport height %3")
                                .arg(shownAt.top())
                                .arg(shownAt.bottom())
                                .arg(table->viewport()->height())));
}

QTEST_MAIN(tst_LockstepWidget)
#include "tst_lockstepwidget.moc"
