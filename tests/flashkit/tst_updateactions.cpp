/*
 * Tests each update action alone, with no bus: a factory builds the action, exec() makes it emit
 * ReadySend, and the test records that emission or answers from inside it. It then checks what
 * ParseDatas, isFinished, getStatus and the value signals report. The frame tests compare the
 * exact bytes and reply timeout for family 3, whose codes are 0xD_, and family 2, whose codes are
 * 0xC_. Further tests cover status clearing on a repeated exec(), replies that arrive during the
 * emission, actions that need no reply, re-aimed queries, and the update-state switch's echo,
 * refusal and silent completion.
 */
#include "updateactions.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using ActionMaker = std::function<AbstractUpdateAction *()>;
// Registering the factory type lets data rows carry a function, so each test function builds its
// own fresh action and owns it through unique_ptr.
Q_DECLARE_METATYPE(ActionMaker)

namespace {

// 1024 data bytes that differ from frame to frame position.
QByteArray frameData()
{
    // Byte i holds i*7+3 cut to 8 bits, so byte 0 is 0x03, byte 1 is 0x0A and byte 37 is
    // 262-256=6.
    QByteArray data(1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    return data;
}

// A coded reply as the master delivers it: address, code, one unused byte,
// status, 32-bit value, two CRC bytes (not examined).
QByteArray codedReply(const char *hexHead, quint8 status, quint32 value)
{
    // For example, codedReply("05D1", 0, 2) gives 05 D1 00 00 00 00 00 02 12 34, ten bytes in all.
    // The parse rows cut this to nine bytes or extend it to eleven to test the length check.
    QByteArray reply = QByteArray::fromHex(hexHead);
    reply.append(char(0)).append(char(status));
    for (int shift = 24; shift >= 0; shift -= 8)
        reply.append(char(quint8(value >> shift)));
    return reply.append("\x12\x34", 2);
}

// Records every frame an action hands on, and whether the action already
// counted as finished or refused at that moment.
struct SendRecorder
{
    // The four lists run in parallel: entry i of each list belongs to the i-th ReadySend emission.
    QList<QByteArray> frames;
    QList<int> timeouts;
    QList<bool> finishedAtSend;
    QList<int> statusAtSend;

    void attach(AbstractUpdateAction *action)
    {
        // The lambda runs during the emission because sender and receiver share the test thread,
        // so isFinished and getStatus show the action's state at the moment its frame leaves.
        QObject::connect(action, &AbstractUpdateAction::ReadySend, action,
                         [this, action](const QByteArray &datas, int nTimeoutMS) {
                             frames << datas;
                             timeouts << nTimeoutMS;
                             finishedAtSend << action->isFinished();
                             statusAtSend << action->getStatus();
                         });
    }
};

} // namespace

class tst_UpdateActions : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void execClearsBeforeSending();
    void replyDuringSendIsKept();
    void actionsWithoutReply();
    void parseCodedReply_data();
    void parseCodedReply();
    void reaimedAction();
    void updateStateSwitch_data();
    void updateStateSwitch();
    void updateStateSwitchInSilence();
};

void tst_UpdateActions::frames_data()
{
    QTest::addColumn<ActionMaker>("make");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("timeout");

    const QByteArray data = frameData();
    // Each row carries the factory, the exact bytes expected from one exec(), and the reply
    // timeout passed with them.
    auto row = [](const QByteArray &name, ActionMaker make, const QByteArray &frame, int timeout) {
        QTest::newRow(name.constData()) << make << frame << timeout;
    };
    // The same actions run in both families; each loader code is the application code minus 0x10,
    // for example D1 and C1.
    for (int family : {3, 2}) {
        const bool app = family == 3;
        auto hex = [app](const char *appHex, const char *loaderHex) {
            return QByteArray::fromHex(app ? appHex : loaderHex);
        };
        const QByteArray tag = app ? "app " : "loader ";
        auto name = [&tag](const QByteArray &what) { return tag + what; };
        row(
                name("query state"), [family] { return new QueryUpdateState(1, family); },
                hex("01D1", "01C1"), 50);
        row(
                name("preempt"), [family] { return new ChangeToPreemptMode(1, family); },
                hex("01D2", "01C2"), 50);
        // The size 87040 is 0x00015400 and follows the address 07 and code D3 in big-endian order.
        row(
                name("start 87040"), [family] { return new StartUpdateAction(7, family, 87040); },
                hex("07D300015400", "07C300015400"), 2000);
        // The index byte comes first, then its complement: 5 gives 05 FA (255-5=250), 0 gives 00
        // FF and 99 gives 63 9C, followed by the 1024 data bytes.
        row(
                name("frame index 5"),
                [family, data] { return new SendFrameAction(9, family, 1, 5, data); },
                hex("09DD05FA", "09CD05FA") + data, 2000);
        row(
                name("frame index 0"),
                [family, data] { return new SendFrameAction(9, family, 0, 0, data); },
                hex("09DD00FF", "09CD00FF") + data, 2000);
        row(
                name("frame index 99"),
                [family, data] { return new SendFrameAction(9, family, 2, 99, data); },
                hex("09DD639C", "09CD639C") + data, 2000);
        // Address 247 is F7 and the CRC 0xCBF43926 goes out big-endian; the size 3072 and the
        // third argument do not appear in the frame.
        row(
                name("file end"),
                [family] { return new FileEndAction(247, family, 1, 3072, 0xCBF43926u); },
                hex("F7DECBF43926", "F7CECBF43926"), 2000);
        row(
                name("abnormal info"), [family] { return new GetAbnormalInfo(2, family); },
                hex("02DB", "02CB"), 2000);
        // Version types 0 to 4 select the codes in table order, so type 0 maps to D8 or C8 rather
        // than D5.
        const char *versionApp[] = {"02D8", "02D5", "02D6", "02D7", "02D9"};
        const char *versionLoader[] = {"02C8", "02C5", "02C6", "02C7", "02C9"};
        for (int type = 0; type < 5; ++type) {
            const QByteArray what = "version type " + QByteArray::number(type);
            row(
                    name(what), [family, type] { return new GetVersionActionEx(2, family, type); },
                    hex(versionApp[type], versionLoader[type]), 2000);
        }
    }
    row(
            "update state switch", [] { return new ChangeToUpdateState(1, 3); },
            QByteArray::fromHex("0165100006000204"
                                "75706461"),
            50);
    // Kinds 1 and 2 send only the address and a code; kind 3 uses the same 0x65 layout as the
    // update-state switch.
    row(
            "reset kind 1", [] { return new ResetMotor(3, 1); }, QByteArray::fromHex("03CA"), 50);
    row(
            "reset kind 2", [] { return new ResetMotor(3, 2); }, QByteArray::fromHex("03DA"), 50);
    row(
            "reset kind 3", [] { return new ResetMotor(3, 3); },
            QByteArray::fromHex("0365100004000204"
                                "52535400"),
            50);
}

void tst_UpdateActions::frames()
{
    QFETCH(ActionMaker, make);
    QFETCH(QByteArray, frame);
    QFETCH(int, timeout);

    std::unique_ptr<AbstractUpdateAction> action(make());
    SendRecorder recorder;
    recorder.attach(action.get());
    // One exec() must produce exactly one frame.
    QVERIFY(action->exec());
    QCOMPARE(recorder.frames.size(), 1);
    QCOMPARE(recorder.frames.first().toHex(), frame.toHex());
    QCOMPARE(recorder.timeouts.first(), timeout);
}

// A second exec() of an action that was finished or refused starts afresh:
// at the moment its frame leaves it is neither.
void tst_UpdateActions::execClearsBeforeSending()
{
    // The sequence gives five sends: the frame, the frame again after a refusal with 7, the query,
    // the query again after finishing, and the query once more after an exception refusal.
    SendFrameAction frame(1, 3, 0, 0, frameData());
    QueryUpdateState state(1, 3);
    SendRecorder recorder;
    recorder.attach(&frame);
    recorder.attach(&state);

    frame.exec();
    QVERIFY(!frame.ParseDatas(codedReply("01DD", 7, 0)));
    QCOMPARE(frame.getStatus(), 7);
    frame.exec();
    state.exec();
    QVERIFY(state.ParseDatas(codedReply("01D1", 0, 1)));
    QVERIFY(state.isFinished());
    state.exec();
    // An exception reply has five bytes: address, code, exception code and two CRC bytes.
    QVERIFY(!state.ParseDatas(QByteArray::fromHex("01D1011234")));
    QVERIFY(state.isRefusedByException());
    state.exec();

    QCOMPARE(recorder.statusAtSend, QList<int>({0, 0, 0, 0, 0}));
    QCOMPARE(recorder.finishedAtSend, QList<bool>({false, false, false, false, false}));
    QVERIFY(!state.isFinished());
    QVERIFY(!state.isRefusedByException());
    QCOMPARE(state.getStatus(), 0);
    QCOMPARE(frame.getStatus(), 0);
}

// The bus may deliver the reply on its own thread before the emission of the
// request has returned; the action must still count it.
void tst_UpdateActions::replyDuringSendIsKept()
{
    SendFrameAction frame(4, 2, 0, 1, frameData());
    // The reply arrives inside the emission, before exec() returns, so this fails if exec() resets
    // the action after sending.
    connect(&frame, &AbstractUpdateAction::ReadySend, &frame,
            [&frame] { frame.ParseDatas(codedReply("04CD", 0, 0)); });
    frame.exec();
    QVERIFY(frame.isFinished());

    QueryUpdateState state(4, 2);
    connect(&state, &AbstractUpdateAction::ReadySend, &state,
            [&state] { state.ParseDatas(codedReply("04C1", 9, 0)); });
    state.exec();
    QVERIFY(!state.isFinished());
    QCOMPARE(state.getStatus(), 9);
}

// A block end sends nothing and a reset awaits no reply: both are finished
// as soon as they ran.
void tst_UpdateActions::actionsWithoutReply()
{
    ResetMotor reset(5, 3);
    QVERIFY(!reset.isFinished());
    // The reset is finished as soon as exec() runs, with no reply.
    reset.exec();
    QVERIFY(reset.isFinished());

    BlockEndAction blockEnd(5, 3, 0, 100);
    SendRecorder recorder;
    recorder.attach(&blockEnd);
    QVERIFY(!blockEnd.isFinished());
    // The block end succeeds and finishes without emitting ReadySend, as the empty recorder shows.
    QVERIFY(blockEnd.exec());
    QVERIFY(blockEnd.isFinished());
    QVERIFY(recorder.frames.isEmpty());
    // Even though it sent nothing, the block end accepts a frame from its own address 05 and
    // rejects one from address 06.
    QVERIFY(blockEnd.ParseDatas(QByteArray::fromHex("05DD000000000000ABCD")));
    QVERIFY(!blockEnd.ParseDatas(QByteArray::fromHex("06DD000000000000ABCD")));
}

void tst_UpdateActions::parseCodedReply_data()
{
    QTest::addColumn<ActionMaker>("make");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("status");
    // Arguments of the value signal the action has; an empty list means none may be emitted.
    QTest::addColumn<QVariantList>("emitted"); // arguments of the value signal; empty = none

    const QByteArray data = frameData();
    auto state = [] { return new QueryUpdateState(5, 3); };
    auto frame = [data] { return new SendFrameAction(5, 3, 0, 3, data); };
    auto loaderVersion = [] { return new GetVersionActionEx(5, 2, 2); };
    auto abnormal = [] { return new GetAbnormalInfo(5, 3); };

    QTest::newRow("state accepted")
            << ActionMaker(state) << codedReply("05D1", 0, 2) << true << 0 << QVariantList{2};
    QTest::newRow("another address")
            << ActionMaker(state) << codedReply("06D1", 0, 2) << false << 0 << QVariantList{};
    QTest::newRow("another code") << ActionMaker(state) << codedReply("05D2", 0, 2) << false << 0
                                  << QVariantList{};
    QTest::newRow("other family's code")
            << ActionMaker(state) << codedReply("05C1", 0, 2) << false << 0 << QVariantList{};
    QTest::newRow("frame refused with 7")
            << ActionMaker(frame) << codedReply("05DD", 7, 0) << false << 7 << QVariantList{};
    QTest::newRow("frame accepted")
            << ActionMaker(frame) << codedReply("05DD", 0, 0) << true << 0 << QVariantList{};
    // Only the exact ten-byte length is accepted; nine or eleven bytes leave status 0 and the
    // action unfinished.
    QTest::newRow("reply one byte short") << ActionMaker(state) << codedReply("05D1", 0, 2).left(9)
                                          << false << 0 << QVariantList{};
    QTest::newRow("reply one byte long") << ActionMaker(state) << codedReply("05D1", 3, 2) + '\0'
                                         << false << 0 << QVariantList{};
    // An exception reply refuses: illegal function is the loader's "function
    // code does not exist" (1); the others stay apart from loader statuses.
    QTest::newRow("exception, illegal function")
            << ActionMaker(state) << QByteArray::fromHex("05D1011234") << false << 1
            << QVariantList{};
    // Exception codes other than 1 become 0x100 plus the code, so device failure (4) gives 0x104.
    QTest::newRow("exception, device failure")
            << ActionMaker(state) << QByteArray::fromHex("05D1041234") << false << 0x104
            << QVariantList{};
    QTest::newRow("frame refused with an exception")
            << ActionMaker(frame) << QByteArray::fromHex("05DD011234") << false << 1
            << QVariantList{};
    // Exceptions carrying another address or code, or one byte too many, are ignored and leave
    // status 0.
    QTest::newRow("exception of another drive")
            << ActionMaker(state) << QByteArray::fromHex("06D1011234") << false << 0
            << QVariantList{};
    QTest::newRow("exception to another code")
            << ActionMaker(state) << QByteArray::fromHex("05D2011234") << false << 0
            << QVariantList{};
    QTest::newRow("exception one byte long")
            << ActionMaker(state) << QByteArray::fromHex("05D101123400") << false << 0
            << QVariantList{};
    QTest::newRow("empty") << ActionMaker(state) << QByteArray() << false << 0 << QVariantList{};
    QTest::newRow("version word") << ActionMaker(loaderVersion) << codedReply("05C6", 0, 0x01020304)
                                  << true << 0 << QVariantList{2, 0x01020304};
    // The 32-bit value reaches the signal as an int, so 0x80000001 arrives negative.
    QTest::newRow("version with top bit")
            << ActionMaker(loaderVersion) << codedReply("05C6", 0, 0x80000001u) << true << 0
            << QVariantList{2, int(0x80000001u)};
    QTest::newRow("abnormal bits")
            << ActionMaker(abnormal) << codedReply("05DB", 0, 0x09) << true << 0 << QVariantList{9};
    QTest::newRow("reset ignores replies")
            << ActionMaker([] { return new ResetMotor(5, 2); }) << codedReply("05DA", 0, 0) << false
            << 0 << QVariantList{};
}

void tst_UpdateActions::parseCodedReply()
{
    QFETCH(ActionMaker, make);
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(int, status);
    QFETCH(QVariantList, emitted);

    std::unique_ptr<AbstractUpdateAction> action(make());
    // Whichever value signal the kind has.
    std::unique_ptr<QSignalSpy> spy;
    // SIGNAL() puts a type digit before the signature, so signal+1 gives indexOfSignal the bare
    // signature. If the action has none of the three signals, spy stays null.
    for (const char *signal :
         {SIGNAL(recvState(int)), SIGNAL(readyAbnormalInfo(int)), SIGNAL(recvVersion(int, int))}) {
        if (action->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1)) >= 0)
            spy.reset(new QSignalSpy(action.get(), signal));
    }
    QCOMPARE(action->ParseDatas(reply), accepted);
    // In every row, the action counts as finished exactly when ParseDatas accepts the reply.
    QCOMPARE(action->isFinished(), accepted);
    QCOMPARE(action->getStatus(), status);
    if (emitted.isEmpty()) {
        QVERIFY(!spy || spy->isEmpty());
    } else {
        QVERIFY(spy);
        QCOMPARE(spy->size(), 1);
        QCOMPARE(spy->first(), emitted);
    }
}

// The page re-aims its queries before each use.
void tst_UpdateActions::reaimedAction()
{
    QueryUpdateState state(1, 3);
    SendRecorder recorder;
    recorder.attach(&state);
    // The new address 12 (0x0C) and family 2 give the frame 0C C1; replies to the old address and
    // family are then rejected.
    state.setAddr(12);
    state.setFamily(2);
    state.exec();
    QCOMPARE(recorder.frames.value(0).toHex(), QByteArray("0cc1"));
    QVERIFY(!state.ParseDatas(codedReply("01D1", 0, 1)));
    QVERIFY(state.ParseDatas(codedReply("0CC1", 0, 1)));
}

void tst_UpdateActions::updateStateSwitch_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("status");

    // An echo with code 65 from address 01 finishes the switch; five bytes are enough.
    QTest::newRow("echo") << QByteArray::fromHex("016510000600025A7B") << true << 0;
    QTest::newRow("shortest echo") << QByteArray::fromHex("0165105A7B") << true << 0;
    // A refusal with code E5 maps its status byte the same way exceptions do: 1 stays 1 and 3
    // becomes 0x103; without a status byte, status stays 0.
    QTest::newRow("refused, illegal function") << QByteArray::fromHex("01E5015A7B") << false << 1;
    QTest::newRow("refused, illegal value") << QByteArray::fromHex("01E5035A7B") << false << 0x103;
    QTest::newRow("refusal without status") << QByteArray::fromHex("01E55A7B") << false << 0;
    QTest::newRow("echo of another address")
            << QByteArray::fromHex("026510000600025A7B") << false << 0;
    QTest::newRow("refusal of another address") << QByteArray::fromHex("02E5035A7B") << false << 0;
    // A 0x65 reply whose next byte is 03 instead of 10 is not taken as an echo.
    QTest::newRow("special read reply") << QByteArray::fromHex("016503040000000012") << false << 0;
    QTest::newRow("coded reply") << codedReply("01D1", 0, 0) << false << 0;
}

void tst_UpdateActions::updateStateSwitch()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, finished);
    QFETCH(int, status);

    ChangeToUpdateState action(1, 3);
    QVERIFY(action.exec());
    QCOMPARE(action.ParseDatas(reply), finished);
    QCOMPARE(action.isFinished(), finished);
    QCOMPARE(action.getStatus(), status);
}

// A drive that restarts into its loader does not answer; the switch counts as
// done half a second after it was sent.
void tst_UpdateActions::updateStateSwitchInSilence()
{
    ChangeToUpdateState action(1, 3);
    // Before any send, no time has run, so silence cannot finish the action.
    QVERIFY(!action.isFinished()); // never sent: no time has run
    QElapsedTimer clock;
    action.exec();
    // The clock starts after exec(), so the measured time never exceeds the real time since the
    // send, and the lower bound of 500 ms is strict. The 3 s upper bound leaves room for a loaded
    // machine.
    clock.start();
    QVERIFY(!action.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(action.isFinished(), 5000);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(tst_UpdateActions)
#include "tst_updateactions.moc"
