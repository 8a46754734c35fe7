#ifndef SYNCPREPAREDIALOG_H
#define SYNCPREPAREDIALOG_H

#include "lockstep_export.h"

#include <QDialog>
#include <QJsonObject>

namespace Ui {
class SyncPrepareDialog;
}

// Edits one cell of the prepare table: shows the operation of a cell and,
// on OK, builds a fresh operation object from the form.
class LOCKSTEP_EXPORT SyncPrepareDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SyncPrepareDialog(QWidget *parent = nullptr);
    ~SyncPrepareDialog() override;

    void setPrepareOperation(const QJsonObject &cell);

    // The loaded cell; after OK the operation built from the form.
    QJsonObject prepareOperation;

private slots:
    void on_comboBox_selectoperation_currentIndexChanged(int index);
    void on_buttonBox_accepted();

private:
    void buildParameterOperation();
    void buildControlWordOperation();
    void buildMicrostepOperation();
    void buildPositionModeOperation();
    void buildSaveAsHomeOperation();
    void buildSaveAsZeroOperation();
    int loadParameterOperation(const QJsonObject &cell);

    Ui::SyncPrepareDialog *ui;
};

#endif // SYNCPREPAREDIALOG_H
