/*
 * Implements the base of the position and velocity pages. Every request is built with pageRequest
 * for the current motor and leaves through send(), which drops it while no motor is selected;
 * replies are checked with the PageReply helpers. The identity string, taken from the master's
 * cache or a version reply, decides how moves are signed. Polling runs a coarse timer whose ticks
 * call the page's poll() only while no earlier poll is outstanding, and the page clears that mark
 * with pollAnswered() from its reply parsing. bindPolling() must run before polling, stopPolling
 * or hideEvent, since they dereference the bound widgets.
 */
#include "motormodepage.h"

#include "algorithm.h"
#include "drivefamily.h"
#include "driveregisters.h"
#include "fieldlink.h"
#include "kmcomplexbutton.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimerEvent>

Q_LOGGING_CATEGORY(lcModePages, "kelbench.pages")

namespace {

const QString SignedMoveModels[] = {QStringLiteral("9986A-485-B"), QStringLiteral("9986A-485-C")};

} // namespace

MotorModePage::MotorModePage(QWidget *parent) : QWidget(parent) { }

void MotorModePage::setMotorAddr(int nAddr)
{
    // For 0 or less, polling stops, the identity is cleared and no queries are sent. Otherwise the
    // cached identity replaces the old one before onMotorChanged runs, so the page resets its own
    // state for the new drive.
    if (nAddr <= 0)
        stopPolling();
    m_nMotorAddr = nAddr;
    m_strVersion = nAddr > 0 ? Fieldlink::getInstance().getHardWareVersion(nAddr) : QString();
    onMotorChanged();
    if (nAddr > 0 && isVisible())
        sendShowQueries();
}

bool MotorModePage::isMotorSelected()
{
    return confirmMotorSelected(this, m_nMotorAddr);
}

void MotorModePage::setParameter(int paramId, int paramVal, int nBytes)
{
    if (nBytes != 2 && nBytes != 4)
        return;
    // Example: nBytes 4 asks for two registers, appends the byte count 4, then writes the value's
    // four bytes from offset 7. Any size other than 2 or 4 sends nothing.
    QByteArray request =
            pageRequest(m_nMotorAddr, DriveRegisters::WriteMultiple, paramId, nBytes / 2);
    request.append(char(nBytes));
    Algorithm::UInt2ByteArrayR(unsigned(paramVal), request, 7, nBytes);
    send(request, RequestTimeoutMs);
}

void MotorModePage::queryVersionInfo(int nRegisterAddr)
{
    // sendRead asks for two registers, as for every input read.
    sendRead(DriveRegisters::ReadInput, nRegisterAddr, RequestTimeoutMs);
}

void MotorModePage::fastStop(int nType)
{
    // nType is the quick-stop menu index. Index 0 ("06急停") writes Ready, and any other index
    // writes QuickStop.
    if (isMotorSelected())
        writeControl(nType != 0 ? ModeRegisters::QuickStop : ModeRegisters::Ready);
}

// "启动" and "脱机" write the same value.
void MotorModePage::on_pushButton_enable_clicked()
{
    if (isMotorSelected())
        writeControl(ModeRegisters::Ready);
}

void MotorModePage::on_pushButton_hold_clicked()
{
    if (isMotorSelected())
        writeControl(ModeRegisters::Hold);
}

void MotorModePage::on_pushButton_release_clicked()
{
    if (isMotorSelected())
        writeControl(ModeRegisters::Ready);
}

void MotorModePage::on_pushButton_clearErrorState_clicked()
{
    // Goes straight through send rather than writeControl, so it is a WriteSingle request and not
    // the multiple-register write that setParameter builds.
    if (isMotorSelected())
        send(pageRequest(m_nMotorAddr, DriveRegisters::WriteSingle, DriveRegisters::ControlWord,
                         ModeRegisters::FaultReset),
             RequestTimeoutMs);
}

// Reads of input registers take two registers (32-bit values), of holding
// registers one (the angle flag).
void MotorModePage::sendRead(int function, int reg, int timeoutMs)
{
    const int count = function == DriveRegisters::ReadInput ? 2 : 1;
    send(pageRequest(m_nMotorAddr, function, reg, count), timeoutMs);
}

// Address 0 would reach every drive on the line: never sent from a page.
void MotorModePage::send(const QByteArray &request, int timeoutMs)
{
    if (m_nMotorAddr <= 0)
        return;
    emit ReadySend(request, timeoutMs);
}

bool MotorModePage::takesSignedMoves() const
{
    // Exact match of the stored identity against the two model strings. An empty or unknown
    // identity counts as unsigned.
    for (const QString &model : SignedMoveModels) {
        if (m_strVersion == model)
            return true;
    }
    return false;
}

quint16 MotorModePage::moveDirection(int v) const
{
    // Example: v = -500 gives direction 0 on unsigned drives and 1 on signed ones. v = 0 gives 0
    // unless the drive is signed.
    return takesSignedMoves() || v > 0 ? 1 : 0;
}

quint32 MotorModePage::moveCount(int v) const
{
    // Widening to qint64 before qAbs keeps the magnitude of INT_MIN, 2147483648, in range. On
    // signed drives the cast keeps the two's-complement bits, so -500 goes as 0xFFFFFE0C.
    return takesSignedMoves() ? quint32(v) : quint32(qAbs(qint64(v)));
}

bool MotorModePage::isFromMotor(const QByteArray &datas) const
{
    // While no motor is selected, every reply is rejected.
    return m_nMotorAddr > 0 && PageReply::isFrom(datas, m_nMotorAddr);
}

bool MotorModePage::replyHolds(const QByteArray &datas, int nBytes)
{
    return PageReply::registerData(datas).size() >= nBytes;
}

qint32 MotorModePage::int32At(const QByteArray &datas)
{
    // The four bytes are reinterpreted as signed, so a value above 0x7FFFFFFF comes out negative.
    return qint32(Algorithm::ByteArray2UIntR(PageReply::registerData(datas), 0, 4));
}

void MotorModePage::takeVersionReply(const QByteArray &datas)
{
    PageReply::hardwareVersion(datas, m_strVersion);
}

// Polling.

void MotorModePage::writeControl(int value)
{
    // Every control value goes as a 16-bit write to the control word, so it passes through the
    // same address check in send.
    setParameter(DriveRegisters::ControlWord, value, 2);
}

void MotorModePage::bindCommonWidgets(KmComplexButton *fastStop, QWidget *runForward,
                                      QWidget *runBackward)
{
    fastStop->appendMenu(QStringLiteral("06急停"));
    fastStop->appendMenu(QStringLiteral("02急停"));
    fastStop->setCurrentMenu(0);
    // The menu index passed on is the nType that fastStop tests: 0 for the first entry appended, 1
    // for the second.
    connect(fastStop, &KmComplexButton::menuTriggered, this, &MotorModePage::fastStop);
    runForward->hide();
    runBackward->hide();
}

void MotorModePage::bindPolling(QCheckBox *refresh, QCheckBox *lock, QSpinBox *interval)
{
    m_pRefresh = refresh;
    m_pLock = lock;
    m_pInterval = interval;
}

int MotorModePage::pollIntervalMs() const
{
    return m_pInterval->value();
}

void MotorModePage::setPolling(bool bChecked)
{
    // Unchecking always stops polling. Checking with no motor selected unticks the box again. A
    // second check while the timer runs changes nothing, so the interval is read once per start,
    // and the spin box stays locked while that value is in use.
    if (!bChecked) {
        stopPolling();
        return;
    }
    if (!isMotorSelected()) {
        m_pRefresh->setChecked(false);
        return;
    }
    if (m_nTimerId != 0)
        return;
    m_nPollIntervalMs = pollIntervalMs();
    m_nTimerId = startTimer(m_nPollIntervalMs, Qt::CoarseTimer);
    m_pInterval->setReadOnly(true);
    // Drops any outstanding mark, so the first tick polls.
    m_pollSent.invalidate();
}

void MotorModePage::stopPolling()
{
    // The timer-id check lets this run with polling already stopped. The box is unticked in every
    // case.
    if (m_nTimerId != 0) {
        m_pInterval->setReadOnly(false);
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    m_pRefresh->setChecked(false);
}

// A poll that holds the bus longer than the interval (a silent drive: gap,
// transmission and the whole reply wait) must not be joined by the next
// ones, or the queue grows without bound and every other request of the
// program waits behind it.
bool MotorModePage::pollDue() const
{
    // Example: with a 100 ms interval, ticks are skipped until a poll has been unanswered for more
    // than 200 ms. The next tick then sends again.
    return !m_pollSent.isValid() || m_pollSent.elapsed() > 2 * qint64(m_nPollIntervalMs);
}

void MotorModePage::pollAnswered()
{
    m_pollSent.invalidate();
}

void MotorModePage::timerEvent(QTimerEvent *event)
{
    // Other timers, and ticks after the timer was killed, go to the base class.
    if (event->timerId() != m_nTimerId || m_nTimerId == 0) {
        QWidget::timerEvent(event);
        return;
    }
    if (!pollDue())
        return;
    // The send time is marked before poll(), and pollDue measures from that mark.
    m_pollSent.start();
    poll();
}

// Only tab changes count: the window being minimised and restored neither
// stops polling nor asks the drive again.
void MotorModePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_nMotorAddr >= 1)
        sendShowQueries();
}

void MotorModePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // With "锁定" ticked, polling survives a tab switch.
    if (!event->spontaneous() && !m_pLock->isChecked())
        stopPolling();
}
