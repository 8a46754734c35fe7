#include "opcraftlog.h"

// Off by default: sync motion runs operations at a high rate.
Q_LOGGING_CATEGORY(lcOpcraft, "kelbench.opcraft", QtInfoMsg)
