#include "addsyncmotordlg.h"
#include "ui_addsyncmotordlg.h"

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

void AddSyncMotorDlg::on_buttonBox_accepted()
{
    ui->spinBox_motorAddr->interpretText();
    chosenAddr = ui->spinBox_motorAddr->value();
    accept();
}
