// The native half of vello.display.Sprite: nothing of its own yet.
#pragma once

#include "api/display/ContainerObject.h"

namespace ovrik {

class SpriteClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SpriteObject : public ContainerObject {
public:
    using ContainerObject::ContainerObject;
};

inline ScriptObject* SpriteClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SpriteObject(ivtable, prototype);
}

} // namespace ovrik
