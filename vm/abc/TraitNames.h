// The names of traits as bindings store them.
//
// A trait is named by a qualified name of its block (or, in a block with native tables,
// a name in a namespace set). Its binding is stored under the core's version of its
// first namespace for every API version that any of its namespaces belongs to, so that
// code of each of those versions finds it.
#pragma once

#include <cstdint>

namespace ovrik {

class AvmCore;
class Namespace;
class PoolObject;
class String;
class Traits;
class VerifyErrorThrower;

struct TraitName {
    String* name = nullptr;
    // The namespace the binding is stored under.
    Namespace* ns = nullptr;
};

// Decodes trait name `index` of `pool`. With a toplevel a malformed name raises its
// VerifyError; without one such a name answers false.
bool readTraitName(PoolObject& pool, uint32_t index, VerifyErrorThrower* toplevel, TraitName& out);

// The namespace a binding of `ns` alone is stored under.
Namespace* bindingNamespace(PoolObject& pool, Namespace* ns);

// The public namespace of the API version of `pool`'s block.
Namespace* publicNamespaceFor(PoolObject& pool);

// The class-side type of class `classIndex` of `pool`.
Traits* classTypeOf(PoolObject& pool, uint32_t classIndex);

} // namespace ovrik
