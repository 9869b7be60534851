// The native half of vello.display.MorphShape: the display object of a morph-shape
// character the timeline places. Script never makes one (the class is final and only the
// player constructs it).
#pragma once

#include "api/display/DisplayObject.h"

namespace ovrik {

class MorphShapeClass : public DisplayObjectClassBase {
public:
    // The player-only flag set: `new MorphShape()` from script is refused.
    explicit MorphShapeClass(VTable* cvtable);
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MorphShapeObject : public DisplayObject {
public:
    using DisplayObject::DisplayObject;

    // The MorphShape's constructor part, after the display object's: the abstract-class
    // check for MorphShape, which no script class reaches while the class is final.
    void constructMorphShape();
};

inline ScriptObject* MorphShapeClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MorphShapeObject(ivtable, prototype);
}

} // namespace ovrik
