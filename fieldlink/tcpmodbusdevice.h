#ifndef TCPMODBUSDEVICE_H
#define TCPMODBUSDEVICE_H

#include "abstractmodbusdevice.h"
#include "fieldlink_export.h"

#include <QAbstractSocket>
#include <QString>

#include <bitset>

class QElapsedTimer;
class QTcpSocket;

// The master's RTU frames over Modbus TCP. Each request goes out without its
// CRC under an MBAP header; each reply is matched by its transaction id and
// given a CRC, so everything above keeps working on RTU frames. Line
// settings are stored but have no effect.
//
// The socket is used only from the thread that owns the device (the send
// thread while the bus runs); isOpen() may be read from any thread.
class FIELDLINK_EXPORT TcpModbusDevice : public AbstractModbusDevice
{
    Q_OBJECT
public:
    TcpModbusDevice(const QString &host, int port, QObject *parent = nullptr);
    ~TcpModbusDevice() override;

    bool open() override;
    void close() override;
    // A reply is delimited by its header, not by silence. One under another
    // transaction id than the last request's is read all the same and
    // reported by lastFrameIsForeign().
    bool recvFrame(DataFrame &frame, int timeoutMS) override;
    bool lastFrameIsForeign() const override { return m_lastForeign; }
    int recvDataFromBus(char *buf, int maxLen) override;
    bool sendFrame(DataFrame &frame, int timeoutMS) override;
    int sendDataToBus(const char *data, int len) override;
    // A peer that closed the connection is seen here, while the bus is idle.
    bool checkConnection() override;

    QString host() const { return m_host; }
    int port() const { return m_port; }

    enum : int {
        HeaderBytes = 6,
        MinLength = 2, // unit identifier and function code
        MaxLength = 254, // unit identifier and the longest PDU; a longer one is no reply
        BodyBufferBytes = 200, // longest reply body taken; longer ones are drained
        MaxUnanswered = 4, // misses in a row of units that answered before renew the connection
        ConnectTimeoutMs = 500,
        DisconnectTimeoutMs = 500,
        ReadPollMs = 5 // wait for data per read
    };

public slots:
    // Drops every reply that has come, whole or in part, without waiting
    // (that would hold back every request). The rest of a reply cut short
    // here is dropped as it comes, so the next reply is read from its own
    // header.
    void clearBuffer() override;
    void connectReturn();
    void connectERR(QAbstractSocket::SocketError error);
    void disconnectProcess();

private:
    bool connectSocket();
    bool renewConnection();
    int readFor(char *buf, int size, const QElapsedTimer &clock, int timeoutMS, bool wait = true);
    bool readHeader(quint16 *id, int *length, const QElapsedTimer &clock, int timeoutMS,
                    bool wait = true);
    bool dropStale(const QElapsedTimer &clock, int timeoutMS, bool wait = true);
    void loseFraming(int length);
    void resetFraming();
    void followSocketState();

    QTcpSocket *m_socket;
    QString m_host;
    int m_port;
    quint16 m_sentId = 0; // transaction id of the last request sent
    // Requests since the last matched reply to units that have answered on
    // this connection; a gateway that finds no unit at an address (a scan)
    // is healthy, so misses of units never heard from do not count.
    int m_unanswered = 0;
    std::bitset<256> m_answeredUnits;
    quint8 m_lastUnit = 0; // unit of the last request sent
    bool m_lastForeign = false; // the last frame received came under another transaction id
    // Where the input stream stands between calls, so that a reply cut by a
    // clear or a timeout does not put the next one out of step.
    QByteArray m_headerPart; // first bytes of the next header, fewer than HeaderBytes
    bool m_headerIsStale = false; // the frame begun in m_headerPart was given up
    int m_staleBytes = 0; // bytes still to come of a frame given up, dropped as they come
};

#endif // TCPMODBUSDEVICE_H
