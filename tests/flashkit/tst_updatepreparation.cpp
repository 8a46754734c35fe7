/*
 * Tests the preparation that comes before a firmware update. NormalUpdatePreparation and
 * AbnormalUpdatePreparation read hardware and software versions out of a firmware file name, check
 * the drive's hardware version against the file's, and compare the two software versions.
 * UpdatePrepareThread runs a preparation of a chosen update type against the simulated drive of a
 * LoaderBus. PrepareRig wires the thread and the bus so that the thread's frames and the bus's
 * replies both pass on the preparation thread. The checks are also driven with versions set by
 * hand, and FlashkitSettings, which one test shortens, is restored after every test.
 */
#include "flashkitsettings.h"
#include "loaderbus.h"
#include "simvendorfunctions.h"
#include "updateactions.h"
#include "updatepreparation.h"
#include "updatepreparethread.h"

#include <QElapsedTimer>
#include <QtTest>

// Registered so both types can be QTest data columns that QFETCH reads back.
Q_DECLARE_METATYPE(SimLoaderModel::Layer)
Q_DECLARE_METATYPE(SimLoaderRule)

namespace {

// The address of every rig and preparation; the request prefixes counted below start with this
// byte, 0x04.
constexpr int kAddress = 4;
// The application image whose parsed versions fileVersions expects; the drive tests prepare with
// it too.
const QString kApplicationFile = QStringLiteral("/firmware/KVQ1234A-485-HB_V1.2.3.bin");
// The bootloader image, prepared with update type 3.
const QString kBootloaderFile = QStringLiteral("/firmware/MOXTRE123_485_V1.2.3.bin");

// A preparation's thread on the loader bus: its frames to the master, the
// bus's replies back on the send thread.
struct PrepareRig
{
    // By default the simulated drive starts in its application layer; prepareOnDrive checks which
    // layer is listening after the run.
    explicit PrepareRig(SimLoaderModel::Layer layer = SimLoaderModel::Application)
        : bus(kAddress, layer)
    {
        // A direct connection hands each frame to the master at once, on the preparation thread. A
        // queued one would need an event loop, and the test thread sits blocked in wait()
        // meanwhile.
        QObject::connect(&thread, &UpdatePrepareThread::ReadySend, &bus.master,
                         &Fieldlink::DirectSendData, Qt::DirectConnection);
        // Replies from the bus go straight into the thread's ParseDatas.
        bus.attach([this](const QByteArray &datas) { thread.ParseDatas(datas); });
    }
    // The thread is aborted and joined before the bus callback, which captures this rig, is
    // detached. The thread member is then destroyed before the bus it talks to.
    ~PrepareRig()
    {
        thread.abort();
        thread.wait();
        bus.detach();
    }
    // Returns false if prepare refuses or if the thread runs longer than 60 s. True only means the
    // run ended; its outcome is read with getResult and getErrorCode.
    bool run(int nUpdateType, const QString &file)
    {
        if (!thread.prepare(kAddress, nUpdateType, file))
            return false;
        thread.start();
        return thread.wait(60000);
    }

    // Declared before thread, so it is built first and gives the constructor's connect a live
    // master, and it is destroyed last.
    LoaderBus bus;
    UpdatePrepareThread thread;
};

// A preparation whose versions are set by hand, to test its checks.
template<class Preparation> struct Versions : Preparation
{
    using Preparation::Preparation;
    // Writes the versions that a preparation otherwise takes from its file and its drive, so the
    // checks can run without either.
    void set(int fileHard, int curHard, int fileSoft, int curSoft)
    {
        this->fileHardVersion = fileHard;
        this->curHardVersion = curHard;
        this->fileSoftVersion = fileSoft;
        this->curSoftVersion = curSoft;
    }
};

} // namespace

class tst_UpdatePreparation : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void fileVersions_data();
    void fileVersions();
    void hardwareCheck_data();
    void hardwareCheck();
    void softwareComparison_data();
    void softwareComparison();
    void withoutPreparation();
    void prepareOnDrive_data();
    void prepareOnDrive();
    void driveThatFails_data();
    void driveThatFails();
    void abortEndsWaits();
};

// Qt Test calls this after each test function, undoing the shortened limits that driveThatFails
// sets.
void tst_UpdatePreparation::cleanup()
{
    FlashkitSettings::restoreDefaults();
}

void tst_UpdatePreparation::fileVersions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("hardware");
    QTest::addColumn<quint32>("software");

    QTest::newRow("application, variant and class")
            << kApplicationFile << 0x12341282u << 0x01020300u;
    QTest::newRow("bootloader") << kBootloaderFile << 0x01230200u << 0x01020300u;
    QTest::newRow("service pack, dots in the version")
            << "KVQ1234-232-B_V2.0.10.sp1.bin" << 0x12340302u << 0x02000AC1u;
    // The folder's own "_" and "." do not count.
    QTest::newRow("folder with separators")
            << "/tmp/a_V9.9.9.x/KVQ1234A-485-HB_V1.2.3.bin" << 0x12341282u << 0x01020300u;
}

// init alone parses the file name, with no drive taking part; the address passed in comes back
// from getAddr.
void tst_UpdatePreparation::fileVersions()
{
    QFETCH(QString, file);
    QFETCH(quint32, hardware);
    QFETCH(quint32, software);

    NormalUpdatePreparation preparation;
    preparation.init(kAddress, file);
    QCOMPARE(quint32(preparation.getFileHardVersion()), hardware);
    QCOMPARE(quint32(preparation.getFileSoftVersion()), software);
    QCOMPARE(preparation.getAddr(), kAddress);
}

void tst_UpdatePreparation::hardwareCheck_data()
{
    QTest::addColumn<int>("kind"); // 1 normal, 2 abnormal family 3, 3 abnormal family 2
    QTest::addColumn<quint32>("file");
    QTest::addColumn<quint32>("drive");
    QTest::addColumn<bool>("passes");

    QTest::newRow("normal, equal") << 1 << 0x12341282u << 0x12341282u << true;
    QTest::newRow("normal, other model letter") << 1 << 0x12341282u << 0x12341283u << false;
    QTest::newRow("abnormal app, other board") << 2 << 0x12341282u << 0x12351282u << false;
    // Bits 8-11 hold 0x2 in both values, so this row passes even though other bits differ. In the
    // next row 0x01230300 holds 0x3 there and fails.
    QTest::newRow("bootloader, differs outside bits 8-11")
            << 3 << 0x01230200u << 0x7F23F2FFu << true;
    QTest::newRow("bootloader, other interface") << 3 << 0x01230200u << 0x01230300u << false;
}

void tst_UpdatePreparation::hardwareCheck()
{
    QFETCH(int, kind);
    QFETCH(quint32, file);
    QFETCH(quint32, drive);
    QFETCH(bool, passes);

    // Both kinds are built for each row, but only the one picked by kind is checked. Kinds 2 and 3
    // differ only in the family passed to the abnormal preparation.
    Versions<NormalUpdatePreparation> normal;
    Versions<AbnormalUpdatePreparation> abnormal(kind == 3
                                                         ? AbstractUpdateAction::FamilyBootloader
                                                         : AbstractUpdateAction::FamilyApplication);
    // The unsigned test values go in through int, so patterns with the top bit set arrive as
    // negative numbers.
    normal.set(int(file), int(drive), 0, 0);
    abnormal.set(int(file), int(drive), 0, 0);
    QCOMPARE(kind == 1 ? normal.checkHardwareVersion() : abnormal.checkHardwareVersion(), passes);
}

void tst_UpdatePreparation::softwareComparison_data()
{
    QTest::addColumn<quint32>("file");
    QTest::addColumn<quint32>("drive");
    QTest::addColumn<int>("result");

    QTest::newRow("newer") << 0x01020400u << 0x01020300u << 1;
    QTest::newRow("older") << 0x01020300u << 0x01020400u << -1;
    QTest::newRow("equal") << 0x01020300u << 0x01020300u << 0;
    // Major 128 and above set the top bit: still newer than 1.x.
    QTest::newRow("major 200 against 1") << 0xC8000000u << 0x01000000u << 1;
    QTest::newRow("major 1 against 200") << 0x01000000u << 0xC8000000u << -1;
}

void tst_UpdatePreparation::softwareComparison()
{
    QFETCH(quint32, file);
    QFETCH(quint32, drive);
    QFETCH(int, result);

    Versions<NormalUpdatePreparation> preparation;
    // int(0xC8000000) is negative, so comparing majors as signed ints would rank 200.x below 1.x;
    // the rows expect 1, and -1 the other way round.
    preparation.set(0, 0, int(file), int(drive));
    QCOMPARE(preparation.compareSoftwareVersion(), result);
}

// Before the first prepare, and for a type without a preparation: frames are
// ignored, the checks fail, a run fails as not initialised.
void tst_UpdatePreparation::withoutPreparation()
{
    UpdatePrepareThread thread;
    // A reply is reported as taken (true) even when no preparation is behind it.
    QVERIFY(thread.ParseDatas(loaderReply(kAddress, 0xD8, 1)));
    QVERIFY(!thread.checkHardwareVersion());
    QCOMPARE(thread.compareSoftwareVersion(), -1);
    QVERIFY(thread.curHardVersionText().isEmpty());
    // Update type 4 has no preparation, so prepare refuses it. The thread, started anyway, still
    // ends and reports 254.
    QVERIFY(!thread.prepare(kAddress, 4, kApplicationFile));
    thread.start();
    QVERIFY(thread.wait(10000));
    QVERIFY(!thread.getResult());
    QCOMPARE(thread.getErrorCode(), 254);

    // A preparation never given init fails exec with the same 254.
    NormalUpdatePreparation bare;
    QVERIFY(!bare.exec());
    QCOMPARE(bare.getErrorCode(), 254);
}

void tst_UpdatePreparation::prepareOnDrive_data()
{
    QTest::addColumn<int>("updateType");
    QTest::addColumn<QString>("file");
    QTest::addColumn<SimLoaderModel::Layer>("caught"); // the layer listening afterwards
    QTest::addColumn<int>("minMs"); // the drive's silences that must be waited out

    // The application switches without a reply: passed half a second later.
    QTest::newRow("normal") << 1 << kApplicationFile << SimLoaderModel::ApplicationLoader << 500;
    // The restart keeps the drive deaf 500 ms; the preempt lands in the window after it.
    QTest::newRow("preempt, application loader")
            << 2 << kApplicationFile << SimLoaderModel::ApplicationLoader << 500;
    // The bootloader preempt runs with the bootloader image rather than the application one.
    QTest::newRow("preempt, bootloader")
            << 3 << kBootloaderFile << SimLoaderModel::Bootloader << 500;
}

// Against the simulated drive: the loader of the type listens afterwards
// and the drive's versions are read.
void tst_UpdatePreparation::prepareOnDrive()
{
    QFETCH(int, updateType);
    QFETCH(QString, file);
    QFETCH(SimLoaderModel::Layer, caught);
    QFETCH(int, minMs);

    PrepareRig rig;
    // The drive's hardware equals the application file's and its software is one step below. So
    // the expected texts are "1234A-485-HB" and "1.2.2", and comparing with the file's 1.2.3 gives
    // 1.
    rig.bus.setVersions(0x12341282, 0x01020200);
    QVERIFY(rig.bus.open());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(rig.run(updateType, file));
    QVERIFY2(rig.thread.getResult(), qPrintable(QString::number(rig.thread.getErrorCode())));
    // The lower bound shows that the drive's silences were waited out, not skipped.
    QVERIFY(timer.elapsed() >= minMs);
    QCOMPARE(rig.thread.getErrorCode(), 0);
    SimLoaderModel::Layer layer = SimLoaderModel::Application;
    // Reads the simulated loader's layer after the run, to see which loader took over.
    rig.bus.loader([&](SimLoaderModel &l) { layer = l.layer; });
    QCOMPARE(layer, caught);
    QCOMPARE(rig.thread.curHardVersionText(), QStringLiteral("1234A-485-HB"));
    QCOMPARE(rig.thread.curSoftVersionText(), QStringLiteral("1.2.2"));
    QCOMPARE(rig.thread.compareSoftwareVersion(), 1);
}

// Each row gives the update type, a rule for the simulated loader, a command whose status is
// forced to 7 (0 for none), the expected error code, and a request prefix with the number of times
// it must be sent.
void tst_UpdatePreparation::driveThatFails_data()
{
    QTest::addColumn<int>("updateType");
    QTest::addColumn<SimLoaderRule>("rule");
    QTest::addColumn<quint8>("refusedCode");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QByteArray>("counted");
    QTest::addColumn<int>("count");

    // Request prefixes: the address byte, then the command byte.
    const QByteArray query("\x04\xD1", 2);
    const QByteArray preempt("\x04\xD2", 2);
    const QByteArray hardware("\x04\xD8", 2);
    // Five unanswered state queries, as many as the shortened tries allow, end in 255.
    QTest::newRow("state query never answered")
            << 1 << SimLoaderRule{0xD1, -1, 1000, 0} << quint8(0) << 255 << query << 5;
    QTest::newRow("preempt never answered")
            << 2 << SimLoaderRule{0xD2, -1, 1000, 0} << quint8(0) << 255 << preempt << 5;
    // The hardware-version request is sent once and is not resent before the run fails with 255.
    QTest::newRow("hardware version lost")
            << 1 << SimLoaderRule{0xD8, -1, 1000, 0} << quint8(0) << 255 << hardware << 1;
    // With no rule, the drive refuses the hardware-version request with status 7, which becomes
    // the error code.
    QTest::newRow("hardware version refused")
            << 1 << SimLoaderRule() << quint8(0xD8) << 7 << hardware << 1;
    QTest::newRow("hardware version refused with an exception")
            << 1 << SimLoaderRule{0xD8, -1, 1000, 0, 4} << quint8(0) << 0x104 << hardware << 1;
    // Until the restart takes, the application may answer the preempt.
    QTest::newRow("preempt refused with exceptions: the tries go on")
            << 2 << SimLoaderRule{0xD2, -1, 1000, 0, 1} << quint8(0) << 255 << preempt << 5;
}

// Shortened limits: five tries of the state or preempt request, 800 ms for
// a reply; a step is never resent, a refusal gives the drive's status, an
// exception's status likewise.
void tst_UpdatePreparation::driveThatFails()
{
    QFETCH(int, updateType);
    QFETCH(SimLoaderRule, rule);
    QFETCH(quint8, refusedCode);
    QFETCH(int, errorCode);
    QFETCH(QByteArray, counted);
    QFETCH(int, count);

    // Five tries, a 150 ms try period and an 800 ms reply limit keep the failing rows short;
    // cleanup restores the defaults.
    FlashkitSettings::setPrepareTries(5);
    FlashkitSettings::setPrepareTryPeriod(150);
    FlashkitSettings::setPrepareReplyLimit(800);
    PrepareRig rig;
    rig.bus.loader([&](SimLoaderModel &l) { l.rules.append(rule); });
    // A zero refusedCode leaves every status as the drive gives it.
    if (refusedCode)
        rig.bus.state(
                [&](SimDriveState &s) { s.model<SimLoaderCodes>().statusFor[refusedCode] = 7; });
    QVERIFY(rig.bus.open());
    QVERIFY(rig.run(updateType, kApplicationFile));
    QVERIFY(!rig.thread.getResult());
    QCOMPARE(rig.thread.getErrorCode(), errorCode);
    QCOMPARE(rig.bus.requestsStartingWith(counted), count);
    // Whatever the failure, no request with command byte 0xD7 reaches the drive.
    QCOMPARE(rig.bus.requestsStartingWith(QByteArray("\x04\xD7", 2)), 0);
}

// A preparation waiting on a silent drive ends at once when aborted, and a
// new prepare is refused while it runs.
void tst_UpdatePreparation::abortEndsWaits()
{
    PrepareRig rig;
    // The drive never replies, so the thread stays waiting for a state-query reply.
    rig.bus.state([](SimDriveState &s) { s.faults.silent = true; });
    QVERIFY(rig.bus.open());
    QVERIFY(rig.thread.prepare(kAddress, 1, kApplicationFile));
    rig.thread.start();
    // Waits until the first state query is out, so the abort below lands during a wait.
    QTRY_VERIFY_WITH_TIMEOUT(rig.bus.requestsStartingWith(QByteArray("\x04\xD1", 2)) > 0, 10000);
    // A second prepare is refused while the first one runs.
    QVERIFY(!rig.thread.prepare(kAddress, 2, kApplicationFile));
    QElapsedTimer timer;
    timer.start();
    rig.thread.abort();
    QVERIFY(rig.thread.wait(5000));
    // Finishing under 2 s shows the abort cut the wait short, instead of the thread running out
    // its tries.
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!rig.thread.getResult());
    // An aborted run reports 255, the same code as an unanswered request.
    QCOMPARE(rig.thread.getErrorCode(), 255);
}

// Builds a QCoreApplication, with no GUI, and runs the slots.
QTEST_GUILESS_MAIN(tst_UpdatePreparation)
#include "tst_updatepreparation.moc"
