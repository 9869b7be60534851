// The player's half of the text engine's services: the record of the player's globals,
// made once and stored there only when complete, its owner the player that asked first;
// a player without globals keeps one of its own. Every record is made with this
// platform's fallback font lists.
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/script3/TextEngineErrors.h"
#include "player/textfields/EDevice.h"

#include "text/layout/CoreServices.h"

namespace cts {

namespace {

// A complete record over `lock`, or null (the error raised) when it cannot be made.
CoreServices* makeComplete(const EngineLock& lock, vello::CorePlayer& player)
{
    ErrorCell err = 0;
    CoreServices* made = CoreServices::make(&err, lock, &player);
    if (err == 0)
        vello::registerPlatformFallbackFonts(*made, &err);
    if (err != 0) {
        // Not kept: the next request starts again.
        CoreServices::destroy(made);
        throwTextEngineError(err, player);
        return nullptr;
    }
    return made;
}

} // namespace

CoreServices* CoreServices::forPlayer(vello::CorePlayer& player)
{
    vello::CoreGlobals* globals = player.globals();
    if (!globals)
        return nullptr;
    if (!globals->coreServices)
        globals->coreServices = makeComplete(globals->textEngine(), player);
    return globals->coreServices;
}

} // namespace cts

namespace vello {

cts::CoreServices* CorePlayer::textEngineServices()
{
    if (globals())
        return cts::CoreServices::forPlayer(*this);
    if (!m_ownTextEngine)
        m_ownTextEngine = std::make_unique<OwnTextEngine>();
    if (!m_ownTextEngine->services)
        m_ownTextEngine->services = cts::makeComplete(m_ownTextEngine->lock(), *this);
    return m_ownTextEngine->services;
}

} // namespace vello
