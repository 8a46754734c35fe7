#include "wirelog.h"

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPersistentModelIndex>
#include <QSaveFile>
#include <QStyle>
#include <QTableWidget>
#include <QTime>
#include <QTimerEvent>

#include <memory>

namespace {

const qint64 BackupRotateBytes = 0xA00000; // 10 MiB
const QColor ReceivedColor(255, 255, 255);
const QColor SentColor(245, 245, 245);
const int TimeColumn = 1; // of the base cells: number, time, direction

QString timeFormat()
{
    return QStringLiteral("HH:mm:ss.zzz");
}

// One CSV line, UTF-8 whatever the locale. Cells are not quoted.
QByteArray csvLine(const QStringList &items)
{
    return items.join(QLatin1Char(',')).toUtf8() + '\n';
}

// A short write (a disk that fills) is followed by another, so that the
// device's error text ends up naming the system's reason.
bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool writeCsvLine(QIODevice &device, const QStringList &items)
{
    return writeAll(device, csvLine(items));
}

// The time text read and written again as "HH:mm:ss.zzz" (empty when it is
// no time). A well-formed text is its own result; QTime::fromString() asks
// the time zone on every call, which shows at frame rate.
QString normalisedTimeText(const DataFrame &frame)
{
    if (frame.timeTextMsecs() >= 0)
        return frame.timeText;
    return QTime::fromString(frame.timeText, timeFormat()).toString(timeFormat());
}

QString backupNameFor(const QDateTime &when)
{
    return Wirelog::tr("Datas%1.csv").arg(when.toString(QStringLiteral("yyyyMMddhhmmss")));
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// Every time cell is as wide as this sample ("T", time of day, microseconds),
// so the column is sized once, when the table is bound, and not per frame.
void fitTimeColumn(QTableWidget *table)
{
    if (table->columnCount() <= TimeColumn)
        return;
    const QFontMetrics metrics = table->fontMetrics();
    const int textMargin =
            table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int width = metrics.horizontalAdvance(QStringLiteral("T00:00:00.000.000")) +
            2 * textMargin + metrics.averageCharWidth();
    table->setColumnWidth(TimeColumn,
                          qMax(width, table->horizontalHeader()->sectionSizeHint(TimeColumn)));
}

} // namespace

int Wirelog::s_maxLine = 10000;
int Wirelog::s_refreshIntervalMS = 50;

Wirelog::Wirelog(QObject *parent) : QObject(parent)
{
    m_timerId = startTimer(s_refreshIntervalMS, Qt::CoarseTimer);
}

// Frames still pending go to an open backup with the base cells; a subclass
// with cells of its own has written them already (see the class comment).
Wirelog::~Wirelog()
{
    killTimer(m_timerId);
    stopRealtimeBackup();
}

void Wirelog::bindUI(QTableWidget *frameTable, QTableWidget *alarmTable)
{
    m_frameTable = frameTable;
    m_alarmTable = alarmTable;
    if (frameTable)
        initTableWidget(frameTable, m_frameHeaders);
    if (alarmTable)
        initTableWidget(alarmTable, m_alarmHeaders);
}

void Wirelog::addFrame(DataFrame frame)
{
    QMutexLocker locker(&m_pendingMutex);
    m_pendingFrames.append(std::move(frame));
}

void Wirelog::parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm)
{
    Q_UNUSED(bAlarm);
    items << QString::number(m_frameCount);
    // Both parts are of the moment the frame was handed on; the device's
    // timestamp is another clock's and would let a reply read earlier than
    // its request.
    items << QStringLiteral("T%1.%2")
                     .arg(normalisedTimeText(frame))
                     .arg(frame.timeTextUs, 3, 10, QLatin1Char('0'));
    items << (frame.direction == DataFrame::Sent ? QStringLiteral("发送") : QStringLiteral("接收"));
}

void Wirelog::setSaveFileNamePrompt(const SaveFileNamePrompt &prompt)
{
    m_saveFileNamePrompt = prompt;
}

void Wirelog::initTableWidget(QTableWidget *tableWidget, const QStringList &headers)
{
    tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableWidget, &QWidget::customContextMenuRequested, this,
            &Wirelog::ExecPopMenuOnTableWidget, Qt::UniqueConnection);
    tableWidget->setColumnCount(headers.size());
    tableWidget->setHorizontalHeaderLabels(headers);
    // The rows are what went over the wire: nothing in them is edited.
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fitTimeColumn(tableWidget);
}

void Wirelog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        refresh();
    else
        QObject::timerEvent(event);
}

void Wirelog::refresh()
{
    QList<DataFrame> frames;
    {
        QMutexLocker locker(&m_pendingMutex);
        frames.swap(m_pendingFrames);
    }
    if (frames.isEmpty())
        return;
    // At the cap every frame would cost a row removal in each table; one
    // removal per table and batch leaves the same rows.
    m_bBatching = true;
    for (const DataFrame &frame : qAsConst(frames))
        showAndBackupFrame(frame);
    m_bBatching = false;
    for (QTableWidget *table : {m_frameTable.data(), m_alarmTable.data()}) {
        if (table) {
            trimTable(table);
            table->scrollToBottom();
        }
    }
}

void Wirelog::showAndBackupFrame(const DataFrame &frame)
{
    ++m_frameCount;
    QStringList items;
    bool bAlarm = false;
    parseFrame(frame, items, bAlarm);

    const QColor &color = frame.direction == DataFrame::Received ? ReceivedColor : SentColor;
    showFrameOnTableWidget(m_frameTable, items, color);
    if (bAlarm)
        showFrameOnTableWidget(m_alarmTable, items, color);

    rotateBackupIfFull();
    QString reason;
    if (!writeBackupLine(items, &reason))
        reportFileError(QStringLiteral("实时备份已停止，写入文件出错"), m_backupFile.fileName(),
                        reason);
}

void Wirelog::showFrameOnTableWidget(QTableWidget *tableWidget, const QStringList &items,
                                     const QColor &color)
{
    if (!tableWidget)
        return;
    appendRow(tableWidget, items, color);
    if (!m_bBatching)
        trimTable(tableWidget);
}

void Wirelog::appendRow(QTableWidget *tableWidget, const QStringList &items, const QColor &color)
{
    const int row = tableWidget->rowCount();
    tableWidget->insertRow(row);
    const QBrush background(color, Qt::SolidPattern);
    for (int column = 0; column < tableWidget->columnCount(); ++column) {
        auto item = new QTableWidgetItem(items.value(column));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setBackground(background);
        tableWidget->setItem(row, column, item);
    }
}

void Wirelog::trimTable(QTableWidget *tableWidget)
{
    const int excess = tableWidget->rowCount() - s_maxLine;
    if (excess > 0)
        tableWidget->model()->removeRows(0, excess);
}

void Wirelog::ExecPopMenuOnTableWidget(QPoint pos)
{
    auto tableWidget = qobject_cast<QTableWidget *>(sender());
    if (!tableWidget)
        return;
    std::unique_ptr<QMenu> menu(createContextMenu(tableWidget, pos));
    menu->exec(QCursor::pos());
}

QMenu *Wirelog::createContextMenu(QTableWidget *tableWidget, const QPoint &pos)
{
    auto menu = new QMenu;
    // The refresh keeps trimming the table while the menu is open, so the
    // clicked row is followed until an entry is chosen.
    const int clickedRow = tableWidget->rowAt(pos.y());
    const QPersistentModelIndex clicked(clickedRow >= 0 ? tableWidget->model()->index(clickedRow, 0)
                                                        : QModelIndex());
    const QPointer<QTableWidget> table(tableWidget);

    QAction *copy = menu->addAction(QStringLiteral("复制"));
    copy->setEnabled(clicked.isValid());
    connect(copy, &QAction::triggered, this, [this, table, clicked] {
        if (table && clicked.isValid())
            copyFrame(table, clicked.row());
    });

    const bool hasRows = tableWidget->rowCount() > 0;
    QAction *clear = menu->addAction(QStringLiteral("清空"));
    clear->setEnabled(hasRows);
    connect(clear, &QAction::triggered, this, [this, table] { clearTableWidget(table); });

    QAction *exportAction = menu->addAction(QStringLiteral("导出..."));
    exportAction->setEnabled(hasRows);
    connect(exportAction, &QAction::triggered, this, [this, table] { exportTableWidget(table); });

    if (isBackupRunning()) {
        connect(menu->addAction(QStringLiteral("停止实时备份")), &QAction::triggered, this,
                &Wirelog::stopRealtimeBackup);
    } else {
        connect(menu->addAction(QStringLiteral("开始实时备份")), &QAction::triggered, this,
                &Wirelog::startRealtimeBackup);
    }
    return menu;
}

void Wirelog::copyFrame(QTableWidget *tableWidget, int nRow)
{
    Q_UNUSED(tableWidget);
    Q_UNUSED(nRow);
}

void Wirelog::clearTableWidget(QTableWidget *tableWidget)
{
    if (!tableWidget)
        return;
    tableWidget->clearContents();
    tableWidget->setRowCount(0);
    if (tableWidget == m_frameTable)
        m_frameCount = 0;
}

void Wirelog::exportTableWidget(QTableWidget *tableWidget)
{
    if (!tableWidget)
        return;
    const bool bFrames = tableWidget == m_frameTable;
    const QString fileName =
            askSaveFileName(tableWidget, tr("Save File"),
                            bFrames ? QStringLiteral("datas.csv") : QStringLiteral("alarms.csv"));
    if (fileName.isEmpty())
        return;

    QByteArray csv = csvLine(bFrames ? m_frameHeaders : m_alarmHeaders);
    for (int row = 0; row < tableWidget->rowCount(); ++row)
        csv += csvLine(rowTexts(tableWidget, row));

    // Unbuffered, so that every write reaches the file before commit(): a
    // write that fails in commit's own flush is not seen, and the short file
    // would replace the old one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        tellUserOfFileError(tableWidget, QStringLiteral("导出失败，无法打开文件"), fileName,
                            file.errorString());
        return;
    }
    if (!writeAll(file, csv) || !file.commit())
        tellUserOfFileError(tableWidget, QStringLiteral("导出失败，写入文件出错"), fileName,
                            file.errorString());
}

void Wirelog::startRealtimeBackup()
{
    const QString fileName = askSaveFileName(m_frameTable, tr("Data Backup File"),
                                             backupNameFor(QDateTime::currentDateTime()));
    if (fileName.isEmpty())
        return;
    QString failure, reason;
    if (!openBackup(fileName, QIODevice::Truncate, &failure, &reason))
        tellUserOfFileError(m_frameTable, QStringLiteral("实时备份未能开始，") + failure, fileName,
                            reason);
}

void Wirelog::stopRealtimeBackup()
{
    if (!m_backupFile.isOpen())
        return;
    refresh();
    m_backupFile.close();
}

void Wirelog::writeFrameToFile(QFile &file, QStringList items)
{
    if (file.isOpen() && !writeCsvLine(file, items))
        reportFileError(QStringLiteral("写入文件出错"), file.fileName(), file.errorString());
}

// Each line goes to disk at once, so a crash loses none. A backup that can
// no longer be written is closed rather than pretend to run; false then,
// with the system's reason.
bool Wirelog::writeBackupLine(const QStringList &items, QString *reason)
{
    if (!m_backupFile.isOpen() || (writeCsvLine(m_backupFile, items) && m_backupFile.flush()))
        return true;
    *reason = m_backupFile.errorString();
    m_backupFile.close();
    return false;
}

// The next file goes beside the full one, under a name no file has yet (when
// every name tried is taken, the last one fails to open and says so).
void Wirelog::rotateBackupIfFull()
{
    if (!m_backupFile.isOpen() || m_backupFile.size() <= BackupRotateBytes)
        return;
    const QDir dir = QFileInfo(m_backupFile).dir();
    m_backupFile.close();

    const QString name = backupNameFor(QDateTime::currentDateTime());
    const QString stem = QFileInfo(name).completeBaseName();
    const int MaxAttempts = 100;
    QString candidate;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        candidate = dir.filePath(attempt == 0 ? name
                                              : QStringLiteral("%1_%2.csv").arg(stem).arg(attempt));
        if (!QFileInfo::exists(candidate))
            break;
    }
    QString failure, reason;
    if (!openBackup(candidate, QIODevice::NewOnly, &failure, &reason))
        reportFileError(QStringLiteral("实时备份已停止，换新文件时") + failure, candidate, reason);
}

// Opens the backup on the file and writes the header line. When either
// fails, the backup stays closed, *failure says which and *reason why.
bool Wirelog::openBackup(const QString &fileName, QIODevice::OpenMode extraMode, QString *failure,
                         QString *reason)
{
    m_backupFile.close();
    m_backupFile.setFileName(fileName);
    // Unbuffered: each line reaches the file at once, and a line that the
    // disk cuts leaves the system's reason in the error text.
    if (!m_backupFile.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::Unbuffered |
                           extraMode)) {
        *failure = QStringLiteral("无法打开文件");
        *reason = m_backupFile.errorString();
        return false;
    }
    if (writeBackupLine(m_frameHeaders, reason))
        return true;
    *failure = QStringLiteral("写入文件出错");
    return false;
}

void Wirelog::reportFileError(const QString &what, const QString &fileName, const QString &reason)
{
    emit fileErrorOccurred(
            QStringLiteral("%1: %2: %3").arg(what, QDir::toNativeSeparators(fileName), reason));
}

// For a file the user has just chosen and waits on: the run log and a box.
void Wirelog::tellUserOfFileError(QWidget *parent, const QString &what, const QString &fileName,
                                  const QString &reason)
{
    reportFileError(what, fileName, reason);
    QMessageBox::information(
            parent, QStringLiteral("提示"),
            QStringLiteral("%1\n%2\n%3").arg(what, QDir::toNativeSeparators(fileName), reason));
}

QString Wirelog::askSaveFileName(QWidget *parent, const QString &caption,
                                 const QString &proposedName) const
{
    const QString filter = tr("CSV Files (*.csv)");
    if (m_saveFileNamePrompt)
        return m_saveFileNamePrompt(parent, caption, proposedName, filter);
    return QFileDialog::getSaveFileName(parent, caption, proposedName, filter);
}
