/*
 * Enabled from info level by default, so debug traces stay off.
 */
#include "locksteplog.h"

Q_LOGGING_CATEGORY(lcLockstep, "kelbench.lockstep", QtInfoMsg)
