/*
 * Search field whose option menu holds a checkable case-sensitivity entry and an exclusive group
 * of pattern-syntax entries. Each entry keeps its syntax as an int in its action's data, and
 * patternSyntax reads that data back from the checked entry. The setters only change checks, so
 * filterChanged comes through the toggled connections, once per real change.
 */
#include "filterwidget.h"

#include <QActionGroup>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

FilterWidget::FilterWidget(QWidget *parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, &FilterWidget::filterChanged);

    auto *menu = new QMenu(this);
    m_pCaseSensitivityAction = menu->addAction(QStringLiteral("Case Sensitive"));
    m_pCaseSensitivityAction->setCheckable(true);
    connect(m_pCaseSensitivityAction, &QAction::toggled, this, &FilterWidget::filterChanged);
    menu->addSeparator();
    // Must exist before addSyntaxEntry adds entries to it.
    m_pSyntaxGroup = new QActionGroup(this);
    m_pSyntaxGroup->setExclusive(true);
    addSyntaxEntry(menu, QStringLiteral("Fixed String"), QRegExp::FixedString);
    addSyntaxEntry(menu, QStringLiteral("Regular Expression"), QRegExp::RegExp2);
    addSyntaxEntry(menu, QStringLiteral("Wildcard"), QRegExp::Wildcard);
    // Fixed String is the default. Checking it here already emits filterChanged, before any
    // receiver can be connected.
    m_pSyntaxGroup->actions().constFirst()->setChecked(true);

    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("toolButton_options"));
    button->setIcon(QIcon(QStringLiteral(":/Skin/find.png")));
    button->setCursor(Qt::ArrowCursor);
    // Keeps the arrow over the button instead of the text cursor. With no focus, a click leaves
    // focus in the text.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("* { border: none; }"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    auto *buttonAction = new QWidgetAction(this);
    buttonAction->setDefaultWidget(button);
    addAction(buttonAction, QLineEdit::LeadingPosition);
}

void FilterWidget::addSyntaxEntry(QMenu *menu, const QString &text, QRegExp::PatternSyntax syntax)
{
    QAction *action = menu->addAction(text);
    action->setCheckable(true);
    action->setData(int(syntax));
    m_pSyntaxGroup->addAction(action);
    // Only the newly checked entry reports, so one change gives one signal.
    connect(action, &QAction::toggled, this, [this](bool checked) {
        if (checked)
            emit filterChanged();
    });
}

Qt::CaseSensitivity FilterWidget::caseSensitivity() const
{
    return m_pCaseSensitivityAction->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void FilterWidget::setCaseSensitivity(Qt::CaseSensitivity caseSensitivity)
{
    // toggled fires only on a change, so setting the current sensitivity emits nothing.
    m_pCaseSensitivityAction->setChecked(caseSensitivity == Qt::CaseSensitive);
}

QRegExp::PatternSyntax FilterWidget::patternSyntax() const
{
    const QAction *checked = m_pSyntaxGroup->checkedAction();
    // Fixed string when no entry is checked.
    return checked ? QRegExp::PatternSyntax(checked->data().toInt()) : QRegExp::FixedString;
}

void FilterWidget::setPatternSyntax(QRegExp::PatternSyntax patternSyntax)
{
    const QList<QAction *> entries = m_pSyntaxGroup->actions();
    for (QAction *action : entries) {
        // A syntax that matches no entry leaves the current one checked and emits nothing.
        if (action->data().toInt() == int(patternSyntax))
            action->setChecked(true);
    }
}
