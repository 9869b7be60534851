// The native half of vello.display.DisplayObjectContainer: so far its mouseChildren
// flag, a bit of the interactive flag word.
#pragma once

#include "api/display/InteractiveObject.h"

namespace ovrik {

class ContainerClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ContainerObject : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;

    bool get_mouseChildren() const { return (m_displayFlags & kMouseChildren) != 0; }
};

inline ScriptObject* ContainerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ContainerObject(ivtable, prototype);
}

} // namespace ovrik
