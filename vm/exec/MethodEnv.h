// A method bound to the scope chain it runs in, as the core uses it.
//
// The execution side makes the environments and owns the rest of the record; the core
// reads the method, the scope and the code context the method runs in, and runs the
// method through its atom invoker.
#pragma once

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodInfo.h"
#include "vm/core/Atom.h"
#include "vm/core/ScopeChain.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class CodeContext;
class ScriptObject;

class MethodEnv : public Gelmo::GCObject {
public:
    MethodInfo* method() const { return m_method; }
    ScopeChain* scope() const { return m_scope; }
    // The code context of the method's pool in its domain.
    CodeContext* codeContext() const { return m_scope->abcEnv()->codeContext(); }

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
