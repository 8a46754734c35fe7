#ifndef SIMPTYSERVER_H
#define SIMPTYSERVER_H

#include "pumpthread.h"

#include <QByteArray>
#include <QString>

class SimBus;

// Puts a SimBus behind a pseudo-terminal: a serial-port client opens
// slavePath() and talks to the simulated drives. A pump thread carries bytes
// between the pty and the bus. The line settings the client sets on the
// slave (speed, data bits, parity, stop bits) are handed to the bus; until
// then the bus keeps its own.
class SimPtyServer
{
public:
    explicit SimPtyServer(SimBus *bus); // the bus must outlive the server
    ~SimPtyServer(); // stops
    SimPtyServer(const SimPtyServer &) = delete;
    SimPtyServer &operator=(const SimPtyServer &) = delete;

    bool start(); // opens the pty and starts pumping; false with errorString()
    void stop(); // ends and joins the pump, closes the pty
    bool isRunning() const;
    QString slavePath() const;
    QString errorString() const;

private:
    bool openPty();
    void closePty();
    void pump();
    qint64 usecsToWait() const;
    void followLineSettings();
    bool pumpInput();
    bool pumpOutput();

    SimBus *m_bus;
    int m_master = -1;
    int m_slave = -1; // kept open so the pty survives clients closing it
    QString m_slavePath;
    QString m_error;
    PumpThread m_pump;
    QByteArray m_pending; // bus bytes the pty did not take yet
    quint32 m_lastSpeed = 0; // bits per second the client last set
    unsigned m_lastStopBits = 0; // CSTOPB as last seen
};

#endif // SIMPTYSERVER_H
