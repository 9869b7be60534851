// The machine forms of ActionScript values, as they cross calls between compiled
// methods, the support library, the invokers and natives.
//
// Every value that crosses such a call travels in the form of its static type: an int
// as a signed 32-bit integer, a uint unsigned, a Number as a double, a Boolean as 0 or
// 1, a String or Namespace as its pointer (null for null), the untyped and Object
// values as atoms (an Object never holds undefined: it becomes null), every other class
// type as the object's pointer. A void result is the undefined atom.
//
// Argument areas, call blocks and value lists are arrays of `ArgWord`: one 64-bit word
// per value, whatever its form, so that a pointer, an atom and a double all fit and no
// value needs two words or alignment padding. An int is stored sign-extended, a uint
// and a Boolean zero-extended, a Number as the bits of its double.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/Traits.h"

#include <bit>
#include <cstdint>

namespace ovrik {

class MethodEnv;

using ArgWord = uint64_t;
static_assert(sizeof(void*) <= sizeof(ArgWord) && sizeof(double) == sizeof(ArgWord),
              "every machine form fits one word");

inline ArgWord wordOfInt(int32_t value) { return ArgWord(int64_t(value)); }
inline ArgWord wordOfUint(uint32_t value) { return ArgWord(value); }
inline ArgWord wordOfBool(bool value) { return value ? 1 : 0; }
inline ArgWord wordOfDouble(double value) { return std::bit_cast<ArgWord>(value); }
inline ArgWord wordOfAtom(Atom atom) { return ArgWord(atom); }
inline ArgWord wordOfPointer(const void* pointer) { return ArgWord(reinterpret_cast<uintptr_t>(pointer)); }

inline int32_t intOfWord(ArgWord word) { return int32_t(uint32_t(word)); }
inline uint32_t uintOfWord(ArgWord word) { return uint32_t(word); }
inline double doubleOfWord(ArgWord word) { return std::bit_cast<double>(word); }
inline Atom atomOfWord(ArgWord word) { return Atom(word); }
template <class T>
T* pointerOfWord(ArgWord word)
{
    return reinterpret_cast<T*>(uintptr_t(word));
}

// The typed entry of a method: its environment, the number of arguments (the receiver
// not counted) and the argument area, receiver first; the result in the machine form
// of the declared return type (a Number as the bits of its double).
using TypedEntry = ArgWord (*)(MethodEnv* env, int32_t argc, ArgWord* argv);

enum class MachineForm : uint8_t {
    // An atom, as it is (the untyped type).
    Atom,
    // An atom that is never undefined (Object).
    ObjectAtom,
    Boolean,
    Int,
    Uint,
    Number,
    String,
    Namespace,
    // The undefined atom (void results).
    Void,
    // An object pointer (every other class or interface type).
    Pointer,
};

constexpr MachineForm machineFormOf(BuiltinType builtin)
{
    switch (builtin) {
    case BuiltinType::Any:
        return MachineForm::Atom;
    case BuiltinType::Object:
        return MachineForm::ObjectAtom;
    case BuiltinType::Boolean:
        return MachineForm::Boolean;
    case BuiltinType::Int:
        return MachineForm::Int;
    case BuiltinType::Uint:
        return MachineForm::Uint;
    case BuiltinType::Number:
        return MachineForm::Number;
    case BuiltinType::String:
        return MachineForm::String;
    case BuiltinType::Namespace:
        return MachineForm::Namespace;
    case BuiltinType::Void:
        return MachineForm::Void;
    default:
        return MachineForm::Pointer;
    }
}

// A type as the value conversions see it. The built-in byte decides the machine form;
// the Traits, when there is one, is what a coercion to a class type checks against.
// The untyped type has neither; a type named by a type code has only its byte.
struct ValueType {
    Traits* traits = nullptr;
    BuiltinType builtin = BuiltinType::Any;

    static ValueType of(Traits* type) { return {type, type ? type->builtinType() : BuiltinType::Any}; }
    static constexpr ValueType any() { return {}; }
    static constexpr ValueType ofBuiltin(BuiltinType builtin) { return {nullptr, builtin}; }
    static constexpr ValueType voidType() { return ofBuiltin(BuiltinType::Void); }

    MachineForm form() const { return machineFormOf(builtin); }
    bool is(BuiltinType b) const { return builtin == b; }
    bool isVoid() const { return builtin == BuiltinType::Void; }
    // Built-in types are one Traits each, so their bytes decide; other classes are
    // told apart by their Traits.
    bool sameAs(const ValueType& other) const
    {
        return builtin == other.builtin && (builtin != BuiltinType::None || traits == other.traits);
    }
};

// The 4-bit type codes of value lists and signature words; 0 ends a list.
enum class TypeCode : uint8_t {
    End = 0,
    Object = 1,
    Class = 2,
    Function = 3,
    Array = 4,
    String = 5,
    Number = 6,
    Int = 7,
    Uint = 8,
    Boolean = 9,
    // The value is an atom of no particular type.
    Any = 10,
    Namespace = 11,
    VectorInt = 12,
    VectorUint = 13,
    VectorDouble = 14,
    VectorObject = 15,
};

// The type a code stands for: the end code is void, code 10 the untyped type.
constexpr ValueType valueTypeOfCode(TypeCode code)
{
    constexpr BuiltinType kTypes[16] = {
        BuiltinType::Void,      BuiltinType::Object,    BuiltinType::Class,        BuiltinType::Function,
        BuiltinType::Array,     BuiltinType::String,    BuiltinType::Number,       BuiltinType::Int,
        BuiltinType::Uint,      BuiltinType::Boolean,   BuiltinType::Any,          BuiltinType::Namespace,
        BuiltinType::VectorInt, BuiltinType::VectorUint, BuiltinType::VectorDouble, BuiltinType::VectorObject,
    };
    return ValueType::ofBuiltin(kTypes[uint8_t(code) & 15]);
}

} // namespace ovrik
