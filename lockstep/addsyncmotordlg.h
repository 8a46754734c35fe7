#ifndef ADDSYNCMOTORDLG_H
#define ADDSYNCMOTORDLG_H

#include "lockstep_export.h"

#include <QDialog>
#include <QList>

namespace Ui {
class AddSyncMotorDlg;
}

// Asks for one motor address, bounded to 1..247 and not one of the
// addresses the caller says are taken: OK on a taken address says so and
// leaves the dialog open.
class LOCKSTEP_EXPORT AddSyncMotorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit AddSyncMotorDlg(QWidget *parent = nullptr);
    ~AddSyncMotorDlg() override;

    void setAddress(int address);
    void setTakenAddresses(const QList<int> &addresses) { m_takenAddresses = addresses; }

    // Set by setAddress() and by OK.
    int chosenAddr = 1;

private slots:
    void on_buttonBox_accepted();

private:
    Ui::AddSyncMotorDlg *ui;
    QList<int> m_takenAddresses;
};

#endif // ADDSYNCMOTORDLG_H
