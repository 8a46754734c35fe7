#ifndef ABOUTDIALOG_H
#define ABOUTDIALOG_H

#include <QDialog>

namespace Ui {
class ABoutDialog;
}

// The about box: logo, program name and version, and the date the program
// file was built (its modification date).
class ABoutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ABoutDialog(QWidget *parent = nullptr);
    ~ABoutDialog() override;

private:
    Ui::ABoutDialog *ui;
};

#endif // ABOUTDIALOG_H
