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
    // Input dropped as malformed (a header no reply can have, bytes out of
    // step, a reply whose rest never came) and replies too long for the
    // body buffer are named in the run log, once per request at most, so
    // that a peer that keeps sending cannot flood it.
    bool replyFailureLogged() const override { return m_waitNamed; }
    int recvDataFromBus(char *buf, int maxLen) override;
    bool sendFrame(DataFrame &frame, int timeoutMS) override;
    int sendDataToBus(const char *data, int len) override;
    // A peer that closed the connection is seen here, while the bus is idle.
    // Input that comes then answers no request: its whole frames are
    // dropped, and all of it once the stream is out of step, so a peer that
    // keeps sending cannot make the program grow.
    bool checkConnection() override;
    // Host and port: the line settings have no effect on a network.
    QString lineDescription() const override;

    QString host() const { return m_host; }
    int port() const { return m_port; }

    enum : int {
        HeaderBytes = 6,
        MinLength = 2, // unit identifier and function code
        MaxLength = 254, // unit identifier and the longest PDU; a longer one is no reply
        BodyBufferBytes = 200, // longest reply body taken; longer ones are drained and named
        // Input the socket holds at most; the rest waits in the system, which
        // holds the peer back, until it is read or dropped.
        ReadBufferBytes = 16384,
        MaxUnanswered = 4, // misses in a row of units that answered before renew the connection
        ConnectTimeoutMs = 500,
        DisconnectTimeoutMs = 500,
        ReadPollMs = 5 // wait for data per read
    };

public slots:
    // Drops every reply that has come, whole or in part, without waiting
    // (that would hold back every request). The rest of a reply cut short
    // here is dropped by its count when it comes; if it never comes, the
    // next reply is found by its request's transaction id.
    void clearBuffer() override;
    void connectReturn();
    void connectERR(QAbstractSocket::SocketError error);
    void disconnectProcess();

private:
    bool connectSocket();
    bool renewConnection();
    bool takeIn();
    bool waitForInput(qint64 bytes, const QElapsedTimer &clock, int timeoutMS);
    bool readHeader(quint16 *id, int *length, const QElapsedTimer &clock, int timeoutMS);
    bool awaitCutRest(const QElapsedTimer &clock, int timeoutMS);
    bool settleCut(bool lastLook);
    bool followsCut(const char *header, quint16 cutId) const;
    bool holdsWholeReplies(const QByteArray &input, quint16 cutId) const;
    void keepCut(int bytes);
    void dropCutRest(int bytes);
    void restMissing();
    bool findOwnHeader(const QElapsedTimer &clock, int timeoutMS);
    // The reply wait's time is up, the line is gone or the thread is to stop.
    bool waitIsOver(const QElapsedTimer &clock, int timeoutMS) const;
    qint64 dropToOwnHeader(int keep, int badLength = -1);
    int ownHeaderAt(const QByteArray &input) const;
    int badOwnLength(const QByteArray &input, int before) const;
    qint64 dropInput(bool partialToo);
    qint64 dropHeld(bool partialToo);
    void refuseLongReply(int length, bool own);
    void loseFraming(int length);
    void nameDropped(const QString &text, bool aboutTheWait);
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
    // The next input byte starts a header, or the rest of the frame given
    // up. Off once bytes came that no header can start, or the rest of a
    // frame given up did not come as its header announced: the next reply
    // is then found by its request's transaction id.
    bool m_inStep = true;
    // A frame given up before all of it came (by a wait that ran out, or by
    // a clear): the bytes of its header that came (none while there is no
    // such frame) and the count of its body bytes that came. Its rest, if
    // it comes, comes first and is dropped by the count its header
    // announced.
    QByteArray m_cutHead;
    int m_cutBodyGot = 0;
    // Since the last request went out: input was named in the run log, and
    // what was named is why its reply wait found no reply.
    bool m_dropNamed = false;
    bool m_waitNamed = false;
};

#endif // TCPMODBUSDEVICE_H
