#include "infopagetesting.h"

#include "flashkit.h"
#include "flashkitsettings.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"
#include "startup.h"
#include "windowbus.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace InfoPageTesting;

namespace {

const int Timeout = 30000;
const int Drive = 2; // the page's default address
const QString Prompt = QStringLiteral("提示");
const QString NoBus = QStringLiteral("总线未打开\n请先打开总线");

// What became of the bus before the page is used.
enum BusHistory { NeverOpened, Opened, ClosedByMenu, LineLost, OpenFailed, OpenCancelled };

int requestsStartingWith(const SimBus &bus, const QByteArray &head)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += entry.kind == SimJournalEntry::Request && entry.bytes.startsWith(head);
    return count;
}

} // namespace

Q_DECLARE_METATYPE(BusHistory)

// The firmware page in the main window: its requests reach the drive and the
// raw replies come back from the send thread.
class tst_FirmwarePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void automaticUpdateThroughTheWindow();
    void pageFollowsTheBus_data();
    void pageFollowsTheBus();
};

void tst_FirmwarePage::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_FirmwarePage::cleanup()
{
    FlashkitSettings::restoreDefaults();
    Fieldlink::getInstance().stop();
    QDir::setCurrent(QDir::tempPath());
}

void tst_FirmwarePage::automaticUpdateThroughTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(listModel63(dir));
    SimBus bus;
    SimLoader::install(bus);
    SimDrive *drive = bus.addDrive(2);
    drive->withState([](SimDriveState &s) {
        s.input.setValue32(4, 0x12341282); // 1234A-485-HB
        s.input.setValue32(10, 0x01020200); // 1.2.2, older than the file
    });
    QFile file(dir.filePath(QStringLiteral("KVQ1234A-485-HB_V1.2.3.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray image(2048, '\x5A');
    file.write(image);
    file.close();

    auto window = std::make_unique<MainWindow>();
    QVERIFY(Fieldlink::getInstance().run(new SimModbusDevice(&bus)));
    emit window->busOpenChanged(true); // as "打开..." tells the pages
    auto *page = window->findChild<Flashkit *>();
    QVERIFY(page);
    page->findChild<QLineEdit *>(QStringLiteral("lineEdit_firmware"))->setText(file.fileName());
    ModalAnswerer answerer;
    answerer.accept();
    page->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("固件升级成功"));
    QCOMPARE(page->findChild<QProgressBar *>()->value(), 4);
    QByteArray stored;
    drive->withState([&](SimDriveState &s) {
        const SimLoaderModel &loader = s.model<SimLoaderModel>();
        stored = loader.imageComplete ? loader.image : QByteArray();
    });
    QCOMPARE(stored, image);

    window.reset();
    Fieldlink::getInstance().stop();
}

void tst_FirmwarePage::pageFollowsTheBus_data()
{
    QTest::addColumn<BusHistory>("history");
    QTest::addColumn<bool>("refused");

    QTest::newRow("never opened") << NeverOpened << true;
    QTest::newRow("opened by 打开...") << Opened << false;
    QTest::newRow("closed by 关闭") << ClosedByMenu << true;
    QTest::newRow("line lost") << LineLost << true;
    QTest::newRow("failed to open") << OpenFailed << true;
    QTest::newRow("打开... cancelled") << OpenCancelled << true;
}

// The window tells the page whether a bus is open: without one, the state
// query is refused at once and nothing goes out; with one it reaches the
// drive.
void tst_FirmwarePage::pageFollowsTheBus()
{
    QFETCH(BusHistory, history);
    QFETCH(bool, refused);

    WindowBus rig;
    const QString error = rig.setUp();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    SimLoader::install(*rig.bus);
    rig.bus->addDrive(Drive);
    rig.buildWindow();
    auto *tree = rig.window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_device"));
    ModalAnswerer answerer;
    if (history != NeverOpened && history != OpenFailed) {
        WindowBus::prepareNetworkScan(answerer, rig.server->port(), Drive, Drive);
        rig.window->findChild<QAction *>(QStringLiteral("action_open"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, Timeout);
    }
    switch (history) {
    case NeverOpened:
    case Opened:
        break;
    case ClosedByMenu:
        rig.window->findChild<QAction *>(QStringLiteral("action_close"))->trigger();
        break;
    case LineLost:
        rig.server->stop();
        break;
    case OpenFailed: {
        const quint16 port = rig.server->port();
        rig.server->stop(); // nobody listens there now
        WindowBus::prepareNetworkScan(answerer, port, Drive, Drive);
        answerer.accept(); // "打开Modbus设备失败"
        rig.window->findChild<QAction *>(QStringLiteral("action_open"))->trigger();
        break;
    }
    case OpenCancelled:
        answerer.reject();
        rig.window->findChild<QAction *>(QStringLiteral("action_open"))->trigger();
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), refused ? 0 : 1, Timeout);
    QCOMPARE(answerer.pendingAnswers(), 0);

    auto *page = rig.window->findChild<Flashkit *>();
    const int shownBefore = answerer.shown().size();
    if (refused)
        answerer.accept();
    page->findChild<QPushButton *>(QStringLiteral("pushButton_getState"))->click();
    if (refused) {
        QCOMPARE(answerer.shown().size(), shownBefore + 1);
        QCOMPARE(answerer.shown().last().title, Prompt);
        QCOMPARE(answerer.shown().last().text, NoBus);
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))
                        ->isEnabled());
        QCOMPARE(requestsStartingWith(*rig.bus, QByteArray("\x02\xD1", 2)), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(requestsStartingWith(*rig.bus, QByteArray("\x02\xD1", 2)), 1,
                                  Timeout);
        QCOMPARE(answerer.shown().size(), shownBefore);
    }
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    rig.tearDown();
}

QTEST_MAIN(tst_FirmwarePage)
#include "tst_firmwarepage.moc"
