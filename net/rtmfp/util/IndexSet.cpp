#include "net/rtmfp/util/IndexSet.h"

#include "net/rtmfp/util/Memory.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace RTMFPUtil {

void Range::unionWith(uint64_t start, uint64_t end)
{
    if (start > end)
        return;
    m_start = std::min(m_start, start);
    m_end = std::max(m_end, end);
}

void Range::unionWith(const Range* other)
{
    if (other)
        unionWith(other->m_start, other->m_end);
}

bool Range::intersectWith(uint64_t start, uint64_t end)
{
    if (!overlaps(start, end))
        return false;
    m_start = std::max(m_start, start);
    m_end = std::min(m_end, end);
    return true;
}

bool Range::intersectWith(const Range* other)
{
    return other && intersectWith(other->m_start, other->m_end);
}

// ---- IndexSet

IndexSet::IndexSet()
    : m_ranges(retainNullable, releaseNullable)
{
}

void IndexSet::insertRange(uint64_t start, uint64_t end, int32_t index, bool after)
{
    auto* range = new Range(start, end);
    m_ranges.insert(range, index, after);
    range->release();
}

// The range at `index` swallows the earlier ranges that now touch it.
void IndexSet::absorbEarlierRanges(int32_t index)
{
    Range* range = rangeAt(index);
    for (int32_t previous = m_ranges.prevIndex(index); previous > 0; previous = m_ranges.prevIndex(index)) {
        Range* earlier = rangeAt(previous);
        if (!range->touches(earlier))
            return;
        range->unionWith(earlier);
        m_ranges.removeAt(previous);
    }
}

void IndexSet::addRange(uint64_t start, uint64_t end)
{
    if (start > end)
        return;
    for (int32_t index = m_ranges.prevIndex(0); index > 0; index = m_ranges.prevIndex(index)) {
        Range* range = rangeAt(index);
        if (range->touches(start, end)) {
            range->unionWith(start, end);
            absorbEarlierRanges(index);
            return;
        }
        if (range->end() < start) {
            insertRange(start, end, index, true);
            return;
        }
    }
    insertRange(start, end, 0, true);
}

void IndexSet::removeRange(uint64_t start, uint64_t end)
{
    if (start > end)
        return;
    for (int32_t index = m_ranges.nextIndex(0); index > 0;) {
        Range* range = rangeAt(index);
        if (range->start() > end)
            return;
        const int32_t next = m_ranges.nextIndex(index);
        if (range->overlaps(start, end)) {
            if (range->start() < start) {
                if (range->end() > end) {
                    const uint64_t oldEnd = range->end();
                    range->setEnd(start - 1);
                    insertRange(end + 1, oldEnd, index, true);
                    return;
                }
                range->setEnd(start - 1);
            } else if (range->end() > end) {
                range->setStart(end + 1);
                return;
            } else {
                m_ranges.removeAt(index);
            }
        }
        index = next;
    }
}

bool IndexSet::containsIndex(uint64_t index) const
{
    for (int32_t at = m_ranges.nextIndex(0); at > 0; at = m_ranges.nextIndex(at)) {
        if (rangeAt(at)->containsIndex(index))
            return true;
    }
    return false;
}

void IndexSet::addIndexSet(const IndexSet* other)
{
    if (!other || other == this)
        return;
    other->forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            static_cast<IndexSet*>(user)->addRange(start, end);
            return true;
        },
        this);
}

void IndexSet::removeIndexSet(const IndexSet* other)
{
    if (!other)
        return;
    if (other == this) {
        removeAll();
        return;
    }
    other->forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            static_cast<IndexSet*>(user)->removeRange(start, end);
            return true;
        },
        this);
}

void IndexSet::addComplementOf(const IndexSet* other)
{
    IndexSet complement;
    complement.addRange(0, UINT64_MAX);
    complement.removeIndexSet(other);
    addIndexSet(&complement);
}

void IndexSet::intersectWith(const IndexSet* other)
{
    if (!other) {
        removeAll();
        return;
    }
    IndexSet complement;
    complement.addComplementOf(other);
    removeIndexSet(&complement);
}

uint64_t IndexSet::firstIndex() const
{
    const Range* range = firstRange();
    return range ? range->start() : 0;
}

uint64_t IndexSet::lastIndex() const
{
    const Range* range = lastRange();
    return range ? range->end() : 0;
}

uint64_t IndexSet::indexCount() const
{
    // A set that lacks any index has at most 2^64 - 1 of them, so the sum never wraps;
    // only the whole space does not fit and answers the largest count there is.
    uint64_t count = 0;
    for (int32_t at = m_ranges.nextIndex(0); at > 0; at = m_ranges.nextIndex(at)) {
        const Range* range = rangeAt(at);
        if (range->start() == 0 && range->end() == UINT64_MAX)
            return UINT64_MAX;
        count += range->end() - range->start() + 1;
    }
    return count;
}

void IndexSet::forEachRange(RangeVisitor visitor, void* user) const
{
    for (int32_t at = m_ranges.nextIndex(0); at > 0; at = m_ranges.nextIndex(at)) {
        const Range* range = rangeAt(at);
        if (!visitor(range->start(), range->end(), user))
            return;
    }
}

void IndexSet::forEachIndex(IndexVisitor visitor, void* user) const
{
    for (int32_t at = m_ranges.nextIndex(0); at > 0; at = m_ranges.nextIndex(at)) {
        const Range* range = rangeAt(at);
        // Ends on the last index itself, so a range up to 2^64 - 1 does not wrap.
        for (uint64_t index = range->start();; ++index) {
            if (!visitor(index, user))
                return;
            if (index == range->end())
                break;
        }
    }
}

// ---- CountedIndexSet

CountedIndexSet::CountedIndexSet()
    : m_ranges(retainNullable, releaseNullable)
{
}

void CountedIndexSet::insertRange(uint64_t start, uint64_t end, int32_t count, int32_t index, bool after)
{
    auto* range = new CountedRange(start, end, count);
    m_ranges.insert(range, index, after);
    range->release();
}

void CountedIndexSet::addRange(uint64_t start, uint64_t end)
{
    if (start > end)
        return;
    for (int32_t index = m_ranges.nextIndex(0);; index = m_ranges.nextIndex(index)) {
        if (index <= 0) {
            insertRange(start, end, 1, 0, false);
            return;
        }
        CountedRange* range = rangeAt(index);
        if (range->end() < start)
            continue;
        if (!range->overlaps(start, end)) {
            insertRange(start, end, 1, index, false);
            return;
        }
        if (start < range->start()) {
            insertRange(start, range->start() - 1, 1, index, false);
        } else if (start > range->start()) {
            insertRange(range->start(), start - 1, range->count(), index, false);
            range->setStart(start);
        }
        range->incrementCount();
        if (range->end() > end) {
            insertRange(end + 1, range->end(), range->count() - 1, index, true);
            range->setEnd(end);
            return;
        }
        if (range->end() == end)
            return;
        start = range->end() + 1;
    }
}

void CountedIndexSet::addIndexSet(const IndexSet* set)
{
    if (!set)
        return;
    set->forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            static_cast<CountedIndexSet*>(user)->addRange(start, end);
            return true;
        },
        this);
}

void CountedIndexSet::countsOver(const IndexSet* query, List* output) const
{
    if (!query || !output)
        return;
    // A copy, so that the query may be any set, the output's own ranges included.
    List queryRanges(retainNullable, releaseNullable);
    query->forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            auto* range = new Range(start, end);
            static_cast<List*>(user)->append(range);
            range->release();
            return true;
        },
        &queryRanges);

    auto emit = [output](uint64_t start, uint64_t end, int32_t count) {
        auto* piece = new CountedRange(start, end, count);
        output->append(piece);
        piece->release();
    };
    // One scan position over the counted ranges for all query ranges, which ascend.
    int32_t position = m_ranges.nextIndex(0);
    for (int32_t at = queryRanges.nextIndex(0); at > 0; at = queryRanges.nextIndex(at)) {
        const auto* queryRange = static_cast<const Range*>(queryRanges.objectAt(at));
        uint64_t start = queryRange->start();
        const uint64_t end = queryRange->end();
        bool covered = false;
        while (position > 0 && !covered) {
            const CountedRange* range = rangeAt(position);
            if (range->end() < start) {
                position = m_ranges.nextIndex(position);
                continue;
            }
            if (!range->overlaps(start, end))
                break;
            const uint64_t pieceStart = std::max(start, range->start());
            const uint64_t pieceEnd = std::min(end, range->end());
            if (pieceStart > start)
                emit(start, pieceStart - 1, 0);
            emit(pieceStart, pieceEnd, range->count());
            if (pieceEnd == UINT64_MAX)
                return;
            start = pieceEnd + 1;
            covered = pieceEnd == end;
            // A counted range that reaches past this query range may cover the next one.
            if (range->end() == pieceEnd)
                position = m_ranges.nextIndex(position);
        }
        if (!covered)
            emit(start, end, 0);
    }
}

// ---- BitVector

BitVector::BitVector(const void* bytes, uint32_t length)
{
    if (!setBytes(bytes, length))
        TARMO_FATAL("a BitVector could not take its bytes");
}

BitVector::BitVector(uint32_t bitCount)
{
    if (!setBitCount(bitCount))
        TARMO_FATAL("a BitVector could not take its bits");
}

BitVector::~BitVector()
{
    rtmfpFree(m_bits);
}

bool BitVector::setBitCount(uint32_t bitCount)
{
    const uint32_t oldBytes = byteCount();
    const uint32_t newBytes = byteCountFor(bitCount);
    if (!m_bits) {
        m_bits = static_cast<uint8_t*>(rtmfpCalloc(newBytes ? newBytes : 1, 1));
        if (!m_bits)
            return false;
    } else if (newBytes != oldBytes) {
        auto* grown = static_cast<uint8_t*>(rtmfpRealloc(m_bits, newBytes));
        if (!grown)
            return false;
        m_bits = grown;
        if (newBytes > oldBytes)
            std::memset(m_bits + oldBytes, 0, newBytes - oldBytes);
    }
    if (newBytes <= oldBytes && bitCount % 8)
        m_bits[newBytes - 1] &= uint8_t((1u << (bitCount % 8)) - 1);
    m_bitCount = bitCount;
    return true;
}

bool BitVector::setBytes(const void* bytes, uint32_t length)
{
    if ((!bytes && length) || length > UINT32_MAX / 8)
        return false;
    if (!setBitCount(length * 8))
        return false;
    if (length)
        std::memcpy(m_bits, bytes, length);
    return true;
}

bool BitVector::setBit(uint32_t index, bool value)
{
    if (index >= m_bitCount)
        return false;
    const uint8_t mask = uint8_t(1u << (index % 8));
    if (value)
        m_bits[index / 8] |= mask;
    else
        m_bits[index / 8] &= uint8_t(~mask);
    return true;
}

// ---- SparseArray

SparseArrayAssociation::SparseArrayAssociation(uint64_t index, Object* value)
    : ISparseArrayAssociation(index)
    , m_value(retainNullable(value))
{
}

SparseArrayAssociation::~SparseArrayAssociation()
{
    releaseNullable(m_value);
}

namespace {

bool indexIsBefore(const Object* a, const Object* b)
{
    return ISparseArrayAssociation::indexOf(a) < ISparseArrayAssociation::indexOf(b);
}

bool indexIsEqual(const Object* a, const Object* b)
{
    return ISparseArrayAssociation::indexOf(a) == ISparseArrayAssociation::indexOf(b);
}

struct IndexValueVisit {
    SparseArray::IndexValueVisitor visitor;
    void* user;
};

bool visitIndexValue(Object* key, Object* value, void* user)
{
    auto* visit = static_cast<IndexValueVisit*>(user);
    return visit->visitor(ISparseArrayAssociation::indexOf(key), value, visit->user);
}

} // namespace

SparseArray::SparseArray()
    : Dictionary(indexIsBefore, indexIsEqual)
{
}

IAssociation* SparseArray::makeAssociation(Object* key, Object* value)
{
    return makeIndexAssociation(ISparseArrayAssociation::indexOf(key), value);
}

IAssociation* SparseArray::makeIndexAssociation(uint64_t index, Object* value)
{
    return new SparseArrayAssociation(index, value);
}

bool SparseArray::setValueForIndex(Object* value, uint64_t index)
{
    return setValueForKey(value, ISparseArrayAssociation::keyFor(&index));
}

Object* SparseArray::valueForIndex(uint64_t index) const
{
    return valueForKey(ISparseArrayAssociation::keyFor(&index));
}

bool SparseArray::removeValueForIndex(uint64_t index)
{
    return removeValueForKey(ISparseArrayAssociation::keyFor(&index));
}

void SparseArray::forEachIndexValue(IndexValueVisitor visitor, void* user) const
{
    if (!visitor)
        return;
    IndexValueVisit visit{visitor, user};
    forEachKeyValue(visitIndexValue, &visit);
}

void SparseArray::forEachIndexValueLive(IndexValueVisitor visitor, void* user) const
{
    if (!visitor)
        return;
    IndexValueVisit visit{visitor, user};
    forEachKeyValueLive(visitIndexValue, &visit);
}

} // namespace RTMFPUtil
