// The native half of vello.display.Sprite: so far the default of its tabEnabled.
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

    // The stored "tabEnabled" flag, else the sprite's buttonMode.
    bool getTabEnabled() const { return flagProperty(kTabEnabled, (m_displayFlags & kButtonMode) != 0); }
};

inline ScriptObject* SpriteClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SpriteObject(ivtable, prototype);
}

} // namespace ovrik
