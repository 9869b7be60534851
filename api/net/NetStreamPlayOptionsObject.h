// The native half of vello.net.NetStreamPlayOptions, the parameter object of a stream's
// play2 and preloadEmbeddedData: the instance (a bridge object that copies what it hands
// the older engine, with the six variables as its slots) and the class object, and the
// conversion that copies such an object into a fresh older-engine object before a stream
// command reads it.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

namespace vello {
class ScriptAtom;
}

namespace ovrik {

class PlayerToplevel;

class NetStreamPlayOptionsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class NetStreamPlayOptionsObject : public AvmBridgeObject {
public:
    // The bridge flag set: values handed on are copied, never wrapped.
    NetStreamPlayOptionsObject(VTable* vtable, ScriptObject* delegate);
    // Lets go of the three Strings, then the bridge's part.
    ~NetStreamPlayOptionsObject() override;

    playerglobal::slots::NetStreamPlayOptions_instance m_slots;
};

// `value` as a fresh older-engine object into `out` (overwritten, not released): null
// and undefined give null, any other non-object undefined; an object gives a plain
// object holding, under their names, its declared variables (its class's and its bases',
// no constants or accessors) and then its dynamic properties, each converted by copy
// through one table, so that an object met again (itself included) is the one copy. The
// out pointer.
vello::ScriptAtom* convertObjectToScriptObject(vello::ScriptAtom* out, PlayerToplevel* toplevel, Atom value);

} // namespace ovrik
