// The native half of vello.display.Sprite: nothing of its own yet.
#pragma once

#include "api/display/ContainerObject.h"

namespace ovrik {

class SpriteClass : public ClassClosure {
public:
    explicit SpriteClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
    }
};

class SpriteObject : public ContainerObject {
public:
    SpriteObject(VTable* ivtable, ScriptObject* delegate)
        : ContainerObject(ivtable, delegate)
    {
    }
};

} // namespace ovrik
