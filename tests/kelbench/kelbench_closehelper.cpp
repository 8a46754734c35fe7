// Lives the program's life with a bus open and busy, opened through
// "打开..." against simulated drives behind a Modbus TCP server, then closes
// the window as a user would. Exits as the program does. With
// "--screenshot <file>" it first saves a picture of the whole screen once
// the window is on it (for a run under a virtual X server).

#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "simbus.h"
#include "simtcpserver.h"
#include "startup.h"
#include "sysconfig.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

const int SettleMs = 500; // lets the server draw everything
const int ClosedAfterMs = 300;
const int PollMs = 20;

// Opens the bus as a user would and keeps it busy; false when it did not open.
bool openBusyBus(MainWindow &window, quint16 port, QTimer &traffic)
{
    SysConfig &config = SysConfig::getInstance();
    config.type = QStringLiteral("Modbus TCP");
    config.ip = QStringLiteral("127.0.0.1");
    config.nIpport = port;
    config.bAutoScan = true;
    ModalAnswerer answerer;
    answerer.answerWith(QStringLiteral("OK"), [](QWidget *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
        return true;
    });
    window.findChild<QAction *>(QStringLiteral("action_open"))->trigger();

    Fieldlink &master = Fieldlink::getInstance();
    if (!answerer.failures().isEmpty() || master.getOnlineMotors().isEmpty())
        return false;
    QObject::connect(&traffic, &QTimer::timeout, &master, [&master] {
        master.DirectSendData(QByteArray::fromHex("020400000002"), 100);
        master.SendDataEx(QByteArray::fromHex("030400000002"), 500, 2); // nobody at 3
    });
    traffic.start(5);
    return true;
}

// Waits until the window is exposed, then saves the screen.
void screenshotThenClose(MainWindow &window, const QString &file)
{
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, file] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        QTimer::singleShot(SettleMs, &window, [&window, file] {
            if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file))
                QCoreApplication::exit(3);
            else
                window.close();
        });
    });
    poll->start(PollMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int shotAt = arguments.indexOf(QStringLiteral("--screenshot"));
    const QString screenshot = shotAt > 0 ? arguments.value(shotAt + 1) : QString();

    SimBus bus;
    bus.addDrive(2);
    bus.addDrive(4);
    SimTcpServer server(&bus);
    if (!server.start())
        return 4;
    QTimer traffic;

    return Startup::run(app, [&](MainWindow &window) {
        QTimer::singleShot(0, &window, [&] {
            if (!openBusyBus(window, server.port(), traffic))
                QCoreApplication::exit(2);
            else if (screenshot.isEmpty())
                QTimer::singleShot(ClosedAfterMs, &window, &QWidget::close);
            else
                screenshotThenClose(window, screenshot);
        });
    });
}
