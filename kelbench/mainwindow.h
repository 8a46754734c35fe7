#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "dataframe.h"
#include "devgrove.h"
#include "fieldlink.h"

#include <QByteArray>
#include <QMainWindow>

#include <array>
#include <functional>
#include <vector>

namespace Ui {
class MainWindow;
}

class ModbusDataList;

// The program's window: motor tree and address grid, the eight pages, the
// frame log dock. Opens and closes the bus and routes every bus frame to the
// frame log and the pages, on the send thread (firmware and synchronous-motion
// pages) and on the GUI thread (everything else).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The pages that take frames. A page's tab holds a placeholder until the
    // page is built; its link stays empty and the routing skips it.
    enum PageRole {
        ParameterPage,
        PositionPage,
        VelocityPage,
        AlarmPage,
        VersionPage,
        FirmwarePage,
        SyncPage,
        PageRoleCount
    };
    struct PageLink
    {
        std::function<void(const QByteArray &)> parseDatas;
        std::function<void(int)> setMotorAddr; // empty for the firmware and sync pages
    };

    template<class Page> static PageLink busPageLink(Page *page)
    {
        return {[page](const QByteArray &datas) { page->ParseDatas(datas); },
                [page](int nAddr) { page->setMotorAddr(nAddr); }};
    }

    // Wiring of a built page; the send thread reads the links, so they are
    // set while the bus is closed.
    void setPageLink(PageRole role, const PageLink &link);
    // A page's requests go to the master. Pages whose worker threads send and
    // read the result connect directly; the others with the automatic type.
    template<class Page> void connectReadySend(Page *page, Qt::ConnectionType type)
    {
        connect(page, &Page::ReadySend, m_pMaster, &Fieldlink::DirectSendData, type);
    }
    // Why the bus goes: closed (by the user or with the window), or its line
    // was lost (the bus ended by itself).
    enum class BusEnd { Closed, LineLost };

    // Something a page runs by itself on the bus (a worker thread that
    // sends): stop() ends it and returns once nothing of it runs any more.
    // Called on the GUI thread whenever the bus is closed or has ended.
    void addBusActivity(const std::function<void()> &stop);
    // The same for an activity the user must not lose unasked: while
    // question() gives a text (what ending the bus now would cut short),
    // "打开...", "关闭" and closing the window ask first. stop() learns why
    // the bus goes.
    void addBusActivity(const std::function<void(BusEnd)> &stop,
                        const std::function<QString()> &question);

signals:
    // A bus opened through this window is open, or has been closed.
    void busOpenChanged(bool bOpen);

public slots:
    // "打开...": asks first while an activity would be cut short, then closes
    // the bus and opens the one chosen in the device dialog.
    void runFieldlink();
    // "关闭": asks first while an activity would be cut short.
    void closeFieldlink();
    // Closes the bus without a question.
    void stopFieldlink();
    void directProcessFrame(DataFrame frame);
    void queuedProcessFrame(DataFrame frame);
    void showAboutDialog();
    void onCurrentMotorChanged(int nAddr);
    void onQueryLog();
    void showHelpDoc();

protected:
    // Asks first while an activity would be cut short; the window stays on
    // a No.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onBusEnded();

private:
    struct BusActivity
    {
        std::function<void(BusEnd)> stop;
        std::function<QString()> question; // empty for an activity never asked about
    };

    void wirePages();
    template<class Page>
    void placeQueuedPage(PageRole role, QLayout *layout, QWidget *&placeholder, Page *page);
    void parseOnPage(PageRole role, const QByteArray &datas) const;
    void checkFrameDelay(const DataFrame &frame, int maxLateMs) const;
    void closeBus(BusEnd why);
    void stopBusActivities(BusEnd why);
    // True when nothing would be cut short or the user said Yes to it.
    bool confirmBusEnd();

    Ui::MainWindow *ui;
    Devgrove m_tree;
    Fieldlink *m_pMaster;
    ModbusDataList *m_pDataList = nullptr;
    std::array<PageLink, PageRoleCount> m_pages;
    std::vector<BusActivity> m_busActivities;
};

#endif // MAINWINDOW_H
