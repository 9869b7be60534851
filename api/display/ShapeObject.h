// The native half of vello.display.Shape, a display object that only draws: a Shape the
// timeline places keeps the node the player made for it, while one that script makes
// gets a node of its own at once, over one empty placeholder shape per movie. Its
// Graphics is made on first read and bound to the Shape's node.
#pragma once

#include "api/display/DisplayObject.h"
#include "api/display/GraphicsObject.h"

#include <cstdint>

namespace vello {
class SObject;
}

namespace ovrik {

class ShapeClass : public DisplayObjectClassBase {
public:
    // `new Shape()` is allowed (the player-only flag stays clear); the prototype is a
    // plain Object.
    explicit ShapeClass(VTable* cvtable);
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShapeObject : public DisplayObject {
public:
    // The character of the placeholder shape script-made Shapes draw from, in the
    // dictionary of the movie whose code made them.
    static constexpr uint16_t kPlaceholderShapeId = 65528;

    using DisplayObject::DisplayObject;
    ~ShapeObject() override;

    // The Shape's constructor part, after the display object's: no Graphics yet, and a
    // Shape no node waited for gets a placeholder node, bound without the timeline's
    // flag. SecurityError NoSecurityContext when no script code runs; a movie that cannot
    // make the placeholder character leaves the Shape without a node.
    void constructShape();
    // A new node for `shape` over its movie's placeholder shape, made on first use; in no
    // parent. Null when the character cannot be made.
    static vello::SObject* createPlaceholderSObject(ShapeObject* shape);

    // Made on first read (as the player constructs it, with no arguments) and bound to
    // the Shape's node; the same object on every later read.
    GraphicsObject* get_graphics();

    // The node went: the Graphics no longer draws into it either.
    void forgetNode() override;

    // Counted.
    GraphicsObject* m_graphics = nullptr;
};

inline ScriptObject* ShapeClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShapeObject(ivtable, prototype);
}

} // namespace ovrik
