// The redraw request (id 9) of the native table.
#include "avm1/builtins/ClipEventNatives.h"

#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

namespace vello {

namespace {

constexpr uint32_t kRedrawFamily = 9;

} // namespace

void requestRedrawAfterEvent(NativeCallInfo* call)
{
    if (call->m_player)
        call->m_player->pointer().m_updateAfterEvent = true;
}

void installClipEventNatives()
{
    NativeDispatchTable::install(kRedrawFamily, &requestRedrawAfterEvent);
}

} // namespace vello
