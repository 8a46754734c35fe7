/*
 * Builds a splitter holding an empty tree view beside a table of DeviceTableModel cells, then
 * drives that model from a 100 ms timer that flips one address per tick.
 */
#include "devicedisplaywidget.h"

#include "devicetablemodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace {

const int kFirstAddr = 1;
const int kLastAddr = 127;

} // namespace

// Eight columns over addresses 1..127 give (127 + 7) / 8 = 16 rows, the last holding 7 addresses
// and one empty cell.
DeviceDisplayWidget::DeviceDisplayWidget(QWidget *parent)
    : QWidget(parent),
      m_model(new DeviceTableModel(kFirstAddr, kLastAddr, 8, this)),
      m_timer(new QTimer(this)),
      m_nextAddr(kFirstAddr)
{
    auto splitter = new QSplitter(this);
    new QTreeView(splitter);
    auto table = new QTableView(splitter);
    table->setStyleSheet(QStringLiteral("QTableView { font-size: 12px; "
                                        "background-color: rgb(197, 202, 211); "
                                        "gridline-color: rgb(134, 143, 159); }"));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setModel(m_model);

    auto layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_timer, &QTimer::timeout, this, &DeviceDisplayWidget::onTimeout);
    m_timer->start(100);
}

// m_phase starts true, so the first round brings 1..127 online. After 127 the address wraps to 1
// and the phase flips, so the next round takes them offline.
void DeviceDisplayWidget::onTimeout()
{
    m_model->setOnline(m_nextAddr, m_phase);
    if (++m_nextAddr > kLastAddr) {
        m_nextAddr = kFirstAddr;
        m_phase = !m_phase;
    }
}
