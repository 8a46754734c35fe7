#include "infopagetesting.h"

#include "flashkit.h"
#include "flashkitsettings.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "quitonsignals.h"
#include "runlogerrors.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"
#include "startup.h"
#include "windowbus.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

using namespace InfoPageTesting;

namespace {

const int Timeout = 30000;
const int Drive = 2; // the page's default address
const QString Prompt = QStringLiteral("提示");
const QString UpdateQuestion =
        QStringLiteral("固件升级正在进行，继续将中断升级，电机可能停在升级程序中\n确定要继续吗?");
const QString NoBus = QStringLiteral("总线未打开\n请先打开总线");
const QString Success = QStringLiteral("固件升级成功");
const QString ClosedEntry = QStringLiteral("固件升级失败:总线已关闭");
const QByteArray ReadOfDrive = QByteArray::fromHex("020400000002");

// How the user ends the bus (or the program) while the page may update.
enum EndAction { OpenAction, CloseAction, CloseWindow, QuitSignal };
// What the page is doing then.
enum Stage { NoUpdate, Preparing, Updating };
// What became of the bus before the page is used.
enum BusHistory { NeverOpened, Opened, ClosedByMenu, LineLost, OpenFailed, OpenCancelled };

// Runs the program's event loop as Startup::run does, start() called in it;
// the loop's result, or -1 when the loop had not ended after the bound.
int runProgramLoop(const std::function<void()> &start)
{
    QTimer::singleShot(0, qApp, start);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    bound.start(Timeout);
    return QCoreApplication::exec();
}

int requestsStartingWith(const SimBus &bus, const QByteArray &head)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += entry.kind == SimJournalEntry::Request && entry.bytes.startsWith(head);
    return count;
}

} // namespace

Q_DECLARE_METATYPE(EndAction)
Q_DECLARE_METATYPE(Stage)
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
    void endingTheBusDuringAnUpdate_data();
    void endingTheBusDuringAnUpdate();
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

void tst_FirmwarePage::endingTheBusDuringAnUpdate_data()
{
    QTest::addColumn<EndAction>("action");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<int>("answer"); // to the question; 0: none may come

    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("打开... during the update, No") << OpenAction << Updating << no;
    QTest::newRow("打开... during the update, Yes") << OpenAction << Updating << yes;
    QTest::newRow("关闭 during the update, No") << CloseAction << Updating << no;
    QTest::newRow("关闭 during the update, Yes") << CloseAction << Updating << yes;
    QTest::newRow("closing the window during the update, No") << CloseWindow << Updating << no;
    QTest::newRow("closing the window during the update, Yes") << CloseWindow << Updating << yes;
    QTest::newRow("关闭 during the preparation, No") << CloseAction << Preparing << no;
    QTest::newRow("closing the window during the preparation, Yes")
            << CloseWindow << Preparing << yes;
    QTest::newRow("打开... without an update") << OpenAction << NoUpdate << 0;
    QTest::newRow("关闭 without an update") << CloseAction << NoUpdate << 0;
    QTest::newRow("closing the window without an update") << CloseWindow << NoUpdate << 0;
    // The program ends with its event loop, no window asks.
    QTest::newRow("quit by signal during the update") << QuitSignal << Updating << 0;
}

// "打开...", "关闭" and closing the window ask before they cut an update or
// its preparation short, No by default. No leaves the update and the bus
// alone: the update ends with its own success. Yes ends it as the bus ends,
// with the run-log line and no box beyond the question. Outside an update,
// and when the program quits by a signal, nothing asks.
void tst_FirmwarePage::endingTheBusDuringAnUpdate()
{
    QFETCH(EndAction, action);
    QFETCH(Stage, stage);
    QFETCH(int, answer);

    QTemporaryDir dir;
    QVERIFY(listModel63(dir));
    SimBus bus;
    SimLoader::install(bus);
    SimDrive *drive = bus.addDrive(Drive);
    drive->withState([stage](SimDriveState &s) {
        s.input.setValue32(4, 0x12341282); // 1234A-485-HB
        s.input.setValue32(10, 0x01020200); // 1.2.2, older than the file
        // The state query's first replies are lost: the preparation lasts
        // 20 tries, 150 ms apart.
        if (stage == Preparing)
            s.model<SimLoaderModel>().rules.append(SimLoaderRule{0xD1, -1, 20, 0, 0});
    });
    // 30 frames, 100 ms apart at least: the update lasts over 3 s.
    QFile file(dir.filePath(QStringLiteral("KVQ1234A-485-HB_V1.2.3.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray image(30 * 1024, '\x5A');
    file.write(image);
    file.close();

    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(Fieldlink::getInstance().run(new SimModbusDevice(&bus)));
    emit window->busOpenChanged(true); // as "打开..." tells the pages
    auto *page = window->findChild<Flashkit *>();
    page->findChild<QSpinBox *>(QStringLiteral("spinBox_frameInterval"))->setValue(100);
    page->findChild<QLineEdit *>(QStringLiteral("lineEdit_firmware"))->setText(file.fileName());

    ModalAnswerer answerer;
    int defaultAnswer = QMessageBox::NoButton;
    if (answer)
        answerer.answerWith(QStringLiteral("question"), [&defaultAnswer, answer](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->button(QMessageBox::StandardButton(answer)))
                return true; // not the question: its text tells
            defaultAnswer = box->standardButton(box->defaultButton());
            box->button(QMessageBox::StandardButton(answer))->click();
            return true;
        });
    const bool dialogComes = action == OpenAction && answer != QMessageBox::No;
    if (dialogComes)
        answerer.reject(); // 取消 in the device dialog
    if (answer == QMessageBox::No)
        answerer.accept(); // the update's result

    if (stage != NoUpdate)
        page->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))->click();
    if (stage == Updating)
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QProgressBar *>()->value() >= 2, Timeout);
    if (stage == Preparing)
        QTRY_VERIFY_WITH_TIMEOUT(requestsStartingWith(bus, QByteArray("\x02\xD1", 2)) >= 1,
                                 Timeout);
    QCOMPARE(page->isUpdateUnderWay(), stage != NoUpdate);
    takeRunLogEntries(QString(), 0); // the run log empty

    int loopResult = 0;
    bool closed = false;
    switch (action) {
    case OpenAction:
        window->findChild<QAction *>(QStringLiteral("action_open"))->trigger();
        break;
    case CloseAction:
        window->findChild<QAction *>(QStringLiteral("action_close"))->trigger();
        break;
    case CloseWindow:
        // A window that closes ends the program's loop.
        if (answer == QMessageBox::No)
            closed = window->close();
        else
            loopResult = runProgramLoop([&window, &closed] { closed = window->close(); });
        break;
    case QuitSignal: {
        QuitOnSignals quitOnSignals;
        QVERIFY(quitOnSignals.isActive());
        loopResult = runProgramLoop([] { std::raise(SIGTERM); });
        break;
    }
    }
    QCOMPARE(loopResult, 0);
    QCOMPARE(closed, action == CloseWindow && answer != QMessageBox::No);

    QStringList shown;
    for (const ModalAnswerer::Shown &box : answerer.shown())
        shown << box.className + QLatin1Char(' ') + box.text;
    const QString question = QStringLiteral("QMessageBox ") + UpdateQuestion;
    QCOMPARE(shown.contains(question), answer != 0);
    if (answer) {
        QCOMPARE(shown.first(), question);
        QCOMPARE(answerer.shown().first().title, Prompt);
        QCOMPARE(defaultAnswer, int(QMessageBox::No));
    }
    QCOMPARE(shown.contains(QStringLiteral("ModbusDeviceDialog ")), dialogComes);

    if (answer == QMessageBox::No) {
        // The update goes on to its own end on the bus it had.
        QVERIFY(window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 2, Timeout);
        QCOMPARE(answerer.shown().last().text, Success);
        QByteArray stored;
        drive->withState([&](SimDriveState &s) {
            const SimLoaderModel &loader = s.model<SimLoaderModel>();
            stored = loader.imageComplete ? loader.image : QByteArray();
        });
        QCOMPARE(stored, image);
        QVERIFY(Fieldlink::getInstance().DirectSendData(ReadOfDrive, 100));
        QCOMPARE(takeRunLogErrors(QStringLiteral("Flashkit")), QStringList());
    } else {
        if (action == CloseWindow || action == QuitSignal)
            window.reset(); // as the program does once its loop has ended
        QCOMPARE(takeRunLogErrors(QStringLiteral("Flashkit")),
                 stage == NoUpdate ? QStringList() : QStringList(ClosedEntry));
        QVERIFY(!Fieldlink::getInstance().DirectSendData(ReadOfDrive, 100));
        if (window) {
            QCOMPARE(page->isUpdateUnderWay(), false);
            QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("lineEdit_currentState"))->text(),
                     stage == NoUpdate ? QString() : QStringLiteral("升级中断"));
            QVERIFY(page->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))
                            ->isEnabled());
        }
        // Nothing more comes: the user chose the end.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answerer.shown().size(), shown.size());
    }
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.pendingAnswers(), 0);
    window.reset();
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
