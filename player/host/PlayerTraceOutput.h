// The player's trace output: where the lines its virtual machine cores write to their
// console go. Every core the player makes writes through it.
#pragma once

#include "player/script3/PlayerAvmCore.h"

namespace vello {

class CorePlayer;

class PlayerTraceOutput final : public ovrik::TraceOutput {
public:
    explicit PlayerTraceOutput(const CorePlayer& player)
        : m_player(player)
    {
    }

    // The line and a newline through the globals' standard-error trace while their
    // trace log is on (`stderrTrace` set or `traceMode` non-zero); dropped otherwise,
    // and by a player without globals.
    void traceLine(const char* line) override;

private:
    const CorePlayer& m_player;
};

} // namespace vello
