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
};

inline ScriptObject* GraphicsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) GraphicsObject(ivtable, prototype);
}

} // namespace ovrik
