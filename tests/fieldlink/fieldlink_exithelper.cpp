// Quits the application while the master's bus is open and busy, the way the
// program does when its window closes. Exits 0 when all went well. With the
// argument "pty" the bus runs through the serial device over a pseudo-terminal.

#include "devgrove.h"
#include "devicetablemodel.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "simbus.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    SimBus bus;
    bus.addDrive(2);
    SimDrive *silent = bus.addDrive(3);
    SimFaults faults;
    faults.silent = true;
    silent->setFaults(faults);

    QTreeWidget widget;
    Devgrove tree;
    tree.bindUI(&widget);
    tree.addRootItem(QStringLiteral("Modbus Master"));
    DeviceTableModel model(1, 247, 8);

    SimPtyServer server(&bus);
    AbstractModbusDevice *device = nullptr;
    if (app.arguments().contains(QStringLiteral("pty"))) {
        if (!server.start())
            return 3;
        device = new ExtSerialPortModbusDevice(server.slavePath(), 115200);
    } else {
        device = new SimModbusDevice(&bus);
    }

    Fieldlink &master = Fieldlink::getInstance();
    master.setDeviceTree(&tree);
    master.setDeviceTableModel(&model);
    if (!master.run(device))
        return 2;

    // A long request in flight and a steady stream behind it when the
    // application quits.
    master.SendDataEx(QByteArray::fromHex("030400000002"), 5000, 3);
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, &master, [&master] {
        master.DirectSendData(QByteArray::fromHex("020400000002"), 100);
    });
    traffic.start(5);
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    return app.exec();
}
