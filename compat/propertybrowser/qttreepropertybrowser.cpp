/*
 * Shows the abstract browser's items as rows of a two-column tree, with names in one column and
 * value texts in the other. The base class calls itemInserted, itemRemoved and itemChanged to
 * create, delete and refresh rows. Two hashes map each browser item to its row and back. A
 * delegate asks the browser for an editor, which createEditor builds through the factory set for
 * the property's manager. The current item is kept in step both ways: the tree's current row
 * drives setCurrentItem, and currentItemChanged moves the tree's current row.
 */
#include "qttreepropertybrowser.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
} // namespace

// Makes the protected itemFromIndex public for the delegate.
class QtPropertyTree : public QTreeWidget
{
public:
    using QTreeWidget::itemFromIndex;
    using QTreeWidget::QTreeWidget;

    // Unlike editItem() this stays quiet when the row has no editor.
    void openValueEditor(QTreeWidgetItem *item)
    {
        const QModelIndex index = indexFromItem(item, kValueColumn);
        setCurrentIndex(index);
        // AllEditTriggers opens the editor whatever triggers the tree itself allows.
        edit(index, AllEditTriggers, nullptr);
    }
};

// Asks the browser for the value editor. The editor writes to its property
// itself, so nothing goes through the model.
class QtTreeBrowserDelegate : public QStyledItemDelegate
{
public:
    QtTreeBrowserDelegate(QtTreePropertyBrowser *browser, QtPropertyTree *tree)
        : QStyledItemDelegate(browser), m_browser(browser), m_tree(tree)
    { }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        // The name column is never edited, even though the row flags mark it editable.
        if (index.column() != kValueColumn)
            return nullptr;
        // A null editor means nothing opens.
        return m_browser->editorFor(m_tree->itemFromIndex(index), parent);
    }
    // Both hooks are empty because the editor reads and writes its property directly.
    void setEditorData(QWidget *, const QModelIndex &) const override { }
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override { }

private:
    QtTreePropertyBrowser *m_browser;
    QtPropertyTree *m_tree;
};

QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget *parent) : QtAbstractPropertyBrowser(parent)
{
    // The typed local is handed to the delegate, which needs itemFromIndex.
    auto *tree = new QtPropertyTree(this);
    m_tree = tree;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    // Focus given to the browser goes on to the tree.
    setFocusProxy(m_tree);

    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Property"), tr("Value")});
    m_tree->setAlternatingRowColors(true);
    // Moving the current row does not open an editor; only a double click, a click on a selected
    // row or the edit key does.
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed);
    m_tree->setItemDelegate(new QtTreeBrowserDelegate(this, tree));
    m_tree->header()->setSectionsMovable(false);
    setResizeMode(Stretch);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            &QtTreePropertyBrowser::onCurrentTreeItemChanged);
    connect(this, &QtAbstractPropertyBrowser::currentItemChanged, this,
            [this](QtBrowserItem *item) {
                QTreeWidgetItem *treeItem = m_treeItems.value(item);
                if (m_tree->currentItem() != treeItem) // not when the change came from the tree
                    m_tree->setCurrentItem(treeItem);
            });
}

QtTreePropertyBrowser::~QtTreePropertyBrowser()
{
    clear();
}

void QtTreePropertyBrowser::setResizeMode(ResizeMode mode)
{
    // This table is indexed by mode, so its order must match the ResizeMode enum.
    static const QHeaderView::ResizeMode modes[] = {QHeaderView::Interactive, QHeaderView::Stretch,
                                                    QHeaderView::Fixed,
                                                    QHeaderView::ResizeToContents};
    m_resizeMode = mode;
    m_tree->header()->setSectionResizeMode(modes[mode]);
    // The last section always stretches, so the value column fills the remaining width.
    m_tree->header()->setStretchLastSection(true);
}

int QtTreePropertyBrowser::splitterPosition() const
{
    // The splitter position is the width of the name column.
    return m_tree->header()->sectionSize(kNameColumn);
}

void QtTreePropertyBrowser::setSplitterPosition(int position)
{
    m_tree->header()->resizeSection(kNameColumn, position);
}

bool QtTreePropertyBrowser::isItemVisible(const QtBrowserItem *item) const
{
    const QTreeWidgetItem *treeItem = m_treeItems.value(item);
    // An item with no row counts as hidden.
    return treeItem && !treeItem->isHidden();
}

void QtTreePropertyBrowser::setItemVisible(QtBrowserItem *item, bool visible)
{
    if (QTreeWidgetItem *treeItem = m_treeItems.value(item))
        treeItem->setHidden(!visible);
}

void QtTreePropertyBrowser::editItem(QtBrowserItem *item)
{
    if (QTreeWidgetItem *treeItem = m_treeItems.value(item))
        static_cast<QtPropertyTree *>(m_tree)->openValueEditor(treeItem);
}

void QtTreePropertyBrowser::itemInserted(QtBrowserItem *item, QtBrowserItem *afterItem)
{
    // A top-level item has a null parent, which has no row, so the new row goes directly under the
    // tree.
    QTreeWidgetItem *parentTreeItem = m_treeItems.value(item->parent());
    QTreeWidgetItem *afterTreeItem = m_treeItems.value(afterItem);
    // Without a preceding item the new row goes first.
    QTreeWidgetItem *treeItem = parentTreeItem ? new QTreeWidgetItem(parentTreeItem, afterTreeItem)
                                               : new QTreeWidgetItem(m_tree, afterTreeItem);
    m_treeItems.insert(item, treeItem);
    m_browserItems.insert(treeItem, item);
    // The row is expanded so that its children show as soon as they are inserted.
    treeItem->setExpanded(true);
    showTexts(treeItem, item);
}

void QtTreePropertyBrowser::itemRemoved(QtBrowserItem *item)
{
    // Its children are gone already. Deleting the row also closes an editor
    // open on it.
    QTreeWidgetItem *treeItem = m_treeItems.take(item);
    // The reverse entry must go too, or editorFor could find a deleted row's item.
    m_browserItems.remove(treeItem);
    delete treeItem;
}

void QtTreePropertyBrowser::itemChanged(QtBrowserItem *item)
{
    if (QTreeWidgetItem *treeItem = m_treeItems.value(item))
        showTexts(treeItem, item);
}

void QtTreePropertyBrowser::showTexts(QTreeWidgetItem *treeItem, const QtBrowserItem *item)
{
    const QtProperty *property = item->property();
    // Whether an editor opens is decided when it is asked for: the factory
    // may be set after the row is shown.
    treeItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    treeItem->setText(kNameColumn, property->propertyName());
    treeItem->setToolTip(kNameColumn, property->toolTip());
    treeItem->setText(kValueColumn, property->valueText());
    treeItem->setToolTip(kValueColumn, property->valueText());
}

QWidget *QtTreePropertyBrowser::editorFor(const QTreeWidgetItem *treeItem, QWidget *parent)
{
    QtBrowserItem *item = m_browserItems.value(treeItem);
    return item ? createEditor(item->property(), parent) : nullptr;
}

void QtTreePropertyBrowser::onCurrentTreeItemChanged(QTreeWidgetItem *treeItem)
{
    // A row with no browser item, or no row at all, makes the current item null.
    setCurrentItem(m_browserItems.value(treeItem));
}
