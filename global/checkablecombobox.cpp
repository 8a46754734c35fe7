#include "checkablecombobox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

CheckableComboBox::CheckableComboBox(QWidget *parent)
    : QComboBox(parent), m_pListWidget(new QListWidget(this))
{
    setModel(m_pListWidget->model());
    setView(m_pListWidget);
    // The edit field only shows the selection.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    // Keys, the wheel and picking a row make a row current and put its
    // (empty) text into the edit field; the field keeps showing the selection.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CheckableComboBox::showSelectionText);
    connect(this, &QComboBox::editTextChanged, this, &CheckableComboBox::showSelectionText);
}

void CheckableComboBox::addItem(const QString &text, int flag, bool checked)
{
    auto *item = new QListWidgetItem(m_pListWidget);
    item->setData(Qt::UserRole, flag);
    auto *checkBox = new QCheckBox(text, m_pListWidget);
    checkBox->setChecked(checked);
    m_pListWidget->setItemWidget(item, checkBox);
    connect(checkBox, &QCheckBox::stateChanged, this, &CheckableComboBox::onItemStateChanged);
    refreshItems();
}

int CheckableComboBox::getSelectFlags() const
{
    return m_nSelectFlags;
}

QString CheckableComboBox::getSelectItems() const
{
    return m_strSelectItems;
}

void CheckableComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Picking a row puts its (empty) text into the edit field: show the selection again.
    refreshItems();
}

void CheckableComboBox::onItemStateChanged(int nState)
{
    Q_UNUSED(nState);
    refreshItems();
    emit itemStateChanged();
}

void CheckableComboBox::refreshItems()
{
    QStringList texts;
    int flags = 0;
    for (int row = 0; row < m_pListWidget->count(); ++row) {
        QListWidgetItem *item = m_pListWidget->item(row);
        const auto *checkBox = qobject_cast<QCheckBox *>(m_pListWidget->itemWidget(item));
        if (checkBox && checkBox->isChecked()) {
            texts << checkBox->text();
            flags |= item->data(Qt::UserRole).toInt();
        }
    }
    m_strSelectItems = texts.join(QLatin1Char('|'));
    m_nSelectFlags = flags;
    showSelectionText();
}

void CheckableComboBox::showSelectionText()
{
    if (currentText() != m_strSelectItems)
        setEditText(m_strSelectItems);
}
