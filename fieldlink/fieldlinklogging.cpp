#include "fieldlinklogging.h"

// Debug traces are off unless switched on; warnings always show.
Q_LOGGING_CATEGORY(lcFieldlink, "kelbench.fieldlink", QtInfoMsg)
