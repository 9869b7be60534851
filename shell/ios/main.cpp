// The program's entry point. On the target it hands control to the application
// framework; here it brings up what the runtime has so far and says what it cannot do.
#include "api/display-compiled/playerglobal_module.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"

#include "vm/core/ExceptionRecord.h"

#include "memory/GCHeap.h"

#include <cstdio>
#include <memory>

namespace {

// The player's start-up: a headless Linux player, and its virtual machine core, which
// reads the built-in library and the player-global library (whose binding record the
// shell hands it). Answers whether it got that far.
bool startPlayer()
{
    // Movies make the player's virtual machine over this library.
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    vello::CTGlobals globals;
    globals.factories.player = &vello::LinuxPlayer::createHeadless;
    globals.init();
    vello::CorePlayer* player = globals.createPlayer(nullptr);
    if (!player) {
        std::fprintf(stderr, "The player could not be made.\n");
        return false;
    }
    bool read = false;
    const bool entered = vello::runPlayerEntry(player, [&] {
        try {
            ovrik::PlayerAvmCore core(player->gc(), player, true, &ovrik::playerglobal::bindingInfo());
            read = core.playerGlobalPool() != nullptr;
        } catch (const ovrik::ScriptException&) {
            std::fprintf(stderr, "Reading the libraries raised an error.\n");
        }
    });
    const bool started = entered && read;
    if (!started)
        std::fprintf(stderr, "The virtual machine could not start.\n");
    player->shutdown();
    vello::CorePlayer::destroy(player);
    return started;
}

} // namespace

int main(int, char**)
{
    std::printf("Tarmo runtime\n");
    if (!Gelmo::GCHeap::create({})) {
        std::fprintf(stderr, "The page heap could not be reserved.\n");
        return 1;
    }
    const bool started = startPlayer();
    Gelmo::GCHeap::destroy();
    if (!started)
        return 1;
    std::printf("The player started: its virtual machine core read the built-in and player-global libraries.\n");
    std::printf("The player is not built yet: there is no movie to play in this build.\n");
    return 0;
}
