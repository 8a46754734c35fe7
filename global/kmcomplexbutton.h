#ifndef KMCOMPLEXBUTTON_H
#define KMCOMPLEXBUTTON_H

#include "global_export.h"

#include <QList>
#include <QPushButton>

class QAction;
class QMenu;

// Push button split into a main part, which repeats the current entry, and a
// narrow arrow part, which opens the menu of entries. The entry chosen in the
// menu becomes the current one.
class GLOBAL_EXPORT KmComplexButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KmComplexButton(QWidget *parent = nullptr);
    explicit KmComplexButton(const QString &text, QWidget *parent = nullptr);
    KmComplexButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    // Returns the new entry's number (0 for the first).
    int appendMenu(const QString &text);
    // Out-of-range numbers are ignored.
    void setCurrentMenu(int nIndex);

signals:
    // An entry was chosen: by the main part (the current entry) or in the menu.
    void menuTriggered(int nIndex);

protected slots:
    void initButton();
    void onClicked();
    void showExternMenu();

private:
    QPushButton *m_pMainButton = nullptr;
    QPushButton *m_pArrowButton = nullptr;
    QMenu *m_pMenu = nullptr;
    QList<QAction *> m_entries;
    int m_nCurrent = -1;
};

#endif // KMCOMPLEXBUTTON_H
