/*
 * Fills the about box from the version header and the executable's modification date, registering
 * the image resources before the form is built.
 */
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "kelbenchversion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

ABoutDialog::ABoutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ABoutDialog)
{
    // This must run before setupUi, which loads the form's images from these resources.
    initKelbenchResources();
    ui->setupUi(this);
    ui->label_name->setText(KelbenchVersion::nameAndVersion());
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    ui->label_buildDate->setText(
            QStringLiteral("生成日期 %1").arg(built.toString(QStringLiteral("yyyy-MM-dd"))));
}

ABoutDialog::~ABoutDialog()
{
    delete ui;
}
