// The sort engine behind Array's sort and sortOn (and the vector classes' sort).
//
// One sorter per call, on the native stack. It reads every value once into a list,
// sets undefined and absent elements aside (present ones first, holes last), sorts the
// remaining positions with a non-recursive quicksort whose larger part always waits on
// a 32-entry stack, and then either writes the elements back in order (deleting the
// absent tail) or answers the order as a new array. The positions, not the values, are
// permuted. The sort is not stable: which of two equal elements comes first follows
// from the partition steps, and content relies on that order, so the steps stay as
// they are.
//
// Script code (getters, valueOf, the compare function) may run while the values are
// read and compared; it sees the target unchanged until the write-back.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ListImpl.h"
#include "vm/core/String.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovrik {

class ArrayClass;
class AvmCore;
class ScriptObject;
class Toplevel;

// One sortOn field: its interned name and its option bits.
struct SortField {
    String* name = nullptr;
    int32_t options = 0;
};

// The fields of one sortOn call. Its counted list of the names keeps them alive while
// the records point at them.
class SortFields {
public:
    explicit SortFields(Gelmo::GC* gc)
        : m_names(gc, 0)
    {
    }

    void add(String* name, int32_t options)
    {
        m_names.add(name);
        m_fields.push_back({name, options});
    }
    std::span<const SortField> view() const { return m_fields; }

private:
    RCList<String> m_names;
    std::vector<SortField> m_fields;
};

class ArraySorter {
public:
    // Compares the values at positions `i` and `j` of the order: negative when the
    // first sorts earlier.
    using Comparator = int32_t (*)(ArraySorter& sorter, uint32_t i, uint32_t j);

    ArraySorter(ArrayClass* arrayClass, ScriptObject* target, int32_t options, Comparator compare,
                Comparator altCompare, Atom scriptCompare, std::span<const SortField> fields);
    ~ArraySorter();
    ArraySorter(const ArraySorter&) = delete;
    ArraySorter& operator=(const ArraySorter&) = delete;

    // Sorts; answers the target, the index array, or the int 0 for a failed unique sort.
    Atom run();

    // --- Comparators ---

    static int32_t compareStrings(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareStringsIgnoringCase(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareNumbers(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareNumbersLegacy(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareWithFunction(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareDescending(ArraySorter& s, uint32_t i, uint32_t j);
    static int32_t compareFields(ArraySorter& s, uint32_t i, uint32_t j);
    // The numeric comparator the running code's compatibility flags choose.
    static Comparator numericComparator(AvmCore* core);

    // Sorts positions [lo, hi] of the order with the comparator (exposed for tests of
    // the partition order).
    void quickSort(uint32_t lo, uint32_t hi);

private:
    Atom valueAt(uint32_t position) const { return m_sortValues.get(m_order[position]); }
    int32_t compare(uint32_t i, uint32_t j) { return m_compare(*this, i, j); }
    void swap(uint32_t i, uint32_t j) { std::swap(m_order[i], m_order[j]); }
    bool isNumeric(Comparator c) const { return c == &compareNumbers || c == &compareNumbersLegacy; }

    // The steps of run().
    void readFieldValues(uint32_t len);
    void readValues(uint32_t len);
    void setAside(uint32_t position);
    bool hasEqualNeighbours(uint32_t len);
    Atom indexArray(uint32_t len);
    void writeBack(uint32_t len);

    int32_t compareStringValues(Atom a, Atom b, bool ignoreCase);

    ScriptObject* m_target;
    AvmCore* m_core;
    Toplevel* m_toplevel;
    ArrayClass* m_arrayClass;
    int32_t m_options;
    Comparator m_compare;
    Comparator m_altCompare;
    Atom m_scriptCompare;
    // Positions 0 .. len-1, outside the collector.
    uint32_t* m_order = nullptr;
    AtomList m_sortValues;
    std::span<const SortField> m_fields;
    // The elements themselves when the values are a single field's.
    AtomList m_elements;
    bool m_haveElements = false;
    uint32_t m_firstUndefined = 0;
    uint32_t m_firstAbsent = 0;
};

// Plain memory with the sort's failure policy: on failure the collector's heap is asked
// to release size / 4096 + 1 pages and the allocation is retried once; a second
// failure is the heap's out-of-memory abort.
void* plainAllocWithRetry(size_t size);
// Null is accepted.
void plainFree(void* block);

} // namespace ovrik
