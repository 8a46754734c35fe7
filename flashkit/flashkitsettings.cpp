#include "flashkitsettings.h"

#include <QtGlobal>

#include <atomic>

namespace {
// Read by the update thread, written by the page's thread.
std::atomic<int> s_frameInterval{FlashkitSettings::kDefaultFrameInterval};
std::atomic<int> s_replyLimit{FlashkitSettings::kDefaultReplyLimit};
std::atomic<int> s_pollPeriod{FlashkitSettings::kDefaultPollPeriod};
std::atomic<int> s_tryCount{FlashkitSettings::kDefaultTryCount};
} // namespace

int FlashkitSettings::frameInterval()
{
    return s_frameInterval;
}

void FlashkitSettings::setFrameInterval(int ms)
{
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
    s_tryCount = qMax(1, count);
}

void FlashkitSettings::restoreDefaults()
{
    s_frameInterval = kDefaultFrameInterval;
    s_replyLimit = kDefaultReplyLimit;
    s_pollPeriod = kDefaultPollPeriod;
    s_tryCount = kDefaultTryCount;
}
