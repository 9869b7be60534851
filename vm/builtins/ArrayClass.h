// The class object of Array: the factories every native makes arrays with, and the
// generic array natives behind the prototype functions.
//
// The natives work on any object through its public `length` (read through the
// toplevel's property get, so getters run, and read once per call) and its element
// operations, so the prototype functions apply to array-like objects; a real array
// whose length equals its dense count takes one-step paths on its storage. Each
// native has a fixed answer for a receiver that is not an object. The vector classes
// share `every`, `some`, `forEach`, `sort` and `objectLength` through the forms that
// take the toplevel.
#pragma once

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/exec/MachineTypes.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class ExecClasses;
class MethodEnv;
class String;
class Toplevel;

class ArrayClass : public ClassClosure {
public:
    // The option bits of sort and sortOn.
    static constexpr int32_t kCaseInsensitive = 1;
    static constexpr int32_t kDescending = 2;
    static constexpr int32_t kUniqueSort = 4;
    static constexpr int32_t kReturnIndexedArray = 8;
    static constexpr int32_t kNumeric = 16;

    // Registers the class in its toplevel and makes the prototype, an empty array whose
    // delegate is Object's prototype.
    explicit ArrayClass(VTable* cvtable);

    // Calling Array constructs, as `new` does.
    Atom call(int32_t argc, Atom* argv) override;
    // An empty array of `ivtable` (Array or a subclass).
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Factories ---

    // The Array class of `toplevel`.
    static ArrayClass* of(Toplevel* toplevel);
    // An empty array with room for `capacity` elements.
    ArrayObject* newArray(uint32_t capacity = 0);
    // An array of `count` atoms, its length `count`.
    ArrayObject* newArrayFromAtoms(const Atom* atoms, uint32_t count);
    // Compiled code's array literal: one element per value, boxed by its type code (a
    // signature word or a type-code text, as vm/exec/TypedValueLists.h reads them).
    ArrayObject* newArrayFromArgWord(uint32_t signature, MethodEnv* env, const ArgWord* values);
    ArrayObject* newArrayFromArgText(const uint8_t* codes, MethodEnv* env, const ArgWord* values);

    // The public `length` of the object `o`, through ToInt32, as unsigned.
    static uint32_t objectLength(Toplevel* toplevel, Atom o);
    uint32_t objectLength(Atom o) { return objectLength(toplevel(), o); }
    // The public property `name` of the object `o` through the toplevel (getters run),
    // and whether `o` has it (a binding of its type or a dynamic property).
    static Atom getPublicProperty(Toplevel* toplevel, Atom o, String* name);
    static bool hasPublicProperty(Toplevel* toplevel, Atom o, String* name);

    // --- Natives: the receiver of the prototype function comes first ---

    Atom _pop(Atom o);
    Atom _reverse(Atom o);
    ArrayObject* _concat(Atom o, ArrayObject* args);
    Atom _shift(Atom o);
    ArrayObject* _slice(Atom o, double begin, double end);
    uint32_t _unshift(Atom o, ArrayObject* args);
    ArrayObject* _splice(Atom o, ArrayObject* args);
    Atom _sort(Atom o, ArrayObject* args) { return sort(toplevel(), o, args); }
    Atom _sortOn(Atom o, Atom fieldNames, Atom sortOptions);
    int32_t _indexOf(Atom o, Atom value, int32_t position);
    int32_t _lastIndexOf(Atom o, Atom value, int32_t position);
    bool _every(Atom o, ScriptObject* fn, Atom receiver) { return every(toplevel(), o, fn, receiver); }
    bool _some(Atom o, ScriptObject* fn, Atom receiver) { return some(toplevel(), o, fn, receiver); }
    void _forEach(Atom o, ScriptObject* fn, Atom receiver) { forEach(toplevel(), o, fn, receiver); }
    ArrayObject* _filter(Atom o, ScriptObject* fn, Atom receiver);
    ArrayObject* _map(Atom o, ScriptObject* fn, Atom receiver);

    // The forms the vector classes share.
    static bool every(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver);
    static bool some(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver);
    static void forEach(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver);
    static Atom sort(Toplevel* toplevel, Atom o, ArrayObject* args);

    builtin::slots::Array_class m_slots;
};

// The classes the execution side makes (rest and `arguments` arrays, method closures),
// registered with a core's execution manager where the built-in block is read.
ExecClasses& builtinExecClasses();

} // namespace ovrik
