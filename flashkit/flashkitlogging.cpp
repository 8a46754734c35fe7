#include "flashkitlogging.h"

// Debug traces are off unless switched on; warnings always show.
Q_LOGGING_CATEGORY(lcFlashkit, "kelbench.flashkit", QtInfoMsg)
