/*
 * Declares the delegates of the frame-debugger table. An abstract line-edit base leaves the
 * validator and the text formatting to its subclasses; the Datas delegate implements both. A
 * separate spin-box delegate serves the interval column and does not derive from that base.
 */
#ifndef DEBUGITEMDELEGATE_H
#define DEBUGITEMDELEGATE_H

#include "probedesk_export.h"

#include <QItemDelegate>

class QLineEdit;

// A line-edit delegate that validates what is typed and normalises the text
// it stores.
class PROBEDESK_EXPORT DebugItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    // Attaches the subclass's validator to a freshly created line edit. The Datas delegate calls
    // it from createEditor.
    virtual void setEditorValidator(QLineEdit *editor) const = 0;
    // Turns the editor's final text into the value setModelData stores, whether or not the
    // validator found the text acceptable.
    virtual QString formatText(const QString &text) const = 0;
};

// Column "Datas": hexadecimal byte text, stored as upper-case two-digit
// bytes separated by single blanks.
class PROBEDESK_EXPORT DebugDatasItemDelegate : public DebugItemDelegate
{
    Q_OBJECT
public:
    using DebugItemDelegate::DebugItemDelegate;

    // Each call creates a new editor parented to the view's widget; Qt deletes it when editing
    // ends.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    void setEditorValidator(QLineEdit *editor) const override;
    QString formatText(const QString &text) const override;
};

// Column "帧间隔ms": a spin box of 0..100000 ms.
class PROBEDESK_EXPORT FrameIntervalItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    // The returned spin box limits values at entry time, so the model receives only numbers in
    // range.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

#endif // DEBUGITEMDELEGATE_H
