// The native types of vello.media.Camera. Stand-in: the class and its instances are bare
// dispatchers until the camera devices come; every native of the class is declared
// unimplemented in the block meanwhile.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

class CameraClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class CameraObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
};

inline ScriptObject* CameraClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CameraObject(ivtable, prototype);
}

} // namespace ovrik
