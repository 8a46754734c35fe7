#include "flashkitsettings.h"
#include "simvendorfunctions.h"
#include "updateactions.h"
#include "updaterig.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(UpdateRig::Route)
Q_DECLARE_METATYPE(SimLoaderModel::Layer)
Q_DECLARE_METATYPE(SimLoaderRule)
Q_DECLARE_METATYPE(SimFaults)

namespace {

constexpr int kAddress = 6;

QByteArray pseudoRandomImage(int nSize, quint32 seed)
{
    QByteArray image(nSize, '\0');
    for (int i = 0; i < nSize; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image[i] = char(seed >> 24);
    }
    return image;
}

// Requests of the journal with that code.
int requestsWithCode(const SimBus &bus, quint8 code)
{
    int count = 0;
    for (const SimJournalEntry &entry : bus.journal())
        count += entry.kind == SimJournalEntry::Request && entry.bytes.size() > 1 &&
                quint8(entry.bytes.at(1)) == code;
    return count;
}

} // namespace

class tst_FlashkitTransfer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wholeImage_data();
    void wholeImage();
    void drivesThatMisbehave_data();
    void drivesThatMisbehave();
    void switchIntoLoader();
    void preemptAfterRestart();
};

void tst_FlashkitTransfer::init()
{
    FlashkitSettings::setPollPeriod(5);
}

void tst_FlashkitTransfer::cleanup()
{
    FlashkitSettings::restoreDefaults();
}

void tst_FlashkitTransfer::wholeImage_data()
{
    QTest::addColumn<UpdateRig::Route>("route");
    QTest::addColumn<int>("updateType");
    QTest::addColumn<SimLoaderModel::Layer>("layer");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("steps");

    QTest::newRow("application, in process")
            << UpdateRig::InProcess << 1 << SimLoaderModel::ApplicationLoader << 87040 << 87;
    QTest::newRow("application, pseudo-terminal")
            << UpdateRig::PseudoTerminal << 1 << SimLoaderModel::ApplicationLoader << 87040 << 87;
    QTest::newRow("bootloader, in process")
            << UpdateRig::InProcess << 3 << SimLoaderModel::Bootloader << 15360 << 17;
}

// The padded file arrives whole: the loader's CRC-32 check passes, what it
// stored equals the file, and the page's progress reaches the step count.
void tst_FlashkitTransfer::wholeImage()
{
    QFETCH(UpdateRig::Route, route);
    QFETCH(int, updateType);
    QFETCH(SimLoaderModel::Layer, layer);
    QFETCH(int, size);
    QFETCH(int, steps);

    UpdateRig rig(route, kAddress, layer);
    QVERIFY(rig.open());
    const QByteArray image = pseudoRandomImage(size, 2024);
    QSignalSpy initSpy(&rig.thread, &FlashkitThread::initFinished);
    QVERIFY(rig.thread.init(kAddress, updateType, image));
    QCOMPARE(initSpy.value(0).value(0).toInt(), steps);
    rig.thread.start();
    QVERIFY(rig.thread.wait(120000));

    QCOMPARE(rig.thread.getErrorCode(), 0);
    QVERIFY(rig.thread.getResult());
    QTRY_COMPARE_WITH_TIMEOUT(rig.steps, steps, 5000);
    QByteArray stored;
    bool complete = false;
    rig.loader([&](SimLoaderModel &l) {
        stored = l.image;
        complete = l.imageComplete;
    });
    QVERIFY(complete);
    QCOMPARE(stored.size(), image.size());
    QVERIFY(stored == image);
}

void tst_FlashkitTransfer::drivesThatMisbehave_data()
{
    QTest::addColumn<SimLoaderRule>("rule");
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("frameSends"); // data frames on the wire
    QTest::addColumn<int>("replyLimit");

    // 3 frames: start, frames 0..2, file end.
    QTest::newRow("frame refused twice")
            << SimLoaderRule{0xDD, 1, 2, 7} << SimFaults() << true << 0 << 5 << 300;
    QTest::newRow("frame refused three times")
            << SimLoaderRule{0xDD, 1, 3, 7} << SimFaults() << false << 7 << 4 << 300;
    QTest::newRow("start refused three times")
            << SimLoaderRule{0xD3, -1, 3, 9} << SimFaults() << false << 9 << 0 << 300;
    QTest::newRow("file end refused twice")
            << SimLoaderRule{0xDE, -1, 2, 8} << SimFaults() << true << 0 << 3 << 300;
    QTest::newRow("frame reply lost")
            << SimLoaderRule{0xDD, 2, 1, 0} << SimFaults() << true << 0 << 4 << 2500;
    SimFaults silent;
    silent.silent = true;
    QTest::newRow("never answers") << SimLoaderRule() << silent << false << 255 << 0 << 300;
    SimFaults badCrc;
    badCrc.badCrc = true;
    QTest::newRow("bad CRC") << SimLoaderRule() << badCrc << false << 255 << 0 << 300;
}

// Resends and give-ups through the master, with a short reply limit.
void tst_FlashkitTransfer::drivesThatMisbehave()
{
    QFETCH(SimLoaderRule, rule);
    QFETCH(SimFaults, faults);
    QFETCH(bool, result);
    QFETCH(int, errorCode);
    QFETCH(int, frameSends);
    QFETCH(int, replyLimit);

    // A lost reply holds the bus for the master's own reply wait (2 s), so
    // the resend must not come earlier than that.
    FlashkitSettings::setReplyLimit(replyLimit);
    UpdateRig rig(UpdateRig::InProcess, kAddress, SimLoaderModel::ApplicationLoader);
    rig.loader([&rule](SimLoaderModel &l) { l.rules << rule; });
    rig.drive->setFaults(faults);
    QVERIFY(rig.open());
    const QByteArray image = pseudoRandomImage(3072, 77);
    QVERIFY(rig.thread.init(kAddress, 1, image));
    rig.thread.start();
    QVERIFY(rig.thread.wait(60000));

    QCOMPARE(rig.thread.getResult(), result);
    QCOMPARE(rig.thread.getErrorCode(), errorCode);
    rig.master.stop();
    QCOMPARE(requestsWithCode(rig.bus, 0xDD), frameSends);
    QByteArray stored;
    int repeated = 0;
    rig.loader([&](SimLoaderModel &l) {
        stored = l.image;
        repeated = l.repeatedFrames;
    });
    if (result) {
        QVERIFY(stored == image);
        QCOMPARE(repeated, rule.status == 0 ? rule.times : 0);
    }
}

namespace {

// Sends an action through the master and hands it every reply, as the page
// does with its own queries.
void wire(UpdateRig &rig, AbstractUpdateAction *action)
{
    QObject::connect(action, &AbstractUpdateAction::ReadySend, &rig.master,
                     &Fieldlink::DirectSendData, Qt::DirectConnection);
    QObject::connect(
            &rig.master, &Fieldlink::frameArrive, action,
            [action](const DataFrame &frame) {
                if (frame.direction == DataFrame::Received)
                    action->ParseDatas(frame.datas);
            },
            Qt::DirectConnection);
}

// The send thread hands frames to what was wired until the master stops: it
// stops before the test's actions (and spies) on the stack go.
auto stopBeforeLeaving(UpdateRig &rig)
{
    return qScopeGuard([&rig] { rig.master.stop(); });
}

} // namespace

// A running application switched by "upda" answers nothing; the switch
// counts as done after half a second and the loader then reports that it
// waits for an image.
void tst_FlashkitTransfer::switchIntoLoader()
{
    UpdateRig rig(UpdateRig::InProcess, kAddress, SimLoaderModel::Application);
    QVERIFY(rig.open());
    ChangeToUpdateState change(kAddress, 3);
    QueryUpdateState query(kAddress, 3);
    wire(rig, &change);
    wire(rig, &query);
    QSignalSpy stateSpy(&query, &QueryUpdateState::recvState);
    const auto stopBus = stopBeforeLeaving(rig);

    change.exec();
    QTRY_VERIFY_WITH_TIMEOUT(change.isFinished(), 5000);
    QCOMPARE(change.getStatus(), 0);
    query.exec();
    QTRY_VERIFY_WITH_TIMEOUT(query.isFinished(), 5000);
    QCOMPARE(stateSpy.value(0).value(0).toInt(), int(SimLoaderModel::WaitingForUpdate));
}

// A drive restarted through "RST\0" is caught by preempts sent until one is
// answered.
void tst_FlashkitTransfer::preemptAfterRestart()
{
    UpdateRig rig(UpdateRig::InProcess, kAddress, SimLoaderModel::Application);
    rig.drive->withState([](SimDriveState &s) { s.model<SimCommands>().bootMs = 200; });
    rig.loader([](SimLoaderModel &l) { l.preemptWindowMs = 5000; }); // a slow machine's margin
    QVERIFY(rig.open());
    ResetMotor reset(kAddress, 3);
    ChangeToPreemptMode preempt(kAddress, 2);
    wire(rig, &reset);
    wire(rig, &preempt);
    const auto stopBus = stopBeforeLeaving(rig);

    reset.exec();
    QVERIFY(reset.isFinished());
    int tries = 0;
    for (; tries < 40 && !preempt.isFinished(); ++tries) {
        preempt.exec();
        QTest::qWait(100);
    }
    QVERIFY2(preempt.isFinished(), "never caught");
    QVERIFY(tries > 1); // the first preempt fell into the boot silence
    SimLoaderModel::Layer layer = SimLoaderModel::Application;
    rig.loader([&layer](SimLoaderModel &l) { layer = l.layer; });
    QCOMPARE(layer, SimLoaderModel::Bootloader);
}

QTEST_GUILESS_MAIN(tst_FlashkitTransfer)
#include "tst_flashkittransfer.moc"
