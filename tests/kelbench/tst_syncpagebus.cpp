#include "fieldlink.h"
#include "lockstepwidget.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "simbus.h"
#include "simtcpserver.h"
#include "startup.h"
#include "sysconfig.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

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
        return m_window->findChild<T *>(QLatin1String(name));
    }
    void openBus();
    int broadcasts() const;
    QStringList runLog() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimTcpServer> m_server;
    std::unique_ptr<MainWindow> m_window;
};

void tst_SyncPageBus::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_SyncPageBus::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    SysConfig::getInstance().setPath(m_dir->path());
    QVERIFY(QFile::copy(QStringLiteral(KB_EXAMPLES_DIR "/lockstep/LockstepProject.json"),
                        m_dir->filePath(QStringLiteral("LockstepProject.json"))));
    m_bus.reset(new SimBus);
    m_bus->addDrive(3);
    m_bus->addDrive(5);
    m_server.reset(new SimTcpServer(m_bus.get()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_window.reset(new MainWindow);
    m_window->show();
}

void tst_SyncPageBus::cleanup()
{
    m_window.reset();
    Fieldlink::getInstance().stop();
    m_server.reset();
    m_bus.reset();
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

// Over the network entry of the device dialog, scanning 1 to 5.
void tst_SyncPageBus::openBus()
{
    SysConfig &config = SysConfig::getInstance();
    config.type = QStringLiteral("Modbus TCP");
    config.ip = QStringLiteral("127.0.0.1");
    config.nIpport = m_server->port();
    config.bAutoScan = true;
    config.nStartAddr = 1;
    config.nStopAddr = 5;
    ModalAnswerer answerer;
    answerer.answerWith(QStringLiteral("OK"), [](QWidget *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
        return true;
    });
    m_window->runFieldlink();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    auto *tree = child<QTreeWidget>("treeWidget_device");
    QTRY_VERIFY_WITH_TIMEOUT(
            tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 2, Timeout);
}

int tst_SyncPageBus::broadcasts() const
{
    int n = 0;
    for (const SimJournalEntry &entry : m_bus->journal())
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
    auto *page = m_window->findChild<LockstepWidget *>();
    QVERIFY(page);
    auto *tabs = child<QTabWidget>("tabWidget_functionPage");
    QCOMPARE(tabs->tabText(tabs->indexOf(page->parentWidget())), QStringLiteral("同步模式"));
    QVERIFY(!child<QWidget>("widget_sync"));
    QCOMPARE(child<QLineEdit>("lineEdit_cfgPath")->text(),
             m_dir->path() + QStringLiteral("/LockstepProject.json"));

    openBus();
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
    m_window.reset();
    qInfo("window closed during a run in %lld ms", timer.elapsed());
    QVERIFY(timer.elapsed() < 10000);
}

QTEST_MAIN(tst_SyncPageBus)
#include "tst_syncpagebus.moc"
