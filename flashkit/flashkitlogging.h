#ifndef FLASHKITLOGGING_H
#define FLASHKITLOGGING_H

#include <QLoggingCategory>

// Traces of the bootloader exchanges; switch on with
// QT_LOGGING_RULES="kelbench.flashkit.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFlashkit)

#endif // FLASHKITLOGGING_H
