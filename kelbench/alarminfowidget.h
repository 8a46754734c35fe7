#ifndef ALARMINFOWIDGET_H
#define ALARMINFOWIDGET_H

#include "drivefamily.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

namespace Ui {
class AlarmInfoWidget;
}

// The alarm page: the selected motor's error register, latest alarm and
// alarm history (read and cleared), and the fault reset. 63-family drives are
// asked through diagnostics, the others through input registers 37 to 47 and
// holding register 0x73. A request empties the fields it reads or changes,
// and a new motor empties them all: a field shows what this motor answered,
// or nothing.
class AlarmInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmInfoWidget(QWidget *parent = nullptr);
    ~AlarmInfoWidget() override;

    // A received frame (the parsed copy); true when it was one of the
    // page's replies and was shown.
    bool ParseDatas(const QByteArray &datas);
    // The text of an alarm code; "未知报警" for a code not in the table.
    QString alarmText(int code) const;

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    void setMotorAddr(int nAddr);
    void on_pushButton_getLatelyAlarm_clicked();
    void on_pushButton_getHistoryAlarm_clicked();
    void on_pushButton_clearHistoryAlarm_clicked();
    void on_pushButton_clearErrState_clicked();
    bool isMotorSelected();
    void sendDiagnosisCmd(int nCmd);
    void initAlarmInfos();
    void showHistoryAlarm(QByteArray datas);

private:
    enum Field { ErrorRegisterField = 0x1, LatelyAlarmField = 0x2, HistoryFields = 0x4 };

    bool parseDiagnosis(const QByteArray &datas);
    bool parseInputRegisters(const QByteArray &datas);
    void showErrorRegister(int value);
    void showLatelyAlarm(int code);
    void showClearedHistory();
    void emptyFields(int fields);
    void initHistoryTable();
    void send(const QByteArray &request);

    Ui::AlarmInfoWidget *ui;
    int m_nMotorAddr = 0;
    QMap<int, QString> alarmInfos;
    MotorFamily m_family; // the hardware version text and the family flag
};

#endif // ALARMINFOWIDGET_H
