/*
 * Two header views draw check boxes in their sections. The plain one keeps a single state and
 * draws its box only in section 0. The extended one maps each logical index that has been made
 * checkable to its own state and reports a combined state over all of them. In both, a left click
 * toggles the state, repaints the section and emits signals, while programmatic setters only
 * repaint. Each press is then passed on to QHeaderView, so its normal press handling still runs.
 */
#include "checkboxheaderview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// A click toggles: checked becomes unchecked, anything else checked.
Qt::CheckState toggled(Qt::CheckState state)
{
    // A partially checked box therefore becomes checked on click.
    return state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
}

void drawCheckBox(const QHeaderView *header, QPainter *painter, const QRect &rect,
                  Qt::CheckState state)
{
    QStyleOptionButton option;
    option.rect = rect;
    option.state = QStyle::State_Enabled;
    switch (state) {
    case Qt::Checked:
        option.state |= QStyle::State_On;
        break;
    case Qt::PartiallyChecked:
        option.state |= QStyle::State_NoChange;
        break;
    case Qt::Unchecked:
        option.state |= QStyle::State_Off;
        break;
    }
    header->style()->drawControl(QStyle::CE_CheckBox, &option, painter, header);
}

} // namespace

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{ }

Qt::CheckState CheckBoxHeaderView::checkState() const
{
    return m_checkState;
}

void CheckBoxHeaderView::setCheckState(Qt::CheckState checkState)
{
    m_checkState = checkState;
    // Only repaints; checkStausChange is emitted only for clicks.
    updateSection(0);
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Only a left press on section 0 toggles; other presses just reach the base handler.
    if (event->button() == Qt::LeftButton && logicalIndexAt(event->pos()) == 0) {
        m_checkState = toggled(m_checkState);
        updateSection(0);
        emit checkStausChange(m_checkState);
    }
    QHeaderView::mousePressEvent(event);
}

void CheckBoxHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Saving and restoring keeps any painter changes from the base painting out of the box
    // drawing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0)
        return;
    // A 20 x 20 box near the section's leading edge, centred vertically.
    const int top = (rect.height() - 21) / 2;
    // Example: a section 30 pixels high gives top = (30 - 21) / 2 = 4, so the box spans from 4 to
    // 24 pixels below the section's top.
    drawCheckBox(this, painter, QRect(rect.left() + 3, rect.top() + top, 20, 20), m_checkState);
}

CheckBoxHeaderViewEx::CheckBoxHeaderViewEx(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{ }

void CheckBoxHeaderViewEx::setCheckable(int index, bool checkable)
{
    // Making a section checkable again resets it to Unchecked. Removing it drops the state, and
    // getCheckState then reports Unchecked.
    if (checkable)
        m_checkStates.insert(index, Qt::Unchecked);
    else
        m_checkStates.remove(index);
    updateSection(index);
}

bool CheckBoxHeaderViewEx::isCheckable(int index) const
{
    return m_checkStates.contains(index);
}

Qt::CheckState CheckBoxHeaderViewEx::getCheckState(int index) const
{
    return m_checkStates.value(index, Qt::Unchecked);
}

Qt::CheckState CheckBoxHeaderViewEx::getWholeCheckState() const
{
    // Only fully checked sections are counted. Example: three checkable sections with two checked
    // give PartiallyChecked. With none checkable, the count is 0 and the result is Unchecked.
    const int checked = int(std::count(m_checkStates.cbegin(), m_checkStates.cend(), Qt::Checked));
    if (checked == 0)
        return Qt::Unchecked;
    return checked == m_checkStates.size() ? Qt::Checked : Qt::PartiallyChecked;
}

void CheckBoxHeaderViewEx::setCheckState(int index, Qt::CheckState checkState)
{
    if (!isCheckable(index))
        return;
    // Sections that are not checkable are ignored. No signal is emitted.
    m_checkStates[index] = checkState;
    updateSection(index);
}

void CheckBoxHeaderViewEx::setAllCheckState(Qt::CheckState checkState)
{
    // Repaints each checkable section without emitting any signal.
    for (auto it = m_checkStates.begin(); it != m_checkStates.end(); ++it) {
        it.value() = checkState;
        updateSection(it.key());
    }
}

void CheckBoxHeaderViewEx::mousePressEvent(QMouseEvent *event)
{
    const int index = logicalIndexAt(event->pos());
    if (event->button() == Qt::LeftButton && isCheckable(index)) {
        const Qt::CheckState state = toggled(m_checkStates.value(index));
        m_checkStates[index] = state;
        updateSection(index);
        emit checkStateChanged(index, state);
        // Emitted after every click, even when the combined state has not changed.
        emit wholeCheckStateChanged(getWholeCheckState());
    }
    QHeaderView::mousePressEvent(event);
}

void CheckBoxHeaderViewEx::paintSection(QPainter *painter, const QRect &rect,
                                        int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (isCheckable(logicalIndex))
        drawCheckBox(this, painter, rect, m_checkStates.value(logicalIndex));
}
