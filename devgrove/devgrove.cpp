#include "devgrove.h"

#include <QCursor>
#include <QLoggingCategory>
#include <QMenu>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>
#include <QTreeWidget>

#include <memory>

Q_LOGGING_CATEGORY(lcDevgrove, "kelbench.devgrove")

namespace {

bool isMotorItem(const QTreeWidgetItem *item)
{
    return item && item->text(0).contains(QStringLiteral("电机"));
}

int motorAddr(const QTreeWidgetItem *item)
{
    return isMotorItem(item) ? item->data(0, Qt::UserRole).toInt() : 0;
}

} // namespace

Devgrove::Devgrove(QObject *parent) : QObject(parent) { }

Devgrove::~Devgrove() = default;

void Devgrove::bindUI(QTreeWidget *tree)
{
    if (m_tree) {
        disconnect(m_tree, nullptr, this, nullptr);
        if (m_tree != tree)
            forgetTree();
    }
    m_tree = tree;
    if (!tree)
        return;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            &Devgrove::ExecPopMenuOnTreeWidget);
    connect(tree, &QTreeWidget::currentItemChanged, this, &Devgrove::currentTreeItemChanged);
    // The widget deletes the root with itself.
    connect(tree, &QObject::destroyed, this, &Devgrove::forgetTree);
}

void Devgrove::addRootItem(const QString &text)
{
    if (!m_tree)
        return;
    if (m_root)
        deleteRootItem();
    auto root = new QTreeWidgetItem(QStringList(text));
    m_tree->addTopLevelItem(root);
    root->setExpanded(true);
    m_root = root;
    restartAddressList();
}

void Devgrove::deleteRootItem()
{
    if (QTreeWidgetItem *root = rootItem()) {
        m_root = nullptr;
        restartAddressList();
        m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(root));
        delete root;
    }
    emit currentMotorChanged(0);
}

void Devgrove::addMotor(int nAddr, const QString &tooltip)
{
    QMutexLocker lock(&m_mutex);
    if (!m_rootPresent || m_addrs.contains(nAddr))
        return;
    m_addrs.append(nAddr);
    // Posted under the lock so that the items keep the order of the list.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
            this,
            [this, generation, nAddr, tooltip] { createMotorItem(generation, nAddr, tooltip); },
            Qt::QueuedConnection);
}

void Devgrove::deleteMotor(int nAddr)
{
    QMutexLocker lock(&m_mutex);
    m_addrs.removeAll(nAddr);
    if (QThread::currentThread() != thread()) {
        // Posted under the lock, so that it runs in the order of the list's
        // changes: a creation for the same address posted after it still
        // finds no item and makes one.
        QMetaObject::invokeMethod(
                this, [this, nAddr] { removeMotorItems(nAddr); }, Qt::QueuedConnection);
        return;
    }
    lock.unlock();
    removeMotorItems(nAddr);
}

void Devgrove::removeAllMotors()
{
    QTreeWidgetItem *root = rootItem();
    if (!root)
        return;
    restartAddressList();
    const QList<QTreeWidgetItem *> children = root->takeChildren();
    qDeleteAll(children);
}

int Devgrove::getCurMotorAddr() const
{
    return m_tree ? motorAddr(m_tree->currentItem()) : 0;
}

QList<int> Devgrove::getMotorAddrs() const
{
    QMutexLocker lock(&m_mutex);
    return m_addrs;
}

void Devgrove::selectMotor(int nAddr)
{
    if (!m_tree || nAddr == getCurMotorAddr())
        return;
    if (QTreeWidgetItem *item = findMotorItem(nAddr))
        m_tree->setCurrentItem(item);
}

void Devgrove::currentTreeItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous)
    if (current)
        emit currentMotorChanged(motorAddr(current));
}

void Devgrove::ExecPopMenuOnTreeWidget(const QPoint &pos)
{
    if (!m_tree)
        return;
    std::unique_ptr<QMenu> menu(createContextMenu(m_tree->itemAt(pos)));
    if (menu)
        menu->exec(QCursor::pos());
}

QMenu *Devgrove::createContextMenu(QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    auto menu = new QMenu;
    if (item == rootItem()) {
        addMenuEntry(menu, QStringLiteral("刷新电机列表"), [this] {
            removeAllMotors();
            emit scanMotors();
        });
        addMenuEntry(menu, QStringLiteral("开始自动添加电机"),
                     [this] { emit startAutoAddMotor(); });
        addMenuEntry(menu, QStringLiteral("停止自动添加电机"), [this] { emit stopAutoAddMotor(); });
        addMenuEntry(
                menu, QStringLiteral("全部急停"), [this] { emit quickStopAll(); },
                QMetaMethod::fromSignal(&Devgrove::quickStopAll));
        return menu;
    }
    const int addr = item->data(0, Qt::UserRole).toInt();
    addMenuEntry(
            menu, QStringLiteral("获取电机信息"), [this, addr] { emit refreshMotorInfo(addr); },
            QMetaMethod::fromSignal(&Devgrove::refreshMotorInfo));
    addMenuEntry(
            menu, QStringLiteral("急停"), [this, addr] { emit quickStop(addr); },
            QMetaMethod::fromSignal(&Devgrove::quickStop));
    addMenuEntry(
            menu, QStringLiteral("清除报警"), [this, addr] { emit clearAlarm(addr); },
            QMetaMethod::fromSignal(&Devgrove::clearAlarm));
    return menu;
}

// An entry whose only effect is a signal nobody receives would do nothing
// when chosen, which for a stop command must not look like it worked: such
// entries are disabled.
void Devgrove::addMenuEntry(QMenu *menu, const QString &text, const std::function<void()> &effect,
                            const QMetaMethod &requiredSignal)
{
    QAction *action = menu->addAction(text);
    action->setEnabled(!requiredSignal.isValid() || isSignalConnected(requiredSignal));
    connect(action, &QAction::triggered, this, effect);
}

QTreeWidgetItem *Devgrove::rootItem() const
{
    return m_tree ? m_root : nullptr;
}

QTreeWidgetItem *Devgrove::findMotorItem(int nAddr) const
{
    QTreeWidgetItem *root = rootItem();
    for (int i = 0; root && i < root->childCount(); ++i) {
        QTreeWidgetItem *child = root->child(i);
        if (isMotorItem(child) && motorAddr(child) == nAddr)
            return child;
    }
    return nullptr;
}

// Also runs from the widget's destructor, where the widget must not be used.
void Devgrove::forgetTree()
{
    m_tree = nullptr;
    m_root = nullptr;
    restartAddressList();
}

// Starts a new, empty address list for the current root (or for none).
void Devgrove::restartAddressList()
{
    QMutexLocker lock(&m_mutex);
    m_addrs.clear();
    m_rootPresent = rootItem() != nullptr;
    ++m_generation;
}

bool Devgrove::isPostCurrent(quint64 generation, int nAddr) const
{
    QMutexLocker lock(&m_mutex);
    return generation == m_generation && m_addrs.contains(nAddr);
}

// The pages must not go on with a motor that is gone, nor be switched to
// the neighbour the widget would make current: no motor is current then.
void Devgrove::removeMotorItems(int nAddr)
{
    const bool wasCurrent = nAddr != 0 && getCurMotorAddr() == nAddr;
    if (wasCurrent)
        m_tree->setCurrentItem(nullptr);
    while (QTreeWidgetItem *item = findMotorItem(nAddr))
        delete item;
    if (wasCurrent)
        emit currentMotorChanged(0);
}

void Devgrove::createMotorItem(quint64 generation, int nAddr, const QString &tooltip)
{
    QTreeWidgetItem *root = rootItem();
    if (!root || !isPostCurrent(generation, nAddr) || findMotorItem(nAddr)) {
        qCDebug(lcDevgrove) << "motor" << nAddr << "no longer wanted in the tree";
        return;
    }
    auto item = new QTreeWidgetItem(root, QStringList(QStringLiteral("%1号电机").arg(nAddr)));
    item->setData(0, Qt::UserRole, nAddr);
    item->setToolTip(0, tooltip);
}
