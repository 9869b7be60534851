// A method bound to the scope chain it runs in.
//
// An environment joins one MethodInfo with the ScopeChain it runs in; it is the last
// argument of every compiled method and the first of almost every routine compiled
// code calls. Its entry word starts as the execution manager's delegate, which on the
// first call copies the method's prepared typed entry into the word, so that every
// later typed call costs one indirect call.
//
// The activation word holds, by its low two bits, what has been built lazily: 0 with a
// zero word nothing; 0 otherwise the activation VTable; 1 the method-closure cache
// alone; 2 a two-word record {activation VTable, method-closure cache}. It only moves
// forward.
#pragma once

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodInfo.h"
#include "vm/core/Atom.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/MachineTypes.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class CallStackEntry;
class ClassClosure;
class CodeContext;
class FunctionObject;
class Multiname;
class ScriptObject;
class String;
class Toplevel;
class VTable;
class WeakKeyHashtable;

class MethodEnv : public Gelmo::GCObject {
public:
    // An environment whose fields the caller fills itself.
    MethodEnv() = default;
    // Binds `method` to `scope`: installs the first-call entry and checks that the
    // method's declaring type is the scope's. A mismatch is a corrupt block: a line on
    // the console and VerifyError 1107.
    MethodEnv(MethodInfo* method, ScopeChain* scope);
    static MethodEnv* create(Gelmo::GC* gc, MethodInfo* method, ScopeChain* scope);

    MethodInfo* method() const { return m_method; }
    ScopeChain* scope() const { return m_scope; }
    Toplevel* toplevel() const { return m_scope->toplevel(); }
    AvmCore* core() const;
    // The code context of the method's pool in its domain.
    CodeContext* codeContext() const { return m_scope->abcEnv()->codeContext(); }
    // The function object whose call runs this environment (for functions made at run
    // time); null otherwise.
    ScriptObject* functionObject() const { return m_function; }

    // Calls the method through the environment's typed entry: `argv` holds the receiver
    // and `argc` arguments in the machine forms of the declared parameter types.
    ArgWord callTyped(int32_t argc, ArgWord* argv) { return reinterpret_cast<TypedEntry>(m_entry)(this, argc, argv); }
    // Runs the method with `argc` arguments after the receiver in argv[0].
    Atom invokeAtoms(int32_t argc, Atom* argv) { return m_method->invoker()(this, argc, argv); }

    // ArgumentError 1063 for a call with `argc` arguments: "Expected" is the number of
    // required parameters, whichever way the count is wrong.
    [[noreturn]] void argcError(int32_t argc);

    // --- Classes ---

    // Makes the class object of `ctraits`, whose types are set up: its VTables linked in
    // scope chains over `outer` that hold `scopes` (one value per scope the class's
    // declaring chain adds), its class object made by its native factory or as a plain
    // class with a prototype, and its class initialiser run. `base` is the base class,
    // null for none: VerifyError 1108 when it is not the instance type's base, TypeError
    // 1009 when the instance type has a base and none is given. Making Object, Class and
    // Vector.<*> records what the toplevel keeps of them.
    ClassClosure* newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer, const Atom* scopes);

    // --- Functions and objects ---

    // Makes a function object of `method`, a function expression bound to its scope
    // type chain: its own environment runs in a chain over `outer` that holds `scopes`
    // (one value per scope the method's chain adds). The environment is the one
    // compiled code finds under the method's id when none was registered before.
    FunctionObject* newFunction(MethodInfo* method, ScopeChain* outer, const Atom* scopes);
    // A new activation object of the method, its slots zeroed; its initialiser does not
    // run. VerifyError 1107 when the method has no activation type.
    ScriptObject* newActivation();
    // A new Object with the `count` name/value pairs whose last word is `last`: the
    // value at last[-2i], its name (a String atom) before it. The last pair is stored
    // first, so of two pairs with one name the first one's value stays.
    ScriptObject* newObject(const Atom* last, uint32_t count);

    // The VTable of the method's activation object, built on the first request; null
    // when the method needs no activation.
    VTable* getActivationVTable();
    VTable* buildActivationVTable();
    // The cache of method closures made from this environment.
    WeakKeyHashtable* getMethodClosureTable();

    // The `arguments` object of a call: an Array of the `argc` atoms after the
    // receiver in argv[0], with a non-enumerable "callee".
    ScriptObject* createArguments(const Atom* argv, int32_t argc);
    // Stores the non-enumerable "callee" on an `arguments` Array compiled code built.
    void setArgumentsCallee(ScriptObject* arguments, Atom receiver);
    // An Array of the scope chain's values, innermost first; null for an empty chain.
    ScriptObject* lexicalScopes();

    // --- Indexed properties of any value ---

    // `receiver[index]`: an object's element (a negative index names its decimal text),
    // else the property of that name along a primitive's class prototype chain.
    // TypeError 1009 and 1010 for null and undefined.
    Atom getIntProperty(Atom receiver, int32_t index);
    // `receiver[index] = value` on an object. Any other receiver refuses the store:
    // ReferenceError 1056 naming the index in the public namespace of this method's pool
    // (TypeError 1009 and 1010 for null and undefined).
    void setIntProperty(Atom receiver, int32_t index, Atom value);
    void setUintProperty(Atom receiver, uint32_t index, Atom value);

    // --- Late-bound names, enumeration, delete and descendants (vm/exec/glue) ---

    // findproperty and findpropstrict: the scope holding `name`, searched in the local
    // scope stack `base`[0, depth) (with-scopes from `withBase` up first; null for none),
    // then `outer` innermost first, then the definitions of the domain. Not found: the
    // global object, undefined for an attribute name, and for the strict form
    // ReferenceError 1065 naming it.
    Atom findProperty(const ScopeChain* outer, const Atom* base, int32_t depth, const Multiname* name, bool strict,
                      const Atom* withBase);
    // The global object of the script that defines `name`, its initialiser run first;
    // else `global` when its prototype chain has the name; else null (1). ReferenceError
    // 1008 for a name two scripts define.
    Atom findGlobalProperty(Atom global, const Multiname* name);
    // `atom` when its type binds `name` or an object of its prototype chain has it, else
    // null (1). TypeError 1009 and 1010 for null and undefined.
    Atom hasPropertyInChain(Atom atom, const Multiname* name);
    // hasnext2: moves `*object` and `*index` to the next enumerable property, along the
    // prototype chain; non-zero while one remains. A negative index changes nothing.
    int32_t hasnext2(Atom* object, int32_t* index);
    // The delete operator: true (13) or false (5). A declared name answers false;
    // ReferenceError 1120 on a primitive; TypeError 1009 and 1010 for null and undefined.
    Atom deleteProperty(Atom object, const Multiname* name);
    // The descendants operator; TypeError 1016 for a value that is not an object.
    Atom getDescendants(Atom object, const Multiname* name);

    // The number of calls made through the debug entries, counted per method id while
    // a debugger exists; 0 for a method without an id.
    uint64_t invocationCount() const;
    // The start of a call made through a debug entry: counts the call.
    void debugEnter();
    // The end of a call made through a debug entry: `entry`, the call's call-stack
    // entry, is popped and marked as exited (depth -1).
    void debugExit(CallStackEntry* entry);

    // Fields in declaration order. The object model's tests fill them directly.
    void* m_entry = nullptr;
    MethodInfo* m_method = nullptr;
    ScopeChain* m_scope = nullptr;
    uintptr_t m_activationOrClosures = 0;
    ScriptObject* m_function = nullptr;

private:
    enum ActivationTag : uintptr_t {
        kActivationVTable = 0,
        kClosureTable = 1,
        kBothRecord = 2,
        kActivationTagMask = 3,
    };
    // The record of tag 2.
    struct ActivationRecord {
        VTable* vtable;
        WeakKeyHashtable* closures;
    };

    ActivationTag activationTag() const { return ActivationTag(m_activationOrClosures & kActivationTagMask); }
    template <class T>
    T* activationPointer() const
    {
        return reinterpret_cast<T*>(m_activationOrClosures & ~uintptr_t(kActivationTagMask));
    }
    void storeBothRecord(VTable* vtable, WeakKeyHashtable* closures);
    void checkDeclaringType();
    // ReferenceError 1056 for an index store on a value that is not an object.
    [[noreturn]] void refuseIndexStore(Atom receiver, String* name);
    [[noreturn]] void declaringTypeMismatch(Traits* declaring, Traits* scopeTraits);
};

} // namespace ovrik
