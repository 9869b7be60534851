// The core's table of built-in types: the types the machine knows by kind, bound by
// name while the built-in block is read.
//
// Instance types sit at their built-in type byte minus one (slot 0 is Array, byte 1), so
// a type's byte finds its slot; the class sides of the classes whose statics the machine
// calls directly follow, then the empty scope-type chains of the Object and Class types.
// The null and void types are made here, not read: nothing in a block defines them.
//
// The table is filled once, by the read of the first block (the built-in one): the
// reader recognises that read by the empty Class slot. The first base-less type that
// read makes becomes the Object type before the table is bound by name.
#pragma once

#include "vm/core/Traits.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class PoolObject;
class ScopeTypeChain;
class VerifyErrorThrower;

struct BuiltinTypeTable : public Gelmo::GCObject {
    // Slots of the instance types are their built-in type byte minus one.
    static constexpr uint32_t slotOf(BuiltinType type) { return uint32_t(type) - 1; }

    // The class sides.
    enum ClassSlot : uint32_t {
        kMathClass = 25,
        kIntClass = 26,
        kUintClass = 27,
        kNumberClass = 28,
        kStringClass = 29,
        kBooleanClass = 30,
        kVectorClass = 31,
        kTypeSlotCount = 32,
    };

    // A table with every slot empty.
    static BuiltinTypeTable* create(Gelmo::GC* gc);

    // The instance type with that built-in type byte; null for the any type and while
    // the built-in block has not bound it.
    Traits* type(BuiltinType type) const
    {
        return type == BuiltinType::Any || type >= BuiltinType::None ? nullptr : m_types[slotOf(type)];
    }
    Traits* classType(ClassSlot slot) const { return m_types[slot]; }

    // The first base-less type of the built-in block.
    void setObjectType(Traits* object);

    // After the instance step of the built-in block: makes the null and void types,
    // binds the named slots from the pool's named types, adjusts the XML and Vector
    // types and makes the scope-type chains. A name the block does not define raises
    // VerifyError 1014 through `thrower`: the machine cannot start without it.
    void bindInstanceTypes(AvmCore& core, PoolObject& pool, VerifyErrorThrower& thrower);
    // After the class step: the class sides by name; a missing one leaves its slot null.
    void bindClassTypes(AvmCore& core, PoolObject& pool);

    Traits* m_types[kTypeSlotCount] = {};
    ScopeTypeChain* m_objectScope = nullptr;
    ScopeTypeChain* m_classScope = nullptr;

private:
    Traits* makeSingleton(AvmCore& core, PoolObject& pool, const char* name, BuiltinType type);
};

} // namespace ovrik
