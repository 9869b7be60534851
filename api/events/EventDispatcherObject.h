// The native half of vello.events.EventDispatcher: so far the two listener entry points,
// which are virtual, so that a dispatcher with a C++ type of its own (the stage, the
// native application) answers them itself through the same native row. They record
// their calls rather than keep listener lists.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/FunctionObject.h"

#include <cstdint>

namespace ovrik {

class EventDispatcherClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class EventDispatcherObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    virtual void addListener(String* type, FunctionObject* listener, bool useCapture, int32_t priority,
                             bool useWeakReference);
    virtual void removeListener(String* type, FunctionObject* listener, bool useCapture);
};

inline ScriptObject* EventDispatcherClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) EventDispatcherObject(ivtable, prototype);
}

} // namespace ovrik
