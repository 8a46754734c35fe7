#ifndef PYTHON3RUN_H
#define PYTHON3RUN_H

#include <QProcess>
#include <QStringList>

// Runs a python3 script (with openpyxl at hand) and gives its standard
// output; false with the reason in 'error' when it does not end well.
inline bool runPython3(const QString &script, const QStringList &args, QByteArray &output,
                       QString &error)
{
    const QString python = QStringLiteral(KB_PYTHON3);
    if (python.isEmpty() || python.endsWith(QLatin1String("NOTFOUND"))) {
        error = QStringLiteral("python3 not found (run scripts/deps)");
        return false;
    }
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("python3 did not finish");
        return false;
    }
    output = process.readAllStandardOutput();
    error = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

#endif // PYTHON3RUN_H
