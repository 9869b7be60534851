// The execution manager: how every method runs.
//
// There is no bytecode interpreter. A method runs through its native implementation
// (reached through its argument thunk) or through its compiled code (reached through
// the compiled-code invoker); a method with neither fails on its first call.
//
// Every method has two entries: the typed entry (environment, argument count, argument
// area in the declared machine forms) and the atom invoker (environment, argument
// count, atoms with the receiver first). Binding installs first-call entries; the first
// call resolves the method's signature, prepares the method and installs its final
// entries, and an environment's entry word copies the final typed entry on its first
// use. Preparation happens once; preparing again installs the same entries.
//
// Temporary argument areas live on the machine stack up to 4000 bytes and in the
// collector's scratch memory above that.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MachineTypes.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodInfo;
class MethodSignature;
class ScriptObject;
class Toplevel;

namespace method_flag {
// Set by the execution manager on a method it prepared without code.
inline constexpr uint32_t kPreparedWithoutCode = 0x2000000;
} // namespace method_flag

class BaseExecMgr final : public Gelmo::GCFinalizedObject, public ExecMgr {
public:
    explicit BaseExecMgr(AvmCore* core);
    // A manager for `core`, installed as its execution manager.
    static BaseExecMgr* create(AvmCore* core);

    // --- ExecMgr -------------------------------------------------------------------

    // With an entry: the thunk, implementation and adjustment words; then the first-call
    // entries when the signature is resolved already (else they come with it).
    void bindMethod(MethodInfo& method, const MethodEntry* entry) override;
    void signatureResolved(MethodInfo& method, const MethodSignature& signature) override;
    void initEnvEntry(MethodEnv* env) override;
    void vtableResolved(VTable*) override {}
    // Only the whole-pool verify mode, which this system never switches on, does
    // anything here.
    void abcPrepared(Toplevel*, AbcEnv*) override {}
    // Sets up the module's lazy values for this core's collector: values another
    // collector computed are forgotten, new ones are rooted here.
    void moduleEnvironmentMade(AbcEnv& env) override;
    Atom applyArray(MethodEnv* env, Atom receiver, ScriptObject* array) override;
    Atom callArgs(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv) override;

    // --- Entries -----------------------------------------------------------------

    // An environment's first entry: copies the method's typed entry into the
    // environment and calls it.
    static ArgWord delegateEntry(MethodEnv* env, int32_t argc, ArgWord* argv);
    // The first-call entries: prepare the method, then call its new entry.
    static ArgWord firstCallTyped(MethodEnv* env, int32_t argc, ArgWord* argv);
    static ArgWord firstCallTypedDouble(MethodEnv* env, int32_t argc, ArgWord* argv);
    static Atom firstCallAtoms(MethodEnv* env, int32_t argc, Atom* argv);
    // The atom invoker of every method with native or compiled code: checks the count,
    // converts the atoms to an argument area, calls the typed entry, boxes the result.
    static Atom invokeWithAtoms(MethodEnv* env, int32_t argc, Atom* argv);
    // Typed entries while a debugger exists: a call-stack entry and the debugger's
    // hooks around the method's thunk.
    static ArgWord debugEnterTyped(MethodEnv* env, int32_t argc, ArgWord* argv);
    static ArgWord debugEnterDouble(MethodEnv* env, int32_t argc, ArgWord* argv);
    // The atom invokers of methods without code, by initialiser and typed parameters:
    // each checks the count (ArgumentError 1063), the typed ones coerce the arguments,
    // the initialiser ones first set the receiver's slot defaults, and all raise
    // VerifyError 1107. A method without code never runs.
    static Atom noCodeInvoker(MethodEnv* env, int32_t argc, Atom* argv);
    static Atom noCodeInvokerTyped(MethodEnv* env, int32_t argc, Atom* argv);
    static Atom noCodeInitInvoker(MethodEnv* env, int32_t argc, Atom* argv);
    static Atom noCodeInitInvokerTyped(MethodEnv* env, int32_t argc, Atom* argv);
    // The typed entry of a method without code: the same errors as its atom invoker.
    static ArgWord noCodeTypedEntry(MethodEnv* env, int32_t argc, ArgWord* argv);
    // The atom invoker of whole-pool verification without running: undefined.
    static Atom verifyOnlyInvoker(MethodEnv* env, int32_t argc, Atom* argv);

    // Sets every slot of `object` whose declared default is not what zeroed memory
    // holds, from the declaring type of `env`'s method.
    static void initObj(MethodEnv* env, ScriptObject* object);

private:
    template <bool Initialiser, bool Typed>
    static Atom noCodeStub(MethodEnv* env, int32_t argc, Atom* argv);

    static void prepareMethod(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv);
    static void prepareNoCodeMethod(MethodInfo* method, Toplevel* toplevel, MethodSignature* signature,
                                    AbcEnv* abcEnv);
    static void verifyMethod(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcEnv* abcEnv);
    static Atom callTypedAndBox(MethodEnv* env, int32_t argc, ArgWord* argv, const MethodSignature* signature);
    template <class Arguments>
    static Atom invokeWithArguments(MethodEnv* env, Atom receiver, int32_t argc, const Arguments& arguments);

    AvmCore* m_core;
};

} // namespace ovrik
