#ifndef MBPOLLRUN_H
#define MBPOLLRUN_H

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

// Debian's mbpoll as an independent Modbus master, for cross-checks of the
// simulated drives over a pseudo-terminal or Modbus TCP.

inline bool haveMbpoll()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty();
}

// One poll of Debian's mbpoll against the pty, at 115200 8N1.
struct MbpollRun
{
    int exitCode = -1;
    QString output;
    QMap<int, int> values; // reference -> value as printed
};

inline MbpollRun runMbpoll(const QString &path, const QStringList &options,
                           const QStringList &writes = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("mbpoll"),
                  QStringList{"-m", "rtu", "-b", "115200", "-P", "none", "-1", "-o", "5"} +
                          options + QStringList{path} + writes);
    MbpollRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(run.output);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        run.values.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return run;
}

#endif // MBPOLLRUN_H
