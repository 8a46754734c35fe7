/*
 * Tests the main window: its title, tabs, shortcuts, dock, help and about actions, how frames are
 * routed to the frame list and the pages, and how the bus is opened, closed, lost and re-addressed
 * through it. Each test gets a fresh temporary folder, made the current directory and the
 * configuration path, and then a new MainWindow and a set of FakePages. FakePages record each call
 * a page receives, with its role, bytes, address and thread, once attachTo has put them in the
 * window. Simulated drives sit behind a SimBus, reached either directly through SimModbusDevice or
 * over a local SimTcpServer, and ModalAnswerer answers the dialogs and message boxes the window
 * shows. cleanup destroys the window, then the pages, then stops the Fieldlink singleton, and
 * leaves the folder before deleting it.
 */
#include "fakepage.h"

#include "algorithm.h"
#include "d2xxfake.h"
#include "devicetablemodel.h"
#include "devicetableview.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "modbusdatalist.h"
#include "probedesk.h"
#include "ptypair.h"
#include "runlogquerydialog.h"
#include "runlogerrors.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simtcpserver.h"
#include "simvendorfunctions.h"
#include "startup.h"
#include "sysconfig.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTreeWidget>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Upper bound in milliseconds for every QTRY wait in this file.
const int Timeout = 10000;
// Clock format of a frame's time text; frameDelay ages a frame by writing its time in this format,
// and expects the same text echoed in the error.
const QString TimeFormat = QStringLiteral("HH:mm:ss.zzz");
// Start of the run log error for a frame that arrived too late; frameDelay expects it to be
// followed by the frame's time text and " ~ ".
const QString LateText = QStringLiteral("数据传输延迟过大: ");

// Decodes the hex text and appends the CRC16, so the result matches bytes as they travel on the
// bus and sit in the SimBus journal; "020400000002" gives 6 bytes plus 2 of CRC.
QByteArray withCrc(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    Algorithm::AppendCRC16(frame);
    return frame;
}

// Stamped with the current time, so the frame counts as fresh unless frameDelay rewrites the time.
// A received frame carries a reply of drive 2 to function 04 with four data bytes, plus a parsed
// copy that has two zero bytes inserted after address and function code; a sent frame carries only
// the request.
DataFrame makeFrame(int direction)
{
    DataFrame frame;
    frame.direction = direction;
    frame.timeText = QTime::currentTime().toString(TimeFormat);
    if (direction == DataFrame::Received) {
        frame.datas = withCrc("02040400010002");
        frame.parsedDatas = withCrc("020400000400010002");
    } else {
        frame.datas = withCrc("020400000002");
    }
    return frame;
}

// Opens the master straight on the simulated line, without the dialog.
bool runSimulatedBus(SimBus &bus)
{
    // Returns whether the master accepted the device; the tests go on only when it did.
    return Fieldlink::getInstance().run(new SimModbusDevice(&bus));
}

// Only request entries with exactly these bytes count, so callers pass frames that include the
// CRC; each match adds the bool as 0 or 1.
int requestsOnBus(const SimBus &bus, const QByteArray &bytes)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += entry.kind == SimJournalEntry::Request && entry.bytes == bytes;
    return count;
}

// Keeps the roles in call order, so a test can compare the exact sequence of pages that were
// reached.
QVector<MainWindow::PageRole> roles(const QVector<PageCall> &calls)
{
    QVector<MainWindow::PageRole> out;
    for (const PageCall &call : calls)
        out << call.role;
    return out;
}

// The pages, in this order, that get received frames and motor changes on the GUI thread; the
// firmware and sync pages are left out, as they get frames on the direct route.
const QVector<MainWindow::PageRole> QueuedPages = {
        MainWindow::ParameterPage, MainWindow::PositionPage, MainWindow::VelocityPage,
        MainWindow::AlarmPage, MainWindow::VersionPage};

} // namespace

// Lets QVector<MainWindow::PageRole> serve as a QTest data column in directRoute_data and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(MainWindow::PageRole)

// Catches what QDesktopServices::openUrl is given.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order; the help test expects exactly one.
    QList<QUrl> urls;
public slots:
    // Registered by its name "open" through setUrlHandler, so renaming it breaks the help test;
    // the URL is kept instead of being opened.
    void open(const QUrl &url) { urls << url; }
};

// Each test runs against a window built in init, in its own folder, with the master stopped again
// in cleanup.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void titleTabsAndShortcuts();
    void dataListActionTogglesDock();
    void helpOpensFileOfCurrentDirectory();
    void aboutBoxShowsProgramDate();
    void queryLogOpensOneDialogAtATime();

    void queuedRoute_data();
    void queuedRoute();
    void directRoute_data();
    void directRoute();
    void frameDelay_data();
    void frameDelay();
    void busFramesReachFrameListAndPages();
    void currentMotorReachesPagesAndGrid();
    void openOverNetworkScansAndCloseEndsIt();
    void cancelWhileOpenLeavesBusClosed();
    void peerGoneWhileIdleClosesTheBus();
    void openFailureIsShown();
    void destroyingWindowWithBusOpenStopsMaster();
    void framesQueuedAtCloseReachBackup();
    void debugPageSendsToTheBus();
    void openFailureNamesTheCause_data();
    void openFailureNamesTheCause();
    void serialOpenFailureNamesTheCause_data();
    void serialOpenFailureNamesTheCause();
    void addressingTakesTheOldAddressAway();

private:
    // Looks the action up by object name; a wrong name gives null, and the tests use the result
    // without checking it.
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(name); }
    QTreeWidget *tree() const
    {
        return m_window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_device"));
    }
    DeviceTableModel *gridModel() const
    {
        auto *grid = m_window->findChild<DeviceTableView *>(QStringLiteral("tableView_device"));
        return qobject_cast<DeviceTableModel *>(grid->model());
    }
    // The grid model's EditRole value of a device's cell is that device's online flag.
    bool isOnline(int nAddr) const
    {
        return gridModel()->data(gridModel()->getDeviceIndex(nAddr), Qt::EditRole).toBool();
    }
    QStringList treeTexts() const;
    // The "ModbusDev" section of the Config.json in the test's folder.
    QJsonObject savedBusSettings() const;
    // Sets up the network entry, scanning 1 to 5, and queues OK for the
    // device dialog that "打开..." shows.
    void answerNetworkDialog(ModalAnswerer &answerer, quint16 port);
    // The frame list: each frame handed to the window adds one row.
    QTableWidget *frameTable() const
    {
        return m_window->findChild<QTableWidget *>(QStringLiteral("tableWidget_allDataList"));
    }

    // Made the current directory and the configuration path in init, so Config.json, backups and
    // the help file path all fall inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    // Record page calls only in tests that call attachTo on the window.
    std::unique_ptr<FakePages> m_pages;
};

// Walks two levels: each root, then its children, e.g. {"Modbus Master", "2号电机", "4号电机"} for a bus
// with drives 2 and 4.
QStringList tst_MainWindow::treeTexts() const
{
    QStringList texts;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = tree()->topLevelItem(i);
        texts << root->text(0);
        for (int j = 0; j < root->childCount(); ++j)
            texts << root->child(j)->text(0);
    }
    return texts;
}

// A missing or unreadable file gives an empty object, so the value checks fail instead of the test
// crashing.
QJsonObject tst_MainWindow::savedBusSettings() const
{
    QFile file(m_dir->filePath(QStringLiteral("Config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value("ModbusDev").toObject();
}

// Writes the settings into the configuration singleton before the dialog opens, so the dialog
// starts from them and OK accepts them; the answer is queued and used when the window shows the
// dialog.
void tst_MainWindow::answerNetworkDialog(ModalAnswerer &answerer, quint16 port)
{
    SysConfig &config = SysConfig::getInstance();
    config.type = QStringLiteral("Modbus TCP");
    config.ip = QStringLiteral("127.0.0.1");
    config.nIpport = port;
    config.bAutoScan = true;
    config.nStartAddr = 1;
    config.nStopAddr = 5;
    answerer.answerWith(QStringLiteral("OK"), [](QWidget *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
        return true;
    });
}

// Registers the types that cross queued connections once, before any window or master is used.
void tst_MainWindow::initTestCase()
{
    Startup::registerQueuedTypes();
}

// The folder becomes the current directory and the configuration path before the window is built,
// so whatever the window reads or writes by relative path lands in the fresh folder.
void tst_MainWindow::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    SysConfig::getInstance().setPath(m_dir->path());
    m_window.reset(new MainWindow);
    m_pages.reset(new FakePages);
    // Clears the errors the window logged while being built, so each test counts only its own.
    takeRunLogErrors(QStringLiteral("MainWindow"));
}

// The window goes first while the master is still running; the test for destroying a window with
// the bus open covers that path. The current directory is moved out of the folder before the
// folder is deleted.
void tst_MainWindow::cleanup()
{
    m_window.reset();
    m_pages.reset();
    Fieldlink::getInstance().stop();
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void tst_MainWindow::titleTabsAndShortcuts()
{
    // The title carries the program name and version text.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Kelbench 一体化电机调试工具V1.1.4.b5"));

    // The tabs must appear in this order, with the first one current.
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget_functionPage"));
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles,
             QStringList({"电机参数", "位置模式", "速度模式", "报警信息", "其它", "固件升级",
                          "同步模式", "调试"}));
    QCOMPARE(tabs->currentIndex(), 0);

    QCOMPARE(action("action_open")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(action("action_close")->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    QCOMPARE(action("action_help")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(action("action_help")->toolTip(), QStringLiteral("打开帮助文档"));
}

// The dock must be visible at start and not closable, so the checkable action is the only way to
// hide and show it again.
void tst_MainWindow::dataListActionTogglesDock()
{
    m_window->show();
    auto *dock = m_window->findChild<QDockWidget *>(QStringLiteral("dockWidget_dataList"));
    QVERIFY(dock);
    QVERIFY(dock->isVisible());
    QVERIFY(!dock->features().testFlag(QDockWidget::DockWidgetClosable));
    QCOMPARE(m_window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);

    QAction *dataList = action("action_dataList");
    QVERIFY(dataList->isChecked());
    dataList->trigger();
    QVERIFY(!dataList->isChecked());
    QVERIFY(!dock->isVisible());
    dataList->trigger();
    QVERIFY(dock->isVisible());
}

void tst_MainWindow::helpOpensFileOfCurrentDirectory()
{
    // The catcher takes file URLs in place of the system, so nothing is opened during the test.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    m_window->show();
    // F1 is a window shortcut, so the window has to be active before the key is sent.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    // Unset before the checks, so a failing compare does not leave the handler installed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.urls.size(), 1);
    // Compared both as a URL and as text, so the path has to be the absolute local path of
    // Kelbench.CHM in the current directory.
    QCOMPARE(catcher.urls.at(0), QUrl::fromLocalFile(m_dir->path() + "/Kelbench.CHM"));
    QCOMPARE(catcher.urls.at(0).toString(), "file://" + m_dir->path() + "/Kelbench.CHM");
}

void tst_MainWindow::aboutBoxShowsProgramDate()
{
    QString title;
    QString dateText;
    QString nameText;
    ModalAnswerer answerer;
    // Reads the labels while the modal box is shown, then closes it with OK so that trigger
    // returns.
    answerer.answerWith(QStringLiteral("read and close"), [&](QWidget *dialog) {
        title = dialog->windowTitle();
        nameText = dialog->findChild<QLabel *>(QStringLiteral("label_name"))->text();
        dateText = dialog->findChild<QLabel *>(QStringLiteral("label_buildDate"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
        return true;
    });
    // Returns only once the answerer has closed the box.
    action("action_about")->trigger();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));

    QCOMPARE(title, QStringLiteral("关于Kelbench"));
    QCOMPARE(nameText, QStringLiteral("Kelbench V1.1.4.b5"));
    // The date itself is checked on a copied program with a known file date.
    QVERIFY2(QRegularExpression(QStringLiteral("^生成日期 \\d{4}-\\d{2}-\\d{2}$"))
                     .match(dateText)
                     .hasMatch(),
             qPrintable(dateText));
}

// The first trigger shows one query dialog, which the answerer rejects.
void tst_MainWindow::queryLogOpensOneDialogAtATime()
{
    ModalAnswerer answerer;
    answerer.reject();
    action("action_queryLog")->trigger();
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).className, QStringLiteral("RunLogQueryDialog"));

    // With a query window open, a second is refused without a word.
    RunLogQueryDialog open;
    // Called directly while the dialog on the stack is alive; the wait gives a second dialog time
    // to appear, and the count must stay at one.
    m_window->onQueryLog();
    QTest::qWait(100);
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

void tst_MainWindow::queuedRoute_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("received frame") << int(DataFrame::Received);
    QTest::newRow("sent frame") << int(DataFrame::Sent);
}

// Every frame reaches the frame list; received ones the five GUI-thread pages,
// in order, as their parsed copy.
void tst_MainWindow::queuedRoute()
{
    QFETCH(int, direction);
    m_pages->attachTo(*m_window);
    const DataFrame frame = makeFrame(direction);
    // The frame list row appears through the event loop, hence the QTRY wait.
    m_window->queuedProcessFrame(frame);

    QTRY_COMPARE_WITH_TIMEOUT(frameTable()->rowCount(), 1, Timeout);
    const QVector<PageCall> calls = m_pages->journal.calls();
    // A sent frame reaches only the frame list, no page.
    if (direction == DataFrame::Sent) {
        QVERIFY(calls.isEmpty());
        return;
    }
    // Each queued page gets the parsed copy, not the raw bytes, on the GUI thread.
    QCOMPARE(roles(calls), QueuedPages);
    for (const PageCall &call : calls) {
        QCOMPARE(call.datas, frame.parsedDatas);
        QVERIFY(call.onGuiThread);
    }
}

void tst_MainWindow::directRoute_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QVector<MainWindow::PageRole>>("expectedPages");
    QTest::addColumn<QVector<QByteArray>>("expectedDatas");

    const DataFrame received = makeFrame(DataFrame::Received);
    const DataFrame sent = makeFrame(DataFrame::Sent);
    QTest::newRow("received: firmware raw, sync parsed")
            << int(DataFrame::Received)
            << QVector<MainWindow::PageRole>{MainWindow::FirmwarePage, MainWindow::SyncPage}
            << QVector<QByteArray>{received.datas, received.parsedDatas};
    // A sent frame reaches only the sync page, its raw bytes followed by the text SENDFRAME.
    QTest::newRow("sent: sync only, marked")
            << int(DataFrame::Sent) << QVector<MainWindow::PageRole>{MainWindow::SyncPage}
            << QVector<QByteArray>{sent.datas + "SENDFRAME"};
}

// The direct route runs inside the call, so the journal is read without waiting.
void tst_MainWindow::directRoute()
{
    QFETCH(int, direction);
    QFETCH(QVector<MainWindow::PageRole>, expectedPages);
    QFETCH(QVector<QByteArray>, expectedDatas);
    m_pages->attachTo(*m_window);

    m_window->directProcessFrame(makeFrame(direction));

    const QVector<PageCall> calls = m_pages->journal.calls();
    QCOMPARE(roles(calls), expectedPages);
    for (int i = 0; i < calls.size(); ++i)
        QCOMPARE(calls.at(i).datas, expectedDatas.at(i));
}

// A 5 ms old frame is logged twice, once before and once after the pages; a fresh frame or one
// without time text is logged not at all.
void tst_MainWindow::frameDelay_data()
{
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<int>("expectedErrors");
    QTest::newRow("5 ms old: before and after the pages") << 5 << true << 2;
    QTest::newRow("fresh") << 0 << true << 0;
    QTest::newRow("no time text") << 0 << false << 0;
}

// A fresh frame may still be a millisecond late on a loaded machine; it
// gets a few tries.
void tst_MainWindow::frameDelay()
{
    QFETCH(int, ageMs);
    QFETCH(bool, withTime);
    QFETCH(int, expectedErrors);
    m_pages->attachTo(*m_window);

    QStringList errors;
    DataFrame frame = makeFrame(DataFrame::Received);
    // The time text is rebuilt each try, and the errors are taken each time so they never add up
    // across tries; at most five tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        frame.timeText =
                withTime ? QTime::currentTime().addMSecs(-ageMs).toString(TimeFormat) : QString();
        m_window->directProcessFrame(frame);
        errors = takeRunLogErrors(QStringLiteral("MainWindow"));
        if (errors.size() == expectedErrors)
            break;
    }
    QCOMPARE(errors.size(), expectedErrors);
    // Each error names the frame's own time text, which is why the text kept in frame is the one
    // last sent.
    for (const QString &error : errors)
        QVERIFY2(error.startsWith(LateText + frame.timeText + " ~ "), qPrintable(error));
}

// A request from a page goes out on the bus; the request and its reply reach
// the frame list and each page as the routes say, on their threads.
void tst_MainWindow::busFramesReachFrameListAndPages()
{
    // A single drive at address 2 answers the request below.
    SimBus bus;
    bus.addDrive(2);
    m_pages->attachTo(*m_window);
    QVERIFY(runSimulatedBus(bus));

    // The firmware page sends from its worker thread and reads the result.
    const QByteArray request = QByteArray::fromHex("020400000002");
    bool sent = false;
    FakePage *firmware = m_pages->page(MainWindow::FirmwarePage);
    // The signal's bool result comes back to the worker thread; join before reading it, so sent is
    // set by then.
    std::thread worker([&] { sent = emit firmware->ReadySend(request, 200); });
    worker.join();
    QVERIFY(sent);

    const PageJournal &journal = m_pages->journal;
    // Waits for the queued route to reach a page and for both request and reply to be in the frame
    // list.
    QTRY_VERIFY_WITH_TIMEOUT(!journal.calls(MainWindow::VersionPage).isEmpty(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(frameTable()->rowCount() >= 2, Timeout);

    const QVector<PageCall> firmwareCalls = journal.calls(MainWindow::FirmwarePage);
    QVERIFY(!firmwareCalls.isEmpty());
    // The firmware page gets the raw reply; the parsed copy inserts two zero bytes after address
    // and function code, e.g. 02 04 04 ... becomes 02 04 00 00 04 ....
    const QByteArray reply = firmwareCalls.at(0).datas;
    QCOMPARE(reply.left(2), QByteArray::fromHex("0204"));
    QByteArray parsed = reply;
    parsed.insert(2, QByteArray::fromHex("0000"));

    QByteArray framedRequest = request;
    Algorithm::AppendCRC16(framedRequest);
    const QVector<PageCall> syncCalls = journal.calls(MainWindow::SyncPage);
    QVERIFY(syncCalls.size() >= 2);
    // The sync page sees the request first, framed with its CRC and marked SENDFRAME, then the
    // parsed reply.
    QCOMPARE(syncCalls.at(0).datas, framedRequest + "SENDFRAME");
    QCOMPARE(syncCalls.at(1).datas, parsed);
    // Firmware and sync pages are called off the GUI thread, the queued pages on it.
    for (const PageCall &call : firmwareCalls + syncCalls)
        QVERIFY(!call.onGuiThread);
    for (MainWindow::PageRole role : QueuedPages) {
        const QVector<PageCall> calls = journal.calls(role);
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.at(0).datas, parsed);
        QVERIFY(calls.at(0).onGuiThread);
    }
    // Column 3 of the frame list holds the bytes as text, request in row 0 and reply in row 1.
    QCOMPARE(frameTable()->item(0, 3)->text(), Algorithm::ByteArray2String(framedRequest, true));
    QCOMPARE(frameTable()->item(1, 3)->text(), Algorithm::ByteArray2String(reply, true));
}

void tst_MainWindow::currentMotorReachesPagesAndGrid()
{
    m_pages->attachTo(*m_window);
    auto *grid = m_window->findChild<DeviceTableView *>(QStringLiteral("tableView_device"));
    // Without the online flag the grid would not select motor 5.
    qobject_cast<DeviceTableModel *>(grid->model())->setOnline(5, true); // only online cells select
    emit Fieldlink::getInstance().currentMotorChanged(5);

    // Read at once: the pages are told within the emit.
    const QVector<PageCall> calls = m_pages->journal.calls();
    QCOMPARE(roles(calls), QueuedPages);
    for (const PageCall &call : calls)
        QCOMPARE(call.nAddr, 5);
    QCOMPARE(grid->getCurrentDevice(), 5);
}

// The server listens on a port of its own on the local host; the scan from 1 to 5 finds drives 2
// and 4.
void tst_MainWindow::openOverNetworkScansAndCloseEndsIt()
{
    SimBus bus;
    bus.addDrive(2);
    bus.addDrive(4);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ModalAnswerer answerer;

    answerNetworkDialog(answerer, server.port());
    // Blocks until the answerer has pressed OK in the device dialog.
    action("action_open")->trigger();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // The accepted settings are saved at once, not only when the window goes.
    const QJsonObject saved = savedBusSettings();
    QCOMPARE(saved.value("type").toString(), QStringLiteral("Modbus TCP"));
    QCOMPARE(saved.value("nIpport").toInt(), int(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(treeTexts(), QStringList({"Modbus Master", "2号电机", "4号电机"}),
                              Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOnline(2) && isOnline(4), Timeout);
    // Addresses with no drive must stay offline after the scan.
    QVERIFY(!isOnline(1) && !isOnline(3) && !isOnline(5));

    // Closing empties the tree at once and refuses sends; the online flags clear only later, hence
    // the wait.
    action("action_close")->trigger();
    QCOMPARE(tree()->topLevelItemCount(), 0);
    QVERIFY(!Fieldlink::getInstance().DirectSendData(QByteArray::fromHex("020400000002"), 100));
    QTRY_VERIFY_WITH_TIMEOUT(!isOnline(2) && !isOnline(4), Timeout);
}

// A second open while a bus runs, cancelled in its dialog, leaves the bus closed.
void tst_MainWindow::cancelWhileOpenLeavesBusClosed()
{
    SimBus bus;
    bus.addDrive(2);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ModalAnswerer answerer;
    answerNetworkDialog(answerer, server.port());
    action("action_open")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(treeTexts(), QStringList({"Modbus Master", "2号电机"}), Timeout);

    answerer.reject();
    action("action_open")->trigger();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // Both dialogs were shown: the first accepted, the second rejected.
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(tree()->topLevelItemCount(), 0);
    QVERIFY(!Fieldlink::getInstance().DirectSendData(QByteArray::fromHex("020400000002"), 100));
}

// The peer goes away while the bus is idle: the window closes the bus as
// "关闭" does, as soon as the connection drops and without a request to
// find it, and the run log names the reason. A bus opened afterwards works.
void tst_MainWindow::peerGoneWhileIdleClosesTheBus()
{
    SimBus bus;
    bus.addDrive(2);
    bus.addDrive(4);
    std::unique_ptr<SimTcpServer> server(new SimTcpServer(&bus));
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    const quint16 port = server->port();
    m_pages->attachTo(*m_window);
    Fieldlink &master = Fieldlink::getInstance();
    {
        ModalAnswerer answerer;
        answerNetworkDialog(answerer, port);
        action("action_open")->trigger();
        QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    }
    const QStringList motors{"Modbus Master", "2号电机", "4号电机"};
    QTRY_COMPARE_WITH_TIMEOUT(treeTexts(), motors, Timeout);
    // Idle from here on: the last scan request and both version queries
    // have gone out, and nothing queues more.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOnBus(bus, withCrc("050400000002")) == 1 &&
                                     requestsOnBus(bus, withCrc("020400040002")) == 1 &&
                                     requestsOnBus(bus, withCrc("040400040002")) == 1,
                             Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOnline(2) && isOnline(4), Timeout);
    // Makes motor 4 current, so its later reset to 0 can be seen.
    tree()->setCurrentItem(tree()->topLevelItem(0)->child(1));
    QCOMPARE(master.getCurMotorAddr(), 4);
    // Atomic because the directly connected lambda may run on a thread other than the test's.
    std::atomic<int> sentAfterLoss{0};
    QObject watcher;
    connect(
            &master, &Fieldlink::frameArrive, &watcher,
            [&sentAfterLoss](const DataFrame &frame) {
                sentAfterLoss += frame.direction == DataFrame::Sent;
            },
            Qt::DirectConnection);
    // Drops earlier errors of the device, so exactly the loss is counted below.
    takeRunLogErrors(QStringLiteral("TcpModbusDevice"));
    // Baseline, so only page calls made after the loss are checked.
    const int pageCallsBefore = m_pages->journal.calls().size();

    server->stop();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    QTRY_COMPARE_WITH_TIMEOUT(tree()->topLevelItemCount(), 0, Timeout);
    // A request would have found the loss only several seconds later.
    QVERIFY2(sinceLoss.elapsed() < 3000, qPrintable(QString::number(sinceLoss.elapsed())));
    // The window must not send anything once the peer is gone.
    QCOMPARE(sentAfterLoss.load(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isOnline(2) && !isOnline(4), Timeout);
    QVERIFY(!master.DirectSendData(QByteArray::fromHex("020400000002"), 100));
    QVector<PageCall> motorCalls; // setMotorAddr since the loss; late replies aside
    for (const PageCall &call : m_pages->journal.calls().mid(pageCallsBefore))
        if (call.nAddr >= 0)
            motorCalls.append(call);
    // Each queued page is told once, in order, that no motor is current.
    QCOMPARE(roles(motorCalls), QueuedPages);
    for (const PageCall &call : motorCalls)
        QCOMPARE(call.nAddr, 0);
    const QStringList errors = takeRunLogErrors(QStringLiteral("TcpModbusDevice"));
    // Exactly one error, naming the broken connection and the host and port it had.
    QVERIFY2(errors.size() == 1 && errors.first().contains(QStringLiteral("连接已断开")) &&
                     errors.first().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
             qPrintable(errors.join('\n')));

    // A new server on a new port; opening again must find both drives.
    server.reset(new SimTcpServer(&bus));
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    ModalAnswerer answerer;
    answerNetworkDialog(answerer, server->port());
    action("action_open")->trigger();
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(treeTexts(), motors, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOnline(2) && isOnline(4), Timeout);
}

void tst_MainWindow::openFailureIsShown()
{
    SimBus bus;
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const quint16 port = server.port();
    // The port came from a real server, but after stop nothing listens there, so the connection
    // fails.
    server.stop(); // nobody listens there now
    ModalAnswerer answerer;
    answerNetworkDialog(answerer, port);
    // Queued after the dialog answer, for the message box the failure shows.
    answerer.pressButton(QMessageBox::Ok);

    action("action_open")->trigger();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    // The device dialog and then the failure message box.
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(1).text, QStringLiteral("打开Modbus设备失败"));
    QCOMPARE(tree()->topLevelItemCount(), 0);
}

// The window's end closes a busy bus before the window and the tree go, and
// saves the configuration.
void tst_MainWindow::destroyingWindowWithBusOpenStopsMaster()
{
    SimBus bus;
    bus.addDrive(2);
    m_pages->attachTo(*m_window);
    QVERIFY(runSimulatedBus(bus));
    Fieldlink &master = Fieldlink::getInstance();
    // Drive 3 does not exist, so this request keeps the master waiting while the sends below queue
    // behind it.
    master.SendDataEx(QByteArray::fromHex("030400000002"), 2000, 3); // no drive 3: a long wait
    for (int i = 0; i < 20; ++i)
        master.DirectSendData(QByteArray::fromHex("020400000002"), 100);
    // Waits until frames flow, so the window is destroyed while the bus is busy.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pages->journal.calls(MainWindow::SyncPage).isEmpty(), Timeout);

    m_window.reset();

    // A refused send after the reset shows the master has stopped; Config.json shows the
    // configuration was saved.
    QVERIFY(!master.DirectSendData(QByteArray::fromHex("020400000002"), 100));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("Config.json"))));
}

// Frames the master handed on before it stopped, still on their way to the
// window when it goes (the event loop has ended), reach the running backup.
void tst_MainWindow::framesQueuedAtCloseReachBackup()
{
    auto *dataList = m_window->findChild<ModbusDataList *>();
    QVERIFY(dataList);
    const QString backup = m_dir->filePath(QStringLiteral("backup.csv"));
    // Replaces the file dialog, so the backup goes to a known file without asking.
    dataList->setSaveFileNamePrompt([backup](QWidget *, const QString &, const QString &,
                                             const QString &) { return backup; });
    dataList->startRealtimeBackup();
    QVERIFY(dataList->isBackupRunning());

    // Both frames are still queued when the window is destroyed, as no event loop runs in between.
    emit Fieldlink::getInstance().frameArrive(makeFrame(DataFrame::Sent));
    emit Fieldlink::getInstance().frameArrive(makeFrame(DataFrame::Received));
    m_window.reset();

    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Four pieces after splitting at newlines: header, frames 1 and 2, and the empty text after
    // the last newline.
    QCOMPARE(lines.size(), 4); // header, two frames, the last line's end
    QVERIFY(lines.at(1).startsWith("1,"));
    QVERIFY(lines.at(2).startsWith("2,"));
}

// The frame debugger sits on its tab; what it sends, from the GUI thread
// and from its auto-send thread, reaches the drive with the CRC added.
void tst_MainWindow::debugPageSendsToTheBus()
{
    auto *tab = m_window->findChild<QWidget *>(QStringLiteral("tab_debug"));
    QVERIFY(tab);
    // The frame debugger sits on the tab exactly once, and no widget named widget_debug exists.
    QCOMPARE(tab->findChildren<Probedesk *>().size(), 1);
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("widget_debug")));
    Probedesk *page = tab->findChild<Probedesk *>();

    SimBus bus;
    bus.addDrive(2);
    QVERIFY(runSimulatedBus(bus));
    DebugItemInfo line;
    line.IsSelected = true;
    line.Datas = QStringLiteral("02 04 00 00 00 02");
    line.TimeMS = 200;
    page->addLine(line);
    const QByteArray framed = withCrc("020400000002");

    auto *table = page->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    // The button in column 2 of the line sends it once.
    qobject_cast<QPushButton *>(table->cellWidget(0, 2))->click();
    QTRY_COMPARE_WITH_TIMEOUT(requestsOnBus(bus, framed), 1, Timeout);

    // Two sends one apart; the button text returns to 自动发送 when done, giving 1 + 2 = 3 requests.
    page->findChild<QSpinBox *>(QStringLiteral("spinBox_sendTimes"))->setValue(2);
    page->findChild<QSpinBox *>(QStringLiteral("spinBox_timeInterval"))->setValue(1);
    auto *autoSend = page->findChild<QPushButton *>(QStringLiteral("pushButton_autoSend"));
    autoSend->click();
    QTRY_COMPARE_WITH_TIMEOUT(autoSend->text(), QStringLiteral("自动发送"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOnBus(bus, framed), 3, Timeout);
    // Three requests and three replies reach the frame list.
    QTRY_VERIFY_WITH_TIMEOUT(frameTable()->rowCount() >= 6, Timeout);
}

// The box stays as it is; the run log says which address or adapter was
// tried and why it failed.
void tst_MainWindow::openFailureNamesTheCause_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("failingCall"); // of the adapter; -1 for the network
    QTest::addColumn<QStringList>("cause"); // "%1" stands for the closed port

    QTest::newRow("network, nobody listens")
            << QStringLiteral("Modbus TCP") << -1
            << QStringList{QStringLiteral("127.0.0.1:%1"), QStringLiteral("Connection refused")};
    QTest::newRow("adapter not found")
            << QStringLiteral("Kelmarin: USB-485") << int(D2xxFake::Open)
            << QStringList{QStringLiteral("USB-485 适配器 0"), QStringLiteral("FT_Open 失败（2）")};
    QTest::newRow("adapter refuses the speed")
            << QStringLiteral("Kelmarin: USB-485") << int(D2xxFake::SetBaudRate)
            << QStringList{QStringLiteral("USB-485 适配器 0"),
                           QStringLiteral("FT_SetBaudRate 失败")};
}

void tst_MainWindow::openFailureNamesTheCause()
{
    QFETCH(QString, type);
    QFETCH(int, failingCall);
    QFETCH(QStringList, cause);

    SimBus bus;
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const quint16 port = server.port();
    server.stop(); // nobody listens there now
    D2xxFake adapters;
    // The fake adapter fails the chosen call with FT_DEVICE_NOT_FOUND; the network row fails
    // nothing here.
    if (failingCall >= 0)
        adapters.failOn(D2xxFake::Call(failingCall), FT_DEVICE_NOT_FOUND);
    ModalAnswerer answerer;
    answerNetworkDialog(answerer, port);
    // Overrides the type that answerNetworkDialog set; adapter rows use device 0 at 115200 baud,
    // the network row keeps the closed port.
    SysConfig &config = SysConfig::getInstance();
    config.type = type;
    config.devNo = QStringLiteral("0");
    config.baudRate = QStringLiteral("115200bps");
    // Queued for the failure message box after the dialog is accepted.
    answerer.pressButton(QMessageBox::Ok);
    takeRunLogErrors(QStringLiteral("Fieldlink"));

    action("action_open")->trigger();

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.shown().size(), 2);
    QCOMPARE(answerer.shown().at(1).title, QStringLiteral("提示"));
    QCOMPARE(answerer.shown().at(1).text, QStringLiteral("打开Modbus设备失败"));
    QCOMPARE(tree()->topLevelItemCount(), 0);
    const QStringList errors = takeRunLogErrors(QStringLiteral("Fieldlink"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("打开Modbus设备失败: ")),
             qPrintable(errors.first()));
    for (const QString &part : cause)
        QVERIFY2(errors.first().contains(part.contains("%1") ? part.arg(port) : part),
                 qPrintable(errors.first()));
}

// The dialog offers only the ports the system lists, so these go to the
// master as the window hands them on.
void tst_MainWindow::serialOpenFailureNamesTheCause_data()
{
    // "<dir>" stands for the test's folder, "<pty>" for a pseudo-terminal
    // that another port holds.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no such port") << QStringLiteral("<dir>/ttyGone")
                                  << QStringLiteral("No such file or directory");
    QTest::newRow("not a terminal")
            << QStringLiteral("<dir>/Config.json") << QStringLiteral("not a terminal");
    QTest::newRow("held by another program")
            << QStringLiteral("<pty>") << QStringLiteral("in use by another program");
}

void tst_MainWindow::serialOpenFailureNamesTheCause()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    // Writes Config.json, the plain file used by the "not a terminal" row.
    SysConfig::getInstance().saveConfig(); // a plain file in the folder
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    // Holds the pty's slave end open, so opening it again fails as in use.
    ExtSerialPortModbusDevice holder(pty.slavePath(), 115200);
    QVERIFY(holder.open());
    const QString port = QString(path)
                                 .replace(QStringLiteral("<dir>"), m_dir->path())
                                 .replace(QStringLiteral("<pty>"), pty.slavePath());
    takeRunLogErrors(QStringLiteral("Fieldlink"));

    // The master gets the port directly, as the window would hand it on.
    QVERIFY(!Fieldlink::getInstance().run(new ExtSerialPortModbusDevice(port, 115200)));

    const QStringList errors = takeRunLogErrors(QStringLiteral("Fieldlink"));
    QCOMPARE(errors.size(), 1);
    // The single error starts with the failure text and names the port tried.
    QVERIFY2(errors.first().startsWith(QStringLiteral("打开Modbus设备失败: 串口 %1").arg(port)),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
}

// Drives 1, 3 and 5 on a network bus, motor 1 current; automatic addressing
// moves drive 1 to 2. Once it answers there, motor 1 leaves the tree and
// the grid, and the pages and the grid have no current motor.
void tst_MainWindow::addressingTakesTheOldAddressAway()
{
    SimBus bus;
    SimDrive *moving = bus.addDrive(1);
    // Gives the moving drive a boot time of 100 ms in its simulated state.
    moving->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = 100; });
    bus.addDrive(3);
    bus.addDrive(5);
    SimTcpServer server(&bus);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    m_pages->attachTo(*m_window);
    {
        ModalAnswerer answerer;
        answerNetworkDialog(answerer, server.port());
        action("action_open")->trigger();
        QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    }
    QTRY_COMPARE_WITH_TIMEOUT(
            treeTexts(), QStringList({"Modbus Master", "1号电机", "3号电机", "5号电机"}), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(isOnline(1) && isOnline(3) && isOnline(5), Timeout);
    // Makes motor 1 current, so its removal can be seen to clear the selection.
    tree()->setCurrentItem(tree()->topLevelItem(0)->child(0));
    auto *grid = m_window->findChild<DeviceTableView *>(QStringLiteral("tableView_device"));
    QCOMPARE(grid->getCurrentDevice(), 1);
    const int pageCallsBefore = m_pages->journal.calls().size();

    Fieldlink &master = Fieldlink::getInstance();
    // Addressing moves drive 1 to 2; the tree drops 1 and appends 2 at its end.
    master.startAutoAddMotor();
    QTRY_COMPARE_WITH_TIMEOUT(
            treeTexts(), QStringList({"Modbus Master", "3号电机", "5号电机", "2号电机"}), Timeout);
    master.stopAutoAddMotor();
    // The simulated drive itself now answers at address 2.
    QCOMPARE(moving->address(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(!isOnline(1), Timeout);
    QVERIFY(isOnline(2) && isOnline(3) && isOnline(5));
    // Neither the grid nor the master has a current motor any more.
    QCOMPARE(grid->getCurrentDevice(), 0);
    QCOMPARE(master.getCurMotorAddr(), 0);
    QVector<PageCall> motorCalls;
    for (const PageCall &call : m_pages->journal.calls().mid(pageCallsBefore))
        if (call.nAddr >= 0)
            motorCalls.append(call);
    // Each queued page is told once, in order, that the current motor is 0.
    QCOMPARE(roles(motorCalls), QueuedPages);
    for (const PageCall &call : motorCalls)
        QCOMPARE(call.nAddr, 0);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
