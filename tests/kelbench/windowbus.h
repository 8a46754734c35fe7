#ifndef WINDOWBUS_H
#define WINDOWBUS_H

#include "fieldlink.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "simbus.h"
#include "simtcpserver.h"
#include "sysconfig.h"

#include <QDir>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The main window in a working directory of its own, beside simulated drives
// served over Modbus TCP on loopback. The test adds its drives and files
// after setUp() and before buildWindow(); the bus is opened as a user does.
struct WindowBus
{
    // The working directory (also the configuration's) and the server; what
    // failed, empty when nothing did.
    QString setUp()
    {
        dir.reset(new QTemporaryDir);
        if (!dir->isValid() || !QDir::setCurrent(dir->path()))
            return QStringLiteral("no working directory");
        SysConfig::getInstance().setPath(dir->path());
        bus.reset(new SimBus);
        server.reset(new SimTcpServer(bus.get()));
        return server->start() ? QString() : server->errorString();
    }

    void buildWindow()
    {
        window.reset(new MainWindow);
        window->show();
    }

    // "打开..." with the network entry of the device dialog, scanning nStart
    // to nStop; what went wrong with the dialog, empty when nothing did.
    QStringList openBus(int nStart, int nStop)
    {
        ModalAnswerer answerer;
        prepareNetworkScan(answerer, server->port(), nStart, nStop);
        window->runFieldlink();
        return answerer.failures();
    }

    // Sets the device dialog up for the network bus on loopback at port,
    // scanning nStart to nStop, and has answerer accept it with "OK" when it
    // comes up.
    static void prepareNetworkScan(ModalAnswerer &answerer, quint16 port, int nStart, int nStop)
    {
        SysConfig &config = SysConfig::getInstance();
        config.type = QStringLiteral("Modbus TCP");
        config.ip = QStringLiteral("127.0.0.1");
        config.nIpport = port;
        config.bAutoScan = true;
        config.nStartAddr = nStart;
        config.nStopAddr = nStop;
        answerer.answerWith(QStringLiteral("OK"), [](QWidget *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
            return true;
        });
    }

    void tearDown()
    {
        window.reset();
        Fieldlink::getInstance().stop();
        server.reset();
        bus.reset();
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimTcpServer> server;
    std::unique_ptr<MainWindow> window;
};

#endif // WINDOWBUS_H
