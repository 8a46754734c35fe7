#ifndef SYNCPREPAREDIALOG_H
#define SYNCPREPAREDIALOG_H

#include "lockstep_export.h"

#include <QDialog>
#include <QJsonObject>

class HeldValue;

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
    QString paramValueProblem() const;
    void showParamValueProblem();
    void loadControlWord(const QJsonValue &word);

    Ui::SyncPrepareDialog *ui;
    // The loaded values, held where a field cannot show them.
    HeldValue *m_controlWord;
    HeldValue *m_paramId;
    HeldValue *m_paramBytes;
    HeldValue *m_paramVal;
};

#endif // SYNCPREPAREDIALOG_H
