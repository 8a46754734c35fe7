#include "infopagetesting.h"

#include "flashkit.h"
#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"
#include "startup.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace InfoPageTesting;

// The firmware page in the main window: its requests reach the drive and the
// raw replies come back from the send thread.
class tst_FirmwarePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void automaticUpdateThroughTheWindow();
};

void tst_FirmwarePage::initTestCase()
{
    Startup::registerQueuedTypes();
}

void tst_FirmwarePage::automaticUpdateThroughTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(listModel63(dir));
    SimBus bus;
    SimLoader::install(bus);
    SimDrive *drive = bus.addDrive(2);
    drive->withState([](SimDriveState &s) {
        s.input.setValue32(4, 0x12341282); // 1234A-485-HB
        s.input.setValue32(10, 0x01020200); // 1.2.2, older than the file
    });
    QFile file(dir.filePath(QStringLiteral("KVQ1234A-485-HB_V1.2.3.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray image(2048, '\x5A');
    file.write(image);
    file.close();

    auto window = std::make_unique<MainWindow>();
    QVERIFY(Fieldlink::getInstance().run(new SimModbusDevice(&bus)));
    auto *page = window->findChild<Flashkit *>();
    QVERIFY(page);
    page->findChild<QLineEdit *>(QStringLiteral("lineEdit_firmware"))->setText(file.fileName());
    ModalAnswerer answerer;
    answerer.accept();
    page->findChild<QPushButton *>(QStringLiteral("pushButton_autoUpdate"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown().size(), 1, 30000);
    QCOMPARE(answerer.shown().at(0).text, QStringLiteral("固件升级成功"));
    QCOMPARE(page->findChild<QProgressBar *>()->value(), 4);
    QByteArray stored;
    drive->withState([&](SimDriveState &s) {
        const SimLoaderModel &loader = s.model<SimLoaderModel>();
        stored = loader.imageComplete ? loader.image : QByteArray();
    });
    QCOMPARE(stored, image);

    window.reset();
    Fieldlink::getInstance().stop();
}

QTEST_MAIN(tst_FirmwarePage)
#include "tst_firmwarepage.moc"
