#ifndef LOCKSTEPLOG_H
#define LOCKSTEPLOG_H

#include <QLoggingCategory>

// Traces of the synchronous-motion editor and run, off by default; switch on
// with QT_LOGGING_RULES="kelbench.lockstep.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLockstep)

#endif // LOCKSTEPLOG_H
