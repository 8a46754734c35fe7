#ifndef MODEPAGETESTSUPPORT_H
#define MODEPAGETESTSUPPORT_H

#include "fieldlink.h"
#include "modalanswerer.h"
#include "motormodepage.h"
#include "simbus.h"
#include "simmodbusdevice.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QMetaObject>
#include <QStringList>
#include <QTest>
#include <QVector>

#include <functional>

namespace ModePageTest {

const int Timeout = 10000;

// Hex text with blanks allowed, e.g. "05 10 0039 0001 02 0001".
inline QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1().replace(' ', ""));
}

// A reply as the pages get it: the parsed copy, followed by two bytes that
// stand for the CRC (the pages never look at it).
inline QByteArray reply(const QString &text, const QString &crc = QStringLiteral("A5A5"))
{
    return hex(text) + hex(crc);
}

// What one page asked the master to send, and when.
struct Request
{
    QByteArray datas;
    int timeoutMs = 0;
    qint64 atMs = 0;
};

// Stands in for the master on ReadySend.
class Recorder
{
public:
    explicit Recorder(MotorModePage *page)
    {
        m_clock.start();
        QObject::connect(page, &MotorModePage::ReadySend, page, [this](QByteArray datas, int ms) {
            m_requests.append({datas, ms, m_clock.elapsed()});
            if (onRequest)
                onRequest(datas);
        });
    }

    const QVector<Request> &requests() const { return m_requests; }
    QStringList frames() const
    {
        QStringList out;
        for (const Request &request : m_requests)
            out << QString::fromLatin1(request.datas.toHex().toUpper());
        return out;
    }
    int count(const QByteArray &datas) const
    {
        int n = 0;
        for (const Request &request : m_requests)
            n += request.datas == datas;
        return n;
    }
    void clear() { m_requests.clear(); }

    // Called for every request as it is recorded.
    std::function<void(const QByteArray &)> onRequest;

private:
    QElapsedTimer m_clock;
    QVector<Request> m_requests;
};

// Frames written as hex text with blanks, upper-cased without them, to
// compare with Recorder::frames().
inline QStringList frames(const QStringList &spaced)
{
    QStringList out;
    for (const QString &frame : spaced)
        out << QString(frame).remove(' ').toUpper();
    return out;
}

// Runs one page action named in a test table:
//   "click:<button>"            a button's click (a complex button's main part:
//                               "click:<button>/pushButton_main")
//   "menu:<button>:<entry>"     the entry chosen in a complex button's menu
//   "slot:<slot>"               a slot called by name (hidden buttons)
// The answerer chooses the menu entry and, with expectBox, presses OK on
// the message box that follows; it must have no other answers queued.
inline bool runAction(QWidget *page, const QString &action, ModalAnswerer &answerer,
                      bool expectBox = false)
{
    const QStringList parts = action.split(':');
    const QString kind = parts.value(0);
    if (kind == QLatin1String("menu"))
        answerer.triggerMenu(parts.value(2));
    if (expectBox)
        answerer.pressButton(QMessageBox::Ok);
    if (kind == QLatin1String("slot"))
        return QMetaObject::invokeMethod(page, qPrintable(parts.value(1)), Qt::DirectConnection);

    QWidget *target = page;
    QString path = parts.value(1);
    if (kind == QLatin1String("menu"))
        path += QStringLiteral("/pushButton_arrow");
    for (const QString &name : path.split('/')) {
        target = target ? target->findChild<QWidget *>(name) : nullptr;
    }
    auto *button = qobject_cast<QAbstractButton *>(target);
    if (!button || (kind != QLatin1String("click") && kind != QLatin1String("menu")))
        return false;
    button->click();
    return true;
}

// The master on a simulated line whose drives it has seen, so that its
// hardware-version cache holds their texts.
class CachedMaster
{
public:
    CachedMaster() = default;
    CachedMaster(const CachedMaster &) = delete;
    CachedMaster &operator=(const CachedMaster &) = delete;
    ~CachedMaster() { Fieldlink::getInstance().stop(); }

    void addDrive(int address, quint32 hardwareVersion)
    {
        m_bus.addDrive(address)->setHardwareVersion(hardwareVersion);
    }
    // True once the master has cached the given text for every address.
    bool learn(const QMap<int, QString> &texts)
    {
        Fieldlink &master = Fieldlink::getInstance();
        if (!master.run(new SimModbusDevice(&m_bus)))
            return false;
        for (int address : texts.keys()) {
            QByteArray probe = hex(QStringLiteral("00 04 0000 0002"));
            probe[0] = char(address);
            master.DirectSendData(probe, 100);
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < Timeout) {
            bool all = true;
            for (auto it = texts.begin(); it != texts.end(); ++it)
                all = all && master.getHardWareVersion(it.key()) == it.value();
            if (all)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

private:
    SimBus m_bus;
};

} // namespace ModePageTest

#endif // MODEPAGETESTSUPPORT_H
