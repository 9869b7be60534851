// The player's lists of timelines: every live timeline the frame advance moves, those
// that feed a stream sound, those of loaded movies that still owe their load completion,
// and the counter of the names given to script-3 roots.
#pragma once

#include "player/display/ThreadLists.h"

#include <cstdint>

namespace vello {

struct TimelineLists {
    // Every live timeline: a timeline joins at its construction (a movie's root timeline
    // again when it is attached to the stage); the frame advance moves them all.
    NewScriptThreadList m_newThreads;
    ScriptThreadList m_soundStreamThreads;
    // Timelines of loaded movies that still owe their "onLoadInit"; the frame advance
    // completes them.
    ScriptThreadList m_pendingLoads;
    // The number of the last "rootN" name given to a script-3 movie's root object.
    int32_t m_rootCounter = 0;
};

} // namespace vello
