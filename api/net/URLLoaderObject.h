// The native half of vello.net.URLLoader, which is compiled ActionScript over a
// URLStream (api/display-compiled/NetBodies.cpp): only the object's layout, whose five
// variables native and compiled code share, and the class object.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class URLLoaderClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class URLLoaderObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // Lets go of the stream, the data format and the data, in that order, then the
    // dispatcher's part.
    ~URLLoaderObject() override;

    playerglobal::slots::URLLoader_instance m_slots;
};

} // namespace ovrik
