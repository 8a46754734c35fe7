#ifndef LOADERBUS_H
#define LOADERBUS_H

#include "dataframe.h"
#include "loaderreply.h"
#include "fieldlink.h"
#include "simbus.h"
#include "simloader.h"
#include "simmodbusdevice.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <functional>

// A master over one simulated drive with its loader, its received frames
// handed raw, on the send thread, to whatever is attached (as the main
// window hands them to the firmware page). Detach before the receiver goes.
class LoaderBus
{
public:
    explicit LoaderBus(int nAddr, SimLoaderModel::Layer layer = SimLoaderModel::Application)
    {
        SimLoader::install(bus);
        drive = bus.addDrive(nAddr);
        loader([layer](SimLoaderModel &l) { l.layer = layer; });
        QObject::connect(
                &master, &Fieldlink::frameArrive, &m_context,
                [this](const DataFrame &frame) {
                    if (frame.direction != DataFrame::Received)
                        return;
                    QMutexLocker lock(&m_lock);
                    if (m_receiver)
                        m_receiver(frame.datas);
                },
                Qt::DirectConnection);
    }
    ~LoaderBus() { master.stop(); }

    bool open() { return master.run(new SimModbusDevice(&bus)); }

    void attach(const std::function<void(const QByteArray &)> &receiver)
    {
        QMutexLocker lock(&m_lock);
        m_receiver = receiver;
    }
    void detach() { attach(nullptr); }

    void loader(const std::function<void(SimLoaderModel &)> &fn)
    {
        drive->withState([&fn](SimDriveState &s) { fn(s.model<SimLoaderModel>()); });
    }
    void state(const std::function<void(SimDriveState &)> &fn) { drive->withState(fn); }
    // Hardware word in input registers 4-5, the software words of the
    // version types 1, 2 and 3 in 6-7, 8-9 and 10-11.
    void setVersions(quint32 hardware, quint32 software)
    {
        state([=](SimDriveState &s) {
            s.input.setValue32(4, hardware);
            for (int reg : {6, 8, 10})
                s.input.setValue32(reg, software);
        });
    }

    // Requests on the wire whose first bytes are these.
    int requestsStartingWith(const QByteArray &head) const
    {
        int count = 0;
        for (const SimJournalEntry &entry : bus.journal())
            count += entry.kind == SimJournalEntry::Request && entry.bytes.startsWith(head);
        return count;
    }

    QByteArray lastRequest() const
    {
        const QVector<SimJournalEntry> journal = bus.journal();
        for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
            if (it->kind == SimJournalEntry::Request)
                return it->bytes;
        }
        return QByteArray();
    }

    SimBus bus;
    SimDrive *drive = nullptr;
    Fieldlink master;

private:
    QObject m_context;
    QMutex m_lock;
    std::function<void(const QByteArray &)> m_receiver;
};

#endif // LOADERBUS_H
