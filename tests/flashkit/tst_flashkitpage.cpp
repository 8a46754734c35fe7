#include "flashkit.h"
#include "flashkitsettings.h"
#include "flashkitthread.h"
#include "loaderbus.h"
#include "modalanswerer.h"
#include "runlogtablemodel.h"
#include "simvendorfunctions.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kAddress = 2; // the page's default address
const QString kApplicationName = QStringLiteral("KVQ1234A-485-HB_V1.2.3.bin");
const QString kBootloaderName = QStringLiteral("MOXTRE123_485_V1.2.3.bin");
const QString kPrompt = QStringLiteral("提示");
const QString kTooLarge = QStringLiteral("您选择的固件过大\n请重新选择固件");
const QString kOpenFailed = QStringLiteral("固件打开失败");
const QString kEmptyFile = QStringLiteral("您选择的固件是空文件\n请重新选择固件");
const QString kNoBus = QStringLiteral("总线未打开\n请先打开总线");
const QString kLineLost =
        QStringLiteral("总线已断开，固件升级未完成\n电机可能仍在升级程序中等待固件，"
                       "请重新打开总线后再次升级");
const QString kCutShort = QStringLiteral("升级中断");
const QString kClosedEntry =
        QStringLiteral("%1 固件升级失败:总线已关闭").arg(RunLogTableModel::Error);

// The page with its protected parts reachable.
class Page : public Flashkit
{
public:
    using Flashkit::checkFirmwareName;
    using Flashkit::GiveupUpdate;
    using Flashkit::readFirmwareFile;
    using Flashkit::showCurState;

    template<class W> W *child(const char *name) const
    {
        return findChild<W *>(QString::fromLatin1(name));
    }
    void chooseType(int nType)
    {
        child<QRadioButton>(qPrintable(QStringLiteral("radioButton_%1").arg(nType)))->click();
    }
    void click(const char *name) { child<QPushButton>(name)->click(); }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    QProgressBar *progress() const { return child<QProgressBar>("progressBar_update"); }
    // The update buttons, the controls of the address and the type, the
    // file choice and the two queries, each as enabled (1) or not (0).
    QString updateControls() const
    {
        QString enabled;
        for (const char *name :
             {"pushButton_autoUpdate", "pushButton_manualUpdate", "spinBox_motorAddr",
              "radioButton_1", "radioButton_2", "radioButton_3", "pushButton_selectFirmware",
              "pushButton_getState", "pushButton_getAbnormal"})
            enabled += child<QWidget>(name)->isEnabled() ? '1' : '0';
        return enabled;
    }
};

// The frames the page sends, with their time-outs.
struct Recorder
{
    explicit Recorder(Flashkit *page)
    {
        QObject::connect(page, &Flashkit::ReadySend, page,
                         [this](const QByteArray &datas, int nTimeoutMS) {
                             frames.append(datas);
                             timeouts.append(nTimeoutMS);
                             return true;
                         });
    }
    QList<QByteArray> frames;
    QList<int> timeouts;
};

QByteArray pattern(int nSize)
{
    QByteArray data(nSize, '\0');
    for (int i = 0; i < nSize; ++i)
        data[i] = char((i * 7 + 3) & 0x7F);
    return data;
}

// Where an update stands when its bus goes: the last two are the update's
// last image frame and the file end after it, their replies withheld.
enum Stage { Preparing, Asking, Updating, LastImageFrame, FileEnd };

// The drive's loader answers every image frame with this status (0: it
// takes them).
void refuseFrames(LoaderBus &bus, int status)
{
    if (status)
        bus.state([status](SimDriveState &s) {
            s.model<SimLoaderCodes>().statusFor[0xDD] = quint8(status);
        });
}

// The page's run-log entries since the last call, each as its level and
// text; empties the run log.
QStringList takePageLog()
{
    RunLogTableModel &log = RunLogTableModel::getInstance();
    log.takePending();
    QStringList entries;
    for (int row = 0; row < log.rowCount(); ++row) {
        auto cell = [&log, row](int column) { return log.index(row, column).data(Qt::EditRole); };
        if (cell(RunLogTableModel::TopicColumn).toString() == QLatin1String("Flashkit"))
            entries << QStringLiteral("%1 %2")
                               .arg(cell(RunLogTableModel::LevelColumn).toInt())
                               .arg(cell(RunLogTableModel::ContentColumn).toString());
    }
    log.clear();
    return entries;
}

} // namespace

Q_DECLARE_METATYPE(SimLoaderModel::Layer)

class tst_FlashkitPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectFile();
    void firmwareName_data();
    void firmwareName();
    void readFile_data();
    void readFile();
    void alarmTexts_data();
    void alarmTexts();
    void stateAndAbnormalTexts();
    void frameIntervalInForce();
    void queriesFollowTheSelectedType();
    void giveUpCodes_data();
    void giveUpCodes();

    void automaticUpdate_data();
    void automaticUpdate();
    void failedPreparation();
    void updateKeepsItsDriveAndType_data();
    void updateKeepsItsDriveAndType();
    void stateQueryRefusedWithException();
    void manualUpdate_data();
    void manualUpdate();
    void destroyedWhileBusy_data();
    void destroyedWhileBusy();
    void busClosedEndsTheUpdate_data();
    void busClosedEndsTheUpdate();
    void busClosedRightAfterTheUpdateEnded_data();
    void busClosedRightAfterTheUpdateEnded();
    void busLostEndsTheUpdate_data();
    void busLostEndsTheUpdate();
    void refusedWithoutBus_data();
    void refusedWithoutBus();

private:
    QString writeFile(const QString &name, const QByteArray &data) const;
    // A page on a loader bus, its replies fed from the send thread.
    void attach(LoaderBus &bus, Page *page);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FlashkitPage::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_FlashkitPage::cleanup()
{
    FlashkitSettings::restoreDefaults();
    m_dir.reset();
}

QString tst_FlashkitPage::writeFile(const QString &name, const QByteArray &data) const
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

void tst_FlashkitPage::attach(LoaderBus &bus, Page *page)
{
    QObject::connect(page, &Flashkit::ReadySend, &bus.master, &Fieldlink::DirectSendData,
                     Qt::DirectConnection);
    bus.attach([page](const QByteArray &datas) { page->ParseDatas(datas); });
    page->setBusOpen(true);
}

// The chosen path replaces the shown one; a cancelled choice clears it.
void tst_FlashkitPage::selectFile()
{
    const QString path = writeFile(kApplicationName, pattern(10));
    Page page;
    ModalAnswerer answerer;
    answerer.chooseFile(path);
    answerer.reject();
    page.click("pushButton_selectFirmware");
    QCOMPARE(page.text("lineEdit_firmware"), path);
    page.click("pushButton_selectFirmware");
    QCOMPARE(page.text("lineEdit_firmware"), QString());
    QCOMPARE(answerer.shown().at(0).title, QStringLiteral("Select Firmware File"));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

void tst_FlashkitPage::firmwareName_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");

    QTest::newRow("application") << 1 << kApplicationName << true;
    QTest::newRow("application, preempt type") << 2 << kApplicationName << true;
    QTest::newRow("application as bootloader") << 3 << kApplicationName << false;
    QTest::newRow("bootloader") << 3 << kBootloaderName << true;
    QTest::newRow("bootloader as application") << 1 << kBootloaderName << false;
    QTest::newRow("service pack, no variant") << 1 << "KVQ1234-232-B_V2.0.10.sp1.bin" << true;
    QTest::newRow("bootloader beta") << 3 << "MOXTRE999_232_L10.0.1.b2.bin" << true;
    QTest::newRow("lower-case prefix") << 1 << "kvq1234A-485-HB_V1.2.3.bin" << false;
    QTest::newRow("upper-case extension") << 1 << "KVQ1234A-485-HB_V1.2.3.BIN" << false;
    QTest::newRow("board number with leading zero") << 1 << "KVQ0234A-485-HB_V1.2.3.bin" << false;
    QTest::newRow("interface 422") << 1 << "KVQ1234A-422-HB_V1.2.3.bin" << false;
    QTest::newRow("name in the folder only")
            << 1 << "/fw/KVQ1234A-485-HB_V1.2.3.bin/x.bin" << false;
    QTest::newRow("folder with another name")
            << 3 << "/fw/KVQ1234A-485-HB_V1.2.3/MOXTRE123_485_V1.2.3.bin" << true;
}

void tst_FlashkitPage::firmwareName()
{
    QFETCH(int, type);
    QFETCH(QString, path);
    QFETCH(bool, valid);

    QCOMPARE(Page::checkFirmwareName(type, path), valid);
}

void tst_FlashkitPage::readFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size"); // -1: no file written; -2: a folder of that name
    QTest::addColumn<int>("padded"); // 0: refused
    QTest::addColumn<QString>("message");

    QTest::newRow("1000 bytes padded to 1024") << 1 << kApplicationName << 1000 << 1024 << "";
    QTest::newRow("whole frames stay") << 2 << kApplicationName << 2048 << 2048 << "";
    QTest::newRow("application limit") << 1 << kApplicationName << 87040 << 87040 << "";
    QTest::newRow("application limit + 1") << 1 << kApplicationName << 87041 << 0 << kTooLarge;
    QTest::newRow("bootloader limit") << 3 << kBootloaderName << 15360 << 15360 << "";
    QTest::newRow("bootloader limit + 1") << 3 << kBootloaderName << 15361 << 0 << kTooLarge;
    QTest::newRow("empty file") << 1 << kApplicationName << 0 << 0 << kEmptyFile;
    QTest::newRow("empty bootloader file") << 3 << kBootloaderName << 0 << 0 << kEmptyFile;
    QTest::newRow("one byte") << 1 << kApplicationName << 1 << 1024 << "";
    QTest::newRow("missing file") << 1 << kApplicationName << -1 << 0 << kOpenFailed;
    QTest::newRow("folder with the file's name") << 1 << kApplicationName << -2 << 0 << kOpenFailed;
    QTest::newRow("no file chosen") << 1 << "" << -1 << 0 << QStringLiteral("请选择固件");
    QTest::newRow("bootloader file for the application")
            << 1 << kBootloaderName << 1024 << 0
            << QStringLiteral("您选择的固件有误\n请重新选择固件");
}

void tst_FlashkitPage::readFile()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, padded);
    QFETCH(QString, message);

    const QByteArray data = pattern(qMax(0, size));
    QString path = name.isEmpty() ? QString() : m_dir->filePath(name);
    if (size >= 0)
        QVERIFY(!writeFile(name, data).isEmpty());
    if (size == -2)
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    Page page;
    ModalAnswerer answerer;
    if (!message.isEmpty())
        answerer.accept();
    const QByteArray image = page.readFirmwareFile(type, path);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(image.size(), padded);
    if (padded > 0) {
        QVERIFY(image.startsWith(data));
        QCOMPARE(image.mid(data.size()), QByteArray(padded - data.size(), '\xFF'));
    } else {
        QCOMPARE(answerer.shown().size(), 1);
        QCOMPARE(answerer.shown().at(0).title, kPrompt);
        QCOMPARE(answerer.shown().at(0).text, message);
    }
}

void tst_FlashkitPage::alarmTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << QStringLiteral("没有报警");
    QTest::newRow("7") << 7 << QStringLiteral("文件数据包号错误(不是期待的)");
    QTest::newRow("10") << 10 << QStringLiteral("接收文件数据包号与包号反码不匹配");
    QTest::newRow("252") << 252 << QStringLiteral("固件版本低于当前版本");
    QTest::newRow("254") << 254 << QStringLiteral("未初始化");
    QTest::newRow("255") << 255 << QStringLiteral("应答超时");
    QTest::newRow("11 unknown") << 11 << QStringLiteral("未知报警");
    QTest::newRow("-1 unknown") << -1 << QStringLiteral("未知报警");
}

void tst_FlashkitPage::alarmTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);

    QCOMPARE(Flashkit::GetAlarmInfo(code), text);
}

void tst_FlashkitPage::stateAndAbnormalTexts()
{
    Page page;
    const QStringList states = {"交互状态", "等待升级", "正在升级", "未知状态", "未知状态"};
    for (int state = 0; state < states.size(); ++state) {
        page.showCurState(state);
        QCOMPARE(page.text("lineEdit_currentState"), states.at(state));
    }

    const QVector<QPair<int, QString>> abnormal = {
            {0x009, QStringLiteral("000001001 ： 波特率错误; 从机地址错误; ")},
            {0x000, QStringLiteral("000000000 ： ")},
            // Bit 8 has no text of its own.
            {0x1F0,
             QStringLiteral("111110000 ： Flash写失败; 目标地址无数据; 目标地址数据损坏; "
                            "目标地址数据错误; ")},
    };
    for (const auto &row : abnormal) {
        QVERIFY(QMetaObject::invokeMethod(&page, "showAbnormalInfo", Q_ARG(int, row.first)));
        QCOMPARE(page.text("lineEdit_abnormalInfo"), row.second);
    }
}

// The interval shown at start is the one in force, and follows the box.
void tst_FlashkitPage::frameIntervalInForce()
{
    FlashkitSettings::setFrameInterval(20);
    Page page;
    QCOMPARE(page.child<QSpinBox>("spinBox_frameInterval")->value(), 50);
    QCOMPARE(FlashkitSettings::frameInterval(), 50);
    page.child<QSpinBox>("spinBox_frameInterval")->setValue(120);
    QCOMPARE(FlashkitSettings::frameInterval(), 120);
}

// Both queries take the address and the family of the update type chosen at
// the click; their replies come in raw from the bus thread.
void tst_FlashkitPage::queriesFollowTheSelectedType()
{
    Page page;
    page.setBusOpen(true);
    Recorder recorder(&page);
    QSignalSpy layers(&page, &Flashkit::LayerChanged);
    page.child<QSpinBox>("spinBox_motorAddr")->setValue(9);

    page.chooseType(3);
    page.click("pushButton_getAbnormal");
    page.click("pushButton_getState");
    page.chooseType(2);
    page.click("pushButton_getAbnormal");
    QCOMPARE(recorder.frames,
             (QList<QByteArray>{QByteArray("\x09\xCB", 2), QByteArray("\x09\xC1", 2),
                                QByteArray("\x09\xDB", 2)}));
    QCOMPARE(recorder.timeouts, (QList<int>{2000, 50, 2000}));
    QCOMPARE(layers.size(), 2);
    QCOMPARE(layers.at(0).at(0).toInt(), 1);
    QCOMPARE(layers.at(1).at(0).toInt(), 2);

    page.click("pushButton_getState");
    page.ParseDatas(loaderReply(8, 0xD1, 1)); // another drive
    page.ParseDatas(loaderReply(9, 0xC1, 1)); // another family
    page.ParseDatas(loaderReply(9, 0xD1, 2));
    page.ParseDatas(loaderReply(9, 0xDB, 0x9));
    QTRY_COMPARE_WITH_TIMEOUT(page.text("lineEdit_currentState"), QStringLiteral("正在升级"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(page.text("lineEdit_abnormalInfo"),
                              QStringLiteral("000001001 ： 波特率错误; 从机地址错误; "), 5000);
}

void tst_FlashkitPage::giveUpCodes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("normal") << 1 << QByteArray("\x02\xD4", 2);
    QTest::newRow("preempt") << 2 << QByteArray("\x02\xDA", 2);
    QTest::newRow("bootloader") << 3 << QByteArray("\x02\xCA", 2);
}

void tst_FlashkitPage::giveUpCodes()
{
    QFETCH(int, type);
    QFETCH(QByteArray, frame);

    Page page;
    Recorder recorder(&page);
    page.chooseType(type);
    page.GiveupUpdate();
    QCOMPARE(recorder.frames, QList<QByteArray>{frame});
    QCOMPARE(recorder.timeouts, QList<int>{100});
}

void tst_FlashkitPage::automaticUpdate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint32>("hardware");
    QTest::addColumn<quint32>("software");
    QTest::addColumn<QList<int>>("answers"); // QMessageBox::Yes / No, in turn
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QByteArray>("giveUp"); // empty: the update runs

    const QString otherHardware = QStringLiteral("硬件版本不同，你确定要升级吗?\n当前版本为：%1");
    const QString older = QStringLiteral("软件版本低于当前版本，你确定要升级吗?\n当前版本为：%1");
    const QString same = QStringLiteral("软件版本与当前版本相同，你确定要升级吗?");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;

    QTest::newRow("newer file, no question")
            << 1 << 0x12341282u << 0x01020200u << QList<int>() << QStringList() << QByteArray();
    QTest::newRow("same software, yes") << 1 << 0x12341282u << 0x01020300u << QList<int>{yes}
                                        << QStringList{same} << QByteArray();
    QTest::newRow("other hardware and older software, yes to both")
            << 2 << 0x12341283u << 0x01020400u << QList<int>{yes, yes}
            << QStringList{otherHardware.arg("1234A-485-HC"), older.arg("1.2.4")} << QByteArray();
    QTest::newRow("other hardware, no")
            << 1 << 0x12351282u << 0x01020200u << QList<int>{no}
            << QStringList{otherHardware.arg("1235A-485-HB")} << QByteArray("\x02\xD4", 2);
    QTest::newRow("bootloader, older software, no")
            << 3 << 0x01230200u << 0x02000000u << QList<int>{no} << QStringList{older.arg("2.0.0")}
            << QByteArray("\x02\xCA", 2);
}

// The whole automatic update against the simulated drive: preparation, the
// version questions, then either the update with its progress and result
// box, or the give-up request and nothing started.
void tst_FlashkitPage::automaticUpdate()
{
    QFETCH(int, type);
    QFETCH(quint32, hardware);
    QFETCH(quint32, software);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QByteArray, giveUp);

    LoaderBus bus(kAddress);
    bus.setVersions(hardware, software);
    QVERIFY(bus.open());
    const QByteArray data = pattern(3000);
    const QString path = writeFile(type == 3 ? kBootloaderName : kApplicationName, data);
    QVERIFY(!path.isEmpty());

    auto page = std::make_unique<Page>();
    attach(bus, page.get());
    QSignalSpy updating(page.get(), &Flashkit::UpdateStateChanged);
    page->chooseType(type);
    page->child<QLineEdit>("lineEdit_firmware")->setText(path);
    ModalAnswerer answerer;
    for (int answer : answers)
        answerer.pressButton(QMessageBox::StandardButton(answer));
    if (giveUp.isEmpty())
        answerer.accept();
    page->click("pushButton_autoUpdate");
    QCOMPARE(page->updateControls(), QStringLiteral("000000000"));

    if (giveUp.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), questions.size() + 1, 30000);
        QCOMPARE(answerer.shown().last().text, QStringLiteral("固件升级成功"));
        // Start, three frames, file end.
        QCOMPARE(page->progress()->maximum(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(page->progress()->value(), 5, 5000);
        QCOMPARE(updating.size(), 2);
        QCOMPARE(updating.at(0).at(0).toBool(), true);
        QCOMPARE(updating.at(1).at(0).toBool(), false);
        QByteArray stored;
        bus.loader([&](SimLoaderModel &l) { stored = l.imageComplete ? l.image : QByteArray(); });
        QCOMPARE(stored, data + QByteArray(72, '\xFF'));
    } else {
        // The last request is the give-up (a reset of the preparation may
        // have used the same code before).
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), questions.size(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(bus.lastRequest().left(2), giveUp, 5000);
        QCOMPARE(updating.size(), 0);
        const quint8 start = type == 3 ? 0xC3 : 0xD3;
        QCOMPARE(bus.requestsStartingWith(QByteArray(1, char(kAddress)) + char(start)), 0);
    }
    for (int i = 0; i < questions.size(); ++i) {
        QCOMPARE(answerer.shown().at(i).title, QStringLiteral("警告"));
        QCOMPARE(answerer.shown().at(i).text, questions.at(i));
    }
    QCOMPARE(page->updateControls(), QStringLiteral("111111111"));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    bus.detach();
}

// A drive that never answers: the preparation's failure is shown with the
// alarm text, and no update starts.
void tst_FlashkitPage::failedPreparation()
{
    FlashkitSettings::setPrepareTries(3);
    LoaderBus bus(kAddress);
    bus.drive->setFaults([] {
        SimFaults faults;
        faults.silent = true;
        return faults;
    }());
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    page.child<QLineEdit>("lineEdit_firmware")->setText(writeFile(kApplicationName, pattern(10)));
    ModalAnswerer answerer;
    answerer.accept();
    page.click("pushButton_autoUpdate");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("固件升级失败:应答超时"));
    QCOMPARE(updating.size(), 0);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    bus.detach();
}

void tst_FlashkitPage::updateKeepsItsDriveAndType_data()
{
    QTest::addColumn<bool>("automatic");

    QTest::newRow("automatic, given up at the question") << true;
    QTest::newRow("manual") << false;
}

// The address and the type are fixed when an update starts and their
// controls stay locked until it ends. Set anyway, they change nothing: every
// request of the update goes to its drive in its family, the give-up too,
// whose codes 0xDA and 0xCA would also reset another drive.
void tst_FlashkitPage::updateKeepsItsDriveAndType()
{
    QFETCH(bool, automatic);

    LoaderBus bus(kAddress,
                  automatic ? SimLoaderModel::Application : SimLoaderModel::ApplicationLoader);
    bus.setVersions(0x12351282u, 0x01020200u); // other hardware: a question
    constexpr int kOtherAddress = 9;
    bus.bus.addDrive(kOtherAddress);
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    page.chooseType(1);
    page.child<QLineEdit>("lineEdit_firmware")->setText(writeFile(kApplicationName, pattern(2048)));
    ModalAnswerer answerer;
    answerer.pressButton(automatic ? QMessageBox::No : QMessageBox::Ok);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    page.click(automatic ? "pushButton_autoUpdate" : "pushButton_manualUpdate");

    QCOMPARE(page.updateControls(), QStringLiteral("000000000"));
    page.chooseType(3); // a click on a locked radio does nothing
    QVERIFY(page.child<QRadioButton>("radioButton_1")->isChecked());
    page.child<QSpinBox>("spinBox_motorAddr")->setValue(kOtherAddress);
    page.child<QRadioButton>("radioButton_3")->setChecked(true);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    if (automatic) {
        QCOMPARE(answerer.shown().at(0).text,
                 QStringLiteral("硬件版本不同，你确定要升级吗?\n当前版本为：1235A-485-HB"));
        QTRY_COMPARE_WITH_TIMEOUT(bus.lastRequest().left(2), QByteArray("\x02\xD4", 2), 5000);
    } else {
        QCOMPARE(answerer.shown().at(0).text, QStringLiteral("固件升级成功"));
    }
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    bus.detach();

    // Loader codes are 0xC? and 0xD?; the master's own reads go to the same drive.
    QStringList strays;
    for (const SimJournalEntry &entry : bus.bus.journal()) {
        const quint8 code = quint8(entry.bytes.size() > 1 ? entry.bytes.at(1) : 0);
        const bool loaderCode = (code & 0xE0) == 0xC0;
        if (entry.kind == SimJournalEntry::Request &&
            (entry.address != kAddress || (loaderCode && (code & 0xF0) != 0xD0)))
            strays << QString::fromLatin1(entry.bytes.toHex(' '));
    }
    QVERIFY2(strays.isEmpty(), qPrintable(strays.join(QStringLiteral(", "))));
}

// A drive without the application loader answers its state query with a
// Modbus exception. The preparation ends at that refusal, long before its
// tries (15 s) are used up, names it, and sends nothing more.
void tst_FlashkitPage::stateQueryRefusedWithException()
{
    LoaderBus bus(kAddress);
    bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xD1, -1, 1000, 0, 1}); });
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    page.child<QLineEdit>("lineEdit_firmware")->setText(writeFile(kApplicationName, pattern(10)));
    ModalAnswerer answerer;
    answerer.accept();
    QElapsedTimer clock;
    clock.start();
    page.click("pushButton_autoUpdate");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    QVERIFY2(clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("固件升级失败:功能码不存在"));
    QCOMPARE(updating.size(), 0);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    bus.detach();

    // Each query got the exception (a busy machine may cost a second try
    // before the first answer is seen), none other was sent, and no loader
    // request followed the last refusal. The master's own read of the newly
    // heard drive may.
    const QVector<SimJournalEntry> journal = bus.bus.journal();
    int queries = 0;
    int refusals = 0;
    int lastQuery = -1;
    int lastRefusal = -1;
    for (int i = 0; i < journal.size(); ++i) {
        const SimJournalEntry &entry = journal.at(i);
        const bool loaderCode =
                (quint8(entry.bytes.size() > 1 ? entry.bytes.at(1) : 0) & 0xE0) == 0xC0;
        if (entry.kind == SimJournalEntry::Request && loaderCode) {
            QCOMPARE(entry.bytes.left(2), QByteArray("\x02\xD1", 2));
            ++queries;
            lastQuery = i;
        } else if (entry.kind == SimJournalEntry::Reply && entry.bytes.size() == 5 &&
                   entry.bytes.startsWith(QByteArray::fromHex("02D101"))) {
            ++refusals;
            lastRefusal = i;
        }
    }
    QVERIFY2(queries >= 1 && queries <= 3, qPrintable(QString::number(queries)));
    QCOMPARE(refusals, queries);
    QVERIFY(lastQuery < lastRefusal);
}

void tst_FlashkitPage::manualUpdate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<SimLoaderModel::Layer>("layer");
    QTest::addColumn<int>("refuseFramesWith");
    QTest::addColumn<QString>("result");

    QTest::newRow("application loader waiting")
            << 1 << SimLoaderModel::ApplicationLoader << 0 << QStringLiteral("固件升级成功");
    QTest::newRow("bootloader waiting")
            << 3 << SimLoaderModel::Bootloader << 0 << QStringLiteral("固件升级成功");
    QTest::newRow("frames refused with a CRC error")
            << 1 << SimLoaderModel::ApplicationLoader << 8
            << QStringLiteral("固件升级失败:文件数据CRC校验错误");
}

// No preparation and no question: the task alone on a waiting loader.
void tst_FlashkitPage::manualUpdate()
{
    QFETCH(int, type);
    QFETCH(SimLoaderModel::Layer, layer);
    QFETCH(int, refuseFramesWith);
    QFETCH(QString, result);

    LoaderBus bus(kAddress, layer);
    refuseFrames(bus, refuseFramesWith);
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    page.chooseType(type);
    page.child<QLineEdit>("lineEdit_firmware")
            ->setText(writeFile(type == 3 ? kBootloaderName : kApplicationName, pattern(2048)));
    ModalAnswerer answerer;
    answerer.accept();
    page.click("pushButton_manualUpdate");
    QCOMPARE(page.updateControls(), QStringLiteral("000000000"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    QCOMPARE(answerer.shown().at(0).title, kPrompt);
    QCOMPARE(answerer.shown().at(0).text, result);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    QCOMPARE(page.progress()->maximum(), 4);
    QCOMPARE(bus.requestsStartingWith(QByteArray("\x02\xD1", 2)), 0);
    bus.detach();
}

void tst_FlashkitPage::destroyedWhileBusy_data()
{
    QTest::addColumn<bool>("automatic");

    QTest::newRow("during the preparation") << true;
    QTest::newRow("during the update") << false;
}

// Closing the page mid-way aborts its thread and waits for it: the page
// goes within a fraction of the remaining minutes, and nothing is sent
// afterwards.
void tst_FlashkitPage::destroyedWhileBusy()
{
    QFETCH(bool, automatic);

    LoaderBus bus(kAddress,
                  automatic ? SimLoaderModel::Application : SimLoaderModel::ApplicationLoader);
    if (automatic) // The state query is never answered: 100 tries, 15 s.
        bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xD1, -1, 1000, 0}); });
    QVERIFY(bus.open());
    auto page = std::make_unique<Page>();
    attach(bus, page.get());
    // 60 frames 200 ms apart: 12 s.
    page->child<QSpinBox>("spinBox_frameInterval")->setValue(200);
    page->child<QLineEdit>("lineEdit_firmware")
            ->setText(writeFile(kApplicationName, pattern(60 * 1024)));
    page->click(automatic ? "pushButton_autoUpdate" : "pushButton_manualUpdate");
    if (automatic)
        QTRY_VERIFY_WITH_TIMEOUT(bus.requestsStartingWith(QByteArray("\x02\xD1", 2)) >= 2, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(page->progress()->value() >= 2, 10000);

    bus.detach();
    QElapsedTimer timer;
    timer.start();
    page.reset();
    QVERIFY(timer.elapsed() < 3000);
    const QByteArray anyRequest(1, char(kAddress));
    const int sent = bus.requestsStartingWith(anyRequest);
    QTest::qWait(500);
    QCOMPARE(bus.requestsStartingWith(anyRequest), sent);
}

void tst_FlashkitPage::busClosedEndsTheUpdate_data()
{
    QTest::addColumn<int>("stage");

    QTest::newRow("during the preparation") << int(Preparing);
    QTest::newRow("at a version question") << int(Asking);
    QTest::newRow("during the update") << int(Updating);
}

// With the bus gone, the preparation or update under way ends at once: its
// thread joined, the controls idle, no box; a question still open starts
// nothing when answered. The thread's own end notice comes later, when the
// user may have started the next update: it must leave that one alone.
void tst_FlashkitPage::busClosedEndsTheUpdate()
{
    QFETCH(int, stage);

    LoaderBus bus(kAddress,
                  stage == Updating ? SimLoaderModel::ApplicationLoader
                                    : SimLoaderModel::Application);
    if (stage == Preparing) // The state query is never answered: 100 tries, 15 s.
        bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xD1, -1, 1000, 0}); });
    if (stage == Asking)
        bus.setVersions(0x12351282u, 0x01020200u); // other hardware: a question
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    // 60 frames 200 ms apart: 12 s.
    page.child<QSpinBox>("spinBox_frameInterval")->setValue(200);
    page.child<QLineEdit>("lineEdit_firmware")
            ->setText(writeFile(kApplicationName, pattern(60 * 1024)));
    ModalAnswerer answerer;
    if (stage == Asking)
        answerer.answerWith(QStringLiteral("bus closed, then Yes"), [&page](QWidget *widget) {
            page.onBusClosed();
            qobject_cast<QMessageBox *>(widget)->button(QMessageBox::Yes)->click();
            return true;
        });
    page.click(stage == Updating ? "pushButton_manualUpdate" : "pushButton_autoUpdate");
    switch (stage) {
    case Preparing:
        QTRY_VERIFY_WITH_TIMEOUT(bus.requestsStartingWith(QByteArray("\x02\xD1", 2)) >= 2, 10000);
        page.onBusClosed();
        break;
    case Asking:
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
        break;
    case Updating:
        QTRY_VERIFY_WITH_TIMEOUT(page.progress()->value() >= 2, 10000);
        page.onBusClosed();
        break;
    }

    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    for (const QThread *thread : page.findChildren<QThread *>())
        QVERIFY2(!thread->isRunning(), thread->metaObject()->className());
    QCOMPARE(updating.size(), stage == Updating ? 2 : 0);
    if (stage == Updating)
        QCOMPARE(updating.at(1).at(0).toBool(), false);

    // The next update, started before the old thread's end notice is handed
    // over, runs on.
    page.click("pushButton_manualUpdate");
    QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
    QCOMPARE(page.updateControls(), QStringLiteral("000000000"));
    QVERIFY(page.findChild<FlashkitThread *>()->isRunning());
    QCOMPARE(answerer.shown().size(), stage == Asking ? 1 : 0);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    page.onBusClosed();
    bus.detach();
}

void tst_FlashkitPage::busClosedRightAfterTheUpdateEnded_data()
{
    QTest::addColumn<int>("refuseFramesWith");
    QTest::addColumn<bool>("lineLost");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("entry");

    const QString success = QStringLiteral("固件升级成功");
    const QString crcError = QStringLiteral("固件升级失败:文件数据CRC校验错误");
    QTest::newRow("image written whole")
            << 0 << false << int(RunLogTableModel::Infomation) << success;
    QTest::newRow("frames refused with a CRC error")
            << 8 << false << int(RunLogTableModel::Error) << crcError;
    QTest::newRow("image written whole, then the line lost")
            << 0 << true << int(RunLogTableModel::Infomation) << success;
    QTest::newRow("frames refused, then the line lost")
            << 8 << true << int(RunLogTableModel::Error) << crcError;
}

// The update's thread has ended, but its end notice is still queued when
// the bus goes: the run log has the update's own result, not a failure
// through the bus, and the notice that follows shows no box of its own.
// Closed by the user, that is all; a lost line shows the update's own
// result in a box, as its end notice would have, and nothing about the line.
void tst_FlashkitPage::busClosedRightAfterTheUpdateEnded()
{
    QFETCH(int, refuseFramesWith);
    QFETCH(bool, lineLost);
    QFETCH(int, level);
    QFETCH(QString, entry);

    LoaderBus bus(kAddress, SimLoaderModel::ApplicationLoader);
    refuseFrames(bus, refuseFramesWith);
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    page.child<QLineEdit>("lineEdit_firmware")->setText(writeFile(kApplicationName, pattern(2048)));
    ModalAnswerer answerer;
    if (lineLost)
        answerer.accept();
    takePageLog();

    page.click("pushButton_manualUpdate");
    // Joined without handing over queued events: the end notice stays queued.
    QVERIFY(page.findChild<FlashkitThread *>()->wait(30000));
    if (lineLost)
        page.onBusLost();
    else
        page.onBusClosed();

    QCOMPARE(takePageLog(), QStringList(QStringLiteral("%1 %2").arg(level).arg(entry)));
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    QCOMPARE(updating.size(), 2);
    QCOMPARE(updating.at(1).at(0).toBool(), false);
    QCOMPARE(answerer.shown().size(), 0);

    QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
    QCOMPARE(answerer.shown().size(), lineLost ? 1 : 0);
    if (lineLost) {
        QCOMPARE(answerer.shown().at(0).title, kPrompt);
        QCOMPARE(answerer.shown().at(0).text, entry);
    }
    // Not cut short: the state shown is not the page's to change.
    QCOMPARE(page.text("lineEdit_currentState"), QString());
    QCOMPARE(updating.size(), 2);
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    bus.detach();
}

void tst_FlashkitPage::busLostEndsTheUpdate_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("lineLost"); // else closed by the user

    QTest::newRow("line lost during the preparation") << int(Preparing) << true;
    QTest::newRow("line lost at a version question") << int(Asking) << true;
    QTest::newRow("line lost during the update") << int(Updating) << true;
    QTest::newRow("line lost at the last image frame") << int(LastImageFrame) << true;
    QTest::newRow("line lost at the file end") << int(FileEnd) << true;
    QTest::newRow("closed by the user during the preparation") << int(Preparing) << false;
    QTest::newRow("closed by the user during the update") << int(Updating) << false;
}

// An update cut short by its bus ends as failed, with its run-log line, and
// "当前状态" says it was cut short. A lost line is then told in a box (once
// the bus is closed, not while it closes): the drive may wait in its loader
// and the update can be started again. The user who closed the bus was
// asked already: no box.
void tst_FlashkitPage::busLostEndsTheUpdate()
{
    QFETCH(int, stage);
    QFETCH(bool, lineLost);

    const bool automatic = stage == Preparing || stage == Asking;
    LoaderBus bus(kAddress,
                  automatic ? SimLoaderModel::Application : SimLoaderModel::ApplicationLoader);
    // A withheld reply keeps the update waiting for the whole test.
    FlashkitSettings::setReplyLimit(60000);
    switch (stage) {
    case Preparing: // the state query is never answered: 100 tries, 15 s
        bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xD1, -1, 1000, 0}); });
        break;
    case Asking: // other hardware: a question
        bus.setVersions(0x12351282u, 0x01020200u);
        break;
    case LastImageFrame: // the third of three frames is stored, its reply lost
        bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xDD, 2, 1000, 0}); });
        break;
    case FileEnd:
        bus.loader([](SimLoaderModel &l) { l.rules.append(SimLoaderRule{0xDE, -1, 1000, 0}); });
        break;
    }
    QVERIFY(bus.open());
    Page page;
    attach(bus, &page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    const int frames = stage == Updating ? 60 : 3;
    page.child<QSpinBox>("spinBox_frameInterval")->setValue(stage == Updating ? 200 : 20);
    page.child<QLineEdit>("lineEdit_firmware")
            ->setText(writeFile(kApplicationName, pattern(frames * 1024)));
    ModalAnswerer answerer;
    int shownAtEnd = -1; // boxes before the bus goes
    bool shownWhileEnding = false;
    auto endBus = [&page, &answerer, &shownAtEnd, &shownWhileEnding, lineLost] {
        takePageLog();
        shownAtEnd = answerer.shown().size();
        if (lineLost)
            page.onBusLost();
        else
            page.onBusClosed();
        shownWhileEnding = answerer.shown().size() != shownAtEnd;
    };
    if (stage == Asking)
        answerer.answerWith(QStringLiteral("line lost, then Yes"), [&endBus](QWidget *widget) {
            endBus();
            qobject_cast<QMessageBox *>(widget)->button(QMessageBox::Yes)->click();
            return true;
        });
    if (lineLost)
        answerer.accept();
    page.click(automatic ? "pushButton_autoUpdate" : "pushButton_manualUpdate");
    switch (stage) {
    case Preparing:
        QTRY_VERIFY_WITH_TIMEOUT(bus.requestsStartingWith(QByteArray("\x02\xD1", 2)) >= 2, 10000);
        break;
    case Asking:
        QTRY_VERIFY_WITH_TIMEOUT(answerer.shown().size() >= 1, 30000);
        break;
    case Updating:
        QTRY_VERIFY_WITH_TIMEOUT(page.progress()->value() >= 2, 10000);
        break;
    case LastImageFrame:
        QTRY_VERIFY_WITH_TIMEOUT(bus.requestsStartingWith(QByteArray("\x02\xDD", 2)) == 3, 10000);
        break;
    case FileEnd:
        QTRY_VERIFY_WITH_TIMEOUT(bus.requestsStartingWith(QByteArray("\x02\xDE", 2)) == 1, 10000);
        break;
    }
    if (stage != Asking)
        endBus();

    QCOMPARE(shownAtEnd, stage == Asking ? 1 : 0);
    // The bus is closed before anything is shown.
    QVERIFY(!shownWhileEnding);
    QCOMPARE(takePageLog(), QStringList(kClosedEntry));
    QCOMPARE(page.text("lineEdit_currentState"), kCutShort);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    for (const QThread *thread : page.findChildren<QThread *>())
        QVERIFY2(!thread->isRunning(), thread->metaObject()->className());
    QCOMPARE(updating.size(), automatic ? 0 : 2);
    if (lineLost) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), shownAtEnd + 1, 10000);
        QCOMPARE(answerer.shown().last().title, kPrompt);
        QCOMPARE(answerer.shown().last().text, kLineLost);
    } else {
        QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
        QCOMPARE(answerer.shown().size(), shownAtEnd);
    }
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    bus.detach();
}

void tst_FlashkitPage::refusedWithoutBus_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("busWasOpen"); // opened and closed again before
    QTest::addColumn<bool>("fileChosen");

    QTest::newRow("自动升级") << "pushButton_autoUpdate" << false << true;
    QTest::newRow("手动升级") << "pushButton_manualUpdate" << false << true;
    QTest::newRow("state query") << "pushButton_getState" << false << true;
    QTest::newRow("abnormal-information query") << "pushButton_getAbnormal" << false << true;
    QTest::newRow("自动升级 after the bus closed") << "pushButton_autoUpdate" << true << true;
    QTest::newRow("state query after the bus closed") << "pushButton_getState" << true << true;
    // The bus is the first thing missing: one box, about it.
    QTest::newRow("手动升级, no file chosen") << "pushButton_manualUpdate" << false << false;
}

// Without a bus the update buttons and the queries refuse at once, in a box
// shown before the click returns: nothing is locked, started or sent.
void tst_FlashkitPage::refusedWithoutBus()
{
    QFETCH(QString, button);
    QFETCH(bool, busWasOpen);
    QFETCH(bool, fileChosen);

    Page page;
    Recorder recorder(&page);
    QSignalSpy updating(&page, &Flashkit::UpdateStateChanged);
    if (busWasOpen) {
        page.setBusOpen(true);
        page.setBusOpen(false);
    }
    if (fileChosen)
        page.child<QLineEdit>("lineEdit_firmware")
                ->setText(writeFile(kApplicationName, pattern(2048)));
    page.child<QLineEdit>("lineEdit_currentState")->setText(QStringLiteral("交互状态"));
    ModalAnswerer answerer;
    answerer.accept();
    page.click(qPrintable(button));

    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(answerer.shown().at(0).title, kPrompt);
    QCOMPARE(answerer.shown().at(0).text, kNoBus);
    QCOMPARE(page.updateControls(), QStringLiteral("111111111"));
    for (const QThread *thread : page.findChildren<QThread *>())
        QVERIFY2(!thread->isRunning(), thread->metaObject()->className());
    QCOMPARE(page.text("lineEdit_currentState"), QStringLiteral("交互状态"));
    QCOMPARE(updating.size(), 0);
    QCOMPARE(recorder.frames, QList<QByteArray>());
    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
}

QTEST_MAIN(tst_FlashkitPage)
#include "tst_flashkitpage.moc"
