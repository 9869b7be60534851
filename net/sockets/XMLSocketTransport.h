// XML sockets: text messages over TCP, each ended by one zero byte, both ways.
//
// The ActionScript 3 class vello.net.XMLSocket is compiled whole over an internal
// vello.net.Socket (api/display-compiled/SocketBodies.cpp); its native object here only
// holds its three variables.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class XMLSocketClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class XMLSocketObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // Lets go of the receive buffer and the internal socket.
    ~XMLSocketObject() override;

    playerglobal::slots::XMLSocket_instance m_slots;
};

} // namespace ovrik
