#ifndef DEVGROVE_H
#define DEVGROVE_H

#include "devgrove_export.h"

#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

// The motor tree: one root item for the open bus, one child per slave
// address that answered.
//
// addMotor(), deleteMotor() and getMotorAddrs() may be called from any
// thread. They work on a mutex-guarded list of addresses; the tree items
// follow on the GUI thread, through queued calls from other threads.
// Everything else belongs to the GUI thread.
class DEVGROVE_EXPORT Devgrove : public QObject
{
    Q_OBJECT
public:
    explicit Devgrove(QObject *parent = nullptr);
    ~Devgrove() override;

    virtual void bindUI(QTreeWidget *tree);

    void addRootItem(const QString &text);
    void deleteRootItem();

    void addMotor(int nAddr, const QString &tooltip = QString());
    // Removing the current motor leaves no motor current (0 is emitted).
    void deleteMotor(int nAddr);

    int getCurMotorAddr() const;
    QList<int> getMotorAddrs() const;

    // The context menu for an item, populated but not shown; the caller owns
    // it. Null without an item.
    QMenu *createContextMenu(QTreeWidgetItem *item);

public slots:
    void removeAllMotors();
    void selectMotor(int nAddr);
    void currentTreeItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void ExecPopMenuOnTreeWidget(const QPoint &pos);

signals:
    void currentMotorChanged(int nAddr);
    void scanMotors();
    void startAutoAddMotor();
    void stopAutoAddMotor();
    void quickStopAll();
    void quickStop(int nAddr);
    void clearAlarm(int nAddr);
    void refreshMotorInfo(int nAddr);
    void getParameters();

private:
    QTreeWidgetItem *rootItem() const;
    QTreeWidgetItem *findMotorItem(int nAddr) const;
    void forgetTree();
    void restartAddressList();
    bool isPostCurrent(quint64 generation, int nAddr) const;
    void createMotorItem(quint64 generation, int nAddr, const QString &tooltip);
    void removeMotorItems(int nAddr);
    void addMenuEntry(QMenu *menu, const QString &text, const std::function<void()> &effect,
                      const QMetaMethod &requiredSignal = QMetaMethod());

    QPointer<QTreeWidget> m_tree;
    QTreeWidgetItem *m_root = nullptr;

    // Address list shared with the worker threads. The generation changes
    // whenever the root or all its motors go, so that item creations posted
    // before are dropped.
    mutable QMutex m_mutex;
    QList<int> m_addrs;
    bool m_rootPresent = false;
    quint64 m_generation = 0;
};

#endif // DEVGROVE_H
