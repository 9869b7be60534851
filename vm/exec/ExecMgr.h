// How methods run, as the rest of the machine asks for it.
//
// The core holds one execution manager. The block reader binds every method through it
// (the MethodBinder operations), making an environment asks it for the environment's
// first entry, and `Function.call` and `Function.apply` call through it with atoms.
// BaseExecMgr is the implementation.
#pragma once

#include "vm/abc/MethodBinder.h"
#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class AbcEnv;
class ExecClasses;
class MethodEnv;
class ScriptObject;
class Toplevel;
class VTable;

// The three implementation words of a method (MethodInfo::implementationWord): its
// typed entry once prepared (the argument thunk of a native, the invoker of compiled
// code), its code (the native function, or the compiled method's call shim), and the
// native's receiver adjustment.
inline constexpr int kThunkWord = 0;
inline constexpr int kImplementationWord = 1;
inline constexpr int kAdjustmentWord = 2;

class ExecMgr : public MethodBinder {
public:
    ~ExecMgr() override = default;

    // Sets a new environment's entry word to its first-call entry.
    virtual void initEnvEntry(MethodEnv* env) = 0;
    // The method environments of `vtable` are all made.
    virtual void vtableResolved(VTable* vtable) = 0;
    // `abcEnv` is ready to run in `toplevel`.
    virtual void abcPrepared(Toplevel* toplevel, AbcEnv* abcEnv) = 0;
    // Calls `env`'s method on `receiver` with the elements of `array` as arguments.
    virtual Atom applyArray(MethodEnv* env, Atom receiver, ScriptObject* array) = 0;
    // Calls `env`'s method on `receiver` with `argc` atoms.
    virtual Atom callArgs(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv) = 0;

    // The classes whose objects invocation makes; null until the built-in classes
    // register them.
    ExecClasses* classes() const { return m_classes; }
    void setClasses(ExecClasses* classes) { m_classes = classes; }

private:
    ExecClasses* m_classes = nullptr;
};

} // namespace ovrik
