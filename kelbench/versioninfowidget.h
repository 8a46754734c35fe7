#ifndef VERSIONINFOWIDGET_H
#define VERSIONINFOWIDGET_H

#include "drivefamily.h"

#include <QByteArray>
#include <QWidget>

class QLineEdit;

namespace Ui {
class VersionInfoWidget;
}

// The version and self-test page: the selected motor's serial number,
// hardware and software versions, its self-test results and bus counters.
// 63-family drives run the self-test and report the counters through
// diagnostics; the others start it with a register write and keep no
// counters, so their counter rows stay empty. A request empties the fields
// it reads or changes, and a new motor empties them all: a field shows what
// this motor answered, or nothing.
class VersionInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VersionInfoWidget(QWidget *parent = nullptr);
    ~VersionInfoWidget() override;

    // A received frame (the parsed copy); true for a version reply shown.
    bool ParseDatas(const QByteArray &datas);

signals:
    void ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    void setMotorAddr(int nAddr);
    void on_pushButton_getVersion_clicked();
    void on_pushButton_checkSelf_clicked();
    void on_pushButton_clearCounter_clicked();
    bool isMotorSelected();
    void showSelfCheckResult(int nResult);
    void showErrorCount(int nType, int nCount);
    void resetCheckResult();
    void queryVersionInfo(int nRegisterAddr);

private:
    bool parseVersion(const QByteArray &datas);
    // The line edit of a software version register: 6, 8 or 10.
    QLineEdit *softwareVersionEdit(int nRegisterAddr) const;
    void parseDiagnosis(const QByteArray &datas);
    void initCheckTable();
    void setResult(int row, const QString &text);
    void emptyVersions();
    void emptyCounters();
    void sendDiagnosis(int sub);
    void send(const QByteArray &request);

    Ui::VersionInfoWidget *ui;
    int m_nMotorAddr = 0;
    MotorFamily m_family; // the hardware version text and the family flag
};

#endif // VERSIONINFOWIDGET_H
