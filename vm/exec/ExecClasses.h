// The built-in classes whose objects the execution side makes.
//
// Invocation builds Arrays (the rest parameter and the `arguments` object of a method,
// the scopes of `lexicalScopes`) and method closures (`arguments.callee` of a method
// bound to a type). Those classes sit above the execution side, so it reaches them
// through this interface, which the built-in classes implement and register with the
// core's execution manager (`ExecMgr::setClasses`).
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/MachineTypes.h"

#include <cstdint>
#include <span>

namespace ovrik {

class MethodEnv;
class ScriptObject;
class Toplevel;

class ExecClasses {
public:
    virtual ~ExecClasses() = default;

    // A new empty Array of `toplevel`'s Array class, with room for `capacity` elements.
    virtual ScriptObject* newArray(Toplevel* toplevel, uint32_t capacity) = 0;
    // The Array's push: the atom goes to the end of the dense list when that list holds
    // every element, else it is stored at the index equal to the length.
    virtual void pushArray(ScriptObject* array, Atom value) = 0;
    // The Array's length.
    virtual uint32_t arrayLength(ScriptObject* array) = 0;
    // The elements the Array holds in its dense list, from index 0.
    virtual std::span<const Atom> denseElements(ScriptObject* array) = 0;
    // A new Array of `toplevel`'s Array class holding the values of a signature word, or
    // of a code text ended by the end code, each boxed by its type code: compiled code's
    // array literals. By default the values are boxed into a list and pushed one by one.
    virtual ScriptObject* newArrayFromSignature(Toplevel* toplevel, uint32_t signature, MethodEnv* env,
                                                const ArgWord* values);
    virtual ScriptObject* newArrayFromSignatureText(Toplevel* toplevel, const uint8_t* codes, MethodEnv* env,
                                                    const ArgWord* values);
    // A method closure of `toplevel`'s MethodClosure class that calls `env` on `receiver`.
    virtual ScriptObject* newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver) = 0;
};

} // namespace ovrik
