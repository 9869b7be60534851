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
//
// In verify-all mode (tests only; the runtime never switches it on) preparing a pool
// verifies everything its scripts can reach: the manager keeps two work lists, of
// methods and of types, that the verify-all writer and `abcPrepared` fill and
// `verifyPending` drains.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MachineTypes.h"

#include "memory/GCObject.h"
#include "memory/List.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodInfo;
class MethodSignature;
class ScriptObject;
class Toplevel;
class Traits;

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
    // In verify-all mode only: queues the pool's script types, then verifies what they
    // reach (`verifyPending`).
    void abcPrepared(Toplevel* toplevel, AbcEnv* abcEnv) override;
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

    // --- Verify-all ----------------------------------------------------------------

    // The verify-all loop. In cycles: every pending type's initialiser and methods are
    // queued; then every pending method is prepared (verified), the last queued first,
    // except one that has no scope chain yet, which waits for a later cycle; the loop
    // ends with a cycle that verifies nothing. A VerifyError leaves it at once.
    void verifyPending(Toplevel* toplevel, AbcEnv* abcEnv);
    // Appends `type` to the pending types unless it is an interface or listed already.
    void queueTraits(Traits* type);
    // Marks `method` queued and appends it, unless it is marked verified or queued.
    void queueMethod(MethodInfo* method);
    const Gelmo::List<MethodInfo*>& pendingMethods() const { return m_pendingMethods; }
    const Gelmo::List<Traits*>& pendingTraits() const { return m_pendingTraits; }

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

    // Verifies and marks each pending method that has its scope chain; the others go
    // to `deferred`. Answers how many were verified.
    uint32_t verifyPendingMethods(Toplevel* toplevel, AbcEnv* abcEnv, Gelmo::List<MethodInfo*>& deferred);
    void queueMethodsOfPendingTraits(Toplevel* toplevel);

    AvmCore* m_core;
    // Declared in this order so that the types' list goes first.
    Gelmo::List<MethodInfo*> m_pendingMethods;
    Gelmo::List<Traits*> m_pendingTraits;
};

} // namespace ovrik
