#ifndef FIELDLINKLOGGING_H
#define FIELDLINKLOGGING_H

#include <QLoggingCategory>

// Device-level traces of the bus; switch on with
// QT_LOGGING_RULES="kelbench.fieldlink.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFieldlink)

#endif // FIELDLINKLOGGING_H
