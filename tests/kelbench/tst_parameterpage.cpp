// The parameter page in the main window against simulated drives, over the
// network bus: a 9926A-485-A drive gets the rows of ParameterConfig2.json
// with its own values, and the page's commands change the drive's
// registers; another motor or a closed bus leaves no value behind, a read
// that fails leaves its row empty and out of the backup, and copies go only
// to drives of the same file.
#include "abstracttunebook.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "parameterwidget.h"
#include "qttreepropertybrowser.h"
#include "qtvariantproperty.h"
#include "simbus.h"
#include "simregisterfaults.h"
#include "simtcpserver.h"
#include "startup.h"
#include "sysconfig.h"
#include "windowbus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

const int Timeout = 10000;
const int Motor = 2;
constexpr quint32 Code9926A = 0x99261201; // 9926A-485-A
constexpr quint32 Code9926AB = 0x99261202; // 9926A-485-B, the same file
constexpr quint32 Code9926VB = 0x99260292; // 9926-485-VB, ParameterConfig.json
constexpr quint32 CodeNoFile = 0x12341201; // 1234A-485-A, no file

void copyResource(const QString &name)
{
    QVERIFY(QFile::copy(QStringLiteral(":/Config/") + name, name));
    QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
}

QList<QByteArray> requestsOnBus(const SimBus &bus)
{
    QList<QByteArray> requests;
    for (const SimJournalEntry &entry : bus.journal()) {
        if (entry.kind == SimJournalEntry::Request)
            requests.append(entry.bytes);
    }
    return requests;
}

// Writes on the bus, to one motor or (0) to any.
int writeRequests(const SimBus &bus, int nAddr = 0)
{
    int count = 0;
    for (const QByteArray &request : requestsOnBus(bus))
        count += request.size() > 1 && (request.at(1) == 0x06 || request.at(1) == 0x10) &&
                (nAddr == 0 || quint8(request.at(0)) == nAddr);
    return count;
}

QVector<quint16> holdingRegisters(const SimDrive *drive)
{
    QVector<quint16> values;
    for (int reg = 0; reg < SimDriveState::HoldingCount; ++reg)
        values.append(drive->holding(reg));
    return values;
}

} // namespace

class tst_ParameterPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageTakesThePlaceholdersPlace();
    void readEditBackupRestore();
    void treeRootSendsNothing();
    void defaultDriveHasAFile();
    void anotherMotorLeavesNoValue();
    void failedReadsLeftOutOfTheBackup_data();
    void failedReadsLeftOutOfTheBackup();
    void copyGoesOnlyToTheSameFile();
    void limitsCommittedOverValuesBeyondThem();

private:
    // Opens the network bus to the simulated drives through the device
    // dialog, scans first to last, and waits for every drive of the bus and
    // for the versions of those given.
    void openBus(int first = Motor, int last = Motor, const QList<int> &versioned = {Motor});
    void selectMotor(int nAddr);
    // Waits until every request so far has gone out: a marker sent now is
    // on the bus after them.
    void drainRequests();
    // "保存到本地文件" to the file; answers the box that follows when asked
    // to, and returns the file's values by register.
    QMap<int, double> saveBackup(const QString &fileName, bool boxFollows);
    // Copies through the menu; answers the box that follows when asked to.
    void chooseCopyTarget(int nAddr, bool boxFollows);
    // Types the text over the row's editor and presses Enter.
    void commitInEditor(int id, const QString &text);
    ParameterWidget *page() const { return m_window->findChild<ParameterWidget *>(); }
    QTreeWidget *tree() const
    {
        return m_window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_device"));
    }
    QTreeWidgetItem *motorItem(int nAddr) const;
    QPushButton *commandPart(const char *button, const char *part) const;
    QString shownValue(const QString &name) const;
    AbstractTunebook *parameter(int id) const;
    bool everyWritableRead() const;
    void failOnUnanswered() const;
    // The text of the last box or menu answered; empty when none was.
    QString lastShown() const
    {
        const auto shown = m_answerer->shown();
        return shown.isEmpty() ? QString() : shown.last().text;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimBus> m_bus;
    SimRegisterFaults m_faults;
    SimDrive *m_drive = nullptr;
    std::unique_ptr<SimTcpServer> m_server;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<MainWindow> m_window;
};

void tst_ParameterPage::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_ParameterPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    SysConfig::getInstance().setPath(m_dir->path());
    copyResource(QStringLiteral("ConfigIndex.json"));
    copyResource(QStringLiteral("ParameterConfig.json"));
    copyResource(QStringLiteral("ParameterConfig2.json"));

    m_bus = std::make_unique<SimBus>();
    m_faults.clear();
    m_bus->setFunction(0x03, m_faults.over(0x03));
    m_bus->setFunction(0x04, m_faults.over(0x04));
    m_drive = m_bus->addDrive(Motor);
    m_drive->setHardwareVersion(Code9926A);
    m_drive->setHolding(13, 35);
    m_drive->setHolding(16, 1500);
    m_drive->setHolding(37, 0x0001); // 123456 over two registers
    m_drive->setHolding(38, 0xE240);
    m_drive->setInput(12, 240); // bus voltage, 24.0 V
    m_server = std::make_unique<SimTcpServer>(m_bus.get());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_answerer = std::make_unique<ModalAnswerer>();
    m_window = std::make_unique<MainWindow>();
}

void tst_ParameterPage::cleanup()
{
    failOnUnanswered();
    m_window.reset();
    Fieldlink::getInstance().stop();
    m_answerer.reset();
    m_server.reset();
    m_bus.reset();
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void tst_ParameterPage::failOnUnanswered() const
{
    QVERIFY2(m_answerer->failures().isEmpty(), qPrintable(m_answerer->failures().join('\n')));
    QCOMPARE(m_answerer->pendingAnswers(), 0);
}

void tst_ParameterPage::openBus(int first, int last, const QList<int> &versioned)
{
    WindowBus::prepareNetworkScan(*m_answerer, m_server->port(), first, last);
    m_window->findChild<QAction *>(QStringLiteral("action_open"))->trigger();
    failOnUnanswered();
    const auto drives = m_bus->drives();
    for (const SimDrive *drive : drives)
        QTRY_VERIFY_WITH_TIMEOUT(motorItem(drive->address()), Timeout);
    for (int nAddr : versioned)
        QTRY_VERIFY_WITH_TIMEOUT(!Fieldlink::getInstance().getHardWareVersion(nAddr).isEmpty(),
                                 Timeout);
}

void tst_ParameterPage::selectMotor(int nAddr)
{
    tree()->setCurrentItem(motorItem(nAddr));
    QCOMPARE(Fieldlink::getInstance().getCurMotorAddr(), nAddr);
}

void tst_ParameterPage::drainRequests()
{
    const QByteArray marker = QByteArray::fromHex("fe0400000001");
    QVERIFY(Fieldlink::getInstance().DirectSendData(marker, 20));
    QTRY_VERIFY_WITH_TIMEOUT(
            requestsOnBus(*m_bus).value(requestsOnBus(*m_bus).size() - 1).startsWith(marker),
            Timeout);
}

QMap<int, double> tst_ParameterPage::saveBackup(const QString &fileName, bool boxFollows)
{
    const QString path = m_dir->filePath(fileName);
    m_answerer->triggerMenu(QStringLiteral("保存到本地文件"));
    m_answerer->chooseFile(path);
    if (boxFollows)
        m_answerer->accept();
    commandPart("pushButton_saveParam", "pushButton_arrow")->click();
    failOnUnanswered();
    QMap<int, double> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        values.insert(object.value("ParamID").toInt(), object.value("ParamValue").toDouble());
    }
    return values;
}

void tst_ParameterPage::chooseCopyTarget(int nAddr, bool boxFollows)
{
    m_answerer->triggerMenu(QStringLiteral("%1号电机").arg(nAddr));
    if (boxFollows)
        m_answerer->accept();
    page()->findChild<QToolButton *>(QStringLiteral("toolButton_copyParamTo"))->click();
}

QTreeWidgetItem *tst_ParameterPage::motorItem(int nAddr) const
{
    const auto found = tree()->findItems(QStringLiteral("%1号电机").arg(nAddr),
                                         Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

QPushButton *tst_ParameterPage::commandPart(const char *button, const char *part) const
{
    return page()
            ->findChild<QWidget *>(QLatin1String(button))
            ->findChild<QPushButton *>(QLatin1String(part));
}

QString tst_ParameterPage::shownValue(const QString &name) const
{
    const auto rows =
            page()->findChild<QtTreePropertyBrowser *>()->findChild<QTreeWidget *>()->findItems(
                    name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return rows.size() == 1 ? rows.first()->text(1) : QStringLiteral("%1 rows").arg(rows.size());
}

AbstractTunebook *tst_ParameterPage::parameter(int id) const
{
    const auto parameters = page()->findChildren<AbstractTunebook *>();
    for (AbstractTunebook *p : parameters) {
        if (p->getId() == id && !p->isReadOnly())
            return p;
    }
    return nullptr;
}

void tst_ParameterPage::pageTakesThePlaceholdersPlace()
{
    auto *tab = m_window->findChild<QWidget *>(QStringLiteral("tab_parameter"));
    QVERIFY(tab);
    QCOMPARE(tab->findChildren<ParameterWidget *>().size(), 1);
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("widget_parameter")));
    QCOMPARE(page()->minimumWidth(), 820);
    QCOMPARE(page()->maximumWidth(), 1000);
    QVERIFY(tab->layout()->indexOf(page()) == 1); // between its two spacers
}

void tst_ParameterPage::readEditBackupRestore()
{
    openBus();
    tree()->setCurrentItem(motorItem(Motor));
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x0D) 待机电流百分比")),
                              QStringLiteral("35"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x0C) 母线电压")),
                              QStringLiteral("240: 24.0V"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x25) 原点偏移")),
                              QStringLiteral("123456"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("1500"),
                              Timeout);

    // One edit, one write, one register changed.
    const QVector<quint16> before = holdingRegisters(m_drive);
    QCOMPARE(writeRequests(*m_bus), 0);
    parameter(13)->getProperty()->setValue(60);
    page()->findChild<QPushButton *>(QStringLiteral("pushButton_setParam"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->holding(13), quint16(60), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!parameter(13)->isChanged() && parameter(13)->getValue() == 60,
                             Timeout);
    QVector<quint16> expected = before;
    expected[13] = 60;
    QCOMPARE(holdingRegisters(m_drive), expected);
    QCOMPARE(writeRequests(*m_bus), 1);

    // Backup, the drive drifts, restore.
    const QString backup = m_dir->filePath(QStringLiteral("drive2.json"));
    m_answerer->triggerMenu(QStringLiteral("保存到本地文件"));
    m_answerer->chooseFile(backup);
    commandPart("pushButton_saveParam", "pushButton_arrow")->click();
    failOnUnanswered();
    QVERIFY(QFile::exists(backup));
    m_drive->setHolding(16, 2222);
    m_drive->setHolding(37, 0);
    m_answerer->triggerMenu(QStringLiteral("从本地文件恢复"));
    m_answerer->chooseFile(backup);
    commandPart("pushButton_factoryReset", "pushButton_arrow")->click();
    failOnUnanswered();
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->holding(8), quint16(0x7376), Timeout);
    QCOMPARE(m_drive->holding(16), quint16(1500));
    QCOMPARE(m_drive->holding(37), quint16(0x0001));
    QCOMPARE(m_drive->holding(13), quint16(60));
}

// The root is no motor: nothing goes out. Requests leave in order, so a
// marker sent afterwards comes first on the bus if the page sent nothing.
void tst_ParameterPage::treeRootSendsNothing()
{
    openBus();
    tree()->setCurrentItem(motorItem(Motor));
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("1500"),
                              Timeout);
    const QByteArray before = QByteArray::fromHex("020400000001");
    QVERIFY(Fieldlink::getInstance().DirectSendData(before, 500));
    QTRY_VERIFY_WITH_TIMEOUT(
            requestsOnBus(*m_bus).value(requestsOnBus(*m_bus).size() - 1).startsWith(before),
            Timeout);
    m_bus->clearJournal();

    tree()->setCurrentItem(tree()->topLevelItem(0));
    QCOMPARE(Fieldlink::getInstance().getCurMotorAddr(), 0);
    const QByteArray marker = QByteArray::fromHex("020400000002");
    QVERIFY(Fieldlink::getInstance().DirectSendData(marker, 500));
    QTRY_VERIFY_WITH_TIMEOUT(!requestsOnBus(*m_bus).isEmpty(), Timeout);
    QCOMPARE(requestsOnBus(*m_bus).first().left(6), marker);
}

// A drive left at the simulated default version gets rows from a shipped
// file, so trying the program without drives shows a filled page.
void tst_ParameterPage::defaultDriveHasAFile()
{
    m_bus->addDrive(7)->setHolding(16, 1234);
    openBus(Motor, 7, {7});
    selectMotor(7);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("1234"),
                              Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x00) 节点地址")), QStringLiteral("7"),
                              Timeout);
}

// Motor 2's values go when a motor without a file is chosen and when the
// bus closes; nothing is written from them.
void tst_ParameterPage::anotherMotorLeavesNoValue()
{
    m_bus->addDrive(6)->setHardwareVersion(CodeNoFile);
    m_bus->drive(6)->setHolding(13, 99);
    openBus(Motor, 6, {Motor, 6});
    selectMotor(Motor);
    const QString standby = QStringLiteral("(0x0D) 待机电流百分比");
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(standby), QStringLiteral("35"), Timeout);

    m_answerer->accept();
    selectMotor(6);
    failOnUnanswered();
    QCOMPARE(lastShown(), QStringLiteral("没有对应的参数配置文件"));
    QCOMPARE(shownValue(standby), QString());
    QCOMPARE(shownValue(QStringLiteral("(0x0C) 母线电压")), QString());
    parameter(13)->getProperty()->setValue(60);
    m_answerer->accept();
    page()->findChild<QPushButton *>(QStringLiteral("pushButton_setParam"))->click();
    failOnUnanswered();
    QCOMPARE(lastShown(), QStringLiteral("没有对应的参数配置文件"));

    selectMotor(Motor);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(standby), QStringLiteral("35"), Timeout);
    m_window->findChild<QAction *>(QStringLiteral("action_close"))->trigger();
    QCOMPARE(shownValue(standby), QString());
    m_answerer->accept();
    page()->findChild<QPushButton *>(QStringLiteral("pushButton_setParam"))->click();
    failOnUnanswered();
    QCOMPARE(lastShown(), QStringLiteral("请先选择电机"));
    QCOMPARE(writeRequests(*m_bus), 0);
    QCOMPARE(m_drive->holding(13), quint16(35));
    QCOMPARE(m_bus->drive(6)->holding(13), quint16(99));
}

void tst_ParameterPage::failedReadsLeftOutOfTheBackup_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("name");
    QTest::newRow("unanswered") << int(SimRegisterFaults::Silent) << 16 << "(0x10) 最大速度";
    QTest::newRow("refused") << int(SimRegisterFaults::Refused) << 16 << "(0x10) 最大速度";
    QTest::newRow("two registers, unanswered")
            << int(SimRegisterFaults::Silent) << 37 << "(0x25) 原点偏移";
}

// "获取参数" after a full read, with one register's read failing: its row
// shows nothing, the rows that were read keep their values, the backup
// leaves it out and its box names it; the next read that succeeds shows it.
void tst_ParameterPage::failedReadsLeftOutOfTheBackup()
{
    QFETCH(int, fault);
    QFETCH(int, reg);
    QFETCH(QString, name);
    const QString speed = QStringLiteral("(0x10) 最大速度");
    const QString offset = QStringLiteral("(0x25) 原点偏移");
    const QString standby = QStringLiteral("(0x0D) 待机电流百分比");
    openBus();
    selectMotor(Motor);
    QTRY_VERIFY_WITH_TIMEOUT(everyWritableRead(), Timeout);
    QCOMPARE(shownValue(speed), QStringLiteral("1500"));
    QCOMPARE(shownValue(offset), QStringLiteral("123456"));

    m_faults.set(Motor, reg, SimRegisterFaults::Fault(fault));
    auto *getParam = page()->findChild<QPushButton *>(QStringLiteral("pushButton_getParam"));
    getParam->click();
    QCOMPARE(shownValue(name), QString());
    drainRequests();
    // Replies reach the page in order: once the last read's value is in,
    // every read of the round has ended.
    QTRY_VERIFY_WITH_TIMEOUT(parameter(77)->isReadFromMotor(), Timeout);
    QCOMPARE(shownValue(name), QString());
    QVERIFY(!parameter(reg)->isReadFromMotor());
    QCOMPARE(shownValue(standby), QStringLiteral("35"));
    QCOMPARE(shownValue(QStringLiteral("(0x0C) 母线电压")), QStringLiteral("240: 24.0V"));
    QCOMPARE(shownValue(reg == 16 ? offset : speed),
             reg == 16 ? QStringLiteral("123456") : QStringLiteral("1500"));

    QMap<int, double> saved = saveBackup(QStringLiteral("failed.json"), true);
    QCOMPARE(lastShown(), QStringLiteral("参数已保存，以下参数未能读取，未写入文件：\n") + name);
    QVERIFY(!saved.contains(reg));
    QCOMPARE(saved.value(13), 35.0);
    QCOMPARE(saved.size(), 17); // the 18 writable parameters but one
    QCOMPARE(saved.value(reg == 16 ? 37 : 16), reg == 16 ? 123456.0 : 1500.0);

    m_faults.clear();
    getParam->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(name),
                              reg == 16 ? QStringLiteral("1500") : QStringLiteral("123456"),
                              Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(everyWritableRead(), Timeout);
    saved = saveBackup(QStringLiteral("whole.json"), false);
    QCOMPARE(saved.size(), 18);
    QCOMPARE(saved.value(16), 1500.0);
    QCOMPARE(saved.value(37), 123456.0);
    QCOMPARE(writeRequests(*m_bus), 0);
}

// Drive 3 is of another file and drive 5 refuses its version: neither gets
// a write; drive 4, of the same file, gets drive 2's values.
void tst_ParameterPage::copyGoesOnlyToTheSameFile()
{
    m_bus->addDrive(3)->setHardwareVersion(Code9926VB);
    m_bus->addDrive(4)->setHardwareVersion(Code9926AB);
    SimFaults refusing;
    refusing.refuseWith = 2;
    m_bus->addDrive(5)->setFaults(refusing);
    openBus(Motor, 5, {Motor, 3, 4});
    selectMotor(Motor);
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x25) 原点偏移")),
                              QStringLiteral("123456"), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(everyWritableRead(), Timeout);
    const QVector<quint16> third = holdingRegisters(m_bus->drive(3));

    chooseCopyTarget(3, true);
    failOnUnanswered();
    QCOMPARE(lastShown(), QStringLiteral("3号电机与当前电机的参数配置文件不同，未复制参数"));

    chooseCopyTarget(5, true);
    QTRY_COMPARE_WITH_TIMEOUT(lastShown(), QStringLiteral("无法读取5号电机的硬件版本，未复制参数"),
                              Timeout);
    failOnUnanswered();

    chooseCopyTarget(4, false);
    failOnUnanswered();
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->drive(4)->holding(16), quint16(1500), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_bus->drive(4)->holding(38), quint16(0xE240), Timeout);
    QCOMPARE(m_bus->drive(4)->holding(13), quint16(35));
    QCOMPARE(m_bus->drive(4)->holding(0), quint16(4)); // the address is never copied
    drainRequests();
    QCOMPARE(writeRequests(*m_bus, 3), 0);
    QCOMPARE(writeRequests(*m_bus, 5), 0);
    QCOMPARE(holdingRegisters(m_bus->drive(3)), third);
}

// The page reads its parameters one request after another: a copy needs
// them all.
bool tst_ParameterPage::everyWritableRead() const
{
    const auto parameters = page()->findChildren<AbstractTunebook *>();
    return std::all_of(parameters.cbegin(), parameters.cend(), [](const AbstractTunebook *p) {
        return p->isReadOnly() || p->isReadFromMotor();
    });
}

void tst_ParameterPage::commitInEditor(int id, const QString &text)
{
    auto *browser = page()->findChild<QtTreePropertyBrowser *>();
    browser->editItem(browser->items(parameter(id)->getProperty()).value(0));
    QSpinBox *spin = nullptr;
    QTRY_VERIFY((spin = qobject_cast<QSpinBox *>(QApplication::focusWidget())));
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// The drive holds values beyond the limits of three rows. The user enters
// the limits in two of them and the drive's own value in a third: the two
// limits are written, nothing else, and the node address the user did not
// touch keeps the drive's value.
void tst_ParameterPage::limitsCommittedOverValuesBeyondThem()
{
    m_drive->setHolding(16, 0); // 1~3000
    m_drive->setHolding(17, 65000); // 1~60000
    m_drive->setHolding(0, 0); // 1~247
    m_window->show();
    m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget_functionPage"))
            ->setCurrentWidget(m_window->findChild<QWidget *>(QStringLiteral("tab_parameter")));
    openBus();
    selectMotor(Motor);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(shownValue(QStringLiteral("(0x10) 最大速度")),
                              QStringLiteral("0（超出范围 1~3000）"), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(everyWritableRead(), Timeout);
    QCOMPARE(shownValue(QStringLiteral("(0x11) 加速度")),
             QStringLiteral("65000（超出范围 1~60000）"));
    QCOMPARE(shownValue(QStringLiteral("(0x00) 节点地址")), QStringLiteral("0（超出范围 1~247）"));

    const QVector<QPair<int, QString>> entries{{16, "1"}, {17, "60000"}, {13, "35"}};
    for (const auto &entry : entries) {
        commitInEditor(entry.first, entry.second);
        if (QTest::currentTestFailed())
            return;
    }
    auto *setParam = page()->findChild<QPushButton *>(QStringLiteral("pushButton_setParam"));
    QTest::mouseClick(setParam, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->holding(16), quint16(1), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->holding(17), quint16(60000), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!parameter(16)->isChanged() && !parameter(17)->isChanged(), Timeout);
    QCOMPARE(shownValue(QStringLiteral("(0x10) 最大速度")), QStringLiteral("1"));

    QTest::mouseClick(setParam, Qt::LeftButton);
    drainRequests();
    QCOMPARE(writeRequests(*m_bus), 2);
    QCOMPARE(m_drive->holding(0), quint16(0));
    QCOMPARE(m_drive->holding(13), quint16(35));
}

QTEST_MAIN(tst_ParameterPage)
#include "tst_parameterpage.moc"
