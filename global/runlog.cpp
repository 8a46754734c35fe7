#include "runlog.h"

#include "runlogtablemodel.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>

void writeError(const QString &topic, const QString &content)
{
    RunLogTableModel::appendEntry(RunLogTableModel::Error, topic, content);
}

void writeWarning(const QString &topic, const QString &content)
{
    RunLogTableModel::appendEntry(RunLogTableModel::Warning, topic, content);
}

void writeInfomation(const QString &topic, const QString &content)
{
    RunLogTableModel::appendEntry(RunLogTableModel::Infomation, topic, content);
}

void writeDebug(const QString &topic, const QString &content)
{
    RunLogTableModel::appendEntry(RunLogTableModel::Debug, topic, content);
}

namespace {

// Set when the writer is destroyed at exit, so that a line written later in
// the teardown (a static object's destructor) is dropped instead of touching
// a dead mutex and file.
std::atomic<bool> s_fileGone{false};

// The hourly run-log files under ./Log/. One mutex covers a whole call, so a
// line never interleaves with another and always goes entirely to one file.
class RunLogFile
{
public:
    static RunLogFile &instance()
    {
        static RunLogFile file;
        return file;
    }

    void writeLine(const QString &text)
    {
        QMutexLocker locker(&m_mutex);
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        if (!m_openedAt.isValid() || m_openedAt.msecsTo(now) > s_fileSpanMs)
            startFile(now);
        if (!m_file.isOpen())
            return;
        const QString line =
                QStringLiteral("[%1] %2\r\n")
                        .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), text);
        m_file.write(line.toUtf8());
        m_file.flush();
    }

    void setClock(std::function<QDateTime()> now)
    {
        QMutexLocker locker(&m_mutex);
        m_clock = std::move(now);
        m_file.close();
        m_openedAt = QDateTime();
    }

    ~RunLogFile() { s_fileGone.store(true); }

private:
    RunLogFile() = default;

    // A file that cannot be opened loses the lines until the next file is due.
    void startFile(const QDateTime &now)
    {
        m_file.close();
        m_openedAt = now;
        QDir().mkpath(QStringLiteral("Log"));
        m_file.setFileName(QStringLiteral("./Log/Log%1.txt")
                                   .arg(now.toString(QStringLiteral("yyyyMMddHHmmss"))));
        // Append: an existing file of the same name (clock set back) keeps its lines.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            writeWarning(QStringLiteral("RunLogFile"),
                         QStringLiteral("cannot open %1: %2")
                                 .arg(m_file.fileName(), m_file.errorString()));
        }
    }

    static constexpr qint64 s_fileSpanMs = 3600 * 1000;

    QMutex m_mutex;
    QFile m_file;
    QDateTime m_openedAt;
    std::function<QDateTime()> m_clock;
};

} // namespace

void writeRunLog(const QString &text)
{
    if (!s_fileGone.load())
        RunLogFile::instance().writeLine(text);
}

void setRunLogClock(std::function<QDateTime()> now)
{
    if (!s_fileGone.load())
        RunLogFile::instance().setClock(std::move(now));
}
