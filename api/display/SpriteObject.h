// The native half of vello.display.Sprite: nothing of its own yet.
#pragma once

#include "api/display/ContainerObject.h"

namespace ovrik {

class SpriteClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class SpriteObject : public ContainerObject {
public:
    using ContainerObject::ContainerObject;
};

} // namespace ovrik
