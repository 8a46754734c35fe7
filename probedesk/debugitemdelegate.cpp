/*
 * Editors for two columns of the frame-debugger table. The Datas delegate gives a line edit with
 * the DebugDatas validator and stores DebugDatas::normalized text. The interval delegate gives a
 * spin box bounded by DebugConfigFile::MaxTimeMS. Each editor fills its cell's rectangle and takes
 * its start value from the EditRole data.
 */
#include "debugitemdelegate.h"

#include "debugconfigfile.h"
#include "debugdatas.h"

#include <QLineEdit>
#include <QRegExpValidator>
#include <QSpinBox>

QWidget *DebugDatasItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                              const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    // Input-method composition is switched off for this editor, so the text comes from plain key
    // presses that the validator sees one by one.
    editor->setAttribute(Qt::WA_InputMethodEnabled, false);
    setEditorValidator(editor);
    return editor;
}

void DebugDatasItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The stored text is shown as it is; normalising happens only on the way back.
    static_cast<QLineEdit *>(editor)->setText(index.data(Qt::EditRole).toString());
}

void DebugDatasItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                          const QModelIndex &index) const
{
    // Whatever the editor holds is normalised before it is stored. For example, "1 a0  3" becomes
    // "01 A0 03", and a part that does not read becomes 00.
    model->setData(index, formatText(static_cast<QLineEdit *>(editor)->text()), Qt::EditRole);
}

void DebugDatasItemDelegate::updateEditorGeometry(QWidget *editor,
                                                  const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void DebugDatasItemDelegate::setEditorValidator(QLineEdit *editor) const
{
    // The pattern itself allows both letter cases, so case sensitivity changes nothing here.
    const QRegExp pattern(DebugDatas::validatorPattern(), Qt::CaseSensitive, QRegExp::RegExp);
    // The validator is parented to the editor and goes with it.
    editor->setValidator(new QRegExpValidator(pattern, editor));
}

QString DebugDatasItemDelegate::formatText(const QString &text) const
{
    return DebugDatas::normalized(text);
}

QWidget *FrameIntervalItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &) const
{
    auto *editor = new QSpinBox(parent);
    // The lower bound of 0 allows an interval of no wait.
    editor->setRange(0, DebugConfigFile::MaxTimeMS);
    return editor;
}

void FrameIntervalItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QSpinBox *>(editor)->setValue(index.data(Qt::EditRole).toInt());
}

void FrameIntervalItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                             const QModelIndex &index) const
{
    auto *spinBox = static_cast<QSpinBox *>(editor);
    // Takes over digits that were typed but not yet committed, so the value stored is what the box
    // shows.
    spinBox->interpretText();
    model->setData(index, spinBox->value(), Qt::EditRole);
}

void FrameIntervalItemDelegate::updateEditorGeometry(QWidget *editor,
                                                     const QStyleOptionViewItem &option,
                                                     const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
