/*
 * Stands fake pages in for MainWindow's pages and records each ParseDatas and setMotorAddr call,
 * with its role and whether it ran on the GUI thread, into one shared PageJournal. FakePages makes
 * one page per role, indexed by role. It wires five roles through connectReadySend with
 * AutoConnection and busPageLink, the firmware page with DirectConnection and a link that calls
 * ParseDatas, and the sync page through a link only. The journal is locked because the send thread
 * records calls too.
 */
#ifndef FAKEPAGE_H
#define FAKEPAGE_H

#include "mainwindow.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVector>

#include <memory>

// What reached one of the fake pages.
struct PageCall
{
    MainWindow::PageRole role;
    QByteArray datas; // ParseDatas
    // -1 marks a ParseDatas call.
    int nAddr = -1; // setMotorAddr
    // Lets tests tell calls made on the send thread from those on the GUI thread.
    bool onGuiThread = false;
};

// Every call to every fake page, in order; the send thread writes too.
class PageJournal
{
public:
    void record(const PageCall &call)
    {
        QMutexLocker locker(&m_lock);
        m_calls.append(call);
    }
    QVector<PageCall> calls() const
    {
        QMutexLocker locker(&m_lock);
        // Returns a copy, so callers can iterate without holding the lock.
        return m_calls;
    }
    QVector<PageCall> calls(MainWindow::PageRole role) const
    {
        QVector<PageCall> out;
        // Copies once under the lock, then filters without it.
        for (const PageCall &call : calls())
            if (call.role == role)
                out.append(call);
        return out;
    }

private:
    mutable QMutex m_lock;
    QVector<PageCall> m_calls;
};

// A page as the window wires it, standing in for one not built yet.
class FakePage : public QObject
{
    Q_OBJECT
public:
    FakePage(MainWindow::PageRole role, PageJournal *journal) : m_role(role), m_journal(journal) { }

    bool ParseDatas(const QByteArray &datas)
    {
        m_journal->record({m_role, datas, -1, onGuiThread()});
        // Reports success for any data.
        return true;
    }
    void setMotorAddr(int nAddr)
    {
        m_journal->record({m_role, QByteArray(), nAddr, onGuiThread()});
    }

signals:
    // Connected by the window through connectReadySend; nothing here emits it.
    bool ReadySend(QByteArray datas, int nTimeoutMS);

private:
    static bool onGuiThread() { return QThread::currentThread() == qApp->thread(); }

    MainWindow::PageRole m_role;
    PageJournal *m_journal;
};

// One fake page per role, wired into the window as the built pages will be.
struct FakePages
{
    PageJournal journal;
    std::vector<std::unique_ptr<FakePage>> pages;

    // at() throws std::out_of_range if attachTo has not filled pages.
    FakePage *page(MainWindow::PageRole role) const { return pages.at(role).get(); }

    void attachTo(MainWindow &window)
    {
        // Pages are created in role order, so each page's index equals its role.
        for (int role = 0; role < MainWindow::PageRoleCount; ++role)
            pages.emplace_back(new FakePage(MainWindow::PageRole(role), &journal));
        for (auto role :
             {MainWindow::ParameterPage, MainWindow::PositionPage, MainWindow::VelocityPage,
              MainWindow::AlarmPage, MainWindow::VersionPage}) {
            window.connectReadySend(page(role), Qt::AutoConnection);
            window.setPageLink(role, MainWindow::busPageLink(page(role)));
        }
        FakePage *firmware = page(MainWindow::FirmwarePage);
        // DirectConnection runs the window's slot in whichever thread emits ReadySend.
        window.connectReadySend(firmware, Qt::DirectConnection);
        window.setPageLink(
                MainWindow::FirmwarePage,
                {[firmware](const QByteArray &datas) { firmware->ParseDatas(datas); }, {}});
        FakePage *sync = page(MainWindow::SyncPage);
        // The sync page's ReadySend is not connected; it only receives data through its link.
        window.setPageLink(MainWindow::SyncPage,
                           {[sync](const QByteArray &datas) { sync->ParseDatas(datas); }, {}});
    }
};

#endif // FAKEPAGE_H
