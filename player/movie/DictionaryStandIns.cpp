#include "player/movie/DictionaryStandIns.h"

namespace vello {

DisplayListStandIn& displayListStandIn()
{
    static DisplayListStandIn standIn;
    return standIn;
}

void moveThreadActions(int32_t list, ScriptPlayer* movie, bool keepHead)
{
    displayListStandIn().moves.push_back({list, movie, keepHead});
}

void queueInitAction(ScriptPlayer* exporter, ScriptPlayer* target, int32_t actionPos, int32_t actionLength)
{
    displayListStandIn().queued.push_back({exporter, target, actionPos, actionLength});
}

} // namespace vello
