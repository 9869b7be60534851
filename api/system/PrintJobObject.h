// The native half of vello.printing.PrintJob: a bridge object bound to the movie whose
// code made it, carrying the script's one variable (the stub properties); every member
// is compiled code, since there is no printer to reach.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

class PrintJobClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class PrintJobObject : public AvmBridgeObject {
public:
    PrintJobObject(VTable* vtable, ScriptObject* delegate);

    playerglobal::slots::PrintJob_instance m_slots;
};

} // namespace ovrik
