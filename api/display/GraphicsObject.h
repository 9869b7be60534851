// The native half of vello.display.Graphics: the node it draws into (its Shape's), and so
// far lineStyle, which records its call and draws nothing.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class SObject;
}

namespace ovrik {

class DisplayObject;

class GraphicsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class GraphicsObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    void lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode, String* caps,
                   String* joints, double miterLimit);

    // The node of the display object whose Graphics this is, set once that object makes
    // it; not counted (the display object lets go of it with its node).
    Gelmo::WriteBarrier<vello::SObject> m_sobject;

    // The Graphics a Shape or Sprite keeps counted in `slot`: made on first use, bound to
    // the owner's node.
    static GraphicsObject* ofOwner(DisplayObject* owner, GraphicsObject** slot);
    // The owner's node goes: a Graphics bound to it draws into nothing from now on.
    static void forgetOwnerNode(GraphicsObject* graphics, const vello::SObject* node);
};

inline ScriptObject* GraphicsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) GraphicsObject(ivtable, prototype);
}

} // namespace ovrik
