#include "loaderreply.h"
#include "updatepreparethread.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {
constexpr int kAddress = 4;
const QString kApplicationFile = QStringLiteral("/firmware/KVQ1234A-485-HB_V1.2.3.bin");
const QString kBootloaderFile = QStringLiteral("/firmware/MOXTRE123_485_V1.2.3.bin");
} // namespace

// The preparation is replaced on the page's thread while the bus thread
// hands it frames.
class tst_PreparationSwap : public QObject
{
    Q_OBJECT
private slots:
    void prepareWhileFramesArrive();
};

// The bus thread hands frames over while the page replaces the preparation
// again and again; the version replies reach whichever preparation is
// current. Without the lock this reads a deleted preparation.
void tst_PreparationSwap::prepareWhileFramesArrive()
{
    UpdatePrepareThread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        const QByteArray hardware = loaderReply(kAddress, 0xD8, 0x12341282);
        const QByteArray software = loaderReply(kAddress, 0xC6, 0x01020300);
        while (!stop) {
            thread.ParseDatas(hardware);
            thread.ParseDatas(software);
            ++fed;
        }
    });
    for (int i = 0; i < 3000; ++i)
        QVERIFY(thread.prepare(kAddress, 1 + i % 3,
                               i % 3 == 2 ? kBootloaderFile : kApplicationFile));
    QTRY_VERIFY_WITH_TIMEOUT(fed > 100, 10000);
    stop = true;
    feeder.join();
    // The last preparation (bootloader) took both replies of its family.
    QVERIFY(thread.prepare(kAddress, 3, kBootloaderFile));
    thread.ParseDatas(loaderReply(kAddress, 0xC8, 0x01230200));
    thread.ParseDatas(loaderReply(kAddress, 0xC6, 0x01020300));
    QVERIFY(thread.checkHardwareVersion());
    QCOMPARE(thread.compareSoftwareVersion(), 0);
}

QTEST_GUILESS_MAIN(tst_PreparationSwap)
#include "tst_preparationswap.moc"
