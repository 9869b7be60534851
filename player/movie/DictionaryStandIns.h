// STAND-INS for what the character dictionary needs of the display list before the
// display list's action lists land: the import step that moves a movie's held actions
// back to the player's lists, and the queueing of an exporting movie's init actions.
// Each is one function that its owner replaces; tests read the recorded calls.
#pragma once

#include <cstdint>
#include <vector>

namespace vello {

class ScriptPlayer;
struct SCharacter;

struct DisplayListStandIn {
    struct MoveCall {
        int32_t list;           // 0 actions, 1 initActions, 2 constructActions, 3 deferredActions
        ScriptPlayer* movie;
        bool keepHead;
    };
    std::vector<MoveCall> moves;

    struct QueuedInitAction {
        ScriptPlayer* exporter;
        ScriptPlayer* target;
        int32_t actionPos;      // where the DoInitAction's actions start in the exporter's data
        int32_t actionLength;
    };
    std::vector<QueuedInitAction> queued;

    void clear()
    {
        moves.clear();
        queued.clear();
    }
};

DisplayListStandIn& displayListStandIn();

// One of the movie's held action lists (`list` as in MoveCall) back to the player's.
void moveThreadActions(int32_t list, ScriptPlayer* movie, bool keepHead);
// The actions of a DoInitAction of `exporter` on the player's init-action list, run
// with `target` as their timeline.
void queueInitAction(ScriptPlayer* exporter, ScriptPlayer* target, int32_t actionPos, int32_t actionLength);

} // namespace vello
