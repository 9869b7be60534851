// STAND-INS for the display API natives: the hooks of the display-object side the script
// bridge relies on that later natives fill. Each player core holds one
// (`PlayerAvmCore::displayObjects`). The object's learning of the stage is a hook a test
// fills and records through; a Loader hears of its content through the movie's
// `LoaderLink` (player/movie/LoaderLink.h); frame scripts are the
// clips' own (player/display/DisplayObjectLink.h). (An object and its node are linked directly:
// `ovrik::DisplayObject::node`, `ovrik::DisplayObject::ofNode`; a root movie's LoaderInfo
// hears of its movie through `PlayerAvmCore::rootLoaderInfoProgress`,
// `rootLoaderInfoInit` and `rootLoaderInfoIOError`.)
#pragma once

#include <cstdint>
#include <functional>

namespace ovrik {
class AvmCore;
class ScriptObject;
}

namespace vello {

struct DisplayObjectStandIn {
    // The stand-in of a player core; null for no core or another kind of core.
    static DisplayObjectStandIn* of(ovrik::AvmCore* core);
    // Forgets the hooks.
    void reset();

    // The object learns its stage.
    std::function<void(ovrik::ScriptObject*)> learnStage;
};

} // namespace vello
