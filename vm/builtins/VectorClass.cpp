#include "vm/builtins/VectorClass.h"

#include "vm/abc/PoolObject.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/exec/VTableLinking.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

namespace ovrik {

// --- Vector ---

VectorClass::VectorClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    toplevel()->setBuiltinClass(BuiltinClassId::Vector, this);
    newPlainObject();
}

VectorClass* VectorClass::of(Toplevel* toplevel)
{
    ClassClosure* cls = toplevel->vectorClass();
    TARMO_ASSERT(cls);
    return static_cast<VectorClass*>(cls);
}

ScriptObject* VectorClass::createInstance(VTable*, ScriptObject*)
{
    toplevel()->throwTypeError(errors::kNotAConstructor);
}

Atom VectorClass::applyTypeArgs(int32_t argc, Atom* argv)
{
    Toplevel* toplevel = this->toplevel();
    AvmCore* core = this->core();
    if (argc != 1)
        toplevel->throwTypeErrorWithThreeArgs(errors::kWrongTypeArgumentCount, core->traitsToErrorString(ivtable()->traits()),
                                 core->newStringLatin1("1"), core->intToString(argc));
    const Atom type = argv[0];
    if (isNullOrUndefined(type))
        return toplevel->vectorObjectClass()->atom();
    if (!isObject(type))
        toplevel->throwVerifyError(errors::kCorruptABC);
    ScriptObject* object = atomPtr<ScriptObject>(type);
    if (object == toplevel->intClass())
        return toplevel->vectorIntClass()->atom();
    if (object == toplevel->uintClass())
        return toplevel->vectorUintClass()->atom();
    if (object == toplevel->numberClass())
        return toplevel->vectorDoubleClass()->atom();
    auto* cls = dynamic_cast<ClassClosure*>(object);
    if (!cls || !cls->traits()->itraits())
        toplevel->throwVerifyError(errors::kCorruptABC);
    return specialisedClass(cls)->atom();
}

ClassClosure* VectorClass::specialisedClass(ClassClosure* type)
{
    Toplevel* toplevel = this->toplevel();
    PoolObject* pool = type->traits()->pool();
    TARMO_ASSERT(pool);
    const Atom cached = pool->getParameterizedType(type->atom());
    if (isObject(cached))
        return atomPtr<ClassClosure>(cached);

    Traits* elementTraits = type->traits()->itraits();
    VTable* cvtable = newParameterizedVTables(vtable(), elementTraits, vectorTypeName(elementTraits));
    auto* cls = new (gc(), cvtable) ObjectVectorClass(cvtable);
    cls->setElementType(type);
    if (ClassClosure* classClass = toplevel->classClass())
        cls->setDelegate(classClass->prototypePtr());
    // Every specialisation shares Vector.<*>'s prototype, so what is put there is found
    // on all of them, also on one made again after it was collected.
    cls->setPrototypePtr(ObjectVectorClass::of(toplevel)->prototypePtr());
    pool->putParameterizedType(type->atom(), cls->atom());
    return cls;
}

String* VectorClass::vectorTypeName(Traits* elementTraits) const
{
    AvmCore* core = this->core();
    String* name = core->concatStrings(core->newStringLatin1("Vector.<"), elementTraits->formatClassName());
    return core->internString(core->concatStrings(name, core->newStringLatin1(">")));
}

ObjectVectorObject* VectorClass::newVector(ClassClosure* elementType, uint32_t length)
{
    Atom argv[1] = {elementType ? elementType->atom() : nullObjectAtom};
    auto* cls = atomPtr<ObjectVectorClass>(applyTypeArgs(1, argv));
    return cls->newVector(length);
}

// --- The instantiable classes ---

template <class VectorObject>
TypedVectorClass<VectorObject>::TypedVectorClass(VTable* cvtable, BuiltinClassId id, bool onlyWhenEmpty)
    : ClassClosure(cvtable)
{
    if (!onlyWhenEmpty || !toplevel()->builtinClassIfMade(id))
        toplevel()->setBuiltinClass(id, this);
    newPlainObject();
}

template <class VectorObject>
Atom TypedVectorClass<VectorObject>::call(int32_t argc, Atom* argv)
{
    if (argc != 1)
        toplevel()->throwArgumentError(errors::kCoerceArgumentCount, core()->intToString(argc));
    const Atom value = argv[1];
    if (AvmCore::istype(value, ivtable()->traits()))
        return value;
    auto* vector = static_cast<VectorObject*>(createInstance(ivtable(), prototypePtr()));
    vector->initFromObject(value);
    return vector->atom();
}

template <class VectorObject>
ScriptObject* TypedVectorClass<VectorObject>::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) VectorObject(ivtable, prototype);
}

template <class VectorObject>
VectorObject* TypedVectorClass<VectorObject>::newVector(uint32_t length)
{
    auto* vector = static_cast<VectorObject*>(createInstance(ivtable(), prototypePtr()));
    vector->set_length(length);
    return vector;
}

template <class VectorObject>
bool TypedVectorClass<VectorObject>::_every(Atom o, ScriptObject* callback, Atom thisObject)
{
    return ArrayClass::every(toplevel(), o, callback, thisObject);
}

template <class VectorObject>
bool TypedVectorClass<VectorObject>::_some(Atom o, ScriptObject* callback, Atom thisObject)
{
    return ArrayClass::some(toplevel(), o, callback, thisObject);
}

template <class VectorObject>
void TypedVectorClass<VectorObject>::_forEach(Atom o, ScriptObject* callback, Atom thisObject)
{
    ArrayClass::forEach(toplevel(), o, callback, thisObject);
}

template <class VectorObject>
Atom TypedVectorClass<VectorObject>::_sort(Atom o, ArrayObject* args)
{
    return ArrayClass::sort(toplevel(), o, args);
}

template class TypedVectorClass<IntVectorObject>;
template class TypedVectorClass<UIntVectorObject>;
template class TypedVectorClass<DoubleVectorObject>;
template class TypedVectorClass<ObjectVectorObject>;

IntVectorClass::IntVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, BuiltinClassId::VectorInt, false)
{
}

IntVectorClass* IntVectorClass::of(Toplevel* toplevel)
{
    TARMO_ASSERT(toplevel->vectorIntClass());
    return static_cast<IntVectorClass*>(toplevel->vectorIntClass());
}

UIntVectorClass::UIntVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, BuiltinClassId::VectorUint, false)
{
}

UIntVectorClass* UIntVectorClass::of(Toplevel* toplevel)
{
    TARMO_ASSERT(toplevel->vectorUintClass());
    return static_cast<UIntVectorClass*>(toplevel->vectorUintClass());
}

DoubleVectorClass::DoubleVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, BuiltinClassId::VectorDouble, false)
{
}

DoubleVectorClass* DoubleVectorClass::of(Toplevel* toplevel)
{
    TARMO_ASSERT(toplevel->vectorDoubleClass());
    return static_cast<DoubleVectorClass*>(toplevel->vectorDoubleClass());
}

// Only the first object-vector class made, Vector.<*>, takes the toplevel's field; the
// specialisations made later leave it.
ObjectVectorClass::ObjectVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, BuiltinClassId::VectorObject, true)
{
}

ObjectVectorClass::~ObjectVectorClass()
{
    Gelmo::GC::clearRC(&m_elementType);
}

ObjectVectorClass* ObjectVectorClass::of(Toplevel* toplevel)
{
    TARMO_ASSERT(toplevel->vectorObjectClass());
    return static_cast<ObjectVectorClass*>(toplevel->vectorObjectClass());
}

ScriptObject* ObjectVectorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* vector = static_cast<ObjectVectorObject*>(TypedVectorClass::createInstance(ivtable, prototype));
    vector->setElementType(m_elementType);
    return vector;
}

void ObjectVectorClass::setElementType(ClassClosure* elementType)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_elementType, elementType);
}

} // namespace ovrik
