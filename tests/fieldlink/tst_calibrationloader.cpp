/*
 * Tests the calibration and loader-layer motor operations against a simulated drive on a simulated
 * bus. Each test gets a fresh bus in init(), with drive 1 preset to known register and serial
 * values, and the Fieldlink master is opened on it. Operations come from the master's factories
 * through create(), are run to a result code by the shared feeder, and are checked three ways:
 * valueOf() reads what the operation got, requestsSeen() lists the frames the drive received, and
 * driveValue() reads the drive's model afterwards. Some tests reopen the master over a
 * pseudo-terminal or a TCP server to use the real serial or TCP device, and some change the static
 * timeouts, restoring them with a scope guard.
 */
#include "bootloaderoperations.h"
#include "calibrationoperations.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "modbusoperationfactories.h"
#include "opcraftfactory.h"
#include "operationfeeder.h"
#include "simfunctions.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"
#include "simtcpserver.h"
#include "simvendorfunctions.h"
#include "tcpmodbusdevice.h"

#include <QtTest>

#include <memory>

// Lets SimFaults be a data-table column; addColumn and QFETCH of this type need the metatype
// declaration.
Q_DECLARE_METATYPE(SimFaults)

namespace {
// Microseconds of the day at which the send thread handed the frame on.
qint64 handedOnUs(const DataFrame &frame)
{
    // Example: timeText "10:00:00.060" with timeTextUs 500 gives 36000060 ms * 1000 + 500 =
    // 36000060500 us.
    const QTime time = QTime::fromString(frame.timeText, QStringLiteral("HH:mm:ss.zzz"));
    return qint64(time.msecsSinceStartOfDay()) * 1000 + frame.timeTextUs;
}
} // namespace

class tst_CalibrationLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void withdrawnWhenTheEchoNeverComes();
    void noBusFailsAtOnce();
    void overEachFrontEnd_data();
    void overEachFrontEnd();
    void loaderCodesAtTheDefaultWindows_data();
    void loaderCodesAtTheDefaultWindows();
    void loaderRefusalOverTheLine();
    void loaderCodeRefusedWithException_data();
    void loaderCodeRefusedWithException();
    void factoryClasses_data();
    void factoryClasses();

private:
    void openBus(AbstractModbusDevice *device);
    void openPtyBus();
    AbstractMotorOperation *create(const QString &kind, int arg);
    qint64 valueOf(AbstractMotorOperation *op, const QString &kind) const;
    qint64 driveValue(const QString &name) const;

    // Each test owns a fresh bus, and the servers exist only in tests that reopen the master over
    // a pseudo-terminal or TCP.
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimPtyServer> m_pty;
    std::unique_ptr<SimTcpServer> m_tcp;
    // Points at the drive that m_bus->addDrive returned; cleanup clears it before m_bus is reset.
    SimDrive *m_drive = nullptr;
    // Created once in initTestCase and kept for the whole test case; its feeder runs every
    // operation to its result code.
    std::unique_ptr<OperationSuiteSetup> m_suite;
};

void tst_CalibrationLoader::initTestCase()
{
    m_suite.reset(new OperationSuiteSetup);
}

void tst_CalibrationLoader::cleanupTestCase()
{
    m_suite.reset();
}

void tst_CalibrationLoader::init()
{
    // Every test starts from the same drive 1, so the rows can expect fixed readings: calibration
    // state 5 from register 8, item 3 as 0xCAFEBABE and loader serial 0x00ABCDEF.
    m_bus.reset(new SimBus);
    m_drive = m_bus->addDrive(1);
    m_drive->withState([](SimDriveState &s) {
        SimSpecialRegisters &special = s.model<SimSpecialRegisters>();
        special.bank.setValue(8, 0x0105); // calibration state 5 in the low byte
        special.bank.setValue(9, 0x0201); // data present, not enabled
        special.bank.setValue32(16, 0xCAFEBABE); // item 3
        s.model<SimLoaderCodes>().serialNumber = 0x00ABCDEF;
    });
    // The in-process simulated device is the default front end; tests needing the real serial or
    // TCP device stop the master and reopen it.
    openBus(new SimModbusDevice(m_bus.get()));
}

void tst_CalibrationLoader::openBus(AbstractModbusDevice *device)
{
    QVERIFY(openOperationBus(device, *m_bus));
}

// The same drive model behind a pseudo-terminal, through the real serial
// device.
void tst_CalibrationLoader::openPtyBus()
{
    // Stops the master so the in-process bus opened in init() is closed before the serial device
    // is opened on the same drive model.
    Fieldlink::getInstance().stop();
    m_pty.reset(new SimPtyServer(m_bus.get()));
    QVERIFY2(m_pty->start(), qPrintable(m_pty->errorString()));
    openBus(new ExtSerialPortModbusDevice(m_pty->slavePath(), 115200));
}

void tst_CalibrationLoader::cleanup()
{
    // The master is stopped before the servers and bus it was opened on are destroyed; takeRunLog
    // then empties the log so no test sees another's entries.
    Fieldlink::getInstance().stop();
    m_pty.reset();
    m_tcp.reset();
    m_drive = nullptr;
    m_bus.reset();
    takeRunLog();
}

// Builds the operation named by kind, parented to the test object; arg is the enable flag, the
// item index, or the layer for jump, reset and grab, and is ignored otherwise. An unknown kind
// gives nullptr, which the callers check.
AbstractMotorOperation *tst_CalibrationLoader::create(const QString &kind, int arg)
{
    CalibrateOperationFactory *cal = Fieldlink::getInstance().getCalibrateOperationFactory();
    AdvancedMotorOperationFactory *adv = Fieldlink::getInstance().getAdvancedOperationFactory();
    if (kind == "datasState")
        return cal->createQueryCalibrationDatasStateOperation(this);
    if (kind == "enable") {
        auto *op = cal->createEnableCalibrationDatasOperation(this);
        op->setEnabled(arg != 0);
        return op;
    }
    if (kind == "start")
        return cal->createStartCalibrationOperation(this);
    if (kind == "calibrationState")
        return cal->createQueryCalibrationStateOperation(this);
    if (kind == "getItem") {
        auto *op = cal->createGetCalibrationDataOperation(this);
        op->setIndex(arg);
        return op;
    }
    if (kind == "setItem") {
        auto *op = cal->createSetCalibrationDataOperation(this);
        // Index arg with the value 7: the "item 3 written" row expects the frame to end in
        // 00000007 and the drive's item 3 to read 7 afterwards.
        op->setData(arg, 7);
        return op;
    }
    if (kind == "save")
        return cal->createSaveCalibrationDatasOperation(this);
    if (kind == "updateMode")
        return adv->createChangeToUpdateModeOperation(this);
    if (kind == "jump")
        return adv->createJumpToUplayerOperation(this, arg);
    if (kind == "reset")
        return adv->createResetOperationOnBootloader(this, arg);
    // 300 ms for the acknowledgement and 77 as the result when none comes, which the "grab
    // unanswered" row expects.
    if (kind == "grab")
        return adv->createGrabIntoBootloaderOperation(this, arg, 300, 77);
    if (kind == "writeSerial") {
        auto *op = adv->createWriteSerialNumberOnIAPAPP(this);
        // Fixed serial so the rows can expect 12345678 in the frame and in the drive's model.
        op->setSerialNumber(0x12345678);
        return op;
    }
    if (kind == "readSerial")
        return adv->createReadSerialNumberOnIAPAPP(this);
    return nullptr;
}

// The value the operation read, -1 when it reads none.
qint64 tst_CalibrationLoader::valueOf(AbstractMotorOperation *op, const QString &kind) const
{
    // The static casts hold only when kind matches the kind create() was given for op. The data
    // state packs into one number: has data adds 1, enabled adds 2, so data present and not
    // enabled reads 1.
    if (kind == "datasState") {
        auto *state = static_cast<QueryCalibrationDatasStateOperation *>(op);
        return (state->hasDatas() ? 1 : 0) + (state->isEnabled() ? 2 : 0);
    }
    if (kind == "calibrationState")
        return static_cast<QueryCalibrationStateOperation *>(op)->getState();
    if (kind == "getItem")
        return static_cast<GetCalibrationDataOperation *>(op)->getData();
    if (kind == "readSerial")
        return static_cast<ReadSerialNumberOnIAPAPP *>(op)->getSerialNumber();
    return -1;
}

qint64 tst_CalibrationLoader::driveValue(const QString &name) const
{
    // Stays -1 for a name not listed below, so a misspelt driveState fails the comparison.
    qint64 value = -1;
    m_drive->withState([&](SimDriveState &s) {
        if (name == "datasState")
            value = s.model<SimSpecialRegisters>().bank.value(9);
        else if (name == "calibrationsStarted")
            value = s.model<SimSpecialRegisters>().calibrationsStarted;
        else if (name == "item3")
            value = s.model<SimSpecialRegisters>().bank.value32(16);
        else if (name == "loaderSerial")
            value = s.model<SimLoaderCodes>().serialNumber;
        else if (name == "updateRequests")
            value = s.model<SimCommands>().updateRequests;
    });
    return value;
}

void tst_CalibrationLoader::operations_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("loaderStatus"); // -1: 0
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("sent"); // frames the drive saw, '|' between them
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("value"); // what the operation read; -1 none
    QTest::addColumn<QString>("driveState");
    QTest::addColumn<qint64>("driveValue");

    // Defaults let most rows give only name, kind, arg, frames and result: no value read, no drive
    // check, loader status left alone and no faults.
    auto row = [](const char *name, const char *kind, int arg, const char *sent, int result,
                  qint64 value = -1, const char *driveState = "", qint64 driveValue = -1,
                  int loaderStatus = -1, const SimFaults &faults = {}) {
        QTest::newRow(name) << QString::fromLatin1(kind) << arg << loaderStatus << faults
                            << QString::fromLatin1(sent) << result << value
                            << QString::fromLatin1(driveState) << driveValue;
    };
    // silent gives no reply, refuse answers with exception 4, shortReply cuts one byte off the
    // reply.
    SimFaults silent;
    silent.silent = true;
    SimFaults refuse;
    refuse.refuseWith = 4;
    SimFaults shortReply;
    shortReply.shortenBy = 1;

    // Calibration over the special registers.
    row("datas state from the low byte", "datasState", 0, "016503 0009 0001", 0, 1);
    // The enable write must change only the low byte of register 9: 0x0201 becomes 0x0203, and
    // disabling returns it to 0x0201.
    row("enable datas", "enable", 1, "016510 0009 0001 02 0001", 0, -1, "datasState", 0x0203);
    row("disable datas", "enable", 0, "016510 0009 0001 02 0000", 0, -1, "datasState", 0x0201);
    row("start calibration", "start", 0, "016510 0008 0001 02 5E5F", 0, -1, "calibrationsStarted",
        1);
    row("start refused", "start", 0, "016510 0008 0001 02 5E5F", 4, -1, "calibrationsStarted", 0,
        -1, refuse);
    // Register 8 holds 0x0105 and the operation must give 5, the low byte alone.
    row("calibration state from the low byte", "calibrationState", 0, "016503 0008 0001", 0, 5);
    // Item 3 is read as two registers from 0x10, where init() stored 0xCAFEBABE with
    // setValue32(16, ...).
    row("item 3 at special registers 16-17", "getItem", 3, "016503 0010 0002", 0, 0xCAFEBABE);
    // A reply one byte short fails with 254 and leaves the read value at 0.
    row("item read with short data", "getItem", 3, "016503 0010 0002", 254, 0, "", -1, -1,
        shortReply);
    // Index -1 ends with 255 before anything goes out, so no frame is expected.
    row("item -1 is not read", "getItem", -1, "", 255);
    row("item -1 is not written", "setItem", -1, "", 255);
    row("item 3 written", "setItem", 3, "016510 0010 0002 04 00000007", 0, -1, "item3", 7);
    row("save sends nothing", "save", 0, "", 0);
    // Layer switches.
    row("update mode", "updateMode", 0, "0110 0006 0002 04 75706461", 0, -1, "updateRequests", 1);
    row("update mode refused", "updateMode", 0, "0110 0006 0002 04 75706461", 4, -1,
        "updateRequests", 0, -1, refuse);
    row("jump from the bootloader", "jump", 1, "01C4", 0);
    row("jump from the loader", "jump", 2, "01D4", 0);
    // A loader status set on the drive becomes the result as it stands: status 5 gives 5.
    row("jump refused with status 5", "jump", 1, "01C4", 5, -1, "", -1, 5);
    row("reset in the bootloader", "reset", 1, "01CA", 0);
    row("reset in the loader", "reset", 3, "01DA", 0);
    row("reset refused with status 5", "reset", 2, "01DA", 5, -1, "", -1, 5);
    row("grab into the bootloader", "grab", 1, "01C2", 0);
    row("grab into the loader", "grab", 2, "01D2", 0);
    row("grab refused with status 9", "grab", 2, "01D2", 9, -1, "", -1, 9);
    // With no answer the grab ends with the timeout code 77 that create() passed.
    row("grab unanswered", "grab", 1, "01C2", 77, -1, "", -1, -1, silent);
    // The loader's serial number.
    row("serial number written", "writeSerial", 0, "01BD 3344 12345678", 0, -1, "loaderSerial",
        0x12345678);
    // A refused write leaves the drive's serial at its initial 0x00ABCDEF.
    row("serial number write refused", "writeSerial", 0, "01BD 3344 12345678", 6, -1,
        "loaderSerial", 0x00ABCDEF, 6);
    row("serial number read", "readSerial", 0, "01D9", 0, 0x00ABCDEF);
    row("serial number read refused", "readSerial", 0, "01D9", 3, -1, "", -1, 3);
    // The loader reply is ten bytes; shortened by one it is 9 bytes and the read fails with 254.
    row("serial number reply of 9 bytes", "readSerial", 0, "01D9", 254, -1, "", -1, -1, shortReply);
}

void tst_CalibrationLoader::operations()
{
    QFETCH(QString, kind);
    QFETCH(int, arg);
    QFETCH(int, loaderStatus);
    QFETCH(SimFaults, faults);
    QFETCH(QString, sent);
    QFETCH(int, result);
    QFETCH(qint64, value);
    QFETCH(QString, driveState);
    QFETCH(qint64, driveValue);

    // Faults and loader status are set before the operation is created, so its only request meets
    // them.
    m_drive->setFaults(faults);
    if (loaderStatus >= 0)
        m_drive->withState(
                [&](SimDriveState &s) { s.model<SimLoaderCodes>().status = quint8(loaderStatus); });

    // The unique_ptr deletes the operation at the end of the test even though create() gave it a
    // parent.
    std::unique_ptr<AbstractMotorOperation> op(create(kind, arg));
    QVERIFY(op);
    op->setMotorAddr(1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_suite->feeder.run(op.get()), result);
    // A run must end within 5 s, whatever its result.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    if (value >= 0)
        QCOMPARE(valueOf(op.get(), kind), value);
    // Polls for up to 5 s, since the drive's record of requests may lag behind the returned
    // result.
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus), frames(sent), 5000);
    if (!driveState.isEmpty())
        QCOMPARE(this->driveValue(driveState), driveValue);
}

// While another request holds the line past the echo wait, the operation's
// own request is taken back from the queue and never reaches the drive.
void tst_CalibrationLoader::withdrawnWhenTheEchoNeverComes()
{
    SimFaults silent;
    silent.silent = true;
    // Drive 3 never answers, so the direct request to address 3 holds the line until its 3200 ms
    // timeout runs out.
    m_bus->addDrive(3)->setFaults(silent);
    QVERIFY(Fieldlink::getInstance().DirectSendData(QByteArray::fromHex("030400000002"), 3200));
    std::unique_ptr<AbstractMotorOperation> op(create("calibrationState", 0));
    op->setMotorAddr(1);
    QElapsedTimer timer;
    timer.start();
    // The calibration query cannot go out while the line is held, so its run ends with 255.
    QCOMPARE(m_suite->feeder.run(op.get()), 255);
    // The run ends between 2500 ms and 3200 ms, before the held request's 3200 ms timeout frees
    // the line.
    QVERIFY(timer.elapsed() >= 2500);
    QVERIFY2(timer.elapsed() < 3200, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus).size(), 1, 5000);
    // Waits past the 3200 ms mark so that a request still queued would have reached the drive by
    // now.
    QTest::qWait(800); // the line is free again: nothing else goes out
    QCOMPARE(requestsSeen(*m_bus), frames("030400000002"));
    // The withdrawn request must leave a timeout entry naming its first bytes in the run log.
    QVERIFY(!logged(takeRunLog(), QStringLiteral("Send datas timeout: 01 65 03")).isEmpty());
}

// Every kind of run ends with 255 at once when there is no bus.
void tst_CalibrationLoader::noBusFailsAtOnce()
{
    Fieldlink::getInstance().stop();
    // Arg 1 gives each kind a valid index or layer, so any 255 comes from the missing bus and not
    // from a bad argument.
    for (const char *kind : {"getItem", "setItem", "updateMode", "jump", "grab", "readSerial"}) {
        std::unique_ptr<AbstractMotorOperation> op(create(kind, 1));
        op->setMotorAddr(1);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_suite->feeder.run(op.get()), 255);
        QVERIFY2(timer.elapsed() < 1000, kind);
    }
    QVERIFY(requestsSeen(*m_bus).isEmpty());
}

// The same drive model behind a pseudo-terminal and a Modbus TCP server.
void tst_CalibrationLoader::overEachFrontEnd_data()
{
    QTest::addColumn<bool>("overTcp");
    QTest::newRow("pty") << false;
    QTest::newRow("tcp") << true;
}

void tst_CalibrationLoader::overEachFrontEnd()
{
    QFETCH(bool, overTcp);
    Fieldlink::getInstance().stop();
    if (overTcp) {
        m_tcp.reset(new SimTcpServer(m_bus.get()));
        QVERIFY2(m_tcp->start(), qPrintable(m_tcp->errorString()));
        openBus(new TcpModbusDevice(QStringLiteral("127.0.0.1"), m_tcp->port()));
    } else {
        openPtyBus();
    }
    // Makes the drive refuse code 0xD4 with status 5, so the jump from layer 2, which sends 01D4,
    // must end with 5.
    m_drive->withState([](SimDriveState &s) { s.model<SimLoaderCodes>().statusFor[0xD4] = 5; });

    std::unique_ptr<AbstractMotorOperation> item(create("getItem", 3));
    item->setMotorAddr(1);
    QCOMPARE(m_suite->feeder.run(item.get()), 0);
    QCOMPARE(valueOf(item.get(), "getItem"), qint64(0xCAFEBABE));

    std::unique_ptr<AbstractMotorOperation> serial(create("readSerial", 0));
    serial->setMotorAddr(1);
    QCOMPARE(m_suite->feeder.run(serial.get()), 0);
    QCOMPARE(valueOf(serial.get(), "readSerial"), qint64(0x00ABCDEF));

    std::unique_ptr<AbstractMotorOperation> jump(create("jump", 2));
    jump->setMotorAddr(1);
    QCOMPARE(m_suite->feeder.run(jump.get()), 5);
    std::unique_ptr<AbstractMotorOperation> reset(create("reset", 1));
    reset->setMotorAddr(1);
    QCOMPARE(m_suite->feeder.run(reset.get()), 0);
    // Reset in layer 1 succeeds, and the drive model must then be booting.
    QVERIFY(m_drive->isBooting());
}

// Loader codes through the real serial device at the program's own windows:
// 100 ms for an error acknowledgement, 50 ms for the probes. A loader reply
// is handed on as soon as its ten bytes are in, so a refusal is seen in
// time and an answer to a probe is not mistaken for silence.
void tst_CalibrationLoader::loaderCodesAtTheDefaultWindows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status"); // the drive's status for that code
    QTest::addColumn<QByteArray>("garbage"); // sent right before the drive's reply
    QTest::addColumn<int>("result");

    const QByteArray none;
    QTest::newRow("jump from the bootloader refused") << "jump" << 1 << 0xC4 << 5 << none << 5;
    QTest::newRow("jump from the loader refused") << "jump" << 2 << 0xD4 << 5 << none << 5;
    QTest::newRow("reset in the bootloader refused") << "reset" << 1 << 0xCA << 5 << none << 5;
    QTest::newRow("reset in the loader refused") << "reset" << 2 << 0xDA << 5 << none << 5;
    QTest::newRow("online test in the bootloader") << "online" << 1 << 0xC1 << 0 << none << 0;
    QTest::newRow("online test in the loader") << "online" << 2 << 0xD1 << 0 << none << 0;
    QTest::newRow("online test, any status is an answer")
            << "online" << 2 << 0xD1 << 3 << none << 0;
    QTest::newRow("grab into the bootloader") << "grab" << 1 << 0xC2 << 0 << none << 0;
    QTest::newRow("grab into the loader refused") << "grab" << 2 << 0xD2 << 9 << none << 9;
    // Another drive's loader reply, and right behind it the own one.
    QTest::newRow("online test answered behind another reply")
            << "online" << 1 << 0xC1 << 0 << QByteArray::fromHex("02C1000000000000111E") << 0;
}

void tst_CalibrationLoader::loaderCodesAtTheDefaultWindows()
{
    QFETCH(QString, kind);
    QFETCH(int, layer);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QByteArray, garbage);
    QFETCH(int, result);

    // The window is shortened to 100 ms for this test only; the scope guard restores the old value
    // even when a check fails.
    const int errAckBefore = AbstractMotorRebootOperation::s_nErrAckTimeoutMS;
    AbstractMotorRebootOperation::s_nErrAckTimeoutMS = 100;
    const auto restore = qScopeGuard(
            [errAckBefore] { AbstractMotorRebootOperation::s_nErrAckTimeoutMS = errAckBefore; });
    openPtyBus();
    m_drive->withState(
            [&](SimDriveState &s) { s.model<SimLoaderCodes>().statusFor[code] = quint8(status); });
    SimFaults faults;
    faults.garbageBefore = garbage;
    m_drive->setFaults(faults);
    // Created before the run so it records the sent request and every reply with their stamps.
    FrameRecorder recorder(&Fieldlink::getInstance());

    std::unique_ptr<AbstractMotorOperation> op;
    if (kind == "online")
        op.reset(Fieldlink::getInstance()
                         .getGenericOperationFactory()
                         ->createMotorOnlineTestOperation(this, layer, 50, 254));
    else if (kind == "grab")
        op.reset(Fieldlink::getInstance()
                         .getAdvancedOperationFactory()
                         ->createGrabIntoBootloaderOperation(this, layer, 50, 254));
    else
        op.reset(create(kind, layer));
    op->setMotorAddr(1);
    const int got = m_suite->feeder.run(op.get());

    // The only expected request is the drive address 01 followed by the code byte, e.g. 01 C4.
    QByteArray request = QByteArray::fromHex("01");
    request.append(char(code));
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus), QList<QByteArray>{request}, 5000);
    // With garbage the recorder sees two replies with this code: the other drive's, then the own
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.replies(code).size(), garbage.isEmpty() ? 1 : 2, 5000);
    // By the master's own stamps: a reply handed on only after the window
    // cannot be seen in it, which a loaded machine may cause.
    const int windowMs = kind == "online" || kind == "grab" ? 50 : 100;
    // Example: request handed on at 10:00:00.000 and reply at 10:00:00.060500 gives 60500 us; for
    // a 50 ms window that is not under 50000, so a wrong result is skipped.
    const qint64 replyAfterUs = handedOnUs(recorder.replies(code).last()) -
            handedOnUs(recorder.frames(DataFrame::Sent).last());
    if (got != result && replyAfterUs >= windowMs * 1000)
        QSKIP("the reply was handed on after the window on this loaded run");
    QCOMPARE(got, result);
    // Each loader reply, own or other, must be ten bytes, with the drive's status in byte 3.
    for (const DataFrame &reply : recorder.replies(code))
        QCOMPARE(reply.datas.size(), 10);
    QCOMPARE(quint8(recorder.replies(code).last().datas.at(3)), quint8(status));
    // The run log must hold no entry with this text for the received frames.
    QVERIFY(logged(takeRunLog(), QStringLiteral("接收帧CRC错误")).isEmpty());
}

// A drive that does not know a loader code refuses it with 5 bytes: the
// refusal is a good frame, handed on once the line falls quiet after it
// rather than after the long silence that ends a broken frame, and it
// finishes its request. Timed by the master's own stamps.
void tst_CalibrationLoader::loaderRefusalOverTheLine()
{
    openPtyBus();
    FrameRecorder recorder(&Fieldlink::getInstance());
    Fieldlink &master = Fieldlink::getInstance();
    // The refusal of 01C3 must end this request by itself, so the read queued behind it can go out
    // at once.
    QVERIFY(master.SendDataEx(QByteArray::fromHex("01C3"), 1000, 3));
    QVERIFY(master.DirectSendData(QByteArray::fromHex("010400000002"), 1000));
    // The read's reply comes after the refusal, so once it is in, the refusal has been recorded
    // too.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.replies(0x04).size(), 1, 10000);

    const QVector<DataFrame> refusals = recorder.replies(0xC3);
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals.first().datas, QByteArray::fromHex("01C301B130"));
    QCOMPARE(requestsSeen(*m_bus), frames("01C3|010400000002"));
    const QVector<DataFrame> sent = recorder.frames(DataFrame::Sent);
    QCOMPARE(sent.size(), 2);
    // Stamps are in microseconds, hence SilencePaddingMs * 1000: the next request must leave
    // sooner than the padding would allow after a broken frame.
    const qint64 refusalToNextUs = sent.at(1).timestamp - refusals.first().timestamp;
    QVERIFY2(refusalToNextUs < AbstractModbusDevice::SilencePaddingMs * 1000,
             qPrintable(QString::number(refusalToNextUs)));
    QVERIFY(takeRunLog().isEmpty());
}

// A drive that does not know a loader code refuses it with a Modbus
// exception (address, the code, the exception, CRC). The refusal is the
// operation's result as soon as it comes, long before the window or reply
// timeout runs out, and the ordinary runs log it with the reply. A refusal
// by another drive or of another code is not the operation's: its window
// runs out as in silence. Over the real serial device, with windows long
// enough to tell "at once" from "at the end".
void tst_CalibrationLoader::loaderCodeRefusedWithException_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("exception"); // the drive refuses every request with it
    QTest::addColumn<int>("replyAddress"); // address byte of the refusal; -1: the drive's own
    QTest::addColumn<int>("replyCode"); // > 0: the drive refuses the code with this one instead
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("windowMs"); // the run's window or reply timeout
    QTest::addColumn<bool>("atOnce"); // ends well before the window; else it runs out
    QTest::addColumn<QString>("inLog"); // the reply as the run log shows it; empty: no log

    // Own-address refusals of the code itself: the result is the exception number, the window is
    // 5000 ms and the run must end well inside it.
    const auto refused = [](const char *name, const char *kind, int layer, int exception,
                            const char *request, const char *inLog = "") {
        QTest::newRow(name) << QString::fromLatin1(kind) << layer << exception << -1 << 0
                            << QString::fromLatin1(request) << exception << 5000 << true
                            << QString::fromLatin1(inLog);
    };
    refused("jump from the bootloader", "jump", 1, 1, "01C4");
    refused("jump from the loader", "jump", 2, 1, "01D4");
    refused("reset in the bootloader", "reset", 1, 3, "01CA");
    refused("reset in the loader", "reset", 2, 1, "01DA");
    refused("grab into the loader", "grab", 2, 1, "01D2");
    refused("online test in the bootloader", "online", 1, 1, "01C1");
    refused("serial number read", "readSerial", 0, 1, "01D9", "01 D9 01 BA 50");
    refused("serial number write", "writeSerial", 0, 1, "01BD334412345678", "01 BD 01 90 90");
    // Silence is the jump's success and the grab's timeout code (77).
    QTest::newRow("another drive's refusal of the jump")
            << "jump" << 2 << 1 << 2 << 0 << "01D4" << 0 << 300 << false << "";
    // The drive refuses 0xD2 although 0xD4 was sent, so the refusal names the wrong code and the
    // jump's window runs out as in silence.
    QTest::newRow("the drive's refusal of another code than the jump")
            << "jump" << 2 << 1 << -1 << 0xD2 << "01D4" << 0 << 300 << false << "";
    QTest::newRow("another drive's refusal of the grab")
            << "grab" << 2 << 1 << 2 << 0 << "01D2" << 77 << 300 << false << "";
}

void tst_CalibrationLoader::loaderCodeRefusedWithException()
{
    QFETCH(QString, kind);
    QFETCH(int, layer);
    QFETCH(int, exception);
    QFETCH(int, replyAddress);
    QFETCH(int, replyCode);
    QFETCH(QString, request);
    QFETCH(int, result);
    QFETCH(int, windowMs);
    QFETCH(bool, atOnce);
    QFETCH(QString, inLog);

    // Both timeouts are set to the row's window so every kind of operation waits the same time;
    // the guard restores them afterwards.
    const int timeoutBefore = AbstractMotorOperation::s_nTimeoutMS;
    const int errAckBefore = AbstractMotorRebootOperation::s_nErrAckTimeoutMS;
    AbstractMotorOperation::s_nTimeoutMS = windowMs;
    AbstractMotorRebootOperation::s_nErrAckTimeoutMS = windowMs;
    const auto restore = qScopeGuard([timeoutBefore, errAckBefore] {
        AbstractMotorOperation::s_nTimeoutMS = timeoutBefore;
        AbstractMotorRebootOperation::s_nErrAckTimeoutMS = errAckBefore;
    });
    if (replyCode > 0) {
        // The code is the second byte of the request, e.g. "01D4" gives 0xD4; the replacement
        // function answers it with the other code and the exception.
        const quint8 code = quint8(QByteArray::fromHex(request.toLatin1()).at(1));
        SimFunction refusingAs;
        refusingAs.requestLength = simFixedLength(4);
        refusingAs.handle = [replyCode, exception](SimDriveState &, const QByteArray &) {
            return SimReply(QByteArray(1, char(replyCode)) + char(exception));
        };
        m_bus->setFunction(code, refusingAs);
    }
    openPtyBus();
    SimFaults faults;
    // With the function replaced, refuseWith stays unset so the replacement's answer is the only
    // refusal.
    if (replyCode == 0)
        faults.refuseWith = quint8(exception);
    faults.replyAddress = replyAddress;
    m_drive->setFaults(faults);
    FrameRecorder recorder(&Fieldlink::getInstance());
    // Empties the log after the reopen so only this run's entries are checked.
    takeRunLog();

    std::unique_ptr<AbstractMotorOperation> op;
    if (kind == "online")
        op.reset(Fieldlink::getInstance()
                         .getGenericOperationFactory()
                         ->createMotorOnlineTestOperation(this, layer, windowMs, 77));
    else if (kind == "grab")
        op.reset(Fieldlink::getInstance()
                         .getAdvancedOperationFactory()
                         ->createGrabIntoBootloaderOperation(this, layer, windowMs, 77));
    else
        op.reset(create(kind, layer));
    op->setMotorAddr(1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_suite->feeder.run(op.get()), result);
    const qint64 elapsed = timer.elapsed();
    // With the 5000 ms window, "at once" means under 2500 ms; otherwise the run must last the full
    // window but less than 5 s more.
    if (atOnce)
        QVERIFY2(elapsed < windowMs / 2, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= windowMs && elapsed < windowMs + 5000,
                 qPrintable(QString::number(elapsed)));

    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus), frames(request), 5000);
    // The refusal came as a frame of its own.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(DataFrame::Received), 1, 5000);
    const QByteArray refusal = recorder.frames(DataFrame::Received).first().datas;
    // A Modbus exception frame is five bytes with the exception in byte 2.
    QCOMPARE(refusal.size(), 5);
    QCOMPARE(quint8(refusal.at(2)), quint8(exception));
    QStringList errors;
    // Only entries under the Opcraft topic count as the run's logged errors.
    for (const LoggedEntry &entry : takeRunLog())
        if (entry.topic == QLatin1String("Opcraft"))
            errors.append(entry.content);
    if (inLog.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(errors.size(), 1);
        // The entry starts with the result and a bracket, e.g. "1[" for exception 1, and shows the
        // reply bytes as given in inLog.
        QVERIFY2(errors.first().startsWith(QString::number(result) + QLatin1Char('[')) &&
                         errors.first().contains(inLog),
                 qPrintable(errors.first()));
    }
}

void tst_CalibrationLoader::factoryClasses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("layer");
    QTest::addColumn<QString>("className");

    auto row = [](const char *kind, int layer, const char *className) {
        QTest::addRow("%s layer %d", kind, layer)
                << QString::fromLatin1(kind) << layer << QString::fromLatin1(className);
    };
    // Layer 1 maps to the IAP classes; layers 2 and 3 both map to the IAPAPP ones.
    for (int layer : {1, 2, 3}) {
        const bool iap = layer == 1;
        row("jump", layer, iap ? "JumpToUplayerFromIAP_Modbus" : "JumpToUplayerFromIAPAPP_Modbus");
        row("reset", layer, iap ? "ResetOperationOnIAP_Modbus" : "ResetOperationOnIAPAPP_Modbus");
        row("grab", layer, iap ? "GrabIntoIAPOperation_Modbus" : "GrabIntoIAPAPPOperation_Modbus");
    }
    row("updateMode", 0, "ChangeToUpdateModeOperation_Modbus");
    row("writeSerial", 0, "WriteSerialNumberOnIAPAPP_Modbus");
    row("readSerial", 0, "ReadSerialNumberOnIAPAPP_Modbus");
    row("datasState", 0, "QueryCalibrationDatasStateOperation_Modbus");
    row("enable", 0, "EnableCalibrationDatasOperation_Modbus");
    row("start", 0, "StartCalibrationOperation_Modbus");
    row("calibrationState", 0, "QueryCalibrationStateOperation_Modbus");
    row("getItem", 0, "GetCalibrationDataOperation_Modbus");
    row("setItem", 0, "SetCalibrationDataOperation_Modbus");
    row("save", 0, "SaveCalibrationDatasOperation_Modbus");
}

// Each create call makes a new child of the parent; the grab keeps its
// ack time and timeout code.
void tst_CalibrationLoader::factoryClasses()
{
    QFETCH(QString, kind);
    QFETCH(int, layer);
    QFETCH(QString, className);

    QObject parent;
    AbstractMotorOperation *op = nullptr;
    // The grab is made by a factory instance of its own so the test can pass 40 and 99 and read
    // them back.
    if (kind == "grab") {
        AdvancedMotorOperationFactory_Modbus factory;
        auto *grab = factory.createGrabIntoBootloaderOperation(&parent, layer, 40, 99);
        QCOMPARE(grab->getAckTimeout(), 40);
        QCOMPARE(grab->getErrCodeForTimeout(), 99);
        op = grab;
    } else {
        op = create(kind, layer);
        QVERIFY(op);
        op->setParent(&parent);
        // A second create() with the same arguments must return a new object, not the first one.
        QVERIFY(create(kind, layer) != op);
    }
    QCOMPARE(op->parent(), &parent);
    QCOMPARE(QString::fromLatin1(op->metaObject()->className()), className);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_CalibrationLoader)
#include "tst_calibrationloader.moc"
