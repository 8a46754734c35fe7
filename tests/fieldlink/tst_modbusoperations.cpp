/*
 * Runs the library's Modbus motor operations, made by the master's factories, against a simulated
 * bus and checks results, values read, the frames the drive saw, and holding registers afterwards.
 * Each test function or data row gets a fresh SimBus with drive 1 seeded in init, and opens the
 * operation bus on a SimModbusDevice. The suite setup lives for the whole test case, and its
 * feeder runs every operation. Operations are made by a kind string in create() and read back
 * through valueOf() with the same kind. Results seen here are 0 for success, 254 for short data or
 * no answer, 255 for runs refused before sending or without a bus, the drive's refusal code, or
 * the failure code given to the online test.
 */
#include "fieldlink.h"
#include "fieldlinktestsupport.h"
#include "modbusgenericoperations.h"
#include "modbusoperation.h"
#include "modbusoperationfactories.h"
#include "operationfeeder.h"
#include "simfunctions.h"
#include "simmodbusdevice.h"
#include "simmotion.h"
#include "simvendorfunctions.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Registering SimFaults as a metatype lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SimFaults)

namespace {

// Topic that the single log entry must carry when a parameter width is refused.
const QString OpcraftTopic = QStringLiteral("Opcraft");

// Function 3 of the drive, answering only from the (n+1)-th request on.
SimFunction droppingReads(int nDropped)
{
    // The drive's own handler for function 0x03 is copied and wrapped, so answered requests still
    // read the seeded registers.
    SimFunction read = simDriveFunctions().value(0x03);
    // The counter is shared and atomic, so every copy of the wrapping lambda counts the same
    // stream of requests. With nDropped 2, requests 1 and 2 get no reply and request 3 is
    // answered.
    auto seen = std::make_shared<std::atomic<int>>(0);
    const auto inner = read.handle;
    read.handle = [inner, seen, nDropped](SimDriveState &drive,
                                          const QByteArray &request) -> SimReply {
        if (++*seen <= nDropped)
            return SimReply::none();
        return inner(drive, request);
    };
    return read;
}

// A holding-register read over the library's Modbus layer whose parse is
// held once the reply has passed the base's check, as a slow frame thread
// would hold it.
class HeldParseRead : public ModbusOperation<ReadMotorParamOperation>
{
public:
    // The held flag is not owned; it must outlive the operation. The four base arguments are
    // passed through unchanged.
    HeldParseRead(int nHoldMs, std::atomic<bool> *held)
        : ModbusOperation(10, 2, false, nullptr), m_holdMs(nHoldMs), m_held(held)
    { }

    // The queued frame names address 01 and register 0x000A itself, so the read goes to drive 1
    // whatever the motor address is.
    bool sendDatas() override
    {
        // 300 ms is well below the 900 ms hold that the test uses, so the parse outlasts the
        // operation's own wait.
        setPrivateTimeout(300);
        return queueFrame(QByteArray::fromHex("0103000A0001"), 100, 1);
    }

protected:
    // Only a reply that passes the base check and carries function code 0x03 in its second byte is
    // held; anything else returns false without touching the flag.
    bool parseFrame(const QByteArray &datas) override
    {
        if (!ReadMotorParamOperation::ParseDatas(datas) || datas.size() < 2 ||
            quint8(datas.at(1)) != 0x03)
            return false;
        *m_held = true;
        // Sleeping here blocks the thread that delivers the frame. exec() must not return until
        // this call finishes and success is published.
        QThread::msleep(static_cast<unsigned long>(m_holdMs));
        paramValue = 1;
        publishResult(ResultSuccess);
        return true;
    }

private:
    const int m_holdMs;
    std::atomic<bool> *m_held;
};

} // namespace

// Holds one simulated bus per test and one suite setup for the whole run. Helper methods map kind
// strings to operations and to what they read.
class tst_ModbusOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void paramWidthOutsideOneToFour_data();
    void paramWidthOutsideOneToFour();
    void retries_data();
    void retries();
    void lateDriveAnswersTheOperation_data();
    void lateDriveAnswersTheOperation();
    void noBusFailsAtOnce();
    void withdrawnWhenTheEchoNeverComes();
    void onlineTestTakesAScanReply();
    void motionStateOfTheWrongLength_data();
    void motionStateOfTheWrongLength();
    void motionStateDataNotOfFourRegisters();
    void waitForMotionStoped_data();
    void waitForMotionStoped();
    void broadcastStartsPreparedDrives_data();
    void broadcastStartsPreparedDrives();
    void syncSignalFrames_data();
    void syncSignalFrames();
    void factoryClasses_data();
    void factoryClasses();
    void execWaitsForAHeldParse();

private:
    AbstractMotorOperation *create(const QString &kind, int arg);
    qint64 valueOf(AbstractMotorOperation *op, const QString &kind) const;
    int runOn(int nAddr, AbstractMotorOperation *op);

    // Recreated in init for every test function and data row, so drive state and recorded requests
    // never carry over.
    std::unique_ptr<SimBus> m_bus;
    // Points at the drive that m_bus added at address 1. It is cleared in cleanup before the bus
    // is reset.
    SimDrive *m_drive = nullptr;
    // Created once in initTestCase; its feeder runs every operation.
    std::unique_ptr<OperationSuiteSetup> m_suite;
};

void tst_ModbusOperations::initTestCase()
{
    // The suite is made once for all tests, unlike the bus.
    m_suite.reset(new OperationSuiteSetup);
}

void tst_ModbusOperations::cleanupTestCase()
{
    m_suite.reset();
}

void tst_ModbusOperations::init()
{
    m_bus.reset(new SimBus);
    m_drive = m_bus->addDrive(1);
    // This value is what the hardware version row expects to read back.
    m_drive->setHardwareVersion(0x00100271); // 0010-485-LA
    m_drive->withState([](SimDriveState &s) {
        // Registers 5 and 6 hold 0x12345678, so readHolding 54 (register 5, 4 bytes) returns it
        // whole.
        s.holding.setValue32(5, 0x12345678);
        // Only the low byte 0x34 is read by the 1-byte parameter read of register 10.
        s.holding.setValue(10, 0x0034);
        // A register of all ones must read as 65535 and not as -1.
        s.holding.setValue(12, 0xFFFF);
        s.input.setValue32(2, 0x00C0FFEE); // serial number
        s.input.setValue32(6, 0x01020304); // layer 1
        s.input.setValue32(8, 0x05060708); // layer 2
        s.input.setValue32(10, 0x090A0B0C); // layer 3
        // Input register 20 is what readInput 201 (register 20, 1 byte) returns.
        s.input.setValue(20, 0x00A5);
        // Both alarm paths, diagnostics and register, must report 0x12.
        s.model<SimDiagnostics>().latestAlarm = 0x0012;
        // The self check over diagnostics returns these bits as 5.
        s.model<SimDiagnostics>().selfCheckBits = 0x0005;
        // The motion state query packs this position as its low 32 bits, giving 0xFFFFFFF9.
        s.model<SimMotion>().position = -7;
    });
    // A QVERIFY failure in init fails the current test. The device is given a raw pointer to
    // m_bus.
    QVERIFY(openOperationBus(new SimModbusDevice(m_bus.get()), *m_bus));
    // Log entries written while opening are drained here, so each test sees only its own entries.
    takeRunLog();
}

void tst_ModbusOperations::cleanup()
{
    // The master is stopped before the bus is destroyed, because the device opened in init holds a
    // raw pointer to m_bus.
    Fieldlink::getInstance().stop();
    m_drive = nullptr;
    m_bus.reset();
    takeRunLog();
}

// Each kind calls one factory method with the test object as parent. An unknown kind returns
// nullptr, which callers catch with QVERIFY(op).
AbstractMotorOperation *tst_ModbusOperations::create(const QString &kind, int arg)
{
    OpcraftFactory *f = Fieldlink::getInstance().getGenericOperationFactory();
    if (kind == "move")
        return f->createMotorMoveOperation(this, arg);
    if (kind == "moveForPI")
        return f->createMotorMoveOperationForPI(this, arg);
    if (kind == "goto")
        return f->createMotorGotoOperation(this, arg);
    if (kind == "home")
        return f->createMotorGohomeOperation(this);
    if (kind == "controlWord")
        return f->createWriteControlWordOperation(this, arg);
    if (kind == "save")
        return f->createSaveMotorParamOperation(this, arg);
    if (kind == "recover")
        return f->createRecoverMotorParamOperation(this, arg);
    if (kind == "setHome")
        return f->createSaveAsHomeOperation(this);
    if (kind == "setZero")
        return f->createSaveAsZeroOperation(this);
    // For example, 54 reads register 5 with 4 bytes, 122 reads register 12 with 2 bytes, and 201
    // reads register 20 with 1 byte.
    if (kind == "readHolding") // arg: register * 10 + bytes
        return f->createReadMotorParamOperation(this, arg / 10, arg % 10, false);
    if (kind == "readInput")
        return f->createReadMotorParamOperation(this, arg / 10, arg % 10, true);
    if (kind == "write1") // one byte, value arg, to register 10
        return f->createWriteMotorParamOperation(this, 10, 1, arg);
    // Three bytes to register 10 span registers 10 and 11, right-aligned: 0x123456 becomes 0x0012
    // and 0x3456.
    if (kind == "write3")
        return f->createWriteMotorParamOperation(this, 10, 3, arg);
    if (kind == "hardwareVersion")
        return f->createReadHardwareVersionOperation(this);
    if (kind == "softwareVersion")
        return f->createReadSoftwareVersionOperation(this, arg);
    if (kind == "serialNumber")
        return f->createReadSerialNumberOperation(this);
    if (kind == "writeSerial") {
        WriteSerialNumberOnAPP *op = f->createWriteSerialNumberOnAPP(this);
        // The serial number is set after creation, since this factory call takes no value.
        op->setSerialNumber(unsigned(arg));
        return op;
    }
    if (kind == "reboot")
        return f->createGenericRebootOperation(this);
    if (kind == "alarm") {
        QueryLatelyAlarmOperation *op = f->createQueryLatelyAlarmOperation(this);
        // arg picks the path: 0 uses diagnostics (function 0x08), 1 reads a register, and 2 is
        // refused without sending, as the data rows show.
        op->setFunctionCodeType(arg);
        return op;
    }
    if (kind == "selfCheck") {
        MotorSelfCheckOperation *op = f->createMotorSelfCheckOperation(this);
        op->setFunctionCodeType(arg);
        return op;
    }
    // 77 is the result an unanswered online test returns, as in the row "online test unanswered".
    if (kind == "online")
        return f->createMotorOnlineTestOperation(this, arg, 300, 77);
    if (kind == "motionState")
        return f->createQueryMotionStateOperation(this);
    // With arg 1500, a run that never sees the drive stop must take at least 1500 ms before
    // returning 254.
    if (kind == "waitStopped")
        return f->createWaitForMotionStoped(this, 20, arg);
    return nullptr;
}

// What the operation read; -1 when it reads nothing.
qint64 tst_ModbusOperations::valueOf(AbstractMotorOperation *op, const QString &kind) const
{
    // The cast follows the kind, so the caller must pass the same kind that create() was given for
    // op.
    if (kind == "readHolding" || kind == "readInput")
        return static_cast<ReadMotorParamOperation *>(op)->getParamValue();
    if (kind == "hardwareVersion")
        return static_cast<ReadHardwareVersionOperation *>(op)->getIntVersion();
    if (kind == "softwareVersion")
        return static_cast<ReadSoftwareVersionOperation *>(op)->getIntVersion();
    if (kind == "serialNumber")
        return static_cast<ReadSerialNumberOperation *>(op)->getSerialNumer();
    if (kind == "alarm")
        return static_cast<QueryLatelyAlarmOperation *>(op)->getAlarmCode();
    if (kind == "selfCheck")
        return static_cast<MotorSelfCheckOperation *>(op)->getCheckResult();
    if (kind == "motionState") {
        auto *state = static_cast<QueryMotionStateOperation *>(op);
        // The status word goes into the upper 32 bits and the position, as unsigned, into the
        // lower 32 bits: status 0x37 with position -7 gives 0x37_0000_0000 + 0xFFFFFFF9 =
        // 0x37FFFFFFF9.
        return qint64(state->getStatusWord()) * 0x100000000LL + quint32(state->getCurrentPos());
    }
    // The position is returned as unsigned, so -7 becomes 0xFFFFFFF9, as in the "move reading the
    // position" row.
    if (kind == "moveForPI")
        return quint32(static_cast<MotorMoveOperationForPI_Modbus *>(op)->getPos());
    return -1;
}

int tst_ModbusOperations::runOn(int nAddr, AbstractMotorOperation *op)
{
    // The address is set just before the run, and the feeder's return value is the operation's
    // result code.
    op->setMotorAddr(nAddr);
    return m_suite->feeder.run(op);
}

void tst_ModbusOperations::operations_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("arg");
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("sent"); // frames the drive saw, '|' between them
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("value"); // what the operation read; -1 none
    QTest::addColumn<int>("holdingReg"); // a holding register to check afterwards; -1 none
    QTest::addColumn<int>("holdingValue");

    // Defaults leave the value and the holding register unchecked (-1) and the drive without
    // faults.
    auto row = [](const char *name, const char *kind, int arg, const char *sent, int result,
                  qint64 value = -1, int holdingReg = -1, int holdingValue = 0,
                  const SimFaults &faults = {}) {
        QTest::newRow(name) << QString::fromLatin1(kind) << arg << faults
                            << QString::fromLatin1(sent) << result << value << holdingReg
                            << holdingValue;
    };
    // refuseWith is the refusal code the drive sends, and it becomes the run's result: refuse4
    // gives 4 and refuse1 gives 1.
    SimFaults refuse1;
    refuse1.refuseWith = 1;
    SimFaults refuse4;
    refuse4.refuseWith = 4;
    // A silent drive never answers; the rows using it expect 254, or the online test's 77.
    SimFaults silent;
    silent.silent = true;
    // Dropping one byte from the reply makes the data short, and every read that uses this fault
    // ends with 254 and a value of 0.
    SimFaults shortReply;
    shortReply.shortenBy = 1;

    // Motion.
    row("move -1000", "move", -1000,
        "0110 0051 0004 08 004F 0000 000003E8 | 0110 0051 0001 02 005F", 0, -1, 81, 0x5F);
    // Zero counts as forward, with direction 1.
    row("move 0 goes forward", "move", 0,
        "0110 0051 0004 08 004F 0001 00000000 | 0110 0051 0001 02 005F", 0);
    // A goto sends the signed target as is, -1 as 0xFFFFFFFF with no direction word, and starts it
    // with 0x001F.
    row("goto -1", "goto", -1, "0110 0051 0004 08 000F 0000 FFFFFFFF | 0110 0051 0001 02 001F", 0);
    // Homing writes only the control word: 0x000F, then 0x001F to start.
    row("home", "home", 0, "0110 0051 0001 02 000F | 0110 0051 0001 02 001F", 0, -1, 81, 0x1F);
    // When the setup block is refused, the start write is never sent, and the result is the
    // refusal code.
    row("move refused stops at the block", "move", 5, "0110 0051 0004 08 004F 0001 00000005", 4, -1,
        -1, 0, refuse4);
    // Between setup and start, the PI move reads two input registers from 0x21. The position it
    // reports, -7, is 0xFFFFFFF9.
    row("move reading the position", "moveForPI", 20,
        "0110 0051 0004 08 004F 0001 00000014 | 0104 0021 0002 | 0110 0051 0001 02 005F", 0,
        0xFFFFFFF9);
    row("control word 7", "controlWord", 7, "0110 0051 0001 02 0007", 0, -1, 81, 7);
    // Four input registers from 0x1F are read. The idle drive reports status 0x37 with position
    // -7.
    row("motion state at rest", "motionState", 0, "0104 001F 0004", 0, 0x37FFFFFFF9LL);
    // Save, restore, zero and home.
    row("save type 0", "save", 0, "0106 0008 7376", 0, -1, 8, 0x7376);
    row("save type 1", "save", 1, "0106 0008 7673", 0, -1, 8, 0x7673);
    // Restore writes register 0x0B. Type 2 swaps the bytes of type 0 in the same way.
    row("restore type 0", "recover", 0, "0106 000B 6C64", 0);
    row("restore type 2", "recover", 2, "0106 000B 646C", 0);
    row("set home", "setHome", 0, "0106 0048 5348", 0);
    row("set zero", "setZero", 0, "0106 0047 535A", 0);
    row("save refused", "save", 0, "0106 0008 7376", 4, -1, -1, 0, refuse4);
    // An unanswered save is sent three times before it gives up with 254.
    row("save unanswered", "save", 0, "0106 0008 7376 | 0106 0008 7376 | 0106 0008 7376", 254, -1,
        -1, 0, silent);
    // Parameters: odd widths right-aligned in their registers.
    row("4-byte holding parameter", "readHolding", 54, "0103 0005 0002", 0, 0x12345678);
    row("2-byte -1 reads as 65535", "readHolding", 122, "0103 000C 0001", 0, 65535);
    row("1-byte parameter from the low byte", "readHolding", 101, "0103 000A 0001", 0, 0x34);
    row("input parameter", "readInput", 201, "0104 0014 0001", 0, 0xA5);
    // Short data fails with 254, and the value read stays 0 instead of the register's contents.
    row("parameter with short data", "readHolding", 54, "0103 0005 0002", 254, 0, -1, 0,
        shortReply);
    // A one-byte write still fills a whole register, with the high byte zero.
    row("1-byte parameter written as 0x00vv", "write1", 0xAB, "0110 000A 0001 02 00AB", 0, -1, 10,
        0x00AB);
    // Only register 11 is checked; it holds the low half 0x3456.
    row("3-byte parameter written right-aligned", "write3", 0x123456, "0110 000A 0002 04 00123456",
        0, -1, 11, 0x3456);
    // Versions and serial numbers.
    row("hardware version", "hardwareVersion", 0, "0104 0004 0002", 0, 0x00100271);
    row("software version layer 1", "softwareVersion", 1, "0104 0006 0002", 0, 0x01020304);
    row("software version layer 2", "softwareVersion", 2, "0104 0008 0002", 0, 0x05060708);
    row("software version layer 3", "softwareVersion", 3, "0104 000A 0002", 0, 0x090A0B0C);
    // Layers above 3 read the same registers as layer 3, from 0x0A.
    row("software version layer 7", "softwareVersion", 7, "0104 000A 0002", 0, 0x090A0B0C);
    row("version with short data", "softwareVersion", 3, "0104 000A 0002", 254, 0, -1, 0,
        shortReply);
    row("serial number", "serialNumber", 0, "0104 0002 0002", 0, 0x00C0FFEE);
    row("serial number with short data", "serialNumber", 0, "0104 0002 0002", 254, 0, -1, 0,
        shortReply);
    // The serial number write goes out with function code 0x65 instead of 0x10.
    row("serial number written", "writeSerial", 0x12345678, "016510 0002 0002 04 12345678", 0);
    // Latest alarm and self check on both paths.
    row("alarm by diagnostics", "alarm", 0, "0108 0019 0000", 0, 0x12);
    row("alarm by register", "alarm", 1, "0104 0026 0001", 0, 0x12);
    // Type 2 sends nothing, fails with 255, and leaves the alarm code at 0.
    row("alarm of type 2 is not sent", "alarm", 2, "", 255, 0);
    row("alarm refused by diagnostics", "alarm", 0, "0108 0019 0000", 4, 0, -1, 0, refuse4);
    row("alarm with short data", "alarm", 1, "0104 0026 0001", 254, 0, -1, 0, shortReply);
    row("self check by diagnostics", "selfCheck", 0, "0108 001A 0000", 0, 5);
    // The register path of the self check writes 0x7465 to register 0x74 and reads nothing back,
    // so its result value is 0.
    row("self check by register", "selfCheck", 1, "0106 0074 7465", 0, 0);
    row("self check of type 2 is not sent", "selfCheck", 2, "", 255, 0);
    // A refusal on the register path returns the drive's code 1, and the test expects a check
    // result of 15.
    row("self check refused on the register path", "selfCheck", 1, "0106 0074 7465", 1, 15, -1, 0,
        refuse1);
    row("self check refused by diagnostics", "selfCheck", 0, "0108 001A 0000", 4, 0, -1, 0,
        refuse4);
    // Online tests of the three layers.
    row("online test in the application", "online", 3, "0104 0000 0001", 0);
    row("online test in the bootloader", "online", 1, "01C1", 0);
    row("online test in the loader", "online", 2, "01D1", 0);
    // A silent drive makes the online test return the 77 given at creation, not 254.
    row("online test unanswered", "online", 3, "0104 0000 0001", 77, -1, -1, 0, silent);
    // Restart: silence is success.
    row("reboot", "reboot", 0, "0110 0004 0002 04 52535400", 0);
    // A refused reboot still reports the refusal code, even though silence counts as success.
    row("reboot refused", "reboot", 0, "0110 0004 0002 04 52535400", 4, -1, -1, 0, refuse4);
}

void tst_ModbusOperations::operations()
{
    QFETCH(QString, kind);
    QFETCH(int, arg);
    QFETCH(SimFaults, faults);
    QFETCH(QString, sent);
    QFETCH(int, result);
    QFETCH(qint64, value);
    QFETCH(int, holdingReg);
    QFETCH(int, holdingValue);

    // Faults are set before the operation is made, so its first frame already meets them.
    m_drive->setFaults(faults);
    std::unique_ptr<AbstractMotorOperation> op(create(kind, arg));
    QVERIFY(op);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runOn(1, op.get()), result);
    // The 5 s bound catches retry or wait loops that run far longer than the attempts they make.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    if (value >= 0)
        QCOMPARE(valueOf(op.get(), kind), value);
    // The recorded requests are polled for up to 5 s before the exact list is compared.
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus), frames(sent), 5000);
    if (holdingReg >= 0)
        QCOMPARE(int(m_drive->holding(holdingReg)), holdingValue);
}

// A width the registers cannot carry is refused before anything is sent,
// and the refusal is logged.
void tst_ModbusOperations::paramWidthOutsideOneToFour_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("bytes");
    // 0 and 5 fall just outside the 1 to 4 bytes that registers can carry, and -2 is a negative
    // width.
    for (int bytes : {0, 5, -2}) {
        QTest::addRow("read %d bytes", bytes) << false << bytes;
        QTest::addRow("write %d bytes", bytes) << true << bytes;
    }
}

void tst_ModbusOperations::paramWidthOutsideOneToFour()
{
    QFETCH(bool, write);
    QFETCH(int, bytes);

    OpcraftFactory *f = Fieldlink::getInstance().getGenericOperationFactory();
    std::unique_ptr<AbstractMotorOperation> op(
            write ? static_cast<AbstractMotorOperation *>(
                            f->createWriteMotorParamOperation(this, 10, bytes, 1))
                  : f->createReadMotorParamOperation(this, 10, bytes, false));
    QElapsedTimer timer;
    timer.start();
    // The refusal comes as 255 within 1 s, without waiting on the bus.
    QCOMPARE(runOn(1, op.get()), 255);
    QVERIFY(timer.elapsed() < 1000);
    // Exactly one log entry is expected, and its text must contain the rejected width.
    const QVector<LoggedEntry> entries = takeRunLog();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().topic, OpcraftTopic);
    QVERIFY2(entries.first().content.contains(QString::number(bytes)),
             qPrintable(entries.first().content));
    // The 100 ms wait gives any late send a chance to show up before the bus is checked as empty.
    QTest::qWait(100);
    QVERIFY(requestsSeen(*m_bus).isEmpty());
}

// Three attempts of 100 ms on the wire; the operation takes the reply of
// whichever attempt is answered. The three attempts, with the line watched
// for late replies after each timeout, fill about 410 ms of the operation's
// 550 ms reply wait.
void tst_ModbusOperations::retries_data()
{
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("timeoutEntries");
    QTest::newRow("two replies dropped") << 2 << 0 << 2;
    QTest::newRow("all replies dropped") << 3 << 254 << 3;
}

void tst_ModbusOperations::retries()
{
    QFETCH(int, dropped);
    QFETCH(int, result);
    QFETCH(int, timeoutEntries);

    // The dropping handler replaces function 0x03 on the whole bus. With 2 dropped, the third
    // attempt gets the reply.
    m_bus->setFunction(0x03, droppingReads(dropped));
    std::unique_ptr<AbstractMotorOperation> op(create("readHolding", 54));
    op->setPrivateTimeout(2000);
    QCOMPARE(runOn(1, op.get()), result);
    if (result == 0)
        QCOMPARE(valueOf(op.get(), "readHolding"), qint64(0x12345678));
    // All three attempts reach the drive in both rows, including the row where the third one is
    // answered.
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus),
                              frames("010300050002|010300050002|010300050002"), 5000);
    QStringList timeouts;
    // Timeout entries for the read of register 5 are collected from the log until as many as
    // expected have appeared.
    QTRY_VERIFY_WITH_TIMEOUT(
            (timeouts += logged(takeRunLog(), QStringLiteral("请求应答超时100: 01 03 00 05")),
             timeouts.size() >= timeoutEntries),
            5000);
    // A further 200 ms and a broader match collect any extra timeout entries, so a surplus makes
    // the final count too high.
    QTest::qWait(200);
    timeouts += logged(takeRunLog(), QStringLiteral("请求应答超时"));
    QCOMPARE(timeouts.size(), timeoutEntries);
}

void tst_ModbusOperations::lateDriveAnswersTheOperation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("delayMs"); // of every reply of the drive
    // Requests the drive saw; -1: not checked, where a loaded machine may
    // send a retry after the reply came.
    QTest::addColumn<int>("seen");
    // The reply comes after the first attempt's 100 ms, while the line is
    // watched before the retry: it answers the run, and no retry goes out.
    QTest::newRow("read, 120 ms late") << "readHolding" << 120 << 1;
    // At 190 ms the reply may come after a retry has left, so the count of requests is not
    // checked.
    QTest::newRow("read, 190 ms late") << "readHolding" << 190 << -1;
    QTest::newRow("write, 150 ms late") << "write1" << 150 << 1;
    // In time; and later than the watch, taken while the retry waits.
    QTest::newRow("read, 40 ms late") << "readHolding" << 40 << 1;
    QTest::newRow("read, 260 ms late") << "readHolding" << 260 << -1;
}

// A drive that answers every request late, but within the time the
// operation waits for it: the run succeeds with the drive's value, and a
// write reaches the drive once.
void tst_ModbusOperations::lateDriveAnswersTheOperation()
{
    QFETCH(QString, kind);
    QFETCH(int, delayMs);
    QFETCH(int, seen);
    SimFaults late;
    // Every reply of the drive is delayed by the same amount.
    late.replyDelayMs = delayMs;
    m_drive->setFaults(late);
    // The write sends 0x5A to register 10. The read is readHolding 54.
    std::unique_ptr<AbstractMotorOperation> op(create(kind, kind == "write1" ? 0x5A : 54));
    QCOMPARE(runOn(1, op.get()), 0);
    if (kind == "readHolding")
        QCOMPARE(valueOf(op.get(), kind), qint64(0x12345678));
    else
        QCOMPARE(m_drive->holding(10), quint16(0x005A));
    // Requests are sent in order: once this one is on the line, any retry
    // of the run would have been too.
    const QByteArray sentinel = QByteArray::fromHex("010300000001");
    // The sentinel is a direct read of holding register 0. It is queued after anything the run
    // left behind, so once it is seen, any retry would have been seen too.
    QVERIFY(Fieldlink::getInstance().DirectSendData(sentinel, 1000));
    QTRY_VERIFY_WITH_TIMEOUT(requestsSeen(*m_bus).contains(sentinel), 10000);
    if (seen >= 0)
        QCOMPARE(requestsSeen(*m_bus).size() - 1, seen);
}

// Every kind of run ends with 255 at once when there is no bus.
void tst_ModbusOperations::noBusFailsAtOnce()
{
    // Stopping the master leaves no open bus for the runs below.
    Fieldlink::getInstance().stop();
    // Each kind is made with arg 1; for the alarm and self check that picks the register path.
    for (const char *kind : {"readHolding", "write1", "save", "move", "reboot", "alarm",
                             "selfCheck", "online", "motionState"}) {
        std::unique_ptr<AbstractMotorOperation> op(create(kind, 1));
        QElapsedTimer timer;
        timer.start();
        // Each run must fail with 255 in under 1 s, and the loop names the kind on failure.
        QCOMPARE(runOn(1, op.get()), 255);
        QVERIFY2(timer.elapsed() < 1000, kind);
    }
    QVERIFY(requestsSeen(*m_bus).isEmpty());
}

// While another request holds the line past the echo wait, the move's first
// request is taken back from the queue: the move fails and nothing of it
// reaches the drive.
void tst_ModbusOperations::withdrawnWhenTheEchoNeverComes()
{
    SimFaults silent;
    silent.silent = true;
    // Drive 3 never answers, so its request holds the line for the full 3200 ms given below.
    m_bus->addDrive(3)->setFaults(silent);
    // This request is on the line before the move starts, so the move's first frame waits in the
    // queue.
    QVERIFY(Fieldlink::getInstance().DirectSendData(QByteArray::fromHex("030400000002"), 3200));
    std::unique_ptr<AbstractMotorOperation> move(create("move", 10));
    QElapsedTimer timer;
    timer.start();
    // The move gives up between 2.5 s and 3.2 s: after its echo wait, but before the blocking
    // request's 3200 ms ends.
    QCOMPARE(runOn(1, move.get()), 255);
    QVERIFY(timer.elapsed() >= 2500);
    QVERIFY2(timer.elapsed() < 3200, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(1000); // the line is free again: nothing else goes out
    // Only the drive 3 request was recorded; the withdrawn block never reached drive 1.
    QCOMPARE(requestsSeen(*m_bus), frames("030400000002"));
    // The log must name the withdrawn frame, the block write to 0x51 for drive 1.
    QVERIFY(!logged(takeRunLog(), QStringLiteral("Send datas timeout: 01 10 00 51")).isEmpty());
}

// The drive answers the probe with the two registers of a bus scan, which
// the master marks as not answering the request; the test takes it anyway.
void tst_ModbusOperations::onlineTestTakesAScanReply()
{
    SimFunction scanShaped = simDriveFunctions().value(0x04);
    // The handler ignores the request and answers every function 0x04 with the same fixed frame.
    scanShaped.handle = [](SimDriveState &, const QByteArray &) {
        return SimReply(QByteArray::fromHex("040400000000"));
    };
    m_bus->setFunction(0x04, scanShaped);
    std::unique_ptr<AbstractMotorOperation> op(create("online", 3));
    QCOMPARE(runOn(1, op.get()), 0);
}

// A motion-state reply that does not carry the four registers never lets
// an old 0x37 pass for the drive's state.
void tst_ModbusOperations::motionStateOfTheWrongLength_data()
{
    QTest::addColumn<int>("dataBytes");
    QTest::newRow("6 data bytes") << 6;
    QTest::newRow("10 data bytes") << 10;
}

void tst_ModbusOperations::motionStateOfTheWrongLength()
{
    QFETCH(int, dataBytes);

    // A first successful query stores status 0x37 and position -7, the values a faulty later reply
    // must not reuse.
    std::unique_ptr<AbstractMotorOperation> query(create("motionState", 0));
    QCOMPARE(runOn(1, query.get()), 0);
    QCOMPARE(valueOf(query.get(), "motionState"), 0x37FFFFFFF9LL);

    // From here the drive keeps moving and answers motion-state queries with dataBytes of data
    // instead of 8.
    m_drive->withState([=](SimDriveState &s) {
        SimMotion &m = s.model<SimMotion>();
        m.neverFinish = true;
        m.stateReplyBytes = dataBytes;
    });
    std::unique_ptr<AbstractMotorOperation> move(create("move", 100));
    // Starting the move still succeeds; only the state reply is malformed.
    QCOMPARE(runOn(1, move.get()), 0);
    // A wrong length fails with 254 and does not report the stored 0x37 as the current state.
    QCOMPARE(runOn(1, query.get()), 254);

    std::unique_ptr<AbstractMotorOperation> wait(create("waitStopped", 300));
    // The wait for stop fails the same way, since none of its queries gives a valid state.
    QCOMPARE(runOn(1, wait.get()), 254);
}

// Data that passes the reply match but is not the four registers (a byte
// count above 8, fed by hand while the drive stays silent): the query fails
// and keeps the old fields.
void tst_ModbusOperations::motionStateDataNotOfFourRegisters()
{
    std::unique_ptr<AbstractMotorOperation> query(create("motionState", 0));
    // This run stores status 0x37 and position -7 before the drive goes silent.
    QCOMPARE(runOn(1, query.get()), 0);
    SimFaults silent;
    silent.silent = true;
    m_drive->setFaults(silent);

    // The byte count 0x0A announces 10 data bytes. Taken as registers, they would give status 0x27
    // and position 0x64.
    const QByteArray reply = withCrc("0104001F0A 0027 0000 00000064 0000");
    std::atomic<int> result{-1};
    // runOn blocks until the run ends, so it runs on its own thread while this thread feeds the
    // reply.
    std::thread worker([&] { result = runOn(1, query.get()); });
    QElapsedTimer timer;
    timer.start();
    // The reply is offered every 2 ms until the run ends or 5 s pass, so it is already waiting
    // when the echo has been seen.
    while (result < 0 && timer.elapsed() < 5000) {
        query->ParseDatas(reply); // ignored until the echo has been seen
        QThread::msleep(2);
    }
    // The worker is joined before the result and fields are read, so the operation is no longer
    // running.
    worker.join();
    QCOMPARE(result.load(), 254);
    // The query keeps the values from its first run.
    QCOMPARE(valueOf(query.get(), "motionState"), 0x37FFFFFFF9LL);
}

void tst_ModbusOperations::waitForMotionStoped_data()
{
    QTest::addColumn<bool>("neverFinish");
    QTest::addColumn<int>("result");
    QTest::newRow("move ends") << false << 0;
    QTest::newRow("move never ends") << true << 254;
}

void tst_ModbusOperations::waitForMotionStoped()
{
    QFETCH(bool, neverFinish);
    QFETCH(int, result);

    m_drive->withState([=](SimDriveState &s) {
        // Moves take 200 ms, so the first query made right after starting finds the drive moving.
        s.model<SimMotion>().moveMs = 200;
        s.model<SimMotion>().neverFinish = neverFinish;
    });
    std::unique_ptr<AbstractMotorOperation> move(create("move", 1000));
    QCOMPARE(runOn(1, move.get()), 0);
    std::unique_ptr<AbstractMotorOperation> wait(create("waitStopped", 1500));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runOn(1, wait.get()), result);
    // A failed wait must have used the whole 1500 ms given at creation.
    if (result == 254)
        QVERIFY(timer.elapsed() >= 1500);
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    // At least two queries: the first finds the drive moving.
    int queries = 0;
    for (const QByteArray &request : requestsSeen(*m_bus))
        queries += request == QByteArray::fromHex("0104001F0004") ? 1 : 0;
    QVERIFY2(queries >= 2, qPrintable(QString::number(queries)));
}

// Two drives prepared, one broadcast starts both, and their checkers see
// them finished at their targets.
void tst_ModbusOperations::broadcastStartsPreparedDrives_data()
{
    QTest::addColumn<int>("stepType");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("value2");
    QTest::addColumn<int>("target1");
    QTest::addColumn<int>("target2");
    // Moves are relative, so drive 1 goes from -7 by -20 to -27. Gotos are absolute, so the
    // targets equal the values.
    QTest::newRow("moves") << int(SyncActionFactory::MoveStep) << -20 << 500 << -27 << 500;
    QTest::newRow("gotos") << int(SyncActionFactory::GotoStep) << 300 << -1 << 300 << -1;
}

void tst_ModbusOperations::broadcastStartsPreparedDrives()
{
    QFETCH(int, stepType);
    QFETCH(int, value1);
    QFETCH(int, value2);
    QFETCH(int, target1);
    QFETCH(int, target2);

    // Drive 2 is added without a seeded position.
    SimDrive *second = m_bus->addDrive(2);
    for (SimDrive *drive : {m_drive, second})
        drive->withState([](SimDriveState &s) { s.model<SimMotion>().moveMs = 300; });
    SyncActionFactory *f = Fieldlink::getInstance().getSyncActionFactory();
    // These step types have no start action from the factory; the sync signal starts the drives
    // instead.
    QVERIFY(!f->createStartAction(this, stepType));
    std::unique_ptr<AbstractSyncAction> prepare1(f->createPrepareAction(this, stepType, value1));
    std::unique_ptr<AbstractSyncAction> prepare2(f->createPrepareAction(this, stepType, value2));
    std::unique_ptr<AbstractSyncSignal> signal(f->createSyncSignal(this));
    signal->setType(stepType);
    std::unique_ptr<LockstepStateChecker> check1(f->createLockstepStateChecker(this));
    std::unique_ptr<LockstepStateChecker> check2(f->createLockstepStateChecker(this));
    prepare1->setMotorAddr(1);
    check1->setMotorAddr(1);
    prepare2->setMotorAddr(2);
    check2->setMotorAddr(2);

    // Slots are the results of the two prepares, the first check, and the signal, in that order.
    int results[4] = {-1, -1, -1, -1};
    bool movingSeen = false;
    int startPos = 0;
    bool finished = false;
    // The five operations are handed to the feeder, and the lambda execs them in the order the
    // test needs.
    m_suite->feeder.runWith(
            {prepare1.get(), prepare2.get(), signal.get(), check1.get(), check2.get()}, [&] {
                results[0] = prepare1->exec();
                results[1] = prepare2->exec();
                QThread::msleep(400); // prepared motors do not move
                results[2] = check1->exec();
                // Any status other than 0x37 after the pause means the prepare step had started
                // motion.
                movingSeen = check1->getStatusWord() != 0x37;
                startPos = check1->getCurrentPos();
                results[3] = signal->exec();
                QElapsedTimer timer;
                timer.start();
                // Both drives are polled every 20 ms, for up to 5 s, until both checks succeed
                // with status 0x37.
                while (!finished && timer.elapsed() < 5000) {
                    finished = check1->exec() == 0 && check2->exec() == 0 &&
                            check1->getStatusWord() == 0x37 && check2->getStatusWord() == 0x37;
                    QThread::msleep(20);
                }
            });
    QCOMPARE(results[0], 0);
    QCOMPARE(results[1], 0);
    QCOMPARE(results[2], 0);
    QVERIFY(!movingSeen);
    QCOMPARE(startPos, -7); // not yet started
    QCOMPARE(results[3], 0);
    QVERIFY(finished);
    QCOMPARE(check1->getCurrentPos(), target1);
    QCOMPARE(check2->getCurrentPos(), target2);
    // The start goes to broadcast address 0 with function 0x06 on register 0x51: 0x001F starts
    // gotos (type 2) and 0x005F starts moves.
    const QByteArray start = stepType == 2 ? QByteArray::fromHex("00060051001F")
                                           : QByteArray::fromHex("00060051005F");
    // Exactly one broadcast start is sent for both drives.
    QCOMPARE(requestsSeen(*m_bus).count(start), 1);
    for (SimDrive *drive : {m_drive, second})
        drive->withState([](SimDriveState &s) { QCOMPARE(s.model<SimMotion>().movesStarted, 1); });
}

void tst_ModbusOperations::syncSignalFrames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("sent");
    QTest::newRow("type 0 sends nothing") << 0 << "";
    QTest::newRow("type 1 starts moves") << 1 << "00060051005F";
    QTest::newRow("type 2 starts gotos") << 2 << "00060051001F";
    // Type 5 sends the same start as type 1.
    QTest::newRow("type 5 starts moves") << 5 << "00060051005F";
}

void tst_ModbusOperations::syncSignalFrames()
{
    QFETCH(int, type);
    QFETCH(QString, sent);

    std::unique_ptr<AbstractSyncSignal> signal(
            Fieldlink::getInstance().getSyncActionFactory()->createSyncSignal(this));
    // A new signal has type 1 until it is set.
    QCOMPARE(signal->getType(), 1);
    signal->setType(type);
    signal->setMotorAddr(3); // the broadcast goes to address 0 whatever is set
    QCOMPARE(m_suite->feeder.run(signal.get()), 0);
    // Frames are awaited only when some are expected; type 0 has nothing to wait for.
    if (!sent.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(*m_bus), frames(sent), 5000);
    // After a further 100 ms, the exact comparison catches extra frames, and for type 0 any frame
    // at all.
    QTest::qWait(100);
    QCOMPARE(requestsSeen(*m_bus), frames(sent));
}

void tst_ModbusOperations::factoryClasses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("className");

    auto row = [](const char *kind, int arg, const char *className) {
        QTest::addRow("%s %d", kind, arg)
                << QString::fromLatin1(kind) << arg << QString::fromLatin1(className);
    };
    row("readHolding", 14, "ReadMotorParamOperation_Modbus");
    row("write1", 1, "WriteMotorParamOperation_Modbus");
    row("save", 0, "SaveMotorParamOperation_Modbus");
    row("recover", 0, "RecoverMotorParamOperation_Modbus");
    row("hardwareVersion", 0, "ReadHardwareVersionOperation_Modbus");
    row("softwareVersion", 1, "ReadSoftwareVersionOperation_Modbus");
    row("serialNumber", 0, "ReadSerialNumberOperation_Modbus");
    row("reboot", 0, "GenericRebootOperation_Modbus");
    row("setHome", 0, "SaveAsHomeOperation_Modbus");
    row("setZero", 0, "SaveAsZeroOperation_Modbus");
    row("controlWord", 2, "WriteControlWordOperation_Modbus");
    row("move", 1, "MotorMoveOperation_Modbus");
    row("goto", 1, "MotorGotoOperation_Modbus");
    row("home", 0, "MotorGohomeOperation_Modbus");
    row("motionState", 0, "QueryMotionStateOperation_Modbus");
    row("waitStopped", 100, "WaitForMotionStoped_Modbus");
    row("online", 1, "MotorOnlineTestOnIAP_Modbus");
    row("online", 2, "MotorOnlineTestOnIAPAPP_Modbus");
    row("online", 3, "MotorOnlineTestOnAPP_Modbus");
    // Layer 0 gets the same application class as layer 3.
    row("online", 0, "MotorOnlineTestOnAPP_Modbus");
    row("alarm", 0, "QueryLatelyAlarmOperation_Modbus");
    row("selfCheck", 0, "MotorSelfCheckOperation_Modbus");
    row("writeSerial", 0, "WriteSerialNumberOnAPP_Modbus");
    row("moveForPI", 1, "MotorMoveOperationForPI_Modbus");
    row("syncSignal", 0, "AbstractSyncSignal_Modbus");
    row("movePrepare", 1, "SyncMovePrepareAction_Modbus");
    row("gotoPrepare", 1, "SyncGotoPrepareAction_Modbus");
    row("checker", 0, "LockstepStateChecker_Modbus");
}

// Each create call makes a new child of the parent; the master's four
// factories all exist.
void tst_ModbusOperations::factoryClasses()
{
    QFETCH(QString, kind);
    QFETCH(int, arg);
    QFETCH(QString, className);

    Fieldlink &master = Fieldlink::getInstance();
    // Each of the master's four factories must exist; only the generic and sync factories are
    // checked for the master as parent.
    QVERIFY(master.getGenericOperationFactory());
    QVERIFY(master.getSyncActionFactory());
    QVERIFY(master.getCalibrateOperationFactory());
    QVERIFY(master.getAdvancedOperationFactory());
    QCOMPARE(master.getGenericOperationFactory()->parent(), &master);
    QCOMPARE(master.getSyncActionFactory()->parent(), &master);

    SyncActionFactory *sync = master.getSyncActionFactory();
    // The children are deleted with this stack object when the test function returns.
    QObject parent;
    // Sync kinds are made on the sync factory with &parent directly. The others come from create()
    // with the test as parent and are then moved to &parent.
    auto make = [&]() -> AbstractMotorOperation * {
        if (kind == "syncSignal")
            return sync->createSyncSignal(&parent);
        if (kind == "movePrepare")
            return sync->createSyncMovePrepareAction(&parent, arg);
        if (kind == "gotoPrepare")
            return sync->createSyncGotoPrepareAction(&parent, arg);
        if (kind == "checker")
            return sync->createLockstepStateChecker(&parent);
        AbstractMotorOperation *op = create(kind, arg);
        if (op)
            op->setParent(&parent);
        return op;
    };
    AbstractMotorOperation *op = make();
    QVERIFY(op);
    // A second call must return a new object, not a cached one; it is also a child of &parent.
    QVERIFY(make() != op);
    QCOMPARE(op->parent(), &parent);
    // The concrete class is checked by its meta-object name, not by a cast.
    QCOMPARE(QString::fromLatin1(op->metaObject()->className()), className);
    // The sync factory gives no separate start actions for move or goto.
    QVERIFY(!sync->createSyncMoveStartAction(&parent));
    QVERIFY(!sync->createSyncGotoStartAction(&parent));
}

// Every operation of this library parses its replies through the Modbus
// layer's frame handler: a parse held past the run's reply wait still ends
// before exec() returns, so the caller may delete the operation at once.
void tst_ModbusOperations::execWaitsForAHeldParse()
{
    // held shows that the slow path of parseFrame ran. handlerLeft is set only after the handler's
    // ParseDatas call for a received frame has returned.
    std::atomic<bool> held{false};
    std::atomic<bool> handlerLeft{false};
    // The 900 ms hold is three times the operation's 300 ms private timeout.
    auto *op = new HeldParseRead(900, &held);
    op->setMotorAddr(1);
    // The target is cleared before deletion, so a frame arriving afterwards finds nullptr and is
    // skipped.
    std::atomic<AbstractMotorOperation *> target{op};
    // A direct connection runs the handler on the emitting thread, so the held parse blocks that
    // thread, not the test thread.
    const QMetaObject::Connection feed = connect(
            &Fieldlink::getInstance(), &Fieldlink::frameArrive, this,
            [&](const DataFrame &frame) {
                AbstractMotorOperation *current = target;
                if (!current)
                    return;
                if (frame.direction == DataFrame::Sent) {
                    // The echo of a sent frame is marked by appending SENDFRAME; received data is
                    // parsed only after this echo has been seen.
                    current->ParseDatas(frame.datas + QByteArrayLiteral("SENDFRAME"));
                } else {
                    // The received frame is parsed in place; this call returns only after the 900
                    // ms hold in parseFrame.
                    current->ParseDatas(frame.parsedDatas);
                    handlerLeft = true;
                }
            },
            Qt::DirectConnection);

    int result = -1;
    bool leftBeforeTheEnd = false;
    // The worker execs, records whether the handler had already left, then clears the target and
    // deletes the operation right away, as a caller may.
    std::thread worker([&] {
        result = op->exec();
        leftBeforeTheEnd = handlerLeft;
        target = nullptr;
        delete op;
    });
    worker.join();
    disconnect(feed);
    QCOMPARE(result, 0);
    QVERIFY(held);
    // If exec() had returned during the hold, handlerLeft would still be false here.
    QVERIFY(leftBeforeTheEnd);
}

// Runs the test with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_ModbusOperations)
#include "tst_modbusoperations.moc"
