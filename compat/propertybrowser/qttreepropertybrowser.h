#ifndef QTTREEPROPERTYBROWSER_H
#define QTTREEPROPERTYBROWSER_H

#include "qtpropertybrowser.h"

class QTreeWidget;
class QTreeWidgetItem;

// Shows the properties as a two-column tree (name, value) in a real
// QTreeView with a header, so style sheets for QTreeView::item,
// QTreeView::branch and QHeaderView::section apply. Values follow every
// change; rows of managers with an editor factory are edited in place.
class KBPROPERTYBROWSER_EXPORT QtTreePropertyBrowser : public QtAbstractPropertyBrowser
{
    Q_OBJECT
public:
    enum ResizeMode { Interactive, Stretch, Fixed, ResizeToContents };
    Q_ENUM(ResizeMode)

    explicit QtTreePropertyBrowser(QWidget *parent = nullptr);
    ~QtTreePropertyBrowser() override;

    ResizeMode resizeMode() const { return m_resizeMode; }
    void setResizeMode(ResizeMode mode);
    // Width of the name column.
    int splitterPosition() const;
    void setSplitterPosition(int position);

    bool isItemVisible(const QtBrowserItem *item) const;
    void setItemVisible(QtBrowserItem *item, bool visible);
    // Opens the item's value editor, if its manager has a factory.
    void editItem(QtBrowserItem *item);

protected:
    void itemInserted(QtBrowserItem *item, QtBrowserItem *afterItem) override;
    void itemRemoved(QtBrowserItem *item) override;
    void itemChanged(QtBrowserItem *item) override;

private:
    friend class QtTreeBrowserDelegate;
    QWidget *editorFor(const QTreeWidgetItem *treeItem, QWidget *parent);
    void showTexts(QTreeWidgetItem *treeItem, const QtBrowserItem *item);
    void onCurrentTreeItemChanged(QTreeWidgetItem *treeItem);

    QTreeWidget *m_tree;
    ResizeMode m_resizeMode = Stretch;
    QHash<const QtBrowserItem *, QTreeWidgetItem *> m_treeItems;
    QHash<const QTreeWidgetItem *, QtBrowserItem *> m_browserItems;
};

#endif // QTTREEPROPERTYBROWSER_H
