#include "api/events/StaticOnlyClass.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/PlayerAvmCore.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include "platform/Assert.h"

namespace ovrik {

Atom StaticOnlyClass::construct(int32_t, Atom*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

vello::CorePlayer& StaticOnlyClass::player() const
{
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfClass(this));
    TARMO_ASSERT(player);
    return *player;
}

void StaticOnlyClass::throwIllegalOperation(int32_t errorId)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError), errorId);
}

} // namespace ovrik
