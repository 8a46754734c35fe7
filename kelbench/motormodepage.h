#ifndef MOTORMODEPAGE_H
#define MOTORMODEPAGE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>
#include <QWidget>

class KmComplexButton;
class QCheckBox;
class QSpinBox;

Q_DECLARE_LOGGING_CATEGORY(lcModePages)

// Registers and values of the position and velocity pages beyond the
// operations' motion block (holding unless said).
namespace ModeRegisters {
enum : int {
    OperatingMode = 0x39,
    AngleDisplay = 0x3F, // 1: positions shown as an angle
    TargetSpeed = 0x55, // 0x55-0x56
    CurrentSpeed = 0x23, // input 0x23-0x24
};
enum OperatingModeValue : int { PositionMode = 1, VelocityMode = 2, HomingMode = 3 };
// Control-word values the pages write besides the move modes and starts.
enum ControlValue : int {
    Ready = 6, // "启动", "脱机" and the "06急停" quick stop
    Hold = 7, // "抱机" and "停止"
    QuickStop = 2, // "02急停"
    Run = 0x0F, // starts a velocity move
    FaultReset = 0x80, // written alone with function 6
};
} // namespace ModeRegisters

// What the position and velocity pages share: the motor they address, its
// hardware identity, the motor check, the request shapes, and the polling of
// one input register by a timer with at most one poll on the bus.
//
// Requests leave as raw frames (address, function, data; no CRC) through
// ReadySend; replies come back as parsed copies (start register after the
// function code) through the page's ParseDatas.
class MotorModePage : public QWidget
{
    Q_OBJECT
public:
    explicit MotorModePage(QWidget *parent = nullptr);

    // A received frame's parsed copy (start register after the function code).
    virtual bool ParseDatas(const QByteArray &datas) = 0;

    int motorAddr() const { return m_nMotorAddr; }
    QString hardwareVersion() const { return m_strVersion; }

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    // The motor in use. Its identity comes from the master's cache (empty
    // while unknown), so nothing of the previous motor is applied to it; a
    // visible page asks the drive again at once. 0 or less stops polling.
    void setMotorAddr(int nAddr);
    // False, after the "请先选择电机" box, when no motor is selected.
    bool isMotorSelected();
    // Function 0x10 write of one 16-bit (nBytes 2) or 32-bit (nBytes 4) value.
    void setParameter(int paramId, int paramVal, int nBytes);
    void queryVersionInfo(int nRegisterAddr);

    // The actions both forms have, under the same names.
    void fastStop(int nType);
    void on_pushButton_enable_clicked();
    void on_pushButton_hold_clicked();
    void on_pushButton_release_clicked();
    void on_pushButton_clearErrorState_clicked();

protected:
    enum { RequestTimeoutMs = 2000 };

    // Sets up the quick-stop button's two entries and hides the forward and
    // backward buttons, which the pages keep but do not offer.
    void bindCommonWidgets(KmComplexButton *fastStop, QWidget *runForward, QWidget *runBackward);
    // Binds the polling widgets of the form: the box that switches polling,
    // "锁定" which keeps it while the tab is hidden, and the interval in ms.
    void bindPolling(QCheckBox *refresh, QCheckBox *lock, QSpinBox *interval);
    // The refresh box's toggled handler.
    void setPolling(bool bChecked);
    bool isPolling() const { return m_nTimerId != 0; }
    int pollIntervalMs() const;

    void writeControl(int value);
    void sendRead(int function, int reg, int timeoutMs);
    // Direction and count of a move by v. Drives of the two signed models
    // take v as it is with direction 1; the others its magnitude with
    // direction 1 only for v above 0.
    quint16 moveDirection(int v) const;
    quint32 moveCount(int v) const;
    bool takesSignedMoves() const;

    // Reply helpers over the parsed copy. A register-read reply holds n data
    // bytes when both its byte count and its length before the CRC do.
    bool isFromMotor(const QByteArray &datas) const;
    static bool replyHolds(const QByteArray &datas, int nBytes);
    // The first four data bytes of a register-read reply, as a signed value.
    static qint32 int32At(const QByteArray &datas);
    // Stores the identity from a hardware-version reply long enough to hold it.
    void takeVersionReply(const QByteArray &datas);
    // The poll's register has answered: the next tick may poll again.
    void pollAnswered();

    // The page's own parts.
    virtual void poll() = 0;
    virtual void sendShowQueries() = 0;
    virtual void onMotorChanged() { }

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

    int m_nTimerId = 0;
    int m_nMotorAddr = 0;
    QString m_strVersion;

private:
    void send(const QByteArray &request, int timeoutMs);
    void stopPolling();
    bool pollDue() const;

    QCheckBox *m_pRefresh = nullptr;
    QCheckBox *m_pLock = nullptr;
    QSpinBox *m_pInterval = nullptr;
    int m_nPollIntervalMs = 0;
    QElapsedTimer m_pollSent; // invalid while no poll is outstanding
};

#endif // MOTORMODEPAGE_H
