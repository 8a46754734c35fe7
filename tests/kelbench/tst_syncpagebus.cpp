#include "lockstepwidget.h"
#include "runlogerrors.h"
#include "simbus.h"
#include "simmotion.h"
#include "startup.h"
#include "windowbus.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

const int Timeout = 20000;
const QString Prepare = QStringLiteral("准备执行...");
const QString Begin = QStringLiteral("开始执行...");
const QString Stopped = QStringLiteral("停止执行...");
const QString BusClosed = QStringLiteral("总线已关闭，同步运行已停止");

} // namespace

// The synchronous-motion page in the main window, on a bus to drives 3 and 5
// opened as a user does, running the project it finds in the working
// directory.
class tst_SyncPageBus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsOnTheWindowsRoutesAndEndsWithTheWindow();
    void lostLineShowsInTheRunTab_data();
    void lostLineShowsInTheRunTab();
    void startAsksAboutDrivesOutsideTheProject();

private:
    template<class T> T *child(const char *name) const
    {
        return m_rig.window->findChild<T *>(QLatin1String(name));
    }
    // The run tab's 停止: the velocity page has a button of that name too.
    QPushButton *stopButton() const
    {
        return m_rig.window->findChild<LockstepWidget *>()->findChild<QPushButton *>(
                QStringLiteral("pushButton_stop"));
    }
    int broadcasts() const;
    // Requests on the line but the master's own scan and version reads.
    int runRequests() const;
    QStringList runLog() const;
    // Opens the bus with a scan of 1 to 5 and shows the synchronous page.
    void openBusOnSyncPage();

    WindowBus m_rig;
};

void tst_SyncPageBus::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_SyncPageBus::init()
{
    const QString error = m_rig.setUp();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFile::copy(QStringLiteral(KB_EXAMPLES_DIR "/lockstep/LockstepProject.json"),
                        m_rig.dir->filePath(QStringLiteral("LockstepProject.json"))));
    m_rig.bus->addDrive(3);
    m_rig.bus->addDrive(5);
    m_rig.buildWindow();
}

void tst_SyncPageBus::cleanup()
{
    m_rig.tearDown();
}

int tst_SyncPageBus::broadcasts() const
{
    int n = 0;
    for (const SimJournalEntry &entry : m_rig.bus->journal())
        n += entry.kind == SimJournalEntry::Request && entry.address == 0;
    return n;
}

int tst_SyncPageBus::runRequests() const
{
    int n = 0;
    for (const SimJournalEntry &entry : m_rig.bus->journal()) {
        const QByteArray pdu = entry.bytes.mid(1, 5).toHex();
        n += entry.kind == SimJournalEntry::Request && pdu != "0400000002" && pdu != "0400040002";
    }
    return n;
}

void tst_SyncPageBus::openBusOnSyncPage()
{
    const QStringList failures = m_rig.openBus(1, 5);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    auto *tree = child<QTreeWidget>("treeWidget_device");
    QTRY_VERIFY_WITH_TIMEOUT(
            tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 2, Timeout);
    // A start waits for the end of the scan.
    QTRY_VERIFY_WITH_TIMEOUT(!Fieldlink::getInstance().isScanning(), Timeout);
    auto *page = m_rig.window->findChild<LockstepWidget *>();
    child<QTabWidget>("tabWidget_functionPage")->setCurrentWidget(page->parentWidget());
}

QStringList tst_SyncPageBus::runLog() const
{
    auto *table = child<QTableWidget>("tableWidget_runLog");
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, 2)->text();
    return texts;
}

// The run's operations see their own requests ("SENDFRAME") and the replies
// only through the window's route on the send thread: steps that start and
// end show both arrive. Closing the window during the run ends it.
void tst_SyncPageBus::runsOnTheWindowsRoutesAndEndsWithTheWindow()
{
    auto *page = m_rig.window->findChild<LockstepWidget *>();
    QVERIFY(page);
    auto *tabs = child<QTabWidget>("tabWidget_functionPage");
    QCOMPARE(tabs->tabText(tabs->indexOf(page->parentWidget())), QStringLiteral("同步模式"));
    QVERIFY(!child<QWidget>("widget_sync"));
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(),
             m_rig.dir->path() + QStringLiteral("/LockstepProject.json"));

    openBusOnSyncPage();
    child<QSpinBox>("spinBox_syncCycle")->setValue(100);
    child<QCheckBox>("checkBox_stopGroup")->setChecked(true);
    child<QPushButton>("pushButton_run")->click();
    // Two whole steps and the start of the third.
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 3 || child<QPushButton>("pushButton_run")->isEnabled(),
                             Timeout);
    QCOMPARE(runLog(), (QStringList{QStringLiteral("准备执行..."), QStringLiteral("开始执行...")}));
    QVERIFY(!child<QPushButton>("pushButton_selectCfg")->isEnabled());
    QVERIFY(stopButton()->isEnabled());

    QElapsedTimer timer;
    timer.start();
    m_rig.window.reset();
    qInfo("window closed during a run in %lld ms", timer.elapsed());
    QVERIFY(timer.elapsed() < 10000);
}

void tst_SyncPageBus::lostLineShowsInTheRunTab_data()
{
    // What became of the run before the line was lost: "" it runs, "fault" a
    // fault ended it, "stop" the user stopped it.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("during the run") << "" << QStringList{Prepare, Begin, Stopped, BusClosed};
    QTest::newRow("after a fault ended the run")
            << "fault"
            << QStringList{Prepare, Begin,
                           QStringLiteral("5号电机位置超差 (目标位置：-800, 实际位置：-811)"),
                           QStringLiteral("电机异常，执行停止"), Stopped};
    QTest::newRow("after the user's stop") << "stop" << QStringList{Prepare, Begin, Stopped};
}

// The peer goes away under the window's bus: the window closes the bus, and
// the run tab says that this stopped the run, when it did.
void tst_SyncPageBus::lostLineShowsInTheRunTab()
{
    QFETCH(QString, before);
    QFETCH(QStringList, log);

    if (before == QLatin1String("fault"))
        m_rig.bus->drive(5)->withState(
                [](SimDriveState &s) { s.model<SimMotion>().offTargetBy = -11; });
    openBusOnSyncPage();
    // A run that waits out its first sync cycle sends nothing meanwhile:
    // nothing but the lost line can end it.
    child<QSpinBox>("spinBox_syncCycle")->setValue(before == QLatin1String("fault") ? 100 : 100000);
    child<QCheckBox>("checkBox_stopGroup")->setChecked(true);
    child<QPushButton>("pushButton_run")->click();
    auto *run = child<QPushButton>("pushButton_run");
    if (before == QLatin1String("fault")) {
        QTRY_VERIFY_WITH_TIMEOUT(run->isEnabled(), Timeout);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(runLog().contains(Begin) || run->isEnabled(), Timeout);
        QVERIFY2(!run->isEnabled(), qPrintable(runLog().join('|')));
        if (before == QLatin1String("stop"))
            stopButton()->click();
    }
    QCoreApplication::processEvents();
    takeRunLogEntries(QString(), 0); // the run log empty

    QSignalSpy ended(&Fieldlink::getInstance(), &Fieldlink::busEnded);
    m_rig.server->stop();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, Timeout);
    QCoreApplication::processEvents();
    QCOMPARE(child<QTreeWidget>("treeWidget_device")->topLevelItemCount(), 0);
    QVERIFY(run->isEnabled());
    QCOMPARE(runLog(), log);
    QCOMPARE(takeRunLogEntries(QStringLiteral("LockstepWidget"),
                               RunLogTableModel::Error | RunLogTableModel::Warning),
             log.contains(BusClosed) ? QStringList{BusClosed} : QStringList{});
}

// The scan finds drives 3 and 5; a project of drive 5 alone is chosen. Its
// start asks first, and No sends nothing; Yes starts the run.
void tst_SyncPageBus::startAsksAboutDrivesOutsideTheProject()
{
    const QString project = m_rig.dir->filePath(QStringLiteral("drive5.json"));
    QFile file(project);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"Name": "G", "MotorList": [{"Addr": 5, "Name": "5号电机"}],
                   "PrepareOperations": [],
                   "SyncSteps": [{"MotorAddrs": "5", "StepType": "Move", "MoveSteps": 1000}]})");
    file.close();
    openBusOnSyncPage();
    ModalAnswerer answerer;
    answerer.chooseFile(project);
    child<QPushButton>("pushButton_selectCfg")->click();
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(), project);
    child<QPushButton>("pushButton_clearLog")->click();
    child<QSpinBox>("spinBox_syncCycle")->setValue(100);
    const int requestsBefore = runRequests();

    answerer.pressButton(QMessageBox::No);
    child<QPushButton>("pushButton_run")->click();
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
    QVERIFY2(
            answerer.shown().at(1).text.startsWith(QStringLiteral("在线的3号电机不在同步配置中。")),
            qPrintable(answerer.shown().at(1).text));
    QCOMPARE(runLog(),
             QStringList{QStringLiteral(
                     "未启动：在线的3号电机不在同步配置中，广播启动信号会到达这些电机")});
    QVERIFY(child<QPushButton>("pushButton_run")->isEnabled());
    QCOMPARE(runRequests(), requestsBefore);

    answerer.pressButton(QMessageBox::Yes);
    child<QPushButton>("pushButton_run")->click();
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 1 || child<QPushButton>("pushButton_run")->isEnabled(),
                             Timeout);
    QVERIFY2(broadcasts() >= 1, qPrintable(runLog().join('|')));
    stopButton()->click();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

QTEST_MAIN(tst_SyncPageBus)
#include "tst_syncpagebus.moc"
