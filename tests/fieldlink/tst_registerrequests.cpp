/*
 * Checks the request objects of a register bus layer: the frame each kind builds, how it matches a
 * reply and records the exception code and data, that send clears the last outcome, and the
 * register blocks DriveRegisters builds for moves. Helpers build requests as shared pointers so
 * that data rows can carry them. Each slot fetches one row, sets the slave address, then calls
 * send, matchReply or a block builder and compares bytes. Frames are compared without CRC. Replies
 * carry two extra bytes where the CRC would be.
 */
#include "driveregisters.h"
#include "fieldlinktestsupport.h"
#include "modbusbasicoperation.h"

#include <QtTest>

#include <climits>
#include <memory>

using Request = std::shared_ptr<ModbusBasicOperation>;
// Registers the shared-pointer type with Qt so that addColumn<Request> and QFETCH can hold it.
Q_DECLARE_METATYPE(Request)

namespace {

Request readHolding(int start, int count)
{
    // Function code 0x03 is passed explicitly. Row "read input" uses a separate ReadInputRegistor
    // class instead.
    return std::make_shared<ReadNormallyRegistor>(0x03, start, count);
}

Request readSpecial(int start, int count)
{
    return std::make_shared<ReadSpecialRegistor>(start, count);
}

Request writeSingle(int reg, int value)
{
    return std::make_shared<WriteSingleRegistor>(reg, value);
}

Request writeMulti(int start, int count, const char *hexData)
{
    return std::make_shared<WriteMultiRegistor>(start, count, QByteArray::fromHex(hexData));
}

Request writeSpecial(int start, int count, const char *hexData)
{
    return std::make_shared<WriteSpecialRegistor>(start, count, QByteArray::fromHex(hexData));
}

Request readModified()
{
    // Built with function 0x04, start 0 and count 1, then changed by setters. The row "read after
    // setters" expects 0503 1234 0003, so the frame must follow the setter values.
    auto read = std::make_shared<ReadNormallyRegistor>(0x04, 0, 1);
    read->setFunctionCode(0x03);
    read->setStartRegister(0x1234);
    read->setCount(3);
    return read;
}

Request writeMultiModified()
{
    // Built empty, then filled by setters. The row "write multiple after setters" expects start
    // 0x53, count 2 and 4 data bytes, all from the setters.
    auto write = std::make_shared<WriteMultiRegistor>(0, 1, QByteArray());
    write->setStartRegister(83);
    write->setCount(2);
    write->setData(QByteArray::fromHex("000003E8"));
    return write;
}

// Two bytes standing for the CRC, which matchReply never reads as data.
QByteArray delivered(const char *hex)
{
    // The appended pair makes the reply as long as a delivered frame. The row "count would take
    // the crc" relies on matchReply not counting these two bytes as data.
    return QByteArray::fromHex(hex) + QByteArray::fromHex("A55A");
}

} // namespace

class tst_RegisterRequests : public QObject
{
    Q_OBJECT

private slots:
    void requestBytes_data();
    void requestBytes();
    void matchReply_data();
    void matchReply();
    void sendClearsTheLastReply();
    void moveBlocks_data();
    void moveBlocks();
};

// Built with no bus open: send() refuses, but the frame is built and kept.
void tst_RegisterRequests::requestBytes_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("slave");
    QTest::addColumn<QByteArray>("frame"); // empty: no frame can be built

    auto row = [](const char *name, Request request, int slave, const char *hex) {
        QTest::newRow(name) << request << slave << QByteArray::fromHex(hex);
    };
    // The frame is the slave, the function, then start and count as big-endian 16-bit words: 01 03
    // 000A 0002. fromHex skips the spaces used in later rows.
    row("read holding", readHolding(0x0A, 2), 1, "0103000A0002");
    row("read input", std::make_shared<ReadInputRegistor>(4, 2), 247, "F704 0004 0002");
    row("read after setters", readModified(), 5, "0503 1234 0003");
    // A special read is the slave, then 0x65 and sub-function 03, then start and count.
    row("read special item 3", readSpecial(16, 2), 1, "016503 0010 0002");
    row("write single", writeSingle(81, 0x5F), 1, "0106 0051 005F");
    // Only the low 16 bits of the value are kept: 0x12345 gives 2345, and -1 gives FFFF.
    row("write single sends the low 16 bits", writeSingle(83, 0x12345), 1, "0106 0053 2345");
    row("write single, negative value", writeSingle(83, -1), 1, "0106 0053 FFFF");
    // The byte count is twice the register count: 4 registers give 08.
    row("write multiple", writeMulti(81, 4, "004F0000000003E8"), 1,
        "0110 0051 0004 08 004F0000000003E8");
    // Data is fitted to count × 2 bytes: AB is zero-padded to AB000000 for 2 registers, and
    // 11223344 is cut to 1122 for 1 register.
    row("write multiple pads short data", writeMulti(4, 2, "AB"), 1, "0110 0004 0002 04 AB000000");
    row("write multiple cuts long data", writeMulti(4, 1, "11223344"), 1, "0110 0004 0001 02 1122");
    row("write multiple after setters", writeMultiModified(), 2, "0210 0053 0002 04 000003E8");
    row("write special", writeSpecial(9, 1, "0001"), 1, "016510 0009 0001 02 0001");
    row("write special pads", writeSpecial(16, 2, "07"), 1, "016510 0010 0002 04 07000000");
    // These counts give no frame at all, so request() is empty.
    row("read of 0 registers", readHolding(0, 0), 1, "");
    row("read of 126 registers", readSpecial(0, 126), 1, "");
    row("write of 0 registers", writeMulti(0, 0, ""), 1, "");
    row("write of 124 registers", writeSpecial(0, 124, ""), 1, "");
}

void tst_RegisterRequests::requestBytes()
{
    QFETCH(Request, request);
    QFETCH(int, slave);
    QFETCH(QByteArray, frame);

    request->setSlaveAddr(slave);
    // send fails without a bus, yet request() still holds the built frame.
    QVERIFY(!request->send(100, 3)); // no bus
    QCOMPARE(request->request(), frame);
}

void tst_RegisterRequests::matchReply_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("reply"); // as the master delivers it, CRC included
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<QByteArray>("data");

    auto row = [](const char *name, Request request, const QByteArray &reply, bool taken,
                  int code = 0, const char *data = "") {
        QTest::newRow(name) << request << reply << taken << code << QByteArray::fromHex(data);
    };
    // A fresh request per row: a taken reply changes the request.
    const auto read = [] { return readHolding(0x10, 2); };
    // A reply is taken only if its slave, function and echoed start register (0010 here) match the
    // request. The data is the bytes after the byte count.
    row("read", read(), delivered("0103 0010 04 11223344"), true, 0, "11223344");
    row("read, other start register", read(), delivered("0103 0011 04 11223344"), false);
    row("read, start of another request", read(), delivered("0103 FFFF 04 11223344"), false);
    row("read, other drive", read(), delivered("0203 0010 04 11223344"), false);
    row("read, other function", read(), delivered("0104 0010 04 11223344"), false);
    // 0x83 is function 0x03 with the high bit set. It is taken, and the byte after it becomes
    // exceptionCode.
    row("read, exception 0x83", read(), delivered("0183 02"), true, 2);
    row("read, exception of another function", read(), delivered("0184 02"), false);
    // By these rows, the data is the byte count or the bytes before the CRC, whichever is fewer,
    // and it must be at least count × 2. Here min(6, 4) = 4 ≥ 4, so the reply is taken; in the
    // next row min(2, 2) = 2 < 4, so it is refused.
    row("read, count overstates the data", read(), delivered("0103 0010 06 11223344"), true, 0,
        "11223344");
    row("read, fewer bytes than asked", read(), delivered("0103 0010 02 1122"), false);
    row("read, count would take the crc", read(), delivered("0103 0010 04 1122"), false);
    row("read, more bytes than asked", read(), delivered("0103 0010 06 112233445566"), true, 0,
        "112233445566");
    // With the two appended bytes, this frame is 5 bytes long, which is too short for any read
    // reply.
    row("read, 5-byte frame", read(), delivered("010300"), false);
    // Without its code byte, an exception reply is refused rather than taken with code 0.
    row("read, exception without its code", read(), delivered("0183"), false);
    row("read, 2 bytes", read(), QByteArray::fromHex("0103"), false);
    row("read, empty", read(), QByteArray(), false);

    const auto special = [] { return readSpecial(16, 2); };
    row("special read", special(), delivered("016503 0010 04 CAFEBABE"), true, 0, "CAFEBABE");
    row("special read, sub-function 0x10", special(), delivered("016510 0010 0002"), false);
    row("special read, other start", special(), delivered("016503 0012 04 CAFEBABE"), false);
    // 0xE5 is 0x65 with the high bit set, so it is an exception for either special request.
    row("special read, exception", special(), delivered("01E5 04"), true, 4);
    row("special read, short data", special(), delivered("016503 0010 04 CAFE"), false);
    row("special read, 5-byte frame", special(), delivered("016503"), false);

    const auto single = [] { return writeSingle(81, 0x5F); };
    row("write single", single(), delivered("0106 0051 005F"), true);
    // A single write is matched on its register. The echoed value is not compared.
    row("write single, other value echoed", single(), delivered("0106 0051 0000"), true);
    row("write single, other register", single(), delivered("0106 0052 005F"), false);
    row("write single, exception", single(), delivered("0186 03"), true, 3);
    row("write single, short", single(), delivered("0106 0051"), false);

    const auto multi = [] { return writeMulti(81, 4, ""); };
    row("write multiple", multi(), delivered("0110 0051 0004"), true);
    // A multiple write is matched on its start. The echoed count is not compared, unlike the
    // special write in the row "special write, other count".
    row("write multiple, other count echoed", multi(), delivered("0110 0051 0002"), true);
    row("write multiple, other start", multi(), delivered("0110 0052 0004"), false);
    row("write multiple, exception", multi(), delivered("0190 02"), true, 2);
    row("write multiple, short", multi(), delivered("0110 00"), false);

    const auto specialWrite = [] { return writeSpecial(9, 1, "0001"); };
    row("special write", specialWrite(), delivered("016510 0009 0001"), true);
    row("special write, other count", specialWrite(), delivered("016510 0009 0002"), false);
    row("special write, read reply", specialWrite(), delivered("016503 0009 02 0001"), false);
    row("special write, exception", specialWrite(), delivered("01E5 03"), true, 3);
    row("special write, short", specialWrite(), delivered("016510 0009"), false);
}

void tst_RegisterRequests::matchReply()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, taken);
    QFETCH(int, exceptionCode);
    QFETCH(QByteArray, data);

    request->setSlaveAddr(1);
    QCOMPARE(request->matchReply(reply), taken);
    QCOMPARE(request->exceptionCode(), exceptionCode);
    // Only read operations have replyData. For writes the cast yields null and the data column
    // goes unchecked.
    if (auto read = std::dynamic_pointer_cast<ModbusReadOperation>(request))
        QCOMPARE(read->replyData(), data);
}

// A reply that is not taken leaves the last one's outcome; the next send
// clears it.
void tst_RegisterRequests::sendClearsTheLastReply()
{
    ReadNormallyRegistor read(0x03, 0x10, 2);
    read.setSlaveAddr(1);
    // The good reply sets the data. The exception reply that follows sets code 2 but leaves the
    // data, and the reply from drive 2 is refused and changes neither.
    QVERIFY(read.matchReply(delivered("0103 0010 04 11223344")));
    QVERIFY(read.matchReply(delivered("0183 02")));
    QVERIFY(!read.matchReply(delivered("0203 0010 04 55667788")));
    QCOMPARE(read.exceptionCode(), 2);
    QCOMPARE(read.replyData(), QByteArray::fromHex("11223344"));
    // send clears the code and the data even though it cannot reach a bus.
    read.send(100, 1);
    QCOMPARE(read.exceptionCode(), 0);
    QVERIFY(read.replyData().isEmpty());
}

// Registers 81-84: mode, direction, step count or target.
void tst_RegisterRequests::moveBlocks_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("block");

    auto row = [](const char *name, bool relative, int value, const char *hex) {
        QTest::newRow(name) << relative << value << QByteArray::fromHex(hex);
    };
    // The relative block is mode 0x004F, a direction word (0 for negative, 1 otherwise), then the
    // magnitude as a high and a low word: -1000 gives 0000 03E8.
    row("move -1000", true, -1000, "004F 0000 0000 03E8");
    row("move -500", true, -500, "004F 0000 0000 01F4");
    row("move 0", true, 0, "004F 0001 0000 0000");
    row("move 20", true, 20, "004F 0001 0000 0014");
    // The magnitude of INT_MIN, 0x80000000, still fits the two words unsigned.
    row("move by the smallest int", true, INT_MIN, "004F 0000 8000 0000");
    row("move by the largest int", true, INT_MAX, "004F 0001 7FFF FFFF");
    // The absolute block is mode 0x000F, direction 0, then the value as a 32-bit two's complement:
    // -1 gives FFFF FFFF.
    row("goto -1", false, -1, "000F 0000 FFFF FFFF");
    row("goto 65536", false, 65536, "000F 0000 0001 0000");
}

void tst_RegisterRequests::moveBlocks()
{
    QFETCH(bool, relative);
    QFETCH(int, value);
    QFETCH(QByteArray, block);

    QCOMPARE(relative ? DriveRegisters::relativeMoveBlock(value)
                      : DriveRegisters::absoluteMoveBlock(value),
             block);
}

// Runs under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(tst_RegisterRequests)
#include "tst_registerrequests.moc"
