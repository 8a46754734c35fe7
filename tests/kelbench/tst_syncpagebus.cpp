#include "lockstepwidget.h"
#include "simbus.h"
#include "startup.h"
#include "windowbus.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

const int Timeout = 20000;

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

private:
    template<class T> T *child(const char *name) const
    {
        return m_rig.window->findChild<T *>(QLatin1String(name));
    }
    int broadcasts() const;
    QStringList runLog() const;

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

    const QStringList failures = m_rig.openBus(1, 5);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    auto *tree = child<QTreeWidget>("treeWidget_device");
    QTRY_VERIFY_WITH_TIMEOUT(
            tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 2, Timeout);
    tabs->setCurrentWidget(page->parentWidget());
    child<QSpinBox>("spinBox_syncCycle")->setValue(100);
    child<QCheckBox>("checkBox_stopGroup")->setChecked(true);
    child<QPushButton>("pushButton_run")->click();
    // Two whole steps and the start of the third.
    QTRY_VERIFY_WITH_TIMEOUT(broadcasts() >= 3 || child<QPushButton>("pushButton_run")->isEnabled(),
                             Timeout);
    QCOMPARE(runLog(), (QStringList{QStringLiteral("准备执行..."), QStringLiteral("开始执行...")}));
    QVERIFY(!child<QPushButton>("pushButton_selectCfg")->isEnabled());
    QVERIFY(child<QPushButton>("pushButton_stop")->isEnabled());

    QElapsedTimer timer;
    timer.start();
    m_rig.window.reset();
    qInfo("window closed during a run in %lld ms", timer.elapsed());
    QVERIFY(timer.elapsed() < 10000);
}

QTEST_MAIN(tst_SyncPageBus)
#include "tst_syncpagebus.moc"
