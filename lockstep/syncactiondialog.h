#ifndef SYNCACTIONDIALOG_H
#define SYNCACTIONDIALOG_H

#include "lockstep_export.h"

#include <QDialog>
#include <QJsonObject>

class HeldValue;

namespace Ui {
class SyncActionDialog;
}

// Edits one cell of the step table: shows the step of a cell and, on OK,
// builds a fresh step entry from the form.
class LOCKSTEP_EXPORT SyncActionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SyncActionDialog(QWidget *parent = nullptr);
    ~SyncActionDialog() override;

    void setSyncAction(const QJsonObject &cell);

    // The loaded cell; after OK the step built from the form.
    QJsonObject syncAction;

private slots:
    void on_buttonBox_ok_accepted();
    void on_comboBox_selectmodel_currentIndexChanged(int index);

private:
    void loadMoveAction(const QJsonObject &cell);
    void loadGotoAction(const QJsonObject &cell);
    void loadLimits(const QJsonObject &cell);
    void buildNoneAction();
    void buildMoveAction();
    void buildGotoAction();
    QJsonObject withLimits(QJsonObject step) const;

    Ui::SyncActionDialog *ui;
    // The loaded values, held where a field cannot show them.
    HeldValue *m_moveSteps;
    HeldValue *m_targetPos;
    HeldValue *m_timeout;
    HeldValue *m_allowableError;
};

#endif // SYNCACTIONDIALOG_H
