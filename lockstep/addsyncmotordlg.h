#ifndef ADDSYNCMOTORDLG_H
#define ADDSYNCMOTORDLG_H

#include "lockstep_export.h"

#include <QDialog>

namespace Ui {
class AddSyncMotorDlg;
}

// Asks for one motor address, bounded to 1..247. Whether another motor
// already has the address is for the caller to mind.
class LOCKSTEP_EXPORT AddSyncMotorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit AddSyncMotorDlg(QWidget *parent = nullptr);
    ~AddSyncMotorDlg() override;

    void setAddress(int address);

    // Set by setAddress() and by OK.
    int chosenAddr = 1;

private slots:
    void on_buttonBox_accepted();

private:
    Ui::AddSyncMotorDlg *ui;
};

#endif // ADDSYNCMOTORDLG_H
