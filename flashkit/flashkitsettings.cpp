/*
 * Keeps the update's timing values in process-wide atomics, so the page's thread can change them
 * while the update thread reads them between waits. Each setter clamps its input: the poll period,
 * the preparation's try period and both counts are kept at 1 or more, and the other times at 0 or
 * more. restoreDefaults puts every value back to its header constant.
 */
#include "flashkitsettings.h"

#include <QtGlobal>

#include <atomic>

namespace {
// Read by the update thread, written by the page's thread.
std::atomic<int> s_frameInterval{FlashkitSettings::kDefaultFrameInterval};
std::atomic<int> s_replyLimit{FlashkitSettings::kDefaultReplyLimit};
std::atomic<int> s_pollPeriod{FlashkitSettings::kDefaultPollPeriod};
std::atomic<int> s_tryCount{FlashkitSettings::kDefaultTryCount};
std::atomic<int> s_prepareReplyLimit{FlashkitSettings::kDefaultPrepareReplyLimit};
std::atomic<int> s_prepareTries{FlashkitSettings::kDefaultPrepareTries};
std::atomic<int> s_prepareTryPeriod{FlashkitSettings::kDefaultPrepareTryPeriod};
} // namespace

int FlashkitSettings::frameInterval()
{
    return s_frameInterval;
}

void FlashkitSettings::setFrameInterval(int ms)
{
    // With 0 the spacing is off: waitFrameInterval finds no time left and returns at once.
    s_frameInterval = qMax(0, ms);
}

int FlashkitSettings::replyLimit()
{
    return s_replyLimit;
}

void FlashkitSettings::setReplyLimit(int ms)
{
    s_replyLimit = qMax(0, ms);
}

int FlashkitSettings::pollPeriod()
{
    return s_pollPeriod;
}

void FlashkitSettings::setPollPeriod(int ms)
{
    // A zero period would spin the update thread.
    s_pollPeriod = qMax(1, ms);
}

int FlashkitSettings::tryCount()
{
    return s_tryCount;
}

void FlashkitSettings::setTryCount(int count)
{
    // At least one send; with 1, the first refused or silent wait already ends the update.
    s_tryCount = qMax(1, count);
}

int FlashkitSettings::prepareReplyLimit()
{
    return s_prepareReplyLimit;
}

void FlashkitSettings::setPrepareReplyLimit(int ms)
{
    s_prepareReplyLimit = qMax(0, ms);
}

int FlashkitSettings::prepareTries()
{
    return s_prepareTries;
}

void FlashkitSettings::setPrepareTries(int count)
{
    // At least one try, so tryUntilAccepted always sends once before it can fail.
    s_prepareTries = qMax(1, count);
}

int FlashkitSettings::prepareTryPeriod()
{
    return s_prepareTryPeriod;
}

void FlashkitSettings::setPrepareTryPeriod(int ms)
{
    s_prepareTryPeriod = qMax(1, ms);
}

void FlashkitSettings::restoreDefaults()
{
    s_prepareReplyLimit = kDefaultPrepareReplyLimit;
    s_prepareTries = kDefaultPrepareTries;
    s_prepareTryPeriod = kDefaultPrepareTryPeriod;
    s_frameInterval = kDefaultFrameInterval;
    s_replyLimit = kDefaultReplyLimit;
    s_pollPeriod = kDefaultPollPeriod;
    s_tryCount = kDefaultTryCount;
}
