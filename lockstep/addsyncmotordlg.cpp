#include "addsyncmotordlg.h"
#include "ui_addsyncmotordlg.h"

#include <QMessageBox>

AddSyncMotorDlg::AddSyncMotorDlg(QWidget *parent) : QDialog(parent), ui(new Ui::AddSyncMotorDlg)
{
    ui->setupUi(this);
    chosenAddr = ui->spinBox_motorAddr->value();
}

AddSyncMotorDlg::~AddSyncMotorDlg()
{
    delete ui;
}

void AddSyncMotorDlg::setAddress(int address)
{
    chosenAddr = address;
    ui->spinBox_motorAddr->setValue(address);
}

// Two motors with one address can't be told apart in the project file: each
// would take the other's entries when it is read back.
void AddSyncMotorDlg::on_buttonBox_accepted()
{
    ui->spinBox_motorAddr->interpretText();
    const int address = ui->spinBox_motorAddr->value();
    if (m_takenAddresses.contains(address)) {
        QMessageBox::information(
                this, QStringLiteral("提示"),
                QStringLiteral("地址%1已被其他电机使用\n请选择其他地址").arg(address));
        return;
    }
    chosenAddr = address;
    accept();
}
