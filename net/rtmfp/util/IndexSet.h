// The containers of 64-bit index spaces: flow and session sequence numbers, multicast
// fragment numbers, posting numbers.
//
// A Range is one closed interval [start, end] (start <= end). An IndexSet holds sorted,
// disjoint ranges of which no two are adjacent; sequence numbers arrive at the top, so
// adding scans from the last range (in-order arrival costs one comparison), and they are
// acknowledged or delivered at the bottom, so removing scans from the first. A
// CountedIndexSet gives every index it holds a count (how many neighbours hold a
// fragment); its ranges may touch when their counts differ. A BitVector is a fragment
// map; a SparseArray a dictionary keyed by 64-bit indices.
//
// Nothing here wraps: ranges end at 2^64 - 1 at the most and begin at 0 at the least.
// Memory exhaustion while inserting a piece leaves the set without it, unreported.
#pragma once

#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/SortedCollection.h"

#include <cstdint>

namespace RTMFPUtil {

class Range : public Object {
public:
    Range(uint64_t start, uint64_t end)
        : m_start(start)
        , m_end(end)
    {
    }

    uint64_t start() const { return m_start; }
    uint64_t end() const { return m_end; }
    void setStart(uint64_t start) { m_start = start; }
    void setEnd(uint64_t end) { m_end = end; }

    bool overlaps(uint64_t start, uint64_t end) const { return m_start <= end && m_end >= start; }
    // Overlapping or adjacent; never across 0 and 2^64 - 1.
    bool touches(uint64_t start, uint64_t end) const
    {
        return overlaps(start == 0 ? 0 : start - 1, end == UINT64_MAX ? end : end + 1);
    }
    bool touches(const Range* other) const { return other && touches(other->m_start, other->m_end); }
    bool contains(uint64_t start, uint64_t end) const { return start >= m_start && end <= m_end; }
    bool containsIndex(uint64_t index) const { return contains(index, index); }
    // Widens to cover [start, end] (start <= end); the caller checks `touches` first.
    void unionWith(uint64_t start, uint64_t end);
    void unionWith(const Range* other);
    // Narrows to the common part; 0 (unchanged) when there is none.
    bool intersectWith(uint64_t start, uint64_t end);
    bool intersectWith(const Range* other);

private:
    uint64_t m_start;
    uint64_t m_end;
};

class CountedRange : public Range {
public:
    CountedRange(uint64_t start, uint64_t end, int32_t count)
        : Range(start, end)
        , m_count(count)
    {
    }

    int32_t count() const { return m_count; }
    void incrementCount() { ++m_count; }

private:
    int32_t m_count;
};

class IndexSet : public Object {
public:
    // Answer 0 to stop.
    using RangeVisitor = bool (*)(uint64_t start, uint64_t end, void* user);
    using IndexVisitor = bool (*)(uint64_t index, void* user);

    IndexSet();

    // start > end does nothing.
    void addRange(uint64_t start, uint64_t end);
    void addIndex(uint64_t index) { addRange(index, index); }
    void removeRange(uint64_t start, uint64_t end);
    void removeIndex(uint64_t index) { removeRange(index, index); }
    bool containsIndex(uint64_t index) const;

    // Nothing for null or the set itself.
    void addIndexSet(const IndexSet* other);
    // Nothing for null; the set itself empties it.
    void removeIndexSet(const IndexSet* other);
    // Adds every index other lacks (everything for null).
    void addComplementOf(const IndexSet* other);
    // Keeps the indices other holds too (none for null).
    void intersectWith(const IndexSet* other);
    void removeAll() { m_ranges.removeAll(); }

    int32_t rangeCount() const { return m_ranges.count(); }
    bool isEmpty() const { return m_ranges.count() == 0; }
    // Borrowed until the next change; null when empty.
    Range* firstRange() const { return static_cast<Range*>(m_ranges.firstObject()); }
    Range* lastRange() const { return static_cast<Range*>(m_ranges.lastObject()); }
    // 0 when empty.
    uint64_t firstIndex() const;
    uint64_t lastIndex() const;
    // The number of indices; 2^64 - 1 for the whole space, whose true count does not fit.
    uint64_t indexCount() const;

    // In ascending order; the visitor must not change this set.
    void forEachRange(RangeVisitor visitor, void* user) const;
    void forEachIndex(IndexVisitor visitor, void* user) const;

private:
    Range* rangeAt(int32_t index) const { return static_cast<Range*>(m_ranges.objectAt(index)); }
    void insertRange(uint64_t start, uint64_t end, int32_t index, bool after);
    void absorbEarlierRanges(int32_t index);

    List m_ranges;
};

class CountedIndexSet : public Object {
public:
    CountedIndexSet();

    // Adds one to the count of every index of [start, end].
    void addRange(uint64_t start, uint64_t end);
    void addIndexSet(const IndexSet* set);
    void removeAll() { m_ranges.removeAll(); }

    // Appends to `output`, for each range of `query` in order, the CountedRanges that
    // partition it into maximal pieces of one count (0 where this set has none of its
    // indices). Nothing for a null argument.
    void countsOver(const IndexSet* query, List* output) const;

    // The CountedRanges, in ascending order.
    const List& ranges() const { return m_ranges; }

private:
    CountedRange* rangeAt(int32_t index) const { return static_cast<CountedRange*>(m_ranges.objectAt(index)); }
    void insertRange(uint64_t start, uint64_t end, int32_t count, int32_t index, bool after);

    List m_ranges;
};

class BitVector : public Object {
public:
    // Both abort the process when their call fails.
    BitVector(const void* bytes, uint32_t length);
    explicit BitVector(uint32_t bitCount);
    ~BitVector() override;

    // New bits read 0; bits past the count are cleared.
    bool setBitCount(uint32_t bitCount);
    // Eight bits a byte, least significant first; 0 for null bytes of a positive length.
    bool setBytes(const void* bytes, uint32_t length);
    // 0 for a bit past the count.
    bool setBit(uint32_t index, bool value);
    bool bit(uint32_t index) const
    {
        return index < m_bitCount && (m_bits[index / 8] >> (index % 8) & 1);
    }

    uint32_t bitCount() const { return m_bitCount; }
    uint32_t byteCount() const { return byteCountFor(m_bitCount); }
    const uint8_t* bytes() const { return m_bits; }

private:
    static uint32_t byteCountFor(uint32_t bitCount) { return bitCount / 8 + (bitCount % 8 != 0); }

    uint8_t* m_bits = nullptr;
    uint32_t m_bitCount = 0;
};

// The association of a sparse array: its key is the address of its 64-bit index, which
// only the sparse array's ordering reads (it is no object).
class ISparseArrayAssociation : public IAssociation {
public:
    explicit ISparseArrayAssociation(uint64_t index)
        : m_index(index)
    {
    }

    Object* key() const override { return keyFor(&m_index); }
    uint64_t index() const { return m_index; }

    static Object* keyFor(const uint64_t* index)
    {
        return reinterpret_cast<Object*>(const_cast<uint64_t*>(index));
    }
    static uint64_t indexOf(const Object* key) { return *reinterpret_cast<const uint64_t*>(key); }

private:
    uint64_t m_index;
};

// Holds a reference to its value.
class SparseArrayAssociation : public ISparseArrayAssociation {
public:
    SparseArrayAssociation(uint64_t index, Object* value);
    ~SparseArrayAssociation() override;

    Object* value() const override { return m_value; }

private:
    Object* m_value;
};

class SparseArray : public Dictionary {
public:
    using IndexValueVisitor = bool (*)(uint64_t index, Object* value, void* user);

    SparseArray();

    // The key is the address of a 64-bit index.
    IAssociation* makeAssociation(Object* key, Object* value) override;
    virtual IAssociation* makeIndexAssociation(uint64_t index, Object* value);

    // Replaces an entry of the same index.
    bool setValueForIndex(Object* value, uint64_t index);
    // Not retained; null when there is none.
    Object* valueForIndex(uint64_t index) const;
    bool removeValueForIndex(uint64_t index);

    // In ascending index order until the visitor answers 0: over a snapshot (the visitor
    // may change the array), or over the live array, which it must not change.
    void forEachIndexValue(IndexValueVisitor visitor, void* user) const;
    void forEachIndexValueLive(IndexValueVisitor visitor, void* user) const;
};

} // namespace RTMFPUtil
