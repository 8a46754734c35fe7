#ifndef OPCRAFTLOG_H
#define OPCRAFTLOG_H

#include <QLoggingCategory>

// Traces of operation runs, off by default; switch on with
// QT_LOGGING_RULES="kelbench.opcraft.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcOpcraft)

#endif // OPCRAFTLOG_H
