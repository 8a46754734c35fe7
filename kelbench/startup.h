#ifndef STARTUP_H
#define STARTUP_H

#include <functional>

class MainWindow;
class QApplication;

// The program's life between its application object and its end, in the
// order main() takes it. Test programs that must behave as the program call
// the same steps.
namespace Startup {

// Relative paths (configuration, logs, help, crash report) are the program's
// folder from here on, wherever it was started from.
void enterProgramDirectory();
void loadConfiguration();
void beginTimerPeriod();
void endTimerPeriod();
// "MiniDump.dmp" in the current directory, a text report.
void installCrashReport();
void registerQueuedTypes();

// All the steps above, then the main window until the event loop ends
// (window closed, SIGTERM or SIGINT); afterShow runs once it is shown.
// Returns the event loop's result.
int run(QApplication &app, const std::function<void(MainWindow &)> &afterShow = {});

} // namespace Startup

#endif // STARTUP_H
