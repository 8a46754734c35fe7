#ifndef CHECKABLECOMBOBOX_H
#define CHECKABLECOMBOBOX_H

#include "global_export.h"

#include <QComboBox>

class QListWidget;

// Combo box whose pop-up is a list of check boxes, each carrying an integer
// flag. The edit field shows the checked texts joined by "|".
class GLOBAL_EXPORT CheckableComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CheckableComboBox(QWidget *parent = nullptr);

    void addItem(const QString &text, int flag, bool checked);
    // Bitwise OR of the checked entries' flags.
    int getSelectFlags() const;
    QString getSelectItems() const;

    void hidePopup() override;

signals:
    void itemStateChanged();

protected slots:
    void onItemStateChanged(int nState);

protected:
    void refreshItems();

private:
    void showSelectionText();

    QListWidget *m_pListWidget;
    QString m_strSelectItems;
    int m_nSelectFlags = 0;
};

#endif // CHECKABLECOMBOBOX_H
