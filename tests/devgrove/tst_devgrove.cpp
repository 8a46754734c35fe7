/*
 * Tests for Devgrove, which keeps a list of motor addresses and mirrors it as child items under
 * one root item of a bound QTreeWidget. init gives each test a fresh temporary working directory,
 * tree and grove bound to that tree, and cleanup destroys them in reverse order. addMotor lists an
 * address at once, but its tree item appears only after posted events run, so most tests poll with
 * QTRY or flush events before comparing tree and list. The tests cover ordering, duplicates,
 * creations still queued when the root or a motor goes away, the current-motor signal, both
 * context menus and their signals, a destroyed tree, and adding from one thread while reading from
 * another.
 */
#include "devgrove.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <memory>

class tst_Devgrove : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void motorBeforeRootIgnored();
    void motorItems();
    void duplicateAddressesIgnored();
    void stalePostsDropped_data();
    void stalePostsDropped();
    void addRootItemTwiceReplacesRoot();
    void currentMotor();
    void deleteRootItemWithoutRoot();
    void selectMotor_data();
    void selectMotor();
    void deleteMotor();
    void treeDestroyed();

    void rootMenu();
    void motorMenu();
    void motorMenuEntriesEmitAddress_data();
    void motorMenuEntriesEmitAddress();
    void refreshEmptiesTreeBeforeScan();
    void contextMenuOnEmptySpace();

    void concurrentAddAndRead();
    void deletedCurrentMotorLeavesNoneCurrent_data();
    void deletedCurrentMotorLeavesNoneCurrent();

private:
    enum Change { RootDeleted, RootReplaced, AllMotorsRemoved, MotorDeleted };

    void addMotorsAndWait(const QList<int> &addrs);
    QStringList menuTexts(QMenu *menu) const;
    QList<bool> menuEnabled(QMenu *menu) const;
    QTreeWidgetItem *root() const { return m_tree->topLevelItem(0); }
    QList<int> childAddrs() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTreeWidget> m_tree;
    std::unique_ptr<Devgrove> m_grove;
};

void tst_Devgrove::init()
{
    // Making the temporary directory current means files created through relative paths land in a
    // directory that is removed after the test.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QDir::setCurrent(m_dir->path());
    m_tree.reset(new QTreeWidget);
    m_grove.reset(new Devgrove);
    m_grove->bindUI(m_tree.get());
}

void tst_Devgrove::cleanup()
{
    // The grove goes before the tree it is bound to; treeDestroyed covers the opposite order on
    // purpose.
    m_grove.reset();
    m_tree.reset();
    m_dir.reset();
}

// Polls until the root's child count equals the number of addresses given, up to 10 s. Addresses
// already present count too: in deleteMotor, {3, 9, 6} re-adds 3 and 9 as ignored duplicates, and
// the wait ends once the new item for 6 makes three children.
void tst_Devgrove::addMotorsAndWait(const QList<int> &addrs)
{
    for (int addr : addrs)
        m_grove->addMotor(addr, QStringLiteral("tip %1").arg(addr));
    QTRY_COMPARE_WITH_TIMEOUT(childAddrs().size(), addrs.size(), 10000);
}

// The loop condition checks root() first, so with no root the result is an empty list rather than
// a null dereference. Addresses come from each child's Qt::UserRole data, in tree order.
QList<int> tst_Devgrove::childAddrs() const
{
    QList<int> addrs;
    for (int i = 0; root() && i < root()->childCount(); ++i)
        addrs << root()->child(i)->data(0, Qt::UserRole).toInt();
    return addrs;
}

// Each menu helper returns one entry per action in menu order, so the result can be compared
// position by position with an expected list.
QStringList tst_Devgrove::menuTexts(QMenu *menu) const
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

QList<bool> tst_Devgrove::menuEnabled(QMenu *menu) const
{
    QList<bool> enabled;
    for (QAction *action : menu->actions())
        enabled << action->isEnabled();
    return enabled;
}

// Without a root, addMotor neither lists the address nor makes an item, even after queued events
// run.
void tst_Devgrove::motorBeforeRootIgnored()
{
    m_grove->addMotor(3, QString());
    QCoreApplication::processEvents();
    QCOMPARE(m_tree->topLevelItemCount(), 0);
    QVERIFY(m_grove->getMotorAddrs().isEmpty());

    // Later roots do not pick up what came before them.
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    QCoreApplication::processEvents();
    QCOMPARE(root()->childCount(), 0);
}

// The root is expanded as soon as it is created. A child's text is the address followed by "号电机",
// its UserRole data is the address and its tooltip is the text passed to addMotor.
void tst_Devgrove::motorItems()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    QCOMPARE(root()->text(0), QStringLiteral("Modbus Master"));
    QVERIFY(root()->isExpanded());

    m_grove->addMotor(12, QStringLiteral("tip"));
    QCOMPARE(m_grove->getMotorAddrs(), QList<int>{12}); // listed at once
    QTRY_COMPARE_WITH_TIMEOUT(root()->childCount(), 1, 10000);
    QTreeWidgetItem *item = root()->child(0);
    QCOMPARE(item->text(0), QStringLiteral("12号电机"));
    QCOMPARE(item->data(0, Qt::UserRole), QVariant(12));
    QCOMPARE(item->toolTip(0), QStringLiteral("tip"));
}

// The list keeps first-insertion order, {5, 7}. The second duplicate arrives after both items
// exist, and processing events afterwards shows that it creates no third item.
void tst_Devgrove::duplicateAddressesIgnored()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    m_grove->addMotor(5);
    m_grove->addMotor(7);
    m_grove->addMotor(5);
    QCOMPARE(m_grove->getMotorAddrs(), (QList<int>{5, 7}));
    QTRY_COMPARE_WITH_TIMEOUT(childAddrs(), (QList<int>{5, 7}), 10000);
    m_grove->addMotor(7);
    QCoreApplication::processEvents();
    QCOMPARE(childAddrs(), (QList<int>{5, 7}));
}

// An item creation still queued when the tree changes must not bring back a
// motor of a closed bus or of the list before a refresh.
void tst_Devgrove::stalePostsDropped_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("root deleted") << int(RootDeleted);
    QTest::newRow("root replaced") << int(RootReplaced);
    QTest::newRow("all motors removed") << int(AllMotorsRemoved);
    QTest::newRow("motor deleted") << int(MotorDeleted);
}

// addMotor(9) queues an item creation, and the change happens before the event loop runs it.
// Address 20 is queued after that creation, so sendPostedEvents delivers the stale post first.
// With the root deleted, 20 is dropped as well, because nothing is added without a root; in every
// other case only 20 remains, in both list and tree.
void tst_Devgrove::stalePostsDropped()
{
    QFETCH(int, change);
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    m_grove->addMotor(9);
    switch (change) {
    case RootDeleted:
        m_grove->deleteRootItem();
        break;
    case RootReplaced:
        m_grove->addRootItem(QStringLiteral("Modbus Master"));
        break;
    case AllMotorsRemoved:
        m_grove->removeAllMotors();
        break;
    case MotorDeleted:
        m_grove->deleteMotor(9);
        break;
    }
    QVERIFY(m_grove->getMotorAddrs().isEmpty());
    // A marker motor queued after the change shows that the stale post ran.
    m_grove->addMotor(20);
    QCoreApplication::sendPostedEvents(m_grove.get());
    QCOMPARE(m_grove->getMotorAddrs(), change == RootDeleted ? QList<int>() : QList<int>{20});
    QCOMPARE(childAddrs(), m_grove->getMotorAddrs());
}

// A second root replaces the first one rather than adding a second top-level item, and it starts
// with no children and an empty address list.
void tst_Devgrove::addRootItemTwiceReplacesRoot()
{
    m_grove->addRootItem(QStringLiteral("first"));
    addMotorsAndWait({1, 2});
    m_grove->addRootItem(QStringLiteral("second"));
    QCOMPARE(m_tree->topLevelItemCount(), 1);
    QCOMPARE(root()->text(0), QStringLiteral("second"));
    QCOMPARE(root()->childCount(), 0);
    QVERIFY(m_grove->getMotorAddrs().isEmpty());
}

// Selecting the root counts as no motor (0), and selecting a motor item reports its address.
// Deleting the root emits 0 again; only the last emission is checked because deletion may emit
// more than once.
void tst_Devgrove::currentMotor()
{
    QSignalSpy changed(m_grove.get(), &Devgrove::currentMotorChanged);
    QCOMPARE(m_grove->getCurMotorAddr(), 0);
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({4, 8});

    m_tree->setCurrentItem(root());
    QCOMPARE(m_grove->getCurMotorAddr(), 0);
    QCOMPARE(changed.takeLast().at(0), QVariant(0));

    m_tree->setCurrentItem(root()->child(1));
    QCOMPARE(m_grove->getCurMotorAddr(), 8);
    QCOMPARE(changed.takeLast().at(0), QVariant(8));

    changed.clear();
    m_grove->deleteRootItem();
    QCOMPARE(m_tree->topLevelItemCount(), 0);
    QCOMPARE(m_grove->getCurMotorAddr(), 0);
    QCOMPARE(changed.last().at(0), QVariant(0));
}

// Deleting a root that does not exist still emits 0 exactly once, whether or not a tree is bound.
void tst_Devgrove::deleteRootItemWithoutRoot()
{
    QSignalSpy changed(m_grove.get(), &Devgrove::currentMotorChanged);
    m_grove->deleteRootItem();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0), QVariant(0));

    Devgrove unbound;
    QSignalSpy unboundChanged(&unbound, &Devgrove::currentMotorChanged);
    unbound.deleteRootItem();
    QCOMPARE(unboundChanged.count(), 1);
}

// Current motor is 3 before each call. Only an address that is listed and not current changes the
// current motor and emits; unknown addresses and 0 leave 3 current and emit nothing.
void tst_Devgrove::selectMotor_data()
{
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("emissions");
    QTest::newRow("known motor") << 6 << 6 << 1;
    QTest::newRow("already current") << 3 << 3 << 0;
    QTest::newRow("unknown motor") << 200 << 3 << 0;
    QTest::newRow("no motor") << 0 << 3 << 0;
}

void tst_Devgrove::selectMotor()
{
    QFETCH(int, select);
    QFETCH(int, expected);
    QFETCH(int, emissions);
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({3, 6});
    m_tree->setCurrentItem(root()->child(0));

    QSignalSpy changed(m_grove.get(), &Devgrove::currentMotorChanged);
    m_grove->selectMotor(select);
    QCOMPARE(m_grove->getCurMotorAddr(), expected);
    QCOMPARE(changed.count(), emissions);
}

// Deleting the current motor removes its item and list entry at once and moves the current motor
// away from 6.
void tst_Devgrove::deleteMotor()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({3, 6, 9});
    m_tree->setCurrentItem(root()->child(1));
    m_grove->deleteMotor(6);
    QCOMPARE(childAddrs(), (QList<int>{3, 9}));
    QCOMPARE(m_grove->getMotorAddrs(), (QList<int>{3, 9}));
    QVERIFY(m_grove->getCurMotorAddr() != 6);

    // The address can answer again later.
    addMotorsAndWait({3, 9, 6});
    QCOMPARE(childAddrs(), (QList<int>{3, 9, 6}));
}

// The tree is destroyed while the creation for address 2 is still queued. Afterwards the grove
// reports no current motor and an empty list. Every later call, including addRootItem, leaves the
// list empty and must not touch the destroyed tree.
void tst_Devgrove::treeDestroyed()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({1});
    m_grove->addMotor(2);
    m_tree.reset();

    QCoreApplication::processEvents();
    QCOMPARE(m_grove->getCurMotorAddr(), 0);
    QVERIFY(m_grove->getMotorAddrs().isEmpty());
    m_grove->addMotor(3);
    m_grove->removeAllMotors();
    m_grove->selectMotor(1);
    m_grove->addRootItem(QStringLiteral("again"));
    m_grove->deleteRootItem();
    QVERIFY(m_grove->getMotorAddrs().isEmpty());
}

// The entries are refresh, start auto-add, stop auto-add and stop-all. Stop-all is disabled in the
// first menu and enabled in the second, built after a spy connects to quickStopAll, so its state
// follows whether that signal has a receiver when the menu is created. The start and stop entries
// are enabled in both menus. Entry 0 is covered by refreshEmptiesTreeBeforeScan.
void tst_Devgrove::rootMenu()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    const QStringList texts{QStringLiteral("刷新电机列表"), QStringLiteral("开始自动添加电机"),
                            QStringLiteral("停止自动添加电机"), QStringLiteral("全部急停")};

    std::unique_ptr<QMenu> menu(m_grove->createContextMenu(root()));
    QCOMPARE(menuTexts(menu.get()), texts);
    QCOMPARE(menuEnabled(menu.get()), (QList<bool>{true, true, true, false}));

    QSignalSpy stopAll(m_grove.get(), &Devgrove::quickStopAll);
    QSignalSpy start(m_grove.get(), &Devgrove::startAutoAddMotor);
    QSignalSpy stop(m_grove.get(), &Devgrove::stopAutoAddMotor);
    menu.reset(m_grove->createContextMenu(root()));
    QCOMPARE(menuEnabled(menu.get()), (QList<bool>{true, true, true, true}));
    menu->actions().at(1)->trigger();
    menu->actions().at(2)->trigger();
    menu->actions().at(3)->trigger();
    QCOMPARE(start.count(), 1);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(stopAll.count(), 1);
}

// With nothing connected, all three motor entries are disabled; connecting only quickStop enables
// only the stop entry. A null item yields no menu.
void tst_Devgrove::motorMenu()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({17});
    const QStringList texts{QStringLiteral("获取电机信息"), QStringLiteral("急停"),
                            QStringLiteral("清除报警")};

    std::unique_ptr<QMenu> menu(m_grove->createContextMenu(root()->child(0)));
    QCOMPARE(menuTexts(menu.get()), texts);
    QCOMPARE(menuEnabled(menu.get()), (QList<bool>{false, false, false}));

    QSignalSpy stop(m_grove.get(), &Devgrove::quickStop);
    menu.reset(m_grove->createContextMenu(root()->child(0)));
    QCOMPARE(menuEnabled(menu.get()), (QList<bool>{false, true, false}));

    QVERIFY(!m_grove->createContextMenu(nullptr));
}

void tst_Devgrove::motorMenuEntriesEmitAddress_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("获取电机信息") << 0;
    QTest::newRow("急停") << 1;
    QTest::newRow("清除报警") << 2;
}

// All three spies connect before the menu is built, so every entry is enabled. The menu comes from
// child(1), so the emitted argument must be 42, not 17.
void tst_Devgrove::motorMenuEntriesEmitAddress()
{
    QFETCH(int, entry);
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({17, 42});
    QSignalSpy info(m_grove.get(), &Devgrove::refreshMotorInfo);
    QSignalSpy stop(m_grove.get(), &Devgrove::quickStop);
    QSignalSpy clear(m_grove.get(), &Devgrove::clearAlarm);
    QSignalSpy *const spies[] = {&info, &stop, &clear};

    std::unique_ptr<QMenu> menu(m_grove->createContextMenu(root()->child(1)));
    menu->actions().at(entry)->trigger();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(spies[i]->count(), i == entry ? 1 : 0);
    QCOMPARE(spies[entry]->at(0).at(0), QVariant(42));
}

// The lambda runs directly during the trigger, so it sees the state at the moment scanMotors is
// emitted: tree and list already empty. The re-added motors appear in the order found, 5 before 2.
// The final processEvents checks that no creations queued for the old items bring back extra rows.
void tst_Devgrove::refreshEmptiesTreeBeforeScan()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({2, 5});
    int childrenAtScan = -1;
    QList<int> addrsAtScan{-1};
    connect(m_grove.get(), &Devgrove::scanMotors, this, [&] {
        childrenAtScan = root()->childCount();
        addrsAtScan = m_grove->getMotorAddrs();
        // The scan finds the motors again.
        m_grove->addMotor(5);
        m_grove->addMotor(2);
    });

    std::unique_ptr<QMenu> menu(m_grove->createContextMenu(root()));
    menu->actions().at(0)->trigger();
    QCOMPARE(childrenAtScan, 0);
    QVERIFY(addrsAtScan.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(childAddrs(), (QList<int>{5, 2}), 10000);
    QCoreApplication::processEvents();
    QCOMPARE(childAddrs(), (QList<int>{5, 2}));
}

// (150, 280) is far below the only item in a 300 by 300 tree, so the point hits no item.
void tst_Devgrove::contextMenuOnEmptySpace()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    m_tree->resize(300, 300);
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));

    // Closes a menu shown by mistake so the test fails instead of hanging.
    bool menuShown = false;
    // Every 100 ms the timer closes any active popup, so a menu opened with exec() returns instead
    // of blocking, and the flag records that it was shown.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start(100);
    m_grove->ExecPopMenuOnTreeWidget(QPoint(150, 280));
    QVERIFY(!menuShown);
}

// One thread adds every address (some twice) while another reads the list;
// the tree ends with each address once, in order.
void tst_Devgrove::concurrentAddAndRead()
{
    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    std::atomic<bool> adding{true};
    std::atomic<bool> readerSawDisorder{false};
    std::atomic<int> reads{0};

    std::unique_ptr<QThread> adder(QThread::create([&] {
        for (int addr = 1; addr <= 247; ++addr) {
            m_grove->addMotor(addr, QString());
            if (addr % 3 == 0)
                m_grove->addMotor(addr - 1, QString());
        }
        adding = false;
    }));
    std::unique_ptr<QThread> reader(QThread::create([&] {
        // The reads == 0 condition forces at least one read even if the adder finishes before the
        // reader starts.
        while (adding || reads == 0) {
            const QList<int> addrs = m_grove->getMotorAddrs();
            for (int i = 0; i < addrs.size(); ++i) {
                if (addrs.at(i) != i + 1)
                    readerSawDisorder = true;
            }
            ++reads;
        }
    }));
    adder->start();
    reader->start();
    // Polling with QTRY keeps the GUI event loop running while the threads work, so the posted
    // item creations run; the wait() calls then join both threads.
    QTRY_VERIFY_WITH_TIMEOUT(adder->isFinished() && reader->isFinished(), 60000);
    adder->wait();
    reader->wait();

    QVERIFY(!readerSawDisorder);
    QList<int> all;
    for (int addr = 1; addr <= 247; ++addr)
        all << addr;
    QCOMPARE(m_grove->getMotorAddrs(), all);
    // The list is complete once the threads end, but the 247 items may still be queued, hence the
    // longer poll.
    QTRY_COMPARE_WITH_TIMEOUT(childAddrs(), all, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(root()->childCount(), 247);
}

// A motor deleted on the GUI thread or from a worker (the GUI thread then
// removes the item). When it was the current motor, no motor is current
// afterwards: listeners get 0, not the neighbour the widget would pick.
// Another motor's deletion leaves the current one alone, and a motor that
// answers again right after its deletion is back in list and tree alike.
void tst_Devgrove::deletedCurrentMotorLeavesNoneCurrent_data()
{
    QTest::addColumn<bool>("fromWorker");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("foundAgain");
    QTest::addColumn<QList<int>>("expectedTree");
    QTest::addColumn<int>("expectedCurrent");
    QTest::addColumn<QList<int>>("emitted");

    QTest::newRow("current, GUI thread")
            << false << 6 << false << QList<int>{3, 9} << 0 << QList<int>{0};
    QTest::newRow("current, worker")
            << true << 6 << false << QList<int>{3, 9} << 0 << QList<int>{0};
    QTest::newRow("other, GUI thread")
            << false << 9 << false << QList<int>{3, 6} << 6 << QList<int>();
    QTest::newRow("other, worker") << true << 9 << false << QList<int>{3, 6} << 6 << QList<int>();
    QTest::newRow("current, worker, found again")
            << true << 6 << true << QList<int>{3, 9, 6} << 0 << QList<int>{0};
}

// Address 6 is current before the change. A worker's deletion updates the list at once, while the
// item is removed later on the GUI thread, so the tree is polled.
void tst_Devgrove::deletedCurrentMotorLeavesNoneCurrent()
{
    QFETCH(bool, fromWorker);
    QFETCH(int, deleted);
    QFETCH(bool, foundAgain);
    QFETCH(QList<int>, expectedTree);
    QFETCH(int, expectedCurrent);
    QFETCH(QList<int>, emitted);

    m_grove->addRootItem(QStringLiteral("Modbus Master"));
    addMotorsAndWait({3, 6, 9});
    m_tree->setCurrentItem(root()->child(1));
    QCOMPARE(m_grove->getCurMotorAddr(), 6);
    QSignalSpy changed(m_grove.get(), &Devgrove::currentMotorChanged);

    // When foundAgain is set, the same thread deletes the motor and adds it again right away. The
    // expected result {3, 9, 6} shows the fresh addition is not dropped along with the deleted
    // motor's item.
    auto change = [&] {
        m_grove->deleteMotor(deleted);
        if (foundAgain)
            m_grove->addMotor(deleted);
    };
    if (fromWorker) {
        std::unique_ptr<QThread> worker(QThread::create(change));
        worker->start();
        QVERIFY(worker->wait(30000));
        QCOMPARE(m_grove->getMotorAddrs(), expectedTree); // listed at once
        QTRY_COMPARE_WITH_TIMEOUT(childAddrs(), expectedTree, 10000);
    } else {
        change();
    }
    // Flushes any posts still queued, so the final checks also catch a late item that would come
    // back or disappear.
    QCoreApplication::processEvents();

    QCOMPARE(childAddrs(), expectedTree);
    QCOMPARE(m_grove->getMotorAddrs(), expectedTree);
    QCOMPARE(m_grove->getCurMotorAddr(), expectedCurrent);
    QList<int> got;
    // The list is built from every emission, so an extra emission for a neighbour before the 0
    // would fail the comparison.
    for (const QList<QVariant> &args : changed)
        got << args.at(0).toInt();
    QCOMPARE(got, emitted);
}

QTEST_MAIN(tst_Devgrove)
#include "tst_devgrove.moc"
