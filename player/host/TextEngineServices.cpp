// The player's half of the text engine's services: the record of the player's globals,
// made once and stored there only when complete, its owner the player that asked first.
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/script3/TextEngineErrors.h"

#include "text/layout/CoreServices.h"

namespace cts {

CoreServices* CoreServices::forPlayer(vello::CorePlayer& player)
{
    vello::CoreGlobals* globals = player.globals();
    if (!globals)
        return nullptr;
    if (globals->coreServices)
        return globals->coreServices;
    ErrorCell err = 0;
    CoreServices* made = make(&err, globals->textEngine(), &player);
    if (err != 0) {
        // Not stored: the next request starts again.
        destroy(made);
        throwTextEngineError(err, player);
        return nullptr;
    }
    globals->coreServices = made;
    return made;
}

} // namespace cts

namespace vello {

cts::CoreServices* CorePlayer::textEngineServices()
{
    return cts::CoreServices::forPlayer(*this);
}

} // namespace vello
