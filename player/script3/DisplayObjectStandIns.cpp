// STAND-INS for the display API natives; see DisplayObjectStandIns.h.
#include "player/script3/DisplayObjectStandIns.h"

#include "player/script3/PlayerAvmCore.h"

namespace vello {

DisplayObjectStandIn* DisplayObjectStandIn::of(ovrik::AvmCore* core)
{
    auto* const playerCore = dynamic_cast<ovrik::PlayerAvmCore*>(core);
    return playerCore ? &playerCore->displayObjects() : nullptr;
}

void DisplayObjectStandIn::reset()
{
    *this = DisplayObjectStandIn();
}

} // namespace vello
