// The player's trace output: where the lines its virtual machine cores write to their
// console go (every core the player makes writes through it), and the writer of a trace
// line of either engine.
#pragma once

#include "player/script3/PlayerAvmCore.h"

namespace vello {

class CorePlayer;

// The line and a newline through the globals' standard-error trace while their trace
// log is on (`stderrTrace` set or `traceMode` non-zero); dropped otherwise, and by a
// player without globals.
void writeTraceLine(const CorePlayer& player, const char* text);

class PlayerTraceOutput final : public ovrik::TraceOutput {
public:
    explicit PlayerTraceOutput(const CorePlayer& player)
        : m_player(player)
    {
    }

    // As writeTraceLine.
    void traceLine(const char* line) override;

private:
    const CorePlayer& m_player;
};

} // namespace vello
