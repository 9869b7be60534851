#include "vm/abc/BuiltinTypeTable.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AvmCore.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"

#include "memory/GC.h"
#include "platform/Assert.h"

namespace ovrik {
namespace {

struct NamedSlot {
    BuiltinType type;
    const char* name;
};

// The instance types bound by name, in slot order. Null and void are made, and Object
// is the first base-less type of the block.
constexpr NamedSlot kNamedInstanceTypes[] = {
    {BuiltinType::Array, "Array"},
    {BuiltinType::Boolean, "Boolean"},
    {BuiltinType::Class, "Class"},
    {BuiltinType::Date, "Date"},
    {BuiltinType::Error, "Error"},
    {BuiltinType::Function, "Function"},
    {BuiltinType::Int, "int"},
    {BuiltinType::Math, "Math"},
    {BuiltinType::MethodClosure, "MethodClosure"},
    {BuiltinType::Namespace, "Namespace"},
    {BuiltinType::Number, "Number"},
    {BuiltinType::QName, "QName"},
    {BuiltinType::RegExp, "RegExp"},
    {BuiltinType::String, "String"},
    {BuiltinType::Uint, "uint"},
    {BuiltinType::Vector, "Vector"},
    {BuiltinType::VectorDouble, "Vector$double"},
    {BuiltinType::VectorInt, "Vector$int"},
    {BuiltinType::VectorObject, "Vector$object"},
    {BuiltinType::VectorUint, "Vector$uint"},
    {BuiltinType::XMLList, "XMLList"},
    {BuiltinType::XML, "XML"},
};

struct ClassSlotName {
    BuiltinTypeTable::ClassSlot slot;
    const char* name;
};

// In the order they are bound.
constexpr ClassSlotName kClassTypes[] = {
    {BuiltinTypeTable::kMathClass, "Math$"},     {BuiltinTypeTable::kNumberClass, "Number$"},
    {BuiltinTypeTable::kIntClass, "int$"},       {BuiltinTypeTable::kUintClass, "uint$"},
    {BuiltinTypeTable::kBooleanClass, "Boolean$"}, {BuiltinTypeTable::kStringClass, "String$"},
    {BuiltinTypeTable::kVectorClass, "Vector$"},
};

} // namespace

BuiltinTypeTable* BuiltinTypeTable::create(Gelmo::GC* gc)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) BuiltinTypeTable();
}

void BuiltinTypeTable::setObjectType(Traits* object)
{
    TARMO_ASSERT(!type(BuiltinType::Object));
    object->m_builtinType = BuiltinType::Object;
    m_types[slotOf(BuiltinType::Object)] = object;
}

Traits* BuiltinTypeTable::makeSingleton(AvmCore& core, PoolObject& pool, const char* name, BuiltinType builtin)
{
    Traits* t = newTraits(&core, &pool, nullptr, 0, 0, nullptr, TraitsKind::Singleton);
    t->m_ns = pool.core().namespaces->publicNamespace(0);
    t->m_name = core.internConstantString(name);
    t->m_flags |= kTraitsFinal;
    t->m_builtinType = builtin;
    getTraitsBindings(*t, nullptr, false);
    resolveSignatures(*t, nullptr);
    m_types[slotOf(builtin)] = t;
    return t;
}

void BuiltinTypeTable::bindInstanceTypes(AvmCore& core, PoolObject& pool, VerifyErrorThrower& thrower)
{
    makeSingleton(core, pool, "null", BuiltinType::Null);
    makeSingleton(core, pool, "void", BuiltinType::Void);

    if (!type(BuiltinType::Object))
        thrower.verifyError(errors::kClassNotFound, {"Object"});
    for (const NamedSlot& slot : kNamedInstanceTypes) {
        String* name = core.internConstantString(slot.name);
        Traits* t = pool.namedTypeInAnyNamespace(name);
        if (!t)
            thrower.verifyError(errors::kClassNotFound, {slot.name});
        t->m_builtinType = slot.type;
        m_types[slotOf(slot.type)] = t;
    }

    // Their instance records may say otherwise: XML values never take dynamic
    // properties.
    type(BuiltinType::XML)->m_flags &= uint8_t(~kTraitsDynamic);
    type(BuiltinType::XMLList)->m_flags &= uint8_t(~kTraitsDynamic);

    // The specialisations are known to scripts by the names of their type expressions.
    const CoreStrings& names = core.constants();
    type(BuiltinType::VectorDouble)->m_name = names.vectorNumber;
    type(BuiltinType::VectorInt)->m_name = names.vectorInt;
    type(BuiltinType::VectorUint)->m_name = names.vectorUint;
    type(BuiltinType::VectorObject)->m_name = names.vectorAny;

    m_objectScope = ScopeTypeChain::createEmpty(core.gc(), type(BuiltinType::Object));
    m_classScope = ScopeTypeChain::createEmpty(core.gc(), type(BuiltinType::Class));
}

void BuiltinTypeTable::bindClassTypes(AvmCore& core, PoolObject& pool)
{
    for (const ClassSlotName& slot : kClassTypes) {
        String* name = core.internConstantString(slot.name);
        Traits* found = nullptr;
        for (uint32_t i = 0; i < pool.classCount() && !found; ++i) {
            Traits* t = pool.classTraitsAt(i);
            if (t && t->name() == name)
                found = t;
        }
        m_types[slot.slot] = found;
    }
}

} // namespace ovrik
