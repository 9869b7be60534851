// The instance type of Array and of every class derived from it.
//
// An array keeps the run of elements 0 .. n-1 without holes in an atom list of its own,
// the dense part, and every other element as an ordinary dynamic property (sparse
// elements: keys below 2^28 as int atoms, larger ones as their interned decimal text).
// The length is a field of its own and may exceed every stored index.
//
// Invariants, checked by `checkInvariants`: every table key that is an index is at
// least the dense count and below the length; the length is at least the dense count;
// `m_lowSparseIndex` is the lowest index key in the table, 0 when there is none (an
// element 0 always starts or lives in the dense part, so 0 can mean none).
//
// An element index is below 2^32 - 1: that index and any larger number name ordinary
// properties and never change the length. Storing at `length` computes the new length
// in 64 bits, so it cannot wrap.
//
// The dense and sparse machinery is used only when the type has a dynamic table (every
// Array and every dynamic subclass); a sealed subclass takes the script-object
// behaviour for its elements and ignores length changes. push, pop and unshift work on
// the storage whatever the type.
#pragma once

#include "vm/core/ListImpl.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class ArrayObject : public ScriptObject {
public:
    // The first number that is not an element index.
    static constexpr uint32_t kNotAnIndex = 0xFFFFFFFFu;

    // An empty array with room for `capacity` dense elements.
    ArrayObject(VTable* ivtable, ScriptObject* prototype, uint32_t capacity);
    ~ArrayObject() override;

    // --- The script-object operations it overrides ---

    uint64_t bytesUsed() const override;
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;
    bool getAtomPropertyIsEnumerable(Atom name) const override;
    Atom getUintProperty(uint32_t index) const override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) const override;
    // Cursors 1 .. count walk the dense part; later ones the dynamic table.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;
    // "[]@" and the object's atom in hexadecimal: debug output only.
    void print(PrintWriter& out) const override;

    // --- Its own operations ---

    // The signed forms compiled code uses: a negative index is the name "-5".
    virtual Atom getIntProperty(int32_t index) const;
    virtual void setIntProperty(int32_t index, Atom value);
    virtual uint32_t getLength() const;
    // Shrinking drops the elements from `newLength` on; growing stores nothing.
    virtual void setLength(uint32_t newLength);

    // --- Natives of Array ---

    // Appends; answers the length.
    uint32_t push(const Atom* args, uint32_t argc);
    // Removes and answers the last element; undefined for an empty array.
    Atom pop();
    // Inserts at the front; answers the length.
    uint32_t unshift(const Atom* args, uint32_t argc);
    uint32_t get_length() const { return getLength(); }
    void set_length(uint32_t newLength) { setLength(newLength); }

    // --- Storage, for the generic natives and the execution side ---

    uint32_t denseCount() const { return m_denseAtoms.length(); }
    const AtomList& denseAtoms() const { return m_denseAtoms; }
    AtomList& denseAtoms() { return m_denseAtoms; }
    uint32_t lowSparseIndex() const { return m_lowSparseIndex; }
    // Every element lives in the dense part: the fast paths apply.
    bool isDense() const { return m_length == denseCount(); }
    // Appends one value: to the dense part when it holds every element, else at the
    // index equal to the length.
    void appendElement(Atom value);
    // Replaces the dense run [start, start + removeCount) by `insertCount` values,
    // moving the length by the difference. The array must be dense.
    void spliceDense(uint32_t start, uint32_t removeCount, const Atom* values, uint32_t insertCount);
    // Whether the invariants above hold (for tests and assertions).
    bool checkInvariants() const;

private:
    // Elements use the dense and sparse machinery only with a dynamic table.
    bool usesStorage() const { return traits()->needsHashtable(); }
    // Whether `name` names an element, and which.
    bool toIndex(Atom name, uint32_t& index) const;
    bool isLengthName(Atom name) const;
    // Moves the sparse entries that continue the dense part into it.
    void foldSparseIntoDense();
    // Finds `m_lowSparseIndex` again after the entry there was removed.
    void rederiveLowSparseIndex();
    // The lowest index key of the table from `floor` on, 0 when none.
    uint32_t lowestIndexKey(uint32_t floor) const;
    // Whether a table key names an element, and which.
    bool keyIndex(Atom key, uint32_t& index) const;
    void truncateDense(uint32_t count);
    // Removes the dense run [start, start + count).
    void removeDenseRun(uint32_t start, uint32_t count);

    AtomList m_denseAtoms;
    uint32_t m_lowSparseIndex = 0;
    uint32_t m_length = 0;
};

// Stores `value` at a 64-bit index of any object: an element below 2^32 - 1, else the
// property named by the index's decimal text.
void setElementOrName(ScriptObject* o, uint64_t index, Atom value);

} // namespace ovrik
