#ifndef DRIVEFAMILY_H
#define DRIVEFAMILY_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>

class QWidget;

// A request of the pages: address, function code and two 16-bit fields
// (register or sub-function, then a count or value), without CRC.
QByteArray pageRequest(int nAddr, int function, int first, int second);

// True when a motor is selected (nAddr above 0); otherwise tells the user
// so in a message box and returns false.
bool confirmMotorSelected(QWidget *parent, int nAddr);

// Reading a reply as the pages get it (the parsed copy of Fieldlink: address,
// function, the start register or sub-function, the rest, and the CRC).
namespace PageReply {
bool isFrom(const QByteArray &datas, int nAddr);
int function(const QByteArray &datas);
// The big-endian 16-bit value at offset; 0 past the end.
int word(const QByteArray &datas, int offset);
// The bytes from offset up to the CRC.
QByteArray dataFrom(const QByteArray &datas, int offset);
// The data of a register read: as many bytes as its byte count says, but
// never more than the reply really holds.
QByteArray registerData(const QByteArray &datas);
// The hardware version in a reply to the two-register version read; false,
// and text untouched, when the reply holds fewer than four data bytes.
bool hardwareVersion(const QByteArray &datas, QString &text);
} // namespace PageReply

// The drive family of the selected motor, for the alarm and version pages.
// 63-family drives answer diagnostics, the others register reads and
// writes. The family follows from the motor's hardware version as the master
// cached it when the motor came online. That read can fail; then a click
// must not guess the family: it reads the cache again and, if it is still
// empty, asks the drive for its version first and acts when the reply comes.
class MotorFamily
{
public:
    static const int VersionRegister = 4;
    using Sender = std::function<void(const QByteArray &request)>;

    // sender sends the version request of runWhenKnown.
    explicit MotorFamily(const Sender &sender) : m_send(sender) { }

    // A new motor: takes its version from the master's cache; drops a
    // pending action.
    void select(int nAddr);
    QString hardwareVersion() const { return m_hardwareVersion; }
    bool isModel63() const { return m_bModel63; }

    // Runs action when the version is known. Otherwise keeps it and sends
    // the version request (function 4, register 4, 2 registers); the action
    // then runs on the reply.
    void runWhenKnown(const std::function<void()> &action);
    // A reply of the selected motor to the version read: takes the version
    // and runs the pending action, if it is not stale. True for such a reply.
    bool takeVersionReply(const QByteArray &datas);

private:
    void setHardwareVersion(const QString &text);
    bool reReadCache();

    Sender m_send;
    int m_nAddr = 0;
    QString m_hardwareVersion;
    bool m_bModel63 = false;
    std::function<void()> m_pending;
    QElapsedTimer m_pendingSince;
};

#endif // DRIVEFAMILY_H
