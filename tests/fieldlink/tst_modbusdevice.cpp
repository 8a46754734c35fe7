/*
 * Tests AbstractModbusDevice's line settings, timing and framing through ScriptedDevice, a
 * subclass whose bus reads and writes replay queued chunks and scripted write results instead of
 * touching hardware. Each test builds a fresh device and opens it where I/O is needed. It then
 * loads input or write results and calls recvFrame, sendFrame or clearBuffer. Checks cover the
 * bytes, the return value, and the counts of reads and write calls the device recorded. The timing
 * rows check ModbusSendThread's wait and gap helpers against the device's settings. Several checks
 * measure wall-clock time, so the scripted pauses and caps decide how long a test runs.
 */
#include "abstractmodbusdevice.h"
#include "algorithm.h"
#include "modbussendthread.h"

#include <QElapsedTimer>
#include <QQueue>
#include <QtTest>

#include <cstring>

// A byte-level device whose reads and writes follow a script.
class ScriptedDevice : public AbstractModbusDevice
{
public:
    // Opening and closing only flip the open flag; the script queues are untouched, so input can
    // be loaded before or after opening.
    bool open() override
    {
        setOpen(true);
        return true;
    }
    void close() override { setOpen(false); }

    // Serves at most one queued chunk per call and counts every call in reads, including calls
    // that return 0; the exact reads checks in the tests depend on this.
    int recvDataFromBus(char *buf, int maxLen) override
    {
        ++reads;
        // Noise mode wins over the queue: every call returns min(endlessChunk, maxLen) bytes of
        // 0xFF, so the line never falls quiet.
        if (endlessChunk > 0) {
            const int n = qMin(endlessChunk, maxLen);
            memset(buf, 0xFF, size_t(n));
            return n;
        }
        // An empty queue reads as a silent line, 0 bytes, never as an error.
        if (input.isEmpty())
            return 0;
        // The line is silent for holdMs before each chunk after the first.
        if (sinceChunk.isValid() && sinceChunk.elapsed() < holdMs)
            return 0;
        // The clock restarts only when a chunk is handed out, so holdMs counts from the previous
        // delivery; the first chunk comes at once because sinceChunk is still invalid.
        sinceChunk.start();
        QByteArray chunk = input.dequeue();
        // A chunk bigger than the caller's buffer is split. The tail goes back to the front of the
        // queue and is served by a later read, after another holdMs pause if holdMs is set.
        if (chunk.size() > maxLen) {
            input.prepend(chunk.mid(maxLen));
            chunk.truncate(maxLen);
        }
        memcpy(buf, chunk.constData(), size_t(chunk.size()));
        return chunk.size();
    }

    // Counts every call. The result comes from writeResults while it has entries, then from
    // writeAfterScript: a positive value takes the whole offered length, and 0 or a negative value
    // is returned as it is.
    int sendDataToBus(const char *data, int len) override
    {
        ++writeCalls;
        const int result = !writeResults.isEmpty() ? writeResults.dequeue()
                : writeAfterScript > 0             ? len
                                                   : writeAfterScript;
        // Only positive results record bytes, capped at len, so written holds exactly what the
        // device was told had gone out. For example, a scripted 3 offered only the last 2 of 8
        // bytes records 2.
        if (result > 0)
            written.append(data, qMin(result, len));
        return result;
    }

    QQueue<QByteArray> input; // one chunk per read
    int holdMs = 0;
    // Invalid until the first chunk is delivered; used only for the holdMs pause.
    QElapsedTimer sinceChunk;
    int endlessChunk = 0; // > 0: every read brings that many noise bytes
    QQueue<int> writeResults; // per write call...
    int writeAfterScript = 1; // ...then > 0: take everything, else this result
    // All bytes accepted by the write calls, concatenated in call order.
    QByteArray written;
    int reads = 0;
    int writeCalls = 0;
};

class tst_ModbusDevice : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void timing_data();
    void timing();
    void lineSettings_data();
    void lineSettings();
    void framingChangesTogether_data();
    void framingChangesTogether();
    void receive_data();
    void receive();
    void receiveStopsOnSilence();
    void framesThatArriveTogether_data();
    void framesThatArriveTogether();
    void frameEndsOnTheLineSilence_data();
    void frameEndsOnTheLineSilence();
    void endlessLineIsCut_data();
    void endlessLineIsCut();
    void clearBufferIsBounded();
    void send_data();
    void send();
};

void tst_ModbusDevice::defaults()
{
    // A fresh device starts closed at 115200 8N1 with no parity.
    ScriptedDevice device;
    QCOMPARE(device.baudRate(), 115200);
    QCOMPARE(device.dataBits(), ModbusData8);
    QCOMPARE(device.stopBits(), ModbusStop1);
    QCOMPARE(device.parityBits(), ModbusParityNone);
    QCOMPARE(device.getMinFrameInterval(), 1);
    // 12 bytes at 115200 baud take 120 / 115200 s, or about 1.0417 ms, at 10 bits per character
    // for 8N1. So the argument is a byte count and the result is in milliseconds.
    QVERIFY(qAbs(device.calcTransmitTime(12) - 1.0417f) < 0.001f);
    QVERIFY(!device.isOpen());
}

// E = wait after sending (request with CRC + 4 characters), L = frame gap.
void tst_ModbusDevice::timing_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("requestBytes");
    QTest::addColumn<int>("sendWait");
    QTest::addColumn<int>("frameInterval");
    QTest::addColumn<int>("gap");

    // Data bits 0..3 stand for 5..8 and stop bits 0..2 for 1, 1.5 and 2; parity 0 adds no bit, 1
    // and 2 add one. Every row fits floor(time) + 1 ms. sendWait uses the time of requestBytes + 4
    // characters, frameInterval the time of 4 characters, and gap equals frameInterval but never
    // drops below 2. For example, at 9600 8N1 (10 bits), 12 characters take 12.5 ms, giving 13,
    // and 4 take 4.17 ms, giving 5.
    QTest::newRow("115200 8N1") << 115200 << 3 << 0 << 0 << 8 << 2 << 1 << 2;
    QTest::newRow("57600 8N1") << 57600 << 3 << 0 << 0 << 8 << 3 << 1 << 2;
    QTest::newRow("38400 8N1") << 38400 << 3 << 0 << 0 << 8 << 4 << 2 << 2;
    QTest::newRow("19200 8N1") << 19200 << 3 << 0 << 0 << 8 << 7 << 3 << 3;
    QTest::newRow("9600 8N1") << 9600 << 3 << 0 << 0 << 8 << 13 << 5 << 5;
    QTest::newRow("9600 8N1 long request") << 9600 << 3 << 0 << 0 << 256 << 271 << 5 << 5;
    QTest::newRow("9600 8E1") << 9600 << 3 << 2 << 0 << 8 << 14 << 5 << 5;
    QTest::newRow("9600 8N2") << 9600 << 3 << 0 << 2 << 8 << 14 << 5 << 5;
    // 12 bits per character gives exactly 15 ms for 12 characters and exactly 5 ms for 4. The
    // expected 16 and 6 show the extra millisecond is added even on a whole number.
    QTest::newRow("9600 8E2 exact ms") << 9600 << 3 << 2 << 2 << 8 << 16 << 6 << 6;
    QTest::newRow("9600 5N1.5") << 9600 << 0 << 0 << 1 << 8 << 10 << 4 << 4;
    QTest::newRow("1200 7E1") << 1200 << 2 << 1 << 0 << 8 << 101 << 34 << 34;
    QTest::newRow("40000 8N1 exact ms") << 40000 << 3 << 0 << 0 << 8 << 4 << 2 << 2;
    // At 1 Mbaud both times fall below 1 ms, so sendWait and frameInterval are 1, and only the
    // gap's floor of 2 differs.
    QTest::newRow("1000000 8N1") << 1000000 << 3 << 0 << 0 << 8 << 1 << 1 << 2;
}

void tst_ModbusDevice::timing()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, requestBytes);
    QFETCH(int, sendWait);
    QFETCH(int, frameInterval);
    QFETCH(int, gap);

    ScriptedDevice device;
    QVERIFY(device.setBaudrate(baud));
    // Data bits are set before stop bits. In the 5N1.5 row this order is required, since 1.5 stop
    // bits are refused while the default 8 data bits are set.
    QVERIFY(device.setDataBits(ModbusDataBits(dataBits)));
    QVERIFY(device.setStopBits(ModbusStopBits(stopBits)));
    QVERIFY(device.setParityBits(ModbusParityBits(parity)));
    // Both helpers are static and read the line settings from the device passed in.
    QCOMPARE(ModbusSendThread::sendWaitMs(device, requestBytes), sendWait);
    QCOMPARE(device.getMinFrameInterval(), frameInterval);
    QCOMPARE(ModbusSendThread::frameGapMs(device), gap);
}

// Pairing of data and stop bits, and refused values.
void tst_ModbusDevice::lineSettings_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");

    // In these rows, 1.5 stop bits go only with 5 data bits and 2 stop bits only with more than 5.
    // Each pairing is tried by changing either side of the pair.
    QTest::newRow("1.5 stop with 8 data") << 3 << 0 << "stop" << 1 << false;
    QTest::newRow("2 stop with 8 data") << 3 << 0 << "stop" << 2 << true;
    QTest::newRow("2 stop with 5 data") << 0 << 0 << "stop" << 2 << false;
    QTest::newRow("1.5 stop with 5 data") << 0 << 0 << "stop" << 1 << true;
    QTest::newRow("5 data with 2 stop") << 3 << 2 << "data" << 0 << false;
    QTest::newRow("7 data with 2 stop") << 3 << 2 << "data" << 2 << true;
    QTest::newRow("6 data with 1.5 stop") << 0 << 1 << "data" << 1 << false;
    QTest::newRow("data index out of range") << 3 << 0 << "data" << 4 << false;
    QTest::newRow("stop index out of range") << 3 << 0 << "stop" << 3 << false;
    QTest::newRow("baud 0") << 3 << 0 << "baud" << 0 << false;
    QTest::newRow("baud negative") << 3 << 0 << "baud" << -9600 << false;
    QTest::newRow("baud 9600") << 3 << 0 << "baud" << 9600 << true;
    QTest::newRow("parity beyond even passes") << 3 << 0 << "parity" << 4 << true;
    QTest::newRow("parity negative") << 3 << 0 << "parity" << -1 << false;
}

void tst_ModbusDevice::lineSettings()
{
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(QString, setter);
    QFETCH(int, value);
    QFETCH(bool, accepted);

    ScriptedDevice device;
    if (stopBits == ModbusStop1_5) { // reachable only from 5 data bits
        QVERIFY(device.setDataBits(ModbusData5));
        QVERIFY(device.setStopBits(ModbusStop1_5));
    }
    QVERIFY(device.setDataBits(ModbusDataBits(dataBits)));
    QVERIFY(device.setStopBits(ModbusStopBits(stopBits)));
    // Baud and parity are captured so a refused call can be shown to change nothing, not even
    // settings its setter does not own.
    const int baudBefore = device.baudRate();
    const int parityBefore = device.parityBits();

    // setter picks which setter runs; stored reads back the same field so an accepted value can be
    // compared with what was asked for.
    bool result = false;
    int stored = -1;
    if (setter == "data") {
        result = device.setDataBits(ModbusDataBits(value));
        stored = device.dataBits();
    } else if (setter == "stop") {
        result = device.setStopBits(ModbusStopBits(value));
        stored = device.stopBits();
    } else if (setter == "baud") {
        result = device.setBaudrate(value);
        stored = device.baudRate();
    } else {
        result = device.setParityBits(ModbusParityBits(value));
        stored = device.parityBits();
    }
    QCOMPARE(result, accepted);
    if (accepted) {
        QCOMPARE(stored, value);
    } else {
        QCOMPARE(device.dataBits(), ModbusDataBits(dataBits));
        QCOMPARE(device.stopBits(), ModbusStopBits(stopBits));
        QCOMPARE(device.baudRate(), baudBefore);
        QCOMPARE(int(device.parityBits()), parityBefore);
    }
}

void tst_ModbusDevice::framingChangesTogether_data()
{
    QTest::addColumn<int>("fromData");
    QTest::addColumn<int>("fromStop");
    QTest::addColumn<int>("toData");
    QTest::addColumn<int>("toStop");
    QTest::addColumn<bool>("accepted");

    // Index 0..3 = 5..8 data bits; 0, 1, 2 = 1, 1.5, 2 stop bits.
    QTest::newRow("5+1.5 to 8+2") << 0 << 1 << 3 << 2 << true;
    QTest::newRow("8+2 to 5+1.5") << 3 << 2 << 0 << 1 << true;
    QTest::newRow("8+1 to 6+2") << 3 << 0 << 1 << 2 << true;
    QTest::newRow("8+2 to 5+2 refused") << 3 << 2 << 0 << 2 << false;
    QTest::newRow("5+1.5 to 7+1.5 refused") << 0 << 1 << 2 << 1 << false;
    QTest::newRow("stop index out of range") << 3 << 0 << 3 << 3 << false;
}

void tst_ModbusDevice::framingChangesTogether()
{
    QFETCH(int, fromData);
    QFETCH(int, fromStop);
    QFETCH(int, toData);
    QFETCH(int, toStop);
    QFETCH(bool, accepted);

    ScriptedDevice device;
    // setFraming checks the new pair as a whole. In '5+1.5 to 8+2' both single-setter paths are
    // refused, since 8 data with 1.5 stop and 5 data with 2 stop are invalid pairs, yet the joint
    // change is accepted.
    QVERIFY(device.setFraming(ModbusDataBits(fromData), ModbusStopBits(fromStop)));
    QCOMPARE(device.setFraming(ModbusDataBits(toData), ModbusStopBits(toStop)), accepted);
    // On refusal both fields keep the starting pair.
    QCOMPARE(int(device.dataBits()), accepted ? toData : fromData);
    QCOMPARE(int(device.stopBits()), accepted ? toStop : fromStop);
}

// reads: how many reads recvFrame made (a complete frame ends the collection
// at once, without waiting for the silence).
void tst_ModbusDevice::receive_data()
{
    const QByteArray reply = QByteArray::fromHex("010304000A0014DA3E");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("received");
    QTest::addColumn<QByteArray>("datas");
    QTest::addColumn<int>("reads");

    // One read: a complete frame ends the collection without a further read to wait for silence.
    QTest::newRow("whole frame at once") << QList<QByteArray>{reply} << 100 << true << reply << 1;
    QTest::newRow("frame in three pieces")
            << QList<QByteArray>{reply.left(2), reply.mid(2, 4), reply.mid(6)} << 100 << true
            << reply << 3;
    // Even a zero timeout makes one read before giving up.
    QTest::newRow("timeout 0 reads once") << QList<QByteArray>() << 0 << false << QByteArray() << 1;

    // Loader replies are 10 bytes, whatever the first five look like.
    QTest::newRow("loader reply at once")
            << QList<QByteArray>{QByteArray::fromHex("01C10000000000AB10B4")} << 100 << true
            << QByteArray::fromHex("01C10000000000AB10B4") << 1;
    const QByteArray loader = QByteArray::fromHex("01C100719012345636FB");
    // Two reads, one per chunk: the fixed loader length keeps recvFrame collecting past the first
    // five bytes.
    QTest::newRow("loader reply whose first five bytes end in a CRC")
            << QList<QByteArray>{loader.left(5), loader.mid(5)} << 100 << true << loader << 2;
    // Replies whose length lies in their sub-function and byte count, cut
    // where the bytes so far end in a good CRC.
    const QByteArray specialRead = QByteArray::fromHex("0165030304FFFF0600");
    // In these rows the first chunk alone would pass a CRC check. The count of 2 reads shows
    // collection goes on until the length taken from the frame's own header is reached.
    QTest::newRow("special read, a prefix ends in a CRC")
            << QList<QByteArray>{specialRead.left(8), specialRead.mid(8)} << 100 << true
            << specialRead << 2;
    const QByteArray specialWrite = QByteArray::fromHex("0165100009C6CF0000");
    QTest::newRow("special write, a prefix ends in a CRC")
            << QList<QByteArray>{specialWrite.left(7), specialWrite.mid(7)} << 100 << true
            << specialWrite << 2;
    const QByteArray diagnostics = QByteArray::fromHex("0108001941D00000");
    QTest::newRow("diagnostics, a prefix ends in a CRC")
            << QList<QByteArray>{diagnostics.left(6), diagnostics.mid(6)} << 100 << true
            << diagnostics << 2;
    // The alarm history: sub-function 23 and 16 codes, 38 bytes; the second
    // code is the CRC of the bytes before it.
    const QByteArray history = QByteArray::fromHex(
            "010800177121B447FF0E22000000000000000000000000000000000000000000000000008D98");
    QTest::newRow("alarm history, its first 8 bytes end in a CRC")
            << QList<QByteArray>{history.left(8), history.mid(8)} << 100 << true << history << 2;
    // No known length: the frame ends where the line falls quiet after a
    // good CRC (one more read finds nothing), not at a prefix with a good
    // CRC while bytes are still coming.
    const QByteArray echo = QByteArray::fromHex("01080000801A12340D77");
    // Three reads: the two chunks, then one that returns nothing and confirms the silence after
    // the good CRC.
    QTest::newRow("diagnostics echo, a prefix ends in a CRC")
            << QList<QByteArray>{echo.left(6), echo.mid(6)} << 100 << true << echo << 3;
    // Exception replies with these function codes are complete in a single 5-byte read.
    QTest::newRow("diagnostics error") << QList<QByteArray>{QByteArray::fromHex("01F801A200")}
                                       << 100 << true << QByteArray::fromHex("01F801A200") << 1;
    QTest::newRow("special register error")
            << QList<QByteArray>{QByteArray::fromHex("01E502EB51")} << 100 << true
            << QByteArray::fromHex("01E502EB51") << 1;
}

void tst_ModbusDevice::receive()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, timeoutMs);
    QFETCH(bool, received);
    QFETCH(QByteArray, datas);
    QFETCH(int, reads);
    // The reply used in receive_data must itself be complete, or the rows built on it would test
    // nothing.
    QVERIFY(Algorithm::isModbusFrameComplete(QByteArray::fromHex("010304000A0014DA3E")));

    ScriptedDevice device;
    QVERIFY(device.open());
    for (const QByteArray &chunk : chunks)
        device.input.enqueue(chunk);
    DataFrame frame;
    // Preset to Sent so the direction check proves recvFrame marks the frame as received.
    frame.direction = DataFrame::Sent;
    QCOMPARE(device.recvFrame(frame, timeoutMs), received);
    QCOMPARE(frame.datas, datas);
    // The read count is compared exactly, so a device that reads again after a complete frame
    // fails here.
    QCOMPARE(device.reads, reads);
    if (received)
        QCOMPARE(frame.direction, int(DataFrame::Received));
}

void tst_ModbusDevice::receiveStopsOnSilence()
{
    ScriptedDevice device;
    QVERIFY(device.open());
    QVERIFY(device.setBaudrate(9600)); // frame interval 5 ms
    // Five bytes that never make a complete frame, with nothing after them, so only the line's
    // silence can end the collection.
    device.input.enqueue(QByteArray::fromHex("0103040001"));
    QElapsedTimer timer;
    timer.start();
    DataFrame frame;
    QVERIFY(device.recvFrame(frame, 10000));
    // The incomplete frame is returned only after at least 105 ms, far beyond the 5 ms frame
    // interval but well inside the 10 s timeout.
    QVERIFY2(timer.elapsed() >= 105, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(frame.datas, QByteArray::fromHex("0103040001"));

    DataFrame nothing;
    timer.restart();
    // With an empty line the call fails and waits out the whole 60 ms.
    QVERIFY(!device.recvFrame(nothing, 60));
    QVERIFY(timer.elapsed() >= 60);
    QVERIFY(nothing.datas.isEmpty());
}

// Frames that reach the master back to back (a late reply followed by the
// one awaited) come out one by one, each as soon as its length and CRC say
// it is complete; what follows stays for the next receive or is dropped by
// clearBuffer.
void tst_ModbusDevice::framesThatArriveTogether_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    const QByteArray read1 = QByteArray::fromHex("0103040001000A2BF4");
    QTest::newRow("two register replies") << read1 << QByteArray::fromHex("020302ABCD42E1");
    QTest::newRow("exception, then a write echo")
            << QByteArray::fromHex("018302C0F1") << QByteArray::fromHex("010600100005480C");
    QTest::newRow("write echo, then a short register reply")
            << QByteArray::fromHex("010600100005480C") << QByteArray::fromHex("0103020007F986");
    QTest::newRow("loader reply, then a register reply")
            << QByteArray::fromHex("01D10000000000AB0175") << QByteArray::fromHex("0103020007F986");
    QTest::newRow("loader refusal, then a register reply")
            << QByteArray::fromHex("01C301B130") << QByteArray::fromHex("0103020007F986");
    QTest::newRow("alarm history, then a register reply")
            << QByteArray::fromHex("0108001731102200000000000000000000000000000000000000000000000"
                                   "000000000000DCE")
            << QByteArray::fromHex("0103020007F986");
    QTest::newRow("alarm history whose first 8 bytes end in a CRC, then a write echo")
            << QByteArray::fromHex("010800177121B447FF0E2200000000000000000000000000000000000000"
                                   "0000000000008D98")
            << QByteArray::fromHex("010600100005480C");
}

void tst_ModbusDevice::framesThatArriveTogether()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    ScriptedDevice device;
    QVERIFY(device.open());
    // Both frames sit in one chunk, so a single read brings them together.
    device.input.enqueue(first + second);
    DataFrame frame;
    QVERIFY(device.recvFrame(frame, 100));
    QCOMPARE(frame.datas, first);
    // The first frame is cut off exactly at its own length and CRC.
    QCOMPARE(device.reads, 1);
    QVERIFY(device.recvFrame(frame, 100));
    QCOMPARE(frame.datas, second);
    // Still one read: the second frame is served from bytes kept over from the first receive.
    QCOMPARE(device.reads, 1);

    device.input.enqueue(first + second);
    QVERIFY(device.recvFrame(frame, 100));
    // clearBuffer drops the second frame left over, so a receive with zero timeout then finds
    // nothing.
    device.clearBuffer();
    QVERIFY(!device.recvFrame(frame, 0));
}

// Frames that only the line's silence ends: a drive that does not know a
// loader code refuses it in 5 bytes, and replies of no known length end
// after their good CRC. Each ends when the line falls quiet after it, not
// after the long silence of a broken frame: a frame that follows after a
// pause stays a frame of its own.
void tst_ModbusDevice::frameEndsOnTheLineSilence_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::newRow("loader refusal") << QByteArray::fromHex("01C301B130");
    QTest::newRow("diagnostics echo") << QByteArray::fromHex("01080000801A12340D77");
    QTest::newRow("special register, unknown sub-function")
            << QByteArray::fromHex("0165070001770D");
}

void tst_ModbusDevice::frameEndsOnTheLineSilence()
{
    QFETCH(QByteArray, first);
    ScriptedDevice device;
    QVERIFY(device.open());
    // 30 ms of silence come before the second chunk. The first frame must end at that silence and
    // must not absorb the reply that follows.
    device.holdMs = 30;
    device.input.enqueue(first);
    device.input.enqueue(QByteArray::fromHex("0103020007F986"));
    DataFrame frame;
    // With a 1 s timeout, returning the first frame alone shows that the short silence ended it,
    // not the timeout.
    QVERIFY(device.recvFrame(frame, 1000));
    QCOMPARE(frame.datas, first);
    QVERIFY(device.recvFrame(frame, 1000));
    QCOMPARE(frame.datas, QByteArray::fromHex("0103020007F986"));
}

void tst_ModbusDevice::endlessLineIsCut_data()
{
    QTest::addColumn<int>("chunk");
    // 100 bytes per read reach MaxFrameBytes within a few reads. 1 byte per read never does in
    // time, so only a time limit can stop it.
    QTest::newRow("fast noise hits the size cap") << 100;
    QTest::newRow("slow noise hits the time cap") << 1;
}

void tst_ModbusDevice::endlessLineIsCut()
{
    QFETCH(int, chunk);
    ScriptedDevice device;
    QVERIFY(device.open());
    device.endlessChunk = chunk;
    QElapsedTimer timer;
    timer.start();
    DataFrame frame;
    // The call returns true with the collected noise rather than waiting forever for a frame end.
    QVERIFY(device.recvFrame(frame, 50));
    QVERIFY(timer.elapsed() < 5000);
    // The result stays within MaxFrameBytes and is not a complete frame, so a caller can tell it
    // from a real reply.
    QVERIFY(frame.datas.size() <= AbstractModbusDevice::MaxFrameBytes);
    QVERIFY(!frame.datas.isEmpty());
    QVERIFY(!Algorithm::isModbusFrameComplete(frame.datas));
}

void tst_ModbusDevice::clearBufferIsBounded()
{
    ScriptedDevice device;
    QVERIFY(device.open());
    device.endlessChunk = 100;
    QElapsedTimer timer;
    timer.start();
    device.clearBuffer();
    QVERIFY(timer.elapsed() < 5000);
    // Each read brings 100 bytes, so clearBuffer may pass ClearLimitBytes by at most one read
    // before it stops.
    QVERIFY(device.reads * 100 <= AbstractModbusDevice::ClearLimitBytes + 100);

    ScriptedDevice quiet;
    QVERIFY(quiet.open());
    // 250 bytes in one chunk must be drained completely, even if recvDataFromBus hands them out
    // over several reads.
    quiet.input.enqueue(QByteArray(250, 'x'));
    quiet.clearBuffer();
    QVERIFY(quiet.input.isEmpty());
}

void tst_ModbusDevice::send_data()
{
    QTest::addColumn<QList<int>>("writeResults");
    QTest::addColumn<int>("writeAfterScript");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("bytesTaken");

    // bytesTaken is how much of the 8-byte frame the device must have recorded.
    QTest::newRow("all at once") << QList<int>() << 1 << true << 8;
    QTest::newRow("three bytes per call") << QList<int>{3, 3, 3} << 1 << true << 8;
    // Failed and empty writes in the script are retried until one write takes all 8 bytes.
    QTest::newRow("errors, then progress") << QList<int>{-1, 0, -1, 8} << 1 << true << 8;
    // After 5 bytes every write fails. sendFrame must give up within its 30 ms and report failure,
    // having recorded only those 5 bytes.
    QTest::newRow("write errors count as no progress") << QList<int>{5} << -1 << false << 5;
    QTest::newRow("line stuck") << QList<int>{5} << 0 << false << 5;
}

void tst_ModbusDevice::send()
{
    QFETCH(QList<int>, writeResults);
    QFETCH(int, writeAfterScript);
    QFETCH(bool, sent);
    QFETCH(int, bytesTaken);

    ScriptedDevice device;
    DataFrame frame;
    frame.datas = QByteArray::fromHex("0103000000020000");
    // Before open, sendFrame fails and records nothing; otherwise written would hold the frame
    // twice in the 'all at once' row.
    QVERIFY(!device.sendFrame(frame, 30));
    QVERIFY(device.open());
    for (int result : writeResults)
        device.writeResults.enqueue(result);
    device.writeAfterScript = writeAfterScript;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(device.sendFrame(frame, 30), sent);
    // The 5 s bound only catches a send that never returns; the 30 ms passed to sendFrame is its
    // real limit.
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(device.written, frame.datas.left(bytesTaken));
    // A stuck or failing line is retried after a pause, not in a busy loop.
    QVERIFY2(device.writeCalls < 200, qPrintable(QString::number(device.writeCalls)));
}

QTEST_GUILESS_MAIN(tst_ModbusDevice)
#include "tst_modbusdevice.moc"
