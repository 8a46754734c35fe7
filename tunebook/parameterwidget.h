#ifndef PARAMETERWIDGET_H
#define PARAMETERWIDGET_H

#include "tunebook_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class ParameterWidget;
}

class ParameterManager;

// The parameter page: a search line, the property browser with the rows of
// the selected motor's parameters and the command buttons. The manager does
// the work; the page wires it up and runs the copy menu and the backup file
// dialogs itself.
class TUNEBOOK_EXPORT ParameterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ParameterWidget(QWidget *parent = nullptr);
    ~ParameterWidget() override;

    // One received frame, as the parsed copy with the start register.
    bool ParseDatas(const QByteArray &datas);

    // Folder the backup dialogs of every page start in: the working folder
    // at first, then the folder of the last file chosen.
    static QString s_strBackupPath;

signals:
    bool ReadySend(QByteArray datas, int nTimeoutMS);

public slots:
    void setMotorAddr(int nAddr);

protected slots:
    void copyParamTo();
    // 0 and 1 are the drive's own save/recover commands; 2 goes through a file.
    void saveParameters(int nType);
    void recoverParameters(int nType);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum BackupDialog { SaveBackup, OpenBackup };
    // The chosen backup file, empty when the dialog was cancelled.
    QString askBackupFile(BackupDialog kind);
    // Asks for the backup file and hands it to the manager's command.
    void runWithBackupFile(BackupDialog kind, bool (ParameterManager::*command)(QString));
    // The motor chosen in the copy menu, 0 when none was.
    int askCopyTarget(const QList<int> &addrs);

    Ui::ParameterWidget *ui;
    ParameterManager *m_manager;
};

#endif // PARAMETERWIDGET_H
