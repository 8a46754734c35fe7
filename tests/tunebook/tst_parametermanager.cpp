// The parameter manager against a small configuration: the frames of every
// command, reply matching, motor selection, the read-from-motor guard and
// the backup file. Messages are answered and recorded by ModalAnswerer.
#include "../kelbench/runlogerrors.h"
#include "hardwarecode.h"

#include <abstracttunebook.h>
#include <algorithm.h>
#include <fieldlink.h>
#include <filesizelimit.h>
#include <modalanswerer.h>
#include <parameterkinds.h>
#include <parametermanager.h>
#include <qttreepropertybrowser.h>
#include <qtvariantproperty.h>
#include <sysconfig.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Registers: read-only 12, 33, 35; writable 0, 1 (1 byte, signed), 2, 3
// (enumeration), 27 (4 bytes), 40 (3 bytes, outside any group), 55 (outputs
// on bits 16 and 17).
const char kParamsA[] = R"({"Groups":[{"Name":"G1"},{"Name":"G2"},{"NoName":1}],"Parameters":[
 {"Type":2,"Id":12,"ReadOnly":true,"Name":"(0x0C) 温度","GroupName":"G1","MinValue":-40},
 {"Type":2,"Id":33,"ReadOnly":true,"ByteNumber":4,"Name":"(0x21) 位置","GroupName":"G2"},
 {"Type":2,"Id":35,"ReadOnly":true,"Name":"(0x23) 速度","GroupName":"G2"},
 {"Type":2,"Id":0,"Name":"(0x00) 节点地址","GroupName":"G1","MinValue":1,"MaxValue":247,"DefaultValue":1},
 {"Type":2,"Id":1,"ByteNumber":1,"Name":"(0x01) 偏置","GroupName":"G1","MinValue":-100,"MaxValue":100},
 {"Type":2,"Id":2,"Name":"(0x02) 电流","GroupName":"G1","MinValue":0,"MaxValue":1000,"DefaultValue":7},
 {"Type":3,"Id":3,"Name":"(0x03) 模式","GroupName":"G1","Items":[{"Value":0,"Describe":"a"},
   {"Value":1,"Describe":"b"},{"Value":2,"Describe":"c"}]},
 {"Type":2,"Id":27,"ByteNumber":4,"Name":"(0x1B) 目标位置","GroupName":"G2"},
 {"Type":2,"Id":40,"ByteNumber":3,"Name":"(0x28) 计数","GroupName":"Nowhere","MinValue":0,
   "MaxValue":16777215},
 {"Type":4,"Id":55,"ByteNumber":4,"Name":"(0x37) 数字量输出","GroupName":"G2",
   "Items":[{"Value":16,"Describe":"DO0"},{"Value":17,"Describe":"DO1"}]},
 {"Type":9,"Id":60,"Name":"unknown kind"},
 {"Type":2,"Id":70000,"Name":"register out of range"}
]})";

// A second layout with two plain writable registers, 100 and 101, in one group. motorSelection
// expects motor 6 to read them as registers 0x64 and 0x65, one register each.
const char kParamsB[] = R"({"Groups":[{"Name":"B"}],"Parameters":[
 {"Type":2,"Id":100,"Name":"(0x64) b0","GroupName":"B"},
 {"Type":2,"Id":101,"Name":"(0x65) b1","GroupName":"B"}]})";

// The index starts with a UTF-8 byte-order mark, so the index loader has to accept one. It maps
// each hardware version to a layout file. Broken.json is listed, but init writes it with groups
// and no parameter list.
const char kIndex[] = "\xEF\xBB\xBF"
                      R"({"Default":"ParamsA.json","ConfigFiles":[
 {"FileName":"ParamsA.json","Hardwares":["9926A-485-A"]},
 {"FileName":"ParamsB.json","Hardwares":["9926-485-VB"]},
 {"FileName":"Broken.json","Hardwares":["0010-485-LA"]}]})";

// Motors and the hardware codes the master has seen for them; motor 9
// never told its version.
enum Motor {
    // Each frame starts with the motor's address byte. Motor 5 therefore shows as "05" in the hex
    // the tests compare, and MotorSame (20) shows as "14".
    MotorA = 5,
    MotorB = 6,
    // Its version is listed in the index, but the file it maps to has no parameters, so
    // layoutThatDoesNotFit expects its selection to be refused.
    MotorBroken = 7,
    // The version its code gives appears in no index entry.
    MotorUnknown = 8,
    MotorSilent = 9,
    MotorSame = 20, // another motor of version A
};
// setHardwareCode files these codes as the versions the master knows. init checks that A and B
// come back as the version strings named beside them.
constexpr quint32 kCodeA = 0x99261201; // 9926A-485-A
constexpr quint32 kCodeB = 0x99260292; // 9926-485-VB
constexpr quint32 kCodeBroken = 0x00100271; // 0010-485-LA
constexpr quint32 kCodeUnknown = 0x12341201; // 1234A-485-A

// Motor 5's replies to the reads of every writable parameter, and the
// values they carry as the backup writes them.
const QStringList kRepliesA = {"05030000020005",    "050300010200fe",     "0503000202012c",
                               "05030003020002",    "0503001b04fffffffe", "050300280400123456",
                               "050300370400030005"};
// These are doubles, because register 27's pattern 0xFFFFFFFE (4294967294) does not fit an int.
// Register 1 is kept as the unsigned byte 254, not as -2.
const QMap<int, double> kValuesA = {
        {0, 5}, {1, 254}, {2, 300}, {3, 2}, {27, 4294967294.0}, {40, 0x123456}, {55, 0x30005}};

// The reads sent on selecting motor 5, in the file's order. Read-only rows use function 4,
// writable ones function 3. Widths of 3 or 4 bytes ask for two registers. For example,
// "050400210002" reads input register 0x21 (33) with a count of 2. Ids 60 and 70000 get no read.
const QStringList kReadsA = {"0504000c0001", "050400210002", "050400230001", "050300000001",
                             "050300010001", "050300020001", "050300030001", "0503001b0002",
                             "050300280002", "050300370002"};

// A fixture file that cannot be written leaves every later check meaningless, so qFatal ends the
// whole run instead of failing one test.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A parsed reply as the master hands it on, CRC bytes included.
QByteArray reply(const char *hex)
{
    // Two zero bytes sit where the CRC goes, so the frame has the length the master passes on. The
    // "short" rows in parseReply_data build frames with fromHex alone, to stay below that length.
    return QByteArray::fromHex(hex) + QByteArray(2, '\0');
}

} // namespace

// Every test runs in a fresh temporary directory holding the four JSON files, with a new manager
// bound to a new browser. The ReadySend spy collects each frame and its timeout, and ModalAnswerer
// answers and records every message box.
class tst_ParameterManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readFrames();
    void noMotorRefusals_data();
    void noMotorRefusals();
    void broadcastAddressReadsNothing();
    void writeFrames();
    void commandFrames_data();
    void commandFrames();
    void readsAnsweredAfterARestore_data();
    void readsAnsweredAfterARestore();
    void copyFrames();
    void copyRule_data();
    void copyRule();
    void copyWaitEndsWithTheMotor();
    void copyAfterTheVersionWait_data();
    void copyAfterTheVersionWait();
    void parseReply_data();
    void parseReply();
    void writeReplies();
    void motorSelection();
    void shownValuesFollowTheMotor();
    void readFailuresLeaveRowsEmpty_data();
    void readFailuresLeaveRowsEmpty();
    void layoutThatDoesNotFit();
    void unreadValuesRefused();
    void backupRoundTrip();
    void backupHoldsOnlyReadValues_data();
    void backupHoldsOnlyReadValues();
    void restoreShowsConfirmedValues_data();
    void restoreShowsConfirmedValues();
    void restoreSkipsEntries_data();
    void restoreSkipsEntries();
    void restoreFileErrors_data();
    void restoreFileErrors();
    void failedBackupReported();
    void search_data();
    void search();
    void layoutOfTheFile();
    void shippedExamples();
    void pageTeardown();

private:
    // Rebuilds the browser, manager and spy, so the manager loads whatever index and layouts the
    // current directory then holds.
    void makeManager();
    // Calling this clears the spy, so timeouts() has to be called before it whenever both are
    // checked.
    QStringList sent();
    QVector<int> timeouts() const;
    // A writable row and a read-only row can share a register number, so readOnly picks between
    // them. Returns null if neither matches.
    AbstractTunebook *parameter(int id, bool readOnly = false) const;
    QString shownText(int id, bool readOnly = false) const;
    void readAllWritable(int motor = MotorA);
    // Hands each reply (hex, without CRC) to the manager, whatever it makes of it.
    void feed(const QStringList &replies);
    QStringList shownTexts() const;

    // A new directory per test keeps files written by one test, such as backup.json or saved.json,
    // out of the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The directory to return to before the temporary one is removed.
    QString m_oldDir;
    // The answerer outlives the manager within a test, so boxes raised while the manager is torn
    // down are still answered.
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QtTreePropertyBrowser> m_browser;
    std::unique_ptr<ParameterManager> m_manager;
    // Each entry is one ReadySend emission: argument 0 is the frame, argument 1 is the timeout in
    // milliseconds.
    std::unique_ptr<QSignalSpy> m_spy;
};

// Remembered once, so cleanup can leave each test's temporary directory before it is deleted.
void tst_ParameterManager::initTestCase()
{
    m_oldDir = QDir::currentPath();
}

void tst_ParameterManager::init()
{
    // A fresh version cache: the versions a test learns stay with it.
    Fieldlink::getInstance().stop();
    // These codes are filed after stop(), which leaves the version cache empty. Motor 9 is left
    // out, so it stays a motor whose version is unknown.
    setHardwareCode(MotorA, kCodeA);
    setHardwareCode(MotorB, kCodeB);
    setHardwareCode(MotorBroken, kCodeBroken);
    setHardwareCode(MotorUnknown, kCodeUnknown);
    setHardwareCode(MotorSame, kCodeA);
    // These checks confirm that the codes map to the version names the index uses; without them
    // every layout lookup below would miss.
    QCOMPARE(Fieldlink::getInstance().getHardWareVersion(MotorA), QString("9926A-485-A"));
    QCOMPARE(Fieldlink::getInstance().getHardWareVersion(MotorB), QString("9926-485-VB"));

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The manager is built after this change of directory and after the files are written, so it
    // finds the index and ParamsA.json by their relative names.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    writeFile("ConfigIndex.json", kIndex);
    writeFile("ParamsA.json", kParamsA);
    writeFile("ParamsB.json", kParamsB);
    writeFile("Broken.json", R"({"Groups":[{"Name":"X"}]})");
    // The answerer exists before the manager, so a box shown while the default layout loads can
    // already be recorded.
    m_answerer = std::make_unique<ModalAnswerer>();
    makeManager();
}

void tst_ParameterManager::makeManager()
{
    // The spy watches the manager, so it is dropped first, before the manager it is connected to
    // goes away.
    m_spy.reset();
    m_manager.reset();
    m_browser = std::make_unique<QtTreePropertyBrowser>();
    m_manager = std::make_unique<ParameterManager>();
    m_spy = std::make_unique<QSignalSpy>(m_manager.get(), &ParameterManager::ReadySend);
    // The rows reach the browser only through bindUI. Without it, topLevelItems and the visibility
    // checks in search would see nothing.
    m_manager->bindUI(m_browser.get());
}

void tst_ParameterManager::cleanup()
{
    // The answerer's failures cover boxes that came without a queued answer or did not match. Any
    // failure fails the test that just ran.
    const QStringList failures = m_answerer->failures();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // Every accept() queued during the test must have been used. An extra one means an expected
    // box never appeared.
    QCOMPARE(m_answerer->pendingAnswers(), 0);
    // Teardown goes spy, manager, browser, answerer: the reverse of the order makeManager and init
    // build them in.
    m_spy.reset();
    m_manager.reset();
    m_browser.reset();
    m_answerer.reset();
    // The working directory goes back to the old one before the temporary directory is deleted, so
    // that directory can be removed.
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

// The frames sent since the last call, as hex, and forgets them.
QStringList tst_ParameterManager::sent()
{
    QStringList frames;
    // Each frame is turned to lower-case hex, so the comparisons read as the frame bytes written
    // out.
    for (const QList<QVariant> &arguments : qAsConst(*m_spy))
        frames.append(QString::fromLatin1(arguments.at(0).toByteArray().toHex()));
    m_spy->clear();
    return frames;
}

QVector<int> tst_ParameterManager::timeouts() const
{
    QVector<int> result;
    // This leaves the spy untouched, so sent() can still return the same frames afterwards.
    for (const QList<QVariant> &arguments : qAsConst(*m_spy))
        result.append(arguments.at(1).toInt());
    return result;
}

AbstractTunebook *tst_ParameterManager::parameter(int id, bool readOnly) const
{
    // The rows are the manager's QObject children. Entries of unknown kind (Type 9) or with a
    // register above 65535 make no child, as layoutOfTheFile's count of 10 shows.
    const auto parameters = m_manager->findChildren<AbstractTunebook *>();
    for (AbstractTunebook *p : parameters) {
        if (p->getId() == id && p->isReadOnly() == readOnly)
            return p;
    }
    return nullptr;
}

QString tst_ParameterManager::shownText(int id, bool readOnly) const
{
    // The text shown in the browser, not the stored value. It is empty while a row counts as not
    // read. The row has to exist, because the pointer is not checked.
    return parameter(id, readOnly)->getProperty()->valueText();
}

// The motor's replies to the reads of every writable parameter.
void tst_ParameterManager::readAllWritable(int motor)
{
    // Replays motor 5's seven replies with the address byte replaced, so the same values can be
    // fed as if another motor had answered.
    for (const QString &hex : kRepliesA) {
        QByteArray datas = reply(hex.toLatin1().constData());
        datas[0] = char(motor);
        // Each reply has to be taken. For a motor whose layout is refused, layoutThatDoesNotFit
        // expects the rows to stay empty even so.
        QVERIFY(m_manager->parseReply(datas));
    }
}

void tst_ParameterManager::feed(const QStringList &replies)
{
    // The return value is ignored because some replies are meant to be rejected, such as
    // exceptions or replies from another address.
    for (const QString &hex : replies)
        m_manager->parseReply(reply(hex.toLatin1().constData()));
}

QStringList tst_ParameterManager::shownTexts() const
{
    QStringList texts;
    // shown() keeps every box since the test began. Counts such as the 12 in layoutThatDoesNotFit
    // therefore add up across calls.
    const auto shown = m_answerer->shown();
    for (const ModalAnswerer::Shown &box : shown) {
        // Each expected box carries the same title. Any other title is added to the list, so the
        // comparison fails and names the title.
        if (box.title != QStringLiteral("提示"))
            texts.append(QStringLiteral("bad title: ") + box.title);
        texts.append(box.text);
    }
    return texts;
}

void tst_ParameterManager::readFrames()
{
    // With no motor selected, the manager loads the index's default file.
    QCOMPARE(m_manager->loadedFile(), QString("ParamsA.json"));
    m_manager->setMotorAddr(MotorA);
    // Reads wait 100 ms each. This check comes before sent(), which clears the spy.
    QCOMPARE(timeouts(), QVector<int>(kReadsA.size(), 100));
    QCOMPARE(sent(), kReadsA);
    // Selecting a motor also publishes its version in SysConfig.
    QCOMPARE(SysConfig::getInstance().hardVersion, QString("9926A-485-A"));
    m_manager->getParameters();
    // A manual read sends the same ten frames as selection, in the same order.
    QCOMPARE(sent(), kReadsA);
}

void tst_ParameterManager::noMotorRefusals_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("get") << "get";
    QTest::newRow("set") << "set";
    QTest::newRow("save") << "save";
    QTest::newRow("recover") << "recover";
    QTest::newRow("restore from file") << "restore";
}

void tst_ParameterManager::noMotorRefusals()
{
    QFETCH(QString, action);
    // A valid backup, so the restore-from-file row fails at the missing motor and not at the file.
    writeFile("backup.json", R"([{"ParamID":2,"ReadOnly":false,"ParamValue":3}])");
    // One box is expected for every action, and it is the same box each time.
    m_answerer->accept();
    if (action == "get")
        m_manager->getParameters();
    else if (action == "set")
        m_manager->setParameters();
    else if (action == "save")
        m_manager->saveParameters(0);
    else if (action == "recover")
        m_manager->recoverParameters(0);
    else
        QVERIFY(!m_manager->recoverParametersFromFile("backup.json"));
    QCOMPARE(shownTexts(), QStringList{"请先选择电机"});
    // None of the actions may send anything without a motor.
    QCOMPARE(sent(), QStringList());
}

// With no motor selected the tree root gives address 0, the broadcast
// address: nothing is read, but the version is still taken.
void tst_ParameterManager::broadcastAddressReadsNothing()
{
    // The version is filed for address 0 too, so the manager can pick ParamsB from it even though
    // nothing is read.
    setHardwareCode(0, kCodeB);
    m_manager->setMotorAddr(0);
    QCOMPARE(sent(), QStringList());
    QCOMPARE(SysConfig::getInstance().hardVersion, QString("9926-485-VB"));
    QCOMPARE(m_manager->loadedFile(), QString("ParamsB.json"));
    QCOMPARE(m_manager->hardwareVersion(), QString("9926-485-VB"));
    m_manager->getAutoParameters();
    QCOMPARE(sent(), QStringList());
    // Function 3 on register 0x64 with the value 1. A reply at address 0 is turned down, so
    // broadcast replies never fill rows.
    QVERIFY(!m_manager->parseReply(reply("00030064020001")));
}

void tst_ParameterManager::writeFrames()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // Empties the spy of the selection reads, so only the writes are compared.
    sent();
    m_manager->setParameters();
    // Nothing was edited, so a write sends nothing at all.
    QCOMPARE(sent(), QStringList());

    // Row 1 holds one signed byte, so -3 goes out as 0x00FD: "0506000100fd" is function 6 writing
    // register 1.
    parameter(1)->getProperty()->setValue(-3);
    parameter(2)->getProperty()->setValue(301);
    // Four-byte rows use function 16 with two registers and a byte count of 4: -3 becomes
    // 0xFFFFFFFD.
    parameter(27)->getProperty()->setValue(-3);
    parameter(40)->getProperty()->setValue(0x654321);
    // The read value 0x00030005 has bits 16 and 17 set. The flag value 1 keeps DO0 and clears bit
    // 17, so 0x00010005 is sent. Bits outside the flags are kept.
    parameter(55)->getProperty()->setValue(1); // DO1 off
    m_manager->setParameters();
    // Writes wait 2000 ms each.
    QCOMPARE(timeouts(), QVector<int>(5, 2000));
    QCOMPARE(sent(),
             (QStringList{"0506000100fd", "05060002012d", "0510001b000204fffffffd",
                          "0510002800020400654321", "0510003700020400010005"}));
    // The stored value changes only when the drive answers, so row 2 still holds the read 300.
    QCOMPARE(parameter(2)->getValue(), 300);
}

void tst_ParameterManager::commandFrames_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("frame"); // empty: nothing sent
    // Save types 0 and 1 each send one function-6 frame to register 8. Any other type, including
    // -1, sends nothing.
    QTest::newRow("save 0") << true << 0 << "050600087376";
    QTest::newRow("save 1") << true << 1 << "050600087673";
    QTest::newRow("save 2") << true << 2 << "";
    QTest::newRow("save -1") << true << -1 << "";
    // Recover types 0 and 1 write register 11. Type 2 sends nothing.
    QTest::newRow("recover 0") << false << 0 << "0506000b6c64";
    QTest::newRow("recover 1") << false << 1 << "0506000b646c";
    QTest::newRow("recover 2") << false << 2 << "";
}

void tst_ParameterManager::commandFrames()
{
    QFETCH(bool, save);
    QFETCH(int, type);
    QFETCH(QString, frame);
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    if (save)
        m_manager->saveParameters(type);
    else
        m_manager->recoverParameters(type);
    const QStringList expected = frame.isEmpty() ? QStringList() : QStringList{frame};
    // The timeout is checked only when a frame is expected, and before sent() clears the spy.
    if (!frame.isEmpty())
        QCOMPARE(timeouts(), QVector<int>{2000});
    QCOMPARE(sent(), expected);
    // A restore sent leaves the rows not read: the drive's values may have
    // changed under them. Saving keeps what the drive holds.
    const bool restored = !save && !frame.isEmpty();
    QCOMPARE(shownText(2), restored ? QString() : QString("300"));
    QCOMPARE(parameter(2)->isReadFromMotor(), !restored);
}

void tst_ParameterManager::readsAnsweredAfterARestore_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("reply"); // the drive's reply to the restore, or another frame
    QTest::addColumn<QString>("shown"); // row 2 after it; empty: the values are forgotten

    // A frame that repeats the restore write exactly (address, register and value) counts as the
    // drive's reply. Each frame of a different shape leaves the old values showing.
    QTest::newRow("factory set restored") << 0 << "0506000b6c64"
                                          << "";
    QTest::newRow("custom set restored") << 1 << "0506000b646c"
                                         << "";
    // Exception reply 0x86 with code 02: a refusal keeps the rows.
    QTest::newRow("restore refused") << 0 << "058602"
                                     << "300";
    QTest::newRow("another motor restored") << 0 << "0606000b6c64"
                                            << "300";
    QTest::newRow("another value at the restore register") << 0 << "0506000b0001"
                                                           << "300";
    // An echo of a parameter's write is taken as that write's confirmation. Row 2 then shows 100
    // (0x64), whatever restore was sent.
    QTest::newRow("a parameter's write echoed") << 0 << "050600020064"
                                                << "100";
}

// Reads sent before a restore are answered after it was sent, but before
// the drive restores (the line answers in turn): their values are the old
// set. The drive's reply to the restore forgets them, so no backup or copy
// carries them; reads answered after that reply show. A row the user has
// typed into since the restore keeps the edit.
void tst_ParameterManager::readsAnsweredAfterARestore()
{
    QFETCH(int, type);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    // An empty expected text means the restore reply is expected to clear the rows.
    const bool forgotten = shown.isEmpty();

    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    m_manager->getParameters();
    sent();
    m_manager->recoverParameters(type);
    // Which frame goes out depends on the type: 0x6C64 for type 0, 0x646C for type 1.
    QCOMPARE(sent(), QStringList{type == 0 ? "0506000b6c64" : "0506000b646c"});
    // The old set's values, all but register 3's, come in after the restore
    // was sent; the user chooses "b" in row 3.
    QStringList stale = kRepliesA;
    // Register 3's reply is held back, so its row is still unread when the user edits it.
    stale.removeAll("05030003020002");
    feed(stale);
    // Input register 12 with 0xFA (250), also answered before the drive's reply.
    feed({"0504000c0200fa"});
    QCOMPARE(shownText(2), QString("300"));
    parameter(3)->getProperty()->setValue(1);
    // The edit has to count as a change before the reply comes, so the later check shows that the
    // reply kept it.
    QVERIFY(parameter(3)->isChanged());

    // The drive's reply (or another frame) arrives after all the stale reads were shown.
    feed({reply});
    QCOMPARE(shownText(2), shown);
    QCOMPARE(parameter(2)->isReadFromMotor(), !forgotten);
    QCOMPARE(parameter(27)->isReadFromMotor(), !forgotten);
    // Read-only rows are forgotten together with the writable ones.
    QCOMPARE(parameter(12, true)->isReadFromMotor(), !forgotten);
    QCOMPARE(shownText(12, true).isEmpty(), forgotten);
    QVERIFY(parameter(3)->isChanged());

    // Values read after the reply show.
    feed({"0503000202015e"});
    // 0x015E is 350, read after the reply, so row 2 shows it and counts as read while row 27 stays
    // as the reply left it.
    QCOMPARE(shownText(2), QString("350"));
    QVERIFY(parameter(2)->isReadFromMotor());
    QCOMPARE(parameter(27)->isReadFromMotor(), !forgotten);
}

// Copies send the values read from the selected motor, never register 0
// and never an unsent edit; nothing before every value was read.
void tst_ParameterManager::copyFrames()
{
    m_manager->setMotorAddr(MotorA);
    sent();
    m_answerer->accept();
    // Nothing has been read yet, so the copy is refused with one box and sends no frame.
    m_manager->copyParametersTo(MotorSame);
    QCOMPARE(shownTexts(), QStringList{"请先获取参数"});
    QCOMPARE(sent(), QStringList());

    readAllWritable();
    // An edit that was never sent must not reach the copy. Register 2 still goes out as 0x012C
    // (300).
    parameter(2)->getProperty()->setValue(999);
    m_manager->copyParametersTo(MotorSame);
    // Six writes of 2000 ms each: registers 1, 2, 3, 27, 40 and 55, each at address 0x14 (20).
    // Register 0 is never copied.
    QCOMPARE(timeouts(), QVector<int>(6, 2000));
    QCOMPARE(sent(),
             (QStringList{"1406000100fe", "14060002012c", "140600030002", "1410001b000204fffffffe",
                          "1410002800020400123456", "1410003700020400030005"}));
    m_manager->copyParametersTo(0);
    // Target addresses 0 and 248 send nothing, and no box is queued for them.
    m_manager->copyParametersTo(248);
    QCOMPARE(sent(), QStringList());
}

void tst_ParameterManager::copyRule_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<uint>("known"); // the target's code the master has, 0: none
    QTest::addColumn<uint>("answered"); // the code the target then answers, 0: none
    QTest::addColumn<QStringList>("replies"); // of the target, fed after the query
    QTest::addColumn<QString>("message"); // empty: the values are copied
    // The first message is for a target whose version is known but served by another file, or by
    // none. The second is for a target that never gave its version.
    const QString other = QStringLiteral("%1号电机与当前电机的参数配置文件不同，未复制参数");
    const QString noVersion = QStringLiteral("无法读取%1号电机的硬件版本，未复制参数");
    // "known" files a code before the copy starts. A zero instead makes the manager ask the target
    // first.
    QTest::newRow("same file") << int(MotorSame) << uint(kCodeA) << 0u << QStringList() << "";
    QTest::newRow("another file") << int(MotorB) << uint(kCodeB) << 0u << QStringList()
                                  << other.arg(MotorB);
    QTest::newRow("no file") << int(MotorUnknown) << uint(kCodeUnknown) << 0u << QStringList()
                             << other.arg(MotorUnknown);
    // The target's first reply, to register 0, is not a version reply and is passed over. The
    // version comes in the second reply, at register 4.
    QTest::newRow("asked, same file") << 30 << 0u << uint(kCodeA)
                                      << QStringList{"1e03000002001e", "1e0400040499261201"} << "";
    QTest::newRow("asked, another file")
            << 31 << 0u << uint(kCodeB) << QStringList{"1f0400040499260292"} << other.arg(31);
    // 0x20 is address 32. Exception 0x84 means the version read was refused.
    QTest::newRow("asked, refused") << 32 << 0u << 0u << QStringList{"208402"} << noVersion.arg(32);
    // Nothing answers, so the manager has to give up on its own. The test waits up to 15 s for the
    // box.
    QTest::newRow("asked, no answer") << 33 << 0u << 0u << QStringList() << noVersion.arg(33);
}

// Values go only to a motor that the shown file serves; a motor of unknown
// version is asked for it first.
void tst_ParameterManager::copyRule()
{
    QFETCH(int, target);
    QFETCH(uint, known);
    QFETCH(uint, answered);
    QFETCH(QStringList, replies);
    QFETCH(QString, message);
    // For the rows with a known code, the version is in place before the copy starts, and no query
    // is sent.
    if (known)
        setHardwareCode(target, known);
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    // A box is expected only when the copy is refused.
    if (!message.isEmpty())
        m_answerer->accept();

    m_manager->copyParametersTo(target);
    // The target address as two lower-case hex digits, the way it leads each frame. For example,
    // 30 becomes "1e".
    const QString head = QStringLiteral("%1").arg(target, 2, 16, QChar('0'));
    if (!known) {
        QCOMPARE(timeouts(), QVector<int>{100});
        // The version query reads input register 4 with a count of 2, and waits 100 ms like any
        // read.
        QCOMPARE(sent(), QStringList{head + QStringLiteral("0400040002")});
        for (const QString &hex : qAsConst(replies)) {
            // The version is filed before the matching reply is parsed, as the master would do.
            if (answered && hex == replies.last())
                setHardwareCode(target, answered); // the master files the reply first
            // Version replies are the copy's business, not a parameter's, so parseReply returns
            // false for all of them.
            QVERIFY(!m_manager->parseReply(reply(hex.toLatin1().constData())));
        }
        if (replies.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!m_answerer->shown().isEmpty(), 15000);
    }
    const QStringList frames = sent();
    if (!message.isEmpty()) {
        QCOMPARE(shownTexts(), QStringList{message});
        QCOMPARE(frames, QStringList());
        return;
    }
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(frames.size(), 6);
    // The first write is register 1 with 0xFE, the value motor 5 reported.
    QCOMPARE(frames.first(), head + QStringLiteral("06000100fe"));
    for (const QString &frame : frames)
        QVERIFY2(frame.startsWith(head), qPrintable(frame));
}

// A copy that waits for the target's version ends when the motor changes:
// the late reply copies nothing.
void tst_ParameterManager::copyWaitEndsWithTheMotor()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // Address 40 has no known version, so the copy has to ask for it first.
    m_manager->copyParametersTo(40);
    // 0x28 is address 40: the query for register 4 with a count of 2.
    QCOMPARE(sent().last(), QStringLiteral("280400040002"));
    // Changing the motor abandons the waiting copy.
    m_manager->setMotorAddr(MotorSilent);
    sent();
    setHardwareCode(40, kCodeA);
    // The version now matches A, but the copy was abandoned, so nothing follows.
    QVERIFY(!m_manager->parseReply(reply("280400040499261201")));
    QCOMPARE(sent(), QStringList());
    QCOMPARE(shownTexts(), QStringList());
}

void tst_ParameterManager::copyAfterTheVersionWait_data()
{
    QTest::addColumn<bool>("reread"); // "获取参数" while the copy waits
    QTest::addColumn<QStringList>("replies"); // to those reads
    QTest::addColumn<QString>("write2"); // the copy's write of register 2, empty: no copy
    QTest::addColumn<QString>("message");
    QStringList answeredAgain = kRepliesA;
    // Register 2 answers 0x01F4 (500) this time.
    answeredAgain.replace(2, "050300020201f4"); // 500 now
    QStringList refused = kRepliesA;
    // Exception 0x83 with code 02 in place of register 3's reply.
    refused.replace(3, "058302");
    QTest::newRow("no read meanwhile") << false << QStringList() << "28060002012c"
                                       << "";
    QTest::newRow("read again, every value") << true << answeredAgain << "2806000201f4"
                                             << "";
    // A read started while the copy waits clears the rows. If one of them fails, the copy is
    // refused by name when the version comes.
    QTest::newRow("read again, one refused") << true << refused << ""
                                             << "请先获取参数\n未能读取的参数：\n(0x03) 模式";
    // No replies to the new read: no row counts as read, so the refusal carries no list.
    QTest::newRow("read again, no reply yet") << true << QStringList() << ""
                                              << "请先获取参数";
}

// A copy that waits for the target's version sends what the rows hold when
// the version comes: a read started meanwhile must have brought every value.
void tst_ParameterManager::copyAfterTheVersionWait()
{
    QFETCH(bool, reread);
    QFETCH(QStringList, replies);
    QFETCH(QString, write2);
    QFETCH(QString, message);
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    m_manager->copyParametersTo(40);
    QCOMPARE(sent(), QStringList{"280400040002"});
    // "Reread" simulates the user pressing read again between the query and its answer.
    if (reread) {
        m_manager->getParameters();
        QCOMPARE(sent(), kReadsA);
        feed(replies);
    }
    if (!message.isEmpty())
        m_answerer->accept();
    setHardwareCode(40, kCodeA);
    // The version reply is what starts the copy, or its refusal, according to the rows at this
    // moment.
    QVERIFY(!m_manager->parseReply(reply("280400040499261201")));
    const QStringList frames = sent();
    QCOMPARE(shownTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (write2.isEmpty()) {
        QCOMPARE(frames, QStringList());
        return;
    }
    QCOMPARE(frames.size(), 6);
    // Frame 0 is register 1. Frame 1 is register 2, which shows whether the newer read's value was
    // used.
    QCOMPARE(frames.at(1), write2);
}

void tst_ParameterManager::parseReply_data()
{
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("read"); // the value now counts as read from the motor
    // The helper adds the CRC bytes. Rows that must be too short are built with fromHex directly.
    const auto parsed = [](const char *hex) { return reply(hex); };
    QTest::newRow("read") << parsed("050300020201f4") << true << false << 2 << 500 << true;
    // Byte count 2 with data 0x12FE: the 1-byte row keeps only 0xFE.
    QTest::newRow("read of 1 byte keeps the low byte")
            << parsed("050300010212fe") << true << false << 1 << 0xFE << true;
    // Four bytes 0x1234567F: the 3-byte row keeps 0x34567F.
    QTest::newRow("read of 3 bytes keeps the low three")
            << parsed("05030028041234567f") << true << false << 40 << 0x34567F << true;
    // 0xFFFFFFFE read into a 4-byte row, so getValue gives -2.
    QTest::newRow("read of 4 bytes")
            << parsed("0503001b04fffffffe") << true << false << 27 << -2 << true;
    QTest::newRow("input register")
            << parsed("0504000c0200fa") << true << true << 12 << 0xFA << true;
    // Function 3 at register 12 does not fill the read-only row 12. It is still taken (result
    // true), and the row stays unread.
    QTest::newRow("holding read does not reach input registers")
            << parsed("0503000c0200fa") << true << true << 12 << 0 << false;
    // A 3-byte row is read as two registers, so its reply has to carry a byte count of 4. A count
    // of 3 is not accepted.
    QTest::newRow("byte count of the byte number for 3 bytes")
            << parsed("0503002803123456") << true << false << 40 << 0 << false;
    // The default 7 stays because the reply's width does not match row 2's two bytes.
    QTest::newRow("byte count of another width")
            << parsed("050300020400000001") << true << false << 2 << 7 << false;
    QTest::newRow("data shorter than its byte count")
            << QByteArray::fromHex("050300020201") << true << false << 2 << 7 << false;
    // Register 0x63 (99) matches no row. The reply is still taken, and row 2 keeps its default.
    QTest::newRow("unknown register")
            << parsed("05030063020001") << true << false << 2 << 7 << false;
    QTest::newRow("another address")
            << parsed("060300020201f4") << false << false << 2 << 7 << false;
    // Function 0x83 marks an exception, which is rejected.
    QTest::newRow("exception") << parsed("058302") << false << false << 2 << 7 << false;
    // Function 8 is not one of the parameter functions, so parseReply returns false.
    QTest::newRow("diagnostics") << parsed("050800190000") << false << false << 2 << 7 << false;
    QTest::newRow("short read") << QByteArray::fromHex("05030002") << false << false << 2 << 7
                                << false;
    // Function 6 echoes register 2 with 0x0155 (341). The echo counts as a read value even though
    // no write was sent.
    QTest::newRow("echo takes the echoed value")
            << parsed("050600020155") << true << false << 2 << 0x155 << true;
    QTest::newRow("echo of a 1-byte value is masked")
            << parsed("0506000101fe") << true << false << 1 << 0xFE << true;
    // Register 27 spans two registers, so a single-register echo cannot set it.
    QTest::newRow("echo into a 2-register value ignored")
            << parsed("0506001b0001") << true << false << 27 << 0 << false;
    QTest::newRow("short echo") << QByteArray::fromHex("0506000201") << false << false << 2 << 7
                                << false;
    // An echo of function 16 is accepted but changes nothing unless this manager sent that write.
    QTest::newRow("multiple write this manager did not send")
            << parsed("0510001b0002") << true << false << 27 << 0 << false;
    QTest::newRow("short multiple write")
            << QByteArray::fromHex("051000") << false << false << 27 << 0 << false;
}

void tst_ParameterManager::parseReply()
{
    QFETCH(QByteArray, datas);
    QFETCH(bool, result);
    QFETCH(bool, readOnly);
    QFETCH(int, id);
    QFETCH(int, raw);
    QFETCH(bool, read);
    // Selection resets the rows, so the first value each row sees comes from this one reply.
    m_manager->setMotorAddr(MotorA);
    QCOMPARE(m_manager->parseReply(datas), result);
    AbstractTunebook *target = parameter(id, readOnly);
    QVERIFY(target);
    QCOMPARE(target->getValue(), raw);
    QCOMPARE(target->isReadFromMotor(), read);
    // A value from the drive is never an edit, whatever the reply.
    QVERIFY(!target->isChanged());
}

void tst_ParameterManager::writeReplies()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();

    // No reply: the edit stays pending and is sent again.
    parameter(2)->getProperty()->setValue(400);
    m_manager->setParameters();
    m_manager->setParameters();
    // No echo came, so the second write sends the same 0x0190 (400) again.
    QCOMPARE(sent(), (QStringList{"050600020190", "050600020190"}));
    QVERIFY(m_manager->parseReply(reply("050600020190")));
    QCOMPARE(parameter(2)->getValue(), 400);
    // The echo makes 400 the stored value and clears the pending edit.
    QVERIFY(!parameter(2)->isChanged());

    // An edit made while the write was under way stays pending.
    parameter(2)->getProperty()->setValue(401);
    m_manager->setParameters();
    parameter(2)->getProperty()->setValue(402);
    QVERIFY(m_manager->parseReply(reply("050600020191")));
    // The echo confirms the 401 that was sent, while the row still shows the 402 typed afterwards.
    QCOMPARE(parameter(2)->getValue(), 401);
    QCOMPARE(parameter(2)->getProperty()->value().toInt(), 402);
    sent();
    m_manager->setParameters();
    // The 402 is still pending, so it goes out next: 0x0192.
    QCOMPARE(sent(), QStringList{"050600020192"});

    // Function 16 confirms the value that was sent.
    parameter(27)->getProperty()->setValue(-7);
    m_manager->setParameters();
    sent();
    // Function 16 echoes carry no value. The manager applies the -7 it remembers sending to
    // register 27.
    QVERIFY(m_manager->parseReply(reply("0510001b0002")));
    QCOMPARE(parameter(27)->getValue(), -7);
    QVERIFY(!parameter(27)->isChanged());
    // A second echo of the same write leaves -7 in place.
    QVERIFY(m_manager->parseReply(reply("0510001b0002")));
    QCOMPARE(parameter(27)->getValue(), -7);

    // A motor change forgets what was sent, and the edits.
    parameter(40)->getProperty()->setValue(9);
    m_manager->setParameters();
    // Selecting the same motor again still counts as a change. It drops the pending write to
    // register 40 and the edit.
    m_manager->setMotorAddr(MotorA);
    QVERIFY(m_manager->parseReply(reply("051000280002")));
    // The late echo finds no remembered write, so row 40 keeps 0, with no MinValue set on it, and
    // stays unread.
    QCOMPARE(parameter(40)->getValue(), 0);
    QVERIFY(!parameter(40)->isReadFromMotor());
    QVERIFY(!parameter(40)->isChanged());
}

void tst_ParameterManager::motorSelection()
{
    m_manager->setMotorAddr(MotorB);
    QCOMPARE(m_manager->loadedFile(), QString("ParamsB.json"));
    // Motor 6 is served by ParamsB: one group, two reads of one register each.
    QCOMPARE(sent(), (QStringList{"060300640001", "060300650001"}));
    QCOMPARE(m_browser->topLevelItems().size(), 1);

    // No version known: the loaded file stays and is read.
    m_manager->setMotorAddr(MotorSilent);
    QCOMPARE(m_manager->loadedFile(), QString("ParamsB.json"));
    // With no version known, the current layout stays and motor 9 is read with it.
    QCOMPARE(sent(), (QStringList{"090300640001", "090300650001"}));
    QCOMPARE(m_manager->hardwareVersion(), QString());

    m_manager->setMotorAddr(MotorA);
    QCOMPARE(m_manager->loadedFile(), QString("ParamsA.json"));
    QCOMPARE(sent(), kReadsA);
    // Selecting motor 5 loads ParamsA again and reports its version.
    QCOMPARE(m_manager->hardwareVersion(), QString("9926A-485-A"));
}

// Rows show what the selected motor reported, as it is, or nothing; what
// is shown is what is saved and copied, and a write sends only edits.
void tst_ParameterManager::shownValuesFollowTheMotor()
{
    // Before any motor is selected, the row shows the file's DefaultValue of 7.
    QCOMPARE(shownText(2), QString("7")); // the file's default before any motor
    m_manager->setMotorAddr(MotorA);
    sent();
    // Selecting a motor empties every row until its reply comes.
    QCOMPARE(shownText(2), QString());
    QCOMPARE(shownText(12, true), QString());
    QCOMPARE(shownText(55), QString());
    readAllWritable();
    // 0x1388 is 5000, above the row's MaxValue of 1000. It is shown as reported, with a range note
    // added.
    QVERIFY(m_manager->parseReply(reply("05030002021388"))); // 5000, above the maximum 1000
    // Enumeration row 3 has items 0 to 2. Value 9 is shown as the number with a note.
    QVERIFY(m_manager->parseReply(reply("05030003020009"))); // no item for 9
    QVERIFY(m_manager->parseReply(reply("0504000c0200fa")));
    QCOMPARE(shownText(2), QString("5000（超出范围 0~1000）"));
    QCOMPARE(shownText(3), QString("9（无对应选项）"));
    QCOMPARE(shownText(12, true), QString("250"));

    // Showing out-of-range values does not make them edits, so nothing is written.
    m_manager->setParameters();
    QCOMPARE(sent(), QStringList());
    QVERIFY(m_manager->saveParametersToFile("saved.json"));
    QFile file("saved.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    // Entry 2 is register 2, and the save stores the reported 5000, not a clamped value.
    QCOMPARE(entries.at(2).toObject().value("ParamValue").toInt(), 5000);
    QCOMPARE(entries.at(3).toObject().value("ParamValue").toInt(), 9);
    m_manager->copyParametersTo(MotorSame);
    const QStringList copied = sent();
    // The copy sends the reported 5000 and 9 to motor 20 as they are.
    QVERIFY(copied.contains("140600021388"));
    QVERIFY(copied.contains("140600030009"));

    parameter(2)->getProperty()->setValue(400);
    QCOMPARE(shownText(2), QString("400"));
    m_manager->setParameters();
    // Only the real edit goes out: 0x0190 (400).
    QCOMPARE(sent(), QStringList{"050600020190"});

    // Another motor: nothing of motor 5 is shown or kept.
    m_manager->setMotorAddr(MotorSilent);
    sent();
    QCOMPARE(shownText(2), QString());
    QCOMPARE(shownText(12, true), QString());
    // Without a motor of its own, the row falls back to the file default and drops the edit.
    QCOMPARE(parameter(2)->getValue(), 7);
    QVERIFY(!parameter(2)->isChanged());
    // The bus closed: no motor, nothing shown or read.
    readAllWritable(MotorSilent);
    m_manager->setMotorAddr(0);
    QCOMPARE(sent(), QStringList());
    QCOMPARE(shownText(2), QString());
    // Address 0 means no motor, so even a reply from motor 9 is turned down.
    QVERIFY(!m_manager->parseReply(reply("0903000202012c")));
    QCOMPARE(shownText(2), QString());
}

void tst_ParameterManager::readFailuresLeaveRowsEmpty_data()
{
    QTest::addColumn<QStringList>("failure"); // what comes for register 2
    QTest::newRow("no reply") << QStringList();
    QTest::newRow("refused") << QStringList{"058302"};
    // Exception code 04, then the same register reported by motor 6: neither may fill row 2.
    QTest::newRow("refused, then another motor's value") << QStringList{"058304", "06030002020063"};
    QTest::newRow("value of another width") << QStringList{"050300020400000063"};
    QTest::newRow("value of another register") << QStringList{"05030063020063"};
    // Function 4 at register 2 is an input register, not the holding register row 2 reads.
    QTest::newRow("input register of that number") << QStringList{"05040002020063"};
}

// "获取参数" empties every row until its reply comes: a row whose read fails
// shows nothing and counts as not read, whatever an earlier read found; the
// rows that were read keep their values, and a later read shows the value.
void tst_ParameterManager::readFailuresLeaveRowsEmpty()
{
    QFETCH(QStringList, failure);
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // Input register 12 with 0xFA, so the read-only row also has a value to lose.
    feed({"0504000c0200fa"});
    QCOMPARE(shownText(2), QString("300"));
    QCOMPARE(shownText(12, true), QString("250"));
    sent();

    m_manager->getParameters();
    QCOMPARE(sent(), kReadsA);
    // Each writable row is empty and unread once the new read is sent.
    for (int id : {0, 1, 2, 3, 27, 40, 55}) {
        QCOMPARE(shownText(id), QString());
        QVERIFY(!parameter(id)->isReadFromMotor());
    }
    QCOMPARE(shownText(12, true), QString());

    QStringList replies = kRepliesA;
    // Index 2 of kRepliesA is register 2's reply. Its place is taken by the failure under test.
    replies.removeAt(2);
    feed(replies + failure);
    QCOMPARE(shownText(2), QString());
    QVERIFY(!parameter(2)->isReadFromMotor());
    // getValue falls back to the file default. It is neither shown nor counted as read.
    QCOMPARE(parameter(2)->getValue(), 7); // the file's default, never sent or saved
    QCOMPARE(shownText(12, true), QString()); // not answered in this round
    QCOMPARE(shownText(0), QString("5"));
    // Register 1's byte 0xFE is shown as signed, -2.
    QCOMPARE(shownText(1), QString("-2"));
    // The value 2 is shown as item "c".
    QCOMPARE(shownText(3), QString("c"));
    QCOMPARE(shownText(27), QString("-2"));
    QVERIFY(parameter(3)->isReadFromMotor());

    // A later read of 500 (0x01F4) and 251 (0xFB) fills the rows again.
    feed({"050300020201f4", "0504000c0200fb"});
    QCOMPARE(shownText(2), QString("500"));
    QCOMPARE(shownText(12, true), QString("251"));
    QVERIFY(parameter(2)->isReadFromMotor());
}

// A motor whose version no file serves, or whose file does not load, keeps
// the rows on screen but takes and sends no values, and every action says
// why; the refusal ends with the next selection.
void tst_ParameterManager::layoutThatDoesNotFit()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    writeFile("backup.json", R"([{"ParamID":2,"ReadOnly":false,"ParamValue":3}])");
    const QString noFile = QStringLiteral("没有对应的参数配置文件");
    // The row count stays the same for refused motors, so the old layout stays on screen.
    const int rows = m_browser->topLevelItems().size();

    for (int motor : {MotorUnknown, MotorBroken}) {
        // One box when the refused motor is selected.
        m_answerer->accept();
        m_manager->setMotorAddr(motor);
        QCOMPARE(sent(), QStringList());
        // The refused motor's file does not replace ParamsA, and the shown version stays A's.
        QCOMPARE(m_manager->loadedFile(), QString("ParamsA.json"));
        QCOMPARE(m_browser->topLevelItems().size(), rows);
        QCOMPARE(m_manager->hardwareVersion(), QString("9926A-485-A"));
        // Motor 5's values are gone, and this motor's do not fill rows
        // that are not its own.
        QCOMPARE(shownText(2), QString());
        readAllWritable(motor);
        // Replies from the refused motor are rejected, because the rows are not its own.
        QCOMPARE(shownText(2), QString());
        QVERIFY(!parameter(2)->isReadFromMotor());

        // Five boxes for the five refused actions that follow: read, write, restore, save and
        // copy.
        for (int i = 0; i < 5; ++i)
            m_answerer->accept();
        parameter(2)->getProperty()->setValue(5);
        m_manager->getParameters();
        m_manager->setParameters();
        QVERIFY(!m_manager->recoverParametersFromFile("backup.json"));
        QVERIFY(!m_manager->saveParametersToFile("saved.json"));
        m_manager->copyParametersTo(MotorSame);
        QCOMPARE(sent(), QStringList());
        // The refused save must not create the file.
        QVERIFY(!QFile::exists("saved.json"));
    }
    // SysConfig still gets each selected motor's version, here that of the last one, MotorBroken.
    QCOMPARE(SysConfig::getInstance().hardVersion, QString("0010-485-LA"));
    // Twelve boxes: six for each of the two motors.
    QCOMPARE(shownTexts(), QVector<QString>(12, noFile).toList());

    // A motor of unknown version after them: no refusal carries over.
    m_manager->setMotorAddr(MotorSilent);
    // A motor of unknown version is read with the layout on screen, so all ten reads go out.
    QCOMPARE(sent().size(), kReadsA.size());
    readAllWritable(MotorSilent);
    QCOMPARE(shownText(2), QString("300"));
    QVERIFY(m_manager->saveParametersToFile("saved.json"));
    // The successful save adds no box, so the count stays at 12.
    QCOMPARE(shownTexts().size(), 12);
}

// Copy, restore and write need this motor's values, a save at least one;
// once some came in, the box names those that did not.
void tst_ParameterManager::unreadValuesRefused()
{
    writeFile("backup.json", R"([{"ParamID":2,"ReadOnly":false,"ParamValue":3}])");
    m_manager->setMotorAddr(MotorA);
    sent();
    m_answerer->accept();
    // Nothing has been read, so the save is refused with the plain box.
    QVERIFY(!m_manager->saveParametersToFile("saved.json"));

    // The drive refuses register 3; the others answer.
    const char *replies[] = {
            "05030000020005",     "050300010200fe",     "0503000202012c",    "058302",
            "0503001b04fffffffe", "050300280400123456", "050300370400030005"};
    for (const char *hex : replies)
        m_manager->parseReply(reply(hex));
    // Register 3 was refused, so its row stays empty.
    QCOMPARE(shownText(3), QString());
    // Copy, restore and write are each refused, and each box lists register 3.
    for (int i = 0; i < 3; ++i)
        m_answerer->accept();
    m_manager->copyParametersTo(MotorSame);
    QVERIFY(!m_manager->recoverParametersFromFile("backup.json"));
    parameter(3)->getProperty()->setValue(1);
    parameter(2)->getProperty()->setValue(400);
    m_manager->setParameters();
    QCOMPARE(sent(), QStringList());
    // An edit of a value that was read goes out.
    parameter(3)->getProperty()->setValue(0);
    m_manager->setParameters();
    QCOMPARE(sent(), QStringList{"050600020190"});

    // Read-only values do not count; a motor change forgets what was read.
    QVERIFY(m_manager->parseReply(reply("05030003020002")));
    // Once register 3 is read, every writable row has a value, and the save succeeds without a
    // box.
    QVERIFY(m_manager->saveParametersToFile("saved.json"));
    m_manager->setMotorAddr(MotorSilent);
    m_answerer->accept();
    // Motor 9 has read nothing, so the save is refused with the plain box.
    QVERIFY(!m_manager->saveParametersToFile("saved2.json"));
    const QString named = QStringLiteral("请先获取参数\n未能读取的参数：\n(0x03) 模式");
    QCOMPARE(shownTexts(), (QStringList{"请先获取参数", named, named, named, "请先获取参数"}));
}

void tst_ParameterManager::backupRoundTrip()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // 999 stays an unsent edit. The backup must still hold the read 300.
    parameter(2)->getProperty()->setValue(999); // unsent edits are not saved
    QVERIFY(m_manager->saveParametersToFile("backup.json"));

    QFile file("backup.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Indented, and the unsigned pattern written as a plain integer.
    QVERIFY(text.contains("\n        \"ParamValue\": 4294967294"));
    const QJsonArray entries = QJsonDocument::fromJson(text).array();
    QCOMPARE(entries.size(), 7);
    const QList<int> ids = {0, 1, 2, 3, 27, 40, 55};
    const QList<double> values = {5, 254, 300, 2, 4294967294.0, 0x123456, 0x30005};
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        QCOMPARE(entry.value("ParamID").toInt(), ids.at(i));
        QCOMPARE(entry.value("ReadOnly"), QJsonValue(false));
        // The values are compared as doubles, so 4294967294 is checked exactly.
        QCOMPARE(entry.value("ParamValue").toDouble(), values.at(i));
        QCOMPARE(entry.value("ParamName").toString(), parameter(ids.at(i))->getName());
    }
    // Entry 4 is register 27: its width is saved with it.
    QCOMPARE(entries.at(4).toObject().value("ByteNumber").toInt(), 4);

    // Other values on the motor, then the restore writes the saved ones.
    QVERIFY(m_manager->parseReply(reply("050300020200aa")));
    QVERIFY(m_manager->parseReply(reply("0503001b0400000001")));
    sent();
    QVERIFY(m_manager->recoverParametersFromFile("backup.json"));
    // The six saved values, in file order, then the same register 8 frame that saveParameters(0)
    // sends.
    QCOMPARE(sent(),
             (QStringList{"0506000100fe", "05060002012c", "050600030002", "0510001b000204fffffffe",
                          "0510002800020400123456", "0510003700020400030005", "050600087376"}));
    // The echoes confirm each write, so the rows show the restored values again.
    feed({"0506000100fe", "05060002012c", "050600030002", "0510001b0002", "051000280002",
          "051000370002"});
    QCOMPARE(parameter(2)->getProperty()->value().toInt(), 300);
    // The 4-byte pattern 0xFFFFFFFE is shown as -2.
    QCOMPARE(parameter(27)->getProperty()->value().toInt(), -2);
    QVERIFY(!parameter(2)->isChanged());
}

void tst_ParameterManager::backupHoldsOnlyReadValues_data()
{
    QTest::addColumn<QStringList>("replies"); // to "获取参数" after a first full read
    QTest::addColumn<QList<int>>("saved"); // registers in the file, empty: not written
    QTest::addColumn<QString>("message"); // empty: no box
    QStringList refused = kRepliesA;
    refused.replace(3, "058302");
    QStringList twoSilent = kRepliesA;
    // Index 4 is removed first, so index 2 still points at register 2. Registers 2 and 27 stay
    // unanswered.
    twoSilent.removeAt(4);
    twoSilent.removeAt(2);
    const QString leftOut = QStringLiteral("参数已保存，以下参数未能读取，未写入文件：\n");
    QTest::newRow("every value read") << kRepliesA << QList<int>{0, 1, 2, 3, 27, 40, 55} << "";
    QTest::newRow("one refused") << refused << QList<int>{0, 1, 2, 27, 40, 55}
                                 << leftOut + "(0x03) 模式";
    QTest::newRow("two without reply")
            << twoSilent << QList<int>{0, 1, 3, 40, 55} << leftOut + "(0x02) 电流\n(0x1B) 目标位置";
    QTest::newRow("only one read") << QStringList{"050300010200fe"} << QList<int>{1}
                                   << leftOut +
                    "(0x00) 节点地址\n(0x02) 电流\n(0x03) 模式\n"
                    "(0x1B) 目标位置\n(0x28) 计数\n(0x37) 数字量输出";
    // A read-only value alone does not allow a save.
    QTest::newRow("only read-only values")
            << QStringList{"0504000c0200fa"} << QList<int>() << "请先获取参数";
    QTest::newRow("nothing answered") << QStringList() << QList<int>() << "请先获取参数";
}

// The backup holds the values this read brought and nothing else; the box
// names the parameters left out. With none read, an old file stays as it is.
void tst_ParameterManager::backupHoldsOnlyReadValues()
{
    QFETCH(QStringList, replies);
    QFETCH(QList<int>, saved);
    QFETCH(QString, message);
    // The old file holds plain text, so a refused save can be seen to leave it as it was.
    writeFile("backup.json", "old");
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // This second read empties the rows, so only the replies fed next count.
    m_manager->getParameters();
    feed(replies);
    if (!message.isEmpty())
        m_answerer->accept();
    QCOMPARE(m_manager->saveParametersToFile("backup.json"), !saved.isEmpty());
    QCOMPARE(shownTexts(), message.isEmpty() ? QStringList() : QStringList{message});

    QFile file("backup.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    if (saved.isEmpty()) {
        QCOMPARE(text, QByteArray("old"));
        return;
    }
    const QJsonArray entries = QJsonDocument::fromJson(text).array();
    QList<int> ids;
    for (const QJsonValue &entry : entries) {
        const int id = entry.toObject().value("ParamID").toInt();
        ids.append(id);
        // Each saved value has to equal motor 5's reported pattern for that register.
        QCOMPARE(entry.toObject().value("ParamValue").toDouble(), kValuesA.value(id));
    }
    QCOMPARE(ids, saved);
}

void tst_ParameterManager::restoreShowsConfirmedValues_data()
{
    QTest::addColumn<QStringList>("replies"); // to the restore's writes of 2 and 27
    QTest::addColumn<QString>("text2"); // shown afterwards
    QTest::addColumn<QString>("text27");
    QTest::newRow("both confirmed") << QStringList{"05060002012c", "0510001b0002"} << "300"
                                    << "-2";
    QTest::newRow("another value echoed") << QStringList{"0506000200aa", "0510001b0002"} << "170"
                                          << "-2";
    QTest::newRow("both refused") << QStringList{"058603", "059004"} << ""
                                  << "";
    QTest::newRow("no reply") << QStringList() << ""
                              << "";
    QTest::newRow("one confirmed") << QStringList{"0510001b0002"} << ""
                                   << "-2";
}

// A restored value shows once the drive confirms its write; a write that
// fails leaves the row not read, so the backup made next leaves it out.
void tst_ParameterManager::restoreShowsConfirmedValues()
{
    QFETCH(QStringList, replies);
    QFETCH(QString, text2);
    QFETCH(QString, text27);
    // Only registers 2 and 27 are in the backup, with 300 and the 4-byte pattern of -2.
    writeFile("backup.json", R"([{"ParamID":2,"ReadOnly":false,"ParamValue":300},
        {"ParamID":27,"ReadOnly":false,"ParamValue":4294967294}])");
    m_manager->setMotorAddr(MotorA);
    // Register 2 reads 100 (0x64) and register 27 reads 9 before the restore, so the restored
    // values can be told apart.
    feed({"05030000020005", "050300010200fe", "05030002020064", "05030003020002",
          "0503001b0400000009", "050300280400123456", "050300370400030005"});
    sent();
    QVERIFY(m_manager->recoverParametersFromFile("backup.json"));
    // Only the two entries are written, then the save frame.
    QCOMPARE(sent(), (QStringList{"05060002012c", "0510001b000204fffffffe", "050600087376"}));
    QCOMPARE(shownText(2), QString());
    QCOMPARE(shownText(27), QString());
    // Row 3 is not in the backup and keeps its value.
    QCOMPARE(shownText(3), QString("c"));

    feed(replies);
    QCOMPARE(shownText(2), text2);
    QCOMPARE(shownText(27), text27);
    QCOMPARE(parameter(2)->isReadFromMotor(), !text2.isEmpty());
    QCOMPARE(parameter(27)->isReadFromMotor(), !text27.isEmpty());
    QVERIFY(!parameter(2)->isChanged());

    QStringList unread;
    if (text2.isEmpty())
        unread.append("(0x02) 电流");
    if (text27.isEmpty())
        unread.append("(0x1B) 目标位置");
    // The save box is queued only when a row will be left out.
    if (!unread.isEmpty())
        m_answerer->accept();
    QVERIFY(m_manager->saveParametersToFile("saved.json"));
    QFile file("saved.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    // Every unconfirmed row drops out of the next backup.
    QCOMPARE(entries.size(), 7 - unread.size());
    QCOMPARE(shownTexts(),
             unread.isEmpty() ? QStringList()
                              : QStringList{QStringLiteral("参数已保存，以下参数未能读取，"
                                                           "未写入文件：\n") +
                                            unread.join('\n')});
}

void tst_ParameterManager::restoreSkipsEntries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("frame"); // empty: skipped
    QTest::addColumn<QString>("named"); // how the box names a value that does not fit
    // Builds one well-formed backup entry, so each row varies only the register and the value
    // text.
    const auto entry = [](int id, const char *value) {
        return QStringLiteral(R"({"ParamID":%1,"ReadOnly":false,"ParamValue":%2})")
                .arg(id)
                .arg(QLatin1String(value))
                .toUtf8();
    };
    QTest::newRow("accepted") << entry(2, "300") << "05060002012c"
                              << "";
    // 5000 is above MaxValue but fits two bytes. The restore writes it, while the rows would flag
    // it.
    QTest::newRow("value the row cannot show is written as saved")
            << entry(2, "5000") << "050600021388"
            << "";
    QTest::newRow("2 bytes: all ones") << entry(2, "65535") << "05060002ffff"
                                       << "";
    // 65536 needs a third byte, so it is refused by name instead of being cut to 0.
    QTest::newRow("2 bytes: 65536") << entry(2, "65536") << ""
                                    << "(0x02) 电流 = 65536";
    QTest::newRow("2 bytes unsigned: -1") << entry(2, "-1") << ""
                                          << "(0x02) 电流 = -1";
    // The 1-byte signed row accepts 0 to 255 and -128 to -1. 255 goes out as 0x00FF.
    QTest::newRow("1 byte signed: 255") << entry(1, "255") << "0506000100ff"
                                        << "";
    // -128 goes out as its byte 0x80.
    QTest::newRow("1 byte signed: -128") << entry(1, "-128") << "050600010080"
                                         << "";
    QTest::newRow("1 byte signed: 511") << entry(1, "511") << ""
                                        << "(0x01) 偏置 = 511";
    QTest::newRow("1 byte signed: -129") << entry(1, "-129") << ""
                                         << "(0x01) 偏置 = -129";
    // The largest value that fits three bytes: 0xFFFFFF.
    QTest::newRow("3 bytes: all ones") << entry(40, "16777215") << "0510002800020400ffffff"
                                       << "";
    QTest::newRow("3 bytes: 2^24") << entry(40, "16777216") << ""
                                   << "(0x28) 计数 = 16777216";
    QTest::newRow("4 bytes signed: -2") << entry(27, "-2") << "0510001b000204fffffffe"
                                        << "";
    QTest::newRow("4 bytes: 2^32") << entry(27, "4294967296") << ""
                                   << "(0x1B) 目标位置 = 4294967296";
    // One below the lowest 32-bit signed value.
    QTest::newRow("4 bytes signed: below the lowest") << entry(27, "-2147483649") << ""
                                                      << "(0x1B) 目标位置 = -2147483649";
    QTest::newRow("fractional value") << entry(2, "1.5") << ""
                                      << "(0x02) 电流 = 1.5";
    // A text value is not accepted, and the box quotes it as written.
    QTest::newRow("value as text") << entry(2, R"("3")") << ""
                                   << R"((0x02) 电流 = "3")";
    // Register 0 is never restored, and no box names it.
    QTest::newRow("register 0") << entry(0, "3") << ""
                                << "";
    // ReadOnly has to be the JSON value false. Text, true or a missing key skips the entry
    // silently.
    QTest::newRow("read-only as text")
            << QByteArray(R"({"ParamID":2,"ReadOnly":"false","ParamValue":3})") << ""
            << "";
    QTest::newRow("read-only true")
            << QByteArray(R"({"ParamID":2,"ReadOnly":true,"ParamValue":3})") << ""
            << "";
    QTest::newRow("no read-only") << QByteArray(R"({"ParamID":2,"ParamValue":3})") << ""
                                  << "";
    QTest::newRow("no value") << QByteArray(R"({"ParamID":2,"ReadOnly":false})") << ""
                              << "";
    QTest::newRow("id as text") << QByteArray(R"({"ParamID":"2","ReadOnly":false,"ParamValue":3})")
                                << ""
                                << "";
    QTest::newRow("unknown register") << entry(99, "3") << ""
                                      << "";
    // Register 12 exists only as a read-only row, so there is nothing to write.
    QTest::newRow("read-only register") << entry(12, "3") << ""
                                        << "";
    QTest::newRow("not an object") << QByteArray("12") << ""
                                   << "";
}

// A value is restored only if it fits its parameter, never cut to its
// width; the box names those that do not. Skipped entries change nothing,
// and the save command follows in every case.
void tst_ParameterManager::restoreSkipsEntries()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, frame);
    QFETCH(QString, named);
    writeFile("backup.json", "[" + entry + "]");
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    // A box is expected only for values that do not fit.
    if (!named.isEmpty())
        m_answerer->accept();
    QVERIFY(m_manager->recoverParametersFromFile("backup.json"));
    QStringList expected = frame.isEmpty() ? QStringList() : QStringList{frame};
    // The save command follows even when no entry is written.
    expected.append("050600087376");
    QCOMPARE(sent(), expected);
    QCOMPARE(shownTexts(),
             named.isEmpty()
                     ? QStringList()
                     : QStringList{QStringLiteral("以下备份值不符合参数的范围，未恢复：\n") +
                                   named});
    // A skipped entry leaves every row as motor 5 reported it.
    if (frame.isEmpty()) {
        QCOMPARE(parameter(1)->getValue(), 0xFE);
        QCOMPARE(parameter(2)->getValue(), 300);
        QCOMPARE(parameter(27)->getValue(), -2);
    }
}

void tst_ParameterManager::restoreFileErrors_data()
{
    // A null array means no file is written at all.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QByteArray() << "打开文件失败";
    // A valid JSON object is refused because the backup has to be an array.
    QTest::newRow("object") << QByteArray(R"({"ParamID":2})") << "文件格式错误";
    QTest::newRow("broken JSON") << QByteArray("[{") << "文件格式错误";
}

void tst_ParameterManager::restoreFileErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (!content.isNull())
        writeFile("backup.json", content);
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    sent();
    m_answerer->accept();
    QVERIFY(!m_manager->recoverParametersFromFile("backup.json"));
    QCOMPARE(shownTexts(), QStringList{message});
    // A bad file stops the restore before any frame, including the save command.
    QCOMPARE(sent(), QStringList());
}

void tst_ParameterManager::failedBackupReported()
{
    m_manager->setMotorAddr(MotorA);
    readAllWritable();
    // A directory named "folder", so saving over it must fail.
    QVERIFY(QDir().mkdir("folder"));
    m_answerer->accept();
    m_answerer->accept();
    QVERIFY(!m_manager->saveParametersToFile("missing/backup.json"));
    QVERIFY(!m_manager->saveParametersToFile("folder"));
    QCOMPARE(shownTexts(), (QStringList{"打开文件失败", "打开文件失败"}));
    // The failed save left the directory in place.
    QVERIFY(QFileInfo("folder").isDir());

    // A disk that fills (here a limit on the file size) keeps the old file
    // whole; the run log names the file and the system's reason.
    writeFile("backup.json", "old");
    // Earlier run-log errors are taken first, so only this save's error is counted.
    takeRunLogErrors("ParameterManager");
    m_answerer->accept();
    {
        // The limit lasts only for this block, so the later save has room again.
        const FileSizeLimit limit(64);
        QVERIFY(!m_manager->saveParametersToFile("backup.json"));
    }
    QCOMPARE(shownTexts(), (QStringList{"打开文件失败", "打开文件失败", "打开文件失败"}));
    QFile old("backup.json");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    // The hidden pattern checks that no temporary file is left beside the backup.
    QCOMPARE(QDir().entryList({"backup.json*", ".backup.json*"}, QDir::Files | QDir::Hidden),
             QStringList{"backup.json"});
    const QStringList errors = takeRunLogErrors("ParameterManager");
    QCOMPARE(errors.size(), 1);
    // The message has to name both the system's reason and the file.
    QVERIFY2(errors.at(0).contains("File too large") && errors.at(0).contains("backup.json"),
             qPrintable(errors.at(0)));

    // With room again an existing file is replaced whole.
    QVERIFY(m_manager->saveParametersToFile("backup.json"));
    QFile file("backup.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Replaced whole: the old text is gone and the file parses as an array.
    QVERIFY(QJsonDocument::fromJson(file.readAll()).isArray());
}

void tst_ParameterManager::search_data()
{
    QTest::addColumn<QString>("condition");
    // Writable rows expected to be visible after the search.
    QTest::addColumn<QList<int>>("visible"); // writable registers shown
    QTest::addColumn<QStringList>("groups"); // group rows shown
    QTest::newRow("everything") << "" << QList<int>{0, 1, 2, 3, 27, 40, 55}
                                << QStringList{"G1", "G2"};
    QTest::newRow("hex lower case") << "0x1b" << QList<int>{27} << QStringList{"G2"};
    // The hex match ignores case.
    QTest::newRow("hex upper case") << "0x1B" << QList<int>{27} << QStringList{"G2"};
    // This form matches register 2 by its decimal number.
    QTest::newRow("decimal register") << "(#2)" << QList<int>{2} << QStringList{"G1"};
    QTest::newRow("name") << "节点" << QList<int>{0} << QStringList{"G1"};
    // Row 40 is outside any group, so no group row is shown for it.
    QTest::newRow("row outside groups") << "计数" << QList<int>{40} << QStringList();
    QTest::newRow("nothing") << "zzz" << QList<int>() << QStringList();
}

void tst_ParameterManager::search()
{
    QFETCH(QString, condition);
    QFETCH(QList<int>, visible);
    QFETCH(QStringList, groups);
    // An earlier search comes first, so each search is seen to replace the last one's filter.
    m_manager->searchParameters("0x");
    m_manager->searchParameters(condition);
    for (int id : {0, 1, 2, 3, 27, 40, 55}) {
        const auto items = m_browser->items(parameter(id)->getProperty());
        // Each row has to appear exactly once in the browser.
        QCOMPARE(items.size(), 1);
        QVERIFY2(m_browser->isItemVisible(items.first()) == visible.contains(id),
                 qPrintable(QString::number(id)));
    }
    const auto topLevel = m_browser->topLevelItems();
    for (QtBrowserItem *item : topLevel) {
        const QString name = item->property()->propertyName();
        // Only G1 and G2 are checked: the top-level row 40 is covered by the loop above.
        if (name == "G1" || name == "G2")
            QCOMPARE(m_browser->isItemVisible(item), groups.contains(name));
    }
}

void tst_ParameterManager::layoutOfTheFile()
{
    const auto topLevel = m_browser->topLevelItems();
    QStringList names;
    for (QtBrowserItem *item : topLevel)
        names.append(item->property()->propertyName());
    // The entry without a Name makes no group. Row 40's group "Nowhere" is not defined, so the row
    // stands at the top level after the groups.
    QCOMPARE(names, (QStringList{"G1", "G2", "(0x28) 计数"}));
    QCOMPARE(parameter(12, true)->getGroupProperty(), topLevel.at(0)->property());
    QCOMPARE(parameter(40)->getGroupProperty(), nullptr);
    // G2 holds 33, 35, 27 and 55 in file order.
    QCOMPARE(topLevel.at(1)->children().size(), 4); // 33, 35, 27, 55
    // Ten rows: entries 60 and 70000 are dropped.
    QCOMPARE(m_manager->findChildren<AbstractTunebook *>().size(), 10);
    // Read-only rows have no editor; writable rows do.
    QVERIFY(parameter(12, true)->getProperty()->propertyManager() !=
            parameter(2)->getProperty()->propertyManager());
}

void tst_ParameterManager::shippedExamples()
{
    for (const char *name : {"ConfigIndex.json", "ParameterConfig.json", "ParameterConfig2.json"}) {
        // QFile::copy does not overwrite, so the index that init wrote is removed first.
        QFile::remove(name);
        QVERIFY(QFile::copy(QStringLiteral(":/Config/") + name, name));
        // The copies are set to owner read and write.
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    }
    // A new manager reads the shipped index. With no motor selected it loads nothing.
    makeManager();
    QCOMPARE(m_manager->loadedFile(), QString());
    QVERIFY(m_browser->topLevelItems().isEmpty());

    setHardwareCode(11, 0x99261201);
    m_manager->setMotorAddr(11);
    QCOMPARE(m_manager->loadedFile(), QString("ParameterConfig2.json"));
    QCOMPARE(m_manager->findChildren<AbstractTunebook *>().size(), 22);
    QCOMPARE(m_browser->topLevelItems().size(), 1);
    // One read for each of the 22 rows.
    QCOMPARE(m_spy->size(), 22);

    setHardwareCode(12, kCodeB);
    m_manager->setMotorAddr(12);
    QCOMPARE(m_manager->loadedFile(), QString("ParameterConfig.json"));
    const auto parameters = m_manager->findChildren<AbstractTunebook *>();
    // 71 rows, split by class into the counts below.
    QCOMPARE(parameters.size(), 71);
    QMap<QString, int> kinds;
    for (const AbstractTunebook *p : parameters)
        ++kinds[QString::fromLatin1(p->metaObject()->className())];
    const QMap<QString, int> expected = {{"IntParameter", 55},
                                         {"EnumParameter", 7},
                                         {"FlagEnumParameter", 5},
                                         {"FlagParameter", 3},
                                         {"BoolParameter", 1}};
    QCOMPARE(kinds, expected);
    QStringList groups;
    const auto topLevel = m_browser->topLevelItems();
    for (QtBrowserItem *item : topLevel)
        groups.append(item->property()->propertyName());
    QCOMPARE(groups,
             (QStringList{"通用", "速度/加速度", "原点回归", "报警参数", "高级参数", "DI/DO"}));

    auto *inputs = qobject_cast<FlagEnumParameter *>(parameter(44));
    QVERIFY(inputs);
    QCOMPARE(inputs->getName(), QString("(0x2C) 输入特殊功能"));
    QCOMPARE(inputs->itemPositions(), (QList<int>{0, 1, 2, 3, 4}));
    // The checks below cover the input row: positions 0 to 4, a width of 4 bits and nine item
    // names.
    QCOMPARE(inputs->itemBits(), 4);
    QCOMPARE(inputs->itemEnumNames().size(), 9);
    auto *outputs = qobject_cast<FlagParameter *>(parameter(55));
    QVERIFY(outputs);
    QCOMPARE(outputs->getName(), QString("(0x37) 数字量输出"));
    QCOMPARE(outputs->itemPositions(), (QList<int>{16, 17}));
    // The output row's flags at bits 16 and 17 take the text that its trueText attribute gives.
    QCOMPARE(outputs->getProperty()->attributeValue("trueText").toString(), QString("ON"));
}

// The page makes its browser before the manager, so the browser goes first.
void tst_ParameterManager::pageTeardown()
{
    auto *page = new QWidget;
    auto *browser = new QtTreePropertyBrowser(page);
    // The browser is created first, so as the page's child it is also deleted first.
    auto *manager = new ParameterManager(page);
    manager->bindUI(browser);
    manager->setMotorAddr(MotorA);
    QVERIFY(!browser->topLevelItems().isEmpty());
    // Deleting the page removes the browser, then the manager. The test passes if that teardown
    // completes.
    delete page;
}

// QTEST_MAIN builds the application that the widgets need and runs every private slot as a test.
QTEST_MAIN(tst_ParameterManager)
#include "tst_parametermanager.moc"
