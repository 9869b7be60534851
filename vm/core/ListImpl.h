// Growable lists in one collected block.
//
// A list is a single word, the pointer to its block; the block starts with a word that
// holds the length, and the elements follow. The capacity is not stored: it is what
// the block holds, (block size - length word) / element size, so the size classes'
// rounding is room to grow into. A new list has room for at least 4 elements; growing
// to hold n elements moves the list to a block of n + n/4 + 1 and frees the old one.
// More than kMaxCapacity elements cannot be had: asking for them aborts the heap as a
// too-large allocation.
//
// What a list holds decides how its elements are stored, through a helper:
//   PointerListHelper   pointers to collected objects: a block the collector scans.
//   RCListHelper        counted references: each store retains, each drop releases.
//   AtomListHelper      atoms, stored through atomWriteBarrier and released when dropped.
//   DataListHelper      plain words (positions, numbers): a block that is not scanned.
// An element that leaves the list (removed, cleared, overwritten, or the list dropped)
// loses the list's reference; vacated slots are zeroed so that stale words never keep
// an object alive.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/AtomWriteBarrier.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ovrik {

// Each helper also releases the elements of a list that its owner's destruction drops
// (`releaseInTeardown`), when the element may still be counted (see
// referentOutlivesTeardown).

struct PointerListHelper {
    static constexpr bool kContainsPointers = true;
    template <typename T>
    static void retain(T)
    {
    }
    template <typename T>
    static void release(T)
    {
    }
    template <typename T>
    static void releaseInTeardown(Gelmo::GC*, T)
    {
    }
};

struct RCListHelper {
    static constexpr bool kContainsPointers = true;
    template <typename T>
    static void retain(T* object)
    {
        if (object)
            object->incrementRef();
    }
    template <typename T>
    static void release(T* object)
    {
        if (object)
            object->decrementRef();
    }
    template <typename T>
    static void releaseInTeardown(Gelmo::GC* gc, T* object)
    {
        if (object && referentOutlivesTeardown(gc, object))
            object->decrementRef();
    }
};

struct AtomListHelper {
    static constexpr bool kContainsPointers = true;
    static void retain(Atom atom) { retainAtom(atom); }
    static void release(Atom atom) { releaseAtom(atom); }
    static void releaseInTeardown(Gelmo::GC* gc, Atom atom) { releaseAtomInTeardown(gc, atom); }
};

struct DataListHelper {
    static constexpr bool kContainsPointers = false;
    template <typename T>
    static void retain(T)
    {
    }
    template <typename T>
    static void release(T)
    {
    }
    template <typename T>
    static void releaseInTeardown(Gelmo::GC*, T)
    {
    }
};

template <typename T, typename Helper>
class ListImpl {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(uintptr_t),
                  "list elements are words moved with memmove");

public:
    static constexpr uint32_t kMinCapacity = 4;
    // 2^27 - 1 elements: with the growth step on top, a list's block stays well within
    // the 32-bit sizes of collected blocks.
    static constexpr uint32_t kMaxCapacity = 134217727;

    // A list with room for at least `capacity` elements; with `initial`, the list
    // starts with those `capacity` elements.
    ListImpl(Gelmo::GC* gc, uint32_t capacity, const T* initial = nullptr) { initialize(gc, capacity, initial); }
    ~ListImpl() { destroy(); }

    ListImpl(const ListImpl&) = delete;
    ListImpl& operator=(const ListImpl&) = delete;

    // Drops what the list holds and starts it again as the constructor does.
    void initialize(Gelmo::GC* gc, uint32_t capacity, const T* initial = nullptr);

    uint32_t length() const { return m_data->length; }
    bool isEmpty() const { return length() == 0; }
    uint32_t capacity() const { return capacityOf(m_data); }
    Gelmo::GC* gc() const { return Gelmo::GC::getGC(m_data); }
    // The elements, valid until the list next grows.
    const T* data() const { return m_data->entries(); }

    T get(uint32_t index) const
    {
        TARMO_ASSERT(index < length());
        return m_data->entries()[index];
    }
    T last() const { return get(length() - 1); }
    void set(uint32_t index, T value)
    {
        TARMO_ASSERT(index < length());
        store(m_data->entries()[index], value);
    }

    void add(T value)
    {
        ensureCapacity(length() + 1);
        storeInit(m_data->entries()[m_data->length], value);
        ++m_data->length;
    }
    void insertAt(uint32_t index, T value) { insertRun(index, &value, 1); }
    // Inserts `count` elements from `run` before `index`.
    void insertRun(uint32_t index, const T* run, uint32_t count);
    // Replaces the `removeCount` elements from `index` by the `insertCount` elements of
    // `source` from `sourceOffset`. `source` may be this list.
    void splice(uint32_t index, uint32_t removeCount, const ListImpl& source, uint32_t sourceOffset,
                uint32_t insertCount);
    // Removes the element at `index`, moving the later ones down, and answers it. The
    // list's reference to it is gone.
    T removeAt(uint32_t index);
    T removeLast() { return removeAt(length() - 1); }
    void reverse() { std::reverse(m_data->entries(), m_data->entries() + length()); }
    // Drops every element; the block stays.
    void clear();

    // Makes room for `count` elements.
    void ensureCapacity(uint32_t count)
    {
        if (count > capacity()) [[unlikely]]
            grow(count);
    }

private:
    struct Block {
        // A whole word, so that the elements that follow are word-aligned.
        uintptr_t length;
        T* entries() { return reinterpret_cast<T*>(this + 1); }
        const T* entries() const { return reinterpret_cast<const T*>(this + 1); }
    };

    static uint32_t capacityOf(const Block* block)
    {
        return uint32_t((Gelmo::GC::itemSize(block) - sizeof(Block)) / sizeof(T));
    }
    static Block* allocBlock(Gelmo::GC* gc, uint32_t capacity);

    void store(T& slot, T value)
    {
        if (slot == value)
            return;
        Helper::retain(value);
        const T old = slot;
        slot = value;
        Helper::release(old);
    }
    void storeInit(T& slot, T value)
    {
        Helper::retain(value);
        slot = value;
    }
    // Releases and zeroes the elements [from, to).
    void dropRange(uint32_t from, uint32_t to);
    void grow(uint32_t count);
    void destroy();

    Block* m_data = nullptr;
};

template <typename T>
using PointerList = ListImpl<T*, PointerListHelper>;
template <typename T>
using RCList = ListImpl<T*, RCListHelper>;
using AtomList = ListImpl<Atom, AtomListHelper>;
template <typename T>
using DataList = ListImpl<T, DataListHelper>;

// --- Out of line ---

namespace detail {
[[noreturn]] void abortListTooLarge();
}

template <typename T, typename Helper>
typename ListImpl<T, Helper>::Block* ListImpl<T, Helper>::allocBlock(Gelmo::GC* gc, uint32_t capacity)
{
    if (capacity > kMaxCapacity)
        detail::abortListTooLarge();
    capacity = std::max(capacity, kMinCapacity);
    Gelmo::GCAllocFlags flags = Gelmo::GCAllocFlags::Zero;
    if (Helper::kContainsPointers)
        flags = flags | Gelmo::GCAllocFlags::ContainsPointers;
    return static_cast<Block*>(gc->alloc(sizeof(Block) + size_t(capacity) * sizeof(T), flags));
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::initialize(Gelmo::GC* gc, uint32_t capacity, const T* initial)
{
    Block* block = allocBlock(gc, capacity);
    destroy();
    Gelmo::GC::writeBarrierInfer(&m_data, block);
    if (initial) {
        for (uint32_t i = 0; i < capacity; ++i)
            storeInit(m_data->entries()[i], initial[i]);
        m_data->length = capacity;
    }
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::insertRun(uint32_t index, const T* run, uint32_t count)
{
    const uint32_t len = length();
    TARMO_ASSERT(index <= len);
    if (count == 0)
        return;
    if (uint64_t(len) + count > kMaxCapacity)
        detail::abortListTooLarge();
    ensureCapacity(len + count);
    T* entries = m_data->entries();
    // The elements move with their references: nothing is counted twice.
    std::memmove(entries + index + count, entries + index, (len - index) * sizeof(T));
    for (uint32_t i = 0; i < count; ++i)
        storeInit(entries[index + i], run[i]);
    m_data->length = len + count;
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::splice(uint32_t index, uint32_t removeCount, const ListImpl& source,
                                 uint32_t sourceOffset, uint32_t insertCount)
{
    TARMO_ASSERT(uint64_t(index) + removeCount <= length());
    TARMO_ASSERT(uint64_t(sourceOffset) + insertCount <= source.length());
    // A copy of the run first: the source may be this list, whose elements move below.
    const std::vector<T> run(source.data() + sourceOffset, source.data() + sourceOffset + insertCount);
    for (const T& value : run)
        Helper::retain(value);

    const uint32_t len = length();
    const uint32_t tail = len - index - removeCount;
    const uint64_t newLength = uint64_t(len) - removeCount + insertCount;
    if (newLength > kMaxCapacity)
        detail::abortListTooLarge();
    ensureCapacity(uint32_t(newLength));

    T* entries = m_data->entries();
    for (uint32_t i = index; i < index + removeCount; ++i)
        Helper::release(entries[i]);
    std::memmove(entries + index + insertCount, entries + index + removeCount, tail * sizeof(T));
    if (!run.empty())
        std::memcpy(entries + index, run.data(), run.size() * sizeof(T));
    if (newLength < len)
        std::memset(static_cast<void*>(entries + newLength), 0, (len - newLength) * sizeof(T));
    m_data->length = uint32_t(newLength);
}

template <typename T, typename Helper>
T ListImpl<T, Helper>::removeAt(uint32_t index)
{
    const uint32_t len = length();
    TARMO_ASSERT(index < len);
    T* entries = m_data->entries();
    const T value = entries[index];
    std::memmove(entries + index, entries + index + 1, (len - index - 1) * sizeof(T));
    entries[len - 1] = T();
    m_data->length = len - 1;
    Helper::release(value);
    return value;
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::clear()
{
    dropRange(0, length());
    m_data->length = 0;
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::dropRange(uint32_t from, uint32_t to)
{
    T* entries = m_data->entries();
    for (uint32_t i = from; i < to; ++i) {
        const T old = entries[i];
        entries[i] = T();
        Helper::release(old);
    }
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::grow(uint32_t count)
{
    if (count > kMaxCapacity)
        detail::abortListTooLarge();
    const uint32_t grown = uint32_t(std::min<uint64_t>(uint64_t(count) + count / 4 + 1, kMaxCapacity));
    Block* block = allocBlock(gc(), grown);
    // The elements move with their references, and the old block is freed at once.
    block->length = m_data->length;
    std::memcpy(static_cast<void*>(block->entries()), m_data->entries(), m_data->length * sizeof(T));
    Block* old = m_data;
    Gelmo::GC::writeBarrierInfer(&m_data, block);
    Gelmo::GC::getGC(old)->free(old);
}

template <typename T, typename Helper>
void ListImpl<T, Helper>::destroy()
{
    if (!m_data)
        return;
    Block* old = m_data;
    Gelmo::GC* const gc = Gelmo::GC::getGC(old);
    for (uint32_t i = 0; i < old->length; ++i)
        Helper::releaseInTeardown(gc, old->entries()[i]);
    m_data = nullptr;
    gc->free(old);
}

} // namespace ovrik
