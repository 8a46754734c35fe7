#ifndef WIRELOG_H
#define WIRELOG_H

#include "wirelog_export.h"

#include "dataframe.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMenu;
class QTableWidget;
class QWidget;

// Base of the frame lists. Any thread hands frames in with addFrame(); a
// timer on the owner's thread moves them in batches into the frames table
// (every frame) and the alarms table (frames parseFrame() flags), each capped
// at s_maxLine rows, and into the real-time CSV backup while one runs.
//
// A subclass names the columns in its constructor (m_frameHeaders,
// m_alarmHeaders), adds its cells in parseFrame() and fills copyFrame(). One
// that overrides parseFrame() calls stopRealtimeBackup() in its destructor, so
// frames still pending are written with its own cells.
//
// A file that cannot be opened or written is reported by fileErrorOccurred();
// an export or a backup start that the user asked for also shows a box.
class WIRELOG_EXPORT Wirelog : public QObject
{
    Q_OBJECT
public:
    // Asks for a file name to save to; empty when cancelled.
    using SaveFileNamePrompt =
            std::function<QString(QWidget *parent, const QString &caption,
                                  const QString &proposedName, const QString &filter)>;

    explicit Wirelog(QObject *parent = nullptr);
    ~Wirelog() override;

    static int s_maxLine; // row cap of each table
    static int s_refreshIntervalMS; // read once by the constructor

    virtual void bindUI(QTableWidget *frameTable, QTableWidget *alarmTable);

    // Appends the frame to the pending list; any thread.
    void addFrame(DataFrame frame);

    // Appends the base cells (number, time, direction); a subclass calls it
    // first, adds its own cells and decides the alarm flag.
    virtual void parseFrame(const DataFrame &frame, QStringList &items, bool &bAlarm);

    // The context menu for a click at pos (viewport coordinates) on the
    // table, populated but not shown; the caller owns it.
    QMenu *createContextMenu(QTableWidget *tableWidget, const QPoint &pos);

    // Replaces the file dialog that export and backup ask (tests); an empty
    // function brings the dialog back.
    void setSaveFileNamePrompt(const SaveFileNamePrompt &prompt);

    bool isBackupRunning() const { return m_backupFile.isOpen(); }
    QString backupFileName() const { return m_backupFile.fileName(); }

public slots:
    void ExecPopMenuOnTableWidget(QPoint pos);
    virtual void copyFrame(QTableWidget *tableWidget, int nRow);
    void clearTableWidget(QTableWidget *tableWidget);
    void exportTableWidget(QTableWidget *tableWidget);
    void startRealtimeBackup();
    void stopRealtimeBackup();
    void writeFrameToFile(QFile &file, QStringList items);

signals:
    // What failed, the file and the system's reason, for the run log.
    void fileErrorOccurred(const QString &content);

protected:
    void timerEvent(QTimerEvent *event) override;

    void initTableWidget(QTableWidget *tableWidget, const QStringList &headers);
    void showAndBackupFrame(const DataFrame &frame);
    void showFrameOnTableWidget(QTableWidget *tableWidget, const QStringList &items,
                                const QColor &color);

    QStringList m_frameHeaders;
    QStringList m_alarmHeaders;

private:
    void refresh();
    void appendRow(QTableWidget *tableWidget, const QStringList &items, const QColor &color);
    void trimTable(QTableWidget *tableWidget);
    void rotateBackupIfFull();
    bool writeBackupLine(const QStringList &items, QString *reason);
    bool openBackup(const QString &fileName, QIODevice::OpenMode extraMode, QString *failure,
                    QString *reason);
    void reportFileError(const QString &what, const QString &fileName, const QString &reason);
    void tellUserOfFileError(QWidget *parent, const QString &what, const QString &fileName,
                             const QString &reason);
    QString askSaveFileName(QWidget *parent, const QString &caption,
                            const QString &proposedName) const;

    int m_timerId = 0;
    QPointer<QTableWidget> m_frameTable;
    QPointer<QTableWidget> m_alarmTable;
    int m_frameCount = 0;
    bool m_bBatching = false; // tables are trimmed once per batch

    QList<DataFrame> m_pendingFrames;
    QMutex m_pendingMutex; // guards m_pendingFrames only

    QFile m_backupFile;
    SaveFileNamePrompt m_saveFileNamePrompt;
};

#endif // WIRELOG_H
