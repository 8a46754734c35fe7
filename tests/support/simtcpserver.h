#ifndef SIMTCPSERVER_H
#define SIMTCPSERVER_H

#include "pumpthread.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <vector>

class SimBus;

// Misbehaviour of the TCP front end, all off by default. The drives' own
// knobs (SimFaults) apply underneath.
struct SimTcpFaults
{
    bool wrongTransactionId = false; // replies carry the request's id plus one
    bool noReply = false; // requests reach the drives, their replies are dropped
    int splitHeaderAfter = 0; // a reply header goes out in two segments: this many bytes...
    int splitGapMs = 0; // ...then, after this pause, the rest
    int announcedLength = 0; // > 0: the header announces this length, the body padded or cut to it
    int closeOnRequest = 0; // > 0: a connection is closed, unanswered, at its n-th request
};

// Puts a SimBus behind a Modbus TCP server on 127.0.0.1 (ephemeral port),
// as a gateway would: each request's unit identifier and PDU go onto the
// line as an RTU frame, and a reply with a good CRC comes back under the
// request's MBAP header. Broadcasts and silent drives get no reply. A pump
// thread serves every connection, one request at a time.
class SimTcpServer
{
public:
    explicit SimTcpServer(SimBus *bus); // the bus must outlive the server
    ~SimTcpServer(); // stops
    SimTcpServer(const SimTcpServer &) = delete;
    SimTcpServer &operator=(const SimTcpServer &) = delete;

    bool start(); // listens and starts pumping; false with errorString()
    void stop(); // ends and joins the pump, closes every socket
    bool isRunning() const;
    quint16 port() const;
    QString errorString() const;

    void setFaults(const SimTcpFaults &faults);
    SimTcpFaults faults() const;
    int connectionsAccepted() const;

private:
    struct Client
    {
        int fd = -1;
        QByteArray input;
        int requests = 0;
    };

    bool listenOnLoopback();
    void closeAll();
    void pump();
    void acceptClients();
    bool serveInput(Client &client);
    bool serveRequest(Client &client, const QByteArray &adu);
    QByteArray askDrives(const QByteArray &rtuRequest);
    bool sendReply(int fd, const QByteArray &adu, const SimTcpFaults &faults);

    SimBus *m_bus;
    int m_listen = -1;
    quint16 m_port = 0;
    QString m_error;
    PumpThread m_pump;
    std::atomic<int> m_accepted{0};
    std::vector<Client> m_clients; // pump thread only
    mutable QMutex m_faultsLock;
    SimTcpFaults m_faults;
};

#endif // SIMTCPSERVER_H
