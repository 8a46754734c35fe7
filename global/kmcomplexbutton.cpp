/*
 * Builds a split push button from two child buttons laid out inside an outer button whose own text
 * stays empty, plus a menu whose actions are kept in order in m_entries. A click on the main part
 * re-emits the current entry's number. A choice in the menu emits that entry's number and then
 * makes it current, which copies its text onto the main part.
 */
#include "kmcomplexbutton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>

KmComplexButton::KmComplexButton(QWidget *parent) : QPushButton(parent)
{
    initButton();
}

// The outer button carries no text of its own: the main part shows the entry.
KmComplexButton::KmComplexButton(const QString &text, QWidget *parent) : QPushButton(parent)
{
    Q_UNUSED(text);
    initButton();
}

KmComplexButton::KmComplexButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, QString(), parent)
{
    Q_UNUSED(text);
    initButton();
}

void KmComplexButton::initButton()
{
    // No entry is current until setCurrentMenu accepts one, so clicks on the main part emit
    // nothing until then.
    m_nCurrent = -1;
    m_pMainButton = new QPushButton(this);
    m_pMainButton->setObjectName(QStringLiteral("pushButton_main"));
    m_pArrowButton = new QPushButton(this);
    m_pArrowButton->setObjectName(QStringLiteral("pushButton_arrow"));
    m_pArrowButton->setIcon(QIcon(QStringLiteral(":/Skin/down.png")));
    m_pArrowButton->setStyleSheet(
            QStringLiteral("border-width:0 0 0 0; border-style:none; background-color:transparent;"));
    // The fixed width keeps the arrow narrow, and the layout gives the main part the rest of the
    // width.
    m_pArrowButton->setFixedWidth(30);
    m_pMenu = new QMenu(this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Zero margins let the two children cover the whole outer button, and the one-pixel spacing
    // shows a seam between them.
    layout->setSpacing(1);
    layout->addWidget(m_pMainButton);
    layout->addWidget(m_pArrowButton);

    connect(m_pMainButton, &QPushButton::clicked, this, &KmComplexButton::onClicked);
    connect(m_pArrowButton, &QPushButton::clicked, this, &KmComplexButton::showExternMenu);
}

int KmComplexButton::appendMenu(const QString &text)
{
    // Clears any text set on the outer button, so only the children show text.
    setText(QString());
    m_entries.append(m_pMenu->addAction(text));
    // The number is the action's position in m_entries, which matches the order of the menu.
    return m_entries.size() - 1;
}

void KmComplexButton::setCurrentMenu(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_entries.size())
        return;
    m_nCurrent = nIndex;
    // The text is copied now, so a later change to the action's text does not reach the main part.
    m_pMainButton->setText(m_entries.at(nIndex)->text());
    setText(QString());
}

void KmComplexButton::onClicked()
{
    if (m_nCurrent >= 0)
        emit menuTriggered(m_nCurrent);
}

void KmComplexButton::showExternMenu()
{
    // The menu runs its own event loop and the signal's receiver may act
    // widely: make sure the button still exists after each.
    const QPointer<KmComplexButton> self(this);
    // The menu opens at the button's lower-left corner in screen coordinates. exec returns null
    // when the menu is dismissed.
    QAction *chosen = m_pMenu->exec(mapToGlobal(QPoint(0, height())));
    if (!self)
        return;
    // A dismissed menu or a foreign action gives -1, and nothing is emitted.
    const int index = m_entries.indexOf(chosen);
    if (index < 0)
        return;
    emit menuTriggered(index);
    if (self)
        setCurrentMenu(index);
}
