// The native half of vello.display.AVM1Movie: the display object of a loaded movie of the
// older engine, made only by the player for the movie's root node. Every object is in the
// player core's list of such objects (player/script3/Avm1MovieList.h) from construction
// to destruction; it detaches its node when it dies (at the latest before the sweep that
// frees it). No channel joins the two engines here: `_interopAvailable` is false and the
// two calls do nothing.
#pragma once

#include "api/display/DisplayObject.h"

#include "api/display-compiled/playerglobal_slots.h"

#include "player/script3/Avm1MovieList.h"

namespace vello {
class SObject;
}

namespace ovrik {

class ByteArrayObject;
class FunctionObject;
class PlayerToplevel;

class AVM1MovieClass : public DisplayObjectClassBase {
public:
    // The player-only flag set: `new AVM1Movie()` from script is refused (2012).
    explicit AVM1MovieClass(VTable* cvtable);
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new AVM1Movie bound to `node`, the root of an older-engine movie; exceptions of
    // the construction propagate after the core forgets the node.
    static ScriptObject* createForNode(PlayerToplevel* toplevel, vello::SObject* node);
};

class AVM1MovieObject : public DisplayObject, public Avm1MovieLink {
public:
    AVM1MovieObject(VTable* vtable, ScriptObject* delegate);
    ~AVM1MovieObject() override;

    // --- Natives ---

    bool get__interopAvailable() { return false; }
    void _callAS2(String*, ByteArrayObject*) {}
    void _setCallAS3(FunctionObject*) {}

    // --- The list ---

    // With a node that shows a timeline and is not being removed: the node is taken out
    // of its parent, and the object forgets it (also when the removal failed).
    void detachNode() override;
    const void* collectedItem() const override { return this; }

    // The compiled members' slot: the callbacks of `addCallback` by name.
    playerglobal::slots::AVM1Movie_instance m_slots;
};

inline ScriptObject* AVM1MovieClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) AVM1MovieObject(ivtable, prototype);
}

} // namespace ovrik
