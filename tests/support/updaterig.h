#ifndef UPDATERIG_H
#define UPDATERIG_H

#include "dataframe.h"
#include "extserialportmodbusdevice.h"
#include "fieldlink.h"
#include "flashkitthread.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"
#include "simptyserver.h"

#include <QObject>

#include <atomic>
#include <memory>

// An update thread wired to a master as the main window wires the firmware
// page: requests straight from the update thread, replies as raw bytes on
// the send thread. Behind the master, one simulated drive with its loader,
// reached in process or through a pseudo-terminal and the serial device.
class UpdateRig
{
public:
    enum Route { InProcess, PseudoTerminal };

    UpdateRig(Route route, int nAddr, SimLoaderModel::Layer layer, int baud = 115200,
              bool lineEmulation = false)
    {
        SimLoader::install(bus);
        bus.setBaudRate(baud);
        bus.setLineEmulation(lineEmulation);
        drive = bus.addDrive(nAddr);
        loader([layer](SimLoaderModel &l) { l.layer = layer; });
        QObject::connect(&thread, &FlashkitThread::ReadySend, &master, &Fieldlink::DirectSendData,
                         Qt::DirectConnection);
        QObject::connect(
                &master, &Fieldlink::frameArrive, &thread,
                [this](const DataFrame &frame) {
                    if (frame.direction == DataFrame::Received)
                        thread.ParseDatas(frame.datas);
                },
                Qt::DirectConnection);
        QObject::connect(
                &thread, &FlashkitThread::stepIt, &m_context, [this] { ++steps; },
                Qt::QueuedConnection);
        m_route = route;
        m_baud = baud;
    }
    ~UpdateRig()
    {
        thread.abort();
        thread.wait();
        master.stop();
    }

    // Opens the bus; false when the device does not open.
    bool open()
    {
        if (m_route == InProcess)
            return master.run(new SimModbusDevice(&bus));
        server.reset(new SimPtyServer(&bus));
        return server->start() &&
                master.run(new ExtSerialPortModbusDevice(server->slavePath(), m_baud));
    }

    void loader(const std::function<void(SimLoaderModel &)> &fn)
    {
        drive->withState([&fn](SimDriveState &s) { fn(s.model<SimLoaderModel>()); });
    }

    SimBus bus;
    SimDrive *drive = nullptr;
    std::unique_ptr<SimPtyServer> server;
    Fieldlink master;
    FlashkitThread thread;
    int steps = 0; // stepIt as the page counts it, on the test's thread

private:
    QObject m_context;
    Route m_route = InProcess;
    int m_baud = 115200;
};

#endif // UPDATERIG_H
