#include "simtcpserver.h"

#include "algorithm.h"
#include "runlog.h"
#include "simbus.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcSimDrive)

namespace {

enum {
    HeaderBytes = 6,
    MinLength = 2, // unit identifier and function code
    MaxLength = 254, // unit identifier and the longest PDU
    ChunkBytes = 4096,
    MaxReplyWaitMs = 2000, // a line that never goes quiet is given up after this
    SendTimeoutMs = 1000,
};

constexpr qint64 MaxPollUs = 2000;

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

void logError(const char *what)
{
    writeError(QStringLiteral("SimTcpServer"), errnoText(what));
}

void closeFd(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

quint16 word(const QByteArray &bytes, int offset)
{
    return quint16(Algorithm::ByteArray2UIntR(bytes, offset, 2));
}

QByteArray header(quint16 transaction, int length)
{
    QByteArray bytes(HeaderBytes, '\0');
    Algorithm::UInt2ByteArrayR(transaction, bytes, 0, 2);
    Algorithm::UInt2ByteArrayR(quint16(length), bytes, 4, 2);
    return bytes;
}

// Writes everything, waiting for room; false when the peer is gone.
bool sendAll(int fd, const QByteArray &bytes)
{
    int sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
                ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, SendTimeoutMs) <= 0)
            return false;
    }
    return true;
}

} // namespace

SimTcpServer::SimTcpServer(SimBus *bus) : m_bus(bus) { }

SimTcpServer::~SimTcpServer()
{
    stop();
}

bool SimTcpServer::start()
{
    if (m_pump.isRunning())
        return true;
    stop(); // a pump that ended by itself leaves its sockets behind
    if (!listenOnLoopback() || !m_pump.openWake(&m_error)) {
        stop();
        return false;
    }
    m_pump.start([this] { pump(); });
    return true;
}

void SimTcpServer::stop()
{
    m_pump.stop();
    closeAll();
}

bool SimTcpServer::isRunning() const
{
    return m_pump.isRunning();
}

quint16 SimTcpServer::port() const
{
    return m_port;
}

QString SimTcpServer::errorString() const
{
    return m_error;
}

void SimTcpServer::setFaults(const SimTcpFaults &faults)
{
    QMutexLocker locker(&m_faultsLock);
    m_faults = faults;
}

SimTcpFaults SimTcpServer::faults() const
{
    QMutexLocker locker(&m_faultsLock);
    return m_faults;
}

int SimTcpServer::connectionsAccepted() const
{
    return m_accepted;
}

bool SimTcpServer::listenOnLoopback()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        m_error = errnoText("socket");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        m_error = errnoText("listen on 127.0.0.1");
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

void SimTcpServer::closeAll()
{
    for (Client &client : m_clients)
        closeFd(&client.fd);
    m_clients.clear();
    closeFd(&m_listen);
}

void SimTcpServer::pump()
{
    while (m_pump.isRunning()) {
        std::vector<pollfd> fds{{m_pump.wakeFd(), POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Client &client : m_clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            logError("poll");
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        // Clients first: the indices of fds follow m_clients as it was.
        for (size_t i = m_clients.size(); i-- > 0;) {
            if (fds[i + 2].revents == 0)
                continue;
            if (!serveInput(m_clients[i])) {
                closeFd(&m_clients[i].fd);
                m_clients.erase(m_clients.begin() + std::ptrdiff_t(i));
            }
        }
        if (fds[1].revents & POLLIN)
            acceptClients();
    }
}

void SimTcpServer::acceptClients()
{
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                logError("accept");
            return;
        }
        // Segments go out as written, so a split header arrives split.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client client;
        client.fd = fd;
        m_clients.push_back(client);
        ++m_accepted;
    }
}

// Reads what the client sent and serves every whole request in it; false
// when the connection is to be closed.
bool SimTcpServer::serveInput(Client &client)
{
    char buf[ChunkBytes];
    for (;;) {
        const ssize_t n = ::recv(client.fd, buf, sizeof buf, 0);
        if (n > 0) {
            client.input.append(buf, int(n));
            continue;
        }
        if (n == 0)
            return false; // the client closed
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return false;
        break;
    }
    while (client.input.size() >= HeaderBytes) {
        const int length = word(client.input, 4);
        if (length < MinLength || length > MaxLength) {
            qCDebug(lcSimDrive) << "TCP request with length" << length << "- closing";
            return false;
        }
        if (client.input.size() < HeaderBytes + length)
            break;
        const QByteArray adu = client.input.left(HeaderBytes + length);
        client.input.remove(0, HeaderBytes + length);
        if (!serveRequest(client, adu))
            return false;
    }
    return true;
}

bool SimTcpServer::serveRequest(Client &client, const QByteArray &adu)
{
    const SimTcpFaults faults = this->faults();
    ++client.requests;
    if (faults.closeOnRequest > 0 && client.requests == faults.closeOnRequest)
        return false;
    QByteArray rtu = adu.mid(HeaderBytes);
    Algorithm::AppendCRC16(rtu);
    const QByteArray reply = askDrives(rtu);
    if (reply.isEmpty() || faults.noReply)
        return true;
    QByteArray answer = adu.left(HeaderBytes);
    answer.append(reply.left(reply.size() - 2)); // the body goes without its CRC
    return sendReply(client.fd, answer, faults);
}

// Puts the request on the line and waits for the whole reply, until the line
// has nothing more to come. Empty when no reply with a good CRC came.
QByteArray SimTcpServer::askDrives(const QByteArray &rtuRequest)
{
    while (!m_bus->read(ChunkBytes).isEmpty()) { } // stale bytes of an earlier request
    m_bus->write(rtuRequest);
    QByteArray reply;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < MaxReplyWaitMs && m_pump.isRunning()) {
        // The next event is asked before the read: a byte that falls due
        // between the two calls is then taken by the read, not lost to an
        // idle line.
        const qint64 nextUs = m_bus->usecsToNextEvent();
        reply.append(m_bus->read(ChunkBytes));
        if (Algorithm::isModbusFrameComplete(reply))
            return reply;
        if (nextUs < 0)
            break; // the line is idle: nothing more will come
        QThread::usleep(quint64(qBound<qint64>(100, nextUs, MaxPollUs)));
    }
    if (!reply.isEmpty())
        qCDebug(lcSimDrive) << "TCP gateway drops a bad reply" << reply.toHex(' ');
    return QByteArray();
}

bool SimTcpServer::sendReply(int fd, const QByteArray &adu, const SimTcpFaults &faults)
{
    QByteArray body = adu.mid(HeaderBytes);
    if (faults.announcedLength > 0)
        body = body.leftJustified(faults.announcedLength, '\0', true); // padded or cut
    const quint16 transaction = quint16(word(adu, 0) + (faults.wrongTransactionId ? 1 : 0));
    const QByteArray bytes = header(transaction, body.size()) + body;
    const int split = faults.splitHeaderAfter;
    if (split <= 0 || split >= HeaderBytes)
        return sendAll(fd, bytes);
    if (!sendAll(fd, bytes.left(split)))
        return false;
    QThread::msleep(quint64(qMax(faults.splitGapMs, 0)));
    return sendAll(fd, bytes.mid(split));
}
