/*
 * Holds a stored value that its spin box or combo box cannot display. load() and hold() set the
 * held state and show the notice. Any user edit signal on the field calls release(), which drops
 * the held value and hides the notice. Until then, value() returns the held value instead of the
 * field's. The field is the parent, so a HeldValue ends with its field.
 */
#include "heldvalue.h"

#include "operationjson.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

HeldValue::HeldValue(QSpinBox *field, QLabel *notice)
    : QObject(field), m_spinBox(field), m_notice(notice)
{
    m_notice->hide();
    // This fires on programmatic setValue too, so load() sets the box before calling hold().
    connect(field, qOverload<int>(&QSpinBox::valueChanged), this, &HeldValue::release);
    // Typing the value the box shows changes no value, but the user means
    // it: the limit the box stops at, say.
    if (QLineEdit *edit = field->findChild<QLineEdit *>())
        connect(edit, &QLineEdit::textEdited, this, &HeldValue::release);
}

HeldValue::HeldValue(QComboBox *field, QLabel *notice) : QObject(field), m_notice(notice)
{
    m_notice->hide();
    // activated: also a choice of the item already shown.
    connect(field, qOverload<int>(&QComboBox::currentIndexChanged), this, &HeldValue::release);
    connect(field, qOverload<int>(&QComboBox::activated), this, &HeldValue::release);
}

void HeldValue::load(const QJsonValue &stored, int nDefault)
{
    // Only a missing value takes the default. A null or non-numeric value goes on to be held.
    const QJsonValue value = stored.isUndefined() ? QJsonValue(nDefault) : stored;
    // With a range of 0 to 100, a stored 40 is shown and not held. A stored 250 shows 100 and is
    // held. A stored string shows the clamped default and is held.
    if (OperationJson::isWholeNumberIn(value, m_spinBox->minimum(), m_spinBox->maximum())) {
        m_spinBox->setValue(value.toInt());
        return;
    }
    const double shown = value.isDouble() ? value.toDouble() : double(nDefault);
    m_spinBox->setValue(
            int(std::clamp(shown, double(m_spinBox->minimum()), double(m_spinBox->maximum()))));
    hold(stored);
}

void HeldValue::hold(const QJsonValue &stored)
{
    m_isHeld = true;
    m_held = stored;
    const QString text = OperationJson::valueText(stored);
    // Whole at all, within a spin box's range or not.
    const bool bWhole = OperationJson::isWholeNumber(stored);
    m_heldText = bWhole ? QStringLiteral("当前值%1超出可显示范围，未修改时保持原值").arg(text)
                        : QStringLiteral("当前值%1不是整数，无法显示，未修改时保持原值").arg(text);
    m_notice->setText(m_heldText);
    m_notice->show();
}

void HeldValue::setProblem(const QString &text)
{
    // Has no effect when nothing is held.
    if (m_isHeld)
        m_notice->setText(text.isEmpty() ? m_heldText : text);
}

QJsonValue HeldValue::value(const QJsonValue &fieldValue) const
{
    return m_isHeld ? m_held : fieldValue;
}

void HeldValue::release()
{
    m_isHeld = false;
    m_held = QJsonValue();
    m_notice->hide();
}
