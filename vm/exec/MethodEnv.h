// A method bound to the scope chain it runs in, as the object model calls it.
//
// The execution side makes the environments and owns the rest of the record; the object
// model reads the method and the scope and runs the method through its atom invoker.
#pragma once

#include "vm/abc/MethodInfo.h"
#include "vm/core/Atom.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class ScopeChain;
class ScriptObject;

class MethodEnv : public Gelmo::GCObject {
public:
    MethodInfo* method() const { return m_method; }
    ScopeChain* scope() const { return m_scope; }

    // Runs the method with `argc` arguments after the receiver in argv[0].
    Atom invokeAtoms(int32_t argc, Atom* argv) { return m_method->invoker()(this, argc, argv); }

    // Fields in declaration order.
    void* m_entry = nullptr;
    MethodInfo* m_method = nullptr;
    ScopeChain* m_scope = nullptr;
    uintptr_t m_activationOrClosures = 0;
    ScriptObject* m_function = nullptr;
};

} // namespace ovrik
