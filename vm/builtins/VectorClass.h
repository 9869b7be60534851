// The class objects of the vector classes: `Vector`, the parameterised type that is never
// instantiated, and the four classes its applications give, `Vector.<*>` (with every
// Vector.<T> of an object type T, made on first use and sharing its prototype),
// `Vector.<int>`, `Vector.<uint>` and `Vector.<Number>`.
//
// The toplevel keeps the five class objects made at start-up; applying `Vector` answers
// them directly for `*`, int, uint and Number, and finds other specialisations in the
// weak table of parameterised types of the pool that defines the element class, so a
// specialised class lives while something else references it and is made again, under
// the same name and with the same shared prototype, after it was collected.
#pragma once

#include "vm/builtins/VectorObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class String;
class Traits;

// `Vector` itself.
class VectorClass : public ClassClosure {
public:
    // Registers the class in its toplevel and makes a plain prototype.
    explicit VectorClass(VTable* cvtable);

    // The class of `Vector` applied to the one type argument: Vector.<*> for null or
    // undefined, the toplevel's classes for int, uint and Number, else the specialised
    // object-vector class, made on first use. TypeError 1128 for a count other than 1,
    // VerifyError 1107 for an argument that is no class.
    Atom applyTypeArgs(int32_t argc, Atom* argv) override;
    // TypeError 1007: `Vector` has no instances.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The Vector class of `toplevel`.
    static VectorClass* of(Toplevel* toplevel);
    // A new object vector of Vector.<elementType> with `length` null elements, not fixed.
    ObjectVectorObject* newVector(ClassClosure* elementType, uint32_t length = 0);
    // The interned name "Vector.<" + the element type's name + ">".
    String* vectorTypeName(Traits* elementTraits) const;

private:
    // The cached or new specialisation for the class `type`.
    ClassClosure* specialisedClass(ClassClosure* type);
};

// What the four instantiable classes share: instances of `VectorObject`, the conversion
// `Vector.<T>(value)`, and the class-side natives the generated thunks call.
template <class VectorObject>
class TypedVectorClass : public ClassClosure {
public:
    using Instance = VectorObject;

    // Registers in the toplevel field `id` (`onlyWhenEmpty`: unless it holds a class
    // already), then makes a plain prototype.
    TypedVectorClass(VTable* cvtable, BuiltinClassId id, bool onlyWhenEmpty);

    // `Vector.<T>(value)`: `value` itself when it is an instance of the class, else a new
    // vector filled from it. ArgumentError 1112 for a count other than 1; TypeError 1034
    // for a value that is no non-null object.
    Atom call(int32_t argc, Atom* argv) override;
    // An empty vector of `ivtable` with `prototype` as delegate.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new vector of the class with `length` zero or null elements, not fixed.
    VectorObject* newVector(uint32_t length = 0);

    // --- Class-side natives: Array's generic algorithms with this class's toplevel ---

    bool _every(Atom o, ScriptObject* callback, Atom thisObject);
    bool _some(Atom o, ScriptObject* callback, Atom thisObject);
    void _forEach(Atom o, ScriptObject* callback, Atom thisObject);
    Atom _sort(Atom o, ArrayObject* args);
};

extern template class TypedVectorClass<IntVectorObject>;
extern template class TypedVectorClass<UIntVectorObject>;
extern template class TypedVectorClass<DoubleVectorObject>;
extern template class TypedVectorClass<ObjectVectorObject>;

class IntVectorClass : public TypedVectorClass<IntVectorObject> {
public:
    explicit IntVectorClass(VTable* cvtable);
    static IntVectorClass* of(Toplevel* toplevel);
};

class UIntVectorClass : public TypedVectorClass<UIntVectorObject> {
public:
    explicit UIntVectorClass(VTable* cvtable);
    static UIntVectorClass* of(Toplevel* toplevel);
};

class DoubleVectorClass : public TypedVectorClass<DoubleVectorObject> {
public:
    explicit DoubleVectorClass(VTable* cvtable);
    static DoubleVectorClass* of(Toplevel* toplevel);
};

// Vector.<*> and every specialised Vector.<T>. Only the first one made, Vector.<*>,
// registers in the toplevel.
class ObjectVectorClass : public TypedVectorClass<ObjectVectorObject> {
public:
    explicit ObjectVectorClass(VTable* cvtable);
    ~ObjectVectorClass() override;

    // An empty vector that also takes the class's element type.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The class of the elements, null for Vector.<*>; a counted reference.
    ClassClosure* elementType() const { return m_elementType; }
    void setElementType(ClassClosure* elementType);

    // Vector.<*> of `toplevel`.
    static ObjectVectorClass* of(Toplevel* toplevel);

private:
    ClassClosure* m_elementType = nullptr;
};

} // namespace ovrik
