// The native types of vello.media.CameraUI. Stand-in: the class and its instances are
// bare until the camera interface comes; `isSupported` and `internalLaunch` are declared
// unimplemented in the block meanwhile. The class object holds the class's static slot
// (`kInvalidParamError`).
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class CameraUIClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::CameraUI_class m_slots;
};

class CameraUIObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
};

inline ScriptObject* CameraUIClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CameraUIObject(ivtable, prototype);
}

} // namespace ovrik
