#ifndef CHECKBOXHEADERVIEW_H
#define CHECKBOXHEADERVIEW_H

#include "global_export.h"

#include <QHeaderView>
#include <QMap>

// Header with a check box in section 0 that stands for all rows of the
// table's first column. A click on section 0 toggles it and tells the table;
// the table pushes the rows' combined state back through setCheckState().
class GLOBAL_EXPORT CheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit CheckBoxHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::CheckState checkState() const;

signals:
    // The user toggled the box.
    void checkStausChange(Qt::CheckState checkState);

public slots:
    // Shows the state without emitting anything, so table and header never loop.
    void setCheckState(Qt::CheckState checkState);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    Qt::CheckState m_checkState = Qt::Unchecked;
};

// Header with a check box in any chosen sections, each toggled on its own.
class GLOBAL_EXPORT CheckBoxHeaderViewEx : public QHeaderView
{
    Q_OBJECT
public:
    explicit CheckBoxHeaderViewEx(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Making a section checkable (again) resets it to unchecked.
    void setCheckable(int index, bool checkable);
    bool isCheckable(int index) const;
    Qt::CheckState getCheckState(int index) const;
    // Unchecked when no checkable section is checked (or none exists),
    // checked when all are, partially checked otherwise.
    Qt::CheckState getWholeCheckState() const;

signals:
    // The user toggled a section; wholeCheckStateChanged follows each time.
    void checkStateChanged(int index, Qt::CheckState checkState);
    void wholeCheckStateChanged(Qt::CheckState checkState);

public slots:
    // Both only show the new state; neither emits anything.
    void setCheckState(int index, Qt::CheckState checkState);
    void setAllCheckState(Qt::CheckState checkState);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QMap<int, Qt::CheckState> m_checkStates;
};

#endif // CHECKBOXHEADERVIEW_H
