// STAND-INS for the display API natives: the display-object side the script
// bridge relies on. Each player core holds one (`PlayerAvmCore::displayObjects`). A
// constructed display object is bound to its node here (and the node holds the object);
// the object's flags byte, its frame-script query, run and frame change, the stage's
// window, and a Loader's content and finish are hooks a test fills and records through.
// (A root movie's LoaderInfo hears of its movie through `PlayerAvmCore::rootLoaderInfoProgress`
// and `rootLoaderInfoInit`.)
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace ovrik {
class AvmCore;
class PlayerAvmCore;
class ScriptObject;
}

namespace vello {

class DisplayList;
class LoaderObjectStandIn;
class SObject;

struct DisplayObjectStandIn {
    // The stand-in of a player core; null for no core or another kind of core.
    static DisplayObjectStandIn* of(ovrik::AvmCore* core);
    // Forgets bindings, flags and hooks.
    void reset();

    // Binds `object` to `node` both ways: the node holds the object counted.
    void bind(ovrik::ScriptObject* object, SObject* node);
    // The node of a display object, or null.
    SObject* nodeOf(const ovrik::ScriptObject* object) const;
    // The object of a node (the node's script object).
    static ovrik::ScriptObject* objectOf(const SObject* node);
    // The stage object's window.
    void bindWindow(ovrik::ScriptObject* stage, DisplayList* window);
    DisplayList* windowOf(const ovrik::ScriptObject* stage) const;
    // The object's flags byte: 0x08 children are queued at once, 0x10 its timeline keeps playing.
    uint8_t flagsOf(const ovrik::ScriptObject* object) const;
    // Whether the object lies on a stage: its node under a display list's root.
    bool isOnStage(const ovrik::ScriptObject* object) const;

    std::unordered_map<const ovrik::ScriptObject*, SObject*> nodes;
    std::unordered_map<const ovrik::ScriptObject*, DisplayList*> windows;
    std::unordered_map<const ovrik::ScriptObject*, uint8_t> flags;

    // Whether the object has a frame script for `frame` of its timeline; unset: none.
    std::function<bool(ovrik::ScriptObject*, int32_t frame)> hasFrameScript;
    // Runs that frame script (it may throw a script exception).
    std::function<void(ovrik::ScriptObject*, int32_t frame)> runFrameScript;
    // Carries out the frame change the script asked for.
    std::function<void(ovrik::ScriptObject*)> applyFrameChange;
    // A Loader is given its content, and finishes its load.
    std::function<void(LoaderObjectStandIn*, ovrik::ScriptObject*)> loaderContent;
    std::function<void(LoaderObjectStandIn*)> loaderFinish;
    // The object learns its stage.
    std::function<void(ovrik::ScriptObject*)> learnStage;
};

// The constructor of a display object: binds it to the core's node under construction.
void bindConstructedDisplayObject(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* object);

} // namespace vello
