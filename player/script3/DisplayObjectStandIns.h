// STAND-INS for the display API natives: the hooks of the display-object side the script
// bridge relies on that later natives fill. Each player core holds one
// (`PlayerAvmCore::displayObjects`). The object's learning of the stage and a Loader's
// content and finish are hooks a test fills and records through; frame scripts are the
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

class LoaderObjectStandIn;

struct DisplayObjectStandIn {
    // The stand-in of a player core; null for no core or another kind of core.
    static DisplayObjectStandIn* of(ovrik::AvmCore* core);
    // Forgets the hooks.
    void reset();

    // A Loader is given its content, and finishes its load.
    std::function<void(LoaderObjectStandIn*, ovrik::ScriptObject*)> loaderContent;
    std::function<void(LoaderObjectStandIn*)> loaderFinish;
    // The object learns its stage.
    std::function<void(ovrik::ScriptObject*)> learnStage;
};

} // namespace vello
