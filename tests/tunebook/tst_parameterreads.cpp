// The parameter page on the in-process bus to simulated drives whose reads
// of single registers go unanswered or are refused: those rows show nothing
// and stay out of the backup, which names them; the rows that were read keep
// their values, and a later read that succeeds shows the value again.
#include <abstracttunebook.h>
#include <extserialportmodbusdevice.h>
#include <fieldlink.h>
#include <kmcomplexbutton.h>
#include <modalanswerer.h>
#include <parameterwidget.h>
#include <qttreepropertybrowser.h>
#include <simbus.h>
#include <simfunctions.h>
#include <simmodbusdevice.h>
#include <simptyserver.h>
#include <simregisterfaults.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const int Timeout = 15000;
const int Motor = 5;
const int OtherMotor = 6;

const char kIndex[] = R"({"Default":"Params.json","ConfigFiles":[
 {"FileName":"Params.json","Hardwares":["9926A-485-A"]}]})";
// Input register 12; holding registers 1, 2, 3 and 20-21.
const char kParams[] = R"({"Groups":[{"Name":"G"}],"Parameters":[
 {"Type":2,"Id":12,"ReadOnly":true,"Name":"(0x0C) 母线电压","GroupName":"G"},
 {"Type":2,"Id":1,"Name":"(0x01) 细分","GroupName":"G","MinValue":0,"MaxValue":1000},
 {"Type":2,"Id":2,"Name":"(0x02) 电流","GroupName":"G","MinValue":0,"MaxValue":1000},
 {"Type":3,"Id":3,"Name":"(0x03) 模式","GroupName":"G","Items":[{"Value":0,"Describe":"a"},
   {"Value":1,"Describe":"b"}]},
 {"Type":2,"Id":20,"ByteNumber":4,"Name":"(0x14) 位置","GroupName":"G"}]})";

const QString kVoltage = QStringLiteral("(0x0C) 母线电压");
const QString kSteps = QStringLiteral("(0x01) 细分");
const QString kCurrent = QStringLiteral("(0x02) 电流");
const QString kMode = QStringLiteral("(0x03) 模式");
const QString kPosition = QStringLiteral("(0x14) 位置");
const QStringList kRows = {kVoltage, kSteps, kCurrent, kMode, kPosition};
const QMap<QString, int> kRegisters = {
        {kVoltage, 12}, {kSteps, 1}, {kCurrent, 2}, {kMode, 3}, {kPosition, 20}};
const QString kLeftOut = QStringLiteral("参数已保存，以下参数未能读取，未写入文件：\n");

using Shown = QMap<QString, QString>; // row name -> value text
using Saved = QMap<int, double>; // register -> backup value
using Delays = QMap<int, int>; // register -> ms a reply comes late

// Each motor's values as its rows show them and as its backup holds them.
const Shown kShown5 = {
        {kVoltage, "240"}, {kSteps, "11"}, {kCurrent, "22"}, {kMode, "b"}, {kPosition, "123456"}};
const Saved kSaved5 = {{1, 11}, {2, 22}, {3, 1}, {20, 123456}};
const Shown kShown6 = {
        {kVoltage, "236"}, {kSteps, "61"}, {kCurrent, "62"}, {kMode, "a"}, {kPosition, "-2"}};
const Saved kSaved6 = {{1, 61}, {2, 62}, {3, 0}, {20, 4294967294.0}};

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

} // namespace

class tst_ParameterReads : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failedReadsShowNothing_data();
    void failedReadsShowNothing();
    void valuesStayWithTheirMotor_data();
    void valuesStayWithTheirMotor();
    void lateRepliesOverSerialLine_data();
    void lateRepliesOverSerialLine();

private:
    void openBus();
    void openSerialLine();
    // Reads of these registers are answered that many ms late.
    void delayReads(const Delays &delays);
    // Sends a marker after the requests so far and waits until its reply
    // has reached the page: every read before it has ended by then.
    void waitForReads();
    void clickGetParameters();
    // "保存到本地文件" to the file; answers the box that follows when one is
    // expected. Returns the texts of the boxes shown.
    QStringList saveBackup(const QString &fileName, bool boxFollows);
    Shown shownRows() const;
    // The backup's values by register; empty when there is no such file.
    Saved backupValues(const QString &fileName) const;
    void failOnUnanswered() const;
    // Motor 5's rows show its values but the unread ones, which are empty;
    // a backup holds the values shown and its box (if any) is box.
    void checkMotor5Unread(const QStringList &unread, const QString &box);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_pty;
    SimRegisterFaults m_faults;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<ParameterWidget> m_page;
    int m_markersSeen = 0;
};

void tst_ParameterReads::init()
{
    m_oldDir = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    writeFile("ConfigIndex.json", kIndex);
    writeFile("Params.json", kParams);

    m_bus = std::make_unique<SimBus>();
    m_faults.clear();
    m_bus->setFunction(0x03, m_faults.over(0x03));
    m_bus->setFunction(0x04, m_faults.over(0x04));
    SimDrive *drive = m_bus->addDrive(Motor);
    drive->setInput(12, 240);
    drive->setHolding(1, 11);
    drive->setHolding(2, 22);
    drive->setHolding(3, 1);
    drive->setHolding(20, 0x0001); // 123456
    drive->setHolding(21, 0xE240);
    drive = m_bus->addDrive(OtherMotor);
    drive->setInput(12, 236);
    drive->setHolding(1, 61);
    drive->setHolding(2, 62);
    drive->setHolding(3, 0);
    drive->setHolding(20, 0xFFFF); // -2
    drive->setHolding(21, 0xFFFE);

    m_answerer = std::make_unique<ModalAnswerer>();
    m_page = std::make_unique<ParameterWidget>();
    ParameterWidget *page = m_page.get();
    Fieldlink &master = Fieldlink::getInstance();
    connect(page, &ParameterWidget::ReadySend, &master, &Fieldlink::DirectSendData);
    // The marker's reply comes after the page has had every frame before it.
    connect(
            &master, &Fieldlink::frameArrive, page,
            [this, page](const DataFrame &frame) {
                if (frame.direction != DataFrame::Received)
                    return;
                page->ParseDatas(frame.parsedDatas);
                if (frame.parsedDatas.startsWith(QByteArray::fromHex("06040028")))
                    ++m_markersSeen;
            },
            Qt::QueuedConnection);
    m_markersSeen = 0;
    openBus();
}

void tst_ParameterReads::cleanup()
{
    failOnUnanswered();
    Fieldlink::getInstance().stop();
    m_pty.reset();
    m_page.reset();
    m_answerer.reset();
    m_bus.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

void tst_ParameterReads::failOnUnanswered() const
{
    QVERIFY2(m_answerer->failures().isEmpty(), qPrintable(m_answerer->failures().join('\n')));
    QCOMPARE(m_answerer->pendingAnswers(), 0);
}

void tst_ParameterReads::openBus()
{
    Fieldlink &master = Fieldlink::getInstance();
    QVERIFY(master.run(new SimModbusDevice(m_bus.get())));
    master.scanMOtors(Motor, OtherMotor);
    for (int nAddr : {Motor, OtherMotor})
        QTRY_COMPARE_WITH_TIMEOUT(master.getHardWareVersion(nAddr), QString("9926A-485-A"),
                                  Timeout);
}

// The same drives behind the real serial device on a pseudo-terminal.
void tst_ParameterReads::openSerialLine()
{
    Fieldlink &master = Fieldlink::getInstance();
    master.stop();
    m_pty = std::make_unique<SimPtyServer>(m_bus.get());
    QVERIFY2(m_pty->start(), qPrintable(m_pty->errorString()));
    QVERIFY(master.run(new ExtSerialPortModbusDevice(m_pty->slavePath(), 115200)));
    master.scanMOtors(Motor, OtherMotor);
    for (int nAddr : {Motor, OtherMotor})
        QTRY_COMPARE_WITH_TIMEOUT(master.getHardWareVersion(nAddr), QString("9926A-485-A"),
                                  Timeout);
}

void tst_ParameterReads::delayReads(const Delays &delays)
{
    for (quint8 code : {quint8(0x03), quint8(0x04)}) {
        SimFunction read = m_faults.over(code);
        const auto inner = read.handle;
        read.handle = [inner, delays](SimDriveState &drive, const QByteArray &request) {
            SimReply reply = inner(drive, request);
            if (drive.address == Motor)
                reply.delayMs += delays.value(simWord(request, 2));
            return reply;
        };
        m_bus->setFunction(code, read);
    }
}

void tst_ParameterReads::waitForReads()
{
    const int seen = m_markersSeen;
    QVERIFY(Fieldlink::getInstance().DirectSendData(QByteArray::fromHex("060400280001"), 500));
    QTRY_VERIFY_WITH_TIMEOUT(m_markersSeen > seen, Timeout);
}

void tst_ParameterReads::clickGetParameters()
{
    m_page->findChild<QPushButton *>(QStringLiteral("pushButton_getParam"))->click();
}

QStringList tst_ParameterReads::saveBackup(const QString &fileName, bool boxFollows)
{
    const int before = m_answerer->shown().size();
    m_answerer->triggerMenu(QStringLiteral("保存到本地文件"));
    m_answerer->chooseFile(m_dir->filePath(fileName));
    if (boxFollows)
        m_answerer->accept();
    m_page->findChild<KmComplexButton *>(QStringLiteral("pushButton_saveParam"))
            ->findChild<QPushButton *>(QStringLiteral("pushButton_arrow"))
            ->click();
    failOnUnanswered();
    QStringList texts;
    const auto shown = m_answerer->shown().mid(before);
    for (const ModalAnswerer::Shown &box : shown) {
        if (box.className == QStringLiteral("QMessageBox"))
            texts.append(box.title + QLatin1Char('/') + box.text);
    }
    return texts;
}

Shown tst_ParameterReads::shownRows() const
{
    Shown rows;
    const auto items =
            m_page->findChild<QtTreePropertyBrowser *>()->findChild<QTreeWidget *>()->findItems(
                    QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive, 0);
    for (const QTreeWidgetItem *item : items) {
        if (kRows.contains(item->text(0)))
            rows.insert(item->text(0), item->text(1));
    }
    return rows;
}

Saved tst_ParameterReads::backupValues(const QString &fileName) const
{
    QFile file(m_dir->filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Saved values;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        values.insert(object.value("ParamID").toInt(), object.value("ParamValue").toDouble());
    }
    return values;
}

void tst_ParameterReads::checkMotor5Unread(const QStringList &unread, const QString &box)
{
    Shown expected = kShown5;
    Saved saved = kSaved5;
    for (const QString &row : unread) {
        expected[row] = QString();
        saved.remove(kRegisters.value(row));
    }
    QCOMPARE(shownRows(), expected);
    QCOMPARE(saveBackup("backup.json", !box.isEmpty()),
             box.isEmpty() ? QStringList() : QStringList{QStringLiteral("提示/") + box});
    QCOMPARE(backupValues("backup.json"), saved);
}

void tst_ParameterReads::failedReadsShowNothing_data()
{
    QTest::addColumn<QList<int>>("silent"); // registers whose reads go unanswered
    QTest::addColumn<QList<int>>("refused"); // registers whose reads are refused
    QTest::addColumn<QString>("drive"); // "silent", "refusing" or "closed" bus; empty: none
    QTest::addColumn<QStringList>("unread"); // rows that show nothing
    QTest::addColumn<QString>("box"); // after the save; empty: none

    const QString readFirst = QStringLiteral("请先获取参数");
    QTest::newRow("every read answered")
            << QList<int>() << QList<int>() << QString() << QStringList() << QString();
    QTest::newRow("one read unanswered") << QList<int>{2} << QList<int>() << QString()
                                         << QStringList{kCurrent} << kLeftOut + kCurrent;
    QTest::newRow("one read refused")
            << QList<int>() << QList<int>{3} << QString() << QStringList{kMode} << kLeftOut + kMode;
    QTest::newRow("two-register value unanswered, another refused")
            << QList<int>{20} << QList<int>{1} << QString() << QStringList{kSteps, kPosition}
            << kLeftOut + kSteps + "\n" + kPosition;
    QTest::newRow("read-only value refused")
            << QList<int>() << QList<int>{12} << QString() << QStringList{kVoltage} << QString();
    QTest::newRow("silent drive") << QList<int>() << QList<int>() << "silent" << kRows << readFirst;
    QTest::newRow("drive refuses every read")
            << QList<int>() << QList<int>() << "refusing" << kRows << readFirst;
    QTest::newRow("bus closed") << QList<int>() << QList<int>() << "closed" << kRows << readFirst;
}

void tst_ParameterReads::failedReadsShowNothing()
{
    QFETCH(QList<int>, silent);
    QFETCH(QList<int>, refused);
    QFETCH(QString, drive);
    QFETCH(QStringList, unread);
    QFETCH(QString, box);
    m_page->setMotorAddr(Motor);
    waitForReads();
    QCOMPARE(shownRows(), kShown5);

    for (int reg : silent)
        m_faults.set(Motor, reg, SimRegisterFaults::Silent);
    for (int reg : refused)
        m_faults.set(Motor, reg, SimRegisterFaults::Refused);
    SimFaults faults;
    faults.silent = drive == "silent";
    faults.refuseWith = drive == "refusing" ? 4 : 0;
    m_bus->drive(Motor)->setFaults(faults);
    if (drive == "closed")
        Fieldlink::getInstance().stop();
    clickGetParameters();
    if (drive != "closed")
        waitForReads();
    checkMotor5Unread(unread, box);

    // The drive answers again: every row shows its value, in a whole backup.
    m_faults.clear();
    m_bus->drive(Motor)->setFaults(SimFaults());
    if (drive == "closed")
        openBus();
    clickGetParameters();
    waitForReads();
    QCOMPARE(shownRows(), kShown5);
    QCOMPARE(saveBackup("again.json", false), QStringList());
    QCOMPARE(backupValues("again.json"), kSaved5);
}

void tst_ParameterReads::valuesStayWithTheirMotor_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("unanswered on the new motor") << int(SimRegisterFaults::Silent);
    QTest::newRow("refused on the new motor") << int(SimRegisterFaults::Refused);
}

// Motor 5's values never stand for motor 6's: a read that fails on motor 6
// leaves its row empty, and motor 6's values do not stay for motor 5.
void tst_ParameterReads::valuesStayWithTheirMotor()
{
    QFETCH(int, fault);
    m_page->setMotorAddr(Motor);
    waitForReads();
    QCOMPARE(shownRows(), kShown5);

    m_faults.set(OtherMotor, 2, SimRegisterFaults::Fault(fault));
    m_page->setMotorAddr(OtherMotor);
    waitForReads();
    Shown expected = kShown6;
    expected[kCurrent] = QString();
    QCOMPARE(shownRows(), expected);
    QCOMPARE(saveBackup("motor6.json", true), QStringList{"提示/" + kLeftOut + kCurrent});
    Saved saved = kSaved6;
    saved.remove(2);
    QCOMPARE(backupValues("motor6.json"), saved);

    m_faults.set(Motor, 3, SimRegisterFaults::Fault(fault));
    m_page->setMotorAddr(Motor);
    waitForReads();
    expected = kShown5;
    expected[kMode] = QString();
    QCOMPARE(shownRows(), expected);
}

void tst_ParameterReads::lateRepliesOverSerialLine_data()
{
    QTest::addColumn<Delays>("delays"); // register -> ms late; the reply time is 100 ms
    QTest::addColumn<QStringList>("unread");
    QTest::addColumn<QString>("box");

    // The page reads 12, then 1, 2, 3 and 20 one after another.
    QTest::newRow("150, 120 and 190 ms late in a row")
            << Delays{{1, 150}, {2, 120}, {3, 190}} << QStringList{kSteps, kCurrent, kMode}
            << kLeftOut + kSteps + "\n" + kCurrent + "\n" + kMode;
    QTest::newRow("one late, the next on time")
            << Delays{{1, 150}} << QStringList{kSteps} << kLeftOut + kSteps;
    QTest::newRow("late by less than the reply time")
            << Delays{{1, 60}, {2, 60}} << QStringList() << QString();
    QTest::newRow("every read 150 ms late")
            << Delays{{12, 150}, {1, 150}, {2, 150}, {3, 150}, {20, 150}} << kRows
            << QStringLiteral("请先获取参数");
}

// Over a serial line a late reply carries nothing that ties it to its read:
// it must never show as the value of the register read after it. Its row
// shows nothing and stays out of the backup, which names it.
void tst_ParameterReads::lateRepliesOverSerialLine()
{
    QFETCH(Delays, delays);
    QFETCH(QStringList, unread);
    QFETCH(QString, box);
    openSerialLine();
    m_page->setMotorAddr(Motor);
    waitForReads();
    QCOMPARE(shownRows(), kShown5);

    delayReads(delays);
    clickGetParameters();
    waitForReads();
    checkMotor5Unread(unread, box);
}

QTEST_MAIN(tst_ParameterReads)
#include "tst_parameterreads.moc"
