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

// One page action of a test table and the frames it sends (hex text with
// blanks), all with one reply timeout. value goes into the page's target
// box before the action.
struct ActionRow
{
    const char *name;
    const char *action;
    int value;
    QStringList frames;
    int timeoutMs;
};

// The test table of the actions: columns action, value, expectedFrames and
// timeoutMs; with withFrames false, only the action.
inline void addActionRows(const QVector<ActionRow> &rows, bool withFrames = true)
{
    QTest::addColumn<QString>("action");
    if (withFrames) {
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("expectedFrames");
        QTest::addColumn<int>("timeoutMs");
    }
    for (const ActionRow &row : rows) {
        QTestData &data = QTest::newRow(row.name) << QString::fromUtf8(row.action);
        if (withFrames)
            data << row.value << row.frames << row.timeoutMs;
    }
}

// Runs the action on a page whose motor is selected and checks what it sent.
inline void checkActionFrames(MotorModePage *page, const Recorder &recorder, const QString &action,
                              const QStringList &expectedFrames, int timeoutMs)
{
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("pushButton_runForward"))->isHidden());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("pushButton_runBackward"))->isHidden());
    ModalAnswerer answerer;
    QVERIFY(runAction(page, action, answerer));

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    QCOMPARE(recorder.frames(), frames(expectedFrames));
    for (const Request &request : recorder.requests())
        QCOMPARE(request.timeoutMs, timeoutMs);
}

// Runs the action on a page without a motor: the box says so, nothing is sent.
inline void checkActionNeedsMotor(MotorModePage *page, const Recorder &recorder,
                                  const QString &action)
{
    ModalAnswerer answerer;
    QVERIFY(runAction(page, action, answerer, true));

    QVERIFY2(answerer.failures().isEmpty(), qPrintable(answerer.failures().join('\n')));
    const ModalAnswerer::Shown box = answerer.shown().last();
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.text, QStringLiteral("请先选择电机"));
    QVERIFY(recorder.requests().isEmpty());
}

// Parsed reply of a 32-bit input register at reg.
inline QByteArray inputReply(int address, int reg, quint32 value)
{
    return reply(QStringLiteral("%1 04 %2 04 %3")
                         .arg(address, 2, 16, QLatin1Char('0'))
                         .arg(reg, 4, 16, QLatin1Char('0'))
                         .arg(value, 8, 16, QLatin1Char('0')));
}

inline QByteArray versionReply(int address, quint32 code)
{
    return inputReply(address, 4, code);
}

// Hardware version codes and their texts.
const quint32 SignedB = 0x99861202; // 9986A-485-B
const quint32 SignedC = 0x99861203; // 9986A-485-C
const quint32 Ordinary = 0x00100271; // 0010-485-LA
const quint32 NotSigned = 0x99861282; // 9986A-485-HB
const quint32 Tenths = 0x00100292; // 0010-485-VB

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
