#ifndef FLASHKITSETTINGS_H
#define FLASHKITSETTINGS_H

#include "flashkit_export.h"

// Timing of the firmware update, one value per process. The page sets the
// frame interval; tests shorten the others so that a failing drive does not
// cost 15 s per case. All values are milliseconds except the try count.
class FLASHKIT_EXPORT FlashkitSettings
{
public:
    static constexpr int kFrameSize = 1024; // data bytes per frame
    static constexpr int kFramesPerBlock = 100;
    static constexpr int kBlockSize = kFrameSize * kFramesPerBlock;

    static constexpr int kDefaultFrameInterval = 20;
    static constexpr int kDefaultReplyLimit = 5000;
    static constexpr int kDefaultPollPeriod = 50;
    static constexpr int kDefaultTryCount = 3;
    static constexpr int kDefaultPrepareReplyLimit = 5000;
    static constexpr int kDefaultPrepareTries = 100;
    static constexpr int kDefaultPrepareTryPeriod = 150;

    // Minimum time from a frame's send to the next action.
    static int frameInterval();
    static void setFrameInterval(int ms);
    // Time without an accepted reply before the action is sent again.
    static int replyLimit();
    static void setReplyLimit(int ms);
    // How often the update looks for a reply.
    static int pollPeriod();
    static void setPollPeriod(int ms);
    // How often one action is sent before the update gives up.
    static int tryCount();
    static void setTryCount(int count);

    // The preparation's own limits: time without a reply to one step, tries
    // of the update-state or preempt request and the pause after each try.
    static int prepareReplyLimit();
    static void setPrepareReplyLimit(int ms);
    static int prepareTries();
    static void setPrepareTries(int count);
    static int prepareTryPeriod();
    static void setPrepareTryPeriod(int ms);

    static void restoreDefaults();
};

#endif // FLASHKITSETTINGS_H
