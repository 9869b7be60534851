// A Linux player that keeps the first byte of every action block the frame's end drops
// (nothing runs them here), for the command's tests that watch what a frame queued.
#pragma once

#include "player/display/ActionList.h"
#include "player/host/LinuxPlayer.h"

#include <cstdint>
#include <vector>

namespace tarmotest {

class ActionKeepingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    static vello::CorePlayer* make(vello::CoreGlobals& globals, Gelmo::GC* gc)
    {
        return new ActionKeepingPlayer(&globals, gc, false);
    }
    bool abortPendingActions(int reason) override
    {
        for (vello::ActionRecord* record = actions() ? actions()->head.value() : nullptr; record;
             record = record->next.value()) {
            if (record->isActionBlock() && record->actions)
                firstBytes.push_back(record->actions[0]);
        }
        return LinuxPlayer::abortPendingActions(reason);
    }

    // The first byte of each dropped block, oldest first; a test clears it as it reads.
    std::vector<uint8_t> firstBytes;
};

} // namespace tarmotest
