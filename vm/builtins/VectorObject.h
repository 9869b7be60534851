// The instances of the Vector classes: Vector.<int>, Vector.<uint>, Vector.<Number>, and
// Vector.<*> with every Vector.<T> of an object type T, which share its implementation.
//
// A vector keeps its elements as raw machine values (atoms for the object vectors) in one
// contiguous block the collector allocates, laid out as `VectorLayout` says so that
// compiled code reads typed elements directly. Every slot from the length up to the
// capacity holds the zero value of the element kind (0, +0.0, or the null atom), so a
// longer length never shows old values. Object vectors hold counted references to their
// elements, stored through the core's atom barrier; moves inside the block move atoms
// without counting.
//
// Property names map to elements by `getVectorIndex`; a vector never gains dynamic
// properties and deletion never removes an element. Every check that refuses an
// operation runs before the operation changes the vector.
//
// The element block grows exactly when a length is set explicitly and with 25 % headroom
// on appends; sizes are computed in 64 bits and a block past the slot limit takes the
// collector's too-large exit rather than a wrapped size.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/glue/TypedVectorLayout.h"

#include <cstdint>
#include <type_traits>

namespace ovrik {

class ArrayObject;
class ClassClosure;
class ObjectVectorObject;

class VectorBaseObject : public VectorLayout {
public:
    VectorBaseObject(VTable* ivtable, ScriptObject* prototype);

    // --- The script-object operations every vector overrides (the element-kind ones
    // are the typed vectors') ---

    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) const override;
    bool hasUintProperty(uint32_t index) const override;
    // Enumeration cursors 1 .. length name the elements 0 .. length - 1.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    // --- The operations vectors add, in this order ---

    // Makes room for `n` elements: nothing when the capacity suffices, else a new block
    // of exactly `n` slots, or `n` plus a quarter when not `exact`.
    virtual void grow(uint64_t n, bool exact) = 0;
    // A new vector of this vector's own class, `length` zero or null elements.
    virtual VectorBaseObject* newThisType(uint32_t length) = 0;

    // --- Names ---

    // Whether `name` (a non-negative int atom or an interned String) names an element,
    // and which; `numeric` tells whether it reads as a number at all ("-1", "1.5" do,
    // "foo" does not).
    bool getVectorIndex(Atom name, uint32_t& index, bool& numeric) const;

    // --- Natives shared by every kind ---

    uint32_t get_length() const { return m_length; }
    bool get_fixed() const { return m_fixed; }
    // Stores the flag; the storage is not touched.
    void set_fixed(bool fixed) { m_fixed = fixed; }

    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    bool isFixed() const { return m_fixed; }

protected:
    // RangeError 1125 naming `index` and the length.
    [[noreturn]] void throwIndexOutOfRange(uint32_t index) const;
    // RangeError 1126.
    [[noreturn]] void throwFixedLength() const;
    // RangeError 1126 when the vector is fixed.
    void checkNotFixed() const
    {
        if (m_fixed)
            throwFixedLength();
    }

private:
    // Whether the calling code asked numeric non-index names to raise RangeError 1125.
    bool vectorIndexRangeFlag() const;
    // The errors of a name that does not name an element.
    [[noreturn]] void throwNameRangeError(Atom name) const;
    [[noreturn]] void throwNameReferenceError(int32_t errorId, Atom name) const;
};

// The vectors over one element type: int32_t, uint32_t, double, or Atom for the object
// vectors.
template <class T>
class TypedVectorObject : public VectorBaseObject {
public:
    static constexpr bool kHoldsAtoms = std::is_same_v<T, Atom>;

    TypedVectorObject(VTable* ivtable, ScriptObject* prototype);
    // Frees the block; object vectors first release their elements.
    ~TypedVectorObject() override;

    // --- Script-object operations ---

    // The script object's own count plus 8 bytes per slot for 8-byte elements, 4 for
    // the others.
    uint64_t bytesUsed() const override;
    // The boxed element; RangeError 1125 (index, length) past the end.
    Atom getUintProperty(uint32_t index) const override;
    // Stores the converted value; at the length (not fixed) appends; elsewhere past the
    // end RangeError 1125.
    void setUintProperty(uint32_t index, Atom value) override;

    void grow(uint64_t n, bool exact) override;

    // --- Elements ---

    T* data() const { return elementsAs<T>(); }
    // The element at `index` below the length, boxed as reads give it.
    Atom elementAtom(uint32_t index) const { return boxElement(data()[index]); }
    // A value as an element: ToInt32, its bits as unsigned, ToNumber, or the object
    // vector's coercion to its element type (TypeError 1034).
    T convertElement(Atom value);
    // An element as an atom: int atoms where they fit, else Number atoms.
    Atom boxElement(T element) const;
    static constexpr T zeroElement()
    {
        if constexpr (kHoldsAtoms)
            return nullObjectAtom;
        else
            return T(0);
    }

    // --- Natives ---

    // The length setter: refused with RangeError 1126 on a fixed vector (typed: always;
    // object vectors: unless the length stays); vacated slots are cleared, a longer
    // length grows exactly.
    void set_length(uint32_t newLength);
    // Appends each argument through `setUintProperty`; answers the length. 1126 when
    // fixed.
    uint32_t push(const Atom* args, uint32_t argc);
    // Removes and answers the last element: undefined (objects) or 0 on an empty vector.
    // 1126 when fixed, tested first.
    T pop();
    // Inserts the arguments at the front; answers the length. Without arguments answers
    // the length at once.
    uint32_t unshift(const Atom* args, uint32_t argc);
    // The one primitive of concat, slice, splice and shift: replaces `deleteCount`
    // elements at `insertPoint` by `insertCount` elements read from `args` from `offset`
    // on (a vector of this class copies directly; another object is read element by
    // element; null leaves the zero or null values). Callers pass clamped positions.
    void _spliceHelper(uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args,
                       int32_t offset);
    // Reverses the elements in place.
    void _reverse();
    // A new vector of this class holding the elements for which `callback(element,
    // index, this)` answered exactly true.
    TypedVectorObject* _filter(ScriptObject* callback, Atom thisObject);
    // A new vector of this class holding `callback(element, index, this)` for each
    // element.
    TypedVectorObject* _map(ScriptObject* callback, Atom thisObject);

    // --- For native code filling a new vector ---

    // Sets the length to `n` for a caller about to write every element of `data()`:
    // 1126 when fixed; grows exactly; clears nothing.
    void ensureLength(uint32_t n);
    // Fills this (empty) vector from `value`'s elements 0 .. length - 1, converting each;
    // TypeError 1034 for a value that is no non-null object.
    void initFromObject(Atom value);

protected:
    // The set-length rule without the fixed check.
    void changeLength(uint32_t newLength);

private:
    // Stores an element below the length (counted for atoms).
    void storeElement(uint32_t index, T element);
    // Converts `value` and stores it at `index` when that is still below the length.
    void storeConverted(uint32_t index, Atom value);
    // Sets the slots [from, to) to the zero value, without counting.
    void fillZero(uint32_t from, uint32_t to);
    // Writes `insertCount` elements of `args` from `offset` on at `insertPoint`.
    void insertFrom(uint32_t insertPoint, uint32_t insertCount, Atom args, int32_t offset);
    // Frees the block (releasing the atoms below the length for object vectors).
    void dropBlock();
    // The callback's result for element `index` (the element, the index, this).
    Atom callWithElement(ScriptObject* callback, Atom thisObject, Atom element, uint32_t index);
};

extern template class TypedVectorObject<int32_t>;
extern template class TypedVectorObject<uint32_t>;
extern template class TypedVectorObject<double>;
extern template class TypedVectorObject<Atom>;

class IntVectorObject : public TypedVectorObject<int32_t> {
public:
    using TypedVectorObject::TypedVectorObject;
    VectorBaseObject* newThisType(uint32_t length) override;
};

class UIntVectorObject : public TypedVectorObject<uint32_t> {
public:
    using TypedVectorObject::TypedVectorObject;
    VectorBaseObject* newThisType(uint32_t length) override;
};

class DoubleVectorObject : public TypedVectorObject<double> {
public:
    using TypedVectorObject::TypedVectorObject;
    VectorBaseObject* newThisType(uint32_t length) override;
};

class ObjectVectorObject : public TypedVectorObject<Atom> {
public:
    ObjectVectorObject(VTable* ivtable, ScriptObject* prototype);
    ~ObjectVectorObject() override;

    VectorBaseObject* newThisType(uint32_t length) override;

    // The class of the elements, null for Vector.<*>; a counted reference.
    ClassClosure* elementType() const { return m_elementType; }
    void setElementType(ClassClosure* elementType);

    // The `type` accessors: the element class as an object, null for Vector.<*>; the
    // setter stores any class (other values store null).
    Atom get_type() const;
    void set_type(Atom type);

    // A value as an element: any atom for Vector.<*>; else kept when of the element type,
    // otherwise coerced (TypeError 1034).
    Atom coerceElement(Atom value);

private:
    ClassClosure* m_elementType = nullptr;
};

} // namespace ovrik
