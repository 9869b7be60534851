// STAND-INS for the display API natives: the hooks of the display-object side the script
// bridge relies on that later natives fill. Each player core holds one
// (`PlayerAvmCore::displayObjects`). The object's frame-script query, run and frame
// change, its learning of the stage, and a Loader's content and finish are hooks a test
// fills and records through. (An object and its node are linked directly:
// `ovrik::DisplayObject::node`, `ovrik::DisplayObject::ofNode`.)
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

    // Whether the object has a frame script for `frame` of its timeline; unset: none.
    std::function<bool(ovrik::ScriptObject*, int32_t frame)> hasFrameScript;
    // Runs that frame script (it may throw a script exception).
    std::function<void(ovrik::ScriptObject*, int32_t frame)> runFrameScript;
    // Carries out the frame change the script asked for.
    std::function<void(ovrik::ScriptObject*)> applyFrameChange;
    // A Loader is given its content, and finishes its load; a root's LoaderInfo finishes.
    std::function<void(LoaderObjectStandIn*, ovrik::ScriptObject*)> loaderContent;
    std::function<void(LoaderObjectStandIn*)> loaderFinish;
    std::function<void(ovrik::ScriptObject*)> loaderInfoFinish;
    // A root's LoaderInfo dispatches a progress event with its own counts; false when
    // the root has no LoaderInfo.
    std::function<bool(ovrik::ScriptObject*)> loaderInfoProgress;
    // The object learns its stage.
    std::function<void(ovrik::ScriptObject*)> learnStage;
};

} // namespace vello
