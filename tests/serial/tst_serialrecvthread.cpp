/*
 * Tests the serial port whose received bytes come from a separate polling thread, using a
 * pseudo-terminal pair as the far end. init creates a fresh PtyPair for each test function and
 * cleanup drops it. The tests time open and close, including close after a failed open. They check
 * that bytes written on the master side arrive through recvDatas, emitted on the receive thread
 * and queued to the test thread, and that writes from the test thread still go out. They also
 * destroy an open port while data arrives, and start and stop the bare receive thread several
 * times.
 */
#include "ptypair.h"
#include "qextserialport.h"

#include <QtTest>

#include <memory>

// The port that delivers received bytes from its own polling thread.
class tst_SerialRecvThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openThenCloseReturnsPromptly();
    void closeAfterFailedOpenReturnsAtOnce();
    void deliversBytesPromptly();
    void destroyedWhileReceiving();
    void plainThreadStartDelivers();

private:
    // Replaced before every test function by init and released by cleanup, so each test starts
    // with a new pair.
    std::unique_ptr<PtyPair> m_pty;
};

void tst_SerialRecvThread::init()
{
    m_pty = std::make_unique<PtyPair>();
    // A failure here fails the current test function, and the error string from the pair becomes
    // the message.
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
}

void tst_SerialRecvThread::cleanup()
{
    m_pty.reset();
}

void tst_SerialRecvThread::openThenCloseReturnsPromptly()
{
    QextSerialPortWithRecvThread port(m_pty->slavePath());
    QElapsedTimer clock;
    // Open and close are repeated 100 times so that a close that only sometimes hangs is likely to
    // show up; each round gets 1000 ms.
    for (int round = 0; round < 100; ++round) {
        clock.start();
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.close();
        QVERIFY2(clock.elapsed() < 1000,
                 qPrintable(QString("round %1: %2 ms").arg(round).arg(clock.elapsed())));
        QVERIFY(!port.isOpen());
    }
}

void tst_SerialRecvThread::closeAfterFailedOpenReturnsAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path lies inside a fresh temporary directory, so nothing exists there and open must
    // fail; close must still return within 1000 ms.
    QextSerialPortWithRecvThread port(dir.filePath("ttyNothing"));
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QElapsedTimer clock;
    clock.start();
    port.close();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void tst_SerialRecvThread::deliversBytesPromptly()
{
    QextSerialPortWithRecvThread port(m_pty->slavePath());
    QByteArray received;
    QList<QTime> stamps;
    // Emitted on the receive thread; queued to this one.
    connect(
            &port, &QextSerialPortWithRecvThread::recvDatas, this,
            [&](QTime t, QByteArray datas) {
                stamps << t;
                received += datas;
            },
            Qt::QueuedConnection);
    QVERIFY(port.open(QIODevice::ReadWrite));
    // Parity is changed after open, while the receive thread is already running; delivery below
    // must keep working with the new setting.
    QVERIFY(port.setParity(PAR_EVEN));

    const QByteArray first = QByteArray::fromHex("0103020000FFFF");
    const QByteArray second = QByteArray::fromHex("00FF0102");
    QVERIFY(m_pty->write(first));
    // The bytes may arrive in several recvDatas chunks, so only their concatenation is compared.
    // The first block must be complete before the second is written, so each check covers one
    // write.
    QTRY_COMPARE_WITH_TIMEOUT(received.toHex(), first.toHex(), 5000);
    QVERIFY(m_pty->write(second));
    QTRY_COMPARE_WITH_TIMEOUT(received.toHex(), (first + second).toHex(), 5000);
    for (const QTime &stamp : qAsConst(stamps))
        QVERIFY(stamp.isValid());

    // Writing from this thread while the receive thread polls.
    QCOMPARE(port.write("\x05\x06", 2), qint64(2));
    // The master side must see the two bytes written from the test thread while the receive thread
    // keeps polling the same port.
    QCOMPARE(m_pty->read(2, 5000), QByteArray("\x05\x06"));
    port.close();
}

void tst_SerialRecvThread::destroyedWhileReceiving()
{
    // Atomic, because the direct-connected lambda increments it on the receive thread while this
    // thread reads it.
    QAtomicInt chunks;
    QextSerialPortWithRecvThread port(m_pty->slavePath());
    connect(
            &port, &QextSerialPortWithRecvThread::recvDatas, this,
            [&](QTime, QByteArray) { chunks.ref(); }, Qt::DirectConnection);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(m_pty->write(QByteArray(64, 'a')));
    // Waits for at least one delivery, so the port is known to be receiving when it is destroyed
    // at the end of the scope.
    QTRY_VERIFY_WITH_TIMEOUT(chunks.loadAcquire() > 0, 5000);
    // The port goes out of scope open, with bytes still coming: its
    // destructor stops and joins the thread.
    QVERIFY(m_pty->write(QByteArray(64, 'b')));
}

// The thread on its own, started as any QThread: it delivers, stops, and
// delivers again when started once more.
void tst_SerialRecvThread::plainThreadStartDelivers()
{
    // The port is declared before the thread, so the thread is destroyed first; the test opens the
    // port itself and gives it to the thread.
    QextSerialPort port(m_pty->slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QextSerialPortRecvThread thread(&port);
    QByteArray received;
    connect(
            &thread, &QextSerialPortRecvThread::recvDatas, this,
            [&](QTime, QByteArray datas) { received += datas; }, Qt::QueuedConnection);

    const QByteArray chunks[] = {QByteArray::fromHex("0103020000"), QByteArray::fromHex("FF01")};
    QByteArray expected;
    for (const QByteArray &chunk : chunks) {
        thread.start();
        QVERIFY(m_pty->write(chunk));
        expected += chunk;
        QTRY_COMPARE_WITH_TIMEOUT(received.toHex(), expected.toHex(), 5000);
        QElapsedTimer clock;
        clock.start();
        thread.stopPolling();
        // stopPolling must return only after the thread has ended; otherwise isFinished is false
        // and the next start would overlap.
        QVERIFY(thread.isFinished());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // A stop that follows the start at once still ends the thread promptly.
    QElapsedTimer clock;
    clock.start();
    thread.start();
    // Stopping straight after start must still end the thread within 1000 ms, even if it has
    // barely begun polling.
    thread.stopPolling();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(tst_SerialRecvThread)
#include "tst_serialrecvthread.moc"
