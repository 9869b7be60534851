// What the pool and method information ask of the type system.
//
// Types (`Traits`) are made by the instance, class and script readers and found by
// name through the pool's domain. The pool resolves type names, builds signatures and
// prints method names through this interface, so that it reads a type only through the
// questions below; the readers record the block's definitions through it, as the
// domain manager keeps them.
#pragma once

#include <cstdint>

namespace ovrik {

class MethodInfo;
class Multiname;
class Namespace;
class PoolObject;
class String;
class Traits;
class VerifyErrorThrower;

// The built-in type byte of a type: 0 stands for the any type, and types the built-in
// block does not name have kNotBuiltin.
namespace builtin_type {
inline constexpr uint8_t kAny = 0;
inline constexpr uint8_t kBoolean = 2;
inline constexpr uint8_t kInt = 7;
inline constexpr uint8_t kNamespace = 10;
inline constexpr uint8_t kNumber = 12;
inline constexpr uint8_t kObject = 13;
inline constexpr uint8_t kString = 16;
inline constexpr uint8_t kUint = 17;
inline constexpr uint8_t kVector = 18;
inline constexpr uint8_t kVoid = 23;
inline constexpr uint8_t kNotBuiltin = 26;
} // namespace builtin_type

namespace traits_kind {
inline constexpr uint8_t kInstance = 0;
inline constexpr uint8_t kClass = 1;
inline constexpr uint8_t kScript = 2;
inline constexpr uint8_t kActivation = 4;
inline constexpr uint8_t kInterface = 7;
} // namespace traits_kind

class AbcTypeSystem {
public:
    virtual ~AbcTypeSystem() = default;

    // The type named by the plain (not parameterised) multiname `index` of `pool`,
    // looked up through the pool's resolution cache, its domain and its own named
    // types; null when no type has that name. A name that two namespaces of its set
    // resolve differently raises ReferenceError 1008 through `thrower`, or gives null
    // without one.
    virtual Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower* thrower) = 0;

    // The type of the core's built-in table with that built-in type byte, null while
    // the built-in block has not named it.
    virtual Traits* builtinType(uint8_t builtinTypeByte) const = 0;

    // `base` applied to one type parameter (null for the any type); null when `base`
    // takes no parameter.
    virtual Traits* applyTypeParameter(Traits* base, Traits* parameter, VerifyErrorThrower* thrower) = 0;

    virtual uint8_t builtinTypeOf(const Traits* type) const = 0;
    virtual uint8_t kindOf(const Traits* type) const = 0;
    // The type's printable name, as messages and method names show it.
    virtual String* printableNameOf(const Traits* type) = 0;
    // The type's initialiser, null before it is bound.
    virtual MethodInfo* initialiserOf(const Traits* type) const = 0;
    // The initialiser of the script that defines `name` for code of `pool`; null when
    // none does, the ambiguity mark when two namespaces of a set find different ones.
    virtual MethodInfo* findScript(PoolObject* pool, const Multiname& name) = 0;

    // --- Definitions, as the domain manager records them ---

    // Enters `type` into `pool`'s table of named types under (name, ns), unless the
    // name already resolves for the pool: the first definition wins.
    virtual void addNamedType(PoolObject& pool, String* name, Namespace* ns, Traits* type) = 0;
    // Records that a script of `pool`, whose initialiser is `scriptInit`, defines
    // (name, ns); the script runs when the name is first looked up.
    virtual void addNamedScript(PoolObject& pool, String* name, Namespace* ns, MethodInfo* scriptInit) = 0;
    // Adds `type` to the named types of `pool`'s domain, unless the domain already
    // resolves (name, ns).
    virtual void addDomainType(PoolObject& pool, String* name, Namespace* ns, Traits* type) = 0;
};

} // namespace ovrik
