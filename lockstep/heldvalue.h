#ifndef HELDVALUE_H
#define HELDVALUE_H

#include <QJsonValue>
#include <QObject>

class QComboBox;
class QLabel;
class QSpinBox;

// A value of a cell that its form field cannot show: beyond the field's
// range, or not a whole number at all. The field shows what it can, a notice
// beside it says so, and the cell keeps its value until the user edits the
// field. So OK on a dialog the user did not touch writes back what the cell
// held, and the run gets the value it got before.
class HeldValue : public QObject
{
    Q_OBJECT
public:
    HeldValue(QSpinBox *field, QLabel *notice);
    HeldValue(QComboBox *field, QLabel *notice);

    // Shows stored in the spin box, nDefault when stored is missing. A value
    // the spin box cannot show is held: the box shows the nearest value it
    // can (nDefault for one that is no number) and the notice is shown.
    void load(const QJsonValue &stored, int nDefault);
    // Holds stored, for a field that has no way to show it.
    void hold(const QJsonValue &stored);

    // Says in the notice why the held value cannot be written as it is; an
    // empty text gives back the notice that it is held.
    void setProblem(const QString &text);

    bool isHeld() const { return m_isHeld; }
    // What the cell gets: the held value, else the field's.
    QJsonValue value(const QJsonValue &fieldValue) const;

private:
    void release();

    QSpinBox *m_spinBox = nullptr;
    QLabel *m_notice;
    bool m_isHeld = false;
    QJsonValue m_held;
    QString m_heldText;
};

#endif // HELDVALUE_H
