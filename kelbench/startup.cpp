/*
 * Runs the program's start-up steps in a fixed order, then the main window's event loop, then the
 * teardown. run() first makes the program's folder the current directory, so the configuration
 * loaded next and the crash dump path both resolve there. The 1 ms timer period it sets is ended
 * on two paths: after the event loop returns, and from the crash handler.
 */
#include "startup.h"

#include "crashreport.h"
#include "dataframe.h"
#include "mainwindow.h"
#include "quitonsignals.h"
#include "runlog.h"
#include "sysconfig.h"
#include "timeperiod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaType>
#include <QVector>

#include <memory>

Q_LOGGING_CATEGORY(lcMain, "kelbench.main")

namespace {

const QString LogTopic = QStringLiteral("main");
const unsigned TimerPeriodMs = 1;

// The crash handler's callback, which matches beginTimerPeriod's call with the same period on the
// path where endTimerPeriod is never reached.
void endPeriodAfterCrash()
{
    timeEndPeriod(TimerPeriodMs);
}

} // namespace

void Startup::enterProgramDirectory()
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

void Startup::loadConfiguration()
{
    SysConfig &config = SysConfig::getInstance();
    config.setPath(QDir::currentPath());
    config.loadConfig();
}

void Startup::beginTimerPeriod()
{
    // A failure is logged twice, to the debug category and the run log, and start-up goes on.
    if (timeBeginPeriod(TimerPeriodMs) != TimePeriodNoError) {
        qCDebug(lcMain, "set time Period to 1ms faild");
        writeError(LogTopic, QStringLiteral("设置时间精度为1ms失败"));
    }
}

void Startup::endTimerPeriod()
{
    timeEndPeriod(TimerPeriodMs);
}

void Startup::installCrashReport()
{
    // An absolute path, built from the current directory that enterProgramDirectory has already
    // set.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("MiniDump.dmp"));
    if (!installCrashReportHandler(QFile::encodeName(path).constData(), endPeriodAfterCrash))
        writeError(LogTopic, QStringLiteral("崩溃报告未能启用: %1").arg(path));
}

void Startup::registerQueuedTypes()
{
    qRegisterMetaType<DataFrame>("DataFrame");
    qRegisterMetaType<QVector<int>>();
}

int Startup::run(QApplication &app, const std::function<void(MainWindow &)> &afterShow)
{
    enterProgramDirectory();
    loadConfiguration();
    beginTimerPeriod();
    installCrashReport();
    // Lives until run returns, so signal handling covers the whole event loop.
    QuitOnSignals quitOnSignals;
    registerQueuedTypes();

    auto window = std::make_unique<MainWindow>();
    window->showMaximized();
    if (afterShow)
        afterShow(*window);
    const int result = app.exec();

    endTimerPeriod();
    // Reset explicitly so the window's destructor runs after the timer period ends, while the
    // application object still exists and before run returns.
    window.reset(); // saves the configuration
    return result;
}
