// The native half of vello.display.Graphics: so far lineStyle, which records its call
// and draws nothing.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class GraphicsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class GraphicsObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    void lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode, String* caps,
                   String* joints, double miterLimit);
};

} // namespace ovrik
